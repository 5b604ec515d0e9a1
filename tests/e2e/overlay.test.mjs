// The board's time layers and flying view in Debian's Chromium against the
// real launcher: the decade and year bar checked against the luck route, the
// "飞星" switch against the flying route, and the board left exactly as it was
// when both are off.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, castBirth, noteCanvasTexts, exportPicture, shot, overflow, holdRequests, SIZES, SCREENSHOTS } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

// A female birth 1990-06-04 04:55 at 120°E: 金四局, decades backward from 4.
const EXAMPLE = { name: '例', gender: 'female', calendar: 'solar', date: '1990-06-04', time: '04:55', longitude: '120' };
const query = (b, extra = {}) => new URLSearchParams({ ...b, ...extra });
const SHORT = (prefix, name) => prefix + name.slice(0, 1);
const MARKS = ['禄', '权', '科', '忌'];
const BRANCHES = ['子', '丑', '寅', '卯', '辰', '巳', '午', '未', '申', '酉', '戌', '亥'];

async function castInForm(page, b) {
  await castBirth(page, b);
  await page.waitForSelector('.decades button.decade');
}

// What the overlay shows in each cell, by branch.
function readOverlay(page) {
  return page.$$eval('#board article.palace', (cells) => Object.fromEntries(cells.map((c) => [c.dataset.branch, {
    names: [...c.querySelectorAll('.lname')].map((n) => n.textContent),
    minor: c.classList.contains('minor-limit'),
    badges: [...c.querySelectorAll('.star')].flatMap((s) => [...s.querySelectorAll('.lsihua')]
      .map((b) => `${s.querySelector('.star-name').textContent}:${b.dataset.layer}:${b.textContent}`)),
    moving: [...c.querySelectorAll('.moving')].map((n) => n.textContent),
  }])));
}

// The overlay the luck reply calls for, in the same shape.
function expectedOverlay(doc, luck, layers) {
  const prefix = { decade: '大', minor: '小', year: '年' };
  const where = new Map();
  for (const p of doc.palaces) for (const s of [...p.major_stars, ...p.minor_stars]) where.set(s.name, p.branch);
  const out = Object.fromEntries(BRANCHES.map((b) => [b, { names: [], minor: false, badges: [], moving: [] }]));
  for (const key of layers.filter((k) => k !== 'minor').concat(layers.includes('minor') ? ['minor'] : [])) {
    const layer = luck[key];
    if (key === 'minor') {
      out[layer.branch].names.push('小限');
      out[layer.branch].minor = true;
    } else {
      layer.palace_names.forEach((name, i) => out[BRANCHES[i]].names.push(SHORT(prefix[key], name)));
      for (const [name, branch] of Object.entries(layer.stars)) out[branch].moving.push(name);
    }
    for (const m of MARKS) out[where.get(layer.sihua[m])].badges.push(`${layer.sihua[m]}:${key}:${prefix[key]}${m}`);
  }
  return out;
}

// Badges sit on their stars in board order, not layer order: compare as sets.
function assertOverlay(actual, expected, what) {
  for (const b of BRANCHES) {
    assert.deepEqual(actual[b].names, expected[b].names, `${what}: layer names on ${b}`);
    assert.equal(actual[b].minor, expected[b].minor, `${what}: minor mark on ${b}`);
    assert.deepEqual([...actual[b].badges].sort(), [...expected[b].badges].sort(), `${what}: layer badges on ${b}`);
    assert.deepEqual(actual[b].moving, expected[b].moving, `${what}: moving stars on ${b}`);
  }
}

const boardHtml = (page) => page.$eval('#board', (b) => b.innerHTML);

test('a chosen decade and year lay the luck route\'s layers over the board; 本命 clears them', async () => {
  const page = await app.openPage();
  await castInForm(page, EXAMPLE);
  const natalHtml = await boardHtml(page);
  const { body: doc } = await app.api(`/api/chart?${query(EXAMPLE)}`);
  const { body: today } = await app.api(`/api/luck?${query(EXAMPLE)}`);

  // Twelve decades labelled by their ages, youngest first; today's one marked.
  const decades = await page.$$eval('.decades button.decade', (bs) => bs.map((b) => ({
    ages: b.querySelector('.ages').textContent, current: b.classList.contains('current'), branch: b.dataset.branch,
  })));
  const ranges = doc.palaces.map((p) => p.daxian).sort((a, b) => a.start_age - b.start_age);
  assert.deepEqual(decades.map((d) => d.ages), ranges.map((d) => `${d.start_age}–${d.end_age}`));
  assert.deepEqual(decades.filter((d) => d.current).map((d) => d.ages), [`${today.decade.start_age}–${today.decade.end_age}`]);
  assert.equal(await page.locator('.decades button.natal').getAttribute('aria-pressed'), 'true');

  // The decade 34–43 alone: its palace names, transformations and moving stars.
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.waitForSelector('#board .lname.l-decade');
  const { body: luck2025 } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-06-01' })}`);
  assert.equal(luck2025.decade.start_age, 34);
  assertOverlay(await readOverlay(page), expectedOverlay(doc, luck2025, ['decade']), 'decade 34–43');
  assert.equal(await page.$eval('#board .palace[data-branch="丑"] .lname.l-decade', (n) => n.textContent), '大命');

  // Its ten years: the lunar years of ages 34 … 43 with their stem-branch pairs.
  const years = await page.$$eval('.years button', (bs) => bs.map((b) => ({
    year: Number(b.querySelector('.num').textContent), gz: b.querySelector('.gz').textContent, current: b.classList.contains('current'),
  })));
  assert.deepEqual(years.map((y) => y.year), Array.from({ length: 10 }, (_, i) => doc.meta.lunar.year + 33 + i));
  for (const y of years) {
    const { body } = await app.api(`/api/luck?${query(EXAMPLE, { at: `${y.year}-07-01` })}`);
    assert.equal(y.gz, body.year_ganzhi, `${y.year}'s stem-branch`);
    assert.equal(body.decade.start_age, 34, `${y.year} lies in the decade`);
    assert.equal(y.current, y.year === today.lunar_year, `${y.year}: marked as this year or not`);
  }

  // The year 2025 adds the minor limit and the year layer.
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .lname.l-year');
  assertOverlay(await readOverlay(page), expectedOverlay(doc, luck2025, ['decade', 'minor', 'year']), 'year 2025');
  assert.equal(luck2025.year.branch, '巳');
  assert.deepEqual(await page.$eval('#board .palace[data-branch="巳"]', (c) => [...c.querySelectorAll('.lname')].map((n) => n.textContent)),
    ['大官', '年命', '小限']);
  for (const [label, size] of Object.entries(SIZES)) {
    await page.setViewportSize(size);
    assert.equal(await overflow(page), 0, `${label}: no horizontal overflow`);
    await shot(page, `overlay-year-${size.width}x${size.height}`);
  }

  // 三方四正 of the year's 命宫 from the bar.
  await page.getByRole('button', { name: '年命（巳）三方四正' }).click();
  assert.equal(await page.$eval('#board .palace.focus', (c) => c.dataset.branch), '巳');
  assert.deepEqual(await page.$$eval('#board .palace.sanfang', (cs) => cs.map((c) => c.dataset.branch).sort()), ['丑', '亥', '酉'].sort());
  await page.click('#board .palace[data-branch="巳"]'); // off again

  // 本命 leaves the board exactly as it was drawn.
  await page.getByRole('button', { name: '本命', exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('#board .lname'));
  assert.equal(await boardHtml(page), natalHtml);
  assert.equal(await page.locator('.years').isHidden(), true);

  // Before the first decade, the childhood limit: its years, each with its own palace.
  await page.locator('.decades button.childhood').click();
  const born = doc.meta.lunar.year;
  assert.deepEqual(await page.$$eval('.years button .num', (ns) => ns.map((n) => Number(n.textContent))), [born, born + 1, born + 2]);
  await page.locator('.years button', { hasText: String(born + 1) }).click();
  await page.waitForSelector('#board .lname.l-year');
  const { body: age2 } = await app.api(`/api/luck?${query(EXAMPLE, { at: '1991-03-01' })}`);
  assert.equal(age2.decade.childhood, true);
  assert.equal(age2.decade.branch, '子');
  assertOverlay(await readOverlay(page), expectedOverlay(doc, age2, ['decade', 'minor', 'year']), 'age 2');
  // Its 干支 stem first, as the server writes it.
  assert.equal(age2.decade.ganzhi, `${age2.decade.stem}子`);
  assert.ok((await page.textContent('.layer-info')).startsWith(`童限 2–2 · ${age2.decade.ganzhi} · `));
  await app.closePage(page);
});

test('the chosen period survives casting another chart only when that chart has it', async () => {
  const page = await app.openPage();
  await castInForm(page, EXAMPLE);
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .lname.l-year');

  // The same birth under another name: the decade and the year are still there.
  await castInForm(page, { ...EXAMPLE, name: '同' });
  await page.waitForSelector('#board .lname.l-year');
  assert.equal(await page.locator('.decades button[aria-pressed=true]').textContent(), '34–43丑');
  assert.equal(await page.locator('.years button[aria-pressed=true] .num').textContent(), '2025');

  // A birth whose decades start at another age has no 34–43: back to 本命.
  const other = { ...EXAMPLE, name: '异', date: '1990-06-05', time: '12:00' };
  const { body: otherDoc } = await app.api(`/api/chart?${query(other)}`);
  assert.ok(!otherDoc.palaces.some((p) => p.daxian.start_age === 34), 'the other chart has no decade 34–43');
  await castInForm(page, other);
  await page.waitForFunction(() => document.querySelector('.decades button.natal')?.getAttribute('aria-pressed') === 'true');
  assert.equal(await page.locator('#board .lname').count(), 0);
  await app.closePage(page);
});

test('飞星 marks each palace\'s self-transformations and draws a clicked palace\'s flights', async () => {
  const page = await app.openPage();
  await castInForm(page, EXAMPLE);
  const natalHtml = await boardHtml(page);
  const { body: flying } = await app.api(`/api/flying?${query(EXAMPLE)}`);

  await page.getByLabel('飞星').check();
  await page.waitForFunction(() => document.querySelector('#board').classList.contains('flying'));
  const selfMarks = await page.$$eval('#board article.palace', (cells) => Object.fromEntries(cells.map((c) => [
    c.dataset.branch, [...c.querySelectorAll('.self-marks .self')].map((n) => n.textContent)])));
  for (const p of flying.palaces) assert.deepEqual(selfMarks[p.branch], p.self, `self marks of ${p.name}`);
  assert.deepEqual(selfMarks['寅'], ['禄'], '夫妻 self-transforms 禄');

  const arrows = () => page.$$eval('#board svg.flights g.flight', (gs) => gs.map((g) => ({
    mark: g.dataset.mark, from: g.dataset.from, to: g.dataset.to, star: g.dataset.star, label: g.querySelector('text').textContent,
  })));
  const expectArrows = (p) => MARKS.map((m) => ({ mark: m, from: p.branch, to: p.flies[m].branch, star: p.flies[m].star, label: `${m}·${p.flies[m].star}` }));
  const sortArrows = (list) => [...list].sort((a, b) => MARKS.indexOf(a.mark) - MARKS.indexOf(b.mark));

  // 夫妻 at 寅: 禄 home, 权 丑, 科 午, 忌 卯 striking 酉.
  const fuqi = flying.palaces.find((p) => p.name === '夫妻');
  await page.click('#board .palace[data-branch="寅"]');
  await page.waitForSelector('#board svg.flights g.flight');
  assert.deepEqual(sortArrows(await arrows()), expectArrows(fuqi));
  assert.deepEqual(await page.$$eval('#board .palace.fly-chong', (cs) => cs.map((c) => c.dataset.branch)), [fuqi.chong]);
  assert.equal(fuqi.chong, '酉');
  // The 三方四正 stays on with the flights.
  assert.equal(await page.$eval('#board .palace.focus', (c) => c.dataset.branch), '寅');
  await shot(page, 'overlay-flying-1180x860');

  // Another palace replaces them.
  const ming = flying.palaces[0];
  await page.click(`#board .palace[data-branch="${ming.branch}"]`);
  await page.waitForFunction((b) => document.querySelector('#board svg.flights g.flight')?.dataset.from === b, ming.branch);
  assert.deepEqual(sortArrows(await arrows()), expectArrows(ming));
  assert.deepEqual(await page.$$eval('#board .palace.fly-chong', (cs) => cs.map((c) => c.dataset.branch)), [ming.chong]);
  assert.match(await page.textContent('.fly-caption'), /^命宫（辰庚）飞化：化禄 太阳→/);

  // With the year 2025 chosen, the year's 命宫 flies the year's own four stars.
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .lname.l-year');
  const { body: luck } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-06-01' })}`);
  await page.getByLabel('流年', { exact: true }).check();
  await page.waitForFunction((b) => document.querySelector('#board svg.flights g.flight')?.dataset.from === b, luck.year.branch);
  const yearArrows = sortArrows(await arrows());
  assert.deepEqual(yearArrows.map((a) => a.star), MARKS.map((m) => luck.year.sihua[m]));
  const { body: doc } = await app.api(`/api/chart?${query(EXAMPLE)}`);
  for (const a of yearArrows) {
    const home = doc.palaces.find((p) => [...p.major_stars, ...p.minor_stars].some((s) => s.name === a.star));
    assert.equal(a.to, home.branch, `${a.mark} lands where ${a.star} stands`);
  }
  assert.match(await page.textContent('.fly-caption'), /^年命（巳乙）飞化：/);
  // They are the flying route's flights of the year layer, 忌冲 included.
  const { body: yearFlying } = await app.api(`/api/flying?${query(EXAMPLE, { layer: 'year', at: '2025-06-01' })}`);
  const yearMing = yearFlying.palaces.find((p) => p.branch === luck.year.branch);
  assert.deepEqual(yearArrows, expectArrows(yearMing));
  assert.deepEqual(await page.$$eval('#board .palace.fly-chong', (cs) => cs.map((c) => c.dataset.branch)), [yearMing.chong]);
  // The decade's 命宫 keeps its natal stem: its flights are the natal palace's.
  await page.getByLabel('大限', { exact: true }).check();
  await page.waitForFunction((b) => document.querySelector('#board svg.flights g.flight')?.dataset.from === b, luck.decade.branch);
  assert.deepEqual(sortArrows(await arrows()), expectArrows(flying.palaces.find((p) => p.branch === luck.decade.branch)));

  for (const [label, size] of Object.entries(SIZES)) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    assert.equal(await overflow(page), 0, `${label}: no horizontal overflow`);
    await shot(page, `overlay-flying-layers-${size.width}x${size.height}`);
  }

  // Off with 本命: the board exactly as today.
  await page.getByRole('button', { name: '本命', exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('#board .lname'));
  await page.click(`#board .palace.focus`);
  await page.getByLabel('飞星').uncheck();
  await page.waitForFunction(() => !document.querySelector('#board .self-marks'));
  assert.equal(await boardHtml(page), natalHtml);
  assert.equal(await page.locator('.fly-caption').isHidden(), true);
  await app.closePage(page);
});

test('a flying view that cannot be loaded says why, also after another chart is cast', async () => {
  const page = await app.openPage();
  await castInForm(page, EXAMPLE);
  await page.getByLabel('飞星').check();
  await page.waitForFunction(() => document.querySelector('#board').classList.contains('flying'));
  // From now on the flying route fails; the next chart cannot fly.
  await page.route('**/api/flying?*', (route) => route.fulfill({
    status: 400, contentType: 'application/json; charset=utf-8', body: JSON.stringify({ error: '宫干缺失' }),
  }));
  await castInForm(page, { ...EXAMPLE, name: '乙', date: '1991-03-05' });
  // The caption still shows the last chart's hint until the failure arrives.
  await page.waitForFunction(() => {
    const caption = document.querySelector('.fly-caption');
    return !caption.hidden && caption.textContent.startsWith('飞星无法计算');
  });
  assert.equal(await page.textContent('.fly-caption'), '飞星无法计算：宫干缺失');
  assert.equal(await page.locator('#board .self-marks').count(), 0);
  assert.equal(await page.getByLabel('飞星').isChecked(), true);
  // Switched off, the notice goes with it.
  await page.getByLabel('飞星').uncheck();
  await page.waitForFunction(() => document.querySelector('.fly-caption').hidden);
  await app.closePage(page, [/Failed to load resource: the server responded with a status of 400/]);
});

test('choosing whose stems fly while another year loads throws nothing', async () => {
  const page = await app.openPage();
  await castInForm(page, EXAMPLE);
  await page.getByLabel('飞星').check();
  await page.waitForFunction(() => document.querySelector('#board').classList.contains('flying'));
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .lname.l-year');
  // The next year's reply is held back while the radios and a palace are used.
  const release = await holdRequests(page, '**/api/luck?*');
  await page.locator('.years button', { hasText: '2026' }).click();
  await page.getByLabel('流年', { exact: true }).check();
  await page.click('#board .palace[data-branch="寅"]');
  await page.waitForFunction(() => document.querySelector('#board svg.flights g.flight')?.dataset.from === '寅');
  // Until the year is back, the palace speaks with its natal name; then the year's.
  assert.doesNotMatch(await page.textContent('.fly-caption'), /^年/);
  await release();
  await page.waitForFunction(() => document.querySelector('.fly-caption').textContent.startsWith('年'));
  await app.closePage(page);
});

// Where a flight label covers a star's name, another label or a line of the
// centre, and where an arrow shows through the centre's lines.
function flightFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const box = (n) => n.getBoundingClientRect();
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const labels = [...document.querySelectorAll('#board svg.flights g.flight')].map((g) => ({ text: g.querySelector('text').textContent, r: box(g.querySelector('rect')) }));
    const board = box(document.querySelector('#board'));
    labels.forEach((a, i) => {
      if (a.r.left < board.left || a.r.right > board.right || a.r.top < board.top || a.r.bottom > board.bottom) faults.push(`${a.text} off the board`);
      for (const b of labels.slice(i + 1)) if (meet(a.r, b.r)) faults.push(`${a.text} covers ${b.text}`);
      for (const n of document.querySelectorAll('#board .star-name')) if (meet(a.r, box(n))) faults.push(`${a.text} covers ${n.textContent}`);
      for (const n of document.querySelectorAll('#board .centre h3, #board .centre dt, #board .centre dd')) if (meet(a.r, box(n))) faults.push(`${a.text} covers the centre's ${n.textContent}`);
    });
    // Made hit-testable for the check, an arrow must still lie under the centre's lines.
    const svg = document.querySelector('#board svg.flights');
    svg.style.pointerEvents = 'auto';
    for (const path of svg.querySelectorAll('path.fly-line')) {
      path.style.pointerEvents = 'stroke';
      const matrix = path.getScreenCTM();
      for (let at = 0; at <= path.getTotalLength(); at += 3) {
        const p = path.getPointAtLength(at).matrixTransform(matrix);
        const lines = [...document.querySelectorAll('#board .centre dd, #board .centre dt, #board .centre h3')].filter((n) => {
          const r = box(n);
          return p.x > r.left + 1 && p.x < r.right - 1 && p.y > r.top + 1 && p.y < r.bottom - 1;
        });
        if (lines.length && svg.contains(document.elementFromPoint(p.x, p.y))) {
          faults.push(`the ${path.parentNode.dataset.mark} arrow shows over the centre's ${lines[0].textContent}`);
          break;
        }
      }
    }
    svg.style.pointerEvents = '';
    return faults;
  });
}

test('飞星 labels cover no star name, no other label and no centre line, the centre reads above the arrows, the dots have a legend', async () => {
  const page = await app.openPage({ width: 1366, height: 768 });
  await castInForm(page, EXAMPLE);
  const { body: flying } = await app.api(`/api/flying?${query(EXAMPLE)}`);
  await page.getByLabel('飞星').check();
  await page.waitForFunction(() => document.querySelector('#board').classList.contains('flying'));
  // The legend says what the corner dots are, in their own colours.
  const legend = page.locator('.self-legend');
  assert.equal(await legend.isVisible(), true);
  assert.match(await legend.textContent(), /自化/);
  assert.deepEqual(await legend.locator('.self').allTextContents(), MARKS);
  const dot = (sel) => page.$eval(sel, (n) => getComputedStyle(n).backgroundColor);
  for (const m of MARKS) {
    const home = flying.palaces.find((p) => p.self.includes(m));
    if (home) assert.equal(await dot(`.self-legend .self.s-${m}`), await dot(`#board .self-marks .self.s-${m}`), `${m}: the legend's colour`);
  }

  for (const [what, setUp] of [['natal', async () => {}], ['the year 2025', async () => {
    await page.locator('.decades button.decade', { hasText: '34–43' }).click();
    await page.locator('.years button', { hasText: '2025' }).click();
    await page.waitForSelector('#board .lname.l-year');
  }]]) {
    await setUp();
    for (const b of BRANCHES) {
      if (!(await page.$(`#board .palace.focus[data-branch="${b}"]`))) await page.click(`#board .palace[data-branch="${b}"] footer`);
      await page.waitForFunction((x) => document.querySelector('#board svg.flights g.flight')?.dataset.from === x, b);
      assert.deepEqual(await flightFaults(page), [], `${what}: the flights of ${b}`);
      if (b === '寅') await shot(page, `overlay-flying-labels-${what === 'natal' ? 'natal' : 'year'}-1366x768`);
    }
    // The summary of the flights is in view, also with the page scrolled down to the bar.
    const caption = await page.$eval('.fly-caption', (n) => ({ ...n.getBoundingClientRect().toJSON(), innerHeight, text: n.textContent }));
    assert.match(caption.text, /飞化：/);
    assert.ok(caption.top >= 0 && caption.bottom <= caption.innerHeight, `${what}: the summary at ${caption.top}…${caption.bottom}`);
  }
  await app.closePage(page);
});

// Exports the board shown; answers the picture's size, the texts export.js
// wrote on it in order, and the picture itself.
async function exported(page) {
  const { bytes, texts, name } = await exportPicture(page);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), texts, bytes, name };
}

test('导出图片 and the printout carry the chosen layers and flights under a caption naming them; the natal chart has none', async () => {
  const page = await app.openPage(SIZES.wide, '#/chart', { acceptDownloads: true });
  // Every text drawn on a canvas is noted, as export.js draws it.
  await noteCanvasTexts(page);
  await castInForm(page, EXAMPLE);
  const natal = await exported(page);
  assert.deepEqual([natal.width, natal.height], [1248, 968], 'the natal picture: no caption band');
  assert.ok(!natal.texts.some((t) => /^(大限|流年|小限) .* · /.test(t)), 'no caption on the natal picture');
  assert.equal(natal.name, '例-1990-06-04.png');

  // The file names say the finest layer shown.
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.waitForSelector('#board .lname.l-decade');
  assert.equal((await exported(page)).name, '例-1990-06-04-大限34.png');
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .lname.l-year');
  const { body: luck } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-06-01' })}`);
  const caption = `大限 34–43 ${luck.decade.stem}${luck.decade.branch} · 流年 2025 ${luck.year_ganzhi} · 小限 ${luck.minor.stem}${luck.minor.branch}`;
  assert.equal(caption, '大限 34–43 己丑 · 流年 2025 乙巳 · 小限 辛巳');
  const year = await exported(page);
  assert.deepEqual([year.width, year.height], [1248, 1008], 'a caption band above the board');
  assert.equal(year.texts[0], caption, 'the caption comes first');
  assert.equal(year.name, '例-1990-06-04-流年2025.png');
  // The layers' palace names, transformations and moving stars are drawn too.
  const want = [
    ...luck.decade.palace_names.map((n) => SHORT('大', n)), ...luck.year.palace_names.map((n) => SHORT('年', n)), '小限',
    ...MARKS.flatMap((m) => [`大${m}`, `年${m}`, `小${m}`]),
    ...Object.keys(luck.decade.stars), ...Object.keys(luck.year.stars),
  ];
  for (const t of want) assert.ok(year.texts.includes(t), `${t} drawn`);

  // The flights of 夫妻 (寅) with their labels, named in the caption.
  const { body: flying } = await app.api(`/api/flying?${query(EXAMPLE)}`);
  const fuqi = flying.palaces.find((p) => p.branch === '寅');
  await page.getByLabel('飞星').check();
  await page.waitForFunction(() => document.querySelector('#board').classList.contains('flying'));
  await page.click('#board .palace[data-branch="寅"] footer');
  await page.waitForSelector('#board svg.flights g.flight');
  const flown = await exported(page);
  writeFileSync(join(SCREENSHOTS, 'export-year-flying.png'), flown.bytes);
  assert.equal(flown.texts[0], `${caption} · 夫妻（寅${fuqi.stem}）飞化`);
  for (const m of MARKS) assert.ok(flown.texts.includes(`${m}·${fuqi.flies[m].star}`), `the ${m} flight's label drawn`);
  for (const p of flying.palaces) for (const m of p.self) assert.ok(flown.texts.includes(m), `${p.name}'s self ${m}`);

  // The printout: the same caption above the board with its layers and flights.
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  await page.emulateMedia({ media: 'print' });
  const printed = await page.evaluate(() => {
    const board = document.querySelector('#board').getBoundingClientRect();
    const seen = (sel) => [...document.querySelectorAll(sel)].filter((n) => n.getClientRects().length && getComputedStyle(n).visibility !== 'hidden');
    const inside = (r) => r.left >= board.left - 1 && r.right <= board.right + 1 && r.top >= board.top - 1 && r.bottom <= board.bottom + 1;
    return {
      caption: seen('.print-caption').map((n) => n.textContent),
      names: seen('#board .lname').length,
      flights: seen('#board svg.flights g.flight').map((g) => inside(g.getBoundingClientRect())),
      onePage: board.bottom <= 718,
    };
  });
  assert.deepEqual(printed.caption, [`${caption} · 夫妻（寅${fuqi.stem}）飞化`]);
  assert.equal(printed.names, 12 * 2 + 1);
  assert.deepEqual(printed.flights, [true, true, true, true], 'four flights drawn inside the board');
  const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
  writeFileSync(join(SCREENSHOTS, 'print-year-flying.pdf'), pdf);
  assert.equal((pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'one page');
  await page.emulateMedia({ media: null });
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));

  // Back to the natal chart without flights: no caption on paper either.
  await page.getByRole('button', { name: '本命', exact: true }).click();
  await page.getByLabel('飞星').uncheck();
  await page.waitForFunction(() => !document.querySelector('#board .lname, #board .self-marks'));
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('.print-caption').isVisible(), false);
  await page.emulateMedia({ media: null });
  assert.equal((await exported(page)).height, 968);
  await app.closePage(page);
});
