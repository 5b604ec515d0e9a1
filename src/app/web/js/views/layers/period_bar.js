// The bar under the board that chooses a period: the chart's decades with
// "本命", the chosen decade's years, the chosen year's lunar months, a day of
// the chosen month and a double hour of it. Draws a period's view (period.js)
// and says what was chosen through `onChoose({ decade, year, month, day,
// hour })`; it keeps no state of its own beyond its controls.
import { el } from '../../dom.js';
import { BRANCHES } from '../../board.js';
import { monthName } from './period_words.js';

export function createPeriodBar({ onChoose }) {
  const decadesRow = el('div', { className: 'decades', role: 'group', 'aria-label': '选择大限' });
  const yearsRow = el('div', { className: 'years', role: 'group', 'aria-label': '选择流年' });
  const monthsRow = el('div', { className: 'months', role: 'group', 'aria-label': '选择流月' });
  const dayInput = el('input', { type: 'date', className: 'day-field', 'aria-label': '选择流日' });
  const dayRow = el('div', { className: 'days' }, el('label', { className: 'day-label' }, '流日', dayInput));
  const hoursRow = el('div', { className: 'hours', role: 'group', 'aria-label': '选择流时' });
  let shown = null; // the view last drawn, for the day field's choice

  const button = (props, choice, ...children) => {
    const node = el('button', { type: 'button', ...props }, ...children);
    node.addEventListener('click', () => onChoose(choice));
    return node;
  };

  function drawDecades(view) {
    const { chosen, today } = view;
    const isThisYear = (y) => today !== null && y.year === today.lunar_year;
    decadesRow.replaceChildren(button({ className: 'natal', 'aria-pressed': String(chosen.decade === null) }, {}, '本命'));
    for (const d of view.decades) {
      const current = d.years.some(isThisYear);
      decadesRow.append(button({
        className: `${d.childhood ? 'childhood' : 'decade'}${current ? ' current' : ''}`,
        'aria-pressed': String(chosen.decade === d.start_age),
        title: `${d.childhood ? '童限' : '大限'} ${d.start_age}–${d.end_age} 岁${d.branch ? `（${d.branch}）` : ''}${current ? '，当前' : ''}`,
        dataset: d.branch ? { start: d.start_age, end: d.end_age, branch: d.branch } : { start: d.start_age, end: d.end_age },
      }, { decade: d.start_age }, el('span', 'ages', `${d.start_age}–${d.end_age}`), el('span', 'branch', d.branch || '童限')));
    }
    yearsRow.replaceChildren();
    yearsRow.hidden = !view.decade;
    for (const y of view.decade?.years || []) {
      const current = isThisYear(y);
      yearsRow.append(button({
        className: current ? 'year current' : 'year',
        'aria-pressed': String(chosen.year === y.year),
        title: `${y.year} 年，虚岁 ${y.age}${current ? '，今年' : ''}`,
        dataset: { year: y.year, age: y.age },
      }, { decade: view.decade.start_age, year: y.year }, el('span', 'num', String(y.year)), el('span', 'gz', y.ganzhi)));
    }
  }

  // The chosen year's months, the chosen month's day field and the chosen
  // day's twelve double hours.
  function drawFine(view) {
    const { decade, year, month, day, hour } = view.chosen;
    const months = year !== null && view.months?.year === year ? view.months : null;
    const today = view.today;
    monthsRow.replaceChildren();
    monthsRow.hidden = !months;
    (months || []).forEach((m, i) => {
      const current = today !== null && m.first <= today.at && today.at <= m.last;
      const name = monthName(m);
      monthsRow.append(button({
        className: `month${m.leap ? ' leap' : ''}${current ? ' current' : ''}`,
        'aria-pressed': String(month === i),
        title: `${year} 年${name}（${m.first} 至 ${m.last}）${current ? '，本月' : ''}`,
        dataset: { month: m.month, leap: String(m.leap), first: m.first, last: m.last },
      }, { decade, year, month: i }, name));
    });
    const m = view.month;
    dayRow.hidden = !m;
    if (m) {
      dayInput.min = m.first;
      dayInput.max = m.last;
      dayInput.value = day ?? '';
    }
    hoursRow.replaceChildren();
    hoursRow.hidden = !m || day === null;
    if (m && day !== null) {
      BRANCHES.forEach((branch, i) => hoursRow.append(button({
        className: 'hour', 'aria-pressed': String(hour === i), title: `${branch}时`, dataset: { hour: i, branch },
      }, { decade, year, month, day, hour: i }, `${branch}时`)));
    }
  }

  // A date outside the chosen month, or none, drops the day and the hour.
  dayInput.addEventListener('change', () => {
    const m = shown?.month;
    const day = m && dayInput.value >= m.first && dayInput.value <= m.last ? dayInput.value : null;
    const { decade, year, month, hour } = shown.chosen;
    onChoose({ decade, year, month, day, hour: day === shown.chosen.day ? hour : null });
  });

  function draw(view) {
    shown = view;
    drawDecades(view);
    drawFine(view);
  }

  return { rows: [decadesRow, yearsRow, monthsRow, dayRow, hoursRow], draw };
}
