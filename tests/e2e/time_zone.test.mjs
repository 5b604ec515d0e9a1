// Births abroad and in summer time, in Debian's Chromium against the real
// launcher: the picker fills a foreign city's zone with its longitude, the
// board shows the chart the server casts in that zone and says when summer
// time was corrected, the zone can be cleared, and a save with and one
// without the zone are two records whose zone comes back when opened.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, shot } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const centreText = (page) => page.textContent('#board .centre');

async function castAndWait(page, solarTime) {
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction((t) => document.querySelector('#board .centre')?.textContent.includes(t), solarTime);
}

test('picking a foreign city casts the chart of its own clock and summer time', async () => {
  const page = await app.openPage();
  const city = page.getByLabel('出生地', { exact: true });
  const tz = page.getByLabel('时区');
  await page.getByLabel('出生日期').fill('2020-07-15');
  await page.getByLabel('出生时间').fill('9:00');

  await city.fill('温哥华');
  await page.locator('#city-list li', { hasText: '温哥华' }).click();
  assert.equal(await page.getByLabel('出生地经度').inputValue(), '-123.12');
  assert.equal(await tz.inputValue(), 'America/Vancouver');

  const params = { date: '2020-07-15', time: '9:00', city: '温哥华', longitude: '-123.12' };
  const { body: zoned } = await app.api(`/api/chart?${new URLSearchParams({ ...params, tz: 'America/Vancouver' })}`);
  assert.equal(zoned.meta.utc_offset, -420);
  await castAndWait(page, zoned.meta.solar_time);
  const text = await centreText(page);
  assert.ok(text.includes('America/Vancouver（UTC−7）'), text);
  assert.ok(text.includes('夏令时，已按标准时间校正'), text);
  const fp = zoned.meta.four_pillars;
  assert.equal(await page.textContent('#board .pillars'), `${fp.year} ${fp.month} ${fp.day} ${fp.hour}`);
  await shot(page, 'chart-vancouver');

  // Saved with the zone, then cleared and saved again: two records.
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent.includes('已保存为新记录'));
  const firstId = await page.$eval('#chart-status', (s) => s.dataset.recordId);

  await tz.fill('');
  const { body: plain } = await app.api(`/api/chart?${new URLSearchParams(params)}`);
  assert.notEqual(plain.meta.solar_time, zoned.meta.solar_time);
  await castAndWait(page, plain.meta.solar_time);
  assert.ok(!(await centreText(page)).includes('时区'), 'no zone row without a zone');
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction((id) => {
    const s = document.querySelector('#chart-status');
    return s.textContent.includes('已保存为新记录') && s.dataset.recordId !== id;
  }, firstId);
  const { body: list } = await app.api('/api/charts?limit=10');
  assert.equal(list.total, 2);

  // Opening the zoned record brings its zone back into the form.
  await page.goto(`${app.url}#/history`);
  await page.locator(`#history-list .record[data-id="${firstId}"] button.primary`).click();
  await page.waitForFunction(() => document.querySelector('#f-tz')?.value === 'America/Vancouver');
  assert.ok((await centreText(page)).includes('夏令时'));
  await app.closePage(page);
});

test('Chinese places fill their own zone, and a skipped clock time is refused', async () => {
  const page = await app.openPage();
  const city = page.getByLabel('出生地', { exact: true });
  for (const [typed, name, zone] of [['bj', '北京', 'Asia/Shanghai'], ['xg', '香港', 'Asia/Hong_Kong'],
    ['aomen', '澳门', 'Asia/Macau'], ['台北', '台北', 'Asia/Taipei']]) {
    await city.fill(typed);
    await page.locator('#city-list li', { has: page.locator('.city-name', { hasText: new RegExp(`^${name}$`) }) }).click();
    assert.equal(await page.getByLabel('时区').inputValue(), zone, name);
  }
  await page.getByLabel('时区').fill('Asia/Shanghai');
  await page.getByLabel('出生日期').fill('1988-04-17');
  await page.getByLabel('出生时间').fill('2:30');
  await page.getByRole('button', { name: '起盘' }).click();
  const error = page.locator('#f-time-error');
  await error.waitFor({ state: 'visible' });
  assert.ok((await error.textContent()).startsWith('出生时间在该时区不存在：1988-04-17 02:30'));
  await app.closePage(page, [/status of 400/]);
});
