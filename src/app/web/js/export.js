// "导出图片": the board drawn again on a canvas from the chart document and
// handed to the browser (or the native window) as a PNG download.
import { PLACE, centreRows, centreTitle } from './board.js';
import { chartFileName } from './texts.js';

const CELL_W = 300;
const CELL_H = 230;
const PAD = 24;
const FONT = '"Noto Sans CJK SC", "Source Han Sans SC", "PingFang SC", "Microsoft YaHei", sans-serif';

// Colours come from the page's custom properties, so the image matches the board.
function palette() {
  const css = getComputedStyle(document.documentElement);
  const v = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
  return {
    ink: v('--ink', '#2b2118'), muted: v('--muted', '#7a6a58'), paper: v('--paper', '#fbf7ef'),
    cell: v('--cell', '#fffdf8'), ming: v('--ming', '#fff6e6'), line: v('--line', '#c9b79c'),
    accent: v('--accent', '#8b2f1c'),
    sihua: { 禄: v('--lu', '#2e7d32'), 权: v('--quan', '#6a1b9a'), 科: v('--ke', '#1565c0'), 忌: v('--ji', '#c62828') },
  };
}

// Writes stars left to right, wrapping at the cell's edge; returns the next line's y.
function drawStars(ctx, stars, x0, y0, width, size, colour, c) {
  let x = x0;
  let y = y0;
  for (const s of stars) {
    ctx.font = `${s.kind === 'major' ? 600 : 400} ${size}px ${FONT}`;
    const nameW = ctx.measureText(s.name).width;
    ctx.font = `${size - 5}px ${FONT}`;
    const brightW = s.bright ? ctx.measureText(s.bright).width + 2 : 0;
    const markW = s.sihua ? size - 2 : 0;
    const w = nameW + brightW + markW + 10;
    if (x + w > x0 + width && x > x0) { x = x0; y += size + 8; }
    ctx.font = `${s.kind === 'major' ? 600 : 400} ${size}px ${FONT}`;
    ctx.fillStyle = s.kind === 'minor' ? c.muted : colour;
    ctx.fillText(s.name, x, y);
    let cx = x + nameW + 1;
    ctx.font = `${size - 5}px ${FONT}`;
    if (s.bright) { ctx.fillStyle = c.muted; ctx.fillText(s.bright, cx, y); cx += brightW; }
    if (s.sihua) {
      ctx.fillStyle = c.sihua[s.sihua] || c.accent;
      ctx.fillRect(cx + 1, y - size + 6, markW - 2, size - 2);
      ctx.fillStyle = '#fff';
      ctx.fillText(s.sihua, cx + 2, y - 1);
    }
    x += w;
  }
  return y + size + 8;
}

export function drawChart(doc) {
  const c = palette();
  const canvas = document.createElement('canvas');
  canvas.width = CELL_W * 4 + PAD * 2;
  canvas.height = CELL_H * 4 + PAD * 2;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = c.paper;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.textBaseline = 'alphabetic';

  for (const p of doc.palaces) {
    const [row, col] = PLACE[p.branch] || [1, 1];
    const x = PAD + (col - 1) * CELL_W;
    const y = PAD + (row - 1) * CELL_H;
    ctx.fillStyle = p.is_ming ? c.ming : c.cell;
    ctx.fillRect(x, y, CELL_W, CELL_H);
    const next = drawStars(ctx, p.major_stars, x + 12, y + 32, CELL_W - 24, 22, c.ink, c);
    drawStars(ctx, p.minor_stars, x + 12, next + 2, CELL_W - 24, 16, c.ink, c);
    ctx.font = `700 18px ${FONT}`;
    ctx.fillStyle = c.accent;
    ctx.fillText(p.name + (p.is_body_palace ? '（身）' : ''), x + 12, y + CELL_H - 14);
    ctx.font = `16px ${FONT}`;
    ctx.fillStyle = c.muted;
    ctx.textAlign = 'right';
    ctx.fillText(p.ganzhi, x + CELL_W - 12, y + CELL_H - 14);
    const d = p.daxian || {};
    if (d.start_age !== null && d.start_age !== undefined) ctx.fillText(`${d.start_age}–${d.end_age}`, x + CELL_W - 12, y + CELL_H - 38);
    ctx.textAlign = 'left';
  }

  // Centre block.
  const cx = PAD + CELL_W;
  const cy = PAD + CELL_H;
  ctx.fillStyle = c.cell;
  ctx.fillRect(cx, cy, CELL_W * 2, CELL_H * 2);
  ctx.fillStyle = c.ink;
  ctx.font = `700 28px ${FONT}`;
  ctx.fillText(centreTitle(doc.meta), cx + 30, cy + 54);
  let ly = cy + 100;
  for (const [k, v] of centreRows(doc.meta)) {
    ctx.font = `19px ${FONT}`;
    ctx.fillStyle = c.muted;
    ctx.fillText(k, cx + 30, ly);
    ctx.fillStyle = c.ink;
    ctx.fillText(v, cx + 150, ly, CELL_W * 2 - 180);
    ly += 34;
  }

  // Grid lines over the cells.
  ctx.strokeStyle = c.line;
  ctx.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {
    for (const [x1, y1, x2, y2] of [[PAD, PAD + i * CELL_H, PAD + 4 * CELL_W, PAD + i * CELL_H],
      [PAD + i * CELL_W, PAD, PAD + i * CELL_W, PAD + 4 * CELL_H]]) {
      const inner = i > 0 && i < 4;
      // The centre block has no inner lines.
      if (inner && i === 2) {
        const horizontal = y1 === y2;
        ctx.beginPath();
        if (horizontal) { ctx.moveTo(x1, y1); ctx.lineTo(PAD + CELL_W, y1); ctx.moveTo(PAD + 3 * CELL_W, y1); ctx.lineTo(x2, y2); }
        else { ctx.moveTo(x1, y1); ctx.lineTo(x1, PAD + CELL_H); ctx.moveTo(x1, PAD + 3 * CELL_H); ctx.lineTo(x2, y2); }
        ctx.stroke();
        continue;
      }
      ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke();
    }
  }
  ctx.strokeStyle = c.ink;
  ctx.lineWidth = 3;
  ctx.strokeRect(PAD, PAD, CELL_W * 4, CELL_H * 4);
  return canvas;
}

// Draws the document and starts the download; resolves to the file name.
export async function exportPng(doc) {
  const canvas = drawChart(doc);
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
