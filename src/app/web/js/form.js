// The birth-data form: checks its fields before anything is cast, reads them
// as chart-route parameters, and fills them back from a saved record. A
// field the page cannot read is never left to the route's defaults: it is
// marked at the field, with the reason in words, and nothing is sent.
import { api } from './api.js';
import { el } from './dom.js';
import { longitudeText } from './texts.js';
import { recordRuleParams, ruleParams } from './settings.js';
import { dstParam, fillDst } from './dst_choice.js';

// Text as typed, with full-width digits and colons made plain.
const plain = (text) => String(text ?? '').normalize('NFKC').trim();

// The clock time: 4:55, 04:55, 0455, 455, 4点55, 4点55分, 4点, 4点半.
// Gives { value: '04:55' } or { error }.
export function readTime(text) {
  const t = plain(text).replace(/\s+/g, '');
  if (!t) return { error: '请填写出生时间，或在右边选时辰' };
  let m = /^(\d{1,2})(?::|点|时)(\d{1,2})分?$/.exec(t) || /^(\d{1,2})(\d{2})$/.exec(t);
  let hour;
  let minute;
  if (m) [hour, minute] = [Number(m[1]), Number(m[2])];
  else if ((m = /^(\d{1,2})(?:点|时)(整|半)?$/.exec(t))) [hour, minute] = [Number(m[1]), m[2] === '半' ? 30 : 0];
  else return { error: `出生时间“${text.trim()}”看不懂：请写成 时:分（24 小时制），如 04:55 或 4点55分` };
  if (hour > 23 || minute > 59) return { error: `出生时间应在 00:00 至 23:59 之间，“${text.trim()}”不在其中` };
  return { value: `${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}` };
}

// The birth date, year-month-day: 1990-8-16, 1990/08/16, 1990.8.16,
// 1990年8月16日, 19900816. A solar date must exist; a lunar date is the
// server's to check. Gives { value } (the typed digits joined by "-") or { error }.
export function readDate(text, calendar) {
  const t = plain(text).replace(/\s+/g, '');
  if (!t) return { error: '请填写出生日期' };
  const m = /^(\d{4})[-/.年](\d{1,2})[-/.月](\d{1,2})日?$/.exec(t) || /^(\d{4})(\d{2})(\d{2})$/.exec(t);
  if (!m) return { error: `出生日期“${text.trim()}”看不懂：请写成 年-月-日，如 1990-8-16` };
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (calendar !== 'lunar') {
    if (month < 1 || month > 12) return { error: `${year} 年没有 ${month} 月` };
    // Day 0 of the next month is the last day of this one.
    const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
    if (day < 1 || day > days) return { error: `${year} 年 ${month} 月没有 ${day} 日` };
  }
  return { value: `${m[1]}-${m[2]}-${m[3]}` };
}

// Degrees east, west negative: 116.4, -74.01, 东经116.4, 西经74.01, 74.01W.
// Gives { value, degrees } or { error }; a plain decimal keeps its spelling.
export function readLongitude(text) {
  const t = plain(text).replace(/\s+/g, '');
  if (!t) return { error: '请填写出生地经度，或选出生地' };
  if (/^[+-]?\d+(\.\d+)?$/.test(t)) return checkRange(Number(t), t.replace(/^\+/, ''), text);
  const m = /^(东经|西经|E|W)?([+]?\d+(?:\.\d+)?)°?(东经|西经|E|W)?$/i.exec(t);
  const side = m && (m[1] || m[3] || '').toUpperCase();
  if (!m || !side || (m[1] && m[3])) return { error: `经度“${text.trim()}”不是数字：请写度数，如 116.4；西经写负数，如 -74.01` };
  const degrees = Number(m[2]) * (side === '西经' || side === 'W' ? -1 : 1);
  return checkRange(degrees, String(degrees), text);
}
function checkRange(degrees, value, text) {
  if (!(degrees >= -180 && degrees <= 180)) return { error: `经度应在 -180 到 180 之间（西经为负），“${text.trim()}”不在其中` };
  return { value, degrees };
}

// ------------------------------------------------------------ marks at the fields

const control = (form, name) => (name === 'leap' ? form.querySelector('input[name=leap]') : form.elements[name]);

// The message line of a field sits at the field and describes its control.
function messageNode(input) {
  const id = `${input.id || input.name}-error`;
  let node = document.getElementById(id);
  if (!node) {
    node = el('p', { id, className: 'field-error' });
    // Right under the box (or the row it shares), above the field's hint.
    const holder = input.closest('.field');
    const box = input.closest('.time-row') || input;
    if (box.parentElement === holder) box.after(node);
    else holder.append(node);
  }
  return node;
}

export function markField(form, name, message) {
  const input = control(form, name);
  const node = messageNode(input);
  node.textContent = message;
  node.hidden = false;
  input.setAttribute('aria-invalid', 'true');
  const described = (input.getAttribute('aria-describedby') || '').split(/\s+/).filter((id) => id && id !== node.id);
  input.setAttribute('aria-describedby', [node.id, ...described].join(' '));
}

export function clearField(input) {
  if (input.getAttribute('aria-invalid') !== 'true') return;
  input.removeAttribute('aria-invalid');
  const node = document.getElementById(`${input.id || input.name}-error`);
  if (!node) return;
  node.hidden = true;
  node.textContent = '';
  const described = (input.getAttribute('aria-describedby') || '').split(/\s+/).filter((id) => id && id !== node.id);
  if (described.length) input.setAttribute('aria-describedby', described.join(' '));
  else input.removeAttribute('aria-describedby');
}

export function clearMarks(form) {
  form.querySelectorAll('[aria-invalid=true]').forEach(clearField);
}

// Puts a message the server refused a cast with at the field it concerns;
// false when it concerns none (the caller shows it under the form).
export function markServerError(form, message) {
  const text = String(message || '');
  let name = null;
  if (/没有闰/.test(text)) name = 'leap';
  else if (/^农历|公历日期|日期时间格式/.test(text)) name = 'date';
  else if (/经度/.test(text)) name = 'longitude';
  else if (/时辰/.test(text)) name = 'shichen';
  else if (/不存在.*时区|该时区不存在/.test(text)) name = 'time';
  else if (/时区/.test(text)) name = 'tz';
  if (!name || control(form, name).disabled) return false;
  markField(form, name, text);
  control(form, name).focus();
  return true;
}

// A form refused at other fields: a zone the server does not know is marked
// with them, so that every mistake shows at once. Only the server knows its
// zones, so it reads the zone alone, at a time every zone has; `current()`
// says whether the form's refusal is still the last word.
export async function markUnknownZone(form, current) {
  const tz = form.elements.tz.value.trim();
  if (!tz) return;
  try {
    await api.cast({ tz });
  } catch (err) {
    if (current() && err.status === 400 && /未知的时区/.test(err.message)) markField(form, 'tz', err.message);
  }
}

// ------------------------------------------------------------ reading and filling

const usesShichen = (form) => form.elements.shichen.value !== '';

// Checks every field; writes the accepted spellings back (04:55), marks each
// refused field and moves the focus to the first. The parameters, or null.
export function checkForm(form) {
  clearMarks(form);
  const calendar = form.querySelector('input[name=calendar]:checked')?.value || 'solar';
  const checks = [['date', readDate(form.elements.date.value, calendar)]];
  if (!usesShichen(form)) checks.push(['time', readTime(form.elements.time.value)]);
  checks.push(['longitude', readLongitude(form.elements.longitude.value)]);
  let first = null;
  for (const [name, result] of checks) {
    if (result.error) {
      markField(form, name, result.error);
      first ??= control(form, name);
    } else if (form.elements[name].value !== result.value) {
      form.elements[name].value = result.value;
      form.elements[name].dispatchEvent(new Event('change'));
    }
  }
  if (first) {
    first.focus();
    return null;
  }
  return readParams(form);
}

export function readParams(form) {
  const data = new FormData(form);
  const params = {
    name: (data.get('name') || '').trim(),
    gender: data.get('gender') || 'male',
    calendar: data.get('calendar') || 'solar',
    date: (data.get('date') || '').trim(),
    city: (data.get('city') || '').trim(),
    longitude: (data.get('longitude') || '').trim(),
    bright: data.get('bright') || 'hengyao',
  };
  if (params.calendar === 'lunar' && data.get('leap') === '1') params.leap = '1';
  // The 流派设置 rules that are not the defaults.
  Object.assign(params, ruleParams());
  const shichen = data.get('shichen') || '';
  if (shichen) {
    // Known only by its double hour: no clock time, so no zone to read it in.
    params.shichen = shichen;
    return params;
  }
  params.time = (data.get('time') || '').trim();
  // Without a zone the clock is read as Beijing standard time.
  const tz = (data.get('tz') || '').trim();
  if (tz) params.tz = tz;
  // A summer-time reading chosen for this very birth.
  else if (dstParam()) params.dst = dstParam();
  return params;
}

// The chart parameters a saved record was cast from (its own columns, and
// what only its document keeps: the zone, the double hour, the casting
// rules; the rules are the record's own, whatever 流派设置 says now).
export function recordParams(record) {
  const params = {
    name: record.name || '',
    gender: record.gender || 'male',
    calendar: record.calendar || 'solar',
    date: record.birth_date || '',
    time: record.birth_time || '',
    city: record.city || '',
    longitude: record.longitude === null || record.longitude === undefined ? '' : String(record.longitude),
    bright: record.school || 'hengyao',
  };
  if (Number(record.leap) === 1) params.leap = '1';
  const meta = record.chart?.meta || {};
  if (meta.tz) params.tz = meta.tz;
  if (meta.dst_reading) params.dst = meta.dst_reading;
  if (meta.shichen) {
    params.shichen = meta.shichen;
    delete params.time;
  }
  Object.assign(params, recordRuleParams(meta));
  return params;
}

export function fillForm(form, params) {
  const set = (name, value) => { form.elements[name].value = value ?? ''; };
  set('name', params.name);
  // As the chart route reads it: male when none is given, female for any other.
  form.querySelector(`input[name=gender][value="${!params.gender || params.gender === 'male' ? 'male' : 'female'}"]`).checked = true;
  form.querySelector(`input[name=calendar][value="${params.calendar === 'lunar' ? 'lunar' : 'solar'}"]`).checked = true;
  form.querySelector('input[name=leap]').checked = params.leap === '1';
  set('date', params.date);
  set('time', params.time);
  set('shichen', params.shichen);
  set('city', params.city);
  set('longitude', params.longitude);
  set('tz', params.tz);
  set('bright', params.bright);
  fillDst(params);
  form.dispatchEvent(new Event('filled'));
}

// The leap-month box only means something for a lunar date.
export function bindCalendarToggle(form) {
  const leap = form.querySelector('.leap');
  const update = () => {
    const lunar = form.querySelector('input[name=calendar]:checked')?.value === 'lunar';
    leap.hidden = !lunar;
    if (!lunar) leap.querySelector('input').checked = false;
  };
  form.querySelectorAll('input[name=calendar]').forEach((el) => el.addEventListener('change', update));
  form.addEventListener('filled', update);
  update();
}

// The rest of the form's own behaviour: a mark goes when its field is
// edited (or the form is filled from a record); a chosen 时辰 stands in for
// the clock time; the longitude is said back as 东经/西经.
export function bindFormFields(form) {
  const clearOn = (event) => {
    const input = event.target;
    if (input.name === 'calendar') {
      // Another calendar reads the date and the leap box anew.
      clearField(form.elements.date);
      clearField(control(form, 'leap'));
    } else if (input.getAttribute?.('aria-invalid') === 'true') clearField(input);
  };
  form.addEventListener('input', clearOn);
  form.addEventListener('change', clearOn);

  const time = form.elements.time;
  const shichen = form.elements.shichen;
  const syncTime = () => {
    time.disabled = shichen.value !== '';
    if (time.disabled) clearField(time);
  };
  shichen.addEventListener('change', syncTime);

  const longitude = form.elements.longitude;
  const words = document.getElementById('f-longitude-words');
  const say = () => {
    const read = readLongitude(longitude.value);
    words.textContent = read.error ? '' : `${longitudeText(read.degrees)}；`;
  };
  longitude.addEventListener('input', say);
  longitude.addEventListener('change', say);

  form.addEventListener('filled', () => {
    clearMarks(form);
    syncTime();
    say();
  });
  syncTime();
  say();
}
