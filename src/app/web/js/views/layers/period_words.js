// What the time layers say in words about the chosen period (a view from
// period.js): the line under the bar, with a button for each layer's 命宫,
// and the caption naming what lies over the board.
import { el } from '../../dom.js';
import { branchAt, branchIndex } from '../../board_words.js';
import { LAYERS, MARKS, shortName } from '../../overlay.js';
import { FINE_LAYERS } from './period.js';

// What a finer layer reads: "五月", "2025-06-01", "巳时" (the month's name
// as /api/lunar-months gives it).
function fineWhen(view, key) {
  if (key === 'month') return view.month.name;
  if (key === 'day') return view.chosen.day;
  return `${branchAt(view.chosen.hour)}时`;
}

const huaText = (sihua) => MARKS.map((m) => `${sihua[m]}化${m}`).join(' ');

// The line under the bar as nodes; `focusButton(layer, branch)` makes the
// button that shows a layer's 命宫 with its 三方四正.
export function infoParts(view, focusButton) {
  const luck = view.luck;
  if (view.error) return [`运限无法计算：${view.error}`];
  if (!luck || view.chosen.decade === null) return ['本命盘。选一个大限看它的宫位、四化和运星，再选一年加上流年与小限。'];
  const parts = [];
  const d = luck.decade;
  if (d) {
    parts.push(el('span', 'seg l-decade', `${d.childhood ? '童限' : '大限'} ${d.start_age}–${d.end_age} · ${d.ganzhi} · ${huaText(d.sihua)}`), focusButton('decade', d.branch));
  }
  if (view.chosen.year !== null) {
    const y = luck.year;
    parts.push(el('span', 'seg l-year', `流年 ${luck.lunar_year} ${luck.year_ganzhi} · 虚岁 ${luck.nominal_age} · ${huaText(y.sihua)}`),
      focusButton('year', y.branch),
      el('span', { className: 'seg l-minor', title: '小限：按虚岁逐年移一宫的运限' }, `小限 ${luck.minor.ganzhi} · ${huaText(luck.minor.sihua)}`),
      el('span', { className: 'seg l-doujun', title: '斗君：流年正月所在的宫位，流月由此起' }, `斗君 ${luck.doujun}`));
  }
  for (const key of FINE_LAYERS) {
    if (!view.layers.includes(key)) continue;
    const l = luck[key];
    // The day as a practitioner counts it: its lunar date, then the solar one.
    const when = key === 'day' ? `${l.lunar_date}（${view.chosen.day}）` : fineWhen(view, key);
    parts.push(el('span', `seg l-${key}`, `${LAYERS[key].label} ${when} ${l.ganzhi} · ${huaText(l.sihua)}`),
      focusButton(key, l.branch));
  }
  return parts;
}

// Names the layers over the board: "大限 24–33 己卯 · 流年 2025 乙巳 · 小限 …";
// the flights' words follow from the flying view.
export function captionParts(view) {
  const { layers, luck } = view;
  const parts = [];
  if (layers.includes('decade')) {
    const d = luck.decade;
    parts.push(`${d.childhood ? '童限' : '大限'} ${d.start_age}–${d.end_age} ${d.ganzhi}`);
  }
  if (layers.includes('year')) parts.push(`流年 ${luck.lunar_year} ${luck.year_ganzhi}`);
  if (layers.includes('minor')) parts.push(`小限 ${luck.minor.ganzhi}`);
  for (const key of FINE_LAYERS) if (layers.includes(key)) parts.push(`${LAYERS[key].label} ${fineWhen(view, key)} ${luck[key].ganzhi}`);
  return parts;
}

// A layer's name of the palace on `branch` ("大命"), or the natal one while
// no period is loaded.
export function palaceName(view, layer, branch) {
  if (layer === 'natal' || !view.luck) return view.doc.palaces.find((p) => p.branch === branch)?.name;
  return shortName(layer, view.luck[layer].palace_names[branchIndex(branch)]);
}

// What a picture exported under the chosen period says of it in its file
// name: "大限34", "流年2025", "流年2025-流月五月", "流年2025-流日2025-06-01";
// '' for the natal chart (or while the period is not loaded).
export function fileTag(view) {
  const { chosen, luck } = view;
  if (!luck || chosen.decade === null) return '';
  if (chosen.year === null) return `${luck.decade.childhood ? '童限' : '大限'}${luck.decade.start_age}`;
  const fine = FINE_LAYERS.filter((key) => view.layers.includes(key)).at(-1);
  const year = `流年${luck.lunar_year}`;
  return fine ? `${year}-${LAYERS[fine].label}${fineWhen(view, fine)}` : year;
}
