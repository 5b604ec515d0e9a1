// The account view: logging in, registering, activating and resetting a
// password while logged out (account/forms.js); who is logged in, the quota,
// "全部上传" and the cloud copies of the charts while logged in
// (account/cloud_list.js); the service's interpretation offer when it has one
// (account/interpret.js). An unreachable service shows a calm notice with
// "重试" and never ends the login; a refusal shows the service's own words
// (account/lines.js).
import { byId, el, minutes } from '../dom.js';
import { account, cloud, onAccountChange, refreshStatus } from '../cloud.js';
import { latest } from '../stale.js';
import { cloudSection, dropCloud, loadCloud } from './account/cloud_list.js';
import { makeForms, MODES } from './account/forms.js';
import { headerStatus } from './account/header.js';
import { loadInterpret } from './account/interpret.js';
import { clearLines, messageLines, report } from './account/lines.js';

let root;
let forms;          // the logged-out forms, made once so that they keep what was typed
let mode = 'login'; // the logged-out form shown
let shownLogged = null;
const shows = latest();  // each showing of the view; an earlier one's late steps are dropped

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
  return [card, cloudSection()];
}

async function logout() {
  const result = await cloud.logout();
  if (!report(result, logout, result.msg || '已退出登录')) return;
  render();
  forms[mode].captcha.load();
}

// ------------------------------------------------------------ the view

function render() {
  const who = account();
  shownLogged = who.logged;
  if (!who.logged) dropCloud();
  byId('account-body').replaceChildren(...(who.logged ? loggedInBody() : loggedOutBody()));
}

// Called each time the view is shown. The body is drawn afresh at once, so
// that the cloud list and count left from the last visit are never shown as
// current while the status is asked again; it is drawn again once the status
// is known.
export async function refresh() {
  const ticket = shows.next();
  clearLines();
  for (const f of Object.values(forms)) f.captcha.stale();
  render();
  await refreshStatus();
  if (!shows.current(ticket)) return;  // shown again meanwhile: that showing goes on
  render();
  loadInterpret();
  if (account().logged) await loadCloud();
  else if (!forms[mode].captcha.fresh) await forms[mode].captcha.load();  // unless a tab was chosen meanwhile
}

export function initAccountView() {
  root = byId('view-account');
  root.replaceChildren(
    el('section', { className: 'account-main', 'aria-labelledby': 'account-title' },
      el('h2', { id: 'account-title' }, '云端账号'),
      el('p', 'hint', '登录后，保存的命盘会同时复制到云端。起盘和历史记录不需要联网。'),
      ...messageLines(),
      el('div', { id: 'account-body', className: 'account-body' })),
    el('aside', { id: 'interpret', className: 'interpret', 'aria-label': '命盘解读', hidden: true }));
  forms = makeForms({
    show,
    onLoggedIn: () => {
      render();
      loadCloud();
    },
  });
  onAccountChange((who) => {
    headerStatus(who);
    // Another view logged in or out: redraw, keeping the message lines.
    if (shownLogged !== null && shownLogged !== who.logged && !root.hidden) render();
  });
  refreshStatus();
}
