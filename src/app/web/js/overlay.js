// Draws what lies over a board that board.js has drawn: the time layers
// (decade, minor limit, year, month, day, hour: palace names,
// transformations, moving stars; the year's 斗君)
// and the flying view (self-transformations, one palace's four flights as
// arrows). Only decorates the cells it finds by branch; everything it adds
// carries the `ov` class so that clearing leaves the board as board.js drew it.
import { el } from './dom.js';
import { BRANCHES } from './board.js';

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
        const cell = cellAt(board, BRANCHES[i]);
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

// The point `share` of the way from the centre of `r` to where the line
// towards (x, y) leaves `r`.
function edgePoint(r, x, y, share) {
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  const dx = x - cx;
  const dy = y - cy;
  const t = share * Math.min(dx ? r.w / 2 / Math.abs(dx) : Infinity, dy ? r.h / 2 / Math.abs(dy) : Infinity);
  return [cx + dx * t, cy + dy * t];
}

function boxOf(board, cell) {
  const b = board.getBoundingClientRect();
  const r = cell.getBoundingClientRect();
  return { x: r.left - b.left - board.clientLeft, y: r.top - b.top - board.clientTop, w: r.width, h: r.height };
}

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

const meets = (a, b, gap = 1) => a.x < b.x + b.w + gap && b.x < a.x + a.w + gap && a.y < b.y + b.h + gap && b.y < a.y + a.h + gap;

// Where a label of size w × h goes: the first of `wanted` (centre points,
// best first) where it covers nothing in `taken` and stays on the board;
// failing those, the free place nearest the first of them; failing that,
// the first wanted place.
export function placeLabel(wanted, w, h, taken, bounds) {
  const at = ([x, y]) => ({
    x: Math.min(Math.max(x - w / 2, 1), bounds.w - w - 1),
    y: Math.min(Math.max(y - h / 2, 1), bounds.h - h - 1),
    w,
    h,
  });
  const free = (r) => !taken.some((t) => meets(r, t));
  for (const p of wanted) {
    const r = at(p);
    if (free(r)) return r;
  }
  const [x0, y0] = wanted[0];
  const step = 6;
  for (let ring = 1; ring * step < Math.max(bounds.w, bounds.h); ring++) {
    for (let i = -ring; i <= ring; i++) {
      for (const [dx, dy] of [[i, -ring], [i, ring], [-ring, i], [ring, i]]) {
        const r = at([x0 + dx * step, y0 + dy * step]);
        if (free(r)) return r;
      }
    }
  }
  return at(wanted[0]);
}

// Points of a quadratic curve from its middle outwards.
export function curvePoints([x1, y1], [mx, my], [x2, y2]) {
  return [0.5, 0.42, 0.58, 0.34, 0.66, 0.26, 0.74].map((t) => [
    (1 - t) ** 2 * x1 + 2 * (1 - t) * t * mx + t * t * x2,
    (1 - t) ** 2 * y1 + 2 * (1 - t) * t * my + t * t * y2,
  ]);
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
  const defs = svgNode('defs', {});
  for (const mark of MARKS) {
    const marker = svgNode('marker', {
      id: `fly-head-${MARKS.indexOf(mark)}`, viewBox: '0 0 10 10', refX: 9, refY: 5,
      markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse',
    });
    marker.append(svgNode('path', { d: 'M0,0 L10,5 L0,10 z', class: `f-${mark}` }));
    defs.append(marker);
  }
  svg.append(defs);

  const src = boxOf(board, source);
  board.append(svg);
  const bounds = { w, h };
  const taken = clearZones(board);
  // Flights to the same palace fan out so that their lines part.
  const byTarget = new Map();
  for (const mark of MARKS) {
    const to = flies[mark]?.branch;
    if (!to) continue;
    if (!byTarget.has(to)) byTarget.set(to, []);
    byTarget.get(to).push(mark);
  }
  for (const [to, marks] of byTarget) {
    const target = cellAt(board, to);
    if (!target) continue;
    marks.forEach((mark, k) => {
      const star = flies[mark].star;
      const group = svgNode('g', { class: `flight f-${mark}`, 'data-mark': mark, 'data-from': from, 'data-to': to, 'data-star': star });
      let d;
      let wanted;
      if (to === from) {
        // A loop on the palace's top edge.
        const x = src.x + src.w * (0.3 + 0.16 * k);
        const y = src.y + 4;
        d = `M${x - 8},${y + 2} C${x - 14},${y + 26} ${x + 14},${y + 26} ${x + 8},${y + 2}`;
        wanted = [[x, y + 32], [x, y + 42], [x + 44, y + 16], [x - 44, y + 16]];
        taken.push({ x: x - 15, y, w: 30, h: 24 });  // the loop itself stays in sight
      } else {
        const dst = boxOf(board, target);
        const [tx, ty] = [dst.x + dst.w / 2, dst.y + dst.h / 2];
        const [sx, sy] = [src.x + src.w / 2, src.y + src.h / 2];
        // Both ends well inside their cells, so that an arrow to a neighbour is long enough to read.
        const [x1, y1] = edgePoint(src, tx, ty, 0.5);
        const [x2, y2] = edgePoint(dst, sx, sy, 0.6);
        const len = Math.hypot(x2 - x1, y2 - y1) || 1;
        const bend = (k - (marks.length - 1) / 2) * 34 + 10;
        const [nx, ny] = [-(y2 - y1) / len, (x2 - x1) / len];
        const [mx, my] = [(x1 + x2) / 2 + nx * bend, (y1 + y2) / 2 + ny * bend];
        d = `M${x1.toFixed(1)},${y1.toFixed(1)} Q${mx.toFixed(1)},${my.toFixed(1)} ${x2.toFixed(1)},${y2.toFixed(1)}`;
        // The label sits on the curve, as near its middle as it can be read.
        wanted = curvePoints([x1, y1], [mx, my], [x2, y2]);
      }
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
    });
  }
}
