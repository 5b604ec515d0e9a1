// What the history page costs with 100,000 records: opening it, paging
// (next, previous, the last page), each sort, a search and a category
// filter, each timed in the page in Debian's Chromium against the real
// launcher, from the list request leaving the page to the new list drawn
// and a frame painted (a search's typing pause is not counted). Each should
// stay under 100 ms. The history is the one bench_history keeps in the build
// folder (made there first when it is missing), copied to a temp data folder.
// Usage: node bench/history_page.mjs [BUILD_DIR] [N]   (skips without Chromium)
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] || process.env.ZIWEI_BUILD_DIR || 'build');
const N = Number(process.argv[3] || 10);
const RECORDS = 100000;
const chromium = process.env.ZIWEI_CHROMIUM || '/usr/bin/chromium';
const e2e = new URL('../tests/e2e/', import.meta.url).pathname;

function skip(why) {
  console.log(`history_page: skipped (${why})`);
  process.exit(0);
}
if (!existsSync(chromium)) skip(`no Chromium at ${chromium}`);
if (!existsSync(join(e2e, 'node_modules', 'playwright-core'))) skip('tests/e2e/node_modules is missing');
if (!existsSync(join(build, 'ziwei'))) skip(`no ${join(build, 'ziwei')}`);

const cached = join(build, 'bench', 'history-cache', `history-${RECORDS}.db`);
if (!existsSync(cached)) {
  const made = spawnSync(join(build, 'bench', 'bench_history'), [`--benchmark_filter=BM_CountsAndCategories/${RECORDS}`],
    { stdio: 'inherit' });
  if (made.status !== 0 || !existsSync(cached)) skip('bench_history could not make the history');
}
const dataDir = mkdtempSync(join(tmpdir(), 'ziwei-bench-page-'));
copyFileSync(cached, join(dataDir, 'charts.db'));
process.env.ZIWEI_BUILD_DIR = build;
const { startApp } = await import(join(e2e, 'app.mjs'));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Notes when each list request leaves the page.
const watchRequests = () => {
  const fetch = window.fetch;
  window.listAsked = 0;
  window.fetch = (url, ...rest) => {
    if (String(url).startsWith('/api/charts?')) window.listAsked = performance.now();
    return fetch(url, ...rest);
  };
};

// Runs `act` (a string of page code) and answers the time from the list
// request it makes to the list redrawn and a frame after.
function timed(page, act) {
  return page.evaluate(async (code) => {
    const list = document.querySelector('#history-list');
    const drawn = new Promise((done) => {
      const watch = new MutationObserver(() => { watch.disconnect(); done(); });
      watch.observe(list, { childList: true });
    });
    window.listAsked = 0;
    // eslint-disable-next-line no-new-func
    new Function(code)();
    await drawn;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - window.listAsked;
  }, act);
}

const click = (id) => `document.getElementById('${id}').click();`;
const choose = (id, value) => `const s = document.getElementById('${id}'); s.value = '${value}'; s.dispatchEvent(new Event('change'));`;
const type = (text) => `const s = document.getElementById('h-search'); s.value = '${text}'; s.dispatchEvent(new Event('input'));`;

const app = await startApp({ dataDir });
try {
  const page = await app.openPage({ width: 1180, height: 860 });
  await page.evaluate(watchRequests);
  const steps = [
    ['open the history', async () => {
      await page.evaluate(() => { window.location.hash = '#/chart'; });
      await page.waitForSelector('#view-history', { state: 'hidden' });
      return timed(page, "document.querySelector('a[data-view=history]').click();");
    }],
    ['next page', () => timed(page, click('h-next'))],
    ['previous page', () => timed(page, click('h-prev'))],
    ['last page', async () => { const t = await timed(page, click('h-last')); await timed(page, click('h-first')); return t; }],
    ['sort by name', async () => { const t = await timed(page, choose('h-sort', 'name')); await timed(page, choose('h-sort', 'newest')); return t; }],
    ['sort by birth', async () => { const t = await timed(page, choose('h-sort', 'birth')); await timed(page, choose('h-sort', 'newest')); return t; }],
    ['sort oldest first', async () => { const t = await timed(page, choose('h-sort', 'oldest')); await timed(page, choose('h-sort', 'newest')); return t; }],
    ['search 王', async () => { const t = await timed(page, type('王')); await timed(page, type('')); return t; }],
    ['search 张秀英', async () => { const t = await timed(page, type('张秀英')); await timed(page, type('')); return t; }],
    ['category 客户', async () => { const t = await timed(page, choose('h-category', '客户')); await timed(page, choose('h-category', '')); return t; }],
  ];
  await page.getByRole('link', { name: '历史记录' }).click();
  await page.waitForFunction((n) => document.querySelector('#history-position').textContent.endsWith(`共 ${n} 条`),
    RECORDS.toLocaleString('en-US'));
  for (const [, step] of steps) await step();  // warm-up
  console.log(`history_page: ${RECORDS.toLocaleString('en-US')} records, median of ${N} (target < 100 ms each)`);
  for (const [name, step] of steps) {
    const times = [];
    for (let i = 0; i < N; i += 1) times.push(await step());
    console.log(`  ${name.padEnd(20)} ${median(times).toFixed(1).padStart(7)} ms   (max ${Math.max(...times).toFixed(1)} ms)`);
  }
  await app.closePage(page);
} finally {
  await app.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
