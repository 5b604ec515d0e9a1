// The month, day and hour layers on the board in Debian's Chromium against
// the real launcher: year → month → day → hour on the bar, each step's
// overlay checked against the luck route's reply for the same moment, the
// 斗君 mark, "本命" clearing everything, and the choices kept by a re-cast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, castBirth, shot, overflow, SIZES } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

// A female birth 1990-06-04 04:55 at 120°E: lunar month 5, 寅 hour, decades backward from 4.
const EXAMPLE = { name: '例', gender: 'female', calendar: 'solar', date: '1990-06-04', time: '04:55', longitude: '120' };
const query = (b, extra = {}) => new URLSearchParams({ ...b, ...extra });
const MARKS = ['禄', '权', '科', '忌'];
const BRANCHES = ['子', '丑', '寅', '卯', '辰', '巳', '午', '未', '申', '酉', '戌', '亥'];
const PREFIX = { decade: '大', minor: '小', year: '年', month: '月', day: '日', hour: '时' };
const LABEL = { decade: '大限', minor: '小限', year: '流年', month: '流月', day: '流日', hour: '流时' };

async function castInForm(page, b) {
  await castBirth(page, b);
  await page.waitForSelector('.decades button.decade');
}

// What the overlay shows in each cell, by branch.
function readOverlay(page) {
  return page.$$eval('#board article.palace', (cells) => Object.fromEntries(cells.map((c) => [c.dataset.branch, {
    names: [...c.querySelectorAll('.lname')].map((n) => n.textContent),
    doujun: [...c.querySelectorAll('.doujun-mark')].map((n) => n.textContent),
    badges: [...c.querySelectorAll('.star')].flatMap((s) => [...s.querySelectorAll('.lsihua')]
      .map((b) => `${s.querySelector('.star-name').textContent}:${b.dataset.layer}:${b.textContent}:${b.title}`)),
    moving: [...c.querySelectorAll('.moving')].map((n) => `${n.dataset.layer}:${n.textContent}`),
  }])));
}

// The overlay the luck reply calls for, in the same shape: names in layer
// order with the minor limit's mark last, the 斗君 with the year.
function expectedOverlay(doc, luck, layers) {
  const where = new Map();
  for (const p of doc.palaces) for (const s of [...p.major_stars, ...p.minor_stars]) where.set(s.name, p.branch);
  const out = Object.fromEntries(BRANCHES.map((b) => [b, { names: [], doujun: [], badges: [], moving: [] }]));
  for (const key of layers.filter((k) => k !== 'minor').concat(layers.includes('minor') ? ['minor'] : [])) {
    const layer = luck[key];
    if (key === 'minor') {
      out[layer.branch].names.push('小限');
    } else {
      layer.palace_names.forEach((name, i) => out[BRANCHES[i]].names.push(PREFIX[key] + name.slice(0, 1)));
      for (const [name, branch] of Object.entries(layer.stars)) out[branch].moving.push(`${key}:${name}`);
    }
    for (const m of MARKS) {
      const star = layer.sihua[m];
      if (where.has(star)) out[where.get(star)].badges.push(`${star}:${key}:${PREFIX[key]}${m}:${LABEL[key]}化${m}`);
    }
  }
  if (layers.includes('year')) out[luck.doujun].doujun.push('斗君');
  return out;
}

// Badges sit on their stars in board order, not layer order: compare as sets.
function assertOverlay(actual, expected, what) {
  for (const b of BRANCHES) {
    assert.deepEqual(actual[b].names, expected[b].names, `${what}: layer names on ${b}`);
    assert.deepEqual(actual[b].doujun, expected[b].doujun, `${what}: 斗君 on ${b}`);
    assert.deepEqual([...actual[b].badges].sort(), [...expected[b].badges].sort(), `${what}: layer badges on ${b}`);
    assert.deepEqual([...actual[b].moving].sort(), [...expected[b].moving].sort(), `${what}: moving stars on ${b}`);
  }
}

const boardHtml = (page) => page.$eval('#board', (b) => b.innerHTML);
const pressed = (page, row) => page.$$eval(`.layer-bar .${row} button[aria-pressed=true]`, (bs) => bs.map((b) => b.textContent));

// Waits until the cell on `branch` carries the layer's short 命宫 name.
const waitForLayer = (page, key, branch) => page.waitForFunction(([k, b, text]) =>
  [...document.querySelectorAll(`#board .palace[data-branch="${b}"] .lname.l-${k}`)].some((n) => n.textContent === text),
[key, branch, `${PREFIX[key]}命`]);

test('year → month → day → hour lay the luck route\'s layers over the board; 本命 clears them', async () => {
  const page = await app.openPage();
  await castInForm(page, EXAMPLE);
  const natalHtml = await boardHtml(page);
  const { body: doc } = await app.api(`/api/chart?${query(EXAMPLE)}`);
  const { body: today } = await app.api(`/api/luck?${query(EXAMPLE)}`);
  const { body: lunar } = await app.api('/api/lunar-months?year=2025');

  // No month, day or hour before a year is chosen.
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.waitForSelector('#board .lname.l-decade');
  for (const row of ['months', 'days', 'hours']) assert.equal(await page.locator(`.layer-bar .${row}`).isHidden(), true, row);

  // The year 2025: its 斗君 marked, its thirteen months (a leap sixth) offered.
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('.layer-bar .months button');
  const { body: year } = await app.api(`/api/luck?${query(EXAMPLE, { year: 2025 })}`);
  assert.equal(year.doujun, '卯');
  assertOverlay(await readOverlay(page), expectedOverlay(doc, year, ['decade', 'minor', 'year']), 'year 2025');
  const months = await page.$$eval('.layer-bar .months button', (bs) => bs.map((b) => ({
    text: b.textContent, first: b.dataset.first, last: b.dataset.last, current: b.classList.contains('current'),
  })));
  assert.deepEqual(months.map((m) => m.text),
    ['正月', '二月', '三月', '四月', '五月', '六月', '闰六月', '七月', '八月', '九月', '十月', '冬月', '腊月']);
  assert.deepEqual(months.map((m) => [m.first, m.last]), lunar.months.map((m) => [m.first, m.last]));
  for (const m of months) assert.equal(m.current, m.first <= today.at && today.at <= m.last, `${m.text}: marked as this month or not`);
  assert.match(await page.textContent('.layer-info'), /斗君 卯/);

  // 五月: the month layer read on the month's first day.
  await page.locator('.layer-bar .months button', { hasText: /^五月$/ }).click();
  await waitForLayer(page, 'month', '未');
  const { body: month } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-05-27' })}`);
  assert.equal(month.month.branch, '未');
  assert.equal(month.month.ganzhi, '壬午');
  assertOverlay(await readOverlay(page), expectedOverlay(doc, month, ['decade', 'minor', 'year', 'month']), '五月');
  assert.deepEqual(await pressed(page, 'months'), ['五月']);
  assert.match(await page.textContent('.layer-info'), /流月 五月 壬午 · 天梁化禄 紫微化权 左辅化科 武曲化忌/);
  assert.equal(await page.locator('.layer-bar .hours').isHidden(), true);

  // A day of that month, as the lunar month counts it: 初一 … with each day's solar date.
  const field = page.getByLabel('选择流日');
  const { body: lunarDays } = await app.api('/api/lunar-month?year=2025&month=5&leap=0');
  const offered = await field.locator('option').evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(offered, [['', '选日'], ...lunarDays.days.map((d) => [d.date, `${d.name}（${Number(d.date.slice(5, 7))}/${Number(d.date.slice(8))}）`])]);
  assert.deepEqual([offered[1], offered.at(-1)], [['2025-05-27', '初一（5/27）'], ['2025-06-24', '廿九（6/24）']]);
  await field.selectOption('2025-06-01');
  await waitForLayer(page, 'day', '子');
  const { body: day } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-06-01' })}`);
  assert.equal(day.day.ganzhi, '辛丑');
  // The layer line says the day by its lunar date first.
  assert.match(await page.textContent('.layer-info'), new RegExp(`流日 ${day.day.lunar_date}（2025-06-01） 辛丑`));
  assert.equal(day.day.lunar_date, '五月初六');
  assertOverlay(await readOverlay(page), expectedOverlay(doc, day, ['decade', 'minor', 'year', 'month', 'day']), '2025-06-01');

  // The 巳 hour: twelve double hours offered, the hour layer read at 10:00.
  const hours = await page.$$eval('.layer-bar .hours button', (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(hours, BRANCHES.map((b) => `${b}时`));
  await page.locator('.layer-bar .hours button', { hasText: '巳时' }).click();
  await waitForLayer(page, 'hour', '巳');
  const { body: hour } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-06-01T10:00' })}`);
  assert.equal(hour.hour.ganzhi, '癸巳');
  const all = ['decade', 'minor', 'year', 'month', 'day', 'hour'];
  assertOverlay(await readOverlay(page), expectedOverlay(doc, hour, all), '巳时');
  assert.deepEqual(await page.$eval('#board .palace[data-branch="巳"]', (c) => [...c.querySelectorAll('.lname')].map((n) => n.textContent)),
    ['大官', '年命', '月夫', '日仆', '时命', '小限']);
  assert.match(await page.textContent('.layer-info'), /流时 巳时 癸巳 · 破军化禄 巨门化权 太阴化科 贪狼化忌/);
  for (const [label, size] of Object.entries(SIZES)) {
    await page.setViewportSize(size);
    assert.equal(await overflow(page), 0, `${label}: no horizontal overflow`);
    await shot(page, `layers-month-hour-${size.width}x${size.height}`);
  }
  await page.setViewportSize(SIZES.wide);
  await page.locator('.layer-info').scrollIntoViewIfNeeded();
  await shot(page, 'layers-month-bar');

  // 三方四正 of the hour's 命宫 from the bar.
  await page.getByRole('button', { name: '时命（巳）三方四正' }).click();
  assert.equal(await page.$eval('#board .palace.focus', (c) => c.dataset.branch), '巳');
  await page.click('#board .palace[data-branch="巳"]'); // off again

  // Another month drops the day and the hour.
  await page.locator('.layer-bar .months button', { hasText: /^闰六月$/ }).click();
  await page.waitForFunction(() => !document.querySelector('#board .lname.l-day'));
  const { body: leap } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-07-25' })}`);
  await waitForLayer(page, 'month', leap.month.branch);
  assertOverlay(await readOverlay(page), expectedOverlay(doc, leap, ['decade', 'minor', 'year', 'month']), '闰六月');
  assert.equal(await page.locator('.layer-bar .hours').isHidden(), true);

  // 本命 leaves the board exactly as it was drawn, and the bar bare.
  await page.getByRole('button', { name: '本命', exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('#board .lname, #board .doujun-mark'));
  assert.equal(await boardHtml(page), natalHtml);
  for (const row of ['years', 'months', 'days', 'hours']) assert.equal(await page.locator(`.layer-bar .${row}`).isHidden(), true, row);
  await app.closePage(page);
});

test('the chosen month, day and hour survive a re-cast of a chart that has them', async () => {
  const page = await app.openPage();
  await castInForm(page, EXAMPLE);
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.locator('.layer-bar .months button', { hasText: /^五月$/ }).click();
  await page.getByLabel('选择流日').selectOption('2025-06-01');
  await page.waitForSelector('.layer-bar .hours button');
  await page.locator('.layer-bar .hours button', { hasText: '卯时' }).click();
  await waitForLayer(page, 'hour', '卯');

  // The same birth under another name: every choice is still there.
  await castInForm(page, { ...EXAMPLE, name: '同' });
  await waitForLayer(page, 'hour', '卯');
  assert.deepEqual(await pressed(page, 'months'), ['五月']);
  assert.equal(await page.getByLabel('选择流日').inputValue(), '2025-06-01');
  assert.deepEqual(await pressed(page, 'hours'), ['卯时']);
  const { body: doc } = await app.api(`/api/chart?${query(EXAMPLE)}`);
  const { body: luck } = await app.api(`/api/luck?${query(EXAMPLE, { at: '2025-06-01T06:00' })}`);
  assert.equal(luck.hour.stem, '辛');
  assertOverlay(await readOverlay(page), expectedOverlay(doc, luck, ['decade', 'minor', 'year', 'month', 'day', 'hour']), 're-cast');

  // A birth without the decade 34–43: back to 本命, nothing finer left.
  await castInForm(page, { ...EXAMPLE, name: '异', date: '1990-06-05', time: '12:00' });
  await page.waitForFunction(() => document.querySelector('.decades button.natal')?.getAttribute('aria-pressed') === 'true');
  assert.equal(await page.locator('#board .lname, #board .doujun-mark').count(), 0);
  assert.equal(await page.locator('.layer-bar .months').isHidden(), true);
  await app.closePage(page);
});
