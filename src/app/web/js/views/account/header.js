// The header's cloud line: logged in or not, as whom, with which service,
// and whether the service was just found unreachable.
import { byId, el } from '../../dom.js';

export function headerStatus(who) {
  const node = byId('cloud-status');
  if (!who.base) {
    // The saved login and the service's address are not known yet: no claim.
    node.textContent = '';
    return;
  }
  node.classList.toggle('unset', !who.configured);
  document.body.classList.toggle('cloud-logged', who.logged && who.configured);
  if (!who.configured) {
    // No service is named yet: nothing to be logged in to, nothing offline,
    // and the placeholder address is no host to show.
    node.textContent = '云端未设置';
    node.title = '还没有设置云端服务的地址；点这里看怎样设置';
    node.classList.remove('logged');
    return;
  }
  let host = who.base;
  try { host = new URL(who.base).host; } catch { /* shown as it is */ }
  const name = who.user.nickname || who.user.username || '';
  node.textContent = who.logged ? `已登录：${name}` : '未登录云端';
  node.append(el('span', 'cloud-host', host ? ` · ${host}` : ''));
  if (who.offline) node.append(el('span', 'cloud-offline', '离线'));
  if (who.queued > 0) node.append(el('span', { className: 'cloud-queued', title: '这些保存还没有上传到云端，云端能连上时会自动上传' }, `待同步 ${who.queued}`));
  node.title = `云端服务 ${who.base}`;
  node.classList.toggle('logged', who.logged);
  document.body.classList.toggle('cloud-logged', who.logged);
}
