// The chart view: the birth-data form, the board and its actions (保存,
// 导出图片, 打印). The board always shows one document together with the
// birth data that cast it, which is what 保存 sends.
import { api } from '../api.js';
import { byId, el, minutes, say } from '../dom.js';
import { renderBoard } from '../board.js';
import { saveOutcomeText, saveToken } from '../cloud.js';
import { exportPng } from '../export.js';
import { bindCalendarToggle, bindFormFields, checkForm, fillForm, markServerError, recordParams } from '../form.js';
import { bindCityPicker } from '../city_picker.js';
import { latest } from '../stale.js';
import { initLayers } from './layers.js';

// `refused`: the last cast was refused, so the board no longer shows the
// form's birth and nothing may be saved, exported or printed from it.
const shown = { doc: null, params: null, refused: false };
// What the board shows next: a cast on its way is overtaken by a newer cast
// or by a record opened meanwhile.
const boardAsks = latest();
let form;
let board;
let picker;
let layers;
let refusedLine;

const ACTIONS = ['btn-save', 'btn-export', 'btn-print'];

// The board dimmed under a line saying why; its actions off until a good cast.
function refuse(line) {
  shown.refused = true;
  board.parentElement.classList.add('refused');
  refusedLine.textContent = line;
  refusedLine.hidden = false;
  for (const id of ACTIONS) byId(id).disabled = true;
}

function setBoard(doc, params) {
  shown.doc = doc;
  shown.params = params;
  shown.refused = false;
  board.parentElement.classList.remove('refused');
  refusedLine.hidden = true;
  renderBoard(board, doc);
  layers.show(doc, params);
  for (const id of ACTIONS) byId(id).disabled = false;
}

// Casts what the form says. A field the page cannot read is refused at the
// field before anything is sent; a birth the server refuses (a leap month the
// year lacks …) is shown at its field in the server's words.
// After a cast from a form that reaches below the window (a short window, or
// a narrow one with the form above the board), the board comes into view with
// its toolbar.
function bringBoardIntoView() {
  const r = board.getBoundingClientRect();
  if (r.top >= 0 && r.bottom <= window.innerHeight) return;
  board.parentElement.querySelector('.toolbar').scrollIntoView({ block: 'start' });
}

async function cast() {
  say(byId('form-error'), '');
  const ticket = boardAsks.next();
  const params = checkForm(form);
  if (!params) {
    refuse('输入有误，命盘未更新');
    return;
  }
  const submit = form.querySelector('button[type=submit]');
  submit.disabled = true;
  try {
    const doc = await api.cast(params);
    if (!boardAsks.current(ticket)) return;
    setBoard(doc, params);
    say(byId('chart-status'), '');
    bringBoardIntoView();
  } catch (err) {
    if (!boardAsks.current(ticket)) return;
    const input = err.status >= 400 && err.status < 500;
    if (!(input && markServerError(form, err.message))) say(byId('form-error'), err.message);
    refuse(input ? '输入有误，命盘未更新' : '起盘失败，命盘未更新');
  } finally {
    submit.disabled = false;
  }
}

// The save route answers with the record's id; whether that id is new shows
// in the count of records, which only a new record raises. The server also
// uploads the record to the cloud account, with the page's own token when the
// login is held here only; the words only say how that went.
async function save() {
  if (!shown.params) return;
  const params = shown.params;  // the chart shown when 保存 was pressed
  const status = byId('chart-status');
  const button = byId('btn-save');
  button.disabled = true;
  try {
    const before = (await api.list({ limit: 0 })).total;
    const reply = await api.save(params, { token: saveToken() });
    const fresh = reply.total > before;
    let text = fresh
      ? `已保存为新记录（第 ${reply.id} 号），共 ${reply.total} 条。`
      : `已有相同出生资料的记录（第 ${reply.id} 号），已更新它，没有新增。`;
    const cloudText = saveOutcomeText(reply);
    if (cloudText) text += ` ${cloudText}`;
    say(status, text);
    status.dataset.recordId = String(reply.id);
  } catch (err) {
    say(status, `保存失败：${err.message}`);
  } finally {
    button.disabled = false;
  }
}

async function exportImage() {
  if (!shown.doc || shown.refused) return;
  const name = await exportPng(shown.doc);
  say(byId('chart-status'), `已导出图片 ${name}`);
}

function printBoard() {
  if (shown.doc && !shown.refused) window.print();
}

// Draws a saved record's own document and puts its birth data in the form.
export function showRecord(record) {
  boardAsks.drop();  // a cast still on its way must not replace the record
  const params = recordParams(record);
  fillForm(form, params);
  picker.reset();
  say(byId('form-error'), '');
  setBoard(record.chart, params);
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
  picker = bindCityPicker(byId('f-city'), byId('f-longitude'), byId('city-list'), byId('f-tz'), byId('city-status'));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    cast();
  });
  byId('btn-save').addEventListener('click', save);
  byId('btn-export').addEventListener('click', exportImage);
  byId('btn-print').addEventListener('click', printBoard);
  document.addEventListener('keydown', (event) => {
    if (byId('view-chart').hidden || !(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key === 'e') { event.preventDefault(); exportImage(); }
    if (key === 'p') { event.preventDefault(); printBoard(); }
  });
  return { cast, save, exportImage, printBoard };
}
