// "导出图片": the board drawn again on a canvas from the chart document and
// handed to the browser (or the native window) as a PNG download, with what
// lies over the board (the chosen time layers, the flying view) and a caption
// line naming them; the natal chart alone has no caption. The board's
// extras (rings, borrowed stars, 来因宫, the centre's further rows) are drawn
// as the board shows them.
import { BRANCHES, PLACE, centreRows, centreTitle, ringNames, typedTexts } from './board.js';
import { currentLang, shownTexts } from './lang.js';
import { extrasShown } from './extras.js';
import { curvePoints, placeLabel } from './overlay.js';
import { chartFileName } from './texts.js';

const CELL_W = 300;
const CELL_H = 230;
const PAD = 24;
const CAPTION_H = 40;
const MARKS = ['禄', '权', '科', '忌'];
const PREFIX = { decade: '大', minor: '小', year: '年', month: '月', day: '日', hour: '时' };

const FONTS = {
  'zh-Hans': '"Noto Sans CJK SC", "Source Han Sans SC", "PingFang SC", "Microsoft YaHei", sans-serif',
  'zh-Hant': '"Noto Sans CJK TC", "Source Han Sans TC", "PingFang TC", "Microsoft JhengHei", "Noto Sans CJK SC", sans-serif',
};
let FONT = FONTS['zh-Hans'];

// The picture's texts in the page's script: `script.collect` gathers every
// text the drawing would write (nothing is written), `script.shown` maps each
// to the text written in its place; without either the texts are written as
// they come.
function scriptContext(ctx, script) {
  if (script?.collect) {
    ctx.fillText = (text) => { script.collect.add(String(text)); };
  } else if (script?.shown) {
    const fill = ctx.fillText;
    const measure = ctx.measureText;
    const shown = (text) => script.shown.get(String(text)) ?? String(text);
    ctx.fillText = function fillShown(text, ...rest) { return fill.call(this, shown(text), ...rest); };
    ctx.measureText = function measureShown(text) { return measure.call(this, shown(text)); };
  }
}

// Colours come from the page's custom properties, so the image matches the board.
function palette() {
  const css = getComputedStyle(document.documentElement);
  const v = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
  return {
    ink: v('--ink', '#2b2118'), muted: v('--muted', '#7a6a58'), paper: v('--paper', '#fbf7ef'),
    cell: v('--cell', '#fffdf8'), ming: v('--ming', '#fff6e6'), line: v('--line', '#c9b79c'),
    accent: v('--accent', '#8b2f1c'),
    layer: {
      decade: v('--decade', '#00796b'), year: v('--year', '#b8560b'), minor: v('--minor', '#5d4037'),
      month: v('--month', '#6a1b9a'), day: v('--day', '#1565c0'), hour: v('--hour', '#ad1457'),
    },
    sihua: { 禄: v('--lu', '#2e7d32'), 权: v('--quan', '#6a1b9a'), 科: v('--ke', '#1565c0'), 忌: v('--ji', '#c62828') },
  };
}

// Writes stars left to right, wrapping at the cell's edge; returns the next
// line's y. `badges` maps a star's name to the layers' transformations on it;
// each star's box goes to `boxes`.
function drawStars(ctx, stars, x0, y0, width, size, colour, c, badges, boxes) {
  let x = x0;
  let y = y0;
  const small = size - 5;
  for (const s of stars) {
    const extra = badges.get(s.name) || [];
    ctx.font = `${s.kind === 'major' ? 600 : 400} ${size}px ${FONT}`;
    const nameW = ctx.measureText(s.name).width;
    ctx.font = `${small}px ${FONT}`;
    const brightW = s.bright ? ctx.measureText(s.bright).width + 2 : 0;
    const markW = s.sihua ? size - 2 : 0;
    const extraW = extra.reduce((sum, b) => sum + ctx.measureText(b.text).width + 6, 0);
    const w = nameW + brightW + markW + extraW + 10;
    if (x + w > x0 + width && x > x0) { x = x0; y += size + 8; }
    ctx.font = `${s.kind === 'major' ? 600 : 400} ${size}px ${FONT}`;
    ctx.fillStyle = s.kind === 'minor' ? c.muted : colour;
    ctx.fillText(s.name, x, y);
    let cx = x + nameW + 1;
    ctx.font = `${small}px ${FONT}`;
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
function drawNameBoxes(ctx, names, x, y, c) {
  ctx.font = `14px ${FONT}`;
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
    left += widths[i] + 4;
  });
}

// The layers' marks by palace and by star, from the luck route's reply.
function layerMarks(view) {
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
      layer.palace_names.forEach((name, i) => add(names, BRANCHES[i], { text: `${PREFIX[key]}${name.slice(0, 1)}`, layer: key }));
      for (const [star, branch] of Object.entries(layer.stars || {})) add(moving, branch, { text: star, layer: key });
    }
    for (const mark of MARKS) if (layer.sihua[mark]) add(badges, layer.sihua[mark], { text: `${PREFIX[key]}${mark}`, layer: key, mark });
  }
  return { names, moving, badges };
}

// One palace's four flights as arrows between the cells' middles, each with
// its label; a flight that stays home loops on its cell's top edge.
function drawFlights(ctx, flight, cellBox, c) {
  const src = cellBox(flight.from);
  if (!src) return [];
  const labels = [];
  MARKS.forEach((mark, k) => {
    const f = flight.flies[mark];
    const dst = f?.branch && cellBox(f.branch);
    if (!dst) return;
    const colour = c.sihua[mark];
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = 3;
    ctx.beginPath();
    let end;
    let dir;
    let wanted;
    if (f.branch === flight.from) {
      const x = src.x + src.w * (0.3 + 0.14 * k);
      const y = src.y + 6;
      ctx.moveTo(x - 12, y);
      ctx.bezierCurveTo(x - 20, y + 40, x + 20, y + 40, x + 12, y);
      end = [x + 12, y];
      dir = [-0.2, -1];
      wanted = [[x, y + 52], [x, y + 64], [x + 60, y + 40], [x - 60, y + 40]];
    } else {
      const [x1, y1] = [src.x + src.w / 2, src.y + src.h / 2];
      const [x2, y2] = [dst.x + dst.w / 2, dst.y + dst.h / 2];
      const len = Math.hypot(x2 - x1, y2 - y1);
      const [ux, uy] = [(x2 - x1) / len, (y2 - y1) / len];
      const bend = (k - 1.5) * 30;
      const [mx, my] = [(x1 + x2) / 2 - uy * bend, (y1 + y2) / 2 + ux * bend];
      const [sx, sy] = [x1 + ux * src.w * 0.25, y1 + uy * src.h * 0.25];
      end = [x2 - ux * dst.w * 0.3, y2 - uy * dst.h * 0.3];
      ctx.moveTo(sx, sy);
      ctx.quadraticCurveTo(mx, my, end[0], end[1]);
      const [dx, dy] = [end[0] - mx, end[1] - my];
      const dl = Math.hypot(dx, dy) || 1;
      dir = [dx / dl, dy / dl];
      wanted = curvePoints([sx, sy], [mx, my], end);
    }
    ctx.stroke();
    // The arrowhead.
    const [ex, ey] = end;
    const [px, py] = [-dir[1], dir[0]];
    ctx.beginPath();
    ctx.moveTo(ex, ey);
    ctx.lineTo(ex - dir[0] * 14 + px * 7, ey - dir[1] * 14 + py * 7);
    ctx.lineTo(ex - dir[0] * 14 - px * 7, ey - dir[1] * 14 - py * 7);
    ctx.closePath();
    ctx.fill();
    labels.push({ text: `${mark}·${f.star}`, wanted, colour });
  });
  return labels;
}

// The flights' labels, each where it covers nothing in `taken` (the stars,
// the centre's lines, the labels before it).
function drawLabels(ctx, labels, taken, bounds) {
  ctx.font = `16px ${FONT}`;
  for (const { text, wanted, colour } of labels) {
    const box = placeLabel(wanted, ctx.measureText(text).width + 12, 24, taken, bounds);
    taken.push(box);
    ctx.fillStyle = colour;
    ctx.fillRect(box.x, box.y, box.w, box.h);
    ctx.fillStyle = '#fff';
    ctx.fillText(text, box.x + 6, box.y + 18);
  }
}

// A cell's ring names in a line above its foot, left to right, wrapping
// upwards when they do not fit; a chosen year's in its colour under a
// dashed 年 mark. Answers the top of what was written.
function drawRings(ctx, names, x0, baseline, width, c, taken) {
  const size = 14;
  ctx.font = `${size}px ${FONT}`;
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
        ctx.font = `${size - 3}px ${FONT}`;
        ctx.fillStyle = c.layer.year;
        ctx.fillText('年', x + 2, y - 1);
        ctx.font = `${size}px ${FONT}`;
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
  ctx.font = `${size - 7}px ${FONT}`;
  ctx.strokeStyle = c.muted;
  ctx.lineWidth = 1;
  ctx.strokeRect(x0 + 0.5, y - size + 4.5, size - 3, size - 1);
  ctx.fillStyle = c.muted;
  ctx.fillText('借', x0 + 2, y - 2);
  ctx.font = `${size}px ${FONT}`;
  const text = names.join(' ');
  ctx.fillText(text, x0 + size + 4, y);
  taken.push({ x: x0, y: y - size, w: size + 4 + ctx.measureText(text).width, h: size + 6 });
  return y + size + 10;
}

// The board as a canvas; `view` is what lies over it (see exportPng), or
// nothing for the natal chart alone; `extras` what the board shows of
// /api/extras ({ natal, yearly, rings }), or nothing.
export function drawChart(doc, view = null, extras = null, script = null) {
  FONT = FONTS[currentLang()] || FONTS['zh-Hans'];
  const c = palette();
  const caption = view?.caption || '';
  const top = caption ? CAPTION_H : 0;
  const canvas = document.createElement('canvas');
  canvas.width = CELL_W * 4 + PAD * 2;
  canvas.height = CELL_H * 4 + PAD * 2 + top;
  const ctx = canvas.getContext('2d');
  scriptContext(ctx, script);
  ctx.fillStyle = c.paper;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.textBaseline = 'alphabetic';
  if (caption) {
    ctx.font = `600 20px ${FONT}`;
    ctx.fillStyle = c.ink;
    ctx.fillText(caption, PAD, PAD + 22, CELL_W * 4);
  }
  const y0 = PAD + top;
  const cellBox = (branch) => {
    const [row, col] = PLACE[branch] || [];
    return row && { x: PAD + (col - 1) * CELL_W, y: y0 + (row - 1) * CELL_H, w: CELL_W, h: CELL_H };
  };
  const marks = layerMarks(view);
  const selfOf = new Map((view?.self?.palaces || []).map((p) => [p.branch, p.self]));
  const taken = [];  // what a flight's label must not cover

  for (const p of doc.palaces) {
    const { x, y } = cellBox(p.branch) || cellBox('巳');
    ctx.fillStyle = p.is_ming ? c.ming : c.cell;
    ctx.fillRect(x, y, CELL_W, CELL_H);
    const extra = extras?.natal?.palaces.find((e) => e.branch === p.branch);
    const borrowed = !p.major_stars.length && extra?.borrowed.length ? extra.borrowed : null;
    const next = borrowed
      ? drawBorrowed(ctx, borrowed, x + 12, y + 32, c, taken)
      : drawStars(ctx, p.major_stars, x + 12, y + 32, CELL_W - 24, 22, c.ink, c, marks.badges, taken);
    let below = drawStars(ctx, p.minor_stars, x + 12, next + 2, CELL_W - 24, 16, c.ink, c, marks.badges, taken);
    let mx = x + 12;
    ctx.font = `14px ${FONT}`;
    for (const m of marks.moving.get(p.branch) || []) {
      ctx.fillStyle = c.layer[m.layer];
      ctx.fillText(m.text, mx, below);
      const w = ctx.measureText(m.text).width;
      taken.push({ x: mx, y: below - 14, w, h: 18 });
      mx += w + 8;
    }
    if (mx > x + 12) below += 22;
    ctx.font = `700 18px ${FONT}`;
    ctx.fillStyle = c.accent;
    const title = p.name + (p.is_body_palace ? '（身）' : '');
    ctx.fillText(title, x + 12, y + CELL_H - 14);
    if (extras?.natal?.laiyin === p.branch) {
      const tx = x + 12 + ctx.measureText(title).width + 6;
      ctx.font = `13px ${FONT}`;
      const w = ctx.measureText('来因').width + 6;
      ctx.strokeStyle = c.accent;
      ctx.lineWidth = 1;
      ctx.strokeRect(tx + 0.5, y + CELL_H - 30.5, w, 19);
      ctx.fillText('来因', tx + 3.5, y + CELL_H - 16);
    }
    // The rings sit above the foot's layer names and ages.
    if (extra && extras.rings) {
      const yearPalace = extras.yearly?.year?.palaces.find((e) => e.branch === p.branch);
      drawRings(ctx, ringNames(extra, yearPalace), x + 12, y + CELL_H - 64, CELL_W - 24, c, taken);
    }
    ctx.font = `16px ${FONT}`;
    ctx.fillStyle = c.muted;
    ctx.textAlign = 'right';
    ctx.fillText(p.ganzhi, x + CELL_W - 12, y + CELL_H - 14);
    const d = p.daxian || {};
    if (d.start_age !== null && d.start_age !== undefined) ctx.fillText(`${d.start_age}–${d.end_age}`, x + CELL_W - 12, y + CELL_H - 38);
    ctx.textAlign = 'left';
    const names = marks.names.get(p.branch);
    if (names) drawNameBoxes(ctx, names, x + CELL_W / 2, y + CELL_H - 42, c);
    // Self-transformations: dots in the top right corner.
    (selfOf.get(p.branch) || []).forEach((mark, i, all) => {
      const cx = x + CELL_W - 14 - (all.length - 1 - i) * 22;
      ctx.fillStyle = c.sihua[mark];
      ctx.beginPath();
      ctx.arc(cx, y + 14, 10, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = '#fff';
      ctx.font = `13px ${FONT}`;
      ctx.fillText(mark, cx - 6.5, y + 18.5);
    });
  }

  // Centre block.
  const cx = PAD + CELL_W;
  const cy = y0 + CELL_H;
  ctx.fillStyle = c.cell;
  ctx.fillRect(cx, cy, CELL_W * 2, CELL_H * 2);
  // The flights' lines lie under the centre's words, their labels over everything.
  const labels = view?.flight ? drawFlights(ctx, view.flight, cellBox, c) : [];
  const plate = (text, x, y, size) => {
    const box = { x: x - 4, y: y - size - 2, w: Math.min(ctx.measureText(text).width, CELL_W * 2 - 60) + 8, h: size + 10 };
    taken.push(box);
    if (!labels.length) return;
    ctx.fillStyle = c.cell;
    ctx.fillRect(box.x, box.y, box.w, box.h);
  };
  ctx.font = `700 28px ${FONT}`;
  plate(centreTitle(doc.meta), cx + 30, cy + 54, 28);
  ctx.fillStyle = c.ink;
  ctx.fillText(centreTitle(doc.meta), cx + 30, cy + 54);
  let ly = cy + 100;
  // The rows close up when there are more than the centre holds at full spacing.
  const rows = centreRows(doc.meta, extras?.natal, doc.palaces);
  const step = Math.min(34, (CELL_H * 2 - 114) / Math.max(rows.length - 1, 1));
  const size = Math.min(19, Math.floor(step) - 4);
  ctx.font = `${size}px ${FONT}`;
  const labelW = Math.max(104, ...rows.map(([k]) => (k ? ctx.measureText(k).width : 0)));
  for (const [k, v] of rows) {
    ctx.font = `${size}px ${FONT}`;
    const vx = k ? cx + 46 + labelW : cx + 30;
    if (k) plate(k, cx + 30, ly, size);
    plate(v, vx, ly, size);
    ctx.fillStyle = c.muted;
    if (k) ctx.fillText(k, cx + 30, ly);
    ctx.fillStyle = c.ink;
    ctx.fillText(v, vx, ly, CELL_W * 2 - (vx - cx) - 30);
    ly += step;
  }

  // Grid lines over the cells.
  ctx.strokeStyle = c.line;
  ctx.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {
    for (const [x1, y1, x2, y2] of [[PAD, y0 + i * CELL_H, PAD + 4 * CELL_W, y0 + i * CELL_H],
      [PAD + i * CELL_W, y0, PAD + i * CELL_W, y0 + 4 * CELL_H]]) {
      const inner = i > 0 && i < 4;
      // The centre block has no inner lines.
      if (inner && i === 2) {
        const horizontal = y1 === y2;
        ctx.beginPath();
        if (horizontal) { ctx.moveTo(x1, y1); ctx.lineTo(PAD + CELL_W, y1); ctx.moveTo(PAD + 3 * CELL_W, y1); ctx.lineTo(x2, y2); }
        else { ctx.moveTo(x1, y1); ctx.lineTo(x1, y0 + CELL_H); ctx.moveTo(x1, y0 + 3 * CELL_H); ctx.lineTo(x2, y2); }
        ctx.stroke();
        continue;
      }
      ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke();
    }
  }
  ctx.strokeStyle = c.ink;
  ctx.lineWidth = 3;
  ctx.strokeRect(PAD, y0, CELL_W * 4, CELL_H * 4);
  drawLabels(ctx, labels, taken, { w: canvas.width, h: canvas.height });
  return canvas;
}

// The board's picture in the page's script: in Traditional, the texts it
// writes are gathered first and converted together (the name and a place
// typed by hand stay as typed), then drawn.
export async function drawShown(doc, view, extras) {
  if (currentLang() !== 'zh-Hant') return drawChart(doc, view, extras);
  const collect = new Set();
  drawChart(doc, view, extras, { collect });
  const texts = [...collect];
  const converted = await shownTexts(texts, typedTexts(doc.meta));
  return drawChart(doc, view, extras, { shown: new Map(texts.map((t, i) => [t, converted[i]])) });
}

// Draws the document and starts the download; resolves to the file name.
// `overlay` is what lies over the board, as the layers view last drew it:
// { doc, caption, luck, layers: ['decade', 'minor', 'year'], self: the
// flying route's reply or null, flight: { from, flies } or null }, or null.
export async function exportPng(doc, overlay = null) {
  const canvas = await drawShown(doc, overlay?.doc === doc ? overlay : null, extrasShown(doc));
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const name = chartFileName(doc.meta, 'png');
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return name;
}
