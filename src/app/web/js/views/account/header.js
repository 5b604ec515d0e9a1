// The header's cloud line: logged in or not, as whom, with which service,
// and whether the service was just found unreachable.
import { byId, el } from '../../dom.js';

export function headerStatus(who) {
  const node = byId('cloud-status');
  let host = who.base;
  try { host = new URL(who.base).host; } catch { /* shown as it is */ }
  const name = who.user.nickname || who.user.username || '';
  node.textContent = who.logged ? `已登录：${name}` : '未登录云端';
  node.append(el('span', 'cloud-host', host ? ` · ${host}` : ''));
  if (who.offline) node.append(el('span', 'cloud-offline', '离线'));
  node.title = `云端服务 ${who.base}`;
  node.classList.toggle('logged', who.logged);
  document.body.classList.toggle('cloud-logged', who.logged);
}
