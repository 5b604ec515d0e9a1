// The real application for browser tests: `ziwei --browser` with a temporary
// data folder, whose URL a stand-in xdg-open records, and Debian's Chromium.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { waitFor } from '../support/wait_for.mjs';

export const BUILD = process.env.ZIWEI_BUILD_DIR || new URL('../../build', import.meta.url).pathname;
const CHROMIUM = process.env.ZIWEI_CHROMIUM || '/usr/bin/chromium';
export const SCREENSHOTS = join(BUILD, 'screenshots');

export const SIZES = { wide: { width: 1180, height: 860 }, small: { width: 900, height: 660 } };

export { waitFor };

// A fresh folder for one app: its data folder is `data` inside.
export const newAppDir = () => mkdtempSync(join(tmpdir(), 'ziwei-e2e-'));

// `env`: further environment variables for the launcher (ZIWEI_BASE …).
// `dir`: the folder of an earlier app stopped with { keep: true }, to start
// the program again on the same data (or a fresh one made by newAppDir()).
// `dataDir`: a data folder of the test's own instead, never removed here.
export async function startApp({ env = {}, dir = newAppDir(), dataDir } = {}) {
  const bin = join(dir, 'bin');
  const urlFile = join(dir, 'url');
  rmSync(urlFile, { force: true });  // an earlier run's address
  mkdirSync(bin, { recursive: true });
  mkdirSync(SCREENSHOTS, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${urlFile}.tmp' && mv '${urlFile}.tmp' '${urlFile}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const server = spawn(join(BUILD, 'ziwei'), ['--browser'], {
    env: { ...process.env, ...env, PATH: `${bin}:${process.env.PATH}`, ZIWEI_DATA_DIR: dataDir || join(dir, 'data') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const url = await waitFor(() => existsSync(urlFile) && readFileSync(urlFile, 'utf8'), 'the launcher URL');
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });

  // Every page opened here records its script errors, console errors and
  // what its Content-Security-Policy refused; closePage() asserts that there
  // were none.
  const errors = new Map();
  const refusals = new Map();
  const answers = new Map();
  const app = {
    url,
    dir,
    browser,
    api: async (path, init) => {
      const res = await fetch(new URL(path, url), init);
      return { status: res.status, body: await res.json() };
    },
    // `answerDst: false`: China's summer-time question is left for the test
    // to answer; otherwise it is answered as a clock time without a zone was
    // always read (standard time), so that births of 1986–1991 cast as before.
    async openPage(size = SIZES.wide, hash = '#/chart', { answerDst = true, ...options } = {}) {
      const page = await browser.newPage({ viewport: size, ...options });
      const seen = [];
      page.on('pageerror', (e) => seen.push(`page error: ${e.message}`));
      page.on('console', (m) => { if (m.type() === 'error') seen.push(`console: ${m.text()}`); });
      // Which request a "Failed to load resource" was, for the message of a failed check.
      const refused = [];
      page.on('response', (r) => { if (r.status() >= 400) refused.push(`${r.request().method()} ${r.url()} -> ${r.status()}`); });
      refusals.set(page, refused);
      errors.set(page, seen);
      await page.exposeFunction('__policyViolation', (v) => seen.push(`policy: ${v}`));
      await page.addInitScript(() => {
        document.addEventListener('securitypolicyviolation', (e) => {
          window.__policyViolation(`${e.effectiveDirective} refused ${e.blockedURI || 'inline'} (${e.sourceFile}:${e.lineNumber})`);
        });
      });
      if (answerDst) {
        // Counted here, as a reload starts the page's own count again.
        answers.set(page, 0);
        await page.exposeFunction('__dstAnswered', () => answers.set(page, answers.get(page) + 1));
        await page.addInitScript(answerSummerTime);
      }
      await page.goto(`${url}${hash}`);
      if (hash === '#/chart') await page.waitForSelector('#board article.palace');
      return page;
    },
    // `expected`: patterns of console messages the test itself provoked.
    async closePage(page, expected = []) {
      // Each question answered for the test was one refused cast.
      let answered = answers.get(page) || 0;
      const seen = (errors.get(page) || []).filter((m) => !expected.some((re) => re.test(m))).filter((m) => {
        if (answered === 0 || !/status of 400/.test(m)) return true;
        answered -= 1;
        return false;
      });
      const refused = refusals.get(page) || [];
      await page.close();
      assert.deepEqual(seen, [], `no errors in the page${refused.length ? ` (refused requests: ${refused.join('; ')})` : ''}`);
    },
    // `keep`: the folder and its data stay, for startApp({ dir }).
    async stop({ keep = false } = {}) {
      await browser.close();
      if (server.exitCode === null) {
        const exited = new Promise((r) => server.on('exit', (code) => r(code)));
        server.kill('SIGINT');
        assert.equal(await exited, 0, 'the launcher exits 0 on SIGINT');
      }
      if (!keep) rmSync(dir, { recursive: true, force: true });
    },
  };
  return app;
}

// In the page: answers the summer-time question at the time field, whenever
// it is asked, with 按标准时间（UTC+8）, and counts the answers.
function answerSummerTime() {
  new MutationObserver(() => {
    const panel = document.getElementById('f-time-dst');
    if (!panel || panel.hidden || panel.classList.contains('chosen') || panel.querySelector('input:checked')) return;
    const standard = panel.querySelector('input[value=standard]');
    if (!standard) return;
    window.__dstAnswered();
    standard.click();
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden', 'class'] });
}

// Whether a reply of /api/chart was the summer-time question (a 400 that
// lists the readings), which casts nothing.
export async function isDstQuestion(response) {
  if (response.status() !== 400 || new URL(response.url()).pathname !== '/api/chart') return false;
  return Array.isArray((await response.json().catch(() => null))?.dst_choices);
}

// Fills the form with a birth (whichever of name, gender, date, time and
// longitude it gives) and casts it, waiting for the board to name it.
export async function castBirth(page, b) {
  await page.getByLabel('姓名', { exact: true }).fill(b.name);
  if (b.gender) await page.check(`input[name=gender][value=${b.gender}]`);
  if (b.date) await page.getByLabel('出生日期').fill(b.date);
  if (b.time) await page.getByLabel('出生时间').fill(b.time);
  if (b.longitude) await page.getByLabel('出生地经度').fill(b.longitude);
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction((n) => document.querySelector('#board .centre h3')?.textContent.startsWith(n), b.name);
}

// Notes every text drawn on a canvas from now on, as export.js draws the
// picture, for exportPicture to answer.
export function noteCanvasTexts(page) {
  return page.evaluate(() => {
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function note(text, ...rest) {
      window.drawnTexts?.push(String(text));
      return fillText.call(this, text, ...rest);
    };
  });
}

// Exports the board shown (after noteCanvasTexts); answers the downloaded
// picture's bytes, the texts drawn on it, in order, and its file name. `button`: a selector
// for the export button when its name is not 导出图片 (the page in
// Traditional characters).
export async function exportPicture(page, button) {
  await page.evaluate(() => { window.drawnTexts = []; });
  const click = button ? page.click(button) : page.getByRole('button', { name: '导出图片' }).click();
  const [download] = await Promise.all([page.waitForEvent('download'), click]);
  return { bytes: readFileSync(await download.path()), texts: await page.evaluate(() => window.drawnTexts), name: download.suggestedFilename() };
}

// Palace cells as the page shows them: branch -> name, ganzhi and each star
// list as "name|bright|mark" entries.
export function boardCells(page) {
  return page.$$eval('#board article.palace', (cells) => Object.fromEntries(cells.map((c) => {
    const stars = (sel) => [...c.querySelectorAll(`${sel} .star`)].map((s) => [
      s.querySelector('.star-name').textContent,
      s.querySelector('.bright')?.textContent ?? '',
      s.querySelector('.sihua')?.textContent ?? '',
    ].join('|'));
    return [c.dataset.branch, {
      name: c.querySelector('.pname').textContent,
      ganzhi: c.querySelector('.ganzhi').textContent,
      major: stars('.major-stars'),
      minor: stars('.minor-stars'),
    }];
  })));
}

export const shot = (page, name) => page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });

// How far the page is wider than its window (0 when nothing overflows).
export const overflow = (page) => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);

// Holds the page's requests matching `pattern` back; the function returned
// lets them (and every later one) through.
export async function holdRequests(page, pattern) {
  let open;
  const held = new Promise((resolve) => { open = resolve; });
  const sending = [];
  const handler = (route) => {
    const sent = held.then(() => route.continue());
    sending.push(sent);
    return sent;
  };
  await page.route(pattern, handler);
  return async () => {
    open();
    await Promise.all(sending);  // removed while still waiting, a handler's own continue would fail
    await page.unroute(pattern, handler);
  };
}
