// The forms of the logged-out account view: logging in, registering,
// activating (and asking for the activation code again) and resetting a
// password. Every form keeps what was typed, except the password, which is
// dropped once a request has carried it to the service.
import { el } from '../../dom.js';
import { cloud } from '../../cloud.js';
import { captchaField } from './captcha.js';
import { field, makeForm, showFieldErrors } from './fields.js';
import { clearLines, report, sayStatus } from './lines.js';

// The tabs of the logged-out view, in order: [form name, label].
export const MODES = [['login', '登录'], ['register', '注册'], ['activate', '激活'], ['forgot', '找回密码']];

// The password is dropped from the form once a request carried it to the
// service, whatever the service answered. A request that never reached the
// service keeps it, so that "重试" can send the form again as it was typed.
function afterSent(result, passwords, captcha) {
  if (result.unreachable) return;
  for (const p of passwords) p.value = '';
  captcha.input.value = '';
  if (!result.ok || !result.data.token) captcha.load();  // the service has used this captcha up
}

function loginForm(onLoggedIn) {
  const user = field('账号', { name: 'username', autocomplete: 'username' });
  const password = field('密码', { name: 'password', type: 'password', autocomplete: 'current-password' });
  const captcha = captchaField();
  const remember = el('input', { type: 'checkbox', id: 'acc-remember', name: 'remember', checked: true });
  const send = async () => {
    const result = await cloud.login({
      username: user.input.value.trim(), password: password.input.value,
      code: captcha.input.value.trim(), uuid: captcha.uuid, remember: remember.checked,
    });
    afterSent(result, [password.input], captcha);
    if (!report(result, send, result.msg || '登录成功')) return;
    onLoggedIn();
  };
  const form = makeForm('account-form', [user.node, password.node, captcha.node,
    el('div', 'field check', remember, el('label', { htmlFor: 'acc-remember' }, '记住登录')),
    el('p', 'hint', '不勾选时，关闭程序后需要重新登录。')], '登录', send);
  return { form, captcha, user: user.input };
}

// What the register form asks of a password, said before it is typed.
const PASSWORD_MIN = 6;
const PASSWORD_RULES = `密码至少 ${PASSWORD_MIN} 个字符，区分大小写。`;
const chars = (text) => [...text].length;

// Each field of the register form checked on its own, so that every mistake
// shows at its field at once: [field, message or ''].
function registerChecks({ user, password, again, email, captcha }) {
  const pw = password.input.value;
  const mail = email.input.value.trim();
  let pwError = '';
  if (!pw) pwError = '请填写密码';
  else if (chars(pw) < PASSWORD_MIN) pwError = `密码至少要 ${PASSWORD_MIN} 个字符，现在只有 ${chars(pw)} 个`;
  let againError = '';
  if (!again.input.value) againError = '请再输入一次密码';
  else if (again.input.value !== pw) againError = '两次输入的密码不一致';
  let mailError = '';
  if (!mail) mailError = '请填写邮箱，激活码会发到这个邮箱';
  else if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(mail)) mailError = '邮箱格式不对，应像 name@example.com 这样';
  return [
    [user, user.input.value.trim() ? '' : '请填写账号'],
    [password, pwError],
    [again, againError],
    [email, mailError],
    [captcha, captcha.input.value.trim() ? '' : '请填写图片里的验证码'],
  ];
}

// `onRegistered({username, email, msg})` follows a registration the service took.
function registerForm(onRegistered) {
  const user = field('账号', { name: 'username', autocomplete: 'username' });
  const password = field('密码', { name: 'password', type: 'password', autocomplete: 'new-password' }, PASSWORD_RULES);
  const again = field('确认密码', { name: 'confirm', type: 'password', autocomplete: 'new-password' });
  const email = field('邮箱', { name: 'email', type: 'email', autocomplete: 'email' });
  const nickname = field('昵称', { name: 'nickname', placeholder: '可不填' });
  const captcha = captchaField();
  const send = async () => {
    clearLines();
    if (!showFieldErrors(registerChecks({ user, password, again, email, captcha }))) return;
    const result = await cloud.register({
      username: user.input.value.trim(), password: password.input.value, email: email.input.value.trim(),
      code: captcha.input.value.trim(), uuid: captcha.uuid, nickname: nickname.input.value.trim(),
    });
    afterSent(result, [password.input, again.input], captcha);
    if (!report(result, send)) return;
    onRegistered({ username: user.input.value.trim(), email: email.input.value.trim(), msg: result.msg });
  };
  const form = makeForm('account-form', [user.node, password.node, again.node, email.node, nickname.node, captcha.node],
    '注册', send);
  return { form, captcha };
}

// Activation by the mailed code, and a second form that asks for the code again.
function activateForms(onActivated) {
  const email = field('邮箱', { name: 'email', type: 'email', autocomplete: 'email' });
  const code = field('激活码', { name: 'activation', autocomplete: 'one-time-code', maxLength: 20 });
  const activate = async () => {
    const result = await cloud.activate(email.input.value.trim(), code.input.value.trim());
    if (!report(result, activate)) return;
    code.input.value = '';
    onActivated(result.msg);
  };
  const captcha = captchaField();
  const resend = async () => {
    const result = await cloud.resend(email.input.value.trim(), captcha.input.value.trim(), captcha.uuid);
    afterSent(result, [], captcha);
    report(result, resend, result.msg || '激活码已重新发送');
  };
  const form = el('div', 'account-forms',
    makeForm('account-form', [email.node, code.node], '激活', activate),
    makeForm('account-form resend', [el('p', 'hint', '没收到激活码？填上面的邮箱和下面的验证码，再发一次。'), captcha.node],
      '重新发送激活码', resend));
  return { form, captcha, email: email.input };
}

function forgotForm() {
  const email = field('邮箱', { name: 'email', type: 'email', autocomplete: 'email' });
  const captcha = captchaField();
  const send = async () => {
    const result = await cloud.forgot(email.input.value.trim(), captcha.input.value.trim(), captcha.uuid);
    afterSent(result, [], captcha);
    report(result, send, result.msg || '重置密码的邮件已发送');
  };
  const form = makeForm('account-form', [el('p', 'hint', '填写注册时的邮箱，按邮件里的说明重设密码。'), email.node, captcha.node],
    '发送重置邮件', send);
  return { form, captcha };
}

// The four forms, made once so that they keep what was typed:
// {login, register, activate, forgot}, each {form, captcha, …}. `show(name)`
// switches the tab; `onLoggedIn()` follows a login.
export function makeForms({ show, onLoggedIn }) {
  const forms = {
    login: loginForm(onLoggedIn),
    // On to activation, with the e-mail address and the account carried over.
    register: registerForm(({ username, email, msg }) => {
      forms.activate.email.value = email;
      forms.login.user.value = username;
      show('activate');
      sayStatus(`${msg || '注册成功'}。请填写邮件里的激活码。`);
    }),
    activate: activateForms((msg) => {
      show('login');
      sayStatus(`${msg || '激活成功'}`);
    }),
    forgot: forgotForm(),
  };
  return forms;
}
