// 保存 through the page, in Debian's Chromium against the real launcher and
// its SQLite file: a record reopened from the history is cast again with its
// own rules and saved into itself, whatever the panel says; the name in the
// form when 保存 is pressed is the name written, and the status says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { castBirth, newAppDir, startApp, SIZES } from './app.mjs';
import { casting, watchCasts } from './schools_page.mjs';

const dir = newAppDir();
let app;
before(async () => { app = await startApp({ dir }); });
after(async () => { if (app) await app.stop(); });

const RULES = ['year_boundary', 'sihua'];
const records = async () => (await app.api('/api/charts')).body.items;
const status = (page) => page.locator('#chart-status').textContent();
async function pressSave(page) {
  await page.evaluate(() => { document.querySelector('#chart-status').textContent = ''; });
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent !== '');
  return status(page);
}
const keStars = (page) => page.locator('#board .star:has(.sihua.s-科) .star-name').allTextContents();
const schoolsRow = (page) => page.evaluate(() => [...document.querySelectorAll('#board .centre dt')]
  .find((d) => d.textContent === '流派')?.nextElementSibling.textContent);

test('a reopened record is cast with its own rules and saved into itself', async () => {
  const page = await app.openPage(SIZES.wide);
  // A record saved under 中州 四化 and 立春 while the panel stays at its defaults.
  const saved = await page.evaluate(async () => {
    const body = new URLSearchParams({ name: '庚午', gender: 'male', calendar: 'solar', date: '1990-06-15',
      time: '12:00', longitude: '120', year_boundary: 'lichun', sihua: 'zhongzhou', on_duplicate: 'new' });
    return (await fetch('/api/charts', { method: 'POST', body })).json();
  });
  assert.equal(await page.textContent('#schools-summary'), '流派：均为默认');
  const casts = watchCasts(page, RULES);

  await page.getByRole('link', { name: '历史记录' }).click();
  await page.locator('#history-list .record').getByRole('button', { name: '打开 庚午' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('庚午'));
  assert.equal(await page.textContent('#schools-summary'), '本盘按记录的流派：年界：立春；四化：中州');

  // Only the name changes: the cast keeps the record's rules and its board.
  await page.getByLabel('姓名', { exact: true }).fill('庚午乙');
  await casting(page, () => page.getByRole('button', { name: '起盘' }).click());
  assert.deepEqual(casts.at(-1), { year_boundary: 'lichun', sihua: 'zhongzhou' });
  assert.equal(await schoolsRow(page), '年界：立春；四化：中州');
  assert.deepEqual(await keStars(page), ['天府']);

  // Saved: the same record, under the new name, with its rules.
  const text = await pressSave(page);
  assert.match(text, new RegExp(`第 ${saved.id} 号.*已更新.*庚午乙`));
  const [record, ...others] = await records();
  assert.deepEqual(others, []);
  assert.equal(record.id, saved.id);
  assert.equal(record.name, '庚午乙');
  const { meta } = (await app.api(`/api/charts/${saved.id}`)).body.item.chart;
  assert.deepEqual([meta.name, meta.year_boundary, meta.sihua], ['庚午乙', 'lichun', 'zhongzhou']);

  // The one action back to the panel's rules: the form casts as the panel says.
  await casting(page, () => page.getByRole('button', { name: '改按流派设置' }).click());
  assert.deepEqual(casts.at(-1), {});
  assert.equal(await page.textContent('#schools-summary'), '流派：均为默认');
  assert.equal(await schoolsRow(page), undefined);
  assert.deepEqual(await keStars(page), ['太阴']);
  await app.closePage(page, [/status of 409/]);  // the save route's question about the old name
});

test('the name in the form when 保存 is pressed is the one written, and the status names it', async () => {
  const page = await app.openPage(SIZES.wide);
  const cases = [
    // [name cast with, name typed after casting, birth date]
    ['张三', '张三丰', '1990-5-12'],
    ['李四', '', '1985-11-3'],
  ];
  for (const [castName, typedName, date] of cases) {
    await castBirth(page, { name: castName, date, time: '8:30' });
    await page.getByLabel('姓名', { exact: true }).fill(typedName);
    const text = await pressSave(page);
    const shownName = typedName || '未命名';
    assert.match(text, new RegExp(`已保存为新记录.*姓名“${shownName}”`));
    const id = Number(await page.locator('#chart-status').getAttribute('data-record-id'));
    assert.equal((await records()).find((r) => r.id === id).name, typedName);
    assert.ok((await page.textContent('#board .centre h3')).startsWith(shownName));
  }
  await app.closePage(page);
});
