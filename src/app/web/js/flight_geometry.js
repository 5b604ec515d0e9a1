// Where a flight goes and where its label sits, in the coordinates of the
// cells it joins: the one routing of the flying view's arrows and labels,
// whichever surface draws them.

// The point `share` of the way from the centre of `r` to where the line
// towards (x, y) leaves `r`.
export function edgePoint(r, x, y, share) {
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  const dx = x - cx;
  const dy = y - cy;
  const t = share * Math.min(dx ? r.w / 2 / Math.abs(dx) : Infinity, dy ? r.h / 2 / Math.abs(dy) : Infinity);
  return [cx + dx * t, cy + dy * t];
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
function curvePoints([x1, y1], [mx, my], [x2, y2]) {
  return [0.5, 0.42, 0.58, 0.34, 0.66, 0.26, 0.74].map((t) => [
    (1 - t) ** 2 * x1 + 2 * (1 - t) * t * mx + t * t * x2,
    (1 - t) ** 2 * y1 + 2 * (1 - t) * t * my + t * t * y2,
  ]);
}


// A palace's flights in the order they are drawn, each with its place among
// those landing in the same palace (`k` of `count`): flights to one palace
// fan out so that their lines part. `flies` as the flying route writes them
// ({禄: {star, branch, palace}, …}); the marks in 禄 权 科 忌 order within a
// palace, the palaces in the order their first mark comes.
export function flightPlan(flies, marks) {
  const byTarget = new Map();
  for (const mark of marks) {
    const to = flies[mark]?.branch;
    if (!to) continue;
    if (!byTarget.has(to)) byTarget.set(to, []);
    byTarget.get(to).push(mark);
  }
  return [...byTarget].flatMap(([to, list]) => list.map((mark, k) => ({ mark, to, star: flies[mark].star, k, count: list.length })));
}

const at = ([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`;

// One flight's route from the cell `src` to the cell `dst` (null for a
// flight that lands at home), the `k`-th of `count` to the same palace:
// `kind` 'curve' (a quadratic from points[0] through the control points[1]
// to points[2]) or 'loop' (a cubic of four points on the palace's top edge),
// its SVG path `d`, the label's wanted centres (best first), and for a loop
// the box the label must leave clear (`keep`).
export function flightRoute(src, dst, k, count) {
  if (!dst) {
    const x = src.x + src.w * (0.3 + 0.16 * k);
    const y = src.y + 4;
    const points = [[x - 8, y + 2], [x - 14, y + 26], [x + 14, y + 26], [x + 8, y + 2]];
    return {
      kind: 'loop',
      points,
      d: `M${x - 8},${y + 2} C${x - 14},${y + 26} ${x + 14},${y + 26} ${x + 8},${y + 2}`,
      wanted: [[x, y + 32], [x, y + 42], [x + 44, y + 16], [x - 44, y + 16]],
      keep: { x: x - 15, y, w: 30, h: 24 },
    };
  }
  const [tx, ty] = [dst.x + dst.w / 2, dst.y + dst.h / 2];
  const [sx, sy] = [src.x + src.w / 2, src.y + src.h / 2];
  // Both ends well inside their cells, so that an arrow to a neighbour is long enough to read.
  const [x1, y1] = edgePoint(src, tx, ty, 0.5);
  const [x2, y2] = edgePoint(dst, sx, sy, 0.6);
  const len = Math.hypot(x2 - x1, y2 - y1) || 1;
  const bend = (k - (count - 1) / 2) * 34 + 10;
  const [nx, ny] = [-(y2 - y1) / len, (x2 - x1) / len];
  const points = [[x1, y1], [(x1 + x2) / 2 + nx * bend, (y1 + y2) / 2 + ny * bend], [x2, y2]];
  return {
    kind: 'curve',
    points,
    d: `M${at(points[0])} Q${at(points[1])} ${at(points[2])}`,
    // The label sits on the curve, as near its middle as it can be read.
    wanted: curvePoints(...points),
    keep: null,
  };
}
