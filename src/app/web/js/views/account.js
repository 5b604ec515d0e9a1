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
let shownConfigured = true;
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

// ------------------------------------------------------------ not set up

// With no service named (the build's placeholder address), there is nothing
// to log in to: the view says how to name one instead of offering forms that
// could only fail.
function unsetBody() {
  return [el('section', { className: 'cloud-unset', id: 'cloud-unset' },
    el('h3', '', '云端服务还没有设置'),
    el('p', '', '这个程序还不知道云端服务的地址，所以暂时不能注册或登录。起盘、保存和历史记录都在本机进行，不受影响。'),
    el('p', '', '设置方法：在数据文件夹里新建一个文本文件 cloud.ini，写入下面两行，把地址换成你使用的云端服务的地址，保存后重新启动本程序即可。'),
    el('pre', 'ini', '[server]\nbase = https://云端服务的地址'),
    el('p', '', '数据文件夹就是存放历史记录 charts.db 的文件夹：安装的程序在 ~/.local/share/紫微斗数/（设置了 XDG_DATA_HOME 时在它下面）；'
      + '用 ZIWEI_DATA_DIR 启动时是它指定的文件夹；从构建目录或便携文件夹运行时是程序旁边的 data 文件夹。'),
    el('p', 'hint', '也可以在启动程序前把环境变量 ZIWEI_BASE 设为服务地址。'))];
}

// ------------------------------------------------------------ logged in

function loggedInBody() {
  const who = account();
  const u = who.user;
  const name = u.nickname || u.username || '云端用户';
  const facts = [['账号', u.username], ['邮箱', u.email], ['云端服务', who.configured ? who.base : '未设置'],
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
  shownConfigured = who.configured;
  if (!who.logged) dropCloud();
  let body;
  if (who.logged) body = loggedInBody();
  else body = who.configured ? loggedOutBody() : unsetBody();
  byId('account-body').replaceChildren(...body);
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
  if (!account().configured) return;  // no service to ask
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
    // Another view logged in or out, or the service was named or unnamed:
    // redraw, keeping the message lines.
    const changedView = shownLogged !== who.logged || shownConfigured !== who.configured;
    if (shownLogged !== null && changedView && !root.hidden) render();
  });
  refreshStatus();
}
