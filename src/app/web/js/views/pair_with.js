// 与…合盘 on the board: the board's birth read together with a saved record or
// with a second birth typed here (the form's fields, the board's rules).
import { api } from '../api.js';
import { byId, debounce, el, say } from '../dom.js';
import { ask } from '../dialog.js';
import { markServerError } from '../form.js';
import { displayName } from '../texts.js';
import { birthText } from './record.js';

// The form's fields of a birth: the second person takes their own, and keeps
// the board's casting rules.
const BIRTH_FIELDS = ['calendar', 'city', 'date', 'gender', 'leap', 'longitude', 'name', 'shichen', 'time', 'tz'];
const LIST = 50;

const field = (id, label, input) => el('div', 'field', el('label', { htmlFor: id }, label), input);
const radio = (value, label, checked) => el('label', 'check',
  el('input', { type: 'radio', name: 'pair-with', value, checked }), label);

function partnerForm(values) {
  const search = el('input', { type: 'search', id: 'pw-find', placeholder: '姓名、备注或日期' });
  const records = el('select', { id: 'pw-record' });
  const gender = el('select', { id: 'pw-gender', name: 'gender' },
    el('option', { value: 'male' }, '男'), el('option', { value: 'female' }, '女'));
  gender.value = values.gender || 'male';
  const inputs = {
    name: el('input', { type: 'text', id: 'pw-name', name: 'name', maxLength: 40, value: values.name || '' }),
    gender,
    date: el('input', { type: 'date', id: 'pw-date', name: 'date', value: values.date || '' }),
    time: el('input', { type: 'time', id: 'pw-time', name: 'time', value: values.time || '' }),
    longitude: el('input', { type: 'text', id: 'pw-longitude', name: 'longitude', value: values.longitude || '' }),
  };
  const error = el('p', { className: 'error', role: 'alert', hidden: true });
  const content = [
    el('fieldset', 'field pw-mode', el('legend', '', '第二人'),
      radio('record', '已存的记录', values.mode !== 'birth'), radio('birth', '另起一盘（填写出生资料，公历）', values.mode === 'birth')),
    el('div', 'pw-records', field('pw-find', '查找记录', search), field('pw-record', '记录', records)),
    el('div', 'pw-birth', field('pw-name', '姓名', inputs.name), field('pw-gender', '性别', gender),
      field('pw-date', '出生日期', inputs.date), field('pw-time', '出生时间', inputs.time),
      field('pw-longitude', '出生地经度', inputs.longitude)),
    error,
  ];
  return { content, search, records, inputs, error };
}

async function listRecords(select, find, chosen) {
  try {
    const { items } = await api.page({ find, limit: LIST });
    const options = items.map((r) => el('option', { value: r.id }, `${displayName(r.name)} · ${birthText(r)}`));
    select.replaceChildren(...(options.length ? options : [el('option', { value: '' }, '没有找到记录')]));
    if (chosen && items.some((r) => String(r.id) === String(chosen))) select.value = chosen;
  } catch (err) {
    select.replaceChildren(el('option', { value: '' }, `读取记录失败：${err.message}`));
  }
}

// Asks for the second person: { id } or a birth; null when cancelled. A
// refused birth is asked again with its values, the refusal at its field.
async function askPartner(board, values = {}, refusal = '') {
  const f = partnerForm(values);
  const answer = await ask('与…合盘', f.content, [{ label: '合盘', value: 'ok', className: 'primary' }], () => {
    const dialogForm = byId('dialog').querySelector('form');
    if (refusal && !markServerError(dialogForm, refusal)) say(f.error, refusal);
    const modes = [...byId('dialog').querySelectorAll('input[name=pair-with]')];
    const showMode = () => {
      const birth = modes.find((m) => m.checked).value === 'birth';
      byId('dialog').querySelector('.pw-records').hidden = birth;
      byId('dialog').querySelector('.pw-birth').hidden = !birth;
    };
    modes.forEach((m) => m.addEventListener('change', showMode));
    showMode();
    listRecords(f.records, '', values.id);
    f.search.addEventListener('input', debounce(() => listRecords(f.records, f.search.value.trim()), 250));
  });
  if (answer !== 'ok') return null;
  const mode = byId('dialog').querySelector('input[name=pair-with]:checked').value;
  if (mode === 'record') {
    if (f.records.value) return { id: f.records.value };
    return askPartner(board, { mode }, '请选一条已存的记录');
  }
  const typed = Object.fromEntries(Object.entries(f.inputs).map(([k, input]) => [k, input.value.trim()]));
  const rules = Object.fromEntries(Object.entries(board).filter(([k]) => !BIRTH_FIELDS.includes(k)));
  const birth = { ...rules, ...typed, calendar: 'solar' };
  try {
    await api.cast(birth);
  } catch (err) {
    if (err.status >= 400 && err.status < 500) return askPartner(board, { ...typed, mode }, err.message);
    throw err;
  }
  return birth;
}

// Adds 与…合盘 under the board and its layer bar (the board's tools keep
// their even rows, the form its order). `boardParams()`: the board's birth
// (null before a board is cast); `open(a, b)`: shows the pairing.
export function bindPairWith({ boardParams, open }) {
  const button = el('button', { type: 'button', id: 'btn-pair-with', disabled: true, title: '把这张命盘与另一人合盘' }, '与…合盘');
  const copy = byId('btn-copy-text');
  byId('board-overlays').after(el('div', 'pair-with-row', button));
  // Ready when the board is, as 复制文本 is.
  const follow = () => { button.disabled = copy.disabled; };
  new MutationObserver(follow).observe(copy, { attributes: true, attributeFilter: ['disabled'] });
  follow();
  button.addEventListener('click', async () => {
    const board = boardParams();
    if (!board) return;
    try {
      const partner = await askPartner(board, { longitude: board.longitude });
      if (partner) open(board, partner);
    } catch (err) {
      say(byId('chart-status'), `合盘失败：${err.message}`);
    }
  });
}
