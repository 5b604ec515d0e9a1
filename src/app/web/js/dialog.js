// One modal dialog for every question the page asks. Escape, or the button
// "取消", closes it with no answer; a destructive step is confirmed with "确定".
import { el, byId } from './dom.js';

const dialog = () => byId('dialog');

// The question last asked, until its answer is given. A dialog's close event
// comes a task after it closes, so a question asked in between (a key pressed
// at once) must not take that event as its own answer.
let pending = null;

// Opens the dialog with a title, content nodes and buttons
// [{ label, value, className, disabled }]; resolves to the value of the button
// pressed, or null when it was cancelled. `onReady(buttons)` may wire inputs.
export function ask(title, content, buttons, onReady) {
  const box = dialog();
  byId('dialog-title').textContent = title;
  byId('dialog-content').replaceChildren(...[].concat(content).filter(Boolean));
  const nodes = buttons.map((b) => el('button', {
    type: 'submit', value: b.value, className: b.className || '', disabled: b.disabled,
  }, b.label));
  byId('dialog-buttons').replaceChildren(
    ...nodes, el('button', { type: 'submit', value: '', className: 'cancel' }, '取消'));
  // The one before was closed and waits only for its event: its answer is known now.
  if (!box.open) pending?.();
  return new Promise((resolve) => {
    const answer = () => {
      if (box.open) return;  // the event of the question before, come late
      box.removeEventListener('close', answer);
      if (pending === answer) pending = null;
      resolve(box.returnValue || null);
    };
    pending = answer;
    box.addEventListener('close', answer);
    box.returnValue = '';
    box.showModal();
    if (onReady) onReady(nodes);
    const first = box.querySelector('input, select, textarea') || nodes[0];
    first?.focus();
  });
}

// A yes-or-no question about a destructive step.
export async function confirmStep(title, text) {
  return (await ask(title, el('p', '', text), [{ label: '确定', value: 'ok', className: 'danger' }])) === 'ok';
}

// Asks for one line of text; resolves to it, or null.
export async function askText(title, label, value = '') {
  const input = el('input', { type: 'text', id: 'dialog-input', value, maxLength: 40 });
  const field = el('div', 'field', el('label', { htmlFor: 'dialog-input' }, label), input);
  const answer = await ask(title, field, [{ label: '确定', value: 'ok', className: 'primary' }]);
  return answer === 'ok' ? input.value : null;
}

// Asks for a few lines of text of at most `max` characters (counted as the
// store counts them: characters, not UTF-16 units); resolves to the text, or
// null. The count below the box says how much is left, and 确定 is off while
// the text is too long.
export async function askLines(title, label, value = '', { max, hint } = {}) {
  const box = el('textarea', { id: 'dialog-lines', rows: 8, value });
  const count = el('p', { className: 'hint', id: 'dialog-lines-count', 'aria-live': 'polite' });
  const field = el('div', 'field', el('label', { htmlFor: 'dialog-lines' }, label), box, count);
  box.setAttribute('aria-describedby', 'dialog-lines-count');
  const answer = await ask(title, [field, hint ? el('p', 'hint', hint) : null],
    [{ label: '确定', value: 'ok', className: 'primary' }], ([ok]) => {
      const update = () => {
        const n = [...box.value.trim()].length;
        const over = max && n > max;
        count.textContent = over ? `超出 ${n - max} 个字，最多 ${max} 个字` : `${n} / ${max} 字`;
        count.classList.toggle('error', Boolean(over));
        box.setAttribute('aria-invalid', String(Boolean(over)));
        ok.disabled = Boolean(over);
      };
      box.addEventListener('input', update);
      update();
    });
  return answer === 'ok' ? box.value : null;
}
