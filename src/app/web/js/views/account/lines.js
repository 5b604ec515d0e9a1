// The account view's message lines: the offline notice with its "重试", the
// error line and the status line, and report(), which shows in them how a
// relay call went.
import { el, say } from '../../dom.js';

const OFFLINE_HINT = '登录状态不受影响，本机的起盘和历史记录照常可用。';

let lines;  // {offline, offlineText, retry, error, status}

// Makes the lines once; the view places the nodes returned.
export function messageLines() {
  const offlineText = el('span', '');
  const retry = el('button', { type: 'button' }, '重试');
  lines = {
    offline: el('div', { className: 'notice offline', id: 'account-offline', role: 'status', hidden: true }, offlineText, retry),
    offlineText,
    retry,
    error: el('p', { className: 'error', id: 'account-error', role: 'alert', hidden: true }),
    status: el('p', { className: 'status', id: 'account-status', role: 'status' }),
  };
  return [lines.offline, lines.error, lines.status];
}

export function clearLines(keepStatus = false) {
  lines.offline.hidden = true;
  say(lines.error, '');
  if (!keepStatus) say(lines.status, '');
}

export const sayStatus = (text) => say(lines.status, text);

// Shows how a relay call went: a refusal in the error line, an unreachable
// service as the offline notice whose "重试" runs `retry`; a success replaces
// them with `success` when there are words for it, and else leaves the lines
// alone (a fresh captcha says nothing). `keepStatus`: a failure leaves the
// status line as it is (a captcha that could not be fetched after a logout
// does not hide "已退出登录"). True for a success.
export function report(result, retry, success, keepStatus = false) {
  if (result.ok) {
    if (success) {
      clearLines();
      say(lines.status, success);
    }
    return true;
  }
  clearLines(keepStatus);
  if (result.unreachable) {
    // Too many calls under way is no sign of a service out of reach.
    const why = result.busy ? `${result.msg}。` : `云端服务暂时连不上（${result.msg}）。`;
    lines.offlineText.textContent = `${why}${OFFLINE_HINT}`;
    lines.retry.onclick = () => {
      clearLines();
      retry();
    };
    lines.offline.hidden = false;
  } else {
    say(lines.error, result.msg);
  }
  return false;
}
