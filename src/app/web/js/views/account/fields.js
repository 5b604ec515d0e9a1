// The pieces the account forms are made of: a labelled input and a form
// whose button is disabled while its request is out.
import { el } from '../../dom.js';

let fieldSeq = 0;

// A labelled text input: {input, node}.
export function field(label, props) {
  const id = `acc-f${++fieldSeq}`;
  const input = el('input', { id, type: 'text', maxLength: 100, ...props });
  return { input, node: el('div', 'field', el('label', { htmlFor: id }, label), input) };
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
