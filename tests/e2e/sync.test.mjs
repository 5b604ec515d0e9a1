// The self-hostable sync service through the page, in Debian's Chromium:
// ziwei-sync on a PostgreSQL of the test's own (initdb and pg_ctl in a
// temporary folder; as nobody when the test runs as root), its codes mailed
// to an SMTP server the test runs on 127.0.0.1, and two programs, each on a
// data folder of its own, pointed at it. The first registers, activates with
// the mailed code, logs in and saves a chart (uploaded as it is saved); the
// second logs in, and "从云端恢复" lists that chart with its birth and brings
// it into its history. Captchas are read from their pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chownSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { BUILD, startApp, waitFor, SIZES } from './app.mjs';

const PG = '/usr/lib/postgresql/15/bin';
const USER = { username: 'baoyu', password: 'Pw-同步-2027', email: 'baoyu@example.test' };
const root = userInfo().uid === 0;

let pgDir;
let smtp;
let sync;
let office;
let home;
const mail = [];  // {to, body}

// A command as the database's owner: nobody when the test runs as root.
function asOwner(cmd, args) {
  const [bin, all] = root ? ['/usr/bin/setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', cmd, ...args]] : [cmd, args];
  const r = spawnSync(bin, all, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${cmd}: ${r.stdout}${r.stderr}`);
}

// Takes every message and keeps its recipient and decoded body.
function startSmtp() {
  const server = createServer((socket) => {
    let pending = '';
    let to = '';
    let data = null;
    socket.write('220 fake ESMTP\r\n');
    socket.on('data', (chunk) => {
      pending += chunk.toString('latin1');
      let end;
      while ((end = pending.indexOf('\r\n')) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 2);
        if (data !== null) {
          if (line === '.') {
            const body = data.slice(data.indexOf('\r\n\r\n') + 4).replace(/\r\n/g, '');
            mail.push({ to, body: Buffer.from(body, 'base64').toString('utf8') });
            data = null;
            socket.write('250 queued\r\n');
          } else data += `${line}\r\n`;
        } else if (line.startsWith('RCPT')) {
          to = line.match(/<([^>]*)>/)?.[1] || '';
          socket.write('250 ok\r\n');
        } else if (line === 'DATA') {
          data = '';
          socket.write('354 go on\r\n');
        } else if (line === 'QUIT') socket.end('221 bye\r\n');
        else socket.write('250 ok\r\n');
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

before(async () => {
  pgDir = mkdtempSync(join(tmpdir(), 'ziwei-e2e-pg-'));
  if (root) chownSync(pgDir, 65534, 65534);
  asOwner(join(PG, 'initdb'), ['-D', join(pgDir, 'data'), '-U', 'sync', '--auth=trust', '-E', 'UTF8', '--no-locale', '--no-sync']);
  asOwner(join(PG, 'pg_ctl'), ['-D', join(pgDir, 'data'), '-l', join(pgDir, 'log'), '-w', '-o', `-k ${pgDir} -c listen_addresses=''`, 'start']);
  smtp = await startSmtp();
  const port = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => { const p = probe.address().port; probe.close(() => resolve(p)); });
  });
  const config = join(pgDir, 'sync.ini');
  writeFileSync(config, `[server]\nport = ${port}\n[database]\nurl = host=${pgDir} user=sync dbname=postgres\n`
    + `[mail]\nurl = smtp://127.0.0.1:${smtp.address().port}\nfrom = sync@example.test\nstarttls = no\n`);
  sync = spawn(join(BUILD, 'ziwei-sync'), ['--config', config], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  sync.stderr.on('data', (c) => { log += c; });
  await waitFor(() => log.includes('listening on'), 'ziwei-sync');
  const base = `http://127.0.0.1:${port}`;
  office = await startApp({ env: { ZIWEI_BASE: base } });
  home = await startApp({ env: { ZIWEI_BASE: base } });
});

after(async () => {
  for (const app of [office, home]) if (app) await app.stop();
  if (sync && sync.exitCode === null) {
    const exited = new Promise((r) => sync.on('exit', r));
    sync.kill('SIGTERM');
    await exited;
  }
  if (smtp) smtp.close();
  if (pgDir) {
    spawnSync(root ? '/usr/bin/setpriv' : join(PG, 'pg_ctl'), root
      ? ['--reuid=nobody', '--regid=nogroup', '--clear-groups', join(PG, 'pg_ctl'), '-D', join(pgDir, 'data'), '-m', 'immediate', 'stop']
      : ['-D', join(pgDir, 'data'), '-m', 'immediate', 'stop']);
    rmSync(pgDir, { recursive: true, force: true });
  }
});

// The answer the captcha picture of the visible form shows, once it has loaded.
async function captchaAnswer(page) {
  const img = page.locator('#account-body img.captcha-img');
  await page.waitForFunction(() => document.querySelector('#account-body img.captcha-img')?.src.startsWith('data:'));
  const src = await img.getAttribute('src');
  const svg = Buffer.from(src.slice(src.indexOf(',') + 1), 'base64').toString('utf8');
  return [...svg.matchAll(/>([A-Z0-9])<\/text>/g)].map((m) => m[1]).join('');
}

async function tab(page, name) {
  const button = page.getByRole('tab', { name, exact: true });
  if (await button.getAttribute('aria-selected') !== 'true') await button.click();
}

// The outcome the view's lines show, once a call has ended (not while the
// interim "正在…" stands).
async function status(page) {
  await page.waitForFunction(() => ['#account-status', '#account-error']
    .some((s) => { const n = document.querySelector(s); const t = n.textContent.trim(); return !n.hidden && t !== '' && !t.startsWith('正在'); }));
  return (await page.locator('#account-error').isVisible()) ? `error: ${await page.locator('#account-error').textContent()}`
    : page.locator('#account-status').textContent();
}

async function login(app) {
  const page = await app.openPage(SIZES.wide, '#/account');
  await tab(page, '登录');
  const answer = await captchaAnswer(page);
  await page.getByLabel('账号', { exact: true }).fill(USER.username);
  await page.getByLabel('密码', { exact: true }).fill(USER.password);
  await page.getByLabel('验证码', { exact: true }).fill(answer);
  await page.getByRole('button', { name: '登录', exact: true }).click();
  await page.getByRole('button', { name: '退出登录' }).waitFor();
  return page;
}

test('a chart saved on one machine is brought back on another through the sync service', async () => {
  // Register and activate with the code the service mailed.
  let page = await office.openPage(SIZES.wide, '#/account');
  await tab(page, '注册');
  const answer = await captchaAnswer(page);
  await page.getByLabel('账号', { exact: true }).fill(USER.username);
  await page.getByLabel('密码', { exact: true }).fill(USER.password);
  await page.getByLabel('确认密码').fill(USER.password);
  await page.getByLabel('邮箱').fill(USER.email);
  await page.getByLabel('验证码', { exact: true }).fill(answer);
  await page.getByRole('button', { name: '注册', exact: true }).click();
  assert.match(await status(page), /注册成功/);
  const code = await waitFor(() => mail.filter((m) => m.to === USER.email).pop()?.body.match(/\d{6}/)?.[0], 'the mailed code');
  await page.getByLabel('激活码').fill(code);
  await page.evaluate(() => { document.querySelector('#account-status').textContent = ''; });
  await page.getByRole('button', { name: '激活', exact: true }).click();
  assert.match(await status(page), /激活成功/);
  await office.closePage(page);

  // Log in and save a chart: it is uploaded as it is saved.
  page = await login(office);
  await page.goto(`${office.url}#/chart`);
  await page.waitForSelector('#board article.palace');
  await page.getByLabel('姓名', { exact: true }).fill('王熙凤');
  await page.getByLabel('出生日期').fill('1988-03-15');
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('王熙凤'));
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => /云端/.test(document.querySelector('#chart-status').textContent));
  assert.match(await page.locator('#chart-status').textContent(), /已同步到云端/);
  await office.closePage(page);

  // The other machine lists what it lacks, with the birth, and brings it back.
  page = await login(home);
  await page.getByRole('button', { name: '从云端恢复' }).click();
  const row = page.locator('#cloud-restore-list .cloud-row');
  await row.first().waitFor();
  assert.equal(await row.count(), 1);
  assert.equal(await row.locator('.cloud-title').textContent(), '王熙凤');
  assert.match(await row.locator('.cloud-birth').textContent(), /1988-03-15/);
  assert.equal(await row.locator('input[type=checkbox]').isChecked(), true);
  await page.evaluate(() => { document.querySelector('#account-status').textContent = ''; });
  await page.getByRole('button', { name: '恢复所选' }).click();
  assert.match(await status(page), /新增 1 条/);
  await page.locator('#cloud-restore').waitFor({ state: 'hidden' });
  const { body } = await home.api('/api/charts');
  assert.deepEqual(body.items.map((i) => [i.name, i.birth_date]), [['王熙凤', '1988-03-15']]);

  // Asked again, the cloud has nothing this machine lacks.
  await page.evaluate(() => { document.querySelector('#account-status').textContent = ''; });
  await page.getByRole('button', { name: '从云端恢复' }).click();
  assert.match(await status(page), /本机都有了/);
  await home.closePage(page);
});
