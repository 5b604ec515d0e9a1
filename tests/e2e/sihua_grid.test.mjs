// The custom 四化 grid of 流派设置 through the page, in Debian's Chromium
// against the real launcher: which tables are taken is the server's reading
// (/api/sihua/check). A choice is judged at once, before the table's own
// check has come back; a row changed again meanwhile keeps what it said until
// the check settles it; and the table goes in the form the server answers.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { holdRequests, startApp, SIZES, waitFor } from './app.mjs';
import { setSchools, watchCasts } from './schools_page.mjs';

let app;
after(async () => {
  if (app) await app.stop();
});

const alert = (dialog) => dialog.locator('.sihua-custom [role=alert]');
const saveButton = (dialog) => dialog.getByRole('button', { name: '保存设置' });

test('a choice is judged at once and settled by the server, and the table goes as the server writes it', async () => {
  app = await startApp();
  const page = await app.openPage(SIZES.small);
  const casts = watchCasts(page, ['sihua']);
  const checks = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/api/sihua/check') checks.push(url.searchParams.get('sihua'));
  });
  await page.waitForFunction(() => document.querySelector('#board .centre'));

  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('四化', { exact: true }).selectOption({ label: '自定义' });
    const release = await holdRequests(page, '**/api/sihua/check*');
    const before = checks.length;
    // With the table's check held back, the choice is judged from what the
    // server said of the row before it.
    await dialog.getByLabel('庚年化科').selectOption('天同');
    assert.match(await alert(dialog).textContent(), /^一行中同一颗星只能化一次：庚年 天同 重复$/);
    assert.deepEqual(await dialog.locator('[aria-invalid=true]').evaluateAll((s) => s.map((n) => n.id)), ['s-sihua-6-2', 's-sihua-6-3']);
    assert.equal(await saveButton(dialog).isDisabled(), true);
    // The same row again before the server has answered: what it said stays.
    await dialog.getByLabel('庚年化忌').selectOption('太阴');
    assert.match(await alert(dialog).textContent(), /庚年 天同 重复/);
    assert.equal(await saveButton(dialog).isDisabled(), true);
    // Each table was sent whole, stems in order.
    await waitFor(() => checks.length >= before + 2, 'both tables sent');
    assert.match(checks.at(-1), /^甲:.*;庚:太阳,武曲,天同,太阴;辛:.*;癸:[^;]+$/);
    await release();
    await page.waitForFunction(() => !document.querySelector('.sihua-custom [role=alert]').textContent);
    assert.equal(await dialog.locator('[aria-invalid=true]').count(), 0);
    assert.equal(await saveButton(dialog).isDisabled(), false);
  });
  // Only the row that differs from 全书, as the server writes it.
  assert.deepEqual(casts.at(-1), { sihua: '庚:太阳,武曲,天同,太阴' });

  // A table made cell by cell into 中州's goes by the preset's name.
  const { body: board } = await app.api('/api/board');
  const { quanshu, zhongzhou } = board.schools.tables;
  await setSchools(page, async (dialog) => {
    await dialog.getByLabel('四化', { exact: true }).selectOption({ label: '全书' });
    await dialog.getByLabel('四化', { exact: true }).selectOption({ label: '自定义' });
    for (const [i, row] of zhongzhou.entries()) {
      for (const [k, star] of row.entries()) {
        if (star === quanshu[i][k]) continue;
        const mark = board.schools.marks[k];
        await dialog.getByLabel(`${board.schools.stems[i]}年化${mark}`, { exact: true }).selectOption(star);
      }
    }
    await page.waitForFunction(() => !document.querySelector('#dialog button.primary').disabled);
  });
  assert.deepEqual(casts.at(-1), { sihua: 'zhongzhou' });
  await app.closePage(page);
});
