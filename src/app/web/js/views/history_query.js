// The history's search by chart features: a switch "按命盘特征" beside the
// text search opens a query box with a few ready examples; while it is on,
// the list holds the records whose chart the query is true of (the server
// casts each again and asks it), paged as the list pages.
import { byId, el } from '../dom.js';

const EXAMPLES = ['命宫 有 紫微,天府', '命宫 空 且 命宫 对 有 太阳', '夫妻 化忌', '命宫 四正 有 左辅,右弼', '命宫 有一 擎羊,陀罗'];

// `refresh` lists the history again from its first page. The filter the list
// adds to its request: {query} while the switch is on and the box holds one.
export function initHistoryQuery({ refresh }) {
  const on = el('input', { type: 'checkbox', id: 'h-by-chart' });
  const text = el('input', { type: 'search', id: 'h-query', placeholder: '如 命宫 有 紫微,天府', 'aria-label': '要找的命盘特征' });
  const examples = el('div', { className: 'q-examples', role: 'group', 'aria-label': '例子' },
    ...EXAMPLES.map((q) => {
      const button = el('button', { type: 'button', className: 'link' }, q);
      button.addEventListener('click', () => {
        text.value = q;
        refresh();
      });
      return button;
    }));
  const box = el('form', { id: 'h-query-form', className: 'query-box', hidden: true },
    text, el('button', { type: 'submit' }, '查找'), examples);
  const field = el('div', { className: 'field by-chart' },
    el('label', { className: 'switch' }, on, ' 按命盘特征'), box);
  byId('h-search').closest('.history-filters').append(field);
  on.addEventListener('change', () => {
    box.hidden = !on.checked;
    if (on.checked) text.focus();
    refresh();
  });
  box.addEventListener('submit', (event) => {
    event.preventDefault();
    refresh();
  });
  return () => (on.checked && text.value.trim() ? { query: text.value.trim() } : {});
}
