// The history view: every saved chart, searchable and filed under the user's
// categories, in pages of 100 in the order chosen; opening one draws it on the
// chart view's board. Records picked across pages are refiled, exported,
// uploaded or deleted together. "导出全部" saves the whole history as one
// backup file, "导入" brings one back.
import { api } from '../api.js';
import { byId, debounce, el, minutes, say } from '../dom.js';
import { ask, confirmStep } from '../dialog.js';
import { displayName, genderName } from '../texts.js';
import { birthText, editNote, firstLine, lunarText, placeText, renameRecord } from './record.js';
import { cloud, outcomeText } from '../cloud.js';
import { latest } from '../stale.js';
import { rulesText } from '../settings.js';
import { typed } from '../lang.js';
import { isKnownPlace } from '../city_picker.js';
import { bindBackup } from './history_backup.js';
import { NONE_LABEL, askCategory, bindCategories, categoryLabel, showCategories } from './history_categories.js';
import { bindPicked, isPicked, pick, showPicked } from './history_picked.js';
import { initHistoryQuery } from './history_query.js';


let openRecord = () => {};
let chartFilter = () => ({});  // the search by chart features, when it is on
let shownTotal = 0;      // the count the list shows
let inFlight = null;     // the list request still running, aborted by a newer one
const PAGE = 100;
let pageIndex = 0;       // the page shown, from 0
let starts = [null];     // where each page reached so far starts (the server's `next`)
let matched = 0;         // what the search and filter find
// Replies that a newer request of their kind has overtaken are dropped.
const lists = latest();
const opens = latest();
const uploads = latest();

// The page asked for: from where the page before it ended when that is
// known (as cheap deep in the list as at its top), else by its position.
function filters() {
  const query = {
    find: byId('h-search').value.trim(), category: byId('h-category').value, sort: byId('h-sort').value, limit: PAGE,
    ...chartFilter(),
  };
  if (starts[pageIndex]) query.after = starts[pageIndex];
  else if (pageIndex > 0) query.offset = pageIndex * PAGE;
  return query;
}

const grouped = (n) => n.toLocaleString('en-US');

function showPosition(shown) {
  const from = pageIndex * PAGE + 1;
  byId('history-position').textContent = shown
    ? `第 ${grouped(from)}–${grouped(from + shown - 1)} 条，共 ${grouped(matched)} 条`
    : '';
  const last = Math.max(0, Math.ceil(matched / PAGE) - 1);
  byId('h-first').disabled = pageIndex === 0;
  byId('h-prev').disabled = pageIndex === 0;
  byId('h-next').disabled = pageIndex >= last;
  byId('h-last').disabled = pageIndex >= last;
}

function goTo(index) {
  pageIndex = index;
  starts.length = Math.min(starts.length, index + 1);
  refresh({ keepPage: true });
}

// A record's place: a city typed by hand as typed, a picker's city and the
// longitude in the page's script.
function placeNodes(r, place) {
  if (!r.city || isKnownPlace(r.city) || !place.startsWith(r.city)) return [place];
  return [typed(el('span', '', r.city)), place.slice(r.city.length)];
}

function recordRow(r) {
  const name = displayName(r.name);
  // The names, notes, categories and places the user typed are shown as typed.
  const who = r.name?.trim() ? typed(el('span', 'rec-name', name)) : el('span', 'rec-name', name);
  const same = r.name_n > 1 ? el('span', 'rec-same', `同名 ${r.name_n}`) : null;
  const note = firstLine(r.note);
  const place = placeText(r);
  const box = el('input', { type: 'checkbox', className: 'rec-pick', checked: isPicked(r.id), 'aria-label': `选中 ${name}` });
  box.addEventListener('change', () => { pick(r, box.checked); showPicked(); });
  return el('li', { className: 'record', dataset: { id: r.id } },
    box,
    el('div', 'rec-main',
      el('div', 'rec-title', who, same, el('span', 'rec-gender', genderName(r.gender))),
      el('div', 'rec-birth', birthText(r)),
      el('div', 'rec-lunar', lunarText(r)),
      place ? el('div', 'rec-place', ...placeNodes(r, place)) : null,
      note ? el('div', { className: 'rec-note', title: note }, el('span', 'rec-note-label', '备注'), typed(el('span', '', note))) : null,
      r.rules && el('div', 'rec-rules', `流派 ${rulesText(r.rules)}`),
      el('div', 'rec-meta',
        r.category ? typed(el('span', 'rec-cat', r.category)) : el('span', 'rec-cat', NONE_LABEL),
        el('span', 'rec-time', `更新于 ${minutes(r.updated_at)}`))),
    el('div', 'rec-actions',
      el('button', { type: 'button', className: 'primary', onclick: () => open(r), 'aria-label': `打开 ${name}` }, '打开'),
      el('button', { type: 'button', onclick: () => renameRow(r), 'aria-label': `改名 ${name}` }, '改名'),
      el('button', { type: 'button', onclick: () => editRowNote(r), 'aria-label': `备注 ${name}` }, '备注'),
      el('button', { type: 'button', onclick: () => refile(r), 'aria-label': `分类 ${name}` }, '分类'),
      el('button', { type: 'button', className: 'cloud-only', onclick: () => upload(r), 'aria-label': `上传 ${name}` }, '上传'),
      el('button', { type: 'button', className: 'danger', onclick: () => remove(r), 'aria-label': `删除 ${name}` }, '删除')));
}

// The control of a row that holds the focus, as the record and the control's
// text (a checkbox by its class): a list drawn again puts the focus back on
// the same control of the same record, so a keyboard user is not thrown out
// of the list by a refresh.
function focusInList(list) {
  const active = document.activeElement;
  const row = active && list.contains(active) ? active.closest('.record') : null;
  if (!row) return null;
  return { id: row.dataset.id, pick: active.classList.contains('rec-pick'), text: active.textContent };
}

function refocus(list, focused) {
  if (!focused) return;
  const row = list.querySelector(`.record[data-id="${CSS.escape(focused.id)}"]`);
  const control = row && (focused.pick ? row.querySelector('.rec-pick')
    : [...row.querySelectorAll('.rec-actions button')].find((b) => b.textContent === focused.text));
  control?.focus();
}

// Fetches the list for the current search, filter and order, from the first
// page unless `keepPage` (paging, and after a change to the records); a reply
// that a newer request has overtaken is dropped.
export async function refresh({ keepPage = false } = {}) {
  if (!keepPage) {
    pageIndex = 0;
    starts = [null];
  }
  const ticket = lists.next();
  if (inFlight) inFlight.abort();
  inFlight = new AbortController();
  const error = byId('history-error');
  try {
    let reply = await api.page(filters(), inFlight.signal);
    if (!lists.current(ticket)) return;
    // A page emptied by deletes gives way to the last one there is.
    if (!reply.items.length && pageIndex > 0 && reply.matched > 0) {
      pageIndex = Math.ceil(reply.matched / PAGE) - 1;
      starts.length = 1;
      reply = await api.page(filters(), inFlight.signal);
      if (!lists.current(ticket)) return;
    }
    matched = reply.matched;
    starts[pageIndex + 1] = reply.next || undefined;
    say(error, '');
    shownTotal = reply.total;
    byId('history-count').textContent = `共 ${reply.total} 条记录`;
    showCategories(reply.categories, reply.total);
    const list = byId('history-list');
    const focused = focusInList(list);
    list.replaceChildren(...reply.items.map(recordRow));
    refocus(list, focused);
    showPosition(reply.items.length);
    showPicked();
    const empty = byId('history-empty');
    empty.hidden = reply.items.length > 0;
    empty.textContent = reply.total === 0
      ? '还没有保存的命盘。在“起盘”页填好出生资料、点“起盘”，再点“保存”，命盘就会出现在这里。'
      : '没有符合搜索或分类的记录。';
    byId('btn-clear').disabled = reply.total === 0;
  } catch (err) {
    if (err.name === 'AbortError') return;
    if (lists.current(ticket)) say(error, err.message);
  }
}

// Opens a record; of two opened in quick succession, the later one wins.
async function open(r) {
  const ticket = opens.next();
  try {
    const { item } = await api.record(r.id);
    if (!opens.current(ticket)) return;
    if (!item.chart) throw new Error('这条记录保存的命盘无法读取');
    openRecord(item);
  } catch (err) {
    if (opens.current(ticket)) say(byId('history-error'), err.message);
  }
}

// Renaming and the note each ask in a dialog first; null is a cancelled one.
async function renameRow(r) {
  await act(() => renameRecord(r.id, r.name),
    (named) => (named === null ? '' : `第 ${r.id} 号记录已改名为“${displayName(named)}”。`));
}

async function editRowNote(r) {
  const who = `“${displayName(r.name)}”`;
  await act(() => editNote(r.id, r.name), (note) => {
    if (note === null) return '';
    return note ? `${who}的备注已保存。` : `${who}的备注已删去。`;
  });
}

async function refile(r) {
  const category = await askCategory(`给“${displayName(r.name)}”分类`, r.category || '');
  if (category === null) return;
  await act(() => api.refile(r.id, category), (reply) => `已移到“${categoryLabel(reply.category)}”。`);
}

// Copies one record to the cloud account (shown only while logged in). The
// relay answers with the quota after the upload, so the words match a save's;
// the lines tell of the upload asked for last.
async function upload(r) {
  const status = byId('history-status');
  const error = byId('history-error');
  say(status, '');
  say(error, '');
  const who = `“${displayName(r.name)}”`;
  const ticket = uploads.next();
  const result = await cloud.upload(r.id);
  if (!uploads.current(ticket)) return;
  if (result.ok) say(status, `${who}${outcomeText({ ok: true, quota: result.data.quota })}`);
  else if (result.busy) say(status, `${who}没有上传：${result.msg}，记录仍在本机。`);
  else if (result.unreachable) say(status, `${who}没有上传：云端服务暂时连不上（${result.msg}），记录仍在本机，联网后再上传即可。`);
  else say(error, `${who}没有上传：${result.msg}`);
}

async function remove(r) {
  if (!await confirmStep('删除记录', `删除“${displayName(r.name)}”（${birthText(r)}）？删除后无法恢复。`)) return;
  await act(() => api.remove(r.id), () => '已删除这条记录。');
}

async function clearAll() {
  const total = shownTotal;
  const input = el('input', { type: 'text', id: 'dialog-clear', autocomplete: 'off' });
  const answer = await ask('清空全部记录', [
    el('p', '', `这会删除全部 ${total} 条记录，无法恢复（分类会保留）。`),
    el('div', 'field', el('label', { htmlFor: 'dialog-clear' }, `请输入记录条数 ${total} 或“清空”以确认`), input),
  ], [{ label: '确定', value: 'ok', className: 'danger', disabled: true }], ([ok]) => {
    input.addEventListener('input', () => {
      const typed = input.value.trim();
      ok.disabled = !(typed === '清空' || typed === String(total));
    });
  });
  if (answer !== 'ok') return;
  await act(() => api.clear(), (reply) => `已清空 ${reply.deleted} 条记录。`);
}

// Runs one change, shows the list as it now is and says how it went.
async function act(change, describe) {
  const status = byId('history-status');
  const error = byId('history-error');
  say(status, '');
  say(error, '');
  let message = '';
  let failure = '';
  try {
    message = describe(await change());
  } catch (err) {
    failure = err.message;
  }
  await refresh({ keepPage: true });
  say(status, message);
  if (failure) say(error, failure);
}

export function initHistoryView({ onOpen }) {
  openRecord = onOpen;
  chartFilter = initHistoryQuery({ refresh: () => refresh() });
  const search = debounce(() => refresh(), 250);
  byId('h-search').addEventListener('input', search);
  byId('h-category').addEventListener('change', () => refresh());
  byId('h-sort').addEventListener('change', () => refresh());
  byId('h-first').addEventListener('click', () => goTo(0));
  byId('h-prev').addEventListener('click', () => goTo(Math.max(0, pageIndex - 1)));
  byId('h-next').addEventListener('click', () => goTo(pageIndex + 1));
  byId('h-last').addEventListener('click', () => goTo(Math.max(0, Math.ceil(matched / PAGE) - 1)));
  bindCategories(act);
  bindPicked(act);
  byId('btn-clear').addEventListener('click', clearAll);
  bindBackup({ count: () => shownTotal, refresh });
}
