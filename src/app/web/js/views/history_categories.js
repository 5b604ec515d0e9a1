// The history's categories: the filter above the list, the list of
// categories with their own actions (改名, 删除), the form that adds one,
// and the dialog that asks for one. The categories listed last are kept
// here; every change runs through the history's `act`.
import { api } from '../api.js';
import { byId, el } from '../dom.js';
import { ask, askText, confirmStep } from '../dialog.js';
import { typed } from '../lang.js';

const NONE = '__none__';
export const NONE_LABEL = '未分类';
export const categoryLabel = (name) => name || NONE_LABEL;

let categories = [];
// Runs one change, shows the list as it now is and says how it went.
let act = async () => {};

function fillCategoryFilter(total) {
  const select = byId('h-category');
  const chosen = select.value;
  const options = [el('option', { value: '' }, `全部（${total}）`)];
  for (const c of categories) {
    options.push(el('option', { value: c.category || NONE }, `${categoryLabel(c.category)}（${c.n}）`));
  }
  select.replaceChildren(...options);
  // Keep the chosen filter while it still exists.
  select.value = [...select.options].some((o) => o.value === chosen) ? chosen : '';
}

function fillCategoryList() {
  const list = byId('category-list');
  list.replaceChildren(...categories.filter((c) => c.category).map((c) => el('li', '',
    typed(el('span', 'cat-name', c.category)), el('span', 'cat-n', `${c.n} 个`),
    el('button', { type: 'button', className: 'link', onclick: () => renameCategory(c) , 'aria-label': `改名 ${c.category}` }, '改名'),
    el('button', { type: 'button', className: 'link danger', onclick: () => deleteCategory(c), 'aria-label': `删除分类 ${c.category}` }, '删除'))));
  if (!list.children.length) list.append(el('li', 'muted', '还没有分类。'));
}

// Asks for a category (one listed or a new one); null when cancelled.
export async function askCategory(title, current) {
  const select = el('select', { id: 'dialog-category' },
    el('option', { value: '' }, NONE_LABEL),
    ...categories.filter((c) => c.category).map((c) => el('option', { value: c.category }, c.category)));
  select.value = current;
  const input = el('input', { type: 'text', id: 'dialog-new-category', maxLength: 40, placeholder: '或输入新分类' });
  const answer = await ask(title, [
    el('div', 'field', el('label', { htmlFor: 'dialog-category' }, '移到分类'), select),
    el('div', 'field', el('label', { htmlFor: 'dialog-new-category' }, '新分类'), input),
  ], [{ label: '确定', value: 'ok', className: 'primary' }]);
  if (answer !== 'ok') return null;
  return input.value.trim() || select.value;
}

async function addCategory(event) {
  event.preventDefault();
  const input = byId('c-new');
  await act(() => api.addCategory(input.value), (reply) => {
    input.value = '';
    return reply.dup ? `分类“${reply.name}”已经有了。` : `已添加分类“${reply.name}”。`;
  });
}

async function renameCategory(c) {
  const name = await askText(`给分类“${c.category}”改名`, '新名称', c.category);
  if (name === null) return;
  await act(() => api.renameCategory(c.category, name), (reply) => (reply.merged
    ? `已并入现有分类“${reply.name}”，移过去 ${reply.changed} 个命盘。`
    : `已改名为“${reply.name}”。`));
}

async function deleteCategory(c) {
  const buttons = [{ label: '删除分类，命盘移到未分类', value: 'move', className: 'primary' }];
  if (c.n > 0) buttons.push({ label: `连同 ${c.n} 个命盘一起删除`, value: 'purge', className: 'danger' });
  const mode = await ask(`删除分类“${c.category}”`,
    el('p', '', c.n > 0 ? `这个分类里有 ${c.n} 个命盘。` : '这个分类里没有命盘。'), buttons);
  if (!mode) return;
  if (mode === 'purge' && !await confirmStep('连同命盘删除', `删除分类“${c.category}”和其中的 ${c.n} 个命盘？删除后无法恢复。`)) return;
  await act(() => api.deleteCategory(c.category, mode), (reply) => (reply.removed
    ? `已删除分类“${reply.name}”和 ${reply.removed} 个命盘。`
    : `已删除分类“${reply.name}”，${reply.moved} 个命盘移到了未分类。`));
}

// The categories of the list just fetched, with the number of all records.
export function showCategories(list, total) {
  categories = list;
  fillCategoryFilter(total);
  fillCategoryList();
}

// `run(change, describe)`: the history's way of making a change.
export function bindCategories(run) {
  act = run;
  byId('category-add').addEventListener('submit', addCategory);
}
