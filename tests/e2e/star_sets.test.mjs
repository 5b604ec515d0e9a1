// The five later rules of 流派设置 (安星, 盘, 虚岁, 流年换年, 庚年魁钺)
// through the page, in Debian's Chromium against the real launcher and its
// SQLite file: each is offered with a line saying what it changes, goes with
// the casts when it is not the default, shows on the board, and stays with a
// saved chart reopened. The worked birth: female, 1990-06-04 04:55 (庚午).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, shot, SIZES } from './app.mjs';
import { casting, rulesIn, setSchools, watchCasts } from './schools_page.mjs';

const RULES = ['star_rules', 'pan', 'age_rule', 'layer_year_boundary', 'kuiyue', 'year_boundary'];
const data = mkdtempSync(join(tmpdir(), 'ziwei-e2e-star-sets-'));
let app;
after(async () => {
  if (app) await app.stop();
  rmSync(data, { recursive: true, force: true });
});

const schoolsRow = (page) => page.evaluate(() => {
  const dt = [...document.querySelectorAll('#board .centre dt')].find((d) => d.textContent === '流派');
  return dt ? dt.nextElementSibling.textContent : undefined;
});
const starNames = (page) => page.locator('#board .star-name').allTextContents();

test('the later rules are offered with their notes, cast, shown and kept with a saved chart', async () => {
  app = await startApp({ dataDir: data });
  const page = await app.openPage(SIZES.small);
  const casts = watchCasts(page, RULES);
  await page.getByLabel('姓名', { exact: true }).fill('阳女');
  await page.locator('input[name=gender][value=female]').check();
  await page.getByLabel('出生日期').fill('1990-06-04');
  await page.getByLabel('出生时间').fill('04:55');
  await casting(page, () => page.getByRole('button', { name: '起盘' }).click());
  assert.deepEqual(casts.at(-1), {});
  let stars = await starNames(page);
  assert.ok(stars.includes('截路') && !stars.includes('截空'));

  await setSchools(page, async (dialog) => {
    // Each offered with its default chosen and a line saying what it changes.
    const offered = { 安星: '全书', 盘: '天盘', 虚岁: '正月初一加岁', 流年换年: '同年界', 庚年魁钺: '丑未' };
    for (const [label, chosen] of Object.entries(offered)) {
      const select = dialog.getByLabel(label, { exact: true });
      assert.equal(await select.locator('option:checked').textContent(), chosen, label);
      const note = await select.evaluate((s) => document.getElementById(s.getAttribute('aria-describedby'))?.textContent);
      assert.ok(note && note.length > 10, `${label}: ${note}`);
    }
    assert.match(await dialog.locator('#s-star_rules-note').textContent(), /截空/);
    await dialog.getByLabel('安星', { exact: true }).selectOption({ label: '中州' });
    await dialog.getByLabel('盘', { exact: true }).selectOption({ label: '地盘' });
    await dialog.getByLabel('庚年魁钺', { exact: true }).selectOption({ label: '午寅' });
    await shot(page, 'star-sets-panel');
  });
  assert.deepEqual(casts.at(-1), { star_rules: 'zhongzhou', pan: 'di', kuiyue: 'ma_hu' });
  assert.equal(await schoolsRow(page), '安星：中州；盘：地盘；庚年魁钺：午寅');
  stars = await starNames(page);
  for (const name of ['截空', '劫杀', '大耗', '龙德']) assert.ok(stars.includes(name), name);
  assert.ok(!stars.includes('截路') && !stars.includes('空亡'));
  await shot(page, 'star-sets-board');
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => /已保存为新记录/.test(document.querySelector('#chart-status').textContent));

  // The age and the layers' boundary; the others back to their defaults.
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('安星', { exact: true }).selectOption({ label: '全书' });
    await dialog.getByLabel('盘', { exact: true }).selectOption({ label: '天盘' });
    await dialog.getByLabel('庚年魁钺', { exact: true }).selectOption({ label: '丑未' });
    await dialog.getByLabel('虚岁', { exact: true }).selectOption({ label: '生日加岁' });
    await dialog.getByLabel('流年换年', { exact: true }).selectOption({ label: '立春' });
  });
  assert.deepEqual(casts.at(-1), { age_rule: 'birthday', layer_year_boundary: 'lichun' });
  assert.equal(await schoolsRow(page), '虚岁：生日加岁；流年换年：立春');

  // A layers' boundary equal to the chart's is no rule of its own.
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('虚岁', { exact: true }).selectOption({ label: '正月初一加岁' });
    await dialog.getByLabel('年界', { exact: true }).selectOption({ label: '立春' });
  });
  assert.deepEqual(casts.at(-1), { layer_year_boundary: 'lichun', year_boundary: 'lichun' });
  assert.equal(await schoolsRow(page), '年界：立春');
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('年界', { exact: true }).selectOption({ label: '正月初一' });
    await dialog.getByLabel('流年换年', { exact: true }).selectOption({ label: '同年界' });
  });
  assert.deepEqual(casts.at(-1), {});

  // Reopened from the history, the record casts with its own rules.
  await page.getByRole('link', { name: '历史记录' }).click();
  const record = page.locator('#history-list .record', { hasText: '阳女' });
  await record.waitFor();
  assert.equal(await record.locator('.rec-rules').textContent(), '流派 安星：中州；盘：地盘；庚年魁钺：午寅');
  const luck = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/luck');
  await record.getByRole('button', { name: '打开 阳女' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('阳女'));
  assert.deepEqual(rulesIn(new URL((await luck).url()), RULES), {
    star_rules: 'zhongzhou', pan: 'di', age_rule: 'lunar_newyear', kuiyue: 'ma_hu', year_boundary: 'lunar_newyear',
  });
  assert.equal(await schoolsRow(page), '安星：中州；盘：地盘；庚年魁钺：午寅');
  assert.ok((await starNames(page)).includes('截空'));
  await app.closePage(page);
});
