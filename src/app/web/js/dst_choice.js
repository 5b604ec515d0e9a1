// China's summer time (1986–1991): a clock time given without a zone that
// falls in it can be read two ways, and only the user knows which. The form
// asks the server to refuse such a time until a reading is chosen; the
// refusal's choices are offered at the time field, with neither chosen, and
// the chosen reading is sent as `dst` while the birth it was chosen for
// stands. Which times need it is the server's to say.
import { el } from './dom.js';

const NAME = 'dst-choice';
// The reading chosen and the birth (date, time, zone …) it was chosen for.
let chosen = null;
let panel = null;
let form = null;
// The birth of a record or link filled in without a reading.
let filledAsIs = null;

// What a reading depends on: another date, time, calendar or zone may not
// fall in summer time, or fall in it differently.
function birthKey() {
  const e = form.elements;
  const calendar = form.querySelector('input[name=calendar]:checked')?.value || 'solar';
  const leap = form.querySelector('input[name=leap]')?.checked ? '1' : '0';
  return [e.date.value.trim(), e.time.value.trim(), e.shichen.value, e.tz.value.trim(), calendar, leap].join('|');
}

const describedIds = (input) => (input.getAttribute('aria-describedby') || '').split(/\s+/).filter((id) => id && id !== panel.id);

function hidePanel() {
  panel.hidden = true;
  panel.replaceChildren();
  const time = form.elements.time;
  const rest = describedIds(time);
  if (rest.length) time.setAttribute('aria-describedby', rest.join(' '));
  else time.removeAttribute('aria-describedby');
}

// The question, or the reading chosen: `choices` as the server lists them
// ([{dst, label}]); `message` the server's words when it refused the time.
function showPanel(choices, message) {
  const line = el('p', { className: 'dst-question' }, message || '出生时间落在中国实行夏令时的期间，按所选读法起盘：');
  const options = choices.map(({ dst, label }) => el('label', { className: 'dst-option' },
    el('input', { type: 'radio', name: NAME, value: dst, checked: chosen?.dst === dst }), ` ${label}`));
  const group = el('div', { role: 'radiogroup', 'aria-label': '夏令时期间钟表的读法' }, ...options);
  panel.replaceChildren(line, group);
  panel.hidden = false;
  const time = form.elements.time;
  time.setAttribute('aria-describedby', [panel.id, ...describedIds(time)].join(' '));
}

// The two readings, as a refusal names them; these words until one has.
const READINGS = [{ dst: 'summer', label: '钟表为夏令时（UTC+9）' }, { dst: 'standard', label: '按标准时间（UTC+8）' }];
let knownChoices = READINGS;

// `onChoose`: casts the form again once a reading is picked.
export function bindDstChoice(theForm, onChoose) {
  form = theForm;
  panel = el('div', { id: 'f-time-dst', className: 'dst-choice', hidden: true });
  form.elements.time.closest('.field').querySelector('.hint').before(panel);
  panel.addEventListener('change', (event) => {
    if (event.target.name !== NAME) return;
    chosen = { dst: event.target.value, key: birthKey() };
    event.stopPropagation();  // not an edit of the birth
    onChoose();
  });
  // A reading chosen for another birth no longer applies.
  const drop = (event) => {
    if (event.target.name === NAME || (!chosen && panel.hidden)) return;
    if (birthKey() === (chosen?.key ?? panel.dataset.key)) return;
    chosen = null;
    hidePanel();
  };
  form.addEventListener('input', drop);
  form.addEventListener('change', drop);
}

// What the form casts with: a clock time without a zone and without a
// reading asks the server to refuse it if summer time makes it ambiguous;
// other births are sent as they are, and so is a record or link filled in
// without a reading (read at standard time) while its birth stands.
export function askingDst(params) {
  const asked = params.time && !params.tz && !params.dst && birthKey() !== filledAsIs;
  return asked ? { ...params, dst: 'ask' } : params;
}

// The reading to send, when one was chosen for the birth the form shows.
export function dstParam() {
  return chosen && chosen.key === birthKey() ? chosen.dst : null;
}

// A refusal that asks for a reading (its body lists the choices): offered at
// the time field. True when the refusal was one.
export function askDst(body) {
  const choices = body?.dst_choices;
  if (!Array.isArray(choices) || !choices.length) return false;
  knownChoices = choices;
  chosen = null;
  panel.classList.remove('chosen');
  // The note naming the route's parameter is for other callers, not the user.
  showPanel(choices, String(body.error || '').replace(/（参数 dst[^）]*）$/, ''));
  panel.dataset.key = birthKey();
  form.elements.time.setAttribute('aria-invalid', 'true');
  panel.querySelector('input').focus();
  return true;
}

// The form filled from a record or a link (`params`): its reading, if it has
// one, is chosen and shown; otherwise none is, and none is asked for.
export function fillDst(params) {
  const dst = params.dst;
  chosen = READINGS.some((r) => r.dst === dst) ? { dst, key: birthKey() } : null;
  filledAsIs = chosen ? null : birthKey();
  if (!chosen) {
    hidePanel();
    return;
  }
  panel.dataset.key = chosen.key;
  panel.classList.add('chosen');
  showPanel(knownChoices, null);
}

// After a cast: a reading that applied stays shown as chosen (the time field
// no longer marked); none shown when the cast needed none.
export function castDone(doc) {
  form.elements.time.removeAttribute('aria-invalid');
  if (!doc?.meta?.dst_reading) {
    if (!panel.hidden) hidePanel();
    return;
  }
  panel.classList.add('chosen');
  panel.querySelector('.dst-question').textContent = '出生时间落在中国实行夏令时的期间，按所选读法起盘：';
}
