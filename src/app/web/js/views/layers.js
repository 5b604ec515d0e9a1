// The board's time layers and flying view: the bar under the board (the
// chart's decades, the chosen decade's years, the chosen year's lunar
// months, a day of the chosen month and a double hour of it, "本命"), the "飞星" switch
// beside it, and the requests behind them. Draws through overlay.js on top of
// whatever board.js last drew; the chart view calls show() after each drawing.
// The periods, their years and every layer's flights are the server's: the
// luck route lists the decades, the lunar-months route a year's months, the
// flying route flies each layer's stems.
import { api, request } from '../api.js';
import { el, say } from '../dom.js';
import { latest } from '../stale.js';
import { BRANCHES, focusPalace } from '../board.js';
import { setOverlay } from '../export.js';
import { showYear } from '../extras.js';
import {
  LAYERS, MARKS, clearFlights, clearFlying, clearLayers, drawFlights, drawLayers, drawSelfMarks, shortName,
} from '../overlay.js';

export function initLayers({ board, bar, toolbar }) {
  const state = {
    doc: null,
    params: null,
    decades: [], // the luck route's decade list of this chart, youngest first
    today: null, // the luck route's reply for today, for the "current" marks
    // decade: its start age; year: a lunar year; month: index into `months`;
    // day: a date "YYYY-MM-DD" of that month; hour: a branch index 0-11.
    chosen: { decade: null, year: null, month: null, day: null, hour: null },
    months: null, // the chosen year's months: [{month, leap, first, last}, …]
    luck: null, // the luck route's reply for the chosen period
    flyOn: false,
    flying: null, // the natal flights
    periodFlying: null, // the chosen period's flights by layer: { decade, year }
    flyError: '', // why the flights could not be loaded
    flyLayer: 'natal', // whose stems fly: 'natal', 'decade' or 'year'
    flight: null, // the flights drawn: { from, stem, flies, chong }
    error: '', // why the chosen period could not be loaded
  };
  // A reply that comes back after another chart or another choice is dropped:
  // one ticket line for the chart's own requests, one for the chosen period
  // and one for the flights the switch asks for.
  const chartLoad = latest();
  const periodLoad = latest();
  const flyLoad = latest();

  // ------------------------------------------------------------ controls
  const decadesRow = el('div', { className: 'decades', role: 'group', 'aria-label': '选择大限' });
  const yearsRow = el('div', { className: 'years', role: 'group', 'aria-label': '选择流年' });
  const monthsRow = el('div', { className: 'months', role: 'group', 'aria-label': '选择流月' });
  const dayInput = el('input', { type: 'date', className: 'day-field', 'aria-label': '选择流日' });
  const dayRow = el('div', { className: 'days' }, el('label', { className: 'day-label' }, '流日', dayInput));
  const hoursRow = el('div', { className: 'hours', role: 'group', 'aria-label': '选择流时' });
  const info = el('p', { className: 'layer-info', role: 'status' });
  // The flights' summary sits right above the board, in view with it.
  const caption = el('p', { className: 'fly-caption', role: 'status', hidden: true });
  bar.append(el('div', { className: 'layer-bar' }, decadesRow, yearsRow, monthsRow, dayRow, hoursRow, info));
  board.parentElement.insertBefore(caption, board);
  // The line a printout carries above the board: what lies over it.
  const printCaption = el('p', { className: 'print-caption', 'aria-hidden': 'true' });
  board.parentElement.insertBefore(printCaption, caption);

  const flySwitch = el('input', { type: 'checkbox', id: 'fly-switch' });
  const flyLayerBox = el('span', { className: 'fly-layers', role: 'radiogroup', 'aria-label': '飞化宫干', hidden: true });
  const flyRadios = {};
  for (const [key, text] of [['natal', '本命'], ['decade', '大限'], ['year', '流年']]) {
    const radio = el('input', { type: 'radio', name: 'fly-layer', value: key, checked: key === 'natal' });
    flyRadios[key] = el('label', { className: 'fly-layer' }, radio, text);
    flyLayerBox.append(flyRadios[key]);
  }
  // What the dots in a palace's corner mean.
  const legend = el('span', { className: 'self-legend', hidden: true },
    '角上圆点：本宫自化', ...MARKS.map((m) => el('span', { className: `self s-${m}`, 'aria-hidden': 'true' }, m)));
  const flyBox = el('span', { className: 'fly-box' }, el('label', { className: 'switch', htmlFor: 'fly-switch' }, flySwitch, '飞星'), flyLayerBox, legend);
  toolbar.insertBefore(flyBox, toolbar.querySelector('.status'));

  // ------------------------------------------------------------ the bar
  const chosenDecade = () => state.decades.find((d) => d.start_age === state.chosen.decade);
  const isThisYear = (y) => state.today !== null && y.year === state.today.lunar_year;
  const chosenMonth = () => (state.chosen.month === null ? null : state.months?.[state.chosen.month] ?? null);
  const isThisMonth = (m) => state.today !== null && m.first <= state.today.at && state.today.at <= m.last;

  function renderBar() {
    const natal = el('button', { type: 'button', className: 'natal', 'aria-pressed': String(state.chosen.decade === null) }, '本命');
    natal.addEventListener('click', () => choose(null, null));
    decadesRow.replaceChildren(natal);
    for (const d of state.decades) {
      const current = d.years.some(isThisYear);
      const button = el('button', {
        type: 'button',
        className: `${d.childhood ? 'childhood' : 'decade'}${current ? ' current' : ''}`,
        'aria-pressed': String(state.chosen.decade === d.start_age),
        title: `${d.childhood ? '童限' : '大限'} ${d.start_age}–${d.end_age} 岁${d.branch ? `（${d.branch}）` : ''}${current ? '，当前' : ''}`,
        dataset: d.branch ? { start: d.start_age, end: d.end_age, branch: d.branch } : { start: d.start_age, end: d.end_age },
      }, el('span', 'ages', `${d.start_age}–${d.end_age}`), el('span', 'branch', d.branch || '童限'));
      button.addEventListener('click', () => choose(d.start_age, null));
      decadesRow.append(button);
    }

    yearsRow.replaceChildren();
    const decade = chosenDecade();
    yearsRow.hidden = !decade;
    if (decade) {
      for (const y of decade.years) {
        const current = isThisYear(y);
        const button = el('button', {
          type: 'button',
          className: current ? 'year current' : 'year',
          'aria-pressed': String(state.chosen.year === y.year),
          title: `${y.year} 年，虚岁 ${y.age}${current ? '，今年' : ''}`,
          dataset: { year: y.year, age: y.age },
        }, el('span', 'num', String(y.year)), el('span', 'gz', y.ganzhi));
        button.addEventListener('click', () => choose(decade.start_age, y.year));
        yearsRow.append(button);
      }
    }
    renderFine();
    renderInfo();
  }

  // The chosen year's months, the chosen month's day field and the chosen
  // day's twelve double hours.
  function renderFine() {
    const { decade, year, month, day, hour } = state.chosen;
    const months = year !== null && state.months?.year === year ? state.months : null;
    monthsRow.replaceChildren();
    monthsRow.hidden = !months;
    (months || []).forEach((m, i) => {
      const current = isThisMonth(m);
      const name = monthName(m);
      const button = el('button', {
        type: 'button',
        className: `month${m.leap ? ' leap' : ''}${current ? ' current' : ''}`,
        'aria-pressed': String(month === i),
        title: `${year} 年${name}（${m.first} 至 ${m.last}）${current ? '，本月' : ''}`,
        dataset: { month: m.month, leap: String(m.leap), first: m.first, last: m.last },
      }, name);
      button.addEventListener('click', () => choose(decade, year, i));
      monthsRow.append(button);
    });
    const m = chosenMonth();
    dayRow.hidden = !m;
    if (m) {
      dayInput.min = m.first;
      dayInput.max = m.last;
      dayInput.value = day ?? '';
    }
    hoursRow.replaceChildren();
    hoursRow.hidden = !m || day === null;
    if (m && day !== null) {
      BRANCHES.forEach((branch, i) => {
        const button = el('button', {
          type: 'button', className: 'hour', 'aria-pressed': String(hour === i), title: `${branch}时`, dataset: { hour: i, branch },
        }, `${branch}时`);
        button.addEventListener('click', () => choose(decade, year, month, day, i));
        hoursRow.append(button);
      });
    }
  }

  function focusButton(layer, branch) {
    const b = el('button', { type: 'button', className: `focus-layer l-${layer}`, title: `看${LAYERS[layer].label}命宫的三方四正` }, `${shortName(layer, '命')}（${branch}）三方四正`);
    b.addEventListener('click', () => { focusPalace(board, branch); followFocus(); });
    return b;
  }

  function renderInfo() {
    const luck = state.luck;
    if (state.error) {
      info.replaceChildren(`运限无法计算：${state.error}`);
      return;
    }
    if (!luck || state.chosen.decade === null) {
      info.replaceChildren('本命盘。选一个大限看它的宫位、四化和运星，再选一年加上流年与小限。');
      return;
    }
    const parts = [];
    const d = luck.decade;
    if (d) {
      const hua = MARKS.map((m) => `${d.sihua[m]}化${m}`).join(' ');
      parts.push(el('span', 'seg l-decade', `${d.childhood ? '童限' : '大限'} ${d.start_age}–${d.end_age} · ${d.branch}${d.stem} · ${hua}`), focusButton('decade', d.branch));
    }
    if (state.chosen.year !== null) {
      const y = luck.year;
      parts.push(el('span', 'seg l-year', `流年 ${luck.lunar_year} ${luck.year_ganzhi} · 虚岁 ${luck.nominal_age} · ${MARKS.map((m) => `${y.sihua[m]}化${m}`).join(' ')}`),
        focusButton('year', y.branch),
        el('span', 'seg l-minor', `小限 ${luck.minor.branch}${luck.minor.stem} · ${MARKS.map((m) => `${luck.minor.sihua[m]}化${m}`).join(' ')}`),
        el('span', 'seg l-doujun', `斗君 ${luck.doujun}`));
    }
    for (const key of FINE_LAYERS) {
      if (!shownLayers().includes(key)) continue;
      const l = luck[key];
      parts.push(el('span', `seg l-${key}`, `${LAYERS[key].label} ${fineWhen(key)} ${l.ganzhi} · ${MARKS.map((m) => `${l.sihua[m]}化${m}`).join(' ')}`),
        focusButton(key, l.branch));
    }
    info.replaceChildren(...parts);
  }

  function shownLayers() {
    if (!state.luck || state.chosen.decade === null) return [];
    if (state.chosen.year === null) return ['decade'];
    const out = ['decade', 'minor', 'year'];
    if (state.chosen.month !== null) out.push('month');
    if (state.chosen.day !== null) out.push('day');
    if (state.chosen.hour !== null && state.luck.hour) out.push('hour');
    return out;
  }

  // What a finer layer reads: "五月", "2025-06-01", "巳时".
  function fineWhen(key) {
    if (key === 'month') return monthName(chosenMonth());
    if (key === 'day') return state.chosen.day;
    return `${BRANCHES[state.chosen.hour]}时`;
  }

  // The moment the luck route reads for the chosen month, day and hour: the
  // month's first day, the chosen day, and the middle of the double hour (子 at 00:00).
  function periodAt() {
    const m = chosenMonth();
    if (!m) return null;
    if (state.chosen.day === null) return m.first;
    if (state.chosen.hour === null) return state.chosen.day;
    return `${state.chosen.day}T${String(state.chosen.hour * 2).padStart(2, '0')}:00`;
  }

  // ------------------------------------------------------------ requests
  // The lunar year read for the chosen period: the chosen year; for a decade
  // alone (its layer is the same all through) this year when it falls inside,
  // else the decade's first.
  function periodYear() {
    if (state.chosen.year !== null) return state.chosen.year;
    const d = chosenDecade();
    return (d.years.find(isThisYear) ?? d.years[0]).year;
  }

  // The flights of the chosen period's layers, by layer.
  async function fetchPeriodFlying(year) {
    const layers = state.chosen.year === null ? ['decade'] : ['decade', 'year'];
    const replies = await Promise.all(layers.map((layer) => api.flying(state.params, { layer, year })));
    return Object.fromEntries(layers.map((layer, i) => [layer, replies[i]]));
  }

  // Loads the chosen period, with its flights while they are shown, so that
  // the two always belong together; a failure of the period shows in the bar
  // and leaves the board natal, one of the flights is kept for the caption.
  async function loadPeriod() {
    const ticket = periodLoad.next();
    flyLoad.drop(); // flights asked for the period before are no longer wanted
    state.luck = null;
    state.periodFlying = null;
    state.error = '';
    if (state.chosen.decade === null || !chosenDecade()) return;
    const year = periodYear();
    const flying = state.flyOn ? fetchPeriodFlying(year).catch((err) => err) : null;
    try {
      // The year's months come first: the finer layers read a date of them.
      if (state.chosen.year !== null && state.months?.year !== state.chosen.year) {
        const reply = await request('GET', '/api/lunar-months', { query: { year: state.chosen.year } });
        if (!periodLoad.current(ticket)) return;
        state.months = Object.assign(reply.months, { year: reply.year });
        if (!chosenMonth()) Object.assign(state.chosen, { month: null, day: null, hour: null });
      }
      const at = periodAt();
      const luck = await api.luck(state.params, at ? { at } : { year });
      const periodFlying = await flying;
      if (!periodLoad.current(ticket)) return;
      state.luck = luck;
      if (periodFlying instanceof Error) {
        state.flyError = periodFlying.message;
      } else if (periodFlying) {
        state.periodFlying = periodFlying;
        if (state.flying) state.flyError = '';
      }
    } catch (err) {
      if (periodLoad.current(ticket)) state.error = err.message;
    }
  }

  // Loads what the flying view lacks while it is on: the natal flights, and
  // the shown period's; a failure is kept for the caption.
  async function loadFlying() {
    const wantPeriod = state.luck !== null && state.periodFlying === null;
    if (!state.flyOn || (state.flying && !wantPeriod)) return;
    const ticket = flyLoad.next();
    try {
      const [flying, periodFlying] = await Promise.all([
        state.flying ?? api.flying(state.params),
        wantPeriod ? fetchPeriodFlying(periodYear()) : state.periodFlying,
      ]);
      if (!flyLoad.current(ticket)) return;
      state.flying = flying;
      state.periodFlying = periodFlying;
      state.flyError = '';
    } catch (err) {
      if (flyLoad.current(ticket)) state.flyError = err.message;
    }
  }

  // ------------------------------------------------------------ drawing
  // Names what lies over the board: "大限 24–33 己卯 · 流年 2025 乙巳 · 小限 …
  // · 夫妻（寅戊）飞化"; empty for the natal chart alone.
  function overlayCaption() {
    const layers = shownLayers();
    const luck = state.luck;
    const parts = [];
    if (layers.includes('decade')) {
      const d = luck.decade;
      parts.push(`${d.childhood ? '童限' : '大限'} ${d.start_age}–${d.end_age} ${d.stem}${d.branch}`);
    }
    if (layers.includes('year')) parts.push(`流年 ${luck.lunar_year} ${luck.year_ganzhi}`);
    if (layers.includes('minor')) parts.push(`小限 ${luck.minor.stem}${luck.minor.branch}`);
    for (const key of FINE_LAYERS) if (layers.includes(key)) parts.push(`${LAYERS[key].label} ${fineWhen(key)} ${luck[key].ganzhi}`);
    if (state.flight) parts.push(`${layerName(state.flight.from)}（${state.flight.from}${state.flight.stem}）飞化`);
    else if (state.flyOn && state.flying) parts.push('飞星自化');
    return parts.join(' · ');
  }

  // Tells the export and the printout what the board shows.
  function publish() {
    const text = state.doc ? overlayCaption() : '';
    printCaption.textContent = text;
    const flyingShown = state.flyOn && state.flying;
    setOverlay(state.doc && {
      doc: state.doc,
      caption: text,
      luck: state.luck,
      layers: shownLayers(),
      self: flyingShown ? state.flying : null,
      flight: flyingShown ? state.flight : null,
    });
  }

  function drawAll() {
    const layers = shownLayers();
    if (layers.length) drawLayers(board, state.luck, layers);
    else clearLayers(board);
    // The cells show the chosen year's 岁前 and 将前 rings.
    showYear(layers.includes('year') ? state.chosen.year : null);
    renderFlyControls();
    if (state.flyOn && state.flying) {
      drawSelfMarks(board, state.flying);
      redrawFlights();
    } else {
      clearFlying(board);
      state.flight = null;
      const failed = state.flyOn && state.flyError;
      say(caption, failed ? `飞星无法计算：${state.flyError}` : '');
      caption.hidden = !failed;
    }
    publish();
  }

  function renderFlyControls() {
    const layers = shownLayers();
    const offers = { natal: true, decade: layers.includes('decade'), year: layers.includes('year') };
    if (!offers[state.flyLayer]) state.flyLayer = 'natal';
    for (const [key, label] of Object.entries(flyRadios)) {
      label.hidden = !offers[key];
      label.querySelector('input').checked = state.flyLayer === key;
    }
    flyLayerBox.hidden = !state.flyOn || !(offers.decade || offers.year);
    legend.hidden = !state.flyOn || !state.flying;
  }

  // The flying route's reply for the layer whose stems fly; while a period
  // loads only the natal flights are known. Null while the layer's are missing.
  function shownFlying() {
    if (state.flyLayer === 'natal' || !state.luck) return state.flying;
    return state.periodFlying?.[state.flyLayer] ?? null;
  }

  function layerName(branch) {
    const layer = state.flyLayer;
    // While a period is loading only the natal names are known.
    if (layer === 'natal' || !state.luck) return state.doc.palaces.find((p) => p.branch === branch)?.name;
    return shortName(layer, state.luck[layer].palace_names[BRANCHES.indexOf(branch)]);
  }

  function redrawFlights() {
    state.flight = null;
    const focused = board.querySelector('.palace.focus');
    if (!focused) {
      clearFlights(board);
      say(caption, '点一个宫位看它飞出的禄权科忌。');
      caption.hidden = false;
      publish();
      return;
    }
    const flying = shownFlying();
    if (!flying) {
      clearFlights(board);
      say(caption, state.flyError ? `飞星无法计算：${state.flyError}` : '飞星读取中……');
      caption.hidden = false;
      publish();
      return;
    }
    const p = flying.palaces.find((x) => x.branch === focused.dataset.branch);
    const f = { from: p.branch, stem: p.stem, flies: p.flies, chong: p.chong };
    drawFlights(board, f);
    const items = MARKS.map((m) => `化${m} ${f.flies[m].star}→${f.flies[m].palace ?? '—'}（${f.flies[m].branch ?? '—'}）`);
    say(caption, `${layerName(f.from)}（${f.from}${f.stem}）飞化：${items.join('，')}；忌冲${f.chong ?? '—'}。`);
    caption.hidden = false;
    state.flight = f;
    publish();
  }

  // ------------------------------------------------------------ actions
  async function choose(decade, year, month = null, day = null, hour = null) {
    state.chosen = { decade, year, month, day, hour };
    bar.dispatchEvent(new Event('layerchange'));
    const loading = loadPeriod();
    renderBar();
    await loading;
    await loadFlying();
    renderBar();
    drawAll();
  }

  // A date outside the chosen month, or none, drops the day and the hour.
  dayInput.addEventListener('change', () => {
    const m = chosenMonth();
    const day = m && dayInput.value >= m.first && dayInput.value <= m.last ? dayInput.value : null;
    const { decade, year, month, hour } = state.chosen;
    choose(decade, year, month, day, day === state.chosen.day ? hour : null);
  });

  flySwitch.addEventListener('change', async () => {
    state.flyOn = flySwitch.checked;
    await loadFlying();
    drawAll();
  });
  flyLayerBox.addEventListener('change', () => {
    state.flyLayer = flyLayerBox.querySelector('input:checked')?.value || 'natal';
    // Choosing a layer shows its 命宫's flights straight away.
    if (state.flyLayer !== 'natal' && state.luck) focusPalace(board, state.luck[state.flyLayer].branch);
    redrawFlights();
  });

  // A click on a palace sets or clears its 三方四正 (board.js); the flights
  // follow the palace in focus, read once board.js has handled the same event.
  const followFocus = () => { if (state.flyOn && state.flying) setTimeout(redrawFlights, 0); };
  board.addEventListener('click', followFocus);
  board.addEventListener('keydown', (event) => { if (event.key === 'Enter' || event.key === ' ') followFocus(); });
  // A hidden board (another view shown) has no size to draw on; it is drawn
  // again when it is shown.
  new ResizeObserver(() => {
    if (board.clientWidth && !board.classList.contains('print-sized') && state.flyOn && state.flying && board.querySelector('svg.flights')) redrawFlights();
  }).observe(board);

  // A printout shows the board laid out as on screen and scaled to the page
  // (A4 landscape inside its margins, less the caption line, in CSS pixels),
  // so that the flights' arrows still point where they did.
  window.addEventListener('beforeprint', () => {
    const [w, h] = [board.offsetWidth, board.offsetHeight];
    if (!w || !h) return;
    board.style.setProperty('--print-width', `${w}px`);
    board.style.setProperty('--print-scale', Math.min(1040 / w, 660 / h).toFixed(3));
    board.classList.add('print-sized');
  });
  window.addEventListener('afterprint', () => {
    board.classList.remove('print-sized');
    board.style.removeProperty('--print-width');
    board.style.removeProperty('--print-scale');
  });

  // Called after the board has drawn a new document: lists the new chart's
  // decades from the luck route and keeps the chosen period when the new
  // chart has it (the same decade ages, the year inside it, and with the
  // year its month, day and hour).
  // `wanted`, a period to choose ({ decade, year } as chosen() gives it), is
  // kept like the one chosen before when the chart has it.
  async function show(doc, params, wanted) {
    const ticket = chartLoad.next();
    if (wanted) {
      const decade = wanted.decade ?? null;
      state.chosen = { decade, year: decade === null ? null : wanted.year ?? null, month: null, day: null, hour: null };
    }
    periodLoad.drop();
    flyLoad.drop();
    Object.assign(state, {
      doc, params, decades: [], today: null, luck: null, flying: null, periodFlying: null, flyError: '', error: '', flight: null,
    });
    publish();
    renderBar();
    // A birth after today has no current period: the year of birth lists the decades then.
    const today = await api.luck(params).catch(() => null);
    const listed = today ?? await api.luck(params, { year: doc.meta.lunar.year }).catch(() => null);
    if (!chartLoad.current(ticket)) return;
    state.today = today;
    state.decades = listed ? listed.decades : [];
    const keep = chosenDecade();
    const keepYear = keep && keep.years.some((y) => y.year === state.chosen.year);
    state.chosen = keepYear
      ? { ...state.chosen, decade: keep.start_age }
      : { decade: keep ? keep.start_age : null, year: null, month: null, day: null, hour: null };
    await loadPeriod();
    await loadFlying();
    if (!chartLoad.current(ticket)) return;
    renderBar();
    drawAll();
    bar.dispatchEvent(new Event('layerchange'));
  }

  // The chosen period: { decade: its start age, year: a lunar year or null,
  // readYear: the lunar year its layers are read for }; all null for the
  // natal chart. A choice made on the bar fires "layerchange" on the bar.
  function chosen() {
    if (state.chosen.decade === null || !chosenDecade()) return { decade: null, year: null, readYear: null };
    return { ...state.chosen, readYear: periodYear() };
  }

  return { show, chosen };
}

const FINE_LAYERS = ['month', 'day', 'hour'];
const MONTH_NAMES = ['正月', '二月', '三月', '四月', '五月', '六月', '七月', '八月', '九月', '十月', '冬月', '腊月'];
// "五月", "闰六月".
const monthName = (m) => `${m.leap ? '闰' : ''}${MONTH_NAMES[m.month - 1]}`;
