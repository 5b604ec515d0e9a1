// 保存: what the board shows, under the name the form has when 保存 is
// pressed (a name typed after casting is the one written). A birth saved
// already under another name (twins, or a name corrected) is not overwritten
// unasked: the route answers 409 naming that record, and the user chooses to
// update it or to keep a new one; but when the record named is the one
// opened from the history, a new name is that record's own correction, so it
// is renamed and saved again in place. Whether the id is new shows in the
// count of records, which only a new record raises. The server also uploads
// the record to the cloud account; the words only say how that went.
import { api } from '../api.js';
import { noteSaveOutcome, saveOutcomeText, saveToken } from '../cloud.js';
import { displayName } from '../texts.js';
import { askTwin } from './record.js';

// Resolves to the save route's reply, or to { kept: id } when the user kept
// the record the twin question named unchanged.
async function post(params, opened) {
  const ask = () => api.save(params, { token: saveToken(), onDuplicate: 'ask' });
  try {
    return await ask();
  } catch (err) {
    const twin = err.status === 409 && err.body?.duplicate;
    if (!twin) throw err;
    if (opened && twin.id === opened) {
      // The same birth and rules as the record opened: it takes the new
      // name, and the save then finds it under that name.
      await api.rename(opened, params.name);
      return ask();
    }
    const choice = await askTwin(twin, params.name);
    if (!choice) return { kept: twin.id };
    return api.save(params, { token: saveToken(), onDuplicate: choice });
  }
}

// `params`: the board's birth with the form's name; `opened`: the id of the
// record opened from the history that the board still stands for, or null.
// Resolves to { id, fresh, text } for a written record, or { text } when
// nothing was written.
export async function saveChart(params, opened) {
  const before = (await api.list({ limit: 0 })).total;
  const reply = await post(params, opened);
  if (reply.kept) return { text: `没有保存：第 ${reply.kept} 号记录保持不变。` };
  noteSaveOutcome(reply.cloud);
  const fresh = reply.total > before;
  const name = displayName(params.name);
  let text = fresh
    ? `已保存为新记录（第 ${reply.id} 号，姓名“${name}”），共 ${reply.total} 条。`
    : `已有相同出生资料的记录（第 ${reply.id} 号），已更新它（姓名“${name}”），没有新增。`;
  const cloudText = saveOutcomeText(reply);
  if (cloudText) text += ` ${cloudText}`;
  return { id: reply.id, fresh, text };
}
