// The cloud copies of the charts while logged in: the quota line, the count,
// "全部上传", "刷新" and the list with a confirmed removal on each row.
// Quota and list load together; a load that a newer one has overtaken, or
// that was asked for before the section was drawn anew, is dropped.
import { el, minutes } from '../../dom.js';
import { confirmStep } from '../../dialog.js';
import { cloud } from '../../cloud.js';
import { latest } from '../../stale.js';
import { clearLines, report } from './lines.js';
import { quotaLine, showQuota } from './quota.js';

const loads = latest();
let parts = null;  // {count, list} of the section drawn last

// {total, rows: [{chartId, clientChartId, title, updatedAt}]} as the list shows it.
function showList({ total, rows }) {
  parts.count.textContent = `共 ${total} 个`;
  parts.list.replaceChildren(...rows.map(cloudRow));
  if (!rows.length) parts.list.append(el('li', 'muted', '云端还没有命盘。'));
}

function cloudRow(c) {
  const title = c.title || '未命名';
  return el('li', { className: 'cloud-row', dataset: { chartId: c.chartId } },
    el('span', 'cloud-title', title),
    el('span', 'cloud-time', c.updatedAt ? `更新于 ${minutes(c.updatedAt)}` : ''),
    el('button', { type: 'button', className: 'link danger', onclick: () => removeCloud(c), 'aria-label': `删除云端命盘 ${title}` }, '删除'));
}

// Quota and list together; the first failure is what the lines show.
export async function loadCloud() {
  const ticket = loads.next();
  const [quota, list] = await Promise.all([cloud.quota(), cloud.list()]);
  if (!loads.current(ticket) || !parts) return false;
  if (quota.ok) showQuota(quota.data);
  if (list.ok) showList(list.data);
  const failed = [quota, list].find((r) => !r.ok);
  if (failed) report(failed, loadCloud);
  return !failed;
}

// Loads on their way have nowhere to go any more (the view shows the forms).
export function dropCloud() {
  loads.drop();
  parts = null;
}

async function uploadAll() {
  const result = await cloud.uploadAll();
  if (!result.ok) return report(result, uploadAll);
  const { synced, skipped } = result.data;
  const words = synced !== null ? `已上传 ${synced} 个命盘，跳过 ${skipped} 个。` : `${result.msg || '已上传'}。`;
  report(result, uploadAll, words);
  await loadCloud();
}

async function removeCloud(c) {
  const title = c.title || '未命名';
  if (!await confirmStep('删除云端命盘', `从云端删除“${title}”？本机的历史记录不受影响。`)) return;
  const result = await cloud.remove(c.chartId);
  if (!report(result, () => removeCloud(c), `已从云端删除“${title}”。`)) return;
  await loadCloud();
}

// The section, drawn empty: loadCloud() fills it.
export function cloudSection() {
  loads.drop();
  parts = {
    count: el('p', { className: 'count', id: 'cloud-count' }, ''),
    list: el('ul', { className: 'cloud-list', id: 'cloud-list', 'aria-label': '云端命盘' }),
  };
  return el('section', 'account-cloud',
    el('div', 'cloud-head', el('h3', '', '云端命盘'), parts.count),
    quotaLine(),
    el('div', 'cloud-actions',
      el('button', { type: 'button', className: 'primary', onclick: uploadAll }, '全部上传'),
      el('button', { type: 'button', onclick: () => { clearLines(); loadCloud(); } }, '刷新')),
    el('p', 'hint', '“全部上传”把本机历史记录里的命盘都复制到云端；也可以在历史记录里逐条上传。'),
    parts.list);
}
