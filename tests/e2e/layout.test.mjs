// The page's layout at four window sizes in Debian's Chromium against the
// real launcher: the board keeps a chart's proportions and fills the height
// it has, nothing is wider than the window or sticks out of its cell (with
// time layers and flights on), and a narrow window puts the form above a
// board as wide as the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp, shot, SCREENSHOTS } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const WINDOWS = [
  { width: 1366, height: 768 },
  { width: 1920, height: 1080 },
  { width: 900, height: 660 },
  { width: 390, height: 844 },
];

async function castExample(page) {
  await page.getByLabel('姓名', { exact: true }).fill('例');
  await page.check('input[name=gender][value=female]');
  await page.getByLabel('出生日期').fill('1990-06-04');
  await page.getByLabel('出生时间').fill('04:55');
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('例'));
  await page.waitForSelector('.decades button.decade');
}

// The decade 34–43, the year 2025 and the flights of 夫妻 (寅), whose 禄 loops at home.
async function layersAndFlights(page) {
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .lname.l-year');
  await page.getByLabel('飞星').check();
  await page.waitForFunction(() => document.querySelector('#board').classList.contains('flying'));
  await page.click('#board .palace[data-branch="寅"] footer');
  await page.waitForSelector('#board svg.flights g.flight');
}

// What is out of place on the page shown: anything beyond the window's right
// edge, a palace wider than 1.6 times its height, a mark or label of a
// palace outside that palace, a navigation link over two lines.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const shown = (n) => {
      const r = n.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(n).visibility !== 'hidden';
    };
    const text = (n) => `${n.tagName.toLowerCase()}.${[...n.classList].join('.')} "${n.textContent.slice(0, 12)}"`;
    if (document.documentElement.scrollWidth > innerWidth) faults.push(`page ${document.documentElement.scrollWidth}px wide`);
    for (const n of document.body.querySelectorAll('*')) {
      if (!shown(n)) continue;
      const r = n.getBoundingClientRect();
      if (r.right > innerWidth + 0.5 || r.left < -0.5) faults.push(`${text(n)} spans ${r.left.toFixed(1)}…${r.right.toFixed(1)}`);
    }
    for (const cell of document.querySelectorAll('#board .palace')) {
      const c = cell.getBoundingClientRect();
      if (c.width / c.height > 1.6) faults.push(`palace ${cell.dataset.branch} is ${c.width.toFixed(0)}×${c.height.toFixed(0)}`);
      for (const n of cell.querySelectorAll('*')) {
        if (!shown(n) || n.closest('.tip')) continue;
        const r = n.getBoundingClientRect();
        if (r.left < c.left - 0.5 || r.right > c.right + 0.5 || r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5) {
          faults.push(`${text(n)} sticks out of palace ${cell.dataset.branch}`);
        }
      }
    }
    for (const a of document.querySelectorAll('nav.views a')) {
      const range = document.createRange();
      range.selectNodeContents(a);
      const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      if (tops.size > 1) faults.push(`link ${a.textContent} over ${tops.size} lines`);
    }
    return faults;
  });
}

const boardBox = (page) => page.$eval('#board', (b) => {
  const r = b.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, width: r.width, height: r.height, innerHeight, innerWidth };
});

test('at every window size the board keeps its proportions and nothing sticks out, with layers and flights on', async () => {
  for (const size of WINDOWS) {
    const name = `${size.width}x${size.height}`;
    const page = await app.openPage(size);
    await castExample(page);
    assert.deepEqual(await layoutFaults(page), [], `${name}, natal`);
    const natal = await boardBox(page);
    if (size.width === 900) {
      assert.ok(natal.top >= 0 && natal.bottom <= natal.innerHeight, `${name}: the whole board in view (${natal.top}…${natal.bottom})`);
    }
    if (size.width === 1920) {
      // The board with the layer bar under it uses the window's height rather than lying in a flat strip.
      const bar = await page.$eval('#board-overlays', (b) => b.getBoundingClientRect().bottom);
      assert.ok(bar <= natal.innerHeight && bar >= natal.innerHeight - 80,
        `${name}: the board and its bar reach down to ${bar} of ${natal.innerHeight}`);
    }
    if (size.width < 700) {
      // The form lies above a board as wide as the window.
      const form = await page.$eval('#chart-form', (f) => f.getBoundingClientRect().bottom);
      assert.ok(form <= natal.top, `${name}: the form above the board`);
      assert.ok(natal.width >= natal.innerWidth - 24, `${name}: the board ${natal.width}px wide`);
    }
    await shot(page, `layout-natal-${name}`);

    await layersAndFlights(page);
    await page.waitForTimeout(100);
    assert.deepEqual(await layoutFaults(page), [], `${name}, with the year 2025 and flights`);
    await page.screenshot({ path: join(SCREENSHOTS, `layout-flying-${name}.png`), fullPage: size.width < 700 });

    // The other views are no wider than the window either.
    for (const view of ['history', 'account']) {
      await page.getByRole('link', { name: view === 'history' ? '历史记录' : '云端账号' }).click();
      await page.waitForSelector(`#view-${view}:not([hidden])`);
      assert.deepEqual(await layoutFaults(page), [], `${name}, ${view}`);
    }
    await app.closePage(page);
  }
});

// The board's tools shown, by row: each row's count and whether any two overlap.
const toolbarRows = (page) => page.evaluate(() => {
  const items = [...document.querySelectorAll('.board-wrap .toolbar > *')]
    .filter((n) => n.getClientRects().length && !n.classList.contains('status'))
    .map((n) => n.getBoundingClientRect());
  // A row: the items whose middles lie within a few pixels of each other.
  const rows = new Map();
  for (const r of items) {
    const row = [...rows.keys()].find((y) => Math.abs(y - (r.top + r.bottom) / 2) < 6) ?? (r.top + r.bottom) / 2;
    rows.set(row, (rows.get(row) || 0) + 1);
  }
  const overlaps = items.some((a, i) => items.slice(i + 1).some((b) => a.left < b.right - 0.5 && b.left < a.right - 0.5
    && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5));
  return { counts: [...rows.values()], overlaps };
});

// The lines each pillar of the centre's 四柱 and 八字 rows lies on.
const pillarLines = (page) => page.$$eval('#board .centre dd.pillars', (dds) => dds.flatMap((dd) => {
  const node = dd.firstChild;
  const out = [];
  for (const m of node.textContent.matchAll(/\S+/g)) {
    const range = document.createRange();
    range.setStart(node, m.index);
    range.setEnd(node, m.index + m[0].length);
    out.push([m[0], new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size]);
  }
  return out;
}));

test('at 900 and 390 px the tools fall into even rows and no pillar breaks, with the full board on', async () => {
  for (const [size, counts] of [[{ width: 900, height: 660 }, [5, 4]], [{ width: 390, height: 844 }, [3, 3, 3]]]) {
    const name = `${size.width}x${size.height}`;
    const page = await app.openPage(size);
    await castExample(page);
    assert.deepEqual(await toolbarRows(page), { counts, overlaps: false }, `${name}: the tools`);
    await layersAndFlights(page);
    const flying = await toolbarRows(page);
    assert.equal(flying.overlaps, false, `${name}: the tools with the flights on`);
    const pillars = await pillarLines(page);
    assert.equal(pillars.length, 8, `${name}: four pillars in each of two rows`);
    for (const [pillar, lines] of pillars) assert.equal(lines, 1, `${name}: ${pillar} on one line`);
    assert.deepEqual(await layoutFaults(page), [], `${name}, with the year 2025 and flights`);
    await shot(page, `layout-toolbar-${name}`);
    await app.closePage(page);
  }
});
