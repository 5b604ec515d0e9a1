// The custom 四化 table of the 流派设置 panel: a 10 × 4 grid of star choices
// by stem, read from and written to a `sihua` setting. `words` are
// /api/board's `schools`: the stems, the marks, the stars a table may name
// and the preset tables.
import { el } from './dom.js';

// A table (by stem, the stars of 禄 权 科 忌) from a `sihua` setting: a
// preset's name, or the custom text (stems not listed keep 全书's rows).
export function tableOf(words, setting) {
  const base = words.tables[setting] || words.tables.quanshu;
  const table = base.map((row) => [...row]);
  if (words.tables[setting]) return table;
  for (const group of String(setting || '').split(';')) {
    const [stem, stars] = group.split(':');
    const i = words.stems.indexOf(stem);
    if (i >= 0 && stars) table[i] = stars.split(',');
  }
  return table;
}

// The setting that names a table: a preset's name when it is one, else the
// rows that differ from 全书, stems in 甲 … 癸 order, as the server writes it.
export function settingOf(words, table) {
  const same = (a, b) => a.every((row, i) => row.join(',') === b[i].join(','));
  for (const [name, preset] of Object.entries(words.tables)) if (same(table, preset)) return name;
  return table
    .map((row, i) => (row.join(',') === words.tables.quanshu[i].join(',') ? '' : `${words.stems[i]}:${row.join(',')}`))
    .filter(Boolean)
    .join(';');
}

// The 10 × 4 grid of star choices; `onChange` after every choice.
export function tableGrid(words, table, onChange) {
  const head = el('tr', '', el('th', { scope: 'col' }, '年干'),
    ...words.marks.map((m) => el('th', { scope: 'col' }, `化${m}`)));
  const rows = words.stems.map((stem, i) => el('tr', '', el('th', { scope: 'row' }, stem),
    ...words.marks.map((mark, k) => {
      const select = el('select', {
        id: `s-sihua-${i}-${k}`,
        'aria-label': `${stem}年化${mark}`,
        onchange: () => {
          table[i][k] = select.value;
          onChange();
        },
      }, ...words.stars.map((star) => el('option', { value: star }, star)));
      select.value = table[i][k];
      return el('td', '', select);
    })));
  return el('table', { className: 'sihua-grid', 'aria-label': '自定义四化表' }, el('thead', '', head), el('tbody', '', ...rows));
}

// The stems whose row names one star twice, in words; '' when none does.
export function repeatedStars(words, table, grid) {
  const said = [];
  table.forEach((row, i) => {
    const twice = row.filter((star, k) => row.indexOf(star) !== k);
    row.forEach((star, k) => {
      const cell = grid.querySelector(`#s-sihua-${i}-${k}`);
      if (twice.includes(star)) cell.setAttribute('aria-invalid', 'true');
      else cell.removeAttribute('aria-invalid');
    });
    if (twice.length) said.push(`${words.stems[i]}年 ${[...new Set(twice)].join('、')} 重复`);
  });
  return said.length ? `一行中同一颗星只能化一次：${said.join('；')}` : '';
}
