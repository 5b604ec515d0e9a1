// The saved pairings in the history: each opens its 合盘 or is deleted.
import { api } from '../api.js';
import { byId, el, minutes, say } from '../dom.js';
import { confirmStep } from '../dialog.js';
import { typed } from '../lang.js';
import { displayName } from '../texts.js';
import { firstLine } from './record.js';
import { latest } from '../stale.js';

const lists = latest();

function pairRow(p, open, refresh) {
  const names = `${displayName(p.a_name)} 与 ${displayName(p.b_name)}`;
  const openButton = el('button', { type: 'button', className: 'pair-open' }, '打开');
  const deleteButton = el('button', { type: 'button', className: 'pair-delete danger' }, '删除');
  openButton.addEventListener('click', () => open({ id: p.a_id }, { id: p.b_id }));
  deleteButton.addEventListener('click', async () => {
    if (!await confirmStep('删除合盘', `删除合盘“${names}”？两条记录仍会保留。`)) return;
    try {
      await api.deletePair(p.id);
      say(byId('history-status'), `已删除合盘“${names}”。`);
    } catch (err) {
      say(byId('history-error'), `删除合盘失败：${err.message}`);
    }
    refresh();
  });
  const note = firstLine(p.note);
  return el('li', { className: 'pair-row', dataset: { id: p.id } },
    typed(el('span', 'pair-names', names)),
    note ? typed(el('span', 'pair-note', note)) : null,
    el('span', 'pair-when', minutes(p.updated_at)),
    el('span', 'pair-actions', openButton, deleteButton));
}

// Lists the saved pairings; `open(a, b)` shows one.
export async function showPairs(open) {
  const turn = lists.next();
  let items;
  try {
    items = (await api.pairs()).items;
  } catch (err) {
    if (lists.current(turn)) say(byId('history-error'), `读取已存合盘失败：${err.message}`);
    return;
  }
  if (!lists.current(turn)) return;
  const refresh = () => showPairs(open);
  byId('pairs-empty').hidden = items.length > 0;
  byId('pair-list').replaceChildren(...items.map((p) => pairRow(p, open, refresh)));
}
