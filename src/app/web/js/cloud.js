// The page's side of the cloud account: the relay calls ("/cloud/…"), who is
// logged in, and the words for a cloud outcome.
//
// The login lives in the server's saved login (auth.json, reported by
// "/cloud/status") or, for a login that was not to be remembered, only in
// this module's memory for as long as the page is open. The password is
// never kept anywhere: it goes out in the login or register request and the
// forms drop it after that. Nothing here touches the page's storage.
//
// Each relay route answers its `data` in one shape, whatever the service
// sent (see src/app/api/cloud_routes.hpp); the page reads exactly that.
import { request } from './api.js';
import { latest } from './stale.js';

// The relay always answers with status 200 and the envelope
// {ok, msg, unreachable, data} (`busy` when the program turned the call
// away because too many were under way); a local server that cannot be reached at all
// is reported the same way, so callers handle one shape.
export async function relay(path, body) {
  try {
    const reply = body === undefined ? await request('GET', path) : await request('POST', path, { json: body });
    const result = { ok: reply.ok === true, msg: reply.msg, unreachable: reply.unreachable === true, busy: reply.busy === true, data: reply.data };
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

// The cloud part of a save reply (null when nothing was uploaded): an upload
// that could not reach the service marks the cloud offline at once, one that
// went through marks it reachable. Too many calls under way says nothing
// about the service.
export function noteSaveOutcome(outcome) {
  if (!outcome) return;
  let redraw = false;
  // A save that could not go up waits in the server's queue; the reply says
  // how many wait now, for the header.
  if (Number.isInteger(outcome.queued) && outcome.queued !== state.status.queued) {
    state.status = { ...state.status, queued: outcome.queued };
    redraw = true;
    watchQueue();
  }
  // Too many calls under way says nothing about the service.
  if (!outcome.busy && (outcome.unreachable === true) !== state.offline) {
    state.offline = outcome.unreachable === true;
    redraw = true;
  }
  if (redraw) changed();
}

// Whether `base` names a service at all. The build's placeholder address lies
// under the reserved top-level domain .invalid, which never resolves, so no
// such address is a service; an address not known yet ("") is not judged.
export function cloudConfigured(base) {
  if (!base) return true;
  try {
    const host = new URL(base).hostname.replace(/\.$/, '').toLowerCase();
    return host !== 'invalid' && !host.endsWith('.invalid');
  } catch {
    return true;  // shown as it is; the relay says what is wrong with it
  }
}

// Who is logged in: {logged, user, remembered, base, configured, offline}.
export function account() {
  const user = state.session || (state.status.logged ? state.status.auth : null);
  return {
    logged: Boolean(user),
    user: user || {},
    remembered: !state.session && Boolean(user),
    base: state.status.base,
    configured: cloudConfigured(state.status.base),
    offline: state.offline,
    queued: state.status.queued || 0,
  };
}

// While saves wait for the cloud the server uploads them on its own, so the
// count is asked again now and then until none waits.
const QUEUE_LOOK_MS = 30000;
let queueLook = null;
function watchQueue() {
  if (queueLook || !state.status.queued) return;
  queueLook = setTimeout(() => {
    queueLook = null;
    refreshStatus();
  }, QUEUE_LOOK_MS);
}

const statusAsks = latest();
let newestStatus = Promise.resolve();

// Re-reads the saved login; works offline, since the server answers it from
// its own files. A status overtaken by a newer ask is dropped, and its caller
// waits for the newest instead, so that whoever awaits this sees the login
// as it now is.
export function refreshStatus() {
  const ticket = statusAsks.next();
  newestStatus = (async () => {
    let reply = null;
    try {
      reply = await request('GET', '/cloud/status');
    } catch {
      // The local server is gone; keep what was known.
    }
    if (!statusAsks.current(ticket)) return newestStatus;
    if (reply) state.status = { logged: reply.logged === true, auth: reply.auth, base: reply.base, queued: reply.queued || 0 };
    changed();
    watchQueue();
    return undefined;
  })();
  return newestStatus;
}

// How many uploads this page has asked for: an upload gives a local record
// its cloud key, so what was learnt of the records' keys before may be out
// of date once this has grown.
let uploadsAsked = 0;
export const uploadCount = () => uploadsAsked;
function uploading(call) {
  uploadsAsked += 1;
  return call;
}

// The body of a call that acts for the logged-in user. A remembered login is
// found by the server itself; a login kept only in memory sends its token.
const withToken = (body = {}) => (state.session ? { ...body, token: state.session.token } : body);

// The token the save route uploads with: a login kept only in memory has to
// send it; a remembered one is found by the server (undefined then).
export const saveToken = () => (state.session ? state.session.token : undefined);

export const cloud = {
  captcha: () => relay('/cloud/captcha'),
  interpretConfig: () => relay('/cloud/interpret-config'),
  register: (fields) => relay('/cloud/register', fields),
  activate: (email, code) => relay('/cloud/activate-code', { email, code }),
  resend: (email, code, uuid) => relay('/cloud/resend', { email, code, uuid }),
  forgot: (email, code, uuid) => relay('/cloud/forgot', { email, code, uuid }),
  quota: () => relay('/cloud/chart/quota', withToken()),
  upload: (id) => uploading(relay('/cloud/chart/sync', withToken({ id: String(id) }))),
  uploadAll: () => uploading(relay('/cloud/chart/sync-all', withToken())),
  list: () => relay('/cloud/chart/list', withToken()),
  remove: (chartId) => relay('/cloud/chart/remove', withToken({ chartId })),
  missing: () => relay('/cloud/chart/missing', withToken()),
  restore: (chartIds) => relay('/cloud/chart/restore', withToken({ chartIds })),

  // `remember` false goes as the JSON value false, which alone tells the
  // server not to save the login.
  async login({ username, password, code, uuid, remember }) {
    const result = await relay('/cloud/login', { username, password, code, uuid, remember: remember !== false });
    if (result.ok && result.data.token) {
      const { token, userId, username: name, nickname, email } = result.data;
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

// The quota ({used, limit, remaining}, each a whole number or null) in words.
export function quotaText(quota) {
  if (!quota || quota.used === null) return '';
  if (quota.limit === null) return `云端已存 ${quota.used} 个命盘`;
  return `云端已存 ${quota.used} 个命盘，上限 ${quota.limit} 个，还可存 ${quota.remaining} 个`;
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

// The cloud part of a save reply in words. The server uploads every save
// itself, with the saved login or with the token the page sent along
// (saveToken), so the page only tells what happened.
export function saveOutcomeText(reply) {
  if (reply.cloud) return outcomeText(reply.cloud);
  return account().logged ? '' : '未登录云端账号，只保存在本机。';
}
