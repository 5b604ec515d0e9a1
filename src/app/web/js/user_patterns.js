// 自定格局: the user's own patterns, a name and a query each, kept by the
// server (/api/user-patterns) and found by /api/patterns beside the built-in
// ones. The dialog lists them and takes a new one or a change; the server
// checks each and its refusal is shown at the field it names.
import { request } from './api.js';
import { byId, el } from './dom.js';
import { ask } from './dialog.js';
import { clearField, markField } from './form.js';

const FIELDS = { name: 'pattern_name', query: 'pattern_query' };

const listPatterns = () => request('GET', '/api/user-patterns');
const savePattern = (pattern) => request('PUT', '/api/user-patterns', { json: pattern });
const deletePattern = (name) => request('DELETE', '/api/user-patterns', { query: { name } });

// One pattern's line: its name, its query, and its two buttons. A deletion
// is confirmed on the button itself, so the dialog stays as it is.
function patternRow(p, onEdit, onDelete) {
  const change = el('button', { type: 'button', 'aria-label': `修改 ${p.name}` }, '修改');
  change.addEventListener('click', onEdit);
  const remove = el('button', { type: 'button', className: 'danger', 'aria-label': `删除 ${p.name}` }, '删除');
  remove.addEventListener('click', () => {
    if (remove.dataset.confirm === 'yes') return onDelete();
    remove.dataset.confirm = 'yes';
    remove.textContent = '确定删除';
    return undefined;
  });
  return el('li', 'user-pattern', el('span', 'user-pattern-name', p.name),
    el('code', 'user-pattern-query', p.query), change, remove);
}

async function openDialog() {
  let patterns = [];
  let editing = '';  // the name of the pattern being changed, '' for a new one
  const status = el('p', { className: 'hint user-patterns-status', role: 'status' });
  const list = el('ul', { className: 'user-patterns-list', 'aria-label': '已有的自定格局' });
  const nameInput = el('input', { type: 'text', id: 'up-name', name: FIELDS.name, autocomplete: 'off' });
  const queryInput = el('textarea', { id: 'up-query', name: FIELDS.query, rows: 2 });
  const saveButton = el('button', { type: 'button', className: 'primary' }, '保存格局');
  const newButton = el('button', { type: 'button' }, '新建');
  const dialogForm = () => byId('dialog-content').closest('form');

  const clearMarks = () => [nameInput, queryInput].forEach(clearField);
  const edit = (pattern) => {
    clearMarks();
    editing = pattern ? pattern.name : '';
    nameInput.value = pattern ? pattern.name : '';
    queryInput.value = pattern ? pattern.query : '';
    saveButton.textContent = pattern ? '保存修改' : '保存格局';
    nameInput.focus();
  };

  const draw = () => {
    if (!patterns.length) {
      list.replaceChildren(el('li', 'hint', '还没有自定格局'));
      return;
    }
    list.replaceChildren(...patterns.map((p) => patternRow(p, () => edit(p), async () => {
      try {
        ({ patterns } = await deletePattern(p.name));
        if (editing === p.name) edit(null);
        status.textContent = `已删除“${p.name}”`;
        draw();
      } catch (err) {
        status.textContent = `未删除：${err.message}`;
      }
    })));
  };

  const save = async () => {
    clearMarks();
    try {
      ({ patterns } = await savePattern({ name: nameInput.value, query: queryInput.value, old_name: editing || null }));
      status.textContent = `已保存“${nameInput.value}”`;
      draw();
      edit(null);
    } catch (err) {
      const field = FIELDS[err.body?.field];
      if (!field) {
        status.textContent = `未保存：${err.message}`;
        return;
      }
      markField(dialogForm(), field, err.message);
      (field === FIELDS.name ? nameInput : queryInput).focus();
    }
  };
  saveButton.addEventListener('click', save);
  newButton.addEventListener('click', () => edit(null));
  // Enter in the name saves, as the dialog's own button would close it.
  nameInput.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    save();
  });
  [nameInput, queryInput].forEach((input) => input.addEventListener('input', () => clearField(input)));

  try {
    ({ patterns } = await listPatterns());
  } catch (err) {
    status.textContent = `无法读取自定格局：${err.message}`;
  }
  draw();
  await ask('自定格局', [
    el('p', 'hint', '用查询语言写格局的条件，如“命宫 有 紫微,天府”；起盘后与内置格局一同查出，并标为自定。'),
    list,
    el('div', 'field', el('label', { htmlFor: 'up-name' }, '格局名称'), nameInput),
    el('div', 'field', el('label', { htmlFor: 'up-query' }, '格局条件'), queryInput),
    el('div', 'user-pattern-actions', saveButton, newButton),
    status,
  ], []);
}

// Puts the 自定格局 button on a line of its own under 流派设置, whose line
// has no room for a third button.
export function initUserPatterns() {
  const button = el('button', { type: 'button', id: 'btn-user-patterns', 'aria-haspopup': 'dialog' }, '自定格局');
  button.addEventListener('click', openDialog);
  byId('btn-schools').closest('.field').after(el('div', 'field schools-field', button));
}
