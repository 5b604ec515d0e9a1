// The board's query box: a question in the board's own words ("命宫 有
// 紫微,天府") asked of the chart the board shows. The server answers it on
// the chart it casts from the board's birth (GET /api/query); the palaces
// and stars of the evidence are marked on the board, until the box is
// cleared or the board is drawn anew.
import { request } from '../api.js';
import { el, say } from '../dom.js';
import { readChartQuery } from '../share.js';

const MARKS = ['q-palace', 'q-star'];

function clearMarks(board) {
  for (const mark of MARKS) board.querySelectorAll(`.${mark}`).forEach((n) => n.classList.remove(mark));
}

// Marks each palace and star the evidence names, by branch and by name.
function mark(board, evidence) {
  for (const e of evidence) {
    for (const p of e.palaces) board.querySelector(`.palace[data-branch="${p.branch}"]`)?.classList.add('q-palace');
    for (const s of e.stars) {
      const cell = board.querySelector(`.palace[data-branch="${s.branch}"]`);
      cell?.querySelector(`.star[data-name="${CSS.escape(s.name)}"]`)?.classList.add('q-star');
    }
  }
}

// "命宫 有 紫微,天府：紫微（寅）、天府（寅）"
function evidenceLine(e) {
  const stars = e.stars.map((s) => `${s.name}（${s.palace} ${s.branch}）`);
  const palaces = e.palaces.map((p) => `${p.name} ${p.branch}`);
  return `${e.term}：${stars.length ? stars.join('、') : palaces.join('、')}`;
}

// The birth the board shows, as its link carries it.
function boardParams() {
  const match = location.hash.match(/^#\/chart\?(.+)$/);
  return match ? readChartQuery(match[1]).params : null;
}

export function initChartQuery({ board }) {
  const text = el('input', {
    type: 'search', id: 'q-text', placeholder: '如 命宫 有 紫微,天府 且 夫妻 化忌', 'aria-describedby': 'q-hint',
  });
  const at = el('input', { type: 'date', id: 'q-at', title: '查询用到大限、小限、流年、流月时读的日期' });
  const borrow = el('input', { type: 'checkbox', id: 'q-borrow' });
  const clear = el('button', { type: 'button', id: 'q-clear' }, '清除');
  const status = el('p', { id: 'q-status', className: 'status', role: 'status' });
  const list = el('ul', { id: 'q-evidence', className: 'q-evidence' });
  const form = el('form', { id: 'q-form', className: 'query-box', 'aria-label': '命盘查询' },
    el('label', { htmlFor: 'q-text' }, '问命盘'), text,
    el('label', { htmlFor: 'q-at' }, '运限日期'), at,
    el('label', { className: 'switch' }, borrow, ' 借对宫'),
    el('button', { type: 'submit' }, '查询'), clear,
    el('p', { id: 'q-hint', className: 'hint' },
      '用命盘上的字：宫名、星名、化禄 化权 化科 化忌、庙旺、三方 四正 对 暗合 夹、飞忌 入、自化，以“且”“或”“非”连接；'
      + '大限命宫、流年化忌等要填运限日期。'),
    status, list);
  board.parentElement.querySelector('.board-overlays').after(form);

  const reset = () => {
    clearMarks(board);
    list.replaceChildren();
  };
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    reset();
    const params = boardParams();
    if (!params) return say(status, '先起盘，再问命盘。');
    if (!text.value.trim()) return say(status, '请写下要问的命盘特征。');
    const query = { ...params, q: text.value };
    if (at.value) query.at = at.value;
    if (borrow.checked) query.borrow = '1';
    say(status, '正在查询…');
    try {
      const reply = await request('GET', '/api/query', { query });
      mark(board, reply.evidence);
      list.replaceChildren(...reply.evidence.map((e) => el('li', '', evidenceLine(e))));
      say(status, reply.match ? '符合：命盘上已标出依据。' : '不符合。');
    } catch (err) {
      say(status, err.message);
    }
  });
  clear.addEventListener('click', () => {
    reset();
    text.value = '';
    say(status, '');
  });
  // A board drawn anew is another chart, or the same one without the marks.
  new MutationObserver(() => {
    list.replaceChildren();
    say(status, '');
  }).observe(board, { childList: true });
}
