// "导出图片": the board drawn again on a canvas from the chart document and
// handed to the browser (or the native window) as a PNG download, with what
// lies over the board (the chosen time layers, the flying view) and a caption
// line naming them; the natal chart alone has no caption. The board's
// extras (rings, borrowed stars, 来因宫, the centre's further rows) are drawn
// as the board shows them.
import { placeOf, typedTexts } from './board.js';
import { currentLang, shownTexts } from './lang.js';
import { extrasShown } from './extras.js';
import { CELL_H, CELL_W, drawCell, layerMarks } from './picture_cell.js';
import { drawCentre, drawFlights, drawGrid, drawLabels } from './picture_board.js';
import { chartFileName } from './texts.js';

const PAD = 24;
const CAPTION_H = 40;

const FONTS = {
  'zh-Hans': '"Noto Sans CJK SC", "Source Han Sans SC", "PingFang SC", "Microsoft YaHei", sans-serif',
  'zh-Hant': '"Noto Sans CJK TC", "Source Han Sans TC", "PingFang TC", "Microsoft JhengHei", "Noto Sans CJK SC", sans-serif',
};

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
    font: FONTS[currentLang()] || FONTS['zh-Hans'],
    layer: {
      decade: v('--decade', '#00796b'), year: v('--year', '#b8560b'), minor: v('--minor', '#5d4037'),
      month: v('--month', '#6a1b9a'), day: v('--day', '#1565c0'), hour: v('--hour', '#ad1457'),
    },
    sihua: { 禄: v('--lu', '#2e7d32'), 权: v('--quan', '#6a1b9a'), 科: v('--ke', '#1565c0'), 忌: v('--ji', '#c62828') },
  };
}

// The board as a canvas; `view` is what lies over it (see exportPng), or
// nothing for the natal chart alone; `extras` what the board shows of
// /api/extras ({ natal, yearly, rings }), or nothing.
export function drawChart(doc, view = null, extras = null, script = null) {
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
    ctx.font = `600 20px ${c.font}`;
    ctx.fillStyle = c.ink;
    ctx.fillText(caption, PAD, PAD + 22, CELL_W * 4);
  }
  const y0 = PAD + top;
  const boxAt = (row, col) => ({ x: PAD + (col - 1) * CELL_W, y: y0 + (row - 1) * CELL_H, w: CELL_W, h: CELL_H });
  const cellBox = (branch) => {
    const place = placeOf(branch);
    return place && boxAt(...place);
  };
  const marks = layerMarks(view);
  const selfOf = new Map((view?.self?.palaces || []).map((p) => [p.branch, p.self]));
  const taken = [];  // what a flight's label must not cover
  for (const p of doc.palaces) {
    drawCell(ctx, p, cellBox(p.branch) || boxAt(1, 1), { marks, self: selfOf.get(p.branch) || [], extras }, c, taken);
  }
  // The flights' lines lie under the centre's words, their labels over everything.
  ctx.fillStyle = c.cell;
  ctx.fillRect(PAD + CELL_W, y0 + CELL_H, CELL_W * 2, CELL_H * 2);
  const labels = view?.flight ? drawFlights(ctx, view.flight, cellBox, c, taken) : [];
  drawCentre(ctx, doc, extras, { cx: PAD + CELL_W, cy: y0 + CELL_H, plated: labels.length > 0 }, c, taken);
  drawGrid(ctx, PAD, y0, c);
  drawLabels(ctx, labels, taken, { w: canvas.width, h: canvas.height }, c);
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
// `tag` names the period shown in the file name ("流年2025"), '' for none.
export async function exportPng(doc, overlay = null, tag = '') {
  const canvas = await drawShown(doc, overlay?.doc === doc ? overlay : null, extrasShown(doc));
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const name = chartFileName(doc.meta, 'png', tag);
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
