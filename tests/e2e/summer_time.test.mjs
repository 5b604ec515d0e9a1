// China's summer time of 1986–1991, in Debian's Chromium against the real
// launcher: a clock time without a zone in it is not cast until the user
// says how the clock was read; each reading casts what /api/chart casts for
// it, is kept with the saved record and its link, and goes when the birth
// changes; a time outside those years, or with a zone, is cast at once, and
// a link without a reading is cast as it always was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, shot, overflow } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const BIRTH = { name: '夏时', date: '1988-07-01', time: '08:10', longitude: '116.4' };
const panel = (page) => page.locator('#f-time-dst');
const radio = (page, dst) => panel(page).locator(`input[value=${dst}]`);

async function fill(page, b) {
  await page.getByLabel('姓名', { exact: true }).fill(b.name);
  await page.getByLabel('出生日期').fill(b.date);
  await page.getByLabel('出生时间').fill(b.time);
  await page.getByLabel('出生地经度').fill(b.longitude);
}

// The chart the server casts for the birth and these further parameters.
async function served(b, extra) {
  const { status, body } = await app.api(`/api/chart?${new URLSearchParams({ ...b, ...extra })}`);
  assert.equal(status, 200, JSON.stringify(body));
  return body;
}

const boardShows = (page, solarTime) => page.waitForFunction(
  (t) => document.querySelector('#board .centre')?.textContent.includes(`真太阳时${t}`), solarTime);

// The question as the server's refusal words it, with neither reading chosen.
async function assertAsked(page) {
  await panel(page).waitFor({ state: 'visible' });
  const refusal = await app.api(`/api/chart?${new URLSearchParams({ ...BIRTH, dst: 'ask' })}`);
  assert.equal(refusal.status, 400);
  const [words, note] = refusal.body.error.split('（参数');
  assert.ok(note, refusal.body.error);
  assert.equal(await panel(page).locator('.dst-question').textContent(), words);
  const options = await panel(page).locator('label').evaluateAll((ls) => ls.map((l) => [
    l.querySelector('input').value, l.textContent.trim(), l.querySelector('input').checked]));
  assert.deepEqual(options, refusal.body.dst_choices.map((c) => [c.dst, c.label, false]));
  const time = page.getByLabel('出生时间');
  assert.equal(await time.getAttribute('aria-invalid'), 'true');
  assert.ok((await time.getAttribute('aria-describedby')).split(' ').includes('f-time-dst'));
  assert.ok(await page.isVisible('.board-refused'));
  assert.ok(await page.isDisabled('#btn-save'));
}

test('a summer-time clock time waits for its reading; each reading casts as the server does and is kept', async () => {
  const page = await app.openPage({ width: 1366, height: 768 }, '#/chart', { answerDst: false });

  // 1985 had no summer time: cast at once, nothing asked, no reading kept.
  await fill(page, { ...BIRTH, date: '1985-07-01' });
  await page.getByRole('button', { name: '起盘' }).click();
  const plain = await served({ ...BIRTH, date: '1985-07-01' }, {});
  await boardShows(page, plain.meta.solar_time);
  assert.ok(await panel(page).isHidden());
  assert.ok(!page.url().includes('dst='), page.url());

  await page.getByLabel('出生日期').fill(BIRTH.date);
  await page.getByRole('button', { name: '起盘' }).click();
  await assertAsked(page);
  await shot(page, 'summer-time-1366');

  // Each reading, chosen from the keyboard (the first has the focus).
  const summer = await served(BIRTH, { dst: 'summer' });
  const standard = await served(BIRTH, { dst: 'standard' });
  assert.notEqual(summer.meta.solar_time, standard.meta.solar_time);
  assert.equal(await radio(page, 'summer').evaluate((r) => r === document.activeElement), true);
  await page.keyboard.press('Space');
  await boardShows(page, summer.meta.solar_time);
  assert.ok(page.url().includes('dst=summer'), page.url());
  await page.keyboard.press('ArrowDown');
  await boardShows(page, standard.meta.solar_time);
  assert.ok(page.url().includes('dst=standard'), page.url());
  assert.ok(await radio(page, 'standard').isChecked());
  assert.equal(await page.getByLabel('出生时间').getAttribute('aria-invalid'), null);

  // Saved with summer time, opened again from the history with it.
  await radio(page, 'summer').check();
  await boardShows(page, summer.meta.solar_time);
  await page.click('#btn-save');
  await page.waitForFunction(() => /已保存/.test(document.getElementById('chart-status').textContent));
  await page.getByLabel('出生时间').fill('08:20');
  assert.ok(await panel(page).isHidden(), 'another time drops the reading');
  await page.getByRole('link', { name: '历史记录' }).click();
  await page.locator('#history-list .record').getByRole('button', { name: `打开 ${BIRTH.name}` }).click();
  await page.waitForFunction(() => document.getElementById('chart-status').textContent.startsWith('已打开记录'));
  await boardShows(page, summer.meta.solar_time);
  assert.ok(await radio(page, 'summer').isChecked());
  assert.ok(!(await radio(page, 'standard').isChecked()));
  assert.ok(page.url().includes('dst=summer'), page.url());
  // Cast again as it stands, it is the same reading.
  await page.getByRole('button', { name: '起盘' }).click();
  await boardShows(page, summer.meta.solar_time);
  assert.ok(page.url().includes('dst=summer'));

  // Another time asks again.
  await page.getByLabel('出生时间').fill('08:20');
  await page.getByLabel('出生时间').fill(BIRTH.time);
  await page.getByRole('button', { name: '起盘' }).click();
  await assertAsked(page);

  // A city gives the zone, whose own rules read the clock: nothing to ask.
  await page.getByLabel('出生地', { exact: true }).fill('bj');
  await page.locator('#city-list li', { has: page.locator('.city-name', { hasText: /^北京$/ }) }).click();
  assert.ok(await panel(page).isHidden());
  const zoned = await served({ ...BIRTH, longitude: await page.getByLabel('出生地经度').inputValue() }, { tz: 'Asia/Shanghai' });
  await page.getByRole('button', { name: '起盘' }).click();
  // The refused board still shows the summer reading, which 北京's zone also reads.
  await page.waitForFunction(() => location.hash.includes('tz='));
  await boardShows(page, zoned.meta.solar_time);
  assert.ok(await page.isHidden('.board-refused'));
  assert.ok(await panel(page).isHidden());
  assert.ok(page.url().includes('tz=Asia%2FShanghai') && !page.url().includes('dst='), page.url());
  await app.closePage(page, [/status of 400/]);
});

test('a link without a reading casts as it always did; one with a reading opens it chosen; the question fits a phone', async () => {
  const standard = await served(BIRTH, { dst: 'standard' });
  const page = await app.openPage({ width: 390, height: 844 }, `#/chart?${new URLSearchParams(BIRTH)}`, { answerDst: false });
  await boardShows(page, standard.meta.solar_time);
  assert.ok(await panel(page).isHidden());
  // Cast again as it stands: still read as before, nothing asked.
  const replies = [];
  page.on('response', (r) => { if (new URL(r.url()).pathname === '/api/chart') replies.push(r.status()); });
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => !document.querySelector('#chart-form button[type=submit]').disabled);
  await boardShows(page, standard.meta.solar_time);
  assert.deepEqual(replies, [200]);
  assert.ok(await panel(page).isHidden());

  await page.evaluate((hash) => { location.hash = hash; }, `#/chart?${new URLSearchParams({ ...BIRTH, dst: 'standard' })}`);
  await radio(page, 'standard').waitFor({ state: 'visible' });
  assert.ok(await radio(page, 'standard').isChecked());
  await page.getByLabel('出生时间').fill('8:11');
  assert.ok(await panel(page).isHidden());
  await page.getByRole('button', { name: '起盘' }).click();
  await panel(page).waitFor({ state: 'visible' });
  await panel(page).scrollIntoViewIfNeeded();
  assert.equal(await overflow(page), 0);
  const box = await panel(page).boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390, JSON.stringify(box));
  await shot(page, 'summer-time-390');
  await app.closePage(page, [/status of 400/]);
});
