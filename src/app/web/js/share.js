// Sharing what the board shows: its text chart (written by the server's text
// route, the same bytes as `ziwei-cast`), a link to the page that reopens the
// chart with its chosen period, and the clipboard, with a dialog holding the
// text selected where the clipboard is refused.
import { el } from './dom.js';
import { ask } from './dialog.js';
import { currentLang } from './lang.js';

// The link's own parameters besides the chart route's: the chosen period (a
// decade by its start age, a year by its lunar year).
const PERIOD = ['decade', 'year'];
// Never in a link: what only saving takes, and the name unless asked for.
const NEVER = ['category', 'token', 'on_duplicate'];

// "#/chart?date=…&time=…[&decade=34&year=2025]": the chart route's parameters
// as the board was cast with them (empty ones left out), then the period.
export function chartHash(params, chosen, { withName = false } = {}) {
  const out = new URLSearchParams();
  for (const [name, value] of Object.entries(params || {})) {
    if (NEVER.includes(name) || PERIOD.includes(name) || (name === 'name' && !withName)) continue;
    if (value !== undefined && value !== null && String(value) !== '') out.append(name, String(value));
  }
  if (chosen && chosen.decade !== null && chosen.decade !== undefined) {
    out.append('decade', String(chosen.decade));
    if (chosen.year !== null && chosen.year !== undefined) out.append('year', String(chosen.year));
  }
  return `#/chart?${out.toString()}`;
}

// The page's whole address for a hash.
export const pageLink = (hash) => `${location.origin}${location.pathname}${hash}`;

// A link's query ("date=…&decade=34") read back: the chart route's
// parameters and the chosen period ({ decade, year }, numbers or null).
export function readChartQuery(query) {
  const search = new URLSearchParams(query);
  const params = {};
  for (const [name, value] of search) {
    if (!PERIOD.includes(name) && !NEVER.includes(name)) params[name] = value;
  }
  const number = (name) => (/^\d{1,4}$/.test(search.get(name) || '') ? Number(search.get(name)) : null);
  const decade = number('decade');
  return { params, chosen: { decade, year: decade === null ? null : number('year') } };
}

// The text route's query for the board: the chart's parameters and, for a
// chosen period, its layer (the year when one is chosen, else the decade)
// read in the lunar year the board shows.
export function textQuery(params, chosen) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params || {})) {
    if (NEVER.includes(name) || PERIOD.includes(name)) continue;
    if (value !== undefined && value !== null && String(value) !== '') query.append(name, String(value));
  }
  if (chosen && chosen.decade !== null && chosen.readYear !== null && chosen.readYear !== undefined) {
    query.append('layer', chosen.year !== null ? 'year' : 'decade');
    query.append('year', String(chosen.readYear));
  }
  return query.toString();
}

// The text chart from the server; rejects with the server's own reason.
export async function fetchText(params, chosen) {
  let res;
  try {
    // In Traditional the server writes the text (and a refusal) so, the name as typed.
    const lang = currentLang() === 'zh-Hant' ? '&lang=zh-Hant' : '';
    res = await fetch(`/api/text?${textQuery(params, chosen)}${lang}`, { cache: 'no-store' });
  } catch {
    throw new Error('无法连接本地服务，请重新启动程序');
  }
  if (res.ok) return res.text();
  const body = await res.json().catch(() => null);
  throw new Error(body?.error || `请求失败（HTTP ${res.status}）`);
}

// What the copied text holds, in words: "本命盘", "本命盘与大限（34 岁起）" …
export function textWhat(chosen) {
  if (!chosen || chosen.decade === null || chosen.readYear === null) return '本命盘';
  if (chosen.year !== null) return `本命盘与流年（农历 ${chosen.year} 年）`;
  return `本命盘与大限（${chosen.decade} 岁起）`;
}

// Puts `text` on the clipboard; true when it is there. Where the clipboard is
// refused (no permission, an address the browser does not trust), a dialog
// shows the text selected for Ctrl+C, and this resolves to false once closed.
export async function copyOrShow(text, title, hint) {
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const box = el('textarea', { id: 'dialog-copy', readOnly: true, rows: Math.min(24, text.split('\n').length + 1), value: text });
    box.setAttribute('spellcheck', 'false');
    const field = el('div', 'field', el('label', { htmlFor: 'dialog-copy' }, hint), box);
    const select = () => {
      box.focus();
      box.select();
      box.scrollTop = 0;  // the text from its first line, all of it still selected
      box.scrollLeft = 0;
    };
    await ask(title, [el('p', 'hint', '无法直接写入剪贴板（浏览器或窗口没有允许）。下面的内容已全部选中，请按 Ctrl+C 复制。'), field],
      [{ label: '完成', value: 'ok', className: 'primary' }], () => {
        select();
        setTimeout(select, 0);
      });
    return false;
  }
}

// The link dialog: the link without the name, "含姓名" adds it; "复制" copies
// it. Resolves to 'copied', 'shown' (the clipboard refused, the link shown
// selected) or null (cancelled).
export async function copyLinkDialog(params, chosen) {
  const name = String(params?.name || '').trim();
  const link = (withName) => pageLink(chartHash(params, chosen, { withName }));
  const input = el('input', { type: 'text', id: 'dialog-link', readOnly: true, value: link(false) });
  const withName = el('input', { type: 'checkbox', id: 'dialog-link-name', disabled: !name });
  const answer = await ask('复制链接', [
    el('p', 'hint', '在本机用本程序打开这个链接，会显示同一张命盘（连同选中的大限、流年）。'),
    el('div', 'field', el('label', { htmlFor: 'dialog-link' }, '链接'), input),
    el('label', { className: 'check', htmlFor: 'dialog-link-name' }, withName, name ? `含姓名（${name}）` : '含姓名（这张命盘没有姓名）'),
  ], [{ label: '复制', value: 'copy', className: 'primary' }], () => {
    withName.addEventListener('change', () => { input.value = link(withName.checked); });
    input.addEventListener('focus', () => input.select());
  });
  if (answer !== 'copy') return null;
  return (await copyOrShow(input.value, '复制链接', '链接')) ? 'copied' : 'shown';
}
