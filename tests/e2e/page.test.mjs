// The real page in Debian's Chromium against the real `ziwei --browser`.
// The launcher hands its URL to a stand-in xdg-open, which records it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const BUILD = process.env.ZIWEI_BUILD_DIR || new URL('../../build', import.meta.url).pathname;
const CHROMIUM = process.env.ZIWEI_CHROMIUM || '/usr/bin/chromium';

let dir, server, url, browser;

async function waitFor(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'ziwei-e2e-'));
  const bin = join(dir, 'bin');
  const urlFile = join(dir, 'url');
  spawn('mkdir', ['-p', bin]).on('exit', () => {});
  await new Promise((r) => setTimeout(r, 50));
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${urlFile}.tmp' && mv '${urlFile}.tmp' '${urlFile}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  server = spawn(join(BUILD, 'ziwei'), ['--browser'], {
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, ZIWEI_DATA_DIR: join(dir, 'data') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  url = await waitFor(() => existsSync(urlFile) && readFileSync(urlFile, 'utf8'), 'the launcher URL');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server && server.exitCode === null) {
    const exited = new Promise((r) => server.on('exit', (code) => r(code)));
    server.kill('SIGINT');
    assert.equal(await exited, 0, 'the launcher exits 0 on SIGINT');
  }
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Palace cells as the page shows them: branch -> { name, ganzhi, major star names }.
async function boardByBranch(page) {
  return page.$$eval('#board article.palace', (cells) => Object.fromEntries(cells.map((c) => [
    c.dataset.branch,
    {
      name: c.querySelector('.pname').textContent,
      ganzhi: c.querySelector('.ganzhi').textContent,
      major: [...c.querySelectorAll('.major .star')].map((s) => s.firstChild.textContent),
      minor: [...c.querySelectorAll('.minor .star')].map((s) => s.firstChild.textContent),
    },
  ])));
}

function expectBoardMatches(board, doc) {
  assert.equal(Object.keys(board).length, 12, 'twelve palaces drawn');
  for (const p of doc.palaces) {
    const cell = board[p.branch];
    assert.ok(cell, `palace on ${p.branch} drawn`);
    assert.equal(cell.name, p.name);
    assert.equal(cell.ganzhi, p.ganzhi);
    assert.deepEqual(cell.major, p.major_stars.map((s) => s.name));
    assert.deepEqual(cell.minor, p.minor_stars.map((s) => s.name));
  }
}

test('the page casts the default chart on load and draws what the server computed', async () => {
  const page = await browser.newPage({ viewport: { width: 1180, height: 860 } });
  await page.goto(url);
  await page.waitForSelector('#board article.palace');
  const doc = await (await fetch(new URL('/api/chart', url))).json();
  expectBoardMatches(await boardByBranch(page), doc);
  const pillars = await page.textContent('#board .pillars');
  const fp = doc.meta.four_pillars;
  assert.equal(pillars, `${fp.year} ${fp.month} ${fp.day} ${fp.hour}`);
  await page.screenshot({ path: join(BUILD, 'e2e-default.png') });
  await page.close();
});

test('a lunar leap-month birth entered in the form is drawn as cast', async () => {
  const page = await browser.newPage({ viewport: { width: 1180, height: 860 } });
  await page.goto(url);
  await page.waitForSelector('#board article.palace');
  await page.fill('#f-name', '测试');
  await page.check('input[name=gender][value=female]');
  await page.check('input[name=calendar][value=lunar]');
  await page.check('input[name=leap]');
  await page.fill('#f-date', '2023-2-10');
  await page.fill('#f-time', '8:30');
  await page.click('button[type=submit]');
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('测试'));
  const q = new URLSearchParams({ name: '测试', gender: 'female', calendar: 'lunar', leap: '1', date: '2023-2-10', time: '8:30', longitude: '120', bright: 'hengyao' });
  const doc = await (await fetch(new URL(`/api/chart?${q}`, url))).json();
  assert.equal(doc.meta.lunar.is_leap_month, true);
  assert.equal(doc.meta.solar_input, '2023-03-31 08:30');
  expectBoardMatches(await boardByBranch(page), doc);
  await page.screenshot({ path: join(BUILD, 'e2e-lunar.png') });
  await page.close();
});

test('a date that does not exist shows the server\'s message and keeps the last chart', async () => {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector('#board article.palace');
  await page.fill('#f-date', '2023-2-30');
  await page.click('button[type=submit]');
  const error = page.locator('#form-error');
  await error.waitFor({ state: 'visible' });
  assert.equal(await error.textContent(), '日期时间格式不正确：2023-2-30 12:00');
  assert.equal(await page.locator('#board article.palace').count(), 12);
  await page.close();
});
