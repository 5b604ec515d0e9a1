// The cloud copies of the charts while logged in: the quota line, the count,
// "全部上传", "刷新" and the list with a confirmed removal on each row.
// Quota and list load together; a load that a newer one has overtaken, or
// that was asked for before the section was drawn anew, is dropped.
import { api } from '../../api.js';
import { el, minutes } from '../../dom.js';
import { confirmStep } from '../../dialog.js';
import { cloud, uploadCount } from '../../cloud.js';
import { birthText, genderText, lunarText, placeText } from '../record.js';
import { latest } from '../../stale.js';
import { typed } from '../../lang.js';
import { clearLines, report } from './lines.js';
import { quotaLine, showQuota } from './quota.js';
import { restoreButton, restorePanel } from './restore.js';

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
  return el('li', { className: 'cloud-row', dataset: { chartId: c.chartId, key: c.clientChartId } },
    el('div', 'cloud-main', c.title ? typed(el('span', 'cloud-title', title)) : el('span', 'cloud-title', title), el('span', 'cloud-birth', '')),
    el('span', 'cloud-time', c.updatedAt ? `更新于 ${minutes(c.updatedAt)}` : ''),
    el('button', { type: 'button', className: 'link danger', onclick: () => removeCloud(c), 'aria-label': `删除云端命盘 ${title}` }, '删除'));
}

// The cloud's list names its charts only; their birth data is in the local
// records they were uploaded from, found by the cloud key each record gets on
// its first upload. That key is in a record's own detail alone, so the keys
// learnt are kept: for good once a record has one (a record's key never
// changes; `created` tells a reused id), and a record without one until it
// changes or this page uploads again.
const keys = new Map();  // record id -> { key, created, updated, uploads }

function knownKey(r, uploads) {
  const k = keys.get(r.id);
  if (!k || k.created !== r.created_at) return undefined;
  if (k.key) return k.key;
  return k.updated === r.updated_at && k.uploads === uploads ? '' : undefined;
}

// The local records (history items) of the cloud keys `wanted`, by key.
async function localRecords(wanted) {
  const uploads = uploadCount();
  const { items } = await api.list({ limit: -1 });
  const found = new Map();
  const unread = [];
  for (const r of items) {
    const key = knownKey(r, uploads);
    if (key === undefined) unread.push(r);
    else if (wanted.has(key) && !found.has(key)) found.set(key, r);
  }
  // The rest are read a few at a time, newest first, until every key is found.
  let next = 0;
  const reader = async () => {
    while (next < unread.length && found.size < wanted.size) {
      const r = unread[next++];
      try {
        const { item } = await api.record(r.id);
        const key = item.client_id || '';
        keys.set(r.id, { key, created: r.created_at, updated: r.updated_at, uploads });
        if (wanted.has(key) && !found.has(key)) found.set(key, r);
      } catch {
        // deleted meanwhile: nothing to show for it
      }
    }
  };
  await Promise.all([reader(), reader(), reader(), reader()]);
  return found;
}

// Fills each cloud row's birth line from its local record.
async function showBirths(rows, ticket) {
  const wanted = new Set(rows.map((c) => c.clientChartId).filter(Boolean));
  let found;
  try {
    found = await localRecords(wanted);
  } catch {
    found = new Map();  // the local server is gone; the lines say so elsewhere
  }
  if (!loads.current(ticket) || !parts) return;
  for (const node of parts.list.querySelectorAll('.cloud-row')) {
    const line = node.querySelector('.cloud-birth');
    const r = found.get(node.dataset.key);
    if (r) {
      line.textContent = [birthText(r), genderText(r), lunarText(r), placeText(r)].filter(Boolean).join(' · ');
      line.classList.remove('unknown');
    } else {
      line.textContent = '本机没有这张命盘的记录，出生资料无从显示（可能是在别的电脑上保存的，或本机已删除）';
      line.classList.add('unknown');
    }
  }
}

// Quota and list together; the first failure is what the lines show.
export async function loadCloud() {
  const ticket = loads.next();
  const [quota, list] = await Promise.all([cloud.quota(), cloud.list()]);
  if (!loads.current(ticket) || !parts) return false;
  if (quota.ok) showQuota(quota.data);
  if (list.ok) {
    showList(list.data);
    showBirths(list.data.rows, ticket);
  }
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
      el('button', { type: 'button', onclick: () => { clearLines(); loadCloud(); } }, '刷新'),
      restoreButton(() => loadCloud())),
    el('p', 'hint', '“全部上传”把本机历史记录里的命盘都复制到云端；也可以在历史记录里逐条上传。“从云端恢复”把云端有、本机没有的命盘取回本机。'),
    restorePanel(),
    parts.list);
}
