// The records picked across the history's pages, and what is done to them
// together: 分类, 删除, 上传 and 导出所选. The picks are kept here; every
// change runs through the history's `act`.
import { api } from '../api.js';
import { byId, say } from '../dom.js';
import { confirmStep } from '../dialog.js';
import { displayName } from '../texts.js';
import { cloud } from '../cloud.js';
import { askCategory, categoryLabel } from './history_categories.js';
import { exportPicked } from './history_backup.js';

const picked = new Map();  // id -> the record's row as listed, across pages
let act = async () => {};

export const isPicked = (id) => picked.has(id);

export function showPicked() {
  const n = picked.size;
  byId('h-picked').textContent = n ? `已选中 ${n} 条` : '未选中记录';
  byId('h-picked-pair').disabled = n !== 2;  // 合盘 reads exactly two
  for (const id of ['h-picked-category', 'h-picked-export', 'h-picked-upload', 'h-picked-delete', 'h-picked-clear']) byId(id).disabled = n === 0;
  const boxes = [...document.querySelectorAll('#history-list .rec-pick')];
  const pageAll = byId('h-pick-page');
  pageAll.checked = boxes.length > 0 && boxes.every((b) => b.checked);
  pageAll.indeterminate = !pageAll.checked && boxes.some((b) => b.checked);
}

export function pick(r, on) {
  if (on) picked.set(r.id, r);
  else picked.delete(r.id);
}

export const pickedIds = () => [...picked.keys()];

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

// `run(change, describe)`: the history's way of making a change.
export function bindPicked(run) {
  act = run;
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
  byId('h-picked-export').addEventListener('click', () => exportPicked(pickedIds()));
  byId('h-picked-clear').addEventListener('click', () => {
    picked.clear();
    for (const box of document.querySelectorAll('#history-list .rec-pick')) box.checked = false;
    showPicked();
  });
}
