// "从云端恢复": the cloud's charts this history lacks (by their cloud key),
// each with the birth its cloud record holds, chosen with a box each and
// brought into the history, cast again from their records as a backup
// import does (the server does all of it; the page lists and asks).
import { el, minutes } from '../../dom.js';
import { cloud } from '../../cloud.js';
import { typed } from '../../lang.js';
import { clearLines, report, sayStatus } from './lines.js';

let panel = null;  // the list of the section drawn last

// The panel, hidden until the button fills it.
export function restorePanel() {
  panel = el('div', { className: 'cloud-restore', id: 'cloud-restore', hidden: true });
  return panel;
}

// The button; `restored` runs once charts have come back (the list redraws).
export function restoreButton(restored) {
  return el('button', { type: 'button', id: 'cloud-restore-open', onclick: () => showMissing(restored) }, '从云端恢复');
}

function missingRow(c) {
  const box = el('input', { type: 'checkbox', checked: true, value: c.chartId, 'aria-label': `恢复 ${c.title || '未命名'}` });
  const title = c.title ? typed(el('span', 'cloud-title', c.title)) : el('span', 'cloud-title', '未命名');
  return el('li', 'cloud-row',
    el('label', 'cloud-main', box, title, el('span', 'cloud-birth', c.birth || '')),
    el('span', 'cloud-time', c.updatedAt ? `更新于 ${minutes(c.updatedAt)}` : ''));
}

async function showMissing(restored) {
  const shown = panel;
  clearLines();
  sayStatus('正在查看云端有哪些命盘本机没有……');
  const result = await cloud.missing();
  if (panel !== shown) return;  // the section was drawn anew meanwhile
  if (!report(result, () => showMissing(restored), result.msg)) return;
  const { rows, missing } = result.data;
  if (!rows.length) {
    panel.hidden = true;
    return;
  }
  const list = el('ul', { className: 'cloud-list', id: 'cloud-restore-list', 'aria-label': '可以恢复的云端命盘' },
    ...rows.map(missingRow));
  const chosen = () => [...list.querySelectorAll('input[type=checkbox]')].filter((b) => b.checked).map((b) => b.value);
  const go = async () => {
    const done = await cloud.restore(chosen());
    if (!report(done, go, done.msg)) return;
    panel.hidden = true;
    restored();
  };
  panel.replaceChildren(
    el('h4', '', '从云端恢复'),
    el('p', 'hint', rows.length < missing
      ? `下面是其中的 ${rows.length} 个；恢复之后再点“从云端恢复”可以看到其余的。`
      : '勾选要恢复到本机历史记录的命盘。'),
    list,
    el('div', 'cloud-actions',
      el('button', { type: 'button', className: 'primary', id: 'cloud-restore-go', onclick: go }, '恢复所选'),
      el('button', { type: 'button', onclick: () => { panel.hidden = true; } }, '取消')));
  panel.hidden = false;
}
