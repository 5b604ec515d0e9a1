// The board's time layers and flying view: the bar under the board (the
// twelve decades, the chosen decade's ten years, "本命"), the "飞星" switch
// beside it, and the requests behind them. Draws through overlay.js on top of
// whatever board.js last drew; the chart view calls show() after each drawing.
import { api } from '../api.js';
import { el, say } from '../dom.js';
import { BRANCHES, focusPalace } from '../board.js';
import {
  LAYERS, MARKS, clearFlights, clearFlying, clearLayers, drawFlights, drawLayers, drawSelfMarks, opposite, shortName,
} from '../overlay.js';

const STEMS = ['甲', '乙', '丙', '丁', '戊', '己', '庚', '辛', '壬', '癸'];

// The sixty-pair name of a year: 1984 is 甲子, 2025 乙巳.
export function yearGanzhi(year) {
  const n = year - 4;
  return STEMS[((n % 10) + 10) % 10] + BRANCHES[((n % 12) + 12) % 12];
}

// A day well inside lunar year `year`: the lunar new year falls between late
// January and mid February, so the first of July always belongs to it.
const dayInYear = (year) => `${String(year).padStart(4, '0')}-07-01`;

// The chart's decades from its document, youngest first, after the
// childhood limit (童限) when the first decade starts later than age 1.
function decadesOf(doc) {
  const decades = doc.palaces
    .filter((p) => p.daxian && p.daxian.start_age !== null && p.daxian.start_age !== undefined)
    .map((p) => ({ start: p.daxian.start_age, end: p.daxian.end_age, branch: p.branch }))
    .sort((a, b) => a.start - b.start);
  if (decades.length && decades[0].start > 1) decades.unshift({ start: 1, end: decades[0].start - 1, childhood: true });
  return decades;
}

export function initLayers({ board, bar, toolbar }) {
  const state = {
    doc: null,
    params: null,
    birthYear: 0,
    today: null, // the luck route's reply for today, for the "current" marks
    chosen: { decade: null, year: null }, // decade: its start age; year: a lunar year
    luck: null, // the luck route's reply for the chosen period
    flyOn: false,
    flying: null,
    flyError: '', // why the flights could not be loaded
    flyLayer: 'natal', // whose stems fly: 'natal', 'decade' or 'year'
    serial: 0,
    error: '', // why the chosen period could not be loaded
  };

  // ------------------------------------------------------------ controls
  const decadesRow = el('div', { className: 'decades', role: 'group', 'aria-label': '选择大限' });
  const yearsRow = el('div', { className: 'years', role: 'group', 'aria-label': '选择流年' });
  const info = el('p', { className: 'layer-info', role: 'status' });
  const caption = el('p', { className: 'fly-caption', role: 'status', hidden: true });
  bar.append(el('div', { className: 'layer-bar' }, decadesRow, yearsRow, info), caption);

  const flySwitch = el('input', { type: 'checkbox', id: 'fly-switch' });
  const flyLayerBox = el('span', { className: 'fly-layers', role: 'radiogroup', 'aria-label': '飞化宫干', hidden: true });
  const flyRadios = {};
  for (const [key, text] of [['natal', '本命'], ['decade', '大限'], ['year', '流年']]) {
    const radio = el('input', { type: 'radio', name: 'fly-layer', value: key, checked: key === 'natal' });
    flyRadios[key] = el('label', { className: 'fly-layer' }, radio, text);
    flyLayerBox.append(flyRadios[key]);
  }
  const flyBox = el('span', { className: 'fly-box' }, el('label', { className: 'switch', htmlFor: 'fly-switch' }, flySwitch, '飞星'), flyLayerBox);
  toolbar.insertBefore(flyBox, toolbar.querySelector('.status'));

  // ------------------------------------------------------------ the bar
  function renderBar() {
    const doc = state.doc;
    const today = state.today;
    const currentStart = today?.decade ? (today.decade.childhood ? 1 : today.decade.start_age) : null;
    const natal = el('button', { type: 'button', className: 'natal', 'aria-pressed': String(state.chosen.decade === null) }, '本命');
    natal.addEventListener('click', () => choose(null, null));
    decadesRow.replaceChildren(natal);
    for (const d of decadesOf(doc)) {
      const button = el('button', {
        type: 'button',
        className: `${d.childhood ? 'childhood' : 'decade'}${d.start === currentStart ? ' current' : ''}`,
        'aria-pressed': String(state.chosen.decade === d.start),
        title: `${d.childhood ? '童限' : '大限'} ${d.start}–${d.end} 岁${d.branch ? `（${d.branch}）` : ''}${d.start === currentStart ? '，当前' : ''}`,
        dataset: { start: d.start, end: d.end, branch: d.branch },
      }, el('span', 'ages', `${d.start}–${d.end}`), el('span', 'branch', d.branch || '童限'));
      button.addEventListener('click', () => choose(d.start, null));
      decadesRow.append(button);
    }

    yearsRow.replaceChildren();
    const decade = decadesOf(doc).find((d) => d.start === state.chosen.decade);
    yearsRow.hidden = !decade;
    if (decade) {
      for (let age = decade.start; age <= decade.end; ++age) {
        const year = state.birthYear + age - 1;
        const current = today && today.lunar_year === year;
        const button = el('button', {
          type: 'button',
          className: current ? 'year current' : 'year',
          'aria-pressed': String(state.chosen.year === year),
          title: `${year} 年，虚岁 ${age}${current ? '，今年' : ''}`,
          dataset: { year, age },
        }, el('span', 'num', String(year)), el('span', 'gz', yearGanzhi(year)));
        button.addEventListener('click', () => choose(decade.start, year));
        yearsRow.append(button);
      }
    }
    renderInfo();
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
        el('span', 'seg l-minor', `小限 ${luck.minor.branch}${luck.minor.stem} · ${MARKS.map((m) => `${luck.minor.sihua[m]}化${m}`).join(' ')}`));
    }
    info.replaceChildren(...parts);
  }

  function shownLayers() {
    if (!state.luck || state.chosen.decade === null) return [];
    return state.chosen.year === null ? ['decade'] : ['decade', 'minor', 'year'];
  }

  // ------------------------------------------------------------ requests
  async function loadLuck() {
    const serial = state.serial;
    const wanted = state.chosen;
    if (state.chosen.decade === null) {
      state.luck = null;
      return;
    }
    let year = state.chosen.year;
    if (year === null) {
      // A decade alone: its layer is the same all through; ask for today's
      // year when it falls inside, else the decade's first year.
      const todayAge = state.today ? state.today.nominal_age : null;
      const d = decadesOf(state.doc).find((x) => x.start === state.chosen.decade);
      year = todayAge !== null && todayAge >= d.start && todayAge <= d.end ? state.today.lunar_year : state.birthYear + d.start - 1;
    }
    const luck = await api.luck(state.params, dayInYear(year));
    // A reply that comes back after another choice or another chart is dropped.
    if (serial === state.serial && wanted === state.chosen) state.luck = luck;
  }

  // Loads the chosen period; a failure shows in the bar and leaves the board natal.
  async function loadLuckReporting() {
    state.error = '';
    try {
      await loadLuck();
    } catch (err) {
      state.luck = null;
      state.error = err.message;
    }
  }

  // Loads the flights when they are shown; a failure is kept for the caption.
  async function loadFlying() {
    const serial = state.serial;
    if (!state.flyOn || state.flying) return;
    try {
      const flying = await api.flying(state.params);
      if (serial === state.serial) { state.flying = flying; state.flyError = ''; }
    } catch (err) {
      if (serial === state.serial) state.flyError = err.message;
    }
  }

  // ------------------------------------------------------------ drawing
  function drawAll() {
    const layers = shownLayers();
    if (layers.length) drawLayers(board, state.luck, layers);
    else clearLayers(board);
    renderFlyControls();
    if (state.flyOn && state.flying) {
      drawSelfMarks(board, state.flying);
      redrawFlights();
    } else {
      clearFlying(board);
      const failed = state.flyOn && state.flyError;
      say(caption, failed ? `飞星无法计算：${state.flyError}` : '');
      caption.hidden = !failed;
    }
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
  }

  // The flights of the palace on `branch`, as the chosen layer sees it: every
  // palace flies from its natal stem, except the year's 命宫, whose four
  // stars are the year's own.
  function flightsOf(branch) {
    const natal = state.flying.palaces.find((p) => p.branch === branch);
    if (state.flyLayer === 'year' && state.luck?.year && branch === state.luck.year.branch) {
      const where = starBranches(state.doc);
      const flies = {};
      for (const mark of MARKS) {
        const star = state.luck.year.sihua[mark];
        const to = where.get(star) ?? null;
        flies[mark] = { star, branch: to, palace: to && state.doc.palaces.find((p) => p.branch === to)?.name };
      }
      return { from: branch, stem: state.luck.year.stem, flies, chong: flies.忌.branch && opposite(flies.忌.branch), natal };
    }
    return { from: branch, stem: natal.stem, flies: natal.flies, chong: natal.chong, natal };
  }

  function layerName(branch) {
    const layer = state.flyLayer;
    // While a period is loading only the natal names are known.
    if (layer === 'natal' || !state.luck) return state.doc.palaces.find((p) => p.branch === branch)?.name;
    return shortName(layer, state.luck[layer].palace_names[BRANCHES.indexOf(branch)]);
  }

  function redrawFlights() {
    const focused = board.querySelector('.palace.focus');
    if (!focused) {
      clearFlights(board);
      say(caption, '点一个宫位看它飞出的禄权科忌。');
      caption.hidden = false;
      return;
    }
    const f = flightsOf(focused.dataset.branch);
    drawFlights(board, f);
    const items = MARKS.map((m) => `化${m} ${f.flies[m].star}→${f.flies[m].palace ?? '—'}（${f.flies[m].branch ?? '—'}）`);
    say(caption, `${layerName(f.from)}（${f.from}${f.stem}）飞化：${items.join('，')}；忌冲${f.chong ?? '—'}。`);
    caption.hidden = false;
  }

  // ------------------------------------------------------------ actions
  async function choose(decade, year) {
    state.chosen = { decade, year };
    state.luck = null;
    renderBar();
    await loadLuckReporting();
    renderBar();
    drawAll();
  }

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
  new ResizeObserver(() => { if (state.flyOn && state.flying && board.querySelector('svg.flights')) redrawFlights(); }).observe(board);

  // Called after the board has drawn a new document: keeps the chosen period
  // when the new chart has it (the same decade ages, the year inside it).
  async function show(doc, params) {
    const serial = ++state.serial;
    state.doc = doc;
    state.params = params;
    state.birthYear = doc.meta.lunar.year;
    state.luck = null;
    state.flying = null;
    state.flyError = '';
    state.today = null;
    const keep = decadesOf(doc).find((d) => d.start === state.chosen.decade);
    const yearAge = state.chosen.year === null ? null : state.chosen.year - state.birthYear + 1;
    state.chosen = keep
      ? { decade: keep.start, year: yearAge !== null && yearAge >= keep.start && yearAge <= keep.end ? state.chosen.year : null }
      : { decade: null, year: null };
    renderBar();
    try {
      state.today = await api.luck(params);
    } catch {
      state.today = null; // a birth after today has no current period
    }
    if (serial !== state.serial) return;
    await loadLuckReporting();
    await loadFlying();
    if (serial !== state.serial) return;
    renderBar();
    drawAll();
  }

  return { show };
}

// Where each star stands, by name, from the chart document.
function starBranches(doc) {
  const out = new Map();
  for (const p of doc.palaces) for (const s of [...p.major_stars, ...p.minor_stars]) out.set(s.name, p.branch);
  return out;
}
