// 流派设置 through the page, in Debian's Chromium against the real launcher
// and its SQLite file: the rules chosen go with every cast from the form and
// show on the board; a saved chart keeps its own rules when reopened; the
// custom 四化 table goes as the server writes it; the settings outlive the
// program; a true solar time on the day before is said on the board.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, shot, SIZES } from './app.mjs';
import { casting, rulesIn, setSchools, watchCasts } from './schools_page.mjs';

const RULES = ['year_boundary', 'midnight_rule', 'leap_rule', 'sihua', 'solar_date'];
const data = mkdtempSync(join(tmpdir(), 'ziwei-e2e-schools-'));
let app;
after(async () => {
  if (app) await app.stop();
  rmSync(data, { recursive: true, force: true });
});

// The centre's labelled rows, and the sentences across it.
const centre = (page) => page.evaluate(() => {
  const rows = Object.fromEntries([...document.querySelectorAll('#board .centre dt')].map((d) => [d.textContent, d.nextElementSibling.textContent]));
  const whole = [...document.querySelectorAll('#board .centre dd.whole')].map((d) => d.textContent);
  return { rows, whole };
});
// The stars the board marks with a birth-year 科.
const keStars = (page) => page.locator('#board .star:has(.sihua.s-科) .star-name').allTextContents();

async function castBirth(page, date, time, longitude = '120') {
  await page.getByLabel('出生日期').fill(date);
  await page.getByLabel('出生时间').fill(time);
  await page.getByLabel('出生地经度').fill(longitude);
  await casting(page, () => page.getByRole('button', { name: '起盘' }).click());
}

const CUSTOM = '戊:贪狼,太阴,太阳,天机;庚:太阳,武曲,文昌,天同';

test('the rules chosen go with every cast, stay with a saved chart and outlive the program', async () => {
  app = await startApp({ dataDir: data });
  let page = await app.openPage(SIZES.small);
  const casts = watchCasts(page, RULES);
  // Nothing chosen: today's requests, no rules on the board.
  assert.equal(await page.textContent('#schools-summary'), '流派：均为默认');
  await page.getByLabel('姓名', { exact: true }).fill('庚午');
  await castBirth(page, '1990-06-15', '12:00');
  assert.deepEqual(casts.at(-1), {});
  assert.equal((await centre(page)).rows['流派'], undefined);
  assert.deepEqual(await keStars(page), ['太阴']);

  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('年界').selectOption({ label: '立春' });
    await dialog.getByLabel('四化', { exact: true }).selectOption({ label: '中州' });
    assert.equal(await dialog.locator('.sihua-custom').isHidden(), true);
    await shot(page, 'schools-panel');
  });
  // Only the rules that are not the defaults go.
  assert.deepEqual(casts.at(-1), { year_boundary: 'lichun', sihua: 'zhongzhou' });
  assert.equal((await centre(page)).rows['流派'], '年界：立春；四化：中州');
  assert.deepEqual(await keStars(page), ['天府']);
  assert.equal(await page.textContent('#schools-summary'), '流派：年界：立春；四化：中州');
  await shot(page, 'schools-board');

  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => /已保存为新记录/.test(document.querySelector('#chart-status').textContent));

  // Back to the defaults: the form casts as before.
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('年界').selectOption({ label: '正月初一' });
    await dialog.getByLabel('四化', { exact: true }).selectOption({ label: '全书' });
  });
  assert.deepEqual(casts.at(-1), {});
  assert.equal((await centre(page)).rows['流派'], undefined);
  assert.deepEqual(await keStars(page), ['太阴']);

  // The history names the record's rules; reopened, it is its own chart and
  // what follows from it (the time layers) asks with its rules, while the
  // panel keeps the user's choice.
  await page.getByRole('link', { name: '历史记录' }).click();
  const record = page.locator('#history-list .record', { hasText: '庚午' });
  await record.waitFor();
  assert.equal(await record.locator('.rec-rules').textContent(), '流派 年界：立春；四化：中州');
  await shot(page, 'schools-history');
  const luck = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/luck');
  await record.getByRole('button', { name: '打开 庚午' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('庚午'));
  const luckParams = new URL((await luck).url()).searchParams;
  assert.deepEqual(RULES.map((k) => luckParams.get(k)), ['lichun', 'zi_zheng', 'next_month', 'zhongzhou', 'clock']);
  assert.equal((await centre(page)).rows['流派'], '年界：立春；四化：中州');
  assert.deepEqual(await keStars(page), ['天府']);
  // The form casts it again with its own rules, and says so, until the user
  // turns to the panel's.
  assert.equal(await page.textContent('#schools-summary'), '本盘按记录的流派：年界：立春；四化：中州');
  await casting(page, () => page.getByRole('button', { name: '起盘' }).click());
  assert.deepEqual(casts.at(-1), { year_boundary: 'lichun', midnight_rule: 'zi_zheng', leap_rule: 'next_month', sihua: 'zhongzhou', solar_date: 'clock' });
  assert.deepEqual(await keStars(page), ['天府']);
  await casting(page, () => page.getByRole('button', { name: '改按流派设置' }).click());
  assert.deepEqual(casts.at(-1), {});
  assert.equal(await page.textContent('#schools-summary'), '流派：均为默认');
  assert.equal(await page.getByRole('button', { name: '改按流派设置' }).isHidden(), true);

  // A custom table starts from the preset and goes as the server writes it:
  // only the stems that differ from 全书.
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('四化', { exact: true }).selectOption({ label: '自定义' });
    const ke = dialog.getByLabel('庚年化科');
    assert.equal(await ke.inputValue(), '太阴');
    // A star twice in one row cannot be saved.
    await ke.selectOption('天同');
    assert.match(await dialog.locator('.sihua-custom [role=alert]').textContent(), /庚年 天同 重复/);
    assert.equal(await dialog.getByRole('button', { name: '保存设置' }).isDisabled(), true);
    await ke.selectOption('文昌');
    await dialog.getByLabel('戊年化科').selectOption('太阳');
    await shot(page, 'schools-custom');
  });
  assert.deepEqual(casts.at(-1), { sihua: CUSTOM });
  assert.equal((await centre(page)).rows['流派'], '四化：自定义');
  assert.deepEqual(await keStars(page), ['文昌']);
  await app.closePage(page);
  await app.stop();

  // The program again, on the same data folder: the settings are in force
  // from the first cast, and the panel shows the table kept.
  app = await startApp({ dataDir: data });
  page = await app.openPage(SIZES.small);
  const first = await page.evaluate(() => performance.getEntriesByType('resource')
    .map((e) => e.name).find((name) => new URL(name).pathname === '/api/chart'));
  assert.deepEqual(rulesIn(new URL(first), RULES), { sihua: CUSTOM });
  assert.equal(await page.textContent('#schools-summary'), '流派：四化：自定义');
  await page.getByRole('button', { name: '流派设置' }).click();
  const dialog = page.locator('#dialog');
  assert.equal(await dialog.getByLabel('四化', { exact: true }).inputValue(), 'custom');
  assert.equal(await dialog.getByLabel('庚年化科').inputValue(), '文昌');
  assert.equal(await dialog.getByLabel('甲年化科').inputValue(), '武曲');
  await dialog.getByRole('button', { name: '取消' }).click();
  await app.closePage(page);
});

// Exports the board shown; answers the texts export.js wrote on the centre
// block, each with the height it was written at, from the title down.
async function exportedCentre(page) {
  await page.evaluate(() => { window.drawnTexts = []; });
  await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出图片' }).click()]);
  const texts = await page.evaluate(() => window.drawnTexts);
  const title = texts.findIndex(([text]) => / · [男女]$/.test(text));
  return texts.slice(title);
}

test('a true solar time on another day is said on the board and in the picture, with the rule that moves the date', async () => {
  app ??= await startApp({ dataDir: data });
  const page = await app.openPage(SIZES.small, '#/chart', { acceptDownloads: true });
  // Every text drawn on a canvas is noted with its height, as export.js draws it.
  await page.evaluate(() => {
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function note(text, x, y, ...rest) {
      window.drawnTexts?.push([String(text), y]);
      return fillText.call(this, text, x, y, ...rest);
    };
  });
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('年界').selectOption({ label: '立春' });
    await dialog.getByLabel('四化', { exact: true }).selectOption({ label: '全书' });
  });
  // 00:30 at 87.6°E: the true solar time is 22:17 of the day before.
  await castBirth(page, '2000-01-02', '00:30', '87.6');
  let { rows, whole } = await centre(page);
  assert.equal(rows['公历'], '2000-01-02 00:30');
  assert.deepEqual(whole, ['真太阳时为前一日 22:17，按出生当日排盘', '（改用“真太阳时跨日：按真太阳时日期”则按真太阳时之日排盘）']);
  assert.equal(rows['流派'], '年界：立春');
  await shot(page, 'schools-solar-date');
  // The picture says the same, and every line of it stays inside the centre
  // block (two cells of 230 high under the title's top edge).
  const drawn = await exportedCentre(page);
  assert.ok(drawn.some(([text]) => text === whole[0]) && drawn.some(([text]) => text === '年界：立春'));
  const top = drawn[0][1] - 54;
  const last = drawn.find(([text]) => text === '年界：立春')[1];
  assert.ok(last <= top + 2 * 230 - 10, `the last centre line at ${last - top} of 460`);

  // 23:50 at 134.3°E: 00:49 of the day after.
  await castBirth(page, '2000-06-01', '23:50', '134.3');
  ({ whole } = await centre(page));
  assert.equal(whole[0], '真太阳时为后一日 00:49，按出生当日排盘');

  await castBirth(page, '2000-01-02', '00:30', '87.6');
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('真太阳时跨日').selectOption({ label: '按真太阳时日期' });
  });
  ({ rows, whole } = await centre(page));
  assert.deepEqual(whole, []);
  assert.equal(rows['真太阳时'].slice(0, 16), '2000-01-01 22:17');
  assert.equal(rows['流派'], '年界：立春；真太阳时跨日：按真太阳时日期');
  await app.closePage(page);
});
