// One palace's cell of the exported picture (see export.js): its stars with
// the layers' marks on them, the moving stars, the foot (name, 来因宫, rings,
// stem-branch, ages, the layers' names) and the self-transformations.
import { branchAt } from './board_words.js';
import { ringNames, xiaoxianWords } from './board_extras.js';
import { LAYERS, MARKS, shortName } from './overlay.js';

export const CELL_W = 300;
export const CELL_H = 230;

// Writes stars left to right, wrapping at the cell's edge; returns the next
// line's y. `badges` maps a star's name to the layers' transformations on it;
// each star's box goes to `boxes`.
function drawStars(ctx, stars, x0, y0, width, size, colour, c, badges, boxes) {
  let x = x0;
  let y = y0;
  const small = size - 5;
  for (const s of stars) {
    const extra = badges.get(s.name) || [];
    ctx.font = `${s.kind === 'major' ? 600 : 400} ${size}px ${c.font}`;
    const nameW = ctx.measureText(s.name).width;
    ctx.font = `${small}px ${c.font}`;
    const brightW = s.bright ? ctx.measureText(s.bright).width + 2 : 0;
    const markW = s.sihua ? size - 2 : 0;
    const extraW = extra.reduce((sum, b) => sum + ctx.measureText(b.text).width + 6, 0);
    const w = nameW + brightW + markW + extraW + 10;
    if (x + w > x0 + width && x > x0) { x = x0; y += size + 8; }
    ctx.font = `${s.kind === 'major' ? 600 : 400} ${size}px ${c.font}`;
    ctx.fillStyle = s.kind === 'minor' ? c.muted : colour;
    ctx.fillText(s.name, x, y);
    let cx = x + nameW + 1;
    ctx.font = `${small}px ${c.font}`;
    if (s.bright) { ctx.fillStyle = c.muted; ctx.fillText(s.bright, cx, y); cx += brightW; }
    if (s.sihua) {
      ctx.fillStyle = c.sihua[s.sihua] || c.accent;
      ctx.fillRect(cx + 1, y - size + 6, markW - 2, size - 2);
      ctx.fillStyle = '#fff';
      ctx.fillText(s.sihua, cx + 2, y - 1);
      cx += markW;
    }
    // A layer's transformation: outlined in its mark's colour, 大禄 年忌 小科.
    for (const b of extra) {
      const bw = ctx.measureText(b.text).width + 4;
      ctx.strokeStyle = c.sihua[b.mark];
      ctx.lineWidth = 1;
      ctx.setLineDash(b.layer === 'year' ? [3, 2] : b.layer === 'minor' ? [1, 2] : []);
      ctx.strokeRect(cx + 2.5, y - small - 1.5, bw, small + 5);
      ctx.setLineDash([]);
      ctx.fillStyle = c.sihua[b.mark];
      ctx.fillText(b.text, cx + 4.5, y);
      cx += bw + 2;
    }
    boxes.push({ x, y: y - size, w: cx - x, h: size + 6 });
    x += w;
  }
  return y + size + 8;
}

// Words in a row of outlined boxes centred on x: the layers' palace names.
function drawNameBoxes(ctx, names, x, y, c, taken) {
  ctx.font = `14px ${c.font}`;
  const widths = names.map((n) => ctx.measureText(n.text).width + 6);
  let left = x - (widths.reduce((a, b) => a + b, 0) + 4 * (names.length - 1)) / 2;
  names.forEach((n, i) => {
    const colour = c.layer[n.layer];
    if (n.layer === 'minor') {
      ctx.fillStyle = colour;
      ctx.fillRect(left, y - 15, widths[i], 20);
      ctx.fillStyle = '#fff';
    } else {
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1;
      ctx.strokeRect(left + 0.5, y - 14.5, widths[i] - 1, 19);
      ctx.fillStyle = colour;
    }
    ctx.fillText(n.text, left + 3, y);
    taken.push({ x: left, y: y - 15, w: widths[i], h: 20 });
    left += widths[i] + 4;
  });
}

// A cell's ring names in a line above its foot, left to right, wrapping
// upwards when they do not fit; a chosen year's in its colour under a
// dashed 年 mark. Answers the top of what was written.
function drawRings(ctx, names, x0, baseline, width, c, taken) {
  const size = 14;
  ctx.font = `${size}px ${c.font}`;
  const tag = (r) => (r.yearly ? size + 2 : 0);
  const widths = names.map((r) => tag(r) + ctx.measureText(r.name).width);
  const lines = [[]];
  let used = 0;
  names.forEach((r, i) => {
    const w = widths[i] + (lines.at(-1).length ? 10 : 0);
    if (used + w > width && lines.at(-1).length) { lines.push([]); used = 0; }
    lines.at(-1).push(i);
    used += widths[i] + (lines.at(-1).length > 1 ? 10 : 0);
  });
  lines.forEach((line, k) => {
    const y = baseline - (lines.length - 1 - k) * (size + 4);
    let x = x0;
    for (const i of line) {
      const r = names[i];
      if (r.yearly) {
        ctx.strokeStyle = c.layer.year;
        ctx.lineWidth = 1;
        ctx.setLineDash([2, 2]);
        ctx.strokeRect(x + 0.5, y - size + 1.5, size - 1, size + 1);
        ctx.setLineDash([]);
        ctx.font = `${size - 3}px ${c.font}`;
        ctx.fillStyle = c.layer.year;
        ctx.fillText('年', x + 2, y - 1);
        ctx.font = `${size}px ${c.font}`;
      }
      ctx.fillStyle = r.yearly ? c.layer.year : c.muted;
      ctx.fillText(r.name, x + tag(r), y);
      taken.push({ x, y: y - size, w: widths[i], h: size + 4 });
      x += widths[i] + 10;
    }
  });
  return baseline - lines.length * (size + 4);
}

// The borrowed stars of an empty palace, faded under a 借 mark; answers the
// next line's y.
function drawBorrowed(ctx, names, x0, y, c, taken) {
  const size = 20;
  ctx.font = `${size - 7}px ${c.font}`;
  ctx.strokeStyle = c.muted;
  ctx.lineWidth = 1;
  ctx.strokeRect(x0 + 0.5, y - size + 4.5, size - 3, size - 1);
  ctx.fillStyle = c.muted;
  ctx.fillText('借', x0 + 2, y - 2);
  ctx.font = `${size}px ${c.font}`;
  const text = names.join(' ');
  ctx.fillText(text, x0 + size + 4, y);
  taken.push({ x: x0, y: y - size, w: size + 4 + ctx.measureText(text).width, h: size + 6 });
  return y + size + 10;
}

// The layers' marks by palace and by star, from the luck route's reply.
export function layerMarks(view) {
  const names = new Map();   // branch -> [{ text, layer }]
  const moving = new Map();  // branch -> [{ text, layer }]
  const badges = new Map();  // star name -> [{ text, layer, mark }]
  const add = (map, key, item) => { if (!map.has(key)) map.set(key, []); map.get(key).push(item); };
  if (!view?.luck) return { names, moving, badges };
  const layers = view.layers.filter((k) => view.luck[k]).sort((a, b) => (a === 'minor') - (b === 'minor'));
  for (const key of layers) {
    const layer = view.luck[key];
    if (key === 'minor') add(names, layer.branch, { text: '小限', layer: key });
    else {
      layer.palace_names.forEach((name, i) => add(names, branchAt(i), { text: shortName(key, name), layer: key }));
      for (const [star, branch] of Object.entries(layer.stars || {})) add(moving, branch, { text: star, layer: key });
    }
    for (const mark of MARKS) if (layer.sihua[mark]) add(badges, layer.sihua[mark], { text: `${LAYERS[key].prefix}${mark}`, layer: key, mark });
  }
  return { names, moving, badges };
}


// The moving stars in a line; answers the next line's y.
function drawMoving(ctx, moving, x0, y, c, taken) {
  let mx = x0;
  ctx.font = `14px ${c.font}`;
  for (const m of moving) {
    ctx.fillStyle = c.layer[m.layer];
    ctx.fillText(m.text, mx, y);
    const w = ctx.measureText(m.text).width;
    taken.push({ x: mx, y: y - 14, w, h: 18 });
    mx += w + 8;
  }
  return mx > x0 ? y + 22 : y;
}

// The cell's foot: its name (with 身 and 来因), the rings above, the
// stem-branch and ages at the right, the layers' names in the middle.
function drawFoot(ctx, p, { x, y }, { extra, extras, names }, c, taken) {
  ctx.font = `700 18px ${c.font}`;
  ctx.fillStyle = c.accent;
  const title = p.name + (p.is_body_palace ? '（身）' : '');
  ctx.fillText(title, x + 12, y + CELL_H - 14);
  // The foot's words stay readable under a flight's label, as on screen.
  const word = (left, baseline, width, size) => taken.push({ x: left, y: baseline - size, w: width, h: size + 4 });
  word(x + 12, y + CELL_H - 14, ctx.measureText(title).width + 44, 18);
  if (extras?.natal?.laiyin === p.branch) {
    const tx = x + 12 + ctx.measureText(title).width + 6;
    ctx.font = `13px ${c.font}`;
    const w = ctx.measureText('来因').width + 6;
    ctx.strokeStyle = c.accent;
    ctx.lineWidth = 1;
    ctx.strokeRect(tx + 0.5, y + CELL_H - 30.5, w, 19);
    ctx.fillText('来因', tx + 3.5, y + CELL_H - 16);
  }
  // The rings, or the 小限 ages in their place, sit above the foot's layer names and ages.
  const minor = extras?.xiaoxian ? xiaoxianWords(extras.luck, p.branch) : '';
  if (minor) {
    drawRings(ctx, minor.split(' ').map((name) => ({ name, yearly: false })), x + 12, y + CELL_H - 64, CELL_W - 24, c, taken);
  } else if (extra && extras.rings) {
    const yearPalace = extras.yearly?.year?.palaces.find((e) => e.branch === p.branch);
    drawRings(ctx, ringNames(extra, yearPalace), x + 12, y + CELL_H - 64, CELL_W - 24, c, taken);
  }
  ctx.font = `16px ${c.font}`;
  ctx.fillStyle = c.muted;
  ctx.textAlign = 'right';
  ctx.fillText(p.ganzhi, x + CELL_W - 12, y + CELL_H - 14);
  word(x + CELL_W - 76, y + CELL_H - 14, 64, 16);
  const d = p.daxian || {};
  if (d.start_age !== null && d.start_age !== undefined) {
    ctx.fillText(`${d.start_age}–${d.end_age}`, x + CELL_W - 12, y + CELL_H - 38);
    word(x + CELL_W - 76, y + CELL_H - 38, 64, 16);
  }
  ctx.textAlign = 'left';
  if (names) drawNameBoxes(ctx, names, x + CELL_W / 2, y + CELL_H - 42, c, taken);
}

// Self-transformations: dots in the top right corner.
function drawSelf(ctx, marks, { x, y }, c) {
  marks.forEach((mark, i, all) => {
    const cx = x + CELL_W - 14 - (all.length - 1 - i) * 22;
    ctx.fillStyle = c.sihua[mark];
    ctx.beginPath();
    ctx.arc(cx, y + 14, 10, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = '#fff';
    ctx.font = `13px ${c.font}`;
    ctx.fillText(mark, cx - 6.5, y + 18.5);
  });
}

// Draws palace `p` in the cell at `box`; `marks` are layerMarks(view), `self`
// its self-transformations, `extras` as drawChart has them. Whatever a
// flight's label must not cover goes to `taken`.
export function drawCell(ctx, p, box, { marks, self, extras }, c, taken) {
  const { x, y } = box;
  ctx.fillStyle = p.is_ming ? c.ming : c.cell;
  ctx.fillRect(x, y, CELL_W, CELL_H);
  const extra = extras?.natal?.palaces.find((e) => e.branch === p.branch);
  const borrowed = !p.major_stars.length && extra?.borrowed.length ? extra.borrowed : null;
  const next = borrowed
    ? drawBorrowed(ctx, borrowed, x + 12, y + 32, c, taken)
    : drawStars(ctx, p.major_stars, x + 12, y + 32, CELL_W - 24, 22, c.ink, c, marks.badges, taken);
  const below = drawStars(ctx, p.minor_stars, x + 12, next + 2, CELL_W - 24, 16, c.ink, c, marks.badges, taken);
  drawMoving(ctx, marks.moving.get(p.branch) || [], x + 12, below, c, taken);
  drawFoot(ctx, p, box, { extra, extras, names: marks.names.get(p.branch) }, c, taken);
  drawSelf(ctx, self, box, c);
}
