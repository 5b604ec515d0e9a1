// The full board in Debian's Chromium against the real launcher: each
// palace's four rings of twelve, its borrowed stars and the 来因宫 mark, the
// centre's 命主, 身主, 来因宫, 生肖, 纳音 and 八字 beside the chart's own
// pillars, a chosen year's 岁前 and 将前 rings, all checked against
// /api/extras for the same birth; the switch that hides the rings, kept by
// the program; and the picture and the printout carrying what the board shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, castBirth, noteCanvasTexts, exportPicture, shot, SIZES, SCREENSHOTS } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

// A female birth 1990-06-04 04:55 at 120°E.
const EXAMPLE = { name: '例', gender: 'female', calendar: 'solar', date: '1990-06-04', time: '04:55', longitude: '120' };
const query = (extra = {}) => new URLSearchParams({ ...EXAMPLE, ...extra });
const RINGS = ['changsheng', 'boshi', 'suiqian', 'jiangqian'];

async function castExample(page) {
  await castBirth(page, EXAMPLE);
  await page.waitForFunction(() => document.querySelector('#board .centre dt')?.parentElement.textContent.includes('八字'));
  await page.waitForSelector('.decades button.decade');
}

// What each cell shows of the extras, by branch: its ring names as
// [ring, name, the year's?] when shown, its borrowed stars, its 来因 mark.
function readCells(page) {
  return page.$$eval('#board article.palace', (cells) => Object.fromEntries(cells.map((c) => {
    const shown = (n) => n.getClientRects().length > 0;
    return [c.dataset.branch, {
      rings: [...c.querySelectorAll('.ring')].filter(shown).map((n) => [n.dataset.ring, n.textContent, n.classList.contains('yearly')]),
      borrowed: [...c.querySelectorAll('.borrowed')].filter(shown).map((n) => n.textContent),
      laiyin: [...c.querySelectorAll('.laiyin')].filter(shown).map((n) => n.textContent),
    }];
  })));
}

// The cells the extras call for; `year` the reply's `year` member for a chosen year.
function expectedCells(extras, year = null, rings = true) {
  return Object.fromEntries(extras.palaces.map((p) => {
    const y = year?.palaces.find((q) => q.branch === p.branch);
    const yearly = (ring) => Boolean(y) && (ring === 'suiqian' || ring === 'jiangqian');
    return [p.branch, {
      rings: rings ? RINGS.map((ring) => [ring, yearly(ring) ? y[ring] : p[ring], yearly(ring)]) : [],
      borrowed: p.borrowed.length ? [`借${p.borrowed.join('')}`] : [],
      laiyin: p.branch === extras.laiyin ? ['来因'] : [],
    }];
  }));
}

const centre = (page) => page.$$eval('#board .centre dt', (dts) => Object.fromEntries(dts.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));

test('the cells and the centre show the rings, borrowed stars, 来因宫 and 八字 of /api/extras, and a chosen year\'s rings', async () => {
  const { body: extras } = await app.api(`/api/extras?${query()}`);
  const { body: doc } = await app.api(`/api/chart?${query()}`);
  // Something to see: an empty palace that borrows, and the 八字 month apart from the chart's.
  assert.ok(extras.palaces.some((p) => p.borrowed.length), 'a palace borrows');
  assert.notEqual(extras.bazi.month, doc.meta.four_pillars.month);

  const page = await app.openPage(SIZES.wide);
  await castExample(page);
  assert.deepEqual(await readCells(page), expectedCells(extras));
  const rows = await centre(page);
  const pillars = (p) => `${p.year} ${p.month} ${p.day} ${p.hour}`;
  const laiyinName = doc.palaces.find((p) => p.branch === extras.laiyin).name;
  assert.deepEqual(
    [rows['四柱（农历月）'], rows['八字（节气）'], rows['命主 / 身主'], rows['来因宫'], rows['生肖 / 纳音']],
    [pillars(doc.meta.four_pillars), pillars(extras.bazi), `${extras.ming_zhu} / ${extras.shen_zhu}`,
      `${extras.laiyin}（${laiyinName}）`, `${extras.shengxiao} / ${extras.nayin}`],
  );
  assert.equal(rows['四柱'], undefined, 'the chart\'s pillars say how they count the month');
  await shot(page, 'board-extras-1180x860');

  // A year chosen in the time layers: its 岁前 and 将前 in place of the natal ones.
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .ring.yearly');
  const { body: dated } = await app.api(`/api/extras?${query({ at: '2025-06-01' })}`);
  const yearCells = expectedCells(extras, dated.year);
  assert.notDeepEqual(yearCells, expectedCells(extras), 'the year lays its rings elsewhere');
  assert.deepEqual(await readCells(page), yearCells);
  await shot(page, 'board-extras-year-1180x860');

  // Another year of the decade, then 本命 again.
  await page.locator('.years button', { hasText: '2026' }).click();
  const { body: next } = await app.api(`/api/extras?${query({ at: '2026-06-01' })}`);
  await page.waitForFunction((b) => document.querySelector(`#board .palace[data-branch="${b}"] .ring.yearly`)?.textContent === '岁建', next.year.branch);
  assert.deepEqual(await readCells(page), expectedCells(extras, next.year));
  await page.getByRole('button', { name: '本命', exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('#board .ring.yearly'));
  assert.deepEqual(await readCells(page), expectedCells(extras));

  // A saved record opened again after another birth was cast shows its own.
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => document.querySelector('#chart-status').dataset.recordId);
  await page.getByLabel('出生日期').fill('2000-01-01');
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre dd')?.textContent.startsWith('2000-01-01'));
  await page.getByRole('link', { name: '历史记录' }).click();
  await page.locator('#history-list .record').getByRole('button', { name: /打开/ }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre dd')?.textContent.startsWith('1990-06-04'));
  await page.waitForFunction((b) => document.querySelector(`#board .palace[data-branch="${b}"] .laiyin`), extras.laiyin);
  assert.deepEqual(await readCells(page), expectedCells(extras));
  await app.closePage(page);
});

test('the board with its rings stays readable in a small and a narrow window', async () => {
  const { body: extras } = await app.api(`/api/extras?${query()}`);
  for (const size of [SIZES.small, { width: 390, height: 844 }]) {
    const page = await app.openPage(size);
    await castExample(page);
    assert.deepEqual(await readCells(page), expectedCells(extras));
    // Every ring name and borrowed star inside its cell and on one line of its own.
    const faults = await page.$$eval('#board article.palace', (cells) => cells.flatMap((c) => {
      const box = c.getBoundingClientRect();
      return [...c.querySelectorAll('.ring, .borrowed-star, .laiyin, .star')].flatMap((n) => {
        const r = n.getBoundingClientRect();
        const out = [];
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) out.push(`${n.textContent} outside ${c.dataset.branch}`);
        if (n.matches('.ring, .borrowed-star') && n.getClientRects().length !== 1) out.push(`${n.textContent} broken in ${c.dataset.branch}`);
        return out;
      });
    }));
    assert.deepEqual(faults, [], `${size.width}x${size.height}`);
    await page.screenshot({ path: join(SCREENSHOTS, `board-extras-${size.width}x${size.height}.png`), fullPage: size.width < 700 });
    await app.closePage(page);
  }
});

// Exports the board shown; answers the texts export.js drew, in order.
async function exportedTexts(page, name) {
  const { bytes, texts } = await exportPicture(page);
  writeFileSync(join(SCREENSHOTS, `board-extras-export-${name}.png`), bytes);
  return texts;
}

// How often each text occurs in a list.
const tally = (texts) => texts.reduce((m, t) => m.set(t, (m.get(t) || 0) + 1), new Map());
// True when every text of `want` occurs in `drawn` at least as often.
const covers = (drawn, want) => [...tally(want)].filter(([t, n]) => (tally(drawn).get(t) || 0) < n).map(([t]) => t);

test('the picture and the printout carry the rings, the year\'s rings, the borrowed stars, 来因 and the centre\'s rows', async () => {
  const { body: extras } = await app.api(`/api/extras?${query()}`);
  const { body: dated } = await app.api(`/api/extras?${query({ at: '2025-06-01' })}`);
  const { body: doc } = await app.api(`/api/chart?${query()}`);
  const page = await app.openPage(SIZES.wide, '#/chart', { acceptDownloads: true });
  await noteCanvasTexts(page);
  await castExample(page);
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .ring.yearly');

  const cells = expectedCells(extras, dated.year);
  const ringTexts = Object.values(cells).flatMap((c) => c.rings.map(([, name]) => name));
  const drawn = await exportedTexts(page, 'year');
  const rows = [['八字（节气）', `${extras.bazi.year} ${extras.bazi.month} ${extras.bazi.day} ${extras.bazi.hour}`],
    ['命主 / 身主', `${extras.ming_zhu} / ${extras.shen_zhu}`], ['生肖 / 纳音', `${extras.shengxiao} / ${extras.nayin}`]];
  const borrowed = extras.palaces.filter((p) => p.borrowed.length).map((p) => p.borrowed.join(' '));
  assert.deepEqual(covers(drawn, [...ringTexts, ...rows.flat(), ...borrowed, '来因', '四柱（农历月）']), [], 'drawn on the picture');
  // The year's names are marked as the year's, one 年 for each of the 24.
  assert.ok(drawn.filter((t) => t === '年').length >= 24, 'the year\'s rings marked');

  // The printout shows the cells as the board does.
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  await page.emulateMedia({ media: 'print' });
  assert.deepEqual(await readCells(page), cells, 'on paper');
  const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
  writeFileSync(join(SCREENSHOTS, 'board-extras-print.pdf'), pdf);
  assert.equal((pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'one page');
  await page.emulateMedia({ media: null });
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));

  // With the rings hidden, neither carries them; the 将前 names, which no
  // star shares, are not drawn at all.
  await page.getByLabel('十二神').uncheck();
  const stars = new Set(doc.palaces.flatMap((p) => [...p.major_stars, ...p.minor_stars].map((s) => s.name)));
  const jiangqian = [...new Set(Object.values(cells).flatMap((c) => c.rings.filter(([ring]) => ring === 'jiangqian').map(([, name]) => name)))]
    .filter((name) => !stars.has(name));
  assert.ok(jiangqian.length >= 10);
  const bare = await exportedTexts(page, 'hidden');
  assert.deepEqual(jiangqian.filter((name) => bare.includes(name)), [], 'no ring drawn');
  assert.deepEqual(covers(bare, [...borrowed, '来因', ...rows.flat()]), [], 'the rest still drawn');
  await page.emulateMedia({ media: 'print' });
  assert.deepEqual(await readCells(page), expectedCells(extras, dated.year, false), 'on paper');
  await page.emulateMedia({ media: null });
  const shown = page.waitForResponse((r) => r.url().endsWith('/api/settings') && r.request().method() === 'PUT');
  await page.getByLabel('十二神').check();
  await shown;
  await app.closePage(page);
});

test('the switch hides the rings and stays as it was left after a reload and after the program starts again', async () => {
  const { body: extras } = await app.api(`/api/extras?${query()}`);
  let page = await app.openPage(SIZES.wide);
  await castExample(page);
  assert.equal(await page.getByLabel('十二神').isChecked(), true, 'shown at first');
  const saved = page.waitForResponse((r) => r.url().endsWith('/api/settings') && r.request().method() === 'PUT');
  await page.getByLabel('十二神').uncheck();
  assert.equal((await saved).status(), 200);
  // Hidden at once; the borrowed stars and the 来因 mark stay.
  assert.deepEqual(await readCells(page), expectedCells(extras, null, false));
  await shot(page, 'board-extras-hidden-1180x860');

  await page.reload();
  await page.waitForSelector('#board article.palace');
  await castExample(page);
  assert.equal(await page.getByLabel('十二神').isChecked(), false, 'still off after a reload');
  assert.deepEqual(await readCells(page), expectedCells(extras, null, false));
  await app.closePage(page);

  await app.stop({ keep: true });
  app = await startApp({ dir: app.dir });
  page = await app.openPage(SIZES.wide);
  await castExample(page);
  assert.equal(await page.getByLabel('十二神').isChecked(), false, 'still off after a restart');
  assert.deepEqual(await readCells(page), expectedCells(extras, null, false));
  // And on again.
  const shown = page.waitForResponse((r) => r.url().endsWith('/api/settings') && r.request().method() === 'PUT');
  await page.getByLabel('十二神').check();
  assert.deepEqual(await readCells(page), expectedCells(extras));
  assert.equal((await shown).status(), 200);
  assert.equal((await app.api('/api/settings')).body.rings, undefined, 'shown is the default, not kept');
  await app.closePage(page);
});
