// 自定格局 through the page, in Debian's Chromium against the real launcher
// and its SQLite file: a pattern added in the dialog is kept by the server
// and found by /api/patterns on a chart where it holds; a refusal is shown at
// the field the server names; a pattern is changed and deleted in place.
// The birth is 1990-05-12 08:30: 疾厄 申 holds 廉贞 and 禄存.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, shot, SIZES } from './app.mjs';

let app;
after(async () => { if (app) await app.stop(); });

const BIRTH = 'date=1990-05-12&time=08:30';
const listed = (dialog) => dialog.locator('.user-pattern').evaluateAll((rows) => rows.map((r) => [
  r.querySelector('.user-pattern-name').textContent, r.querySelector('.user-pattern-query').textContent]));

test('the user adds, corrects, changes and deletes a pattern of their own', async () => {
  app = await startApp();
  const page = await app.openPage(SIZES.small);
  await page.getByRole('button', { name: '自定格局' }).click();
  const dialog = page.locator('#dialog');
  await dialog.getByText('还没有自定格局').waitFor();
  const name = dialog.getByLabel('格局名称');
  const query = dialog.getByLabel('格局条件');

  // A query that does not read: its message at the condition, with the character it stops at.
  await name.fill('廉贞禄存');
  await query.fill('疾厄 有 廉贞,禄存星');
  await dialog.getByRole('button', { name: '保存格局' }).click();
  const queryError = dialog.locator('#up-query-error');
  await queryError.waitFor();
  assert.match(await queryError.textContent(), /第 \d+ 字/);
  assert.equal(await query.getAttribute('aria-invalid'), 'true');
  assert.equal(await name.getAttribute('aria-invalid'), null);
  assert.deepEqual(await listed(dialog), []);

  // A built-in name: at the name; typing clears the mark.
  await query.fill('疾厄 有 廉贞,禄存');
  assert.equal(await query.getAttribute('aria-invalid'), null);
  await name.fill('日月同宫');
  await dialog.getByRole('button', { name: '保存格局' }).click();
  await dialog.locator('#up-name-error').getByText('已有内置格局“日月同宫”，请换一个名称').waitFor();
  assert.equal(await name.getAttribute('aria-invalid'), 'true');
  await shot(page, 'user-patterns-refused');

  await name.fill('廉贞禄存');
  await dialog.getByRole('button', { name: '保存格局' }).click();
  await dialog.getByText('已保存“廉贞禄存”').waitFor();
  assert.deepEqual(await listed(dialog), [['廉贞禄存', '疾厄 有 廉贞,禄存']]);
  assert.equal(await name.inputValue(), '');
  const found = await app.api(`/api/patterns?${BIRTH}`);
  const own = found.body.patterns.find((p) => p.user);
  assert.deepEqual([own.name, own.layer, own.palace], ['廉贞禄存', '本命', '全盘']);

  // Changed in place, under a new name.
  await dialog.getByRole('button', { name: '修改 廉贞禄存' }).click();
  assert.equal(await query.inputValue(), '疾厄 有 廉贞,禄存');
  await name.fill('廉贞见禄存');
  await query.fill('疾厄 有 廉贞 且 疾厄 有 禄存');
  await dialog.getByRole('button', { name: '保存修改' }).click();
  await dialog.getByText('已保存“廉贞见禄存”').waitFor();
  assert.deepEqual(await listed(dialog), [['廉贞见禄存', '疾厄 有 廉贞 且 疾厄 有 禄存']]);
  await shot(page, 'user-patterns');

  // Deleted on a second press.
  const remove = dialog.getByRole('button', { name: '删除 廉贞见禄存' });
  await remove.click();
  assert.equal(await remove.textContent(), '确定删除');
  assert.equal((await listed(dialog)).length, 1);
  await remove.click();
  await dialog.getByText('还没有自定格局').waitFor();
  assert.deepEqual((await app.api('/api/user-patterns')).body, { patterns: [] });
  await dialog.getByRole('button', { name: '取消' }).click();
  assert.equal(await dialog.isVisible(), false);
  await app.closePage(page, [/status of 400/]);
});
