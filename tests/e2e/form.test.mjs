// The birth-data form in Debian's Chromium against the real launcher: what
// the page refuses before asking (at the field, with nothing sent), what the
// server refuses (at the field, in its words), the spellings of a clock time,
// a birth known only by its 时辰, the dimmed board after a refusal, and the
// city, longitude and zone that always belong together.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { isDstQuestion, startApp, shot, SIZES } from './app.mjs';
import { CITIES } from '../../src/app/web/js/cities.js';
import { longitudeText } from '../../src/app/web/js/texts.js';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const route = (params) => app.api(`/api/chart?${new URLSearchParams(params)}`);
const centre = (page) => page.textContent('#board .centre');
const castButton = (page) => page.getByRole('button', { name: '起盘' });

// Counts the page's chart requests from now on, with the last one's query.
function watchCasts(page) {
  const seen = { count: 0, query: null };
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/api/chart') {
      seen.count += 1;
      seen.query = url.searchParams;
    }
  });
  // A summer-time question answered for the test is no cast.
  page.on('response', async (r) => { if (await isDstQuestion(r)) seen.count -= 1; });
  return seen;
}

// What the page says about one field: its mark, its message (the first thing
// that describes it), and whether it holds the focus.
const fieldState = (page, selector) => page.$eval(selector, (input) => {
  const first = (input.getAttribute('aria-describedby') || '').split(/\s+/)[0];
  const message = first && document.getElementById(first);
  return {
    invalid: input.getAttribute('aria-invalid'),
    message: message && !message.hidden ? message.textContent : null,
    focused: document.activeElement === input,
    messageInField: !!message && input.closest('.field').contains(message),
  };
});

const boardState = (page) => page.evaluate(() => ({
  dimmed: document.querySelector('.board-wrap').classList.contains('refused')
    && Number(getComputedStyle(document.querySelector('#board')).opacity) < 0.5,
  line: (() => { const l = document.querySelector('.board-refused'); return l && !l.hidden ? l.textContent : null; })(),
  actions: ['btn-save', 'btn-export', 'btn-print'].map((id) => document.getElementById(id).disabled),
}));

const GOOD = { date: '1990-5-12', time: '8:30', longitude: '120' };

async function fill(page, fields) {
  for (const [label, value] of [['出生日期', fields.date], ['出生时间', fields.time], ['出生地经度', fields.longitude]]) {
    if (value !== undefined) await page.getByLabel(label).fill(value);
  }
}

const REFUSED = [
  { field: '#f-date', date: '', message: '请填写出生日期' },
  { field: '#f-date', date: '1990-2-30', message: '1990 年 2 月没有 30 日' },
  { field: '#f-date', date: '2023-2-29', message: '2023 年 2 月没有 29 日' },
  { field: '#f-date', date: '1990-4-31', message: '1990 年 4 月没有 31 日' },
  { field: '#f-date', date: '1990-13-1', message: '1990 年没有 13 月' },
  { field: '#f-date', date: '1990年5月', message: /^出生日期“1990年5月”看不懂/ },
  { field: '#f-time', time: '', message: '请填写出生时间，或在右边选时辰' },
  { field: '#f-time', time: '24:10', message: /^出生时间应在 00:00 至 23:59 之间/ },
  { field: '#f-time', time: '4点75', message: /^出生时间应在 00:00 至 23:59 之间/ },
  { field: '#f-time', time: '早上', message: /^出生时间“早上”看不懂/ },
  { field: '#f-longitude', longitude: '', message: '请填写出生地经度，或选出生地' },
  { field: '#f-longitude', longitude: '东边', message: /^经度“东边”不是数字/ },
  { field: '#f-longitude', longitude: '1e2', message: /^经度“1e2”不是数字/ },
  { field: '#f-longitude', longitude: '200', message: /^经度应在 -180 到 180 之间/ },
  { field: '#f-longitude', longitude: '-180.5', message: /^经度应在 -180 到 180 之间/ },
];

test('the page refuses what it cannot read at the field, sends nothing and dims the board', async () => {
  const page = await app.openPage();
  const casts = watchCasts(page);
  for (const c of REFUSED) {
    await fill(page, { ...GOOD, ...c });
    await castButton(page).click();
    const state = await fieldState(page, c.field);
    const what = `${c.field} = ${JSON.stringify(c.date ?? c.time ?? c.longitude)}`;
    assert.equal(state.invalid, 'true', what);
    if (typeof c.message === 'string') assert.equal(state.message, c.message, what);
    else assert.match(state.message ?? '', c.message, what);
    assert.ok(state.messageInField, `${what}: the message sits at its field`);
    assert.equal(state.focused, true, `${what}: the focus is on the field`);
    assert.deepEqual(await boardState(page), { dimmed: true, line: '输入有误，命盘未更新', actions: [true, true, true] }, what);
    assert.equal(await page.locator('#form-error').isVisible(), false, what);
  }
  await shot(page, 'form-refused-1180x860');
  // Not a single one reached the server.
  assert.equal(casts.count, 0);

  // Two refused fields at once: both marked, the focus on the first.
  await fill(page, { date: '1990-2-30', time: '8:30', longitude: '999' });
  await castButton(page).click();
  assert.equal((await fieldState(page, '#f-date')).focused, true);
  assert.equal((await fieldState(page, '#f-longitude')).invalid, 'true');
  // Editing a field takes its mark away; the rest stay.
  await page.getByLabel('出生地经度').fill('121');
  assert.equal((await fieldState(page, '#f-longitude')).invalid, null);
  assert.equal((await fieldState(page, '#f-date')).invalid, 'true');
  assert.equal(casts.count, 0);

  // Export and print stay off from the keyboard too.
  let printed = 0;
  await page.exposeFunction('notePrint', () => { printed += 1; });
  await page.evaluate(() => { window.print = () => window.notePrint(); });
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await page.keyboard.press('Control+e');
  await page.keyboard.press('Control+p');
  await page.waitForTimeout(300);
  assert.deepEqual([downloads, printed], [0, 0]);

  // The next good cast brings the board and its actions back.
  await fill(page, GOOD);
  await castButton(page).click();
  const { body: doc } = await route({ ...GOOD, time: '08:30' });
  await page.waitForFunction((t) => document.querySelector('#board .centre').textContent.includes(t), doc.meta.solar_time);
  assert.deepEqual(await boardState(page), { dimmed: false, line: null, actions: [false, false, false] });
  for (const f of ['#f-date', '#f-time', '#f-longitude']) assert.equal((await fieldState(page, f)).invalid, null, f);
  assert.equal(casts.count, 1);
  await app.closePage(page);
});

test('a lunar date the server refuses is shown at its field in the server\'s words', async () => {
  // A month of 29 days in 1990 and a month 1990 has no leap of, as the route finds them.
  let shortMonth = null;
  for (let m = 1; m <= 12 && !shortMonth; m++) {
    const reply = await route({ calendar: 'lunar', date: `1990-${m}-30`, time: '08:30' });
    if (reply.status === 400) shortMonth = { date: `1990-${m}-30`, error: reply.body.error };
  }
  assert.ok(shortMonth, 'the route refuses day 30 of some month of 1990');
  let noLeap = null;
  for (let m = 1; m <= 12 && !noLeap; m++) {
    const reply = await route({ calendar: 'lunar', leap: '1', date: `1990-${m}-1`, time: '08:30' });
    if (reply.status === 400) noLeap = { date: `1990-${m}-1`, error: reply.body.error };
  }
  assert.ok(noLeap, 'the route refuses a leap month 1990 does not have');

  const page = await app.openPage();
  const casts = watchCasts(page);
  await page.check('input[name=calendar][value=lunar]');
  await fill(page, { date: shortMonth.date, time: '8:30' });
  await castButton(page).click();
  await page.waitForFunction(() => document.querySelector('#f-date').getAttribute('aria-invalid') === 'true');
  assert.deepEqual(await fieldState(page, '#f-date'),
    { invalid: 'true', message: shortMonth.error, focused: true, messageInField: true });
  assert.equal((await boardState(page)).line, '输入有误，命盘未更新');

  await page.getByLabel('闰月').check();
  await fill(page, { date: noLeap.date });
  await castButton(page).click();
  await page.waitForFunction(() => document.querySelector('input[name=leap]').getAttribute('aria-invalid') === 'true');
  assert.deepEqual(await fieldState(page, 'input[name=leap]'),
    { invalid: 'true', message: noLeap.error, focused: true, messageInField: true });
  assert.equal((await fieldState(page, '#f-date')).invalid, null, 'the date is not what was wrong');
  assert.deepEqual(await boardState(page), { dimmed: true, line: '输入有误，命盘未更新', actions: [true, true, true] });
  assert.equal(casts.count, 2, 'these two were the server\'s to refuse');
  await shot(page, 'form-refused-leap-1180x860');
  await app.closePage(page, [/status of 400/]);
});

test('a clock time is read in its usual spellings and written back as 04:55', async () => {
  const page = await app.openPage();
  const casts = watchCasts(page);
  const { body: doc } = await route({ date: '1990-6-4', time: '04:55', longitude: '120' });
  for (const typed of ['4:55', '04:55', '0455', '4点55', '4点55分', '４：５５']) {
    await page.evaluate(() => { document.querySelector('#board').replaceChildren(); });
    await fill(page, { date: '1990-6-4', time: typed, longitude: '120' });
    await castButton(page).click();
    await page.waitForSelector('#board .centre');
    assert.equal(await page.getByLabel('出生时间').inputValue(), '04:55', typed);
    assert.equal(casts.query.get('time'), '04:55', typed);
    assert.ok((await centre(page)).includes(doc.meta.solar_time), typed);
  }
  await app.closePage(page);
});

test('a birth known by its 时辰 is cast as the route casts it and kept when saved', async () => {
  const page = await app.openPage();
  const casts = watchCasts(page);
  const params = { name: '卯生', date: '1990-5-12', longitude: '120' };
  const { status, body: doc } = await route({ ...params, shichen: '卯' });
  assert.equal(status, 200);

  await page.getByLabel('姓名', { exact: true }).fill(params.name);
  await fill(page, { date: params.date, time: '', longitude: params.longitude });
  await page.getByLabel('时辰').selectOption('卯');
  assert.equal(await page.getByLabel('出生时间').isDisabled(), true, 'the clock time gives way to the 时辰');
  await castButton(page).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('卯生'));
  assert.equal(casts.query.get('shichen'), '卯');
  assert.equal(casts.query.has('time'), false, 'no clock time is sent with a 时辰');

  const board = await page.$$eval('#board article.palace', (cells) => cells.map((c) => [c.dataset.branch,
    c.querySelector('.pname').textContent, c.querySelector('.ganzhi').textContent,
    [...c.querySelectorAll('.star-name')].map((s) => s.textContent).join(' ')]).sort());
  const expected = doc.palaces.map((p) => [p.branch, p.name, p.ganzhi,
    [...p.major_stars, ...p.minor_stars].map((s) => s.name).join(' ')]).sort();
  assert.deepEqual(board, expected);
  const fp = doc.meta.four_pillars;
  assert.equal(await page.textContent('#board .pillars'), `${fp.year} ${fp.month} ${fp.day} ${fp.hour}`);
  const rows = await page.$$eval('#board .centre dt', (dts) => Object.fromEntries(dts.map((d) => [d.textContent, d.nextElementSibling.textContent])));
  assert.equal(await page.textContent('#board .centre dd.whole'), '时辰：卯时（未知分钟，不作真太阳时校正）');
  assert.equal(rows['真太阳时'], undefined, 'no true solar time for a 时辰');
  assert.equal(rows['公历'], doc.meta.solar_input.slice(0, 10), 'no minute that nobody gave');
  await shot(page, 'form-shichen-1180x860');

  // Saved and opened again, the record brings its 时辰 back into the form.
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent.includes('已保存'));
  const id = await page.$eval('#chart-status', (s) => s.dataset.recordId);
  const stored = (await app.api(`/api/charts/${id}`)).body.item;
  assert.equal(stored.chart.meta.shichen, '卯');
  await page.getByLabel('时辰').selectOption('');
  await fill(page, { time: '12:00' });
  await page.goto(`${app.url}#/history`);
  await page.locator(`#history-list .record[data-id="${id}"] button.primary`).click();
  await page.waitForFunction(() => document.querySelector('#f-shichen').value === '卯');
  assert.equal(await page.getByLabel('出生时间').isDisabled(), true);
  // Cast again from the reopened form: the same 时辰 goes to the route.
  await castButton(page).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('卯生'));
  assert.equal(casts.query.get('shichen'), '卯');
  await app.closePage(page);
});

test('a city sets longitude and zone together, and typing either clears the city', async () => {
  const page = await app.openPage(SIZES.wide);
  const city = page.getByLabel('出生地', { exact: true });
  const longitude = page.getByLabel('出生地经度');
  const tz = page.getByLabel('时区');
  const status = page.locator('#city-status');
  const choose = async (typed, name) => {
    await city.fill(typed);
    await page.locator('#city-list li', { has: page.locator('.city-name', { hasText: new RegExp(`^${name}$`) }) }).click();
  };
  const chengdu = CITIES.find((c) => c[0] === '成都');

  // A longitude typed before is replaced, and the status says so.
  await longitude.fill('103.5');
  await choose('cd', '成都');
  assert.deepEqual([await city.inputValue(), await longitude.inputValue(), await tz.inputValue()],
    ['成都', String(chengdu[4]), 'Asia/Shanghai']);
  const said = await status.textContent();
  assert.ok(said.includes('成都') && said.includes(longitudeText(chengdu[4])) && said.includes('103.5'), said);
  assert.ok((await page.textContent('#f-longitude-hint')).includes(longitudeText(chengdu[4])));

  // Typing a longitude afterwards clears the city; so does typing a zone.
  await longitude.fill('104');
  assert.equal(await city.inputValue(), '');
  assert.match(await status.textContent(), /经度已改，出生地（成都）已清空/);
  await castButton(page).click();
  await page.waitForFunction(() => /出生地东经 104°/.test(document.querySelector('#board .centre').textContent));
  assert.ok(!(await centre(page)).includes('成都'), 'the centre names no city that did not cast the chart');

  await choose('chengdu', '成都');
  await tz.fill('Asia/Chongqing');
  assert.equal(await city.inputValue(), '');
  assert.match(await status.textContent(), /时区已改，出生地（成都）已清空/);

  // A west longitude reads as 西经 in the form and in the centre.
  await choose('纽约', '纽约');
  assert.equal(await longitude.inputValue(), '-74.01');
  assert.equal(await tz.inputValue(), 'America/New_York');
  assert.ok((await page.textContent('#f-longitude-hint')).includes('西经 74.01°'));
  await castButton(page).click();
  await page.waitForFunction(() => document.querySelector('#board .centre').textContent.includes('纽约 西经 74.01°'));
  await shot(page, 'form-west-1180x860');
  // 西经 typed in words is the same longitude.
  await longitude.fill('西经74.01');
  await castButton(page).click();
  await page.waitForFunction(() => document.querySelector('#f-longitude').value === '-74.01');
  await app.closePage(page);
});

test('the city list stays open when the city box loses and regains the focus in one turn', async () => {
  const page = await app.openPage();
  // All in one task, as a quick typist or an input method does it: the close
  // the first blur puts off must not hide the list the new text opens.
  const after = (steps) => page.evaluate(async (steps) => {
    const city = document.getElementById('f-city');
    const tz = document.getElementById('f-tz');
    const list = document.getElementById('city-list');
    const type = (text) => { city.value = text; city.dispatchEvent(new Event('input', { bubbles: true })); };
    city.focus();
    type('成都');
    let blurred = false;
    city.addEventListener('blur', () => { blurred = true; }, { once: true });
    tz.focus();
    if (steps === 'back') {
      city.focus();
      type('纽约');
    }
    // Two turns of the event loop: any close put off by the blur has run.
    for (let i = 0; i < 2; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    return {
      blurred,
      hidden: list.hidden,
      expanded: city.getAttribute('aria-expanded'),
      names: [...list.querySelectorAll('.city-name')].map((n) => n.textContent),
    };
  }, steps);

  const back = await after('back');
  assert.equal(back.blurred, true, 'the city box lost the focus');
  assert.deepEqual([back.hidden, back.expanded], [false, 'true'], 'the list is still open');
  assert.ok(back.names.includes('纽约'), back.names.join(' '));
  // Leaving for good still closes it.
  const away = await after('away');
  assert.equal(away.blurred, true);
  assert.deepEqual([away.hidden, away.expanded, away.names], [true, 'false', []]);
  await app.closePage(page);
});

test('the centre words the lunar date and names an unnamed chart 未命名', async () => {
  const page = await app.openPage();
  await page.getByLabel('姓名', { exact: true }).fill('');
  await fill(page, { date: '1990-6-4', time: '04:55', longitude: '120' });
  await castButton(page).click();
  const { body: doc } = await route({ date: '1990-6-4', time: '04:55', longitude: '120' });
  await page.waitForFunction((t) => document.querySelector('#board .centre').textContent.includes(t), doc.meta.solar_time);
  assert.equal(await page.textContent('#board .centre h3'), `未命名 · ${doc.meta.gender === 'male' ? '男' : '女'}`);
  // The words are the server's, worded with the extras of the same birth.
  const { body: extras } = await app.api(`/api/extras?${new URLSearchParams({ date: '1990-6-4', time: '04:55', longitude: '120' })}`);
  const note = doc.meta.lunar_month_note ? `（${doc.meta.lunar_month_note}）` : '';
  await page.waitForFunction((t) => [...document.querySelectorAll('#board .centre dt')]
    .some((d) => d.textContent === '农历' && d.nextElementSibling.textContent === t), extras.lunar_words + note);
  const rows = await page.$$eval('#board .centre dt', (dts) => Object.fromEntries(dts.map((d) => [d.textContent, d.nextElementSibling.textContent])));
  assert.equal(rows['农历'], '庚午年五月十二日' + note);
  assert.match(rows['农历'], /^[甲乙丙丁戊己庚辛壬癸][子丑寅卯辰巳午未申酉戌亥]年/);
  await app.closePage(page);
});
