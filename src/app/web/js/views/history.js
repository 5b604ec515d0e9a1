// The history view: every saved chart, searchable and filed under the user's
// categories, in pages of 100 in the order chosen; opening one draws it on the
// chart view's board. Records picked across pages are refiled, exported,
// uploaded or deleted together. "导出全部" saves the whole history as one
// backup file, "导入" brings one back.
import { api } from '../api.js';
import { byId, debounce, el, minutes, say } from '../dom.js';
import { ask, askText, confirmStep } from '../dialog.js';
import { displayName, genderName } from '../texts.js';
import { birthText, editNote, firstLine, lunarText, placeText, renameRecord } from './record.js';
import { cloud, outcomeText } from '../cloud.js';
import { latest } from '../stale.js';
import { rulesText } from '../settings.js';
import { typed } from '../lang.js';
import { isKnownPlace } from '../city_picker.js';
import { initHistoryQuery } from './history_query.js';

const NONE = '__none__';
const NONE_LABEL = '未分类';
const categoryLabel = (name) => name || NONE_LABEL;

let openRecord = () => {};
let chartFilter = () => ({});  // the search by chart features, when it is on
let categories = [];
let shownTotal = 0;      // the count the list shows
let inFlight = null;     // the list request still running, aborted by a newer one
const PAGE = 100;
let pageIndex = 0;       // the page shown, from 0
let starts = [null];     // where each page reached so far starts (the server's `next`)
let matched = 0;         // what the search and filter find
const picked = new Map();  // id -> the record's row as listed, across pages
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

function showPicked() {
  const n = picked.size;
  byId('h-picked').textContent = n ? `已选中 ${n} 条` : '未选中记录';
  for (const id of ['h-picked-category', 'h-picked-export', 'h-picked-upload', 'h-picked-delete', 'h-picked-clear']) byId(id).disabled = n === 0;
  const boxes = [...document.querySelectorAll('#history-list .rec-pick')];
  const pageAll = byId('h-pick-page');
  pageAll.checked = boxes.length > 0 && boxes.every((b) => b.checked);
  pageAll.indeterminate = !pageAll.checked && boxes.some((b) => b.checked);
}

function pick(r, on) {
  if (on) picked.set(r.id, r);
  else picked.delete(r.id);
}

function fillCategoryFilter(total) {
  const select = byId('h-category');
  const chosen = select.value;
  const options = [el('option', { value: '' }, `全部（${total}）`)];
  for (const c of categories) {
    options.push(el('option', { value: c.category || NONE }, `${categoryLabel(c.category)}（${c.n}）`));
  }
  select.replaceChildren(...options);
  // Keep the chosen filter while it still exists.
  select.value = [...select.options].some((o) => o.value === chosen) ? chosen : '';
}

function fillCategoryList() {
  const list = byId('category-list');
  list.replaceChildren(...categories.filter((c) => c.category).map((c) => el('li', '',
    typed(el('span', 'cat-name', c.category)), el('span', 'cat-n', `${c.n} 个`),
    el('button', { type: 'button', className: 'link', onclick: () => renameCategory(c) , 'aria-label': `改名 ${c.category}` }, '改名'),
    el('button', { type: 'button', className: 'link danger', onclick: () => deleteCategory(c), 'aria-label': `删除分类 ${c.category}` }, '删除'))));
  if (!list.children.length) list.append(el('li', 'muted', '还没有分类。'));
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
  const box = el('input', { type: 'checkbox', className: 'rec-pick', checked: picked.has(r.id), 'aria-label': `选中 ${name}` });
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
    categories = reply.categories;
    say(error, '');
    shownTotal = reply.total;
    byId('history-count').textContent = `共 ${reply.total} 条记录`;
    fillCategoryFilter(reply.total);
    fillCategoryList();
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

// Asks for a category (one listed or a new one); null when cancelled.
async function askCategory(title, current) {
  const select = el('select', { id: 'dialog-category' },
    el('option', { value: '' }, NONE_LABEL),
    ...categories.filter((c) => c.category).map((c) => el('option', { value: c.category }, c.category)));
  select.value = current;
  const input = el('input', { type: 'text', id: 'dialog-new-category', maxLength: 40, placeholder: '或输入新分类' });
  const answer = await ask(title, [
    el('div', 'field', el('label', { htmlFor: 'dialog-category' }, '移到分类'), select),
    el('div', 'field', el('label', { htmlFor: 'dialog-new-category' }, '新分类'), input),
  ], [{ label: '确定', value: 'ok', className: 'primary' }]);
  if (answer !== 'ok') return null;
  return input.value.trim() || select.value;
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

async function addCategory(event) {
  event.preventDefault();
  const input = byId('c-new');
  await act(() => api.addCategory(input.value), (reply) => {
    input.value = '';
    return reply.dup ? `分类“${reply.name}”已经有了。` : `已添加分类“${reply.name}”。`;
  });
}

async function renameCategory(c) {
  const name = await askText(`给分类“${c.category}”改名`, '新名称', c.category);
  if (name === null) return;
  await act(() => api.renameCategory(c.category, name), (reply) => (reply.merged
    ? `已并入现有分类“${reply.name}”，移过去 ${reply.changed} 个命盘。`
    : `已改名为“${reply.name}”。`));
}

async function deleteCategory(c) {
  const buttons = [{ label: '删除分类，命盘移到未分类', value: 'move', className: 'primary' }];
  if (c.n > 0) buttons.push({ label: `连同 ${c.n} 个命盘一起删除`, value: 'purge', className: 'danger' });
  const mode = await ask(`删除分类“${c.category}”`,
    el('p', '', c.n > 0 ? `这个分类里有 ${c.n} 个命盘。` : '这个分类里没有命盘。'), buttons);
  if (!mode) return;
  if (mode === 'purge' && !await confirmStep('连同命盘删除', `删除分类“${c.category}”和其中的 ${c.n} 个命盘？删除后无法恢复。`)) return;
  await act(() => api.deleteCategory(c.category, mode), (reply) => (reply.removed
    ? `已删除分类“${reply.name}”和 ${reply.removed} 个命盘。`
    : `已删除分类“${reply.name}”，${reply.moved} 个命盘移到了未分类。`));
}

// ------------------------------------------------ the records picked

const pickedIds = () => [...picked.keys()];

async function refilePicked() {
  const n = picked.size;
  const category = await askCategory(`给选中的 ${n} 条记录分类`, '');
  if (category === null) return;
  await act(async () => {
    for (const id of pickedIds()) await api.refile(id, category);
    picked.clear();
    return category;
  }, (c) => `已把 ${n} 条记录移到“${categoryLabel(c)}”。`);
}

async function removePicked() {
  const n = picked.size;
  if (!await confirmStep('删除选中的记录', `删除选中的 ${n} 条记录？删除后无法恢复。`)) return;
  await act(async () => {
    for (const id of pickedIds()) {
      await api.remove(id);
      picked.delete(id);
    }
  }, () => `已删除 ${n} 条记录。`);
}

async function uploadPicked() {
  const status = byId('history-status');
  const error = byId('history-error');
  say(error, '');
  const ids = pickedIds();
  let done = 0;
  const failed = [];
  for (const id of ids) {
    say(status, `正在上传选中的记录：${done + failed.length + 1}/${ids.length}`);
    const result = await cloud.upload(id);
    if (result.ok) done += 1;
    else failed.push(`“${displayName(picked.get(id)?.name)}”：${result.msg}`);
  }
  say(status, `已上传 ${done} 条记录${failed.length ? `，${failed.length} 条没有上传，记录仍在本机` : ''}。`);
  if (failed.length) say(error, failed.slice(0, 10).join('\n'));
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

// ------------------------------------------------ backup

// A request body holds at most 1 MiB: an import goes in parts of this size.
const PART_BYTES = 1000 * 1000;

// The progress bar under the history's status line, shown while a backup is
// written or read; `done` of `total` (null: not known yet).
function progress(done, total, label) {
  const bar = byId('backup-progress');
  if (done === false) {
    bar.hidden = true;
    return;
  }
  bar.hidden = false;
  bar.setAttribute('aria-label', label);
  if (total) bar.max = total;
  if (total) bar.value = done;
  else bar.removeAttribute('value');
}

// Reads a reply that may be an error: its JSON, or throws the server's words.
async function replyJson(res) {
  const body = await res.json().catch(() => null);
  if (!res.ok) throw new Error(body?.error || `请求失败（HTTP ${res.status}）`);
  return body;
}

// 导出全部: the server writes the file, the page hands it over as a download
// (the native window saves it in the download folder, as 导出图片 does).
async function exportAll() {
  const status = byId('history-status');
  const error = byId('history-error');
  say(error, '');
  say(status, '正在导出全部历史记录……');
  progress(0, null, '导出进度');
  try {
    const name = await download(await fetch('/api/history/export', { cache: 'no-store' }));
    say(status, `已导出全部 ${shownTotal} 条历史记录到文件 ${name}。`);
  } catch (err) {
    say(status, '');
    say(error, `导出失败：${err.message}`);
  } finally {
    progress(false);
  }
}

// 导出所选: the records picked, as a backup file of their own.
async function exportPicked() {
  const status = byId('history-status');
  const error = byId('history-error');
  const n = picked.size;
  say(error, '');
  say(status, `正在导出选中的 ${n} 条记录……`);
  progress(0, null, '导出进度');
  try {
    const body = new URLSearchParams({ ids: pickedIds().join(',') });
    const name = await download(await fetch('/api/history/export/selection', { method: 'POST', cache: 'no-store', body }));
    say(status, `已导出选中的 ${n} 条记录到文件 ${name}。`);
  } catch (err) {
    say(status, '');
    say(error, `导出失败：${err.message}`);
  } finally {
    progress(false);
  }
}

// Hands a backup the server writes over as a download, moving the progress
// bar as it arrives; answers the file's name.
async function download(res) {
  if (!res.ok) await replyJson(res);
  const total = Number(res.headers.get('Content-Length')) || null;
  const reader = res.body.getReader();
  const chunks = [];
  let got = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    got += value.length;
    progress(got, total, '导出进度');
  }
  const blob = new Blob(chunks, { type: 'application/json' });
  const name = (res.headers.get('Content-Disposition') || '').match(/filename="([^"]+)"/)?.[1] || 'ziwei-history.json';
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return name;
}

// 导入: the chosen file goes to the server in parts, then is imported in one
// go; the server's words say what was added, left alone and refused.
async function importFile(file) {
  const status = byId('history-status');
  const error = byId('history-error');
  say(error, '');
  say(status, `正在读取 ${file.name}……`);
  let message = '';
  let failure = '';
  try {
    const { upload } = await replyJson(await fetch('/api/history/import/begin', { method: 'POST', cache: 'no-store' }));
    const key = encodeURIComponent(upload);
    for (let at = 0; at < file.size || at === 0; at += PART_BYTES) {
      const part = file.slice(at, at + PART_BYTES);
      await replyJson(await fetch(`/api/history/import/part?upload=${key}`, {
        method: 'POST', cache: 'no-store', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: part,
      }));
      progress(Math.min(file.size, at + PART_BYTES), file.size || 1, '导入进度');
      say(status, `正在上传 ${file.name}：${Math.round((Math.min(file.size, at + PART_BYTES) / (file.size || 1)) * 100)}%`);
      if (file.size === 0) break;
    }
    say(status, `正在导入 ${file.name}：逐条重新起盘并写入……`);
    progress(0, null, '导入进度');
    const result = await replyJson(await fetch(`/api/history/import/finish?upload=${key}`, { method: 'POST', cache: 'no-store' }));
    message = result.message;
  } catch (err) {
    failure = err.message;
  } finally {
    progress(false);
  }
  await refresh();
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
  byId('h-pick-page').addEventListener('change', (event) => {
    const on = event.target.checked;
    for (const box of document.querySelectorAll('#history-list .rec-pick')) {
      if (box.checked === on) continue;
      box.checked = on;
      box.dispatchEvent(new Event('change'));
    }
    showPicked();
  });
  byId('h-picked-category').addEventListener('click', refilePicked);
  byId('h-picked-delete').addEventListener('click', removePicked);
  byId('h-picked-upload').addEventListener('click', uploadPicked);
  byId('h-picked-export').addEventListener('click', exportPicked);
  byId('h-picked-clear').addEventListener('click', () => {
    picked.clear();
    for (const box of document.querySelectorAll('#history-list .rec-pick')) box.checked = false;
    showPicked();
  });
  byId('category-add').addEventListener('submit', addCategory);
  byId('btn-clear').addEventListener('click', clearAll);
  // The backup's buttons, the file chooser and the progress bar.
  const picker = el('input', { type: 'file', id: 'backup-file', accept: '.json,application/json', hidden: true });
  const exportButton = el('button', { type: 'button', id: 'btn-export-all', title: '把全部历史记录保存为一个备份文件' }, '导出全部');
  const importButton = el('button', { type: 'button', id: 'btn-import', title: '从备份文件导入历史记录，已有的不会重复' }, '导入');
  const bar = el('progress', { id: 'backup-progress', className: 'backup-progress', hidden: true });
  byId('btn-clear').before(el('div', { className: 'backup', role: 'group', 'aria-label': '备份' }, exportButton, importButton, picker));
  byId('history-status').after(bar);
  exportButton.addEventListener('click', exportAll);
  importButton.addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    const [file] = picker.files;
    picker.value = '';
    if (file) importFile(file);
  });
}
