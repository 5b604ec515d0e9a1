// The cloud account through the page, in Debian's Chromium against the real
// launcher pointed (ZIWEI_BASE) at the development cloud service on a free
// port: register, activate, log in with a wrong and a right captcha answer,
// remember on and off, quota, upload one and all, the cloud list with a
// confirmed removal, saving while logged in (a login not remembered too: the
// server uploads with the page's token), and the offline states with the
// service stopped. Captcha answers and activation codes are read from the
// service's console, as a developer would read them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { BUILD, newAppDir, startApp, shot, overflow, waitFor, holdRequests, SIZES } from './app.mjs';

const QUOTA = 3;
const USER = { username: 'lindai', password: 'Pw-秘密-2024', email: 'lindai@example.test', nickname: '林黛' };

// ziwei-cloud-dev on 127.0.0.1, its console kept line by line.
async function startCloud(port = 0) {
  const child = spawn(join(BUILD, 'ziwei-cloud-dev'), ['--port', String(port), '--quota', String(QUOTA)],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const cloud = { child, lines: [], port: 0 };
  let rest = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const parts = (rest + chunk).split('\n');
    rest = parts.pop();
    cloud.lines.push(...parts);
  });
  cloud.port = Number(await waitFor(() => cloud.lines.map((l) => l.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/))
    .find(Boolean)?.[1], 'the development service'));
  cloud.answer = (uuid) => cloud.lines.map((l) => l.match(/captcha (\w+) answer (\w+)/)).find((m) => m && m[1] === uuid)?.[2];
  cloud.activation = (email) => cloud.lines.map((l) => l.match(/activation code for (\S+): (\d+)/))
    .filter((m) => m && m[1] === email).pop()?.[2];
  cloud.stop = async () => {
    if (child.exitCode !== null) return;
    const exited = new Promise((r) => child.on('exit', r));
    child.kill('SIGTERM');
    await exited;
  };
  return cloud;
}

let cloud;
let app;
let base;
const bodies = [];  // every JSON body the page sent to the relay: [path, body]

before(async () => {
  cloud = await startCloud();
  base = `http://127.0.0.1:${cloud.port}`;
  app = await startApp({ env: { ZIWEI_BASE: base } });
});
after(async () => {
  if (app) await app.stop();
  if (cloud) await cloud.stop();
});

const authFile = () => join(app.dir, 'data', 'auth.json');

async function openAccount(size = SIZES.wide) {
  const page = await app.openPage(size, '#/account');
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/cloud/') && r.method() === 'POST') {
      bodies.push([new URL(r.url()).pathname, JSON.parse(r.postData() || '{}')]);
    }
  });
  await page.waitForFunction(() => document.querySelector('#cloud-status').textContent !== '');
  return page;
}

const header = (page) => page.locator('#cloud-status').textContent();

// The answer to the captcha the visible form shows, once it has loaded.
async function captchaAnswer(page, previous = '') {
  const img = page.locator('#account-body img.captcha-img');
  await page.waitForFunction((old) => {
    const uuid = document.querySelector('#account-body img.captcha-img')?.dataset.uuid;
    return uuid && uuid !== old;
  }, previous);
  const uuid = await img.getAttribute('data-uuid');
  return { uuid, answer: await waitFor(() => cloud.answer(uuid), 'the captcha answer on the console') };
}

// Chooses a tab unless it is already chosen (choosing it again asks for a new captcha).
async function tab(page, name) {
  const button = page.getByRole('tab', { name, exact: true });
  if (await button.getAttribute('aria-selected') !== 'true') await button.click();
}

// The error shown at a field, read through the input's aria-describedby.
const fieldError = (page, label) => page.getByLabel(label, { exact: true }).evaluate((input) => (input.getAttribute('aria-describedby') || '')
  .split(' ').map((id) => document.getElementById(id)).filter((n) => n && n.classList.contains('field-error') && !n.hidden)
  .map((n) => n.textContent).join(''));

// Waits for the view's status, error or offline line to say something.
async function outcome(page) {
  await page.waitForFunction(() => ['#account-status', '#account-error', '#account-offline']
    .some((s) => { const n = document.querySelector(s); return !n.hidden && n.textContent.trim() !== ''; }));
  const text = async (s) => (await page.locator(s).isVisible() ? (await page.locator(s).textContent()).trim() : '');
  return { status: await text('#account-status'), error: await text('#account-error'), offline: await text('#account-offline') };
}

async function clearOutcome(page) {
  await page.evaluate(() => {
    for (const s of ['#account-status', '#account-error']) document.querySelector(s).textContent = '';
    document.querySelector('#account-error').hidden = true;
    document.querySelector('#account-offline').hidden = true;
  });
}

async function login(page, { remember, user = USER }) {
  await tab(page, '登录');
  const { answer } = await captchaAnswer(page);
  await page.getByLabel('账号', { exact: true }).fill(user.username);
  await page.getByLabel('密码', { exact: true }).fill(user.password);
  await page.getByLabel('验证码', { exact: true }).fill(answer);
  await page.getByLabel('记住登录').setChecked(remember);
  await clearOutcome(page);
  await page.getByRole('button', { name: '登录', exact: true }).click();
  await page.getByRole('button', { name: '退出登录' }).waitFor();
}

async function logout(page) {
  await clearOutcome(page);
  await page.getByRole('button', { name: '退出登录' }).click();
  await page.getByRole('button', { name: '登录', exact: true }).waitFor();
  return outcome(page);
}

async function castAndSave(page, name, date) {
  await page.goto(`${app.url}#/chart`);
  await page.waitForSelector('#board article.palace');
  await page.getByLabel('姓名', { exact: true }).fill(name);
  await page.getByLabel('出生日期').fill(date);
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction((n) => document.querySelector('#board .centre h3')?.textContent.startsWith(n), name);
  await page.evaluate(() => { document.querySelector('#chart-status').textContent = ''; });
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent !== '');
  return page.locator('#chart-status').textContent();
}

async function cloudTitles(page) {
  await page.goto(`${app.url}#/account`);
  await page.getByRole('button', { name: '全部上传' }).waitFor();
  await page.waitForFunction(() => document.querySelector('#cloud-count').textContent !== '');
  return page.locator('#cloud-list .cloud-title').allTextContents();
}

// {title: birth line} of the cloud list, once every row's line is filled in.
async function cloudBirths(page) {
  await page.waitForFunction(() => [...document.querySelectorAll('#cloud-list .cloud-row')]
    .every((r) => r.querySelector('.cloud-birth')?.textContent));
  return Object.fromEntries(await page.locator('#cloud-list .cloud-row').evaluateAll((rows) => rows
    .map((r) => [r.querySelector('.cloud-title').textContent, r.querySelector('.cloud-birth').textContent])));
}

test('register, activate, and log in with a wrong then a right captcha answer; remember off and on', async () => {
  const page = await openAccount();
  assert.match(await header(page), new RegExp(`^未登录云端 · 127\\.0\\.0\\.1:${cloud.port}`));
  // The development service offers interpretation: its QR image, daily limit and response time.
  await page.locator('#interpret img.qr').waitFor();
  assert.equal(await page.locator('#interpret img.qr').getAttribute('src'), `${base}/interpret-qr.svg`);
  assert.equal(await page.locator('#interpret .daily-limit').textContent(), '3 位');
  assert.equal(await page.locator('#interpret .response-hours').textContent(), '24 小时内');
  // It says what it is: a person's reading offered by the service, a few a day.
  assert.match(await page.locator('#interpret .interpret-lead').textContent(), /云端服务.*人工解读.*解读老师.*名额有限/);
  await captchaAnswer(page);
  await shot(page, 'account-logged-out-1180x860');
  assert.ok(await overflow(page) <= 0, 'the logged-out view fits the window');

  // Register: the two passwords are compared in the page, and nothing goes out while they differ.
  await tab(page, '注册');
  let { answer } = await captchaAnswer(page);
  await page.getByLabel('账号', { exact: true }).fill(USER.username);
  await page.getByLabel('密码', { exact: true }).fill(USER.password);
  await page.getByLabel('确认密码').fill(`${USER.password}x`);
  await page.getByLabel('邮箱').fill(USER.email);
  await page.getByLabel('昵称').fill(USER.nickname);
  await page.getByLabel('验证码', { exact: true }).fill(answer);
  await page.getByRole('button', { name: '注册', exact: true }).click();
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
  assert.equal(await fieldError(page, '确认密码'), '两次输入的密码不一致');
  assert.ok(!bodies.some(([p]) => p === '/cloud/register'), 'no register request with differing passwords');
  await page.getByLabel('确认密码').fill(USER.password);
  await clearOutcome(page);
  await page.getByRole('button', { name: '注册', exact: true }).click();
  const registered = await outcome(page);
  assert.match(registered.status, /注册成功/);
  // On to activation, with the e-mail address carried over.
  assert.equal(await page.getByRole('tab', { name: '激活' }).getAttribute('aria-selected'), 'true');
  assert.equal(await page.getByLabel('邮箱').inputValue(), USER.email);

  // A wrong activation code is the service's refusal; the right one activates.
  await page.getByLabel('激活码').fill('000000x');
  await clearOutcome(page);
  await page.getByRole('button', { name: '激活', exact: true }).click();
  assert.equal((await outcome(page)).error, '激活码不正确');
  assert.equal(await page.getByLabel('激活码').inputValue(), '000000x', 'the form keeps what was typed');
  await page.getByLabel('激活码').fill(cloud.activation(USER.email));
  await clearOutcome(page);
  await page.getByRole('button', { name: '激活', exact: true }).click();
  assert.match((await outcome(page)).status, /激活成功/);
  assert.equal(await page.getByRole('tab', { name: '登录' }).getAttribute('aria-selected'), 'true');
  assert.equal(await page.getByLabel('账号', { exact: true }).inputValue(), USER.username);

  // Resending the activation of an active account is refused in the service's words;
  // a password reset is asked for with the e-mail address and a captcha.
  await tab(page, '激活');
  await page.getByLabel('验证码', { exact: true }).fill((await captchaAnswer(page)).answer);
  await clearOutcome(page);
  await page.getByRole('button', { name: '重新发送激活码' }).click();
  assert.equal((await outcome(page)).error, '账号已激活，无需重复激活');
  await tab(page, '找回密码');
  await page.getByLabel('邮箱').fill(USER.email);
  await page.getByLabel('验证码', { exact: true }).fill((await captchaAnswer(page)).answer);
  await clearOutcome(page);
  await page.getByRole('button', { name: '发送重置邮件' }).click();
  assert.match((await outcome(page)).status, /重置码已发送/);
  await waitFor(() => cloud.lines.some((l) => l.includes(`password reset code for ${USER.email}`)), 'the reset code');
  await tab(page, '登录');

  // A wrong captcha answer: the service refuses, the password is dropped, the account name stays.
  const first = await captchaAnswer(page);
  await page.getByLabel('密码', { exact: true }).fill(USER.password);
  await page.getByLabel('验证码', { exact: true }).fill(`${first.answer}Q`);
  await clearOutcome(page);
  await page.getByRole('button', { name: '登录', exact: true }).click();
  const refused = await outcome(page);
  assert.equal(refused.error, '验证码错误');
  assert.equal(refused.offline, '', 'a refusal is not shown as being offline');
  assert.equal(await page.getByLabel('密码', { exact: true }).inputValue(), '');
  assert.equal(await page.getByLabel('账号', { exact: true }).inputValue(), USER.username);
  const second = await captchaAnswer(page, first.uuid);  // a new captcha replaces the used one

  // The right answer, not remembered: logged in for this page only, no auth.json.
  await page.getByLabel('密码', { exact: true }).fill(USER.password);
  await page.getByLabel('验证码', { exact: true }).fill(second.answer);
  await page.getByLabel('记住登录').uncheck();
  await clearOutcome(page);
  await page.getByRole('button', { name: '登录', exact: true }).click();
  await page.getByRole('button', { name: '退出登录' }).waitFor();
  assert.match((await outcome(page)).status, /登录成功/);
  assert.match(await header(page), /^已登录：林黛/);
  assert.match(await page.locator('.account-card').textContent(), /只在这次打开时有效/);
  assert.equal(existsSync(authFile()), false, 'a login not remembered writes no auth.json');
  const sent = bodies.filter(([p]) => p === '/cloud/login').pop()[1];
  assert.deepEqual(Object.keys(sent), ['username', 'password', 'code', 'uuid', 'remember']);
  assert.equal(sent.remember, false, 'unticked sends the JSON value false');
  // Quota and list work with the token kept in memory.
  await page.waitForFunction(() => /上限 3 个/.test(document.querySelector('#cloud-quota').textContent));
  // The password went in the login and register requests and nowhere else, and is kept in no storage.
  for (const [p, body] of bodies) {
    if (!['/cloud/login', '/cloud/register'].includes(p)) assert.ok(!JSON.stringify(body).includes(USER.password), p);
  }
  assert.deepEqual(await page.evaluate(() => [localStorage.length, sessionStorage.length]), [0, 0]);
  assert.equal(await page.locator('input[type=password]').count(), 0);

  // A reload forgets a login that was not remembered.
  await page.reload();
  await page.getByRole('button', { name: '登录', exact: true }).waitFor();
  assert.match(await header(page), /^未登录云端/);

  // Remembered: auth.json holds the token and display data only, and a reload is still logged in.
  await login(page, { remember: true });
  assert.equal(bodies.filter(([p]) => p === '/cloud/login').pop()[1].remember, true);
  const auth = JSON.parse(readFileSync(authFile(), 'utf8'));
  assert.deepEqual(Object.keys(auth), ['token', 'userId', 'username', 'nickname', 'email', 'savedAt']);
  assert.equal(auth.nickname, USER.nickname);
  assert.ok(!readFileSync(authFile(), 'utf8').includes(USER.password));
  await page.reload();
  await page.getByRole('button', { name: '退出登录' }).waitFor();
  assert.match(await header(page), /^已登录：林黛/);
  assert.match(await page.locator('.account-card').textContent(), /已保存在本机/);

  // Logging out online removes the saved login.
  assert.match((await logout(page)).status, /已退出登录/);
  assert.equal(existsSync(authFile()), false);
  assert.match(await header(page), /^未登录云端/);
  await app.closePage(page);
});

test('saving while logged in, quota, the cloud list with removal, upload one and all', async () => {
  const page = await openAccount();
  // Not logged in: a save says it stayed on this machine.
  assert.match(await castAndSave(page, '贾宝玉', '1990-5-12'), /未登录云端账号，只保存在本机/);
  // Shown again while the status is on its way, the view does not offer the
  // captcha from the last visit as current, and a tab chosen meanwhile asks
  // for the only new one.
  let release = await holdRequests(page, '**/cloud/status');
  const captchas = [];
  const countCaptcha = (r) => { if (new URL(r.url()).pathname === '/cloud/captcha') captchas.push(r); };
  page.on('request', countCaptcha);
  await page.goto(`${app.url}#/account`);
  assert.equal(await page.locator('#account-body img.captcha-img').getAttribute('data-uuid'), null);
  await tab(page, '注册');
  const drawn = page.waitForRequest('**/cloud/interpret-config');  // asked right after the status is known
  await release();
  await drawn;
  await captchaAnswer(page);
  assert.equal(captchas.length, 1);
  page.off('request', countCaptcha);
  await login(page, { remember: true });

  assert.match(await castAndSave(page, '薛宝钗', '1988-2-3'), /已同步到云端（云端已存 1 个命盘，上限 3 个，还可存 2 个）/);
  assert.match(await castAndSave(page, '史湘云', '1991-7-20'), /已同步到云端（云端已存 2 个命盘/);
  // Likewise the cloud list from the last visit (empty then) is not offered as current.
  release = await holdRequests(page, '**/cloud/status');
  await page.goto(`${app.url}#/account`);
  assert.deepEqual(await page.evaluate(() => [document.querySelector('#cloud-count')?.textContent ?? '',
    document.querySelectorAll('#cloud-list li').length]), ['', 0]);
  await release();
  await page.waitForFunction(() => document.querySelector('#cloud-count')?.textContent === '共 2 个');
  assert.deepEqual((await cloudTitles(page)).sort(), ['史湘云', '薛宝钗'].sort());
  // Each cloud row shows the birth data of the local record it was uploaded from.
  assert.deepEqual(await cloudBirths(page), {
    薛宝钗: '公历 1988-2-3 12:00 · 男 · 农历丁卯年十二月十六日 · 东经 120°',
    史湘云: '公历 1991-7-20 12:00 · 男 · 农历辛未年六月初九日 · 东经 120°',
  });
  assert.match(await page.locator('#cloud-quota').textContent(), /云端已存 2 个命盘/);
  assert.equal(await page.locator('#cloud-count').textContent(), '共 2 个');
  await shot(page, 'account-logged-in-1180x860');
  assert.ok(await overflow(page) <= 0, 'the logged-in view fits the window');
  await page.setViewportSize(SIZES.small);
  assert.ok(await overflow(page) <= 0, 'and the small window');
  await page.setViewportSize(SIZES.wide);

  // Removal asks first; cancelling keeps the cloud copy.
  const removeButton = page.getByRole('button', { name: '删除云端命盘 史湘云' });
  await removeButton.click();
  await page.locator('#dialog').getByRole('button', { name: '取消' }).click();
  await page.locator('#dialog').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#cloud-list .cloud-title').count(), 2);
  await removeButton.click();
  await page.locator('#dialog').getByRole('button', { name: '确定' }).click();
  await page.waitForFunction(() => document.querySelector('#cloud-count').textContent === '共 1 个');
  assert.deepEqual(await page.locator('#cloud-list .cloud-title').allTextContents(), ['薛宝钗']);
  assert.match((await outcome(page)).status, /已从云端删除“史湘云”/);
  assert.equal((await app.api('/api/charts')).body.total, 3, 'the local history keeps every record');

  // Upload one from its history row.
  await page.getByRole('link', { name: '历史记录' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#history-list .record').length === 3);
  await page.getByRole('button', { name: '上传 史湘云' }).click();
  await page.waitForFunction(() => document.querySelector('#history-status').textContent !== '');
  assert.match(await page.locator('#history-status').textContent(), /^“史湘云”已同步到云端（云端已存 2 个命盘/);
  assert.deepEqual((await cloudTitles(page)).sort(), ['史湘云', '薛宝钗'].sort());

  // Upload all: the quota of 3 takes one more and skips one of the four local records.
  await castAndSave(page, '王熙凤', '1985-11-3');
  await page.goto(`${app.url}#/account`);
  await page.getByRole('button', { name: '全部上传' }).waitFor();
  await page.waitForFunction(() => /云端已存 3 个命盘/.test(document.querySelector('#cloud-quota').textContent));
  await clearOutcome(page);
  await page.getByRole('button', { name: '全部上传' }).click();
  assert.equal((await outcome(page)).status, '已上传 3 个命盘，跳过 1 个。');
  await page.waitForFunction(() => document.querySelector('#cloud-count').textContent === '共 3 个');

  // A save the service refuses (quota full) is saved locally and says the service's reason.
  const refused = await castAndSave(page, '妙玉', '1992-1-9');
  assert.match(refused, /已保存为新记录/);
  assert.match(refused, /云端没有保存：云端命盘已达上限（3 个）/);
  assert.match(await header(page), /^已登录：林黛/, 'a refusal keeps the login');

  // A cloud chart whose local record is gone has no birth data here, and says so.
  const gone = (await app.api(`/api/charts?q=${encodeURIComponent('史湘云')}`)).body.items[0];
  assert.equal((await app.api(`/api/charts/${gone.id}`, { method: 'DELETE' })).status, 200);
  await cloudTitles(page);
  const births = await cloudBirths(page);
  assert.match(births['史湘云'], /^本机没有这张命盘的记录/);
  assert.match(births['薛宝钗'], /^公历 1988-2-3 12:00/);
  await app.closePage(page);
});

test('offline: the view says so with a retry, saves stay local, logout works, login keeps the form', async () => {
  const page = await openAccount();
  await page.getByRole('button', { name: '全部上传' }).waitFor();
  await cloud.stop();

  // Still logged in, with a calm notice instead of an error.
  await page.getByRole('button', { name: '刷新' }).click();
  const offline = await outcome(page);
  assert.match(offline.offline, /云端服务暂时连不上（连接服务器失败，请检查网络）/);
  assert.equal(offline.error, '');
  assert.match(await header(page), /^已登录：林黛.*离线/);
  await shot(page, 'account-offline-1180x860');
  // Retrying while the service is still away says the same.
  await page.getByRole('button', { name: '重试' }).click();
  assert.match((await outcome(page)).offline, /云端服务暂时连不上/);
  assert.ok(existsSync(authFile()), 'being offline never logs out');

  // A save is kept locally and says it will sync later.
  const total = (await app.api('/api/charts')).body.total;
  const saved = await castAndSave(page, '香菱', '1993-3-3');
  assert.match(saved, /已保存为新记录/);
  assert.match(saved, /云端暂时连不上；已保存到本机，并加入待同步（共 1 个），云端能连上时会自动上传/);
  assert.equal((await app.api('/api/charts')).body.total, total + 1);
  assert.match(await header(page), /^已登录：林黛/);

  // Upload from a history row offline says so and keeps the record.
  await page.getByRole('link', { name: '历史记录' }).click();
  await page.getByRole('button', { name: '上传 香菱' }).click();
  await page.waitForFunction(() => document.querySelector('#history-status').textContent !== '');
  assert.match(await page.locator('#history-status').textContent(), /“香菱”没有上传：云端服务暂时连不上/);

  // Logout works offline. The interpretation offer cannot be read now, so none is shown.
  await page.goto(`${app.url}#/account`);
  await page.getByRole('button', { name: '退出登录' }).waitFor();
  await page.waitForFunction(() => document.querySelector('#interpret').hidden && !document.querySelector('#interpret img'));
  assert.match((await logout(page)).status, /已退出登录/);
  assert.equal(existsSync(authFile()), false);
  assert.match(await header(page), /^未登录云端/);

  // Login offline: the notice, and the form kept as typed (the password too, for the retry).
  assert.match((await outcome(page)).offline, /云端服务暂时连不上/, 'the captcha cannot be fetched');
  await page.getByLabel('账号', { exact: true }).fill(USER.username);
  await page.getByLabel('密码', { exact: true }).fill(USER.password);
  await page.getByLabel('验证码', { exact: true }).fill('ABCD');
  await clearOutcome(page);
  await page.getByRole('button', { name: '登录', exact: true }).click();
  const noLogin = await outcome(page);
  assert.match(noLogin.offline, /连接服务器失败，请检查网络/);
  assert.equal(noLogin.error, '');
  for (const [label, value] of [['账号', USER.username], ['密码', USER.password], ['验证码', 'ABCD']]) {
    assert.equal(await page.getByLabel(label, { exact: true }).inputValue(), value, label);
  }
  assert.equal(existsSync(authFile()), false);

  // The service comes back on the same port: 重试 sends the form again and now
  // gets the service's own answer (its captcha store was emptied by the restart).
  cloud = await startCloud(cloud.port);
  await page.getByRole('button', { name: '重试' }).click();
  const back = await outcome(page);
  assert.equal(back.error, '验证码已失效');
  assert.equal(back.offline, '');
  assert.equal(await page.getByLabel('密码', { exact: true }).inputValue(), '');
  await captchaAnswer(page);
  // Stopping the service under a loading image is this test's own doing.
  await app.closePage(page, [/Failed to load resource: net::ERR_(EMPTY_RESPONSE|CONNECTION_REFUSED|CONNECTION_RESET)/]);
});

test('a login not remembered: the server uploads the save with the token the page sends, the page uploads nothing itself', async () => {
  const user = { username: 'qingwen', password: 'Pw-晴雯-2024', email: 'qingwen@example.test', nickname: '晴雯' };
  const page = await openAccount();
  // A fresh account, made through the relay from the page's own origin.
  const post = (path, body) => page.evaluate(async ([p, b]) => (await fetch(p, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
  })).json(), [path, body]);
  const { uuid } = (await app.api('/cloud/captcha')).body.data;
  const code = await waitFor(() => cloud.answer(uuid), 'the captcha answer on the console');
  assert.equal((await post('/cloud/register', { ...user, code, uuid })).ok, true);
  const activation = await waitFor(() => cloud.activation(user.email), 'the activation code');
  assert.equal((await post('/cloud/activate-code', { email: user.email, code: activation })).ok, true);

  await login(page, { remember: false, user });
  assert.match(await page.locator('.account-card').textContent(), /只在这次打开时有效/);
  const sent = [];
  const note = (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith('/cloud/') || (pathname === '/api/charts' && r.method() === 'POST')) sent.push([pathname, r.postData() || '']);
  };
  page.on('request', note);
  const words = await castAndSave(page, '袭人', '1994-8-8');
  page.off('request', note);
  assert.match(words, /已保存为新记录/);
  assert.match(words, /已同步到云端（云端已存 1 个命盘，上限 3 个，还可存 2 个）/);
  assert.deepEqual(sent.filter(([p]) => p.startsWith('/cloud/')).map(([p]) => p), [],
    'the page asked the relay for no upload (nor quota) of its own');
  assert.equal(sent.length, 1);
  assert.ok(new URLSearchParams(sent[0][1]).get('token'), 'the save carried the token of the login held in the page');
  assert.equal(existsSync(authFile()), false, 'the login still lives in the page alone');
  assert.match(await header(page), /^已登录：晴雯/);
  // The copy is in this account's cloud list.
  assert.deepEqual(await cloudTitles(page), ['袭人']);
  await app.closePage(page);
});

test('registration shows the error of every field at that field at once, with the password rules before typing', async () => {
  const page = await openAccount();
  await tab(page, '注册');
  await captchaAnswer(page);
  const password = page.getByLabel('密码', { exact: true });
  // The rules are on the page, and read with the field, before anything is typed.
  const rules = await password.evaluate((input) => (input.getAttribute('aria-describedby') || '').split(' ')
    .map((id) => document.getElementById(id)).filter((n) => n && !n.hidden).map((n) => n.textContent).join(''));
  assert.match(rules, /至少 6 个字符/);
  assert.equal(await page.getByText(rules).isVisible(), true);

  const labels = ['账号', '密码', '确认密码', '邮箱', '验证码'];
  const errors = async () => Object.fromEntries(await Promise.all(labels.map(async (l) => [l, await fieldError(page, l)])));
  const sent = bodies.length;
  for (const [typed, want] of [
    [{}, { 账号: '请填写账号', 密码: '请填写密码', 确认密码: '请再输入一次密码', 邮箱: '请填写邮箱，激活码会发到这个邮箱', 验证码: '请填写图片里的验证码' }],
    [{ 账号: 'baoyu', 密码: '12345', 确认密码: '12345', 邮箱: 'baoyu@', 验证码: 'ABCD' },
      { 账号: '', 密码: '密码至少要 6 个字符，现在只有 5 个', 确认密码: '', 邮箱: '邮箱格式不对，应像 name@example.com 这样', 验证码: '' }],
    [{ 密码: '通灵宝玉123', 确认密码: '通灵宝玉12', 邮箱: 'baoyu@example.test' },
      { 账号: '', 密码: '', 确认密码: '两次输入的密码不一致', 邮箱: '', 验证码: '' }],
  ]) {
    for (const [label, value] of Object.entries(typed)) await page.getByLabel(label, { exact: true }).fill(value);
    await page.getByRole('button', { name: '注册', exact: true }).click();
    assert.deepEqual(await errors(), want, JSON.stringify(typed));
    if (!Object.keys(typed).length) await shot(page, 'account-register-errors-1180x860');
    const first = labels.find((l) => want[l]);
    assert.equal(await page.evaluate(() => document.activeElement.labels?.[0]?.textContent), first, 'the first wrong field has the focus');
    for (const l of labels) {
      assert.equal(await page.getByLabel(l, { exact: true }).getAttribute('aria-invalid'), want[l] ? 'true' : null, l);
    }
  }
  assert.equal(bodies.length, sent, 'nothing went to the service');
  // Typing in a field clears its own error only.
  await page.getByLabel('确认密码').fill('通灵宝玉123');
  assert.equal(await fieldError(page, '确认密码'), '');
  await app.closePage(page);
});

test('with the placeholder address the header says 云端未设置 and the view says how to set it, which works', async () => {
  const dir = newAppDir();
  const env = { ZIWEI_BASE: '', ZIWEI_DEV: '', ZIWEI_ENV: '' };
  let own = await startApp({ dir, env });
  try {
    const status = (await own.api('/cloud/status')).body;
    assert.match(new URL(status.base).hostname, /\.invalid$/, 'the placeholder address of the build');
    let page = await own.openPage(SIZES.wide, '#/chart');
    const relayed = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/cloud/') && !r.url().endsWith('/cloud/status')) relayed.push(r.url()); });
    await page.waitForFunction(() => document.querySelector('#cloud-status').textContent !== '');
    assert.equal(await page.locator('#cloud-status').textContent(), '云端未设置');
    await page.getByRole('link', { name: '云端未设置' }).click();
    const unset = page.locator('#cloud-unset');
    await unset.waitFor();
    const words = await unset.textContent();
    for (const part of ['cloud.ini', '[server]', 'base = ', 'ZIWEI_BASE', '重新启动']) assert.ok(words.includes(part), `${part} in ${words}`);
    assert.equal(await page.getByRole('button', { name: '登录', exact: true }).count(), 0, 'no forms that could only fail');
    assert.ok(!(await page.content()).includes('.invalid'), 'no .invalid host anywhere on the page');
    assert.deepEqual(relayed, [], 'nothing was sent toward the placeholder');
    await shot(page, 'account-unset-1180x860');
    await own.closePage(page);

    // Done as the view says: cloud.ini names the service, the program starts again.
    writeFileSync(join(dir, 'data', 'cloud.ini'), `[server]\nbase = ${base}\n`);
    await own.stop({ keep: true });
    own = await startApp({ dir, env });
    page = await own.openPage(SIZES.wide, '#/account');
    await page.getByRole('button', { name: '登录', exact: true }).waitFor();
    await page.waitForFunction(() => document.querySelector('#cloud-status').textContent !== '');
    assert.match(await page.locator('#cloud-status').textContent(), new RegExp(`^未登录云端 · 127\\.0\\.0\\.1:${cloud.port}`));
    await page.locator('#interpret img.qr').waitFor();
    await own.closePage(page);
  } finally {
    await own.stop();
  }
});

test('a save whose upload cannot reach the service shows 离线 in the header at once', async () => {
  // A port with nothing listening, and a remembered login in the data folder.
  const closed = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
  const dir = newAppDir();
  mkdirSync(join(dir, 'data'), { recursive: true, mode: 0o700 });
  writeFileSync(join(dir, 'data', 'auth.json'), JSON.stringify({
    token: 'offline-test-token', userId: 7, username: 'lindai', nickname: '林黛', email: USER.email, savedAt: '2024-05-01T08:00:00',
  }), { mode: 0o600 });
  const own = await startApp({ dir, env: { ZIWEI_BASE: `http://127.0.0.1:${closed}` } });
  try {
    const page = await own.openPage(SIZES.wide, '#/chart');
    await page.waitForFunction(() => document.querySelector('#cloud-status').textContent.startsWith('已登录：林黛'));
    assert.doesNotMatch(await page.locator('#cloud-status').textContent(), /离线/);
    const relayed = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/cloud/')) relayed.push(r.url()); });
    await page.getByLabel('姓名', { exact: true }).fill('平儿');
    await page.getByRole('button', { name: '起盘' }).click();
    await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('平儿'));
    await page.getByRole('button', { name: '保存' }).click();
    await page.waitForFunction(() => document.querySelector('#chart-status').textContent.includes('已保存到本机'));
    // At once: the same task that wrote the status has drawn the header,
    // with the save that waits for the cloud.
    assert.match(await page.locator('#cloud-status').textContent(), /^已登录：林黛.*离线待同步 1$/);
    assert.deepEqual(relayed, [], 'the page asked the relay nothing: the reply of the save said so');
    await shot(page, 'chart-saved-offline-1180x860');
    await own.closePage(page);
  } finally {
    await own.stop();
  }
});
