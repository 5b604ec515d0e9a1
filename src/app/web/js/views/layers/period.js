// The period the time layers show: the chart's decades (the luck route), the
// choice on the bar (decade, year, lunar month, day, double hour), the chosen
// year's months (the lunar-months route) and the luck route's reply for the
// choice. The state is this module's own; the others read it through view().
import { api, request } from '../../api.js';
import { latest } from '../../stale.js';

export const FINE_LAYERS = ['month', 'day', 'hour'];
const NATAL = { decade: null, year: null, month: null, day: null, hour: null };

export function createPeriod() {
  const state = {
    doc: null,
    params: null,
    decades: [], // the luck route's decade list of this chart, youngest first
    today: null, // the luck route's reply for today, for the "current" marks
    // decade: its start age; year: a lunar year; month: index into `months`;
    // day: a date "YYYY-MM-DD" of that month; hour: a branch index 0-11.
    chosen: { ...NATAL },
    months: null, // the chosen year's months: [{month, leap, first, last}, …]
    luck: null, // the luck route's reply for the chosen period
    error: '', // why the chosen period could not be loaded
  };
  // A reply that comes back after another chart or another choice is
  // dropped: one ticket line for the chart's decades, one for the period.
  const chartLoad = latest();
  const periodLoad = latest();

  const chosenDecade = () => state.decades.find((d) => d.start_age === state.chosen.decade);
  const isThisYear = (y) => state.today !== null && y.year === state.today.lunar_year;
  const chosenMonth = () => (state.chosen.month === null ? null : state.months?.[state.chosen.month] ?? null);

  function shownLayers() {
    if (!state.luck || state.chosen.decade === null) return [];
    if (state.chosen.year === null) return ['decade'];
    const out = ['decade', 'minor', 'year'];
    if (state.chosen.month !== null) out.push('month');
    if (state.chosen.day !== null) out.push('day');
    if (state.chosen.hour !== null && state.luck.hour) out.push('hour');
    return out;
  }

  // The lunar year read for the chosen period: the chosen year; for a decade
  // alone (its layer is the same all through) this year when it falls inside,
  // else the decade's first.
  function periodYear() {
    if (state.chosen.year !== null) return state.chosen.year;
    const d = chosenDecade();
    return (d.years.find(isThisYear) ?? d.years[0]).year;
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

  // Loads the chosen period; a failure shows in the bar and leaves the board
  // natal. Resolves to false when a newer choice overtook it.
  async function load() {
    const ticket = periodLoad.next();
    state.luck = null;
    state.error = '';
    if (state.chosen.decade === null || !chosenDecade()) return true;
    try {
      // The year's months come first: the finer layers read a date of them.
      if (state.chosen.year !== null && state.months?.year !== state.chosen.year) {
        const reply = await request('GET', '/api/lunar-months', { query: { year: state.chosen.year } });
        if (!periodLoad.current(ticket)) return false;
        state.months = Object.assign(reply.months, { year: reply.year });
        if (!chosenMonth()) Object.assign(state.chosen, { month: null, day: null, hour: null });
      }
      const at = periodAt();
      const luck = await api.luck(state.params, at ? { at } : { year: periodYear() });
      if (!periodLoad.current(ticket)) return false;
      state.luck = luck;
    } catch (err) {
      if (periodLoad.current(ticket)) state.error = err.message;
    }
    return periodLoad.current(ticket);
  }

  // A new chart: nothing is listed until list() has read its decades.
  // `wanted`, a period to choose ({ decade, year } as chosen() gives it), is
  // kept like the one chosen before when the chart has it.
  function reset(doc, params, wanted) {
    chartLoad.next();
    periodLoad.drop();
    if (wanted) {
      const decade = wanted.decade ?? null;
      state.chosen = { ...NATAL, decade, year: decade === null ? null : wanted.year ?? null };
    }
    Object.assign(state, { doc, params, decades: [], today: null, luck: null, error: '' });
  }

  // Lists the chart's decades and keeps the chosen period when the chart has
  // it (the same decade ages, the year inside it, and with the year its
  // month, day and hour). Resolves to false when another chart came first.
  async function list() {
    const ticket = chartLoad.next();
    const { doc, params } = state;
    // A birth after today has no current period: the year of birth lists the decades then.
    const today = await api.luck(params).catch(() => null);
    const listed = today ?? await api.luck(params, { year: doc.meta.lunar.year }).catch(() => null);
    if (!chartLoad.current(ticket)) return false;
    state.today = today;
    state.decades = listed ? listed.decades : [];
    const keep = chosenDecade();
    const keepYear = keep && keep.years.some((y) => y.year === state.chosen.year);
    state.chosen = keepYear ? { ...state.chosen, decade: keep.start_age } : { ...NATAL, decade: keep ? keep.start_age : null };
    return true;
  }

  // Chooses a period on the bar (loaded by load()).
  function show({ decade = null, year = null, month = null, day = null, hour = null }) {
    state.chosen = { decade, year, month, day, hour };
  }

  // The chosen period: { decade: its start age, year: a lunar year or null,
  // readYear: the lunar year its layers are read for }; all null for the
  // natal chart.
  function chosen() {
    if (state.chosen.decade === null || !chosenDecade()) return { decade: null, year: null, readYear: null };
    return { ...state.chosen, readYear: periodYear() };
  }

  // What the bar, the words and the flights read: a copy, never the state.
  function view() {
    return {
      doc: state.doc,
      params: state.params,
      decades: state.decades,
      today: state.today,
      chosen: { ...state.chosen },
      months: state.months,
      decade: chosenDecade() ?? null,
      month: chosenMonth(),
      luck: state.luck,
      error: state.error,
      layers: shownLayers(),
      readYear: state.chosen.decade === null || !chosenDecade() ? null : periodYear(),
    };
  }

  return { reset, list, show, load, chosen, view };
}
