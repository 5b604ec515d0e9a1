// The chart query on the page, in Debian's Chromium against the real
// launcher: the board's query box marks the evidence the server names (and
// says where a query went wrong), and the history's "按命盘特征" switch lists
// only the saved charts the query is true of. The birth 1990-05-12 08:30
// (male) has 命宫 丑 with 太阳 and 太阴, 迁移 未 empty, 夫妻 亥 天同 化忌.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, castBirth } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const marked = (page) => page.evaluate(() => ({
  palaces: [...document.querySelectorAll('#board .palace.q-palace')].map((c) => c.dataset.branch).sort(),
  stars: [...document.querySelectorAll('#board .star.q-star')].map((s) => s.dataset.name).sort(),
}));

test('the board marks the evidence of a query and clears it with a new board', async () => {
  const page = await app.openPage();
  await castBirth(page, { name: '甲', date: '1990-05-12', time: '08:30' });
  await page.getByLabel('问命盘', { exact: true }).fill('命宫 有 太阳,太阴 且 夫妻 化忌');
  await page.getByRole('button', { name: '查询' }).click();
  await page.waitForFunction(() => document.querySelector('#q-status').textContent.startsWith('符合'));
  assert.deepEqual(await marked(page), { palaces: ['丑', '亥'], stars: ['天同', '太阳', '太阴'] });
  assert.deepEqual(await page.locator('#q-evidence li').allTextContents(), [
    '命宫 有 太阳,太阴：太阳（命宫 丑）、太阴（命宫 丑）', '夫妻 化忌：天同（夫妻 亥）']);

  // No match: nothing marked; a bad word: the server's message at its character.
  await page.getByLabel('问命盘', { exact: true }).fill('命宫 空');
  await page.getByRole('button', { name: '查询' }).click();
  await page.waitForFunction(() => document.querySelector('#q-status').textContent === '不符合。');
  assert.deepEqual(await marked(page), { palaces: [], stars: [] });
  await page.getByLabel('问命盘', { exact: true }).fill('命宫 有 紫薇');
  await page.getByRole('button', { name: '查询' }).click();
  await page.waitForFunction(() => document.querySelector('#q-status').textContent.includes('紫薇'));
  assert.equal(await page.locator('#q-status').textContent(), '第 6 字：不认识的星名“紫薇”（是不是“紫微”？）');

  // Borrowing and a layer word with its date.
  await page.getByLabel('问命盘', { exact: true }).fill('迁移 有 太阳');
  await page.getByRole('checkbox', { name: '借对宫' }).check();
  await page.getByRole('button', { name: '查询' }).click();
  await page.waitForFunction(() => document.querySelector('#q-status').textContent.startsWith('符合'));
  assert.deepEqual(await marked(page), { palaces: ['未'], stars: ['太阳'] });
  await page.getByRole('checkbox', { name: '借对宫' }).uncheck();
  await page.getByLabel('问命盘', { exact: true }).fill('命宫 流年化忌');
  await page.getByLabel('运限日期').fill('2026-01-03');
  await page.getByRole('button', { name: '查询' }).click();
  await page.waitForFunction(() => document.querySelector('#q-status').textContent.startsWith('符合'));
  assert.deepEqual(await marked(page), { palaces: ['丑'], stars: ['太阴'] });

  // Another board: the marks and the answer go.
  await castBirth(page, { name: '乙', date: '1984-02-02', time: '12:00' });
  assert.deepEqual(await marked(page), { palaces: [], stars: [] });
  assert.equal(await page.locator('#q-status').textContent(), '');
  await app.closePage(page, [/status of 400/]);
});

test('the history lists by chart features', async () => {
  const page = await app.openPage();
  for (const b of [{ name: '丙', date: '1990-05-12', time: '08:30' }, { name: '丁', date: '1984-02-02', time: '12:00' }]) {
    await castBirth(page, b);
    await page.getByRole('button', { name: '保存' }).click();
    await page.waitForFunction(() => document.querySelector('#chart-status').textContent.startsWith('已保存'));
  }
  await page.getByRole('link', { name: '历史记录' }).click();
  const names = () => page.evaluate(() => [...document.querySelectorAll('#history-list .rec-name')].map((n) => n.textContent));
  await page.waitForFunction(() => document.querySelectorAll('#history-list .record').length === 2);
  await page.getByLabel('按命盘特征').check();
  await page.getByLabel('要找的命盘特征').fill('命宫 有 太阳,太阴');
  await page.getByRole('button', { name: '查找' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#history-list .record').length === 1);
  assert.deepEqual(await names(), ['丙']);
  assert.match(await page.locator('#history-position').textContent(), /共 1 条/);

  // A ready example fills the box and lists; turning the switch off lists everything again.
  await page.getByRole('button', { name: '命宫 空 且 命宫 对 有 太阳' }).click();
  await page.waitForFunction(() => document.querySelector('#h-query').value === '命宫 空 且 命宫 对 有 太阳');
  await page.getByLabel('按命盘特征').uncheck();
  await page.waitForFunction(() => document.querySelectorAll('#history-list .record').length === 2);

  await page.getByLabel('按命盘特征').check();
  await page.getByLabel('要找的命盘特征').fill('命宫 有 紫薇');
  await page.getByRole('button', { name: '查找' }).click();
  await page.waitForFunction(() => document.querySelector('#history-error').textContent.includes('紫薇'));
  assert.equal(await page.locator('#history-error').textContent(), '第 6 字：不认识的星名“紫薇”（是不是“紫微”？）');
  await app.closePage(page, [/status of 400/]);
});

const cards = (page) => page.evaluate(() => [...document.querySelectorAll('#hours-grid .hour-card')]
  .filter((c) => getComputedStyle(c).display !== 'none')
  .map((c) => ({ shichen: c.dataset.shichen, ming: c.querySelector('.h-ming').textContent })));

test('the candidate hours side by side: the morning, a query, every hour, one opened, one printed page', async () => {
  const page = await app.openPage();
  await castBirth(page, { name: '戊', date: '1990-05-12', time: '08:30' });
  await page.getByRole('button', { name: '比较时辰' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#hours-grid .hour-card').length === 13);
  await page.getByLabel('比较的范围').selectOption('上午');
  await page.waitForFunction(() => document.querySelectorAll('#hours-grid .hour-card').length === 4);
  // 命宫 goes back a branch each hour in the fourth month; 辰 is the chart cast.
  assert.deepEqual((await cards(page)).map((c) => c.shichen), ['卯', '辰', '巳', '午']);
  assert.equal((await cards(page))[1].ming, '命宫 丑：太阳 太阴');
  assert.match(await page.locator('.hour-card[data-shichen="辰"] .h-change').textContent(), /^比卯时：命宫移动/);

  await page.getByLabel('只看符合的命盘').fill('命宫 有 太阳,太阴');
  await page.getByRole('button', { name: '比较', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#hours-status').textContent === '4 个时辰中 1 个符合。');
  assert.deepEqual((await cards(page)).map((c) => c.shichen), ['辰']);

  // The printout of the comparison is one page.
  await page.getByLabel('只看符合的命盘').fill('');
  await page.getByLabel('比较的范围').selectOption('全部');
  await page.waitForFunction(() => document.querySelector('#hours-status').textContent === '13 个时辰。');
  await page.evaluate(() => document.body.classList.add('print-hours'));
  const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
  await page.evaluate(() => document.body.classList.remove('print-hours'));
  assert.equal((pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'one page');

  // One candidate opened as the board.
  await page.locator('.hour-card[data-shichen="卯"]').getByRole('button', { name: '在命盘中打开' }).click();
  await page.waitForFunction(() => location.hash.includes('shichen=%E5%8D%AF'));
  await page.waitForFunction(() => document.querySelector('#board .palace.ming')?.dataset.branch === '寅');
  await app.closePage(page);
});
