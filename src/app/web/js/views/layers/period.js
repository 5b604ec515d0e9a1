// The period the time layers show: the chart's decades (the luck route), the
// choice on the bar (decade, year, lunar month, day, double hour), the chosen
// year's months (the lunar-months route) and the luck route's reply for the
// choice. The state is this module's own; the others read it through view().
import { api, request } from '../../api.js';
import { latest } from '../../stale.js';

export const FINE_LAYERS = ['month', 'day', 'hour'];
const NATAL = { decade: null, year: null, month: null, day: null, hour: null };

// One chart's period; its state is private to it.
export class Period {
  #state = {
    doc: null,
    params: null,
    decades: [], // the luck route's decade list of this chart, youngest first
    today: null, // the luck route's reply for today, for the "current" marks
    // decade: its start age; year: a lunar year; month: index into `months`;
    // day: a date "YYYY-MM-DD" of that month; hour: a branch index 0-11.
    chosen: { ...NATAL },
    months: null, // the chosen year's months: [{month, leap, name, first, last}, …]
    days: null, // the chosen month's days (the lunar-month route): { first, list: [{day, name, date}, …] }
    luck: null, // the luck route's reply for the chosen period
    error: '', // why the chosen period could not be loaded
  };

  // A reply that comes back after another chart or another choice is
  // dropped: one ticket line for the chart's decades, one for the period.
  #chartLoad = latest();
  #periodLoad = latest();

  #decade() {
    return this.#state.decades.find((d) => d.start_age === this.#state.chosen.decade);
  }

  #isThisYear(y) {
    return this.#state.today !== null && y.year === this.#state.today.lunar_year;
  }

  #month() {
    const { chosen, months } = this.#state;
    return chosen.month === null ? null : months?.[chosen.month] ?? null;
  }

  #layers() {
    const { luck, chosen } = this.#state;
    if (!luck || chosen.decade === null) return [];
    if (chosen.year === null) return ['decade'];
    const out = ['decade', 'minor', 'year'];
    if (chosen.month !== null) out.push('month');
    if (chosen.day !== null) out.push('day');
    if (chosen.hour !== null && luck.hour) out.push('hour');
    return out;
  }

  // The lunar year read for the chosen period: the chosen year; for a decade
  // alone (its layer is the same all through) this year when it falls inside,
  // else the decade's first; null for the natal chart.
  #year() {
    const { chosen } = this.#state;
    const d = this.#decade();
    if (chosen.decade === null || !d) return null;
    if (chosen.year !== null) return chosen.year;
    return (d.years.find((y) => this.#isThisYear(y)) ?? d.years[0]).year;
  }

  // The moment the luck route reads for the chosen month, day and hour: the
  // month's first day, the chosen day, and the middle of the double hour (子 at 00:00).
  #at() {
    const m = this.#month();
    const { day, hour } = this.#state.chosen;
    if (!m) return null;
    if (day === null) return m.first;
    if (hour === null) return day;
    return `${day}T${String(hour * 2).padStart(2, '0')}:00`;
  }

  // The year's months come first: the finer layers read a date of them.
  // Resolves to false when a newer choice overtook it.
  async #loadMonths(ticket) {
    const state = this.#state;
    if (state.chosen.year === null || state.months?.year === state.chosen.year) return true;
    const reply = await request('GET', '/api/lunar-months', { query: { year: state.chosen.year } });
    if (!this.#periodLoad.current(ticket)) return false;
    state.months = Object.assign(reply.months, { year: reply.year });
    if (!this.#month()) Object.assign(state.chosen, { month: null, day: null, hour: null });
    return true;
  }

  // The chosen month's days, for the day choice, once for each month.
  async #loadDays(ticket) {
    const state = this.#state;
    const m = this.#month();
    if (!m || state.days?.first === m.first) return true;
    const reply = await request('GET', '/api/lunar-month', { query: { year: state.months.year, month: m.month, leap: m.leap ? 1 : 0 } });
    if (!this.#periodLoad.current(ticket)) return false;
    state.days = { first: m.first, list: reply.days };
    return true;
  }

  // Loads the chosen period; a failure shows in the bar and leaves the board
  // natal. Resolves to false when a newer choice overtook it.
  async load() {
    const state = this.#state;
    const ticket = this.#periodLoad.next();
    state.luck = null;
    state.error = '';
    if (state.chosen.decade === null || !this.#decade()) return true;
    try {
      if (!(await this.#loadMonths(ticket)) || !(await this.#loadDays(ticket))) return false;
      const at = this.#at();
      const luck = await api.luck(state.params, at ? { at } : { year: this.#year() });
      if (!this.#periodLoad.current(ticket)) return false;
      state.luck = luck;
    } catch (err) {
      if (this.#periodLoad.current(ticket)) state.error = err.message;
    }
    return this.#periodLoad.current(ticket);
  }

  // A new chart: nothing is listed until list() has read its decades.
  // `wanted`, a period to choose ({ decade, year } as chosen() gives it), is
  // kept like the one chosen before when the chart has it.
  reset(doc, params, wanted) {
    this.#chartLoad.next();
    this.#periodLoad.drop();
    if (wanted) {
      const decade = wanted.decade ?? null;
      this.#state.chosen = { ...NATAL, decade, year: decade === null ? null : wanted.year ?? null };
    }
    Object.assign(this.#state, { doc, params, decades: [], today: null, luck: null, error: '' });
  }

  // Lists the chart's decades and keeps the chosen period when the chart has
  // it (the same decade ages, the year inside it, and with the year its
  // month, day and hour). Resolves to false when another chart came first.
  async list() {
    const state = this.#state;
    const ticket = this.#chartLoad.next();
    const { doc, params } = state;
    // A birth after today has no current period: the year of birth lists the decades then.
    const today = await api.luck(params).catch(() => null);
    const listed = today ?? await api.luck(params, { year: doc.meta.lunar.year }).catch(() => null);
    if (!this.#chartLoad.current(ticket)) return false;
    state.today = today;
    state.decades = listed ? listed.decades : [];
    const keep = this.#decade();
    const keepYear = keep && keep.years.some((y) => y.year === state.chosen.year);
    state.chosen = keepYear ? { ...state.chosen, decade: keep.start_age } : { ...NATAL, decade: keep ? keep.start_age : null };
    return true;
  }

  // Chooses a period on the bar (loaded by load()).
  show({ decade = null, year = null, month = null, day = null, hour = null }) {
    this.#state.chosen = { decade, year, month, day, hour };
  }

  // The chosen period: { decade: its start age, year: a lunar year or null,
  // readYear: the lunar year its layers are read for }; all null for the
  // natal chart.
  chosen() {
    const readYear = this.#year();
    if (readYear === null) return { decade: null, year: null, readYear: null };
    return { ...this.#state.chosen, readYear };
  }

  // What the bar, the words and the flights read: a copy, never the state.
  view() {
    const state = this.#state;
    return {
      doc: state.doc,
      params: state.params,
      decades: state.decades,
      today: state.today,
      chosen: { ...state.chosen },
      months: state.months,
      decade: this.#decade() ?? null,
      month: this.#month(),
      days: state.days && state.days.first === this.#month()?.first ? state.days.list : null,
      luck: state.luck,
      error: state.error,
      layers: this.#layers(),
      readYear: this.#year(),
    };
  }
}
