// The page's side of the cloud account: the relay calls ("/cloud/…"), who is
// logged in, and the words for a cloud outcome.
//
// The login lives in the server's saved login (auth.json, reported by
// "/cloud/status") or, for a login that was not to be remembered, only in
// this module's memory for as long as the page is open. The password is
// never kept anywhere: it goes out in the login or register request and the
// forms drop it after that. Nothing here touches the page's storage.
import { request } from './api.js';

// The relay always answers with status 200 and the envelope
// {ok, msg, unreachable, data}; a local server that cannot be reached at all
// is reported the same way, so callers handle one shape.
export async function relay(path, body) {
  try {
    const reply = body === undefined ? await request('GET', path) : await request('POST', path, { json: body });
    const result = { ok: reply.ok === true, msg: reply.msg || '', unreachable: reply.unreachable === true, data: reply.data || {} };
    noteReachable(result);
    return result;
  } catch (err) {
    return { ok: false, msg: err.message, unreachable: false, data: {}, local: true };
  }
}

const state = {
  status: { logged: false, auth: {}, base: '' },  // as "/cloud/status" last said
  session: null,      // {token, userId, username, nickname, email} of a login not remembered
  offline: false,     // the last cloud call found the service unreachable
};
const listeners = new Set();

function changed() {
  for (const fn of listeners) fn(account());
}

// Calls fn(account) now and after every change of the login or of reachability.
export function onAccountChange(fn) {
  listeners.add(fn);
  fn(account());
}

function noteReachable(result) {
  const offline = result.unreachable;
  if (offline !== state.offline) {
    state.offline = offline;
    changed();
  }
}

// Who is logged in: {logged, user, remembered, base, offline}.
export function account() {
  const user = state.session || (state.status.logged ? state.status.auth : null);
  return {
    logged: Boolean(user),
    user: user || {},
    remembered: !state.session && Boolean(user),
    base: state.status.base || '',
    offline: state.offline,
  };
}

// Re-reads the saved login; works offline, since the server answers it from its own files.
export async function refreshStatus() {
  try {
    const reply = await request('GET', '/cloud/status');
    state.status = { logged: reply.logged === true, auth: reply.auth || {}, base: reply.base || '' };
  } catch {
    // The local server is gone; keep what was known.
  }
  changed();
}

// The body of a call that acts for the logged-in user. A remembered login is
// found by the server itself; a login kept only in memory sends its token.
const withToken = (body = {}) => (state.session ? { ...body, token: state.session.token } : body);

export const cloud = {
  captcha: () => relay('/cloud/captcha'),
  interpretConfig: () => relay('/cloud/interpret-config'),
  register: (fields) => relay('/cloud/register', fields),
  activate: (email, code) => relay('/cloud/activate-code', { email, code }),
  resend: (email, code, uuid) => relay('/cloud/resend', { email, code, uuid }),
  forgot: (email, code, uuid) => relay('/cloud/forgot', { email, code, uuid }),
  quota: () => relay('/cloud/chart/quota', withToken()),
  upload: (id) => relay('/cloud/chart/sync', withToken({ id: String(id) })),
  uploadAll: () => relay('/cloud/chart/sync-all', withToken()),
  list: () => relay('/cloud/chart/list', withToken()),
  remove: (chartId) => relay('/cloud/chart/remove', withToken({ chartId: String(chartId) })),

  // `remember` false goes as the JSON value false, which alone tells the
  // server not to save the login.
  async login({ username, password, code, uuid, remember }) {
    const result = await relay('/cloud/login', { username, password, code, uuid, remember: remember !== false });
    if (result.ok && result.data.token) {
      const { token, userId = null, username: name = null, nickname = null, email = null } = result.data;
      state.session = remember === false ? { token, userId, username: name, nickname, email } : null;
      await refreshStatus();
    }
    return result;
  },

  async logout() {
    const result = await relay('/cloud/logout', withToken());
    if (result.ok) state.session = null;
    await refreshStatus();
    return result;
  },
};

// The service's quota object in words. Its members are the service's
// business; the usual ones are named, anything else is shown as it came.
export function quotaText(quota) {
  if (!quota || typeof quota !== 'object') return '';
  const { used, limit, remaining } = quota;
  if (used !== undefined && limit !== undefined) {
    const left = remaining !== undefined ? remaining : Math.max(0, Number(limit) - Number(used));
    return `云端已存 ${used} 个命盘，上限 ${limit} 个，还可存 ${left} 个`;
  }
  const parts = Object.entries(quota).map(([k, v]) => `${k} ${typeof v === 'object' ? JSON.stringify(v) : v}`);
  return parts.length ? `云端额度：${parts.join('，')}` : '';
}

// The cloud outcome of a save, or of one upload, in words.
export function outcomeText(outcome) {
  if (!outcome) return '';
  if (outcome.ok) {
    const quota = outcome.quota ? quotaText(outcome.quota) : '';
    return `${outcome.msg || '已同步到云端'}${quota ? `（${quota}）` : ''}。`;
  }
  if (outcome.unreachable) return `${outcome.msg}`;
  return `云端没有保存：${outcome.msg || '云端保存失败'}`;
}

// Uploads one saved record and, when that worked, asks for the quota, so the
// words say what the save route's own upload would have said.
export async function uploadRecord(id) {
  const result = await cloud.upload(id);
  if (!result.ok) return result;
  const quota = await cloud.quota();
  return { ok: true, msg: '已同步到云端', quota: quota.ok ? quota.data : undefined };
}

// The cloud part of a save reply. The server uploads a save itself when a
// login is saved; a login kept only in memory uploads from here.
export async function saveOutcome(reply) {
  if (reply.cloud) return outcomeText(reply.cloud);
  const who = account();
  if (!who.logged) return '未登录云端账号，只保存在本机。';
  if (who.remembered) return '';
  return outcomeText(await uploadRecord(reply.id));
}
