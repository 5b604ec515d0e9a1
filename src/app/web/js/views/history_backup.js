// The history's backups: "导出全部" saves the whole history as one file,
// "导出所选" the records picked, "导入" brings a file back in parts; a
// progress bar under the history's status line follows each.
import { byId, el, say } from '../dom.js';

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
async function exportAll(count) {
  const status = byId('history-status');
  const error = byId('history-error');
  say(error, '');
  say(status, '正在导出全部历史记录……');
  progress(0, null, '导出进度');
  try {
    const name = await download(await fetch('/api/history/export', { cache: 'no-store' }));
    say(status, `已导出全部 ${count} 条历史记录到文件 ${name}。`);
  } catch (err) {
    say(status, '');
    say(error, `导出失败：${err.message}`);
  } finally {
    progress(false);
  }
}

// 导出所选: the records picked (`ids`), as a backup file of their own.
export async function exportPicked(ids) {
  const status = byId('history-status');
  const error = byId('history-error');
  const n = ids.length;
  say(error, '');
  say(status, `正在导出选中的 ${n} 条记录……`);
  progress(0, null, '导出进度');
  try {
    const body = new URLSearchParams({ ids: ids.join(',') });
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
async function importFile(file, refresh) {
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

// The backup's buttons, the file chooser and the progress bar; `count()` is
// the number of records the list shows, `refresh()` lists them again.
export function bindBackup({ count, refresh }) {
  const picker = el('input', { type: 'file', id: 'backup-file', accept: '.json,application/json', hidden: true });
  const exportButton = el('button', { type: 'button', id: 'btn-export-all', title: '把全部历史记录保存为一个备份文件' }, '导出全部');
  const importButton = el('button', { type: 'button', id: 'btn-import', title: '从备份文件导入历史记录，已有的不会重复' }, '导入');
  const bar = el('progress', { id: 'backup-progress', className: 'backup-progress', hidden: true });
  byId('btn-clear').before(el('div', { className: 'backup', role: 'group', 'aria-label': '备份' }, exportButton, importButton, picker));
  byId('history-status').after(bar);
  exportButton.addEventListener('click', () => exportAll(count()));
  importButton.addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    const [file] = picker.files;
    picker.value = '';
    if (file) importFile(file, refresh);
  });
}
