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

export class FlyingView {
  #state = {
    on: false,
    flying: null, // the natal flights
    periodFlying: null, // the chosen period's flights by layer: { decade, year }
    error: '', // why the flights could not be loaded
    layer: 'natal', // whose stems fly: 'natal', 'decade' or 'year'
    flight: null, // the flights drawn: { from, stem, flies, chong }
  };

  #flyLoad = latest();
  #periodLoad = latest();
  #board;
  #period;
  #onDrawn;
  #controls;
  // The flights' summary sits right above the board, in view with it.
  #caption = el('p', { className: 'fly-caption', role: 'status', hidden: true });

  constructor({ board, toolbar, period, onChange, onDrawn }) {
    this.#board = board;
    this.#period = period;
    this.#onDrawn = onDrawn;
    this.#controls = flyControls(toolbar);
    board.parentElement.insertBefore(this.#caption, board);
    const { flySwitch, layerBox } = this.#controls;
    flySwitch.addEventListener('change', async () => {
      this.#state.on = flySwitch.checked;
      await this.load();
      onChange();
    });
    layerBox.addEventListener('change', () => {
      this.#state.layer = layerBox.querySelector('input:checked')?.value || 'natal';
      // Choosing a layer shows its 命宫's flights straight away.
      const luck = period.view().luck;
      if (this.#state.layer !== 'natal' && luck) focusPalace(board, luck[this.#state.layer].branch);
      this.#redrawFlights();
    });
    board.addEventListener('click', () => this.followFocus());
    board.addEventListener('keydown', (event) => { if (event.key === 'Enter' || event.key === ' ') this.followFocus(); });
    // A hidden board (another view shown) has no size to draw on; it is drawn
    // again when it is shown.
    new ResizeObserver(() => {
      if (board.clientWidth && !board.classList.contains('print-sized') && this.#showing() && board.querySelector('svg.flights')) this.#redrawFlights();
    }).observe(board);
  }

  #showing() {
    return Boolean(this.#state.on && this.#state.flying);
  }

  // The flights follow the palace in focus, read once board.js has handled
  // the same event.
  followFocus() {
    if (this.#showing()) setTimeout(() => this.#redrawFlights(), 0);
  }

  // A new chart: nothing of the old one's flights stays.
  reset() {
    this.#flyLoad.drop();
    this.#periodLoad.drop();
    Object.assign(this.#state, { flying: null, periodFlying: null, error: '', flight: null });
  }

  // A newly chosen period (not yet loaded): its flights are asked for along
  // with it while the view is on. `loaded` is the period's own load():
  // flights of a period that failed, or was overtaken, are not kept.
  async choosePeriod(loaded) {
    const state = this.#state;
    this.#flyLoad.drop(); // flights asked for the period before are no longer wanted
    const ticket = this.#periodLoad.next();
    state.periodFlying = null;
    const view = this.#period.view();
    const flights = state.on && view.readYear !== null ? periodFlights(view).catch((err) => err) : null;
    const [current, periodFlying] = await Promise.all([loaded, flights]);
    if (!current || !this.#periodLoad.current(ticket) || !this.#period.view().luck || !periodFlying) return;
    if (periodFlying instanceof Error) {
      state.error = periodFlying.message;
    } else {
      state.periodFlying = periodFlying;
      if (state.flying) state.error = '';
    }
  }

  // Loads what the view lacks while it is on: the natal flights, and the
  // shown period's; a failure is kept for the caption.
  async load() {
    const state = this.#state;
    const view = this.#period.view();
    const wantPeriod = view.luck !== null && state.periodFlying === null;
    if (!state.on || (state.flying && !wantPeriod)) return;
    const ticket = this.#flyLoad.next();
    try {
      const [flying, periodFlying] = await Promise.all([
        state.flying ?? api.flying(view.params),
        wantPeriod ? periodFlights(view) : state.periodFlying,
      ]);
      if (!this.#flyLoad.current(ticket)) return;
      Object.assign(state, { flying, periodFlying, error: '' });
    } catch (err) {
      if (this.#flyLoad.current(ticket)) state.error = err.message;
    }
  }

  #drawControls(view) {
    const state = this.#state;
    const { radios, layerBox, legend } = this.#controls;
    const offers = { natal: true, decade: view.layers.includes('decade'), year: view.layers.includes('year') };
    if (!offers[state.layer]) state.layer = 'natal';
    for (const [key, label] of Object.entries(radios)) {
      label.hidden = !offers[key];
      label.querySelector('input').checked = state.layer === key;
    }
    layerBox.hidden = !state.on || !(offers.decade || offers.year);
    legend.hidden = !this.#showing();
  }

  // The flying route's reply for the layer whose stems fly; while a period
  // loads only the natal flights are known. Null while the layer's are missing.
  #shownFlying(view) {
    if (this.#state.layer === 'natal' || !view.luck) return this.#state.flying;
    return this.#state.periodFlying?.[this.#state.layer] ?? null;
  }

  #tell(text) {
    say(this.#caption, text);
    this.#caption.hidden = false;
  }

  #redrawFlights() {
    const state = this.#state;
    const board = this.#board;
    state.flight = null;
    const view = this.#period.view();
    const focused = board.querySelector('.palace.focus');
    const flying = focused && this.#shownFlying(view);
    if (!flying) {
      clearFlights(board);
      if (!focused) this.#tell('点一个宫位看它飞出的禄权科忌。');
      else this.#tell(state.error ? `飞星无法计算：${state.error}` : '飞星读取中……');
      this.#onDrawn();
      return;
    }
    const p = flying.palaces.find((x) => x.branch === focused.dataset.branch);
    const f = { from: p.branch, stem: p.stem, flies: p.flies, chong: p.chong };
    drawFlights(board, f);
    const items = MARKS.map((m) => `化${m} ${f.flies[m].star}→${f.flies[m].palace ?? '—'}（${f.flies[m].branch ?? '—'}）`);
    this.#tell(`${palaceName(view, state.layer, f.from)}（${f.from}${f.stem}）飞化：${items.join('，')}；忌冲${f.chong ?? '—'}。`);
    state.flight = f;
    this.#onDrawn();
  }

  // Draws the view as it stands over the board the layers have drawn.
  draw() {
    const state = this.#state;
    this.#drawControls(this.#period.view());
    if (this.#showing()) {
      drawSelfMarks(this.#board, state.flying);
      this.#redrawFlights();
      return;
    }
    clearFlying(this.#board);
    state.flight = null;
    const failed = state.on && state.error;
    say(this.#caption, failed ? `飞星无法计算：${state.error}` : '');
    this.#caption.hidden = !failed;
  }

  // What the view lays over the board, for the export: the self-transformations
  // and the flights drawn, each null when not shown.
  shown() {
    const on = this.#showing();
    return { self: on ? this.#state.flying : null, flight: on ? this.#state.flight : null };
  }

  // Names the flights in the overlay's caption; '' when none is shown.
  captionPart() {
    const { flight, layer } = this.#state;
    if (flight) return `${palaceName(this.#period.view(), layer, flight.from)}（${flight.from}${flight.stem}）飞化`;
    return this.#showing() ? '飞星自化' : '';
  }
}

// The switch, its choice of layer and the legend, among the board's tools.
function flyControls(toolbar) {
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
  return { flySwitch, layerBox, radios, legend };
}

// The flights of a period view's layers, by layer.
function periodFlights(view) {
  const layers = view.chosen.year === null ? ['decade'] : ['decade', 'year'];
  return Promise.all(layers.map((layer) => api.flying(view.params, { layer, year: view.readYear })))
    .then((replies) => Object.fromEntries(layers.map((layer, i) => [layer, replies[i]])));
}
