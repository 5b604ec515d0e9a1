// Comparing the candidate hours of a birth whose hour is uncertain: the
// board's birth cast at every double hour of a span (all, 上午, 下午, 夜间),
// one small board per candidate (命宫 and its stars, 身宫, 局, the decade
// now), what changed from the hour before marked (where 命宫 moved, which
// major stars stand in another palace), a query that keeps the candidates it
// is true of, and a click that opens a candidate as the board. Every fact
// comes from GET /api/hours.
import { request } from '../api.js';
import { el, say } from '../dom.js';
import { readChartQuery } from '../share.js';

const SPANS = [['全部', '全部时辰'], ['上午', '上午'], ['下午', '下午'], ['夜间', '夜间']];

function boardParams() {
  const match = location.hash.match(/^#\/chart\?(.+)$/);
  return match ? readChartQuery(match[1]).params : null;
}

function changeText(change) {
  if (!change) return '';
  const parts = [];
  if (change.ming_moved) parts.push('命宫移动');
  if (change.stars.length) parts.push(change.stars.map((s) => `${s.name} ${s.from}→${s.to}`).join('，'));
  return parts.length ? `比${change.from}时：${parts.join('；')}` : `与${change.from}时相同`;
}

function card(c, change) {
  const open = el('button', { type: 'button', className: 'link' }, '在命盘中打开');
  open.addEventListener('click', () => {
    location.hash = `#/chart?${new URLSearchParams(c.params).toString()}`;
  });
  const decade = c.decade
    ? `${c.decade.childhood ? '童限' : '大限'} ${c.decade.start_age}–${c.decade.end_age}（${c.decade.branch}）` : '—';
  return el('article', { className: `hour-card${c.match === false ? ' no-match' : ''}`, dataset: { shichen: c.shichen } },
    el('h4', '', `${c.shichen}时`),
    el('p', 'h-ming', `命宫 ${c.ming.branch}：${c.ming.stars.length ? c.ming.stars.join(' ') : '空宫'}`),
    el('p', '', `身宫 ${c.shen}，${c.ju}`),
    el('p', '', decade),
    el('p', { className: `h-change${change && (change.ming_moved || change.stars.length) ? ' moved' : ''}` }, changeText(change)),
    open);
}

export function initHoursView({ board }) {
  const span = el('select', { id: 'hours-span', 'aria-label': '比较的范围' },
    ...SPANS.map(([value, label]) => el('option', { value }, label)));
  const query = el('input', { type: 'search', id: 'hours-query', placeholder: '只看符合的，如 命宫 有 紫微', 'aria-label': '只看符合的命盘' });
  const status = el('p', { id: 'hours-status', className: 'status', role: 'status' });
  const grid = el('div', { id: 'hours-grid', className: 'hours-grid' });
  const print = el('button', { type: 'button' }, '打印');
  const close = el('button', { type: 'button' }, '关闭');
  const panel = el('section', { id: 'hours-panel', className: 'hours-panel', hidden: true, 'aria-label': '并排比较' },
    el('h3', '', '比较时辰'),
    el('form', { className: 'query-box' }, span, query, el('button', { type: 'submit' }, '比较'), print, close),
    status, grid);
  const opener = el('button', { type: 'button', id: 'btn-hours', title: '时辰不确定时，把几个时辰的命盘并排比较' }, '比较时辰');
  // Below the board and its query box, out of the way of the board's keys.
  const place = board.parentElement.querySelector('#q-form') || board.parentElement.querySelector('.board-overlays');
  place.after(el('div', { className: 'hours-open' }, opener), panel);

  const show = async () => {
    const params = boardParams();
    if (!params) return say(status, '先起盘，再比较时辰。');
    const asked = { ...params, hours: span.value };
    delete asked.time;
    delete asked.shichen;
    if (query.value.trim()) asked.q = query.value.trim();
    say(status, '正在排出各时辰的命盘…');
    try {
      const reply = await request('GET', '/api/hours', { query: asked });
      grid.replaceChildren(...reply.hours.map((c, i) => card(c, i > 0 ? reply.changes[i - 1] : null)));
      const kept = reply.hours.filter((c) => c.match !== false).length;
      say(status, asked.q ? `${reply.hours.length} 个时辰中 ${kept} 个符合。` : `${reply.hours.length} 个时辰。`);
    } catch (err) {
      say(status, err.message);
    }
  };
  opener.addEventListener('click', () => {
    panel.hidden = false;
    show();
  });
  panel.querySelector('form').addEventListener('submit', (event) => {
    event.preventDefault();
    show();
  });
  span.addEventListener('change', show);
  close.addEventListener('click', () => { panel.hidden = true; });
  // The printout is the comparison alone, on one page.
  print.addEventListener('click', () => {
    document.body.classList.add('print-hours');
    window.print();
    document.body.classList.remove('print-hours');
  });
}
