// The quota line of the logged-in view: how many charts the cloud holds and
// how many more it takes, from "/cloud/chart/quota"'s {used, limit, remaining}.
import { el } from '../../dom.js';
import { quotaText } from '../../cloud.js';

let line = null;

// A fresh, empty line for a body drawn anew.
export function quotaLine() {
  line = el('p', { className: 'quota', id: 'cloud-quota' }, '');
  return line;
}

export function showQuota(quota) {
  if (line) line.textContent = quotaText(quota);
}
