// What a reader of the board needs beside the stars, in Debian's Chromium
// against the real launcher: each palace's 小限 ages at its foot (switched
// on beside the rings, in their place), checked against /api/luck's minor
// limits and decades; the 三方四正 of a chosen palace joined by lines from
// cell edge to cell edge; the centre's 时辰 and 虚岁 today as the server
// gives them; and the picture carrying the ages and the centre's row.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, castBirth, noteCanvasTexts, exportPicture, shot } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

// A female birth 1990-06-04 04:55 at 120°E, and a male one in the 子 hour.
const BIRTHS = [
  { name: '例', gender: 'female', calendar: 'solar', date: '1990-06-04', time: '04:55', longitude: '120' },
  { name: '乙', gender: 'male', calendar: 'solar', date: '1975-11-20', time: '23:40', longitude: '116.4' },
];
const query = (b, extra = {}) => new URLSearchParams({ ...b, ...extra });

async function cast(page, birth) {
  await castBirth(page, birth);
  await page.waitForFunction((d) => document.querySelector('#board .centre dd')?.textContent.startsWith(d), birth.date);
  await page.waitForFunction(() => document.querySelector('#board .centre dt')?.parentElement.textContent.includes('八字'));
  await page.waitForSelector('.decades button.decade');
}

// Each cell's shown foot lines by branch: its 小限 line and whether its rings show.
const feet = (page) => page.$$eval('#board article.palace', (cells) => Object.fromEntries(cells.map((c) => {
  const shown = (n) => n && n.getClientRects().length > 0;
  const minor = c.querySelector('.xiaoxian');
  return [c.dataset.branch, { xiaoxian: shown(minor) ? minor.textContent : null, rings: shown(c.querySelector('.rings')) }];
})));

test('each palace\'s 小限 ages stand at its foot while switched on, as /api/luck lists them, the rings in their place', async () => {
  const page = await app.openPage({ width: 1366, height: 768 });
  for (const birth of BIRTHS) {
    const { body: luck } = await app.api(`/api/luck?${query(birth, { at: '2025-06-01' })}`);
    await cast(page, birth);
    const off = await feet(page);
    assert.ok(Object.values(off).every((f) => f.xiaoxian === null && f.rings), 'the rings by default, no ages');

    await page.getByLabel('小限', { exact: true }).check();
    await page.waitForSelector('#board .xiaoxian');
    const on = await feet(page);
    assert.deepEqual(on, Object.fromEntries(luck.xiaoxian_ages.map((x) => [x.branch, { xiaoxian: `小限 ${x.ages.join(' ')}`, rings: false }])));
    // The ages agree with the minor limit of the year asked and the decades
    // around it: the 虚岁 of 2025 stands in the palace /api/luck names for it.
    const here = luck.xiaoxian_ages.find((x) => x.ages.includes(luck.nominal_age));
    assert.equal(here.branch, luck.minor.branch);
    assert.equal(luck.xiaoxian_ages.length, 12);
    assert.deepEqual(luck.xiaoxian_ages.flatMap((x) => x.ages).sort((a, b) => a - b), Array.from({ length: 120 }, (_, i) => i + 1));
    // A cell's label reads its ages out.
    const label = await page.$eval(`#board .palace[data-branch="${here.branch}"]`, (c) => c.getAttribute('aria-label'));
    assert.ok(label.includes(`小限 ${here.ages.join(' ')}`), label);
    // The form, the board and the decade bar stay in view with the ages shown.
    const inView = await page.evaluate(() => ['.app-header', '#chart-form button[type=submit]', '#board', '#board-overlays .decades']
      .map((s) => document.querySelector(s).getBoundingClientRect()).every((r) => r.top >= 0 && r.bottom <= window.innerHeight));
    assert.ok(inView, 'form, board and decade bar in view at 1366×768');
    if (birth === BIRTHS[0]) await shot(page, 'board-xiaoxian-1366x768');

    await page.getByLabel('小限', { exact: true }).uncheck();
    await page.waitForFunction(() => !document.querySelector('#board .xiaoxian'));
    assert.deepEqual(await feet(page), off);
  }
  await app.closePage(page);
});

test('the picture carries the 小限 ages and the centre\'s 时辰 and 虚岁', async () => {
  const birth = BIRTHS[0];
  const { body: luck } = await app.api(`/api/luck?${query(birth)}`);
  const page = await app.openPage({ width: 1366, height: 768 });
  await noteCanvasTexts(page);
  await cast(page, birth);
  await page.getByLabel('小限', { exact: true }).check();
  await page.waitForSelector('#board .xiaoxian');
  const { texts } = await exportPicture(page);
  for (const x of luck.xiaoxian_ages) {
    // Each palace's line, word by word in its order, among the picture's texts.
    const words = ['小限', ...x.ages.map(String)];
    let from = 0;
    for (const w of words) {
      const at = texts.indexOf(w, from);
      assert.ok(at >= 0, `${x.branch}: ${w}`);
      from = at + 1;
    }
  }
  assert.ok(texts.some((t) => t.endsWith(`（${luck.shichen_name}）`)), 'the true solar time\'s 时辰');
  assert.ok(texts.some((t) => t.endsWith(`；今年虚岁 ${luck.nominal_age}`)), 'the 虚岁 today');
  await app.closePage(page);
});

// The centre's rows by label.
const centre = (page) => page.$$eval('#board .centre dt', (dts) => Object.fromEntries(dts.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));

test('the centre names the 时辰 of the true solar time and the 虚岁 today, as the server gives them', async () => {
  const page = await app.openPage({ width: 1366, height: 768 });
  for (const birth of BIRTHS) {
    const { body: luck } = await app.api(`/api/luck?${query(birth)}`);
    const { body: doc } = await app.api(`/api/chart?${query(birth)}`);
    await cast(page, birth);
    await page.waitForFunction(() => [...document.querySelectorAll('#board .centre dd')].some((dd) => dd.textContent.includes('虚岁')));
    const rows = await centre(page);
    const hour = doc.meta.zi_kind || luck.shichen_name;
    assert.equal(rows['真太阳时'], `${doc.meta.solar_time}（${hour}）`);
    assert.equal(rows['大限'], `${doc.meta.daxian_start_age} 岁起，${doc.meta.daxian_direction}行；今年虚岁 ${luck.nominal_age}`);
    // The 虚岁 counts the lunar years from the birth's, which is one.
    assert.equal(luck.nominal_age, luck.lunar_year - doc.meta.lunar.year + 1);
  }
  await app.closePage(page);
});

test('a chosen palace\'s 三方四正 is joined by lines from cell edge to cell edge', async () => {
  const { body: rules } = await app.api('/api/board');
  const page = await app.openPage({ width: 1366, height: 768 });
  await cast(page, BIRTHS[0]);
  assert.equal(await page.locator('#board .sanfang-lines').count(), 0, 'no lines before a palace is chosen');
  // The lines' ends on screen, with the boxes of the cells they name.
  const drawn = () => page.$$eval('#board .sanfang-lines line', (lines) => lines.map((l) => {
    const m = l.getScreenCTM();
    const end = (x, y) => { const p = new DOMPoint(x, y).matrixTransform(m); return [p.x, p.y]; };
    const box = (b) => { const r = document.querySelector(`#board .palace[data-branch="${b}"]`).getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
    return {
      pair: [l.dataset.from, l.dataset.to],
      ends: [end(l.x1.baseVal.value, l.y1.baseVal.value), end(l.x2.baseVal.value, l.y2.baseVal.value)],
      boxes: [box(l.dataset.from), box(l.dataset.to)],
    };
  }));
  // A point on the edge of a box: inside it, give or take the grid's line, and at one of its sides.
  const onEdge = ([x, y], b) => x >= b.x - 3 && x <= b.x + b.w + 3 && y >= b.y - 3 && y <= b.y + b.h + 3
    && Math.min(Math.abs(x - b.x), Math.abs(x - b.x - b.w), Math.abs(y - b.y), Math.abs(y - b.y - b.h)) <= 3;
  for (const branch of ['子', '巳', '寅', '未']) {
    await page.click(`#board .palace[data-branch="${branch}"] footer`);
    const [self, ...partners] = rules.sanfang[branch];
    const lines = await drawn();
    assert.ok(lines.length, `${branch}: lines drawn`);
    // The trine partners stand four branches either way; the opposite six.
    const apart = (b) => (rules.branches.indexOf(b) - rules.branches.indexOf(self) + 12) % 12;
    const trine = partners.filter((b) => apart(b) !== 6);
    assert.deepEqual(partners.map(apart).sort(), [4, 6, 8]);
    const want = [...partners.map((b) => [self, b].join()), trine.join()].sort();
    assert.deepEqual(lines.map((l) => l.pair.join()).sort(), want, `${branch}: the palace to each partner and the trine closed`);
    for (const l of lines) {
      assert.ok(onEdge(l.ends[0], l.boxes[0]) && onEdge(l.ends[1], l.boxes[1]), `${l.pair}: ends on the cells' edges ${JSON.stringify(l)}`);
    }
    if (branch === '子') await shot(page, 'board-sanfang-lines-1366x768');
  }
  // The chosen palace again clears the highlight and its lines.
  await page.click('#board .palace[data-branch="未"] footer');
  assert.equal(await page.locator('#board .sanfang-lines').count(), 0);
  await app.closePage(page);
});
