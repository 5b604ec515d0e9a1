// The flying view: the "飞星" switch among the board's tools with its choice
// of whose stems fly (本命, 大限, 流年) and the legend of the corner marks,
// the flights' summary above the board, and the flying route's replies
// behind them. Reads the chosen period through `period.view()`; its own state
// stays here. `onChange()` after the switch or the layer changed (the board
// is drawn again), `onDrawn()` after the flights were drawn.
import { api } from '../../api.js';
import { el, say } from '../../dom.js';
import { latest } from '../../stale.js';
import { focusPalace } from '../../board.js';
import { MARKS, clearFlights, clearFlying, drawFlights, drawSelfMarks } from '../../overlay.js';
import { palaceName } from './period_words.js';

// The layers whose stems fly for a period view: none for the natal chart.
const periodLayers = (view) => (view.chosen.year === null ? ['decade'] : ['decade', 'year']);

export function createFlyingView({ board, toolbar, period, onChange, onDrawn }) {
  const state = {
    on: false,
    flying: null, // the natal flights
    periodFlying: null, // the chosen period's flights by layer: { decade, year }
    error: '', // why the flights could not be loaded
    layer: 'natal', // whose stems fly: 'natal', 'decade' or 'year'
    flight: null, // the flights drawn: { from, stem, flies, chong }
  };
  const flyLoad = latest();
  const periodLoad = latest();

  const flySwitch = el('input', { type: 'checkbox', id: 'fly-switch' });
  const layerBox = el('span', { className: 'fly-layers', role: 'radiogroup', 'aria-label': '飞化宫干', hidden: true });
  const radios = {};
  for (const [key, text] of [['natal', '本命'], ['decade', '大限'], ['year', '流年']]) {
    const radio = el('input', { type: 'radio', name: 'fly-layer', value: key, checked: key === 'natal' });
    radios[key] = el('label', { className: 'fly-layer' }, radio, text);
    layerBox.append(radios[key]);
  }
  // What the dots in a palace's corner mean.
  const legend = el('span', { className: 'self-legend', hidden: true },
    '角上圆点：本宫自化', ...MARKS.map((m) => el('span', { className: `self s-${m}`, 'aria-hidden': 'true' }, m)));
  toolbar.insertBefore(el('span', { className: 'fly-box' },
    el('label', { className: 'switch', htmlFor: 'fly-switch' }, flySwitch, '飞星'), layerBox, legend), toolbar.querySelector('.status'));
  // The flights' summary sits right above the board, in view with it.
  const caption = el('p', { className: 'fly-caption', role: 'status', hidden: true });
  board.parentElement.insertBefore(caption, board);

  const fetchPeriod = (view) => {
    const layers = periodLayers(view);
    return Promise.all(layers.map((layer) => api.flying(view.params, { layer, year: view.readYear })))
      .then((replies) => Object.fromEntries(layers.map((layer, i) => [layer, replies[i]])));
  };

  // A new chart: nothing of the old one's flights stays.
  function reset() {
    flyLoad.drop();
    periodLoad.drop();
    Object.assign(state, { flying: null, periodFlying: null, error: '', flight: null });
  }

  // A newly chosen period (not yet loaded): its flights are asked for along
  // with it while the view is on. `loaded` resolves to the period's own
  // load(): flights of a period that failed, or was overtaken, are not kept.
  async function choosePeriod(loaded) {
    flyLoad.drop(); // flights asked for the period before are no longer wanted
    const ticket = periodLoad.next();
    state.periodFlying = null;
    const view = period.view();
    const flights = state.on && view.readYear !== null ? fetchPeriod(view).catch((err) => err) : null;
    const [current, periodFlying] = await Promise.all([loaded, flights]);
    if (!current || !periodLoad.current(ticket) || !period.view().luck || !periodFlying) return;
    if (periodFlying instanceof Error) {
      state.error = periodFlying.message;
    } else {
      state.periodFlying = periodFlying;
      if (state.flying) state.error = '';
    }
  }

  // Loads what the view lacks while it is on: the natal flights, and the
  // shown period's; a failure is kept for the caption.
  async function load() {
    const view = period.view();
    const wantPeriod = view.luck !== null && state.periodFlying === null;
    if (!state.on || (state.flying && !wantPeriod)) return;
    const ticket = flyLoad.next();
    try {
      const [flying, periodFlying] = await Promise.all([
        state.flying ?? api.flying(view.params),
        wantPeriod ? fetchPeriod(view) : state.periodFlying,
      ]);
      if (!flyLoad.current(ticket)) return;
      state.flying = flying;
      state.periodFlying = periodFlying;
      state.error = '';
    } catch (err) {
      if (flyLoad.current(ticket)) state.error = err.message;
    }
  }

  function drawControls(view) {
    const offers = { natal: true, decade: view.layers.includes('decade'), year: view.layers.includes('year') };
    if (!offers[state.layer]) state.layer = 'natal';
    for (const [key, label] of Object.entries(radios)) {
      label.hidden = !offers[key];
      label.querySelector('input').checked = state.layer === key;
    }
    layerBox.hidden = !state.on || !(offers.decade || offers.year);
    legend.hidden = !state.on || !state.flying;
  }

  // The flying route's reply for the layer whose stems fly; while a period
  // loads only the natal flights are known. Null while the layer's are missing.
  function shownFlying(view) {
    if (state.layer === 'natal' || !view.luck) return state.flying;
    return state.periodFlying?.[state.layer] ?? null;
  }

  const tell = (text) => {
    say(caption, text);
    caption.hidden = false;
  };

  function redrawFlights() {
    state.flight = null;
    const view = period.view();
    const focused = board.querySelector('.palace.focus');
    const flying = focused && shownFlying(view);
    if (!flying) {
      clearFlights(board);
      if (!focused) tell('点一个宫位看它飞出的禄权科忌。');
      else tell(state.error ? `飞星无法计算：${state.error}` : '飞星读取中……');
      onDrawn();
      return;
    }
    const p = flying.palaces.find((x) => x.branch === focused.dataset.branch);
    const f = { from: p.branch, stem: p.stem, flies: p.flies, chong: p.chong };
    drawFlights(board, f);
    const items = MARKS.map((m) => `化${m} ${f.flies[m].star}→${f.flies[m].palace ?? '—'}（${f.flies[m].branch ?? '—'}）`);
    tell(`${palaceName(view, state.layer, f.from)}（${f.from}${f.stem}）飞化：${items.join('，')}；忌冲${f.chong ?? '—'}。`);
    state.flight = f;
    onDrawn();
  }

  // Draws the view as it stands over the board the layers have drawn.
  function draw() {
    drawControls(period.view());
    if (state.on && state.flying) {
      drawSelfMarks(board, state.flying);
      redrawFlights();
      return;
    }
    clearFlying(board);
    state.flight = null;
    const failed = state.on && state.error;
    say(caption, failed ? `飞星无法计算：${state.error}` : '');
    caption.hidden = !failed;
  }

  // What the view lays over the board, for the export: the self-transformations
  // and the flights drawn, each null when not shown.
  function shown() {
    const on = state.on && state.flying;
    return { self: on ? state.flying : null, flight: on ? state.flight : null };
  }

  // Names the flights in the overlay's caption; '' when none is shown.
  function captionPart() {
    if (state.flight) return `${palaceName(period.view(), state.layer, state.flight.from)}（${state.flight.from}${state.flight.stem}）飞化`;
    return state.on && state.flying ? '飞星自化' : '';
  }

  flySwitch.addEventListener('change', async () => {
    state.on = flySwitch.checked;
    await load();
    onChange();
  });
  layerBox.addEventListener('change', () => {
    state.layer = layerBox.querySelector('input:checked')?.value || 'natal';
    // Choosing a layer shows its 命宫's flights straight away.
    const luck = period.view().luck;
    if (state.layer !== 'natal' && luck) focusPalace(board, luck[state.layer].branch);
    redrawFlights();
  });

  // The flights follow the palace in focus, read once board.js has handled
  // the same event.
  const followFocus = () => { if (state.on && state.flying) setTimeout(redrawFlights, 0); };
  board.addEventListener('click', followFocus);
  board.addEventListener('keydown', (event) => { if (event.key === 'Enter' || event.key === ' ') followFocus(); });
  // A hidden board (another view shown) has no size to draw on; it is drawn
  // again when it is shown.
  new ResizeObserver(() => {
    if (board.clientWidth && !board.classList.contains('print-sized') && state.on && state.flying && board.querySelector('svg.flights')) redrawFlights();
  }).observe(board);

  return { reset, choosePeriod, load, draw, shown, captionPart, followFocus };
}
