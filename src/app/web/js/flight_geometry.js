// Where a flight goes and where its label sits, in the coordinates of the
// cells it joins: the one routing of the flying view's arrows and labels,
// whichever surface draws them.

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


// One flight's route from the cell `src` to the cell `dst` (null for a
// flight that lands at home), the `k`-th of `count` to the same palace:
// its SVG path `d`, the label's wanted centres (best first), and for a loop
// the box the label must leave clear (`keep`).
export function flightRoute(src, dst, k, count) {
  if (!dst) {
    // A loop on the palace's top edge.
    const x = src.x + src.w * (0.3 + 0.16 * k);
    const y = src.y + 4;
    return {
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
  const [mx, my] = [(x1 + x2) / 2 + nx * bend, (y1 + y2) / 2 + ny * bend];
  return {
    d: `M${x1.toFixed(1)},${y1.toFixed(1)} Q${mx.toFixed(1)},${my.toFixed(1)} ${x2.toFixed(1)},${y2.toFixed(1)}`,
    // The label sits on the curve, as near its middle as it can be read.
    wanted: curvePoints([x1, y1], [mx, my], [x2, y2]),
    keep: null,
  };
}
