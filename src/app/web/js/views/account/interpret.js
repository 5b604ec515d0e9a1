// The service's chart-interpretation offer beside the account view: its QR
// image, daily limit and response time, shown only while the service offers
// it ("/cloud/interpret-config": {qrUrl, dailyLimit, responseHours, enabled}).
import { byId, el } from '../../dom.js';
import { cloud } from '../../cloud.js';
import { latest } from '../../stale.js';

const asks = latest();

export async function loadInterpret() {
  const ticket = asks.next();
  const result = await cloud.interpretConfig();
  if (!asks.current(ticket)) return;
  const aside = byId('interpret');
  const d = result.data;
  if (!result.ok || !d.enabled) {
    aside.hidden = true;
    aside.replaceChildren();
    return;
  }
  const limit = d.dailyLimit;
  const hours = d.responseHours;
  aside.replaceChildren(
    el('h3', '', '命盘解读'),
    el('p', 'interpret-lead', '云端服务提供的人工解读：由解读老师亲自看你的命盘并回复，不是程序生成的文字；每天名额有限。'),
    d.qrUrl ? el('img', { className: 'qr', src: d.qrUrl, alt: '命盘解读二维码', width: 160, height: 160 }) : null,
    el('p', '', '扫码把命盘交给解读老师。'),
    el('dl', '',
      limit !== null ? el('dt', '', '每日名额') : null, limit !== null ? el('dd', 'daily-limit', `${limit} 位`) : null,
      hours !== null ? el('dt', '', '回复时间') : null, hours !== null ? el('dd', 'response-hours', `${hours} 小时内`) : null));
  aside.hidden = false;
}
