// The account view: logging in, registering, activating and resetting a
// password while logged out; the quota, "全部上传" and the cloud copies of
// the charts while logged in; the service's interpretation offer when it has
// one. An unreachable service shows a calm notice with "重试" and never ends
// the login; a refusal shows the service's own words. Every form keeps what
// was typed, except the password, which is dropped once a request has
// carried it to the service.
import { byId, el, minutes, say } from '../dom.js';
import { confirmStep } from '../dialog.js';
import { account, cloud, onAccountChange, quotaText, refreshStatus } from '../cloud.js';

let root;
let lines;          // {offline, error, status}: the view's message lines
let forms;          // the logged-out forms, made once so that they keep what was typed
let mode = 'login'; // the logged-out form shown
let shownLogged = null;

const OFFLINE_HINT = '登录状态不受影响，本机的起盘和历史记录照常可用。';

// ------------------------------------------------------------ message lines

function clearLines(keepStatus = false) {
  lines.offline.hidden = true;
  say(lines.error, '');
  if (!keepStatus) say(lines.status, '');
}

// Shows how a relay call went: a refusal in the error line, an unreachable
// service as the offline notice whose "重试" runs `retry`; a success replaces
// them with `success` when there are words for it, and else leaves the lines
// alone (a fresh captcha says nothing). `keepStatus`: a failure leaves the
// status line as it is (a captcha that could not be fetched after a logout
// does not hide "已退出登录").
function report(result, retry, success, keepStatus = false) {
  if (result.ok) {
    if (success) {
      clearLines();
      say(lines.status, success);
    }
    return true;
  }
  clearLines(keepStatus);
  if (result.unreachable) {
    lines.offlineText.textContent = `云端服务暂时连不上（${result.msg}）。${OFFLINE_HINT}`;
    lines.retry.onclick = () => {
      clearLines();
      retry();
    };
    lines.offline.hidden = false;
  } else {
    say(lines.error, result.msg);
  }
  return false;
}

// ------------------------------------------------------------ form parts

let fieldSeq = 0;
function field(label, props) {
  const id = `acc-f${++fieldSeq}`;
  const input = el('input', { id, type: 'text', maxLength: 100, ...props });
  return { input, node: el('div', 'field', el('label', { htmlFor: id }, label), input) };
}

// A captcha field with its image; a click on the image fetches a new one.
function captchaField() {
  const answer = field('验证码', { name: 'code', autocomplete: 'off', maxLength: 10, spellcheck: false });
  const img = el('img', { className: 'captcha-img', alt: '', width: 120, height: 40 });
  const refresh = el('button', { type: 'button', className: 'captcha', title: '看不清？换一张', 'aria-label': '换一张图片' }, img);
  // `fresh`: a captcha has been asked for since the view was last shown.
  const captcha = { uuid: '', input: answer.input, fresh: false };
  captcha.stale = () => {
    captcha.fresh = false;
    delete img.dataset.uuid;
  };
  captcha.load = async () => {
    captcha.fresh = true;
    delete img.dataset.uuid;  // until the new one is here
    const result = await cloud.captcha();
    if (!report(result, captcha.load, '', true)) return;
    captcha.uuid = result.data.uuid || '';
    img.dataset.uuid = captcha.uuid;
    if (result.data.img) img.src = result.data.img;
    else img.removeAttribute('src');
    captcha.input.value = '';
  };
  refresh.addEventListener('click', captcha.load);
  const row = el('div', 'captcha-row', answer.input, refresh);
  answer.node.replaceChildren(answer.node.firstChild, row);
  captcha.node = answer.node;
  return captcha;
}

// A form whose submit runs `send` while its button is disabled.
function makeForm(className, children, buttonText, send) {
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

// The password is dropped from the form once a request carried it to the
// service, whatever the service answered. A request that never reached the
// service keeps it, so that "重试" can send the form again as it was typed.
function afterSent(result, passwords, captcha) {
  if (result.unreachable) return;
  for (const p of passwords) p.value = '';
  captcha.input.value = '';
  if (!result.ok || !result.data.token) captcha.load();  // the service has used this captcha up
}

function loginForm() {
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
    render();
    loadCloud();
  };
  const form = makeForm('account-form', [user.node, password.node, captcha.node,
    el('div', 'field check', remember, el('label', { htmlFor: 'acc-remember' }, '记住登录')),
    el('p', 'hint', '不勾选时，关闭程序后需要重新登录。')], '登录', send);
  return { form, captcha, user: user.input };
}

function registerForm() {
  const user = field('账号', { name: 'username', autocomplete: 'username' });
  const password = field('密码', { name: 'password', type: 'password', autocomplete: 'new-password' });
  const again = field('确认密码', { name: 'confirm', type: 'password', autocomplete: 'new-password' });
  const email = field('邮箱', { name: 'email', type: 'email', autocomplete: 'email' });
  const nickname = field('昵称', { name: 'nickname', placeholder: '可不填' });
  const captcha = captchaField();
  const send = async () => {
    if (password.input.value !== again.input.value) {
      clearLines();
      say(lines.error, '两次输入的密码不一致');
      return;
    }
    const result = await cloud.register({
      username: user.input.value.trim(), password: password.input.value, email: email.input.value.trim(),
      code: captcha.input.value.trim(), uuid: captcha.uuid, nickname: nickname.input.value.trim(),
    });
    afterSent(result, [password.input, again.input], captcha);
    if (!report(result, send)) return;
    forms.activate.email.value = email.input.value.trim();
    forms.login.user.value = user.input.value.trim();
    show('activate');
    say(lines.status, `${result.msg || '注册成功'}。请填写邮件里的激活码。`);
  };
  const form = makeForm('account-form', [user.node, password.node, again.node, email.node, nickname.node, captcha.node],
    '注册', send);
  return { form, captcha };
}

function activateForms() {
  const email = field('邮箱', { name: 'email', type: 'email', autocomplete: 'email' });
  const code = field('激活码', { name: 'activation', autocomplete: 'one-time-code', maxLength: 20 });
  const activate = async () => {
    const result = await cloud.activate(email.input.value.trim(), code.input.value.trim());
    if (!report(result, activate)) return;
    code.input.value = '';
    show('login');
    say(lines.status, `${result.msg || '激活成功'}`);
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

const MODES = [['login', '登录'], ['register', '注册'], ['activate', '激活'], ['forgot', '找回密码']];

// ------------------------------------------------------------ logged out

function show(name) {
  mode = name;
  clearLines();
  render();
  forms[name].captcha.load();
}

function loggedOutBody() {
  const tabs = el('div', { className: 'tabs', role: 'tablist', 'aria-label': '账号操作' },
    ...MODES.map(([name, label]) => el('button', {
      type: 'button', role: 'tab', 'aria-selected': String(name === mode), onclick: () => show(name),
    }, label)));
  return [tabs, el('div', { className: 'tab-panel', role: 'tabpanel' }, forms[mode].form)];
}

// ------------------------------------------------------------ logged in

const cloudParts = {};

function loggedInBody() {
  const who = account();
  const u = who.user;
  const name = u.nickname || u.username || '云端用户';
  const facts = [['账号', u.username], ['邮箱', u.email], ['云端服务', who.base],
    ['登录保存', who.remembered ? `已保存在本机（${minutes((u.savedAt || '').replace('T', ' '))}）` : '只在这次打开时有效']];
  const card = el('section', 'account-card',
    el('h3', '', name),
    el('dl', '', ...facts.filter(([, v]) => v !== undefined && v !== null && v !== '')
      .flatMap(([k, v]) => [el('dt', '', k), el('dd', '', String(v))])),
    el('button', { type: 'button', onclick: logout }, '退出登录'));

  cloudParts.quota = el('p', { className: 'quota', id: 'cloud-quota' }, '');
  cloudParts.count = el('p', { className: 'count', id: 'cloud-count' }, '');
  cloudParts.list = el('ul', { className: 'cloud-list', id: 'cloud-list', 'aria-label': '云端命盘' });
  const sync = el('section', 'account-cloud',
    el('div', 'cloud-head', el('h3', '', '云端命盘'), cloudParts.count),
    cloudParts.quota,
    el('div', 'cloud-actions',
      el('button', { type: 'button', className: 'primary', onclick: uploadAll }, '全部上传'),
      el('button', { type: 'button', onclick: () => { clearLines(); loadCloud(); } }, '刷新')),
    el('p', 'hint', '“全部上传”把本机历史记录里的命盘都复制到云端；也可以在历史记录里逐条上传。'),
    cloudParts.list);
  return [card, sync];
}

function cloudRow(c) {
  const title = c.title || '未命名';
  const when = c.updatedAt || c.updated_at || c.updateTime || '';
  return el('li', { className: 'cloud-row', dataset: { chartId: String(c.chartId ?? c.id ?? '') } },
    el('span', 'cloud-title', title),
    el('span', 'cloud-time', when ? `更新于 ${minutes(when)}` : ''),
    el('button', { type: 'button', className: 'link danger', onclick: () => removeCloud(c), 'aria-label': `删除云端命盘 ${title}` }, '删除'));
}

// The list's rows; the list's shape is the service's business, so the usual
// member names are tried.
function cloudRows(data) {
  for (const key of ['rows', 'list', 'records', 'charts', 'items']) if (Array.isArray(data[key])) return data[key];
  return [];
}

async function loadQuota() {
  const result = await cloud.quota();
  if (result.ok && cloudParts.quota) cloudParts.quota.textContent = quotaText(result.data);
  return result;
}

async function loadList() {
  const result = await cloud.list();
  if (result.ok && cloudParts.list) {
    const rows = cloudRows(result.data);
    const total = result.data.total ?? rows.length;
    cloudParts.count.textContent = `共 ${total} 个`;
    cloudParts.list.replaceChildren(...rows.map(cloudRow));
    if (!rows.length) cloudParts.list.append(el('li', 'muted', '云端还没有命盘。'));
  }
  return result;
}

// Quota and list together; the first failure is what the lines show.
async function loadCloud() {
  const results = await Promise.all([loadQuota(), loadList()]);
  const failed = results.find((r) => !r.ok);
  if (failed) report(failed, loadCloud);
  return !failed;
}

async function uploadAll() {
  const result = await cloud.uploadAll();
  if (!result.ok) return report(result, uploadAll);
  const { synced, skipped } = result.data;
  const words = synced !== undefined
    ? `已上传 ${synced} 个命盘，跳过 ${skipped ?? 0} 个。`
    : `${result.msg || '已上传'}。`;
  report(result, uploadAll, words);
  await loadCloud();
}

async function removeCloud(c) {
  const title = c.title || '未命名';
  if (!await confirmStep('删除云端命盘', `从云端删除“${title}”？本机的历史记录不受影响。`)) return;
  const result = await cloud.remove(c.chartId ?? c.id);
  if (!report(result, () => removeCloud(c), `已从云端删除“${title}”。`)) return;
  await loadCloud();
}

async function logout() {
  const result = await cloud.logout();
  if (!report(result, logout, result.msg || '已退出登录')) return;
  render();
  forms[mode].captcha.load();
}

// ------------------------------------------------------------ interpretation offer

const offered = (v) => v === true || v === 1 || v === 'true' || v === '1';

async function loadInterpret() {
  const aside = byId('interpret');
  const result = await cloud.interpretConfig();
  const d = result.data;
  if (!result.ok || !offered(d.enabled)) {
    aside.hidden = true;
    aside.replaceChildren();
    return;
  }
  const limit = d.dailyLimit ?? null;
  const hours = d.responseHours ?? null;
  aside.replaceChildren(
    el('h3', '', '命盘解读'),
    d.qrUrl ? el('img', { className: 'qr', src: d.qrUrl, alt: '命盘解读二维码', width: 160, height: 160 }) : null,
    el('p', '', '扫码把命盘交给解读老师。'),
    el('dl', '',
      limit !== null ? el('dt', '', '每日名额') : null, limit !== null ? el('dd', 'daily-limit', `${limit} 位`) : null,
      hours !== null ? el('dt', '', '回复时间') : null, hours !== null ? el('dd', 'response-hours', `${hours} 小时内`) : null));
  aside.hidden = false;
}

// ------------------------------------------------------------ the view

function render() {
  const who = account();
  shownLogged = who.logged;
  byId('account-body').replaceChildren(...(who.logged ? loggedInBody() : loggedOutBody()));
}

// Called each time the view is shown. The body is drawn afresh at once, so
// that the cloud list and count left from the last visit are never shown as
// current while the status is asked again; it is drawn again once the status
// is known.
export async function refresh() {
  clearLines();
  for (const f of Object.values(forms)) f.captcha.stale();
  render();
  await refreshStatus();
  render();
  loadInterpret();
  if (account().logged) await loadCloud();
  else if (!forms[mode].captcha.fresh) await forms[mode].captcha.load();  // unless a tab was chosen meanwhile
}

// The header's line: logged in or not, as whom, with which service.
function headerStatus(who) {
  const node = byId('cloud-status');
  let host = who.base;
  try { host = new URL(who.base).host; } catch { /* shown as it is */ }
  const name = who.user.nickname || who.user.username || '';
  node.textContent = who.logged ? `已登录：${name}` : '未登录云端';
  node.append(el('span', 'cloud-host', host ? ` · ${host}` : ''));
  if (who.offline) node.append(el('span', 'cloud-offline', '离线'));
  node.title = `云端服务 ${who.base}`;
  node.classList.toggle('logged', who.logged);
  document.body.classList.toggle('cloud-logged', who.logged);
}

export function initAccountView() {
  root = byId('view-account');
  const offlineText = el('span', '');
  const retry = el('button', { type: 'button' }, '重试');
  lines = {
    offline: el('div', { className: 'notice offline', id: 'account-offline', role: 'status', hidden: true }, offlineText, retry),
    offlineText,
    retry,
    error: el('p', { className: 'error', id: 'account-error', role: 'alert', hidden: true }),
    status: el('p', { className: 'status', id: 'account-status', role: 'status' }),
  };
  root.replaceChildren(
    el('section', { className: 'account-main', 'aria-labelledby': 'account-title' },
      el('h2', { id: 'account-title' }, '云端账号'),
      el('p', 'hint', '登录后，保存的命盘会同时复制到云端。起盘和历史记录不需要联网。'),
      lines.offline, lines.error, lines.status,
      el('div', { id: 'account-body', className: 'account-body' })),
    el('aside', { id: 'interpret', className: 'interpret', 'aria-label': '命盘解读', hidden: true }));
  forms = { login: loginForm(), register: registerForm(), activate: activateForms(), forgot: forgotForm() };
  onAccountChange((who) => {
    headerStatus(who);
    // Another view logged in or out: redraw, keeping the message lines.
    if (shownLogged !== null && shownLogged !== who.logged && !root.hidden) render();
  });
  refreshStatus();
}
