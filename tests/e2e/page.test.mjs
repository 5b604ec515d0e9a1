// The chart view in Debian's Chromium against the real launcher: casting
// through the form, the board against the chart route, the city picker,
// 三方四正, star details, export, print, and the layout at both window sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp, shot, overflow, SIZES, boardCells } from './app.mjs';
import { CITIES } from '../../src/app/web/js/cities.js';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });


function expectBoardMatches(board, doc) {
  assert.equal(Object.keys(board).length, 12, 'twelve palaces drawn');
  const entry = (s) => `${s.name}|${s.bright}|${s.sihua}`;
  for (const p of doc.palaces) {
    const cell = board[p.branch];
    assert.ok(cell, `palace on ${p.branch} drawn`);
    assert.equal(cell.name, p.name);
    assert.equal(cell.ganzhi, p.ganzhi);
    assert.deepEqual(cell.major, p.major_stars.map(entry), `major stars of ${p.name}`);
    assert.deepEqual(cell.minor, p.minor_stars.map(entry), `other stars of ${p.name}`);
  }
}

const cast = async (params) => app.api(`/api/chart?${new URLSearchParams(params)}`);

async function fillForm(page, b) {
  await page.getByLabel('姓名', { exact: true }).fill(b.name);
  await page.check(`input[name=gender][value=${b.gender}]`);
  await page.check(`input[name=calendar][value=${b.calendar}]`);
  if (b.leap) await page.getByLabel('闰月').check();
  await page.getByLabel('出生日期').fill(b.date);
  await page.getByLabel('出生时间').fill(b.time);
  await page.getByLabel('出生地经度').fill(b.longitude);
  await page.getByLabel('亮度显示').selectOption(b.bright);
}

const BIRTHS = [
  { name: '张三', gender: 'male', calendar: 'solar', date: '1990-5-12', time: '8:30', longitude: '104.07', bright: 'full' },
  { name: '李四', gender: 'female', calendar: 'solar', date: '1985-11-03', time: '23:40', longitude: '116.4', bright: 'five' },
  { name: '王五', gender: 'male', calendar: 'solar', date: '2012-2-29', time: '0:15', longitude: '87.6', bright: 'hengyao' },
  { name: '闰月', gender: 'female', calendar: 'lunar', leap: '1', date: '2023-2-10', time: '8:30', longitude: '120', bright: 'hengyao' },
];

test('the page casts the default chart on load and draws what the server computed', async () => {
  const page = await app.openPage();
  const { body: doc } = await app.api('/api/chart');
  expectBoardMatches(await boardCells(page), doc);
  const fp = doc.meta.four_pillars;
  assert.equal(await page.textContent('#board .pillars'), `${fp.year} ${fp.month} ${fp.day} ${fp.hour}`);
  await app.closePage(page);
});

// Every test's closePage() asserts that the policy refused nothing the page
// does; this one shows that the policy is there and bites: a script the page
// does not load from this server is refused, and no other page can frame it.
test('the page carries a policy that refuses foreign scripts and framing', async () => {
  const page = await app.browser.newPage();
  const refused = [];
  await page.exposeFunction('__refused', (d) => refused.push(d));
  await page.addInitScript(() => document.addEventListener('securitypolicyviolation', (e) => window.__refused(e.effectiveDirective)));
  const reply = await page.goto(`${app.url}#/chart`);
  await page.waitForSelector('#board article.palace');
  const headers = reply.headers();
  assert.equal(headers['x-frame-options'], 'DENY');
  assert.equal(headers['x-content-type-options'], 'nosniff');
  assert.match(headers['content-security-policy'], /frame-ancestors 'none'/);
  assert.doesNotMatch(headers['content-security-policy'], /unsafe-inline|unsafe-eval/);
  await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.append(s);
  });
  assert.equal(await page.evaluate(() => window.__inlineRan === true), false, 'an inline script ran');
  await page.waitForFunction(() => true);
  assert.ok(refused.includes('script-src-elem') || refused.includes('script-src'), `refused: ${refused}`);
  await page.close();

  // Another site's page that frames this one shows nothing of it.
  const other = await app.browser.newPage();
  await other.setContent(`<iframe src="${app.url}" width="400" height="300"></iframe>`);
  await other.waitForTimeout(1000);
  const framed = other.frames().find((f) => f !== other.mainFrame());
  const drawn = framed ? await framed.evaluate(() => document.querySelectorAll('#board article.palace').length).catch(() => 0) : 0;
  assert.equal(drawn, 0, 'the page was drawn inside another site\'s frame');
  await other.close();
});

test('births entered in the form are drawn exactly as the chart route casts them', async () => {
  const page = await app.openPage();
  for (const b of BIRTHS) {
    await fillForm(page, b);
    await page.getByRole('button', { name: '起盘' }).click();
    await page.waitForFunction((n) => document.querySelector('#board .centre h3')?.textContent.startsWith(n), b.name);
    const { status, body: doc } = await cast(b);
    assert.equal(status, 200);
    expectBoardMatches(await boardCells(page), doc);
    const centre = await page.textContent('#board .centre');
    assert.ok(centre.includes(doc.meta.solar_time), `${b.name}: true solar time shown`);
    if (b.leap) {
      assert.equal(doc.meta.lunar.is_leap_month, true);
      assert.equal(doc.meta.solar_input, '2023-03-31 08:30');
      // The lunar date in words, with the casting note.
      assert.ok(centre.includes(`癸卯年闰二月初十日（${doc.meta.lunar_month_note}）`), centre);
    }
  }
  await shot(page, 'chart-lunar-1180x860');
  await app.closePage(page);
});

test('a date that does not exist is refused at its field and keeps the last chart', async () => {
  const page = await app.openPage();
  const before = await boardCells(page);
  await page.getByLabel('出生日期').fill('2023-2-30');
  await page.getByRole('button', { name: '起盘' }).click();
  const error = page.locator('#f-date-error');
  await error.waitFor({ state: 'visible' });
  assert.equal(await error.textContent(), '2023 年 2 月没有 30 日');
  assert.deepEqual(await boardCells(page), before);
  // The next good cast clears the message.
  await page.getByLabel('出生日期').fill('2023-2-28');
  await page.getByRole('button', { name: '起盘' }).click();
  await error.waitFor({ state: 'hidden' });
  await app.closePage(page, [/status of 400/]);
});

test('the city picker finds places by characters, pinyin and initials and fills the longitude', async () => {
  const page = await app.openPage();
  const chengdu = CITIES.find((c) => c[0] === '成都');
  const city = page.getByLabel('出生地', { exact: true });
  const longitude = page.getByLabel('出生地经度');
  const option = (name) => page.locator('#city-list li', { has: page.locator('.city-name', { hasText: new RegExp(`^${name}$`) }) });

  for (const typed of ['成都', 'chengdu', 'cd', 'CD', 'chengd']) {
    await city.fill(typed);
    await option('成都').click();
    assert.equal(await city.inputValue(), '成都', typed);
    assert.equal(await longitude.inputValue(), String(chengdu[4]), typed);
  }

  // Hong Kong, Macau and Taiwan are there too; arrows and Enter choose.
  for (const [typed, name] of [['xg', '香港'], ['aomen', '澳门'], ['台北', '台北']]) {
    await city.fill(typed);
    const names = await page.locator('#city-list .city-name').allTextContents();
    const index = names.indexOf(name);
    assert.ok(index >= 0, `${typed} offers ${name}: ${names}`);
    for (let i = 0; i <= index; i++) await city.press('ArrowDown');
    await city.press('Enter');
    assert.equal(await city.inputValue(), name);
    assert.equal(await longitude.inputValue(), String(CITIES.find((c) => c[0] === name)[4]));
  }

  // A longitude typed by hand gives way to the place chosen after it.
  await longitude.fill('103.5');
  await city.fill('cd');
  await option('成都').click();
  assert.equal(await city.inputValue(), '成都');
  assert.equal(await longitude.inputValue(), String(chengdu[4]));

  // The chosen place travels with the cast.
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction((t) => document.querySelector('#board .centre').textContent.includes(t), `成都 东经 ${chengdu[4]}°`);
  await app.closePage(page);
});

test('the city table covers the provinces with plausible longitudes', () => {
  const names = new Set(CITIES.map((c) => c[0]));
  for (const n of ['北京', '上海', '天津', '重庆', '成都', '拉萨', '乌鲁木齐', '哈尔滨', '三亚', '香港', '澳门', '台北', '高雄',
    '延边朝鲜族自治州', '阿里地区', '兴安盟']) assert.ok(names.has(n), n);
  assert.ok(CITIES.length >= 340, `${CITIES.length} places`);
  for (const [name, region, pinyin, initials, lon] of CITIES) {
    assert.ok(lon > 73 && lon < 135, `${name} ${lon}`);
    assert.equal(Math.round(lon * 100) / 100, lon, `${name}: 0.01°`);
    assert.match(pinyin, /^[a-z]+$/, name);
    assert.ok(pinyin.startsWith(initials[0]), name);
    assert.equal(initials.length, [...name].length, `${name}: one initial a character`);
    assert.ok(region, name);
  }
});

test('clicking a palace highlights its 三方四正 and clicking it again clears it', async () => {
  const page = await app.openPage();
  const marked = () => page.$$eval('#board .palace', (cells) => ({
    focus: cells.filter((c) => c.classList.contains('focus')).map((c) => c.dataset.branch),
    sanfang: cells.filter((c) => c.classList.contains('sanfang')).map((c) => c.dataset.branch).sort(),
  }));
  await page.click('#board .palace[data-branch="子"] footer');
  assert.deepEqual(await marked(), { focus: ['子'], sanfang: ['午', '申', '辰'].sort() });
  await shot(page, 'chart-sanfang-1180x860');
  // Another palace moves the highlight; the same palace again clears it.
  await page.click('#board .palace[data-branch="巳"] footer');
  assert.deepEqual(await marked(), { focus: ['巳'], sanfang: ['亥', '丑', '酉'].sort() });
  await page.click('#board .palace[data-branch="巳"] footer');
  assert.deepEqual(await marked(), { focus: [], sanfang: [] });
  // With the keyboard: focus a palace and press Enter.
  await page.focus('#board .palace[data-branch="寅"]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await marked(), { focus: ['寅'], sanfang: ['午', '戌', '申'].sort() });
  await page.keyboard.press('Enter');
  assert.deepEqual(await marked(), { focus: [], sanfang: [] });
  await app.closePage(page);
});

test('hovering or focusing a star shows its kind, brightness and transformation', async () => {
  const page = await app.openPage();
  const { body: doc } = await app.api('/api/chart');
  const star = doc.palaces.flatMap((p) => p.major_stars.map((s) => ({ ...s, branch: p.branch }))).find((s) => s.sihua && s.brightness);
  assert.ok(star, 'the default chart has a graded star with a transformation');
  const node = page.locator(`#board .palace[data-branch="${star.branch}"] .star`, { has: page.locator('.star-name', { hasText: star.name }) }).first();
  const tip = node.locator('.tip');
  assert.equal(await tip.isVisible(), false);
  await node.hover();
  assert.equal(await tip.textContent(), `${star.name} · 主星 · 亮度${star.brightness} · 化${star.sihua}`);
  assert.equal(await tip.isVisible(), true);
  await page.mouse.move(0, 0);
  await node.focus();
  assert.equal(await tip.isVisible(), true);
  const helper = page.locator('#board .star-helper').first();
  await helper.focus();
  assert.match(await helper.locator('.tip').textContent(), / · 辅星 · /);
  await app.closePage(page);
});

test('the star marks sit right beside their star\'s name', async () => {
  const page = await app.openPage();
  const gaps = await page.$$eval('#board .star', (stars) => stars.flatMap((s) => {
    const name = s.querySelector('.star-name').getBoundingClientRect();
    const mark = s.querySelector('.bright, .sihua');
    return mark ? [mark.getBoundingClientRect().left - name.right] : [];
  }));
  assert.ok(gaps.length > 10);
  for (const g of gaps) assert.ok(g >= 0 && g <= 3, `mark ${g}px from its star`);
  await app.closePage(page);
});

test('导出图片 downloads a PNG of the board named after the person and birth date', async () => {
  const page = await app.openPage(SIZES.wide, '#/chart', { acceptDownloads: true });
  await page.getByLabel('姓名', { exact: true }).fill('张三');
  await page.getByLabel('出生日期').fill('1990-5-12');
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('张三'));
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出图片' }).click()]);
  assert.equal(download.suggestedFilename(), '张三-1990-05-12.png');
  const bytes = readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(bytes.readUInt32BE(16), 1248, 'width');
  assert.equal(bytes.readUInt32BE(20), 968, 'height');
  assert.ok(bytes.length > 40000 && bytes.length < 3000000, `${bytes.length} bytes`);
  // Ctrl+E does the same.
  const [again] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+e')]);
  assert.equal(again.suggestedFilename(), '张三-1990-05-12.png');
  await app.closePage(page);
});

test('打印 prints the board alone on one landscape page', async () => {
  const page = await app.openPage();
  let printed = 0;
  await page.exposeFunction('notePrint', () => { printed += 1; });
  await page.evaluate(() => { window.print = () => window.notePrint(); });
  await page.getByRole('button', { name: '打印' }).click();
  assert.equal(printed, 1, '打印 asks the browser to print');

  await page.click('#board .palace[data-branch="子"] footer');   // a highlight does not print
  await page.emulateMedia({ media: 'print' });
  const visible = async (sel) => page.locator(sel).first().isVisible();
  for (const sel of ['#board', '#board .palace', '#board .centre']) assert.equal(await visible(sel), true, sel);
  for (const sel of ['.app-header', '#chart-form', '.toolbar', '.hint']) assert.equal(await visible(sel), false, sel);
  assert.equal(await page.$eval('#board .palace[data-branch="午"]', (c) => getComputedStyle(c).opacity), '1');

  await page.emulateMedia({ media: null });
  const pdf = (await page.pdf({ preferCSSPageSize: true, printBackground: true })).toString('latin1');
  assert.equal((pdf.match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'one page');
  const box = pdf.match(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/);
  assert.ok(box && Number(box[1]) > Number(box[2]), `landscape: ${box && box[0]}`);
  await app.closePage(page);
});

test('the chart view fits both window sizes without sideways scrolling', async () => {
  for (const [label, size] of Object.entries(SIZES)) {
    const page = await app.openPage(size);
    assert.equal(await overflow(page), 0, `${label}: no horizontal overflow`);
    await shot(page, `chart-${size.width}x${size.height}`);
    await page.getByLabel('出生地', { exact: true }).fill('cd');
    await page.locator('#city-list li').first().waitFor();
    assert.equal(await overflow(page), 0, `${label}: the city list stays inside`);
    await shot(page, `chart-city-${size.width}x${size.height}`);
    await app.closePage(page);
  }
});
