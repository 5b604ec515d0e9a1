// The 合盘 view: two people read together, each a saved record or a birth. Both boards side by side
// (or one with the other's stars laid over it), the flights across marked on
// the receiving board, and the server's lines of the pairing beside them.
// Every word shown is the server's: the boards' documents, and the pairing's
// `text` lines and members.
import { api, pairText } from '../api.js';
import { renderBoard } from '../board.js';
import { byId, el, say } from '../dom.js';
import { askLines } from '../dialog.js';
import { currentLang, typed } from '../lang.js';
import { copyOrShow } from '../share.js';
import { latest } from '../stale.js';
import { markFlights, showLists, showOverlay } from './pair_lists.js';
import { NOTE_MAX } from './record.js';

const opens = latest();
let shown = null;  // { query, reply, docs: [a, b] }

const PREFIXES = ['a', 'b'];
// One person's parameters in a pairing's query, without their prefix.
const personOf = (query, prefix) => Object.fromEntries(Object.entries(query)
  .filter(([k]) => k.startsWith(`${prefix}.`)).map(([k, v]) => [k.slice(prefix.length + 1), v]));
// A pairing's query: each person's record ({ id }) or birth parameters.
export const pairQuery = (a, b) => Object.fromEntries(
  [a, b].flatMap((person, i) => Object.entries(person).map(([k, v]) => [`${PREFIXES[i]}.${k}`, v])));
const savedIds = (query) => PREFIXES.map((p) => query[`${p}.id`]);

// A person's board: their record's chart, or their birth cast.
async function boardOf(query, prefix) {
  const person = personOf(query, prefix);
  if (!person.id) return api.cast(person);
  const { item } = await api.record(person.id);
  if (!item.chart) throw new Error('这条记录保存的命盘无法读取');
  return { ...item.chart, meta: { ...item.chart.meta, name: item.name || '' } };
}
const boards = () => [byId('pair-board-a'), byId('pair-board-b')];

function setTools(on) {
  for (const id of ['pair-copy', 'pair-print', 'pair-save']) byId(id).disabled = !on;
}

function showPeople(reply) {
  byId('pair-people').replaceChildren(...['a', 'b'].map((k) => {
    const { name, text } = reply[k];
    // The name the user typed is shown as typed, the server's words around it in the page's script.
    const at = name ? text.indexOf(name) : -1;
    const parts = at < 0 ? [text] : [text.slice(0, at), typed(el('span', '', name)), text.slice(at + name.length)];
    return el('li', { className: `pair-person pair-${k}` }, ...parts);
  }));
}

function draw() {
  const { reply, docs } = shown;
  const [a, b] = boards();
  renderBoard(a, docs[0]);
  renderBoard(b, docs[1]);
  const over = byId('pair-overlay').checked;
  byId('pair-boards').classList.toggle('overlaid', over);
  byId('pair-side-b').hidden = over;
  if (over) showOverlay(a, reply.overlay.a);
  showLists(byId('pair-lists'), reply, (who, group) => markFlights(boards(), who, group, over));
  markFlights(boards(), 'a', reply.across.a[0], over);
}

// Opens the pairing `query` (as /api/pair takes it).
export async function openPair(query) {
  const turn = opens.next();
  setTools(false);
  say(byId('pair-error'), '');
  say(byId('pair-status'), '正在合盘……');
  try {
    const [reply, ...docs] = await Promise.all([api.pair(query), ...PREFIXES.map((p) => boardOf(query, p))]);
    if (!opens.current(turn)) return;
    shown = { query, reply, docs };
    showPeople(reply);
    draw();
    byId('pair-print-text').textContent = '';
    setTools(true);
    // A pairing is kept as two records: a birth cast here has none.
    byId('pair-save').hidden = !savedIds(query).every(Boolean);
    say(byId('pair-status'), '');
  } catch (err) {
    if (!opens.current(turn)) return;
    shown = null;
    say(byId('pair-status'), '');
    say(byId('pair-error'), `合盘失败：${err.message}`);
  }
}

const textQuery = () => ({ ...shown.query, lang: currentLang() === 'zh-Hant' ? 'zh-Hant' : '' });

async function copyText() {
  const status = byId('pair-status');
  try {
    const text = await pairText(textQuery());
    const what = `合盘的文字（${text.replace(/\n$/, '').split('\n').length} 行）`;
    if (await copyOrShow(text, '复制文本', what)) say(status, `已复制${what}，可粘贴到任何地方。`);
    else say(status, `剪贴板不可用，已在对话框中显示${what}。`);
  } catch (err) {
    say(status, `复制文本失败：${err.message}`);
  }
}

// Printing carries the boards and the server's text of the pairing under them.
async function printPair() {
  try {
    byId('pair-print-text').textContent = await pairText(textQuery());
  } catch (err) {
    say(byId('pair-status'), `打印失败：${err.message}`);
    return;
  }
  window.print();
}

async function savePair() {
  const note = await askLines('保存合盘', '备注', '', { max: NOTE_MAX, hint: '合盘保存为两条记录和这段备注，列在历史记录里。' });
  if (note === null) return;
  try {
    const saved = await api.savePair(...savedIds(shown.query), note.trim());
    say(byId('pair-status'), `已保存合盘（第 ${saved.id} 号）。`);
  } catch (err) {
    say(byId('pair-status'), `保存合盘失败：${err.message}`);
  }
}

// The address "#/pair?a.id=1&b.id=2" (a query of /api/pair) opens that pairing.
export function openPairLink(text) {
  const query = Object.fromEntries(new URLSearchParams(text));
  if (PREFIXES.every((p) => Object.keys(personOf(query, p)).length)) openPair(query);
  else if (!shown) say(byId('pair-error'), '请在历史记录中选中两条记录，再点“合盘”；或在起盘页点“与…合盘”。');
}

export const pairLink = (query) => `#/pair?${new URLSearchParams(query)}`;

export function initPairView() {
  byId('pair-overlay').addEventListener('change', () => { if (shown) draw(); });
  byId('pair-copy').addEventListener('click', copyText);
  byId('pair-print').addEventListener('click', printPair);
  byId('pair-save').addEventListener('click', savePair);
}
