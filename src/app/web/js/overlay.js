// Draws what lies over a board that board.js has drawn: the time layers
// (decade, minor limit, year: palace names, transformations, moving stars)
// and the flying view (self-transformations, one palace's four flights as
// arrows). Only decorates the cells it finds by branch; everything it adds
// carries the `ov` class so that clearing leaves the board as board.js drew it.
import { el } from './dom.js';
import { BRANCHES } from './board.js';

export const MARKS = ['禄', '权', '科', '忌'];
const SVG = 'http://www.w3.org/2000/svg';

// Each layer's one-character prefix: 大命, 年兄, 小禄 …
export const LAYERS = {
  decade: { prefix: '大', label: '大限' },
  minor: { prefix: '小', label: '小限' },
  year: { prefix: '年', label: '流年' },
};

const cellAt = (board, branch) => board.querySelector(`.palace[data-branch="${branch}"]`);

// 命宫 -> 大命, 兄弟 -> 大兄: the prefix and the name's first character.
export const shortName = (layer, name) => `${LAYERS[layer].prefix}${name.slice(0, 1)}`;

// The star nodes of the board by star name.
function starNodes(board) {
  const out = new Map();
  for (const node of board.querySelectorAll('.palace .star')) {
    const name = node.querySelector('.star-name')?.textContent;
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
  board.classList.remove('has-layers');
}

// Lays one chosen period over the board. `luck` is the luck route's reply;
// `layers` names the layers to show, e.g. ['decade'] or ['decade', 'minor', 'year'].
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
  // Flights to the same palace fan out so that their labels do not cover each other.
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
      let lx;
      let ly;
      if (to === from) {
        // A loop on the palace's top edge.
        const x = src.x + src.w * (0.3 + 0.16 * k);
        const y = src.y + 4;
        d = `M${x - 8},${y + 2} C${x - 14},${y + 26} ${x + 14},${y + 26} ${x + 8},${y + 2}`;
        lx = x;
        ly = y + 30;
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
        // The label sits on the curve's middle.
        lx = (x1 + 2 * mx + x2) / 4;
        ly = (y1 + 2 * my + y2) / 4;
      }
      group.append(svgNode('path', { d, class: 'fly-line', 'marker-end': `url(#fly-head-${MARKS.indexOf(mark)})` }));
      const text = `${mark}·${star}`;
      const tw = 12 * text.length + 6;
      group.append(svgNode('rect', { x: lx - tw / 2, y: ly - 9, width: tw, height: 18, rx: 4, class: 'fly-label' }));
      group.append(svgNode('text', { x: lx, y: ly + 4.5, 'text-anchor': 'middle' }, text));
      group.append(svgNode('title', {}, `化${mark}：${star}`));
      svg.append(group);
    });
  }
  board.append(svg);
}
