// The chosen palace's 三方四正 drawn as lines over the board, beside the
// highlight board.js gives the four cells: from the palace to each partner,
// and between its two trine partners, each from cell edge to cell edge so
// that it starts and ends at the cells it joins.
import { boxIn } from './dom.js';
import { branchIndex } from './board_words.js';
import { edgePoint } from './flight_geometry.js';

const SVG = 'http://www.w3.org/2000/svg';

// The chosen palace and its partners on each board, while one is chosen.
const chosenOn = new WeakMap();
// Each board's watch on its cells' sizes: the lines follow them.
const watches = new WeakMap();

function draw(container) {
  container.querySelector(':scope > .sanfang-lines')?.remove();
  const chosen = chosenOn.get(container);
  const w = container.clientWidth;
  const h = container.clientHeight;
  if (!chosen || !w || !h) return;
  const [self, partners] = chosen;
  const box = (branch) => {
    const cell = container.querySelector(`.palace[data-branch="${branch}"]`);
    return cell && boxIn(container, cell);
  };
  const pairs = partners.map((b) => [self, b]);
  // The two trine partners (four branches either way) close the triangle.
  const trine = partners.filter((b) => (branchIndex(b) - branchIndex(self) + 12) % 12 !== 6);
  if (trine.length === 2) pairs.push(trine);
  const svg = document.createElementNS(SVG, 'svg');
  for (const [k, v] of [['class', 'sanfang-lines'], ['width', w], ['height', h], ['viewBox', `0 0 ${w} ${h}`], ['aria-hidden', 'true']]) {
    svg.setAttribute(k, String(v));
  }
  for (const [from, to] of pairs) {
    const a = box(from);
    const b = box(to);
    if (!a || !b) continue;
    const [x1, y1] = edgePoint(a, b.x + b.w / 2, b.y + b.h / 2, 1);
    const [x2, y2] = edgePoint(b, a.x + a.w / 2, a.y + a.h / 2, 1);
    const line = document.createElementNS(SVG, 'line');
    for (const [k, v] of [['x1', x1], ['y1', y1], ['x2', x2], ['y2', y2]]) line.setAttribute(k, v.toFixed(1));
    line.dataset.from = from;
    line.dataset.to = to;
    svg.append(line);
  }
  container.append(svg);
}

// Draws the lines of `chosen` ([palace, [partners]]) on the board, or takes
// them away for null.
export function showSanfangLines(container, chosen) {
  if (chosen) chosenOn.set(container, chosen);
  else chosenOn.delete(container);
  draw(container);
}

// A board drawn anew: nothing is chosen, and its new cells are watched.
export function watchSanfangLines(container) {
  chosenOn.delete(container);
  if (!watches.has(container)) {
    watches.set(container, new ResizeObserver(() => {
      if (chosenOn.has(container)) draw(container);
    }));
  }
  const watch = watches.get(container);
  watch.disconnect();
  watch.observe(container);
  container.querySelectorAll('.palace').forEach((c) => watch.observe(c));
}
