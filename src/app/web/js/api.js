// The page's one channel to the local server: every call goes through request().

export class ApiError extends Error {
  constructor(message, status, body) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
  }
}

// Parameters as the server reads them: empty values are left out, so the
// server's defaults apply.
function encode(params) {
  const out = new URLSearchParams();
  for (const [name, value] of Object.entries(params || {})) {
    if (value !== undefined && value !== null && String(value) !== '') out.append(name, String(value));
  }
  return out;
}

// request('GET', '/api/charts', { query: { q } }), request('POST', '/api/charts', { form }),
// request('POST', '/cloud/login', { json }). Resolves to the reply's JSON; rejects with an
// ApiError carrying the server's own `error` text (or the relay's `msg`) and the status.
export async function request(method, path, { query, form, json, signal } = {}) {
  const qs = query ? encode(query).toString() : '';
  const init = { method, cache: 'no-store', signal, headers: {} };
  if (form) {
    init.headers['Content-Type'] = 'application/x-www-form-urlencoded;charset=UTF-8';
    init.body = encode(form).toString();
  } else if (json) {
    init.headers['Content-Type'] = 'application/json;charset=UTF-8';
    init.body = JSON.stringify(json);
  }
  let res;
  try {
    res = await fetch(qs ? `${path}?${qs}` : path, init);
  } catch (err) {
    if (err.name === 'AbortError') throw err;
    throw new ApiError('无法连接本地服务，请重新启动程序', 0);
  }
  let body;
  try {
    body = await res.json();
  } catch {
    throw new ApiError(`服务器返回了无法读取的内容（HTTP ${res.status}）`, res.status);
  }
  if (!res.ok) {
    const text = body && (body.error || body.msg);
    throw new ApiError(text || `请求失败（HTTP ${res.status}）`, res.status, body);
  }
  return body;
}

const recordPath = (id) => `/api/charts/${encodeURIComponent(id)}`;

export const api = {
  cast: (params) => request('GET', '/api/chart', { query: params }),
  board: () => request('GET', '/api/board'),
  // `period`: { at: 'YYYY-MM-DD' } or { year: lunar year }; today without it.
  luck: (params, period) => request('GET', '/api/luck', { query: { ...params, ...period } }),
  // `layer`: { layer: 'decade' | 'year', at or year }; the natal flights without it.
  flying: (params, layer) => request('GET', '/api/flying', { query: { ...params, ...layer } }),
  // `token`: the login the page holds in memory only, for the server's upload of the saved chart.
  // `onDuplicate`: 'update' (the server's default), 'new' or 'ask' (409 naming the record
  // already saved under another name, nothing written).
  save: (params, { category, token, onDuplicate } = {}) => request('POST', '/api/charts',
    { form: { ...params, category, token, on_duplicate: onDuplicate } }),
  list: ({ q, category, limit } = {}, signal) => request('GET', '/api/charts', { query: { q, category, limit }, signal }),
  // A page of the history: `find` searches, `query` keeps the charts a chart
  // query is true of, `sort` orders, `after` (the last reply's `next`) or
  // `offset` says where the page starts.
  page: ({ find, query, category, sort, limit, after, offset } = {}, signal) => request('GET', '/api/charts', {
    query: { find, query, category, sort, limit, after, offset }, signal,
  }),
  record: (id) => request('GET', recordPath(id)),
  rename: (id, name) => request('PUT', `${recordPath(id)}/name`, { form: { name } }),
  note: (id) => request('GET', `${recordPath(id)}/note`),
  setNote: (id, note) => request('PUT', `${recordPath(id)}/note`, { form: { note } }),
  refile: (id, category) => request('PUT', `${recordPath(id)}/category`, { form: { category } }),
  remove: (id) => request('DELETE', recordPath(id)),
  clear: () => request('DELETE', '/api/charts'),
  categories: () => request('GET', '/api/categories'),
  addCategory: (name) => request('POST', '/api/categories', { form: { name } }),
  renameCategory: (name, newName) => request('PUT', '/api/categories', { form: { name, new_name: newName } }),
  deleteCategory: (name, mode) => request('DELETE', '/api/categories', { form: { name, mode } }),
  // Two saved records read together: { 'a.id', 'b.id', from, to }.
  pair: (query) => request('GET', '/api/pair', { query }),
  pairs: () => request('GET', '/api/pairs'),
  savePair: (aId, bId, note) => request('POST', '/api/pairs', { form: { a_id: aId, b_id: bId, note } }),
  deletePair: (id) => request('DELETE', `/api/pairs/${encodeURIComponent(id)}`),
};

// The server's text of a pairing (format=text), for 复制文本 and print.
export async function pairText(query) {
  let res;
  try {
    res = await fetch(`/api/pair?${encode({ ...query, format: 'text' })}`, { cache: 'no-store' });
  } catch {
    throw new ApiError('无法连接本地服务，请重新启动程序', 0);
  }
  if (res.ok) return res.text();
  const body = await res.json().catch(() => null);
  throw new ApiError(body?.error || `请求失败（HTTP ${res.status}）`, res.status, body);
}
