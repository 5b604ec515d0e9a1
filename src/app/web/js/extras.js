// What the board shows beside the chart document: each palace's four rings
// of twelve, its borrowed stars, the 来因宫 and the centre's 命主, 身主, 生肖,
// 纳音 and 八字 (/api/extras), with a year chosen in the time layers that
// year's 岁前 and 将前 rings, and from /api/luck each palace's 小限 ages, the
// birth's 时辰 and the 虚岁 today. Every name is the server's; this module only
// keeps the replies that belong to the document on the board and has
// board.js draw them.
import { api, request } from './api.js';
import { drawExtras } from './board_extras.js';
import { byId, el } from './dom.js';
import { latest } from './stale.js';

// `period`: { year: lunar year } or { at: 'YYYY-MM-DD' } for a year's rings.
export const fetchExtras = (params, period) => request('GET', '/api/extras', { query: { ...params, ...period } });

const state = {
  board: null,
  doc: null,
  params: null,
  natal: null, // the reply without a period, or null while it is missing
  year: null, // the lunar year chosen in the time layers, or null
  yearly: null, // the reply for that year
  rings: true, // the rings shown at the cells' feet
  luck: null, // /api/luck for today (for the year of birth when that is ahead), or null
  xiaoxian: false, // the 小限 ages shown at the cells' feet in place of the rings
};
const natalLoad = latest();
const luckLoad = latest();
const yearLoad = latest();

function draw() {
  if (!state.board || !state.doc) return;
  drawExtras(state.board, state.doc, {
    natal: state.natal,
    yearly: state.year !== null ? state.yearly : null,
    rings: state.rings,
    luck: state.luck,
    xiaoxian: state.xiaoxian,
  });
}

// The luck route's reply for today; a birth after today has none, and the
// year of birth gives its 小限 ages and 时辰 without a 虚岁 (`today` false).
async function luckNow(doc, params) {
  const today = await api.luck(params).catch(() => null);
  if (today) return { ...today, today: true };
  return { ...await api.luck(params, { year: doc.meta.lunar.year }), today: false };
}

async function loadLuck(doc, params) {
  const ticket = luckLoad.next();
  try {
    const reply = await luckNow(doc, params);
    if (!luckLoad.current(ticket)) return;
    state.luck = reply;
    draw();
  } catch {
    // the board stays without them
  }
}

// After the board has drawn `doc` (cast from `params`): draws its extras,
// `natal` when the caller has the reply already, else once it arrives. A
// reply that cannot be had leaves the board as the document alone draws it.
export async function showExtras(board, doc, params, natal = null) {
  const ticket = natalLoad.next();
  yearLoad.drop();
  Object.assign(state, { board, doc, params, natal, year: null, yearly: null, luck: null });
  draw();
  loadLuck(doc, params);
  if (natal) return;
  try {
    const reply = await fetchExtras(params);
    if (!natalLoad.current(ticket)) return;
    state.natal = reply;
    draw();
  } catch {
    // the board stays without them
  }
}

// The time layers' chosen lunar year (null for none): the cells show that
// year's 岁前 and 将前 in place of the natal ones.
export async function showYear(year) {
  if (year === state.year && (year === null || state.yearly)) return;
  const ticket = yearLoad.next();
  state.year = year;
  state.yearly = null;
  draw();
  if (year === null || !state.params) return;
  try {
    const reply = await fetchExtras(state.params, { year });
    if (!yearLoad.current(ticket)) return;
    state.yearly = reply;
    draw();
  } catch {
    // the natal rings stay
  }
}

// The switch that hides the rings.
export function showRings(on) {
  state.rings = on;
  draw();
}

// The switch that shows each palace's 小限 ages in place of its rings.
export function showXiaoxian(on) {
  state.xiaoxian = on;
  draw();
}

// The 小限 switch, joined to the rings' one as one tool (the toolbar keeps
// its rows): each cell's foot line shows the ages of its minor limit in
// place of the rings while it is on.
export function bindXiaoxianSwitch() {
  const rings = byId('rings-switch')?.closest('label');
  if (!rings) return;
  const box = el('input', { type: 'checkbox', id: 'xiaoxian-switch' });
  const pair = el('span', { className: 'foot-switches', role: 'group', 'aria-label': '宫位脚注' });
  rings.replaceWith(pair);
  pair.append(rings, el('label', {
    className: 'switch rings-switch', htmlFor: 'xiaoxian-switch', title: '各宫脚下改列小限行至本宫的虚岁（代替十二神）',
  }, box, '小限'));
  box.addEventListener('change', () => showXiaoxian(box.checked));
}

// What the board shows of `doc`'s extras now, for the export; null when the
// board shows another document or none has arrived.
export function extrasShown(doc) {
  if (state.doc !== doc || !state.natal) return null;
  return {
    natal: state.natal,
    yearly: state.year !== null ? state.yearly : null,
    rings: state.rings,
    luck: state.luck,
    xiaoxian: state.xiaoxian,
  };
}
