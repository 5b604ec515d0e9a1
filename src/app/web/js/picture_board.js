// What the exported picture draws over and around the cells (see
// export.js): the flights' arrows and labels, the centre block and the
// grid lines.
import { centreRows, centreTitle } from './board.js';
import { flightPlan, flightRoute, placeLabel } from './flight_geometry.js';
import { MARKS } from './overlay.js';
import { CELL_H, CELL_W } from './picture_cell.js';

// One palace's four flights as arrows, routed as the board on screen routes
// them (flight_geometry.js) between this picture's cells; answers their
// labels for drawLabels. A loop's own box goes to `taken`.
export function drawFlights(ctx, flight, cellBox, c, taken) {
  const src = cellBox(flight.from);
  if (!src) return [];
  const labels = [];
  for (const { mark, to, star, k, count } of flightPlan(flight.flies, MARKS)) {
    const dst = cellBox(to);
    if (!dst) continue;
    const { kind, points, wanted, keep } = flightRoute(src, to === flight.from ? null : dst, k, count);
    if (keep) taken.push(keep);
    const colour = c.sihua[mark];
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = 3;
    ctx.beginPath();
    ctx.moveTo(...points[0]);
    if (kind === 'loop') ctx.bezierCurveTo(...points[1], ...points[2], ...points[3]);
    else ctx.quadraticCurveTo(...points[1], ...points[2]);
    ctx.stroke();
    arrowHead(ctx, points.at(-2), points.at(-1));
    labels.push({ text: `${mark}·${star}`, wanted, colour });
  }
  return labels;
}

// The arrowhead at `end`, pointing away from the last control point.
function arrowHead(ctx, [cx, cy], [ex, ey]) {
  const [dx, dy] = [ex - cx, ey - cy];
  const dl = Math.hypot(dx, dy) || 1;
  const dir = [dx / dl, dy / dl];
  const [px, py] = [-dir[1], dir[0]];
  ctx.beginPath();
  ctx.moveTo(ex, ey);
  ctx.lineTo(ex - dir[0] * 14 + px * 7, ey - dir[1] * 14 + py * 7);
  ctx.lineTo(ex - dir[0] * 14 - px * 7, ey - dir[1] * 14 - py * 7);
  ctx.closePath();
  ctx.fill();
}

// The flights' labels, each where it covers nothing in `taken` (the stars,
// the centre's lines, the labels before it).
export function drawLabels(ctx, labels, taken, bounds, c) {
  ctx.font = `16px ${c.font}`;
  for (const { text, wanted, colour } of labels) {
    const box = placeLabel(wanted, ctx.measureText(text).width + 12, 24, taken, bounds);
    taken.push(box);
    ctx.fillStyle = colour;
    ctx.fillRect(box.x, box.y, box.w, box.h);
    ctx.fillStyle = '#fff';
    ctx.fillText(text, box.x + 6, box.y + 18);
  }
}

// The centre block's words at (cx, cy): the title and the rows, each on a plate of
// the cell's colour when flights are drawn (their lines lie under the
// centre's words); every plate goes to `taken`.
export function drawCentre(ctx, doc, extras, { cx, cy, plated }, c, taken) {
  const plate = (text, x, y, size) => {
    const box = { x: x - 4, y: y - size - 2, w: Math.min(ctx.measureText(text).width, CELL_W * 2 - 60) + 8, h: size + 10 };
    taken.push(box);
    if (!plated) return;
    ctx.fillStyle = c.cell;
    ctx.fillRect(box.x, box.y, box.w, box.h);
  };
  ctx.font = `700 28px ${c.font}`;
  plate(centreTitle(doc.meta), cx + 30, cy + 54, 28);
  ctx.fillStyle = c.ink;
  ctx.fillText(centreTitle(doc.meta), cx + 30, cy + 54);
  let ly = cy + 100;
  // The rows close up when there are more than the centre holds at full spacing.
  const rows = centreRows(doc.meta, extras?.natal, doc.palaces, extras?.luck);
  const step = Math.min(34, (CELL_H * 2 - 114) / Math.max(rows.length - 1, 1));
  const size = Math.min(19, Math.floor(step) - 4);
  ctx.font = `${size}px ${c.font}`;
  const labelW = Math.max(104, ...rows.map(([k]) => (k ? ctx.measureText(k).width : 0)));
  for (const [k, v] of rows) {
    ctx.font = `${size}px ${c.font}`;
    const vx = k ? cx + 46 + labelW : cx + 30;
    if (k) plate(k, cx + 30, ly, size);
    plate(v, vx, ly, size);
    ctx.fillStyle = c.muted;
    if (k) ctx.fillText(k, cx + 30, ly);
    ctx.fillStyle = c.ink;
    ctx.fillText(v, vx, ly, CELL_W * 2 - (vx - cx) - 30);
    ly += step;
  }
}

// Grid lines over the cells at (x0, y0); the centre block has no inner lines.
export function drawGrid(ctx, x0, y0, c) {
  ctx.strokeStyle = c.line;
  ctx.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {
    for (const [x1, y1, x2, y2] of [[x0, y0 + i * CELL_H, x0 + 4 * CELL_W, y0 + i * CELL_H],
      [x0 + i * CELL_W, y0, x0 + i * CELL_W, y0 + 4 * CELL_H]]) {
      if (i === 2) {
        const horizontal = y1 === y2;
        ctx.beginPath();
        if (horizontal) { ctx.moveTo(x1, y1); ctx.lineTo(x0 + CELL_W, y1); ctx.moveTo(x0 + 3 * CELL_W, y1); ctx.lineTo(x2, y2); }
        else { ctx.moveTo(x1, y1); ctx.lineTo(x1, y0 + CELL_H); ctx.moveTo(x1, y0 + 3 * CELL_H); ctx.lineTo(x2, y2); }
        ctx.stroke();
        continue;
      }
      ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke();
    }
  }
  ctx.strokeStyle = c.ink;
  ctx.lineWidth = 3;
  ctx.strokeRect(x0, y0, CELL_W * 4, CELL_H * 4);
}
