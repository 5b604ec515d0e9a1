// Draws what lies over a board that board.js has drawn: the time layers
// (decade, minor limit, year, month, day, hour: palace names,
// transformations, moving stars; the year's 斗君)
// and the flying view (self-transformations, one palace's four flights as
// arrows). Only decorates the cells it finds by branch; everything it adds
// carries the `ov` class so that clearing leaves the board as board.js drew it.
import { boxIn, el } from './dom.js';
import { branchAt } from './board_words.js';
import { flightPlan, flightRoute, placeLabel } from './flight_geometry.js';

export const MARKS = ['禄', '权', '科', '忌'];
const SVG = 'http://www.w3.org/2000/svg';

// Each layer's one-character prefix: 大命, 年兄, 小禄, 月命, 日禄, 时忌 …
export const LAYERS = {
  decade: { prefix: '大', label: '大限' },
  minor: { prefix: '小', label: '小限' },
  year: { prefix: '年', label: '流年' },
  month: { prefix: '月', label: '流月' },
  day: { prefix: '日', label: '流日' },
  hour: { prefix: '时', label: '流时' },
};

const cellAt = (board, branch) => board.querySelector(`.palace[data-branch="${branch}"]`);

// 命宫 -> 大命, 兄弟 -> 大兄: the prefix and the name's first character.
export const shortName = (layer, name) => `${LAYERS[layer].prefix}${name.slice(0, 1)}`;

// The star nodes of the board by star name.
function starNodes(board) {
  const out = new Map();
  for (const node of board.querySelectorAll('.palace .star')) {
    const name = node.dataset.name;
    if (name) out.set(name, node);
  }
  return out;
}

function footerSlot(cell) {
  let slot = cell.querySelector('.layer-names');
  if (!slot) {
    slot = el('div', 'layer-names ov');
    const footer = cell.querySelector('footer');
    footer.insertBefore(slot, footer.lastElementChild);
  }
  return slot;
}

function movingSlot(cell) {
  let slot = cell.querySelector('.moving-stars');
  if (!slot) {
    slot = el('div', 'moving-stars ov');
    cell.querySelector('.stars').append(slot);
  }
  return slot;
}

export function clearLayers(board) {
  board.querySelectorAll('.ov-layer').forEach((n) => n.remove());
  board.querySelectorAll('.layer-names:empty, .moving-stars:empty').forEach((n) => n.remove());
  board.querySelectorAll('.palace.minor-limit').forEach((c) => c.classList.remove('minor-limit'));
  board.querySelectorAll('.palace.doujun').forEach((c) => c.classList.remove('doujun'));
  board.classList.remove('has-layers');
}

// Lays one chosen period over the board. `luck` is the luck route's reply;
// `layers` names the layers to show, e.g. ['decade'] or ['decade', 'minor',
// 'year', 'month', 'day', 'hour']; with the year comes the mark of its 斗君.
export function drawLayers(board, luck, layers) {
  clearLayers(board);
  const stars = starNodes(board);
  // The minor limit's mark comes last in a cell, after the layer names.
  const shown = layers.filter((k) => luck[k]).sort((a, b) => (a === 'minor') - (b === 'minor'));
  for (const key of shown) {
    const layer = luck[key];
    if (key !== 'minor') {
      layer.palace_names.forEach((name, i) => {
        const cell = cellAt(board, branchAt(i));
        if (!cell) return;
        footerSlot(cell).append(el('span', {
          className: `lname l-${key} ov-layer`,
          dataset: { layer: key },
          title: `${LAYERS[key].label}${name}`,
        }, shortName(key, name)));
      });
      for (const [name, branch] of Object.entries(layer.stars || {})) {
        const cell = cellAt(board, branch);
        if (cell) movingSlot(cell).append(el('span', { className: `moving l-${key} ov-layer`, dataset: { layer: key } }, name));
      }
    } else {
      const cell = cellAt(board, layer.branch);
      if (cell) {
        cell.classList.add('minor-limit');
        footerSlot(cell).append(el('span', {
          className: 'lname minor-mark ov-layer', dataset: { layer: key }, title: `小限（${layer.stem}）`,
        }, '小限'));
      }
    }
    MARKS.forEach((mark) => {
      const node = stars.get(layer.sihua[mark]);
      if (!node) return;
      const badge = el('span', {
        className: `lsihua l-${key} s-${mark} ov-layer`,
        dataset: { layer: key, mark },
        title: `${LAYERS[key].label}化${mark}`,
      }, `${LAYERS[key].prefix}${mark}`);
      node.insertBefore(badge, node.querySelector('.tip'));
    });
  }
  const doujun = shown.includes('year') && luck.doujun && cellAt(board, luck.doujun);
  if (doujun) {
    doujun.classList.add('doujun');
    footerSlot(doujun).prepend(el('span', {
      className: 'doujun-mark ov-layer', dataset: { layer: 'doujun' }, title: `斗君（${luck.doujun}）：流年正月所在`,
    }, '斗君'));
  }
  board.classList.toggle('has-layers', shown.length > 0);
}

// ---------------------------------------------------------------- flying view

// Every palace's self-transformations as small marks at its edge.
// `flying` is the flying route's reply.
export function drawSelfMarks(board, flying) {
  board.querySelectorAll('.self-marks').forEach((n) => n.remove());
  for (const p of flying.palaces) {
    const cell = cellAt(board, p.branch);
    if (!cell || !p.self.length) continue;
    const box = el('div', { className: 'self-marks ov', title: `${p.name}自化` });
    for (const mark of p.self) {
      box.append(el('span', {
        className: `self s-${mark}`,
        dataset: { mark },
        title: `自化${mark}（${p.flies[mark].star}）`,
      }, mark));
    }
    cell.append(box);
  }
  board.classList.add('flying');
}

export function clearFlights(board) {
  board.querySelector('svg.flights')?.remove();
  board.querySelectorAll('.palace.fly-from, .palace.fly-chong').forEach((c) => c.classList.remove('fly-from', 'fly-chong'));
  board.querySelectorAll('.chong-mark').forEach((n) => n.remove());
}

export function clearFlying(board) {
  clearFlights(board);
  board.querySelectorAll('.self-marks').forEach((n) => n.remove());
  board.classList.remove('flying');
}

function svgNode(tag, attrs, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = text;
  return node;
}

const boxOf = boxIn;

// What a flight's label must leave readable, in board coordinates: the
// stars and every word in the cells, the marks, and the centre's lines
// (which sit on plates above the arrows).
const KEEP_CLEAR = '.palace .star, .palace .pname, .palace .shen, .palace .ages, .palace .ganzhi, '
  + '.lname, .doujun-mark, .moving, .self-marks, .chong-mark, .rings, .borrowed, .laiyin, .centre > *';
function clearZones(board) {
  const out = [];
  for (const node of board.querySelectorAll(KEEP_CLEAR)) {
    const box = boxOf(board, node);
    if (box.w > 0 && box.h > 0) out.push(box);
  }
  return out;
}

// The arrowheads of the four marks, one marker each.
function arrowHeads() {
  const defs = svgNode('defs', {});
  for (const mark of MARKS) {
    const marker = svgNode('marker', {
      id: `fly-head-${MARKS.indexOf(mark)}`, viewBox: '0 0 10 10', refX: 9, refY: 5,
      markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse',
    });
    marker.append(svgNode('path', { d: 'M0,0 L10,5 L0,10 z', class: `f-${mark}` }));
    defs.append(marker);
  }
  return defs;
}

// Draws one palace's four flights: `from` the branch they leave, `flies` as
// the flying route writes them ({禄: {star, branch, palace}, …}), and the
// branch its 忌 strikes. Arrows go to the landing palaces; a flight that
// lands at home loops on its own palace.
export function drawFlights(board, { from, flies, chong }) {
  clearFlights(board);
  const source = cellAt(board, from);
  if (!source) return;
  source.classList.add('fly-from');
  const chongCell = chong && cellAt(board, chong);
  if (chongCell) {
    chongCell.classList.add('fly-chong');
    chongCell.append(el('span', { className: 'chong-mark ov', title: `${from}宫化忌所冲` }, '忌冲'));
  }

  const w = board.clientWidth;
  const h = board.clientHeight;
  if (!w || !h) return;  // a hidden board; drawn again once shown
  const svg = svgNode('svg', { class: 'flights ov', width: w, height: h, viewBox: `0 0 ${w} ${h}`, 'aria-hidden': 'true' });
  svg.append(arrowHeads());

  const src = boxOf(board, source);
  board.append(svg);
  const bounds = { w, h };
  const taken = clearZones(board);
  for (const { mark, to, star, k, count } of flightPlan(flies, MARKS)) {
    const target = cellAt(board, to);
    if (!target) continue;
    const group = svgNode('g', { class: `flight f-${mark}`, 'data-mark': mark, 'data-from': from, 'data-to': to, 'data-star': star });
    const { d, wanted, keep } = flightRoute(src, to === from ? null : boxOf(board, target), k, count);
    if (keep) taken.push(keep);  // the loop itself stays in sight
    group.append(svgNode('path', { d, class: 'fly-line', 'marker-end': `url(#fly-head-${MARKS.indexOf(mark)})` }));
    const rect = svgNode('rect', { rx: 4, class: 'fly-label' });
    const label = svgNode('text', { 'text-anchor': 'middle' }, `${mark}·${star}`);
    group.append(rect, label, svgNode('title', {}, `化${mark}：${star}`));
    svg.append(group);
    const tw = Math.ceil(label.getComputedTextLength()) + 8;
    const box = placeLabel(wanted, tw, 18, taken, bounds);
    taken.push(box);
    for (const [k2, v] of Object.entries({ x: box.x, y: box.y, width: box.w, height: box.h })) rect.setAttribute(k2, v.toFixed(1));
    label.setAttribute('x', (box.x + box.w / 2).toFixed(1));
    label.setAttribute('y', (box.y + 13.5).toFixed(1));
  }
}
