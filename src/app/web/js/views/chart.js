// The chart view: the birth-data form, the board and its actions (保存,
// 导出图片, 打印, 复制文本, 复制链接). The board always shows one document
// together with the birth data that cast it, which is what 保存 sends; the
// page's address carries that birth data and the chosen period, so that it
// reopens the same board.
import { api } from '../api.js';
import { byId, el, minutes, say } from '../dom.js';
import { fillCentreTitle, renderBoard } from '../board.js';
import { exportPng } from '../export.js';
import { fetchExtras, showExtras } from '../extras.js';
import { bindCalendarToggle, bindFormFields, checkForm, fillForm, markServerError, markUnknownZone, recordParams } from '../form.js';
import { bindCityPicker } from '../city_picker.js';
import { askDst, askingDst, bindDstChoice, castDone } from '../dst_choice.js';
import { latest } from '../stale.js';
import { initLayers } from './layers.js';
import { saveChart } from './save_chart.js';
import { BoardRecord } from './board_record.js';
import { showNow } from '../lang.js';
import { castWithRecordRules, onPanelRules } from '../settings.js';
import { chartHash, copyLinkDialog, copyOrShow, fetchText, readChartQuery, textWhat } from '../share.js';

// `refused`: the last cast was refused, so the board no longer shows the
// form's birth and nothing may be saved, exported or printed from it.
const shown = { doc: null, params: null, refused: false };
// /api/board's relations between palaces, once they have been read.
let boardRules = null;
// What the board shows next: a cast on its way is overtaken by a newer cast
// or by a record opened meanwhile.
const boardAsks = latest();
let form;
let board;
let picker;
let layers;
let refusedLine;
let boardRecord; // the saved record the board shows (board_record.js)
// The record opened from the history whose rules the form casts with, until
// the user turns to the panel's own: { id }.
let opened = null;

const ACTIONS = ['btn-save', 'btn-export', 'btn-print', 'btn-copy-text', 'btn-copy-link'];

// The board dimmed under a line saying why; its actions off until a good cast.
function refuse(line) {
  shown.refused = true;
  board.parentElement.classList.add('refused');
  refusedLine.textContent = line;
  refusedLine.hidden = false;
  for (const id of ACTIONS) byId(id).disabled = true;
}

// `extras`: /api/extras for the same birth when the caller has it already;
// `chosen`: a period to choose on the new board (from a link); `push`: the
// board is a new chart, which gets an entry of its own in the page's history.
function setBoard(doc, params, { extras = null, chosen, push = false, force = false } = {}) {
  shown.doc = doc;
  shown.params = params;
  shown.refused = false;
  board.parentElement.classList.remove('refused');
  refusedLine.hidden = true;
  renderBoard(board, doc, boardRules);
  showExtras(board, doc, params, extras);
  // In Traditional the new board is converted before anything measures it.
  showNow();
  layers.show(doc, params, chosen);
  for (const id of ACTIONS) byId(id).disabled = false;
  syncLink({ push, force, chosen });
}

// ------------------------------------------------ the link and the text

// Writes the board's link into the address: a new entry for a new chart
// (back and forward walk between charts), the same entry for a change of
// period or a link read back. Only while the address is the chart view's,
// unless `force` (a record opened from the history, shown next).
function syncLink({ push = false, force = false, chosen } = {}) {
  if (!shown.params || shown.refused) return;
  if (!force && !/^#\/chart(\?|$)/.test(location.hash)) return;
  const hash = chartHash(shown.params, chosen || layers.chosen());
  if (location.hash === hash) return;
  const bare = !location.hash.includes('?');
  if (push && !bare) history.pushState(null, '', hash);
  else history.replaceState(null, '', hash);
}

// Opens the chart a link names (its query: "date=…&time=…&decade=34"). The
// birth goes into the form and is cast as it stands: a parameter the server
// refuses is shown at its field, or under the form, in the server's words,
// and the board says it was not drawn. Nothing happens when the board shows
// that chart already.
async function openLink(query) {
  const { params, chosen } = readChartQuery(query);
  if (shown.params && !shown.refused && chartHash(shown.params, layers.chosen()) === chartHash(params, chosen)) return;
  castWithRecordRules(null);
  opened = null;
  say(byId('form-error'), '');
  const ticket = boardAsks.next();
  fillForm(form, { ...params, bright: params.bright || 'hengyao' });  // the server's default
  picker.reset();
  try {
    const doc = await api.cast(params);
    if (!boardAsks.current(ticket)) return;
    castDone(doc);
    setBoard(doc, params, { chosen });
    say(byId('chart-status'), '');
  } catch (err) {
    if (!boardAsks.current(ticket)) return;
    const input = markRefusal(err);
    refuse(input ? '链接中的出生资料有误，命盘未显示' : '起盘失败，命盘未显示');
  }
}

// Shows why the server refused a cast: at its field where it concerns one,
// else under the form. True for a refusal of the input, false for a failure.
function markRefusal(err) {
  const input = err.status >= 400 && err.status < 500;
  if (!(input && markServerError(form, err.message))) say(byId('form-error'), err.message);
  return input;
}

// 复制文本: the server's text chart of the board and its chosen period.
async function copyText() {
  if (!shown.params || shown.refused) return;
  const status = byId('chart-status');
  const chosen = layers.chosen();
  try {
    const text = await fetchText(shown.params, chosen);
    const lines = text.replace(/\n$/, '').split('\n').length;
    const what = `${textWhat(chosen)}的文字（${lines} 行）`;
    if (await copyOrShow(text, '复制文本', `${what}`)) say(status, `已复制${what}，可粘贴到任何地方。`);
    else say(status, `剪贴板不可用，已在对话框中显示${what}。`);
  } catch (err) {
    say(status, `复制文本失败：${err.message}`);
  }
}

// 复制链接: the dialog with the link, the name only when ticked.
async function copyLink() {
  if (!shown.params || shown.refused) return;
  const status = byId('chart-status');
  const done = await copyLinkDialog(shown.params, layers.chosen());
  if (done === 'copied') say(status, '已复制命盘链接。');
  else if (done === 'shown') say(status, '剪贴板不可用，已在对话框中显示命盘链接。');
}

// Casts what the form says. A field the page cannot read is refused at the
// field before anything is sent; a birth the server refuses (a leap month the
// year lacks …) is shown at its field in the server's words.
// After a cast from a form above the board (a narrow window) that reaches
// below the window, the board comes into view with its toolbar. Beside the
// form, the page goes back up to its top: a cast shows the header, the
// toolbar and the board's top.
function bringBoardIntoView() {
  const r = board.getBoundingClientRect();
  if (r.left >= form.getBoundingClientRect().right) {
    if (window.scrollY > 0) window.scrollTo({ top: 0 });
    return;
  }
  if (r.top >= 0 && r.bottom <= window.innerHeight) return;
  board.parentElement.querySelector('.toolbar').scrollIntoView({ block: 'start' });
}

// `example`: the board drawn when the page opens, from the form as it
// stands, which is said to be an example until the user's first cast.
async function cast({ example = false } = {}) {
  say(byId('form-error'), '');
  const ticket = boardAsks.next();
  const params = checkForm(form);
  if (!params) {
    refuse('输入有误，命盘未更新');
    markUnknownZone(form, () => boardAsks.current(ticket));
    return;
  }
  const submit = form.querySelector('button[type=submit]');
  submit.disabled = true;
  try {
    // The board's extras come with the chart, so it is drawn whole at once.
    const [doc, extras] = await Promise.all([api.cast(askingDst(params)), fetchExtras(params).catch(() => null)]);
    if (!boardAsks.current(ticket)) return;
    castDone(doc);
    setBoard(doc, params, { extras, push: true });
    say(byId('chart-status'), example ? `这是示例命盘（${params.date} ${params.time} 出生）：填写出生资料后点“起盘”，排出自己的命盘。` : '');
    bringBoardIntoView();
  } catch (err) {
    if (!boardAsks.current(ticket)) return;
    if (err.status === 400 && askDst(err.body)) refuse('请在出生时间处选择钟表的读法，命盘未更新');
    else refuse(markRefusal(err) ? '输入有误，命盘未更新' : '起盘失败，命盘未更新');
  } finally {
    submit.disabled = false;
  }
}

// 保存 writes the board's chart under the form's name as it is now; the
// status says what was written. The board then shows that record: its name
// and note can be changed there.
async function save() {
  if (!shown.params || shown.refused) return;
  const params = { ...shown.params, name: form.elements.name.value.trim() };
  const doc = shown.doc;
  const status = byId('chart-status');
  const button = byId('btn-save');
  button.disabled = true;
  try {
    const saved = await saveChart(params, opened?.id ?? null);
    say(status, saved.text);
    if (saved.id === undefined) return;
    status.dataset.recordId = String(saved.id);
    if (shown.doc !== doc) return;
    if (params.name !== shown.params.name) nameBoard(params.name);
    if (opened && saved.id !== opened.id) opened = null;
    // An updated record keeps its note; one that cannot be read now is not shown.
    const note = saved.fresh ? '' : (await api.note(saved.id).catch(() => ({ note: '' }))).note;
    if (shown.doc === doc) boardRecord.show({ doc, id: saved.id, name: params.name, note });
  } catch (err) {
    say(status, `保存失败：${err.message}`);
  } finally {
    // A cast refused while this save was on its way keeps 保存 off.
    button.disabled = shown.refused;
  }
}

// The board, a later save and an export carry `name` from now on.
function nameBoard(name) {
  shown.params = { ...shown.params, name };
  shown.doc.meta.name = name;
  const title = board.querySelector('.centre h3');
  if (title) fillCentreTitle(title, shown.doc.meta);
}

async function exportImage() {
  if (!shown.doc || shown.refused) return;
  const name = await exportPng(shown.doc, layers.overlay(), layers.fileTag());
  say(byId('chart-status'), `已导出图片 ${name}`);
}

function printBoard() {
  if (shown.doc && !shown.refused) window.print();
}

// Draws a saved record's own document and puts its birth data in the form.
// The record's name is its own column: a rename since the save is not in the
// document, so the board is drawn with the name the record carries now.
export function showRecord(record) {
  boardAsks.drop();  // a cast still on its way must not replace the record
  const params = recordParams(record);
  fillForm(form, params);
  picker.reset();
  say(byId('form-error'), '');
  const doc = { ...record.chart, meta: { ...record.chart.meta, name: record.name || '' } };
  opened = { id: record.id };
  castWithRecordRules(record.chart?.meta || {});
  setBoard(doc, params, { push: true, force: true });
  boardRecord.show({ doc, id: record.id, name: record.name || '', note: record.note || '' });
  say(byId('chart-status'), `已打开记录（第 ${record.id} 号，${minutes(record.updated_at)} 保存）。`);
}

export function initChartView() {
  form = byId('chart-form');
  board = byId('board');
  layers = initLayers({ board, bar: byId('board-overlays'), toolbar: board.parentElement.querySelector('.toolbar') });
  refusedLine = el('p', { className: 'board-refused', role: 'status', hidden: true });
  board.before(refusedLine);
  bindCalendarToggle(form);
  bindFormFields(form);
  bindDstChoice(form, () => cast());
  picker = bindCityPicker(byId('f-city'), byId('f-longitude'), byId('city-list'), byId('f-tz'), byId('city-status'));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    cast();
  });
  byId('btn-save').addEventListener('click', save);
  onPanelRules(() => { opened = null; });
  boardRecord = new BoardRecord({
    board,
    shownDoc: () => shown.doc,
    onRename: (name) => {
      shown.params = { ...shown.params, name };
      form.elements.name.value = name;
    },
  });
  byId('btn-export').addEventListener('click', exportImage);
  byId('btn-print').addEventListener('click', printBoard);
  const copyTextButton = el('button', { type: 'button', id: 'btn-copy-text', disabled: true, title: 'Ctrl+Shift+C' }, '复制文本');
  const copyLinkButton = el('button', { type: 'button', id: 'btn-copy-link', disabled: true, title: '复制能重新打开这张命盘的链接' }, '复制链接');
  byId('btn-print').after(copyTextButton, copyLinkButton);
  copyTextButton.addEventListener('click', copyText);
  copyLinkButton.addEventListener('click', copyLink);
  byId('board-overlays').addEventListener('layerchange', () => syncLink());
  document.addEventListener('keydown', (event) => {
    if (byId('view-chart').hidden || !(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key === 'e') { event.preventDefault(); exportImage(); }
    if (key === 'p') { event.preventDefault(); printBoard(); }
  });
  // The board's rules (/api/board) for every board drawn from now on.
  const useRules = (served) => { boardRules = served; };
  // The board's birth as cast, for 与…合盘 (null while none is shown).
  const boardParams = () => (shown.params && !shown.refused ? shown.params : null);
  return { cast, save, exportImage, printBoard, copyText, copyLink, openLink, syncLink, useRules, boardParams };
}
