// The bar under the board that chooses a period: the chart's decades with
// "本命", the chosen decade's years, the chosen year's lunar months, a day of
// the chosen month and a double hour of it. Draws a period's view (period.js)
// and says what was chosen through `onChoose({ decade, year, month, day,
// hour })`; it keeps no state of its own beyond its controls and the view
// it last drew.
import { el } from '../../dom.js';
import { allBranches } from '../../board_words.js';

export class PeriodBar {
  #onChoose;
  #decades = el('div', { className: 'decades', role: 'group', 'aria-label': '选择大限' });
  #years = el('div', { className: 'years', role: 'group', 'aria-label': '选择流年' });
  #months = el('div', { className: 'months', role: 'group', 'aria-label': '选择流月' });
  // The chosen lunar month's days, 初一 … 廿九 or 三十, each with its solar date.
  #dayInput = el('select', { className: 'day-field', 'aria-label': '选择流日' });
  #days = el('div', { className: 'days' }, el('label', { className: 'day-label' }, '流日', this.#dayInput));
  #hours = el('div', { className: 'hours', role: 'group', 'aria-label': '选择流时' });
  #shown = null; // the view last drawn, for the day field's choice

  constructor({ onChoose }) {
    this.#onChoose = onChoose;
    // A date outside the chosen month, or none, drops the day and the hour.
    this.#dayInput.addEventListener('change', () => {
      const { month: m, chosen } = this.#shown;
      const value = this.#dayInput.value;
      const day = m && value >= m.first && value <= m.last ? value : null;
      onChoose({ ...chosen, day, hour: day === chosen.day ? chosen.hour : null });
    });
  }

  // The bar's rows, in their order.
  get rows() {
    return [this.#decades, this.#years, this.#months, this.#days, this.#hours];
  }

  #button(props, choice, ...children) {
    const node = el('button', { type: 'button', ...props }, ...children);
    node.addEventListener('click', () => this.#onChoose(choice));
    return node;
  }

  #drawDecades(view) {
    const { chosen, today } = view;
    const isThisYear = (y) => today !== null && y.year === today.lunar_year;
    this.#decades.replaceChildren(this.#button({ className: 'natal', 'aria-pressed': String(chosen.decade === null) }, {}, '本命'));
    for (const d of view.decades) {
      const current = d.years.some(isThisYear);
      this.#decades.append(this.#button({
        className: `${d.childhood ? 'childhood' : 'decade'}${current ? ' current' : ''}`,
        'aria-pressed': String(chosen.decade === d.start_age),
        title: `${d.childhood ? '童限' : '大限'} ${d.start_age}–${d.end_age} 岁${d.branch ? `（${d.branch}）` : ''}${current ? '，当前' : ''}`,
        dataset: d.branch ? { start: d.start_age, end: d.end_age, branch: d.branch } : { start: d.start_age, end: d.end_age },
      }, { decade: d.start_age }, el('span', 'ages', `${d.start_age}–${d.end_age}`), el('span', 'branch', d.branch || '童限')));
    }
    this.#years.replaceChildren();
    this.#years.hidden = !view.decade;
    for (const y of view.decade?.years || []) {
      const current = isThisYear(y);
      this.#years.append(this.#button({
        className: current ? 'year current' : 'year',
        'aria-pressed': String(chosen.year === y.year),
        title: `${y.year} 年，虚岁 ${y.age}${current ? '，今年' : ''}`,
        dataset: { year: y.year, age: y.age },
      }, { decade: view.decade.start_age, year: y.year }, el('span', 'num', String(y.year)), el('span', 'gz', y.ganzhi)));
    }
  }

  // The chosen year's months.
  #drawMonths(view) {
    const { decade, year, month } = view.chosen;
    const months = year !== null && view.months?.year === year ? view.months : null;
    const today = view.today;
    this.#months.replaceChildren();
    this.#months.hidden = !months;
    (months || []).forEach((m, i) => {
      const current = today !== null && m.first <= today.at && today.at <= m.last;
      const name = m.name;
      this.#months.append(this.#button({
        className: `month${m.leap ? ' leap' : ''}${current ? ' current' : ''}`,
        'aria-pressed': String(month === i),
        title: `${year} 年${name}（${m.first} 至 ${m.last}）${current ? '，本月' : ''}`,
        dataset: { month: m.month, leap: String(m.leap), first: m.first, last: m.last },
      }, { decade, year, month: i }, name));
    });
  }

  // The chosen month's day field and the chosen day's twelve double hours.
  #drawDay(view) {
    const { day, hour } = view.chosen;
    const m = view.month;
    this.#days.hidden = !m;
    if (m) {
      this.#dayInput.replaceChildren(el('option', { value: '' }, '选日'), ...(view.days || []).map((d) => el('option', {
        value: d.date, title: `${m.name}${d.name}，${d.date}`,
      }, `${d.name}（${Number(d.date.slice(5, 7))}/${Number(d.date.slice(8))}）`)));
      this.#dayInput.value = day ?? '';
    }
    this.#hours.replaceChildren();
    this.#hours.hidden = !m || day === null;
    if (!m || day === null) return;
    allBranches().forEach((branch, i) => this.#hours.append(this.#button({
      className: 'hour', 'aria-pressed': String(hour === i), title: `${branch}时`, dataset: { hour: i, branch },
    }, { ...view.chosen, hour: i }, `${branch}时`)));
  }

  draw(view) {
    this.#shown = view;
    this.#drawDecades(view);
    this.#drawMonths(view);
    this.#drawDay(view);
  }
}
