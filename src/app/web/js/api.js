// Every call to the local server goes through this module.

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

async function readJson(res) {
  try {
    return await res.json();
  } catch {
    throw new ApiError(`服务器返回了无法读取的内容（HTTP ${res.status}）`, res.status);
  }
}

// Casts a chart: GET /api/chart with the birth parameters. Empty values are
// left out, so the server's defaults apply. Resolves to the chart document;
// rejects with the server's own error text.
export async function fetchChart(params) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && String(value) !== '') query.append(name, String(value));
  }
  let res;
  try {
    res = await fetch(`/api/chart?${query}`, { cache: 'no-store' });
  } catch {
    throw new ApiError('无法连接本地服务，请重新启动程序', 0);
  }
  const body = await readJson(res);
  if (!res.ok) throw new ApiError(body && body.error ? body.error : `请求失败（HTTP ${res.status}）`, res.status);
  return body;
}
