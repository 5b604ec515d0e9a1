// The pieces the account forms are made of: a labelled input and a form
// whose button is disabled while its request is out.
import { el } from '../../dom.js';

let fieldSeq = 0;

// A labelled text input with its own error line, and a hint under it when
// `hint` is given (read before typing, and by a screen reader with the
// field): {input, node, error(text)}; error('') clears the error, and so
// does typing in the field.
export function field(label, props, hint) {
  const id = `acc-f${++fieldSeq}`;
  const input = el('input', { id, type: 'text', maxLength: 100, ...props });
  const help = hint ? el('p', { className: 'hint field-hint', id: `${id}-hint` }, hint) : null;
  const wrong = el('p', { className: 'field-error', id: `${id}-error`, hidden: true });
  const describe = () => {
    const ids = [help && help.id, !wrong.hidden && wrong.id].filter(Boolean);
    if (ids.length) input.setAttribute('aria-describedby', ids.join(' '));
    else input.removeAttribute('aria-describedby');
  };
  const error = (text) => {
    wrong.textContent = text || '';
    wrong.hidden = !text;
    if (text) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
    describe();
  };
  input.addEventListener('input', () => error(''));
  describe();
  return { input, error, node: el('div', 'field', el('label', { htmlFor: id }, label), input, help, wrong) };
}

// Shows every field's own error at once ([field, text] pairs, text '' for a
// field that is right) and puts the focus on the first wrong one; true when
// none is wrong.
export function showFieldErrors(checks) {
  for (const [f, text] of checks) f.error(text);
  const first = checks.find(([, text]) => text);
  first?.[0].input.focus();
  return !first;
}

// A form whose submit runs `send` while its button is disabled.
export function makeForm(className, children, buttonText, send) {
  const button = el('button', { type: 'submit', className: 'primary' }, buttonText);
  const form = el('form', { className, noValidate: true, autocomplete: 'off' }, ...children, button);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    button.disabled = true;
    try {
      await send();
    } finally {
      button.disabled = false;
    }
  });
  return form;
}
