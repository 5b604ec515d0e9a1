// A captcha field with its image; a click on the image fetches a new one.
// Only the captcha asked for last is shown: a reply that a newer fetch has
// overtaken, or that was asked for before the view was shown again, is
// dropped, so the image, its id and the answer typed always belong together.
import { el } from '../../dom.js';
import { cloud } from '../../cloud.js';
import { latest } from '../../stale.js';
import { field } from './fields.js';
import { report } from './lines.js';

// {node, input, uuid, fresh, load(), stale()}.
export function captchaField() {
  const answer = field('验证码', { name: 'code', autocomplete: 'off', maxLength: 10, spellcheck: false });
  const img = el('img', { className: 'captcha-img', alt: '', width: 120, height: 40 });
  const refresh = el('button', { type: 'button', className: 'captcha', title: '看不清？换一张', 'aria-label': '换一张图片' }, img);
  const fetches = latest();
  // `fresh`: a captcha has been asked for since the view was last shown.
  const captcha = { uuid: '', input: answer.input, error: answer.error, fresh: false };
  // The view is shown again: whatever was fetched before is not offered as current.
  captcha.stale = () => {
    fetches.drop();
    captcha.fresh = false;
    delete img.dataset.uuid;
  };
  captcha.load = async () => {
    const ticket = fetches.next();
    captcha.fresh = true;
    delete img.dataset.uuid;  // until the new one is here
    const result = await cloud.captcha();
    if (!fetches.current(ticket)) return;
    if (!report(result, captcha.load, '', true)) return;
    captcha.uuid = result.data.uuid;
    img.dataset.uuid = captcha.uuid;
    if (result.data.img) img.src = result.data.img;
    else img.removeAttribute('src');
    captcha.input.value = '';
  };
  refresh.addEventListener('click', captcha.load);
  const row = el('div', 'captcha-row', answer.input, refresh);
  const [label, ...rest] = [...answer.node.children];  // the input is in the row now
  answer.node.replaceChildren(label, row, ...rest);
  captcha.node = answer.node;
  return captcha;
}
