// A saved record's own name and note, asked for and stored the same way from
// the history and from the board. The note stays on this machine: the
// server never sends it to the cloud.
import { api } from '../api.js';
import { el } from '../dom.js';
import { ask, askLines, askText } from '../dialog.js';
import { keep } from '../lang.js';
import { calendarName, displayName, genderName, longitudeText } from '../texts.js';

// The store takes at most this many characters of note.
export const NOTE_MAX = 2000;

// The first line of a note, as the history shows it.
export const firstLine = (note) => (note || '').split(/\r\n|[\n\r\u0085\u2028\u2029]/)[0].trim();

// A saved record's birth in words, from its own columns (a history item or
// a record): the date as it was typed with its calendar, the lunar date in
// words (a history item's `lunar_words`, as the server words it), and the place.
export function birthText(r) {
  const leap = Number(r.leap) === 1 && r.calendar === 'lunar' ? '（闰月）' : '';
  return `${calendarName(r.calendar)} ${r.birth_date}${leap} ${r.birth_time || ''}`.trim();
}
export function lunarText(r) {
  return r.lunar_words ? `农历${r.lunar_words}` : '';
}
export function placeText(r) {
  const known = r.longitude !== null && r.longitude !== undefined && r.longitude !== '';
  return [r.city, known ? longitudeText(r.longitude) : ''].filter(Boolean).join(' ');
}
export const genderText = (r) => genderName(r.gender);

// Asks for a new name and stores it; resolves to the name stored ("" for
// none), or null when the dialog was cancelled. Throws the server's refusal.
export async function renameRecord(id, name) {
  const typed = await askText(`给第 ${id} 号记录（${displayName(name)}）改名`, '新名字（可不填）', name || '');
  if (typed === null) return null;
  return (await api.rename(id, typed)).name;
}

// Asks for the note, starting from the one stored (the history shows only its
// first line), and stores it; resolves to the note stored ("" once cleared),
// or null when the dialog was cancelled.
export async function editNote(id, name) {
  const { note } = await api.note(id);
  const typed = await askLines(`第 ${id} 号记录（${displayName(name)}）的备注`, '备注', note, {
    max: NOTE_MAX,
    hint: '备注只保存在本机，不会上传到云端；清空后确定即删去备注。',
  });
  if (typed === null) return null;
  return (await api.setNote(id, typed)).note;
}

// A twin: the birth is saved already under another name. Asks whether to
// update that record or to keep a new one; resolves to 'update', 'new' or
// null (cancelled).
export function askTwin(duplicate, name) {
  keep(duplicate.name, name);
  const theirs = `第 ${duplicate.id} 号记录（${displayName(duplicate.name)}）`;
  return ask('出生资料相同的记录已经有了', [
    el('p', '', `${theirs}的出生资料与这张命盘完全相同。`),
    el('p', '', `更新它，这条记录会改用现在的名字“${displayName(name)}”；另存为新记录，两条记录各自保留（如双胞胎）。`),
  ], [
    { label: `更新${theirs}`, value: 'update' },
    { label: '另存为新记录', value: 'new', className: 'primary' },
  ]);
}
