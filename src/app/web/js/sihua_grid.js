// The custom 四化 table of the 流派设置 panel: a 10 × 4 grid of star choices
// by stem, read from and written to a `sihua` setting. `words` are
// /api/board's `schools`: the stems, the marks, the stars a table may name
// and the preset tables. Which tables are taken, and their canonical form,
// is the server's reading (/api/sihua/check), the one a cast makes.
import { request } from './api.js';
import { el } from './dom.js';
import { latest } from './stale.js';

const check = (sihua) => request('GET', '/api/sihua/check', { query: { sihua } });

// The table every row of which is given, stems in 甲 … 癸 order, as the
// check reads it back row by row.
const allRows = (words, table) => words.stems.map((stem, i) => `${stem}:${table[i].join(',')}`).join(';');

// A preset's table (by stem, the stars of 禄 权 科 忌), to change in place.
export const presetTable = (words, name) => (words.tables[name] || words.tables.quanshu).map((row) => [...row]);

// The table of a `sihua` setting: a preset's own, or the custom one as the
// server reads it (全书's when the server cannot read it).
export async function tableOf(words, setting) {
  if (words.tables[setting]) return presetTable(words, setting);
  try {
    const reply = await check(setting);
    if (reply.table) return reply.table.map((row) => [...row]);
  } catch {
    // the preset below, as a cast without the setting would have it
  }
  return presetTable(words, 'quanshu');
}

// The 10 × 4 grid of star choices; `onChange(i, k, before)` after every
// choice, with the row's stars as they were before it.
export function tableGrid(words, table, onChange) {
  const head = el('tr', '', el('th', { scope: 'col' }, '年干'),
    ...words.marks.map((m) => el('th', { scope: 'col' }, `化${m}`)));
  const rows = words.stems.map((stem, i) => el('tr', '', el('th', { scope: 'row' }, stem),
    ...words.marks.map((mark, k) => {
      const select = el('select', {
        id: `s-sihua-${i}-${k}`,
        'aria-label': `${stem}年化${mark}`,
        onchange: () => {
          const before = [...table[i]];
          table[i][k] = select.value;
          onChange(i, k, before);
        },
      }, ...words.stars.map((star) => el('option', { value: star }, star)));
      select.value = table[i][k];
      return el('td', '', select);
    })));
  return el('table', { className: 'sihua-grid', 'aria-label': '自定义四化表' }, el('thead', '', head), el('tbody', '', ...rows));
}

// The server's reading of the table in the grid. Each row keeps the refusal
// the server found in it and the choices it said would be refused there, so
// a choice is judged the moment it is made; the table's own reading follows
// and settles it (and a row changed again before that keeps what it showed).
export class TableCheck {
  #words;
  #shown;
  #replies = new Map(); // the server's reading of a table, by allRows text
  #rows = [];           // per stem: { text, refusal, choices } (choices null until read)
  #table = null;
  #loads = latest();

  // `shown()` after every change of what the check says.
  constructor(words, shown) {
    this.#words = words;
    this.#shown = shown;
  }

  // Reads the tables a grid may start from, before it is shown.
  prime(tables) {
    return Promise.all(tables.map((table) => this.#read(allRows(this.#words, table)).catch(() => null)));
  }

  // The grid now shows `table` (its own, changed in place by the grid).
  start(table) {
    this.#table = table;
    this.#rows = table.map((row) => ({ text: row.join(','), refusal: null, choices: null }));
    this.#settle();
  }

  // The grid's row `i` changed at mark `k`; `before` is the row as it was.
  chose(i, k, before) {
    const row = this.#rows[i];
    const star = this.#table[i][k];
    const known = row.choices && row.text === before.join(',');
    this.#rows[i] = { text: this.#table[i].join(','), refusal: known ? row.choices[k][star] || null : row.refusal, choices: null };
    this.#shown();
    this.#settle();
  }

  // The canonical setting of the table shown, once the server has read it
  // and taken it; null until then, or when it refuses the table.
  get setting() {
    const reply = this.#replies.get(allRows(this.#words, this.#table));
    return reply && !reply.error ? reply.sihua : null;
  }

  // What is wrong with the table in words ('' when nothing is known to be),
  // its refused choices marked in `grid`.
  problem(grid) {
    const repeated = [];
    const others = [];
    this.#rows.forEach(({ refusal }, i) => {
      this.#table[i].forEach((star, k) => {
        const cell = grid.querySelector(`#s-sihua-${i}-${k}`);
        const wrong = refusal && (refusal.repeated ? star === refusal.repeated : k === refusal.mark);
        if (wrong) cell?.setAttribute('aria-invalid', 'true');
        else cell?.removeAttribute('aria-invalid');
      });
      if (refusal?.repeated) repeated.push(`${this.#words.stems[i]}年 ${refusal.repeated} 重复`);
      else if (refusal) others.push(refusal.error);
    });
    return [repeated.length ? `一行中同一颗星只能化一次：${repeated.join('；')}` : '', ...others].filter(Boolean).join('；');
  }

  async #read(text) {
    if (!this.#replies.has(text)) this.#replies.set(text, await check(text));
    return this.#replies.get(text);
  }

  async #settle() {
    const ticket = this.#loads.next();
    const text = allRows(this.#words, this.#table);
    let reply;
    try {
      reply = await this.#read(text);
    } catch {
      return;  // the choices stand as judged; the panel stays unsaved
    }
    if (!this.#loads.current(ticket)) return;
    this.#rows = reply.rows.map((row, i) => ({
      text: this.#table[i].join(','),
      refusal: row.error ? row : null,
      choices: row.choices,
    }));
    this.#shown();
  }
}

// The 自定义 part of the panel under its 四化 choice `select`: the grid,
// shown while `custom()`, starting from the table of the saved `setting`, or
// from the preset chosen last when 自定义 is picked. `bind(button)` has the
// panel's save button disabled while the table shown is not taken;
// `setting()` is its canonical form.
export async function customTable(words, select, setting, custom) {
  let table = await tableOf(words, setting || 'quanshu');
  let preset = words.tables[setting] ? setting : 'quanshu';
  const box = el('div', 'sihua-custom');
  const problem = el('p', { className: 'field-error', role: 'alert' });
  let okButton = null;
  const check = () => {
    const text = custom() ? tableCheck.problem(box) : '';
    problem.textContent = text;
    if (okButton) okButton.disabled = custom() && (Boolean(text) || !tableCheck.setting);
  };
  // The tables the grid may start from are read before the panel shows.
  const tableCheck = new TableCheck(words, check);
  await tableCheck.prime([table, ...Object.values(words.tables)]);
  const draw = () => {
    box.hidden = !custom();
    box.replaceChildren(el('p', 'hint', '自定义四化表：未改动的年干按全书。'),
      tableGrid(words, table, (i, k, before) => tableCheck.chose(i, k, before)), problem);
    tableCheck.start(table);
    check();
  };
  select.addEventListener('change', () => {
    if (custom()) table = presetTable(words, preset);
    else preset = select.value;
    draw();
  });
  draw();
  return {
    box,
    bind(button) {
      okButton = button;
      check();
    },
    setting: () => tableCheck.setting,
  };
}
