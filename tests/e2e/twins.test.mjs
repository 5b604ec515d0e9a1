// Twins, renaming and notes through the page, in Debian's Chromium against
// the real launcher and its SQLite history: a birth saved already under
// another name is not overwritten unasked; a record's name and note are
// changed from the history and from the board and are still there after the
// program is started again on the same data folder; the history's texts
// (未命名, the lunar date in words, west longitudes) and what its search
// looks at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { newAppDir, startApp, shot, SIZES } from './app.mjs';

const dir = newAppDir();
let app;
before(async () => { app = await startApp({ dir }); });
after(async () => { if (app) await app.stop(); });

async function castInForm(page, { name, date, time = '12:00' }) {
  await page.goto(`${app.url}#/chart`);
  await page.waitForSelector('#board article.palace');
  await page.getByLabel('姓名', { exact: true }).fill(name);
  await page.getByLabel('出生日期').fill(date);
  await page.getByLabel('出生时间').fill(time);
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction((n) => document.querySelector('#board .centre h3')?.textContent.startsWith(n), name);
}

const status = (page) => page.locator('#chart-status').textContent();
async function pressSave(page) {
  await page.evaluate(() => { document.querySelector('#chart-status').textContent = ''; });
  await page.getByRole('button', { name: '保存' }).click();
}
const saved = async (page) => {
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent !== '');
  return status(page);
};
const dialog = (page) => page.locator('#dialog');
async function answer(page, label) {
  await dialog(page).getByRole('button', { name: label, exact: true }).click();
  await dialog(page).waitFor({ state: 'hidden' });
}
const names = async () => Object.fromEntries((await app.api('/api/charts')).body.items.map((r) => [r.id, r.name]));

async function showHistory(page) {
  await page.goto(`${app.url}#/history`);
  const total = (await app.api('/api/charts?limit=0')).body.total;
  await page.waitForFunction((want) => document.querySelector('#history-count').textContent === want, `共 ${total} 条记录`);
}
const row = (page, name) => page.locator('#history-list .record', { has: page.locator('.rec-name', { hasText: new RegExp(`^${name}$`) }) });

let first;   // the record of 张三, 1990-5-12 8:30
let second;  // the twin kept as a record of its own

test('a birth saved under another name asks first: update keeps one record, a new record makes two', async () => {
  const page = await app.openPage(SIZES.wide);
  await castInForm(page, { name: '张三', date: '1990-5-12', time: '8:30' });
  await pressSave(page);
  assert.match(await saved(page), /已保存为新记录/);
  first = Number(await page.locator('#chart-status').getAttribute('data-record-id'));

  // The twin: same birth, another name. Nothing is written until the answer.
  await castInForm(page, { name: '张四', date: '1990-5-12', time: '8:30' });
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/charts') posts.push(new URLSearchParams(r.postData())); });
  await pressSave(page);
  await dialog(page).waitFor();
  const buttons = await dialog(page).getByRole('button').allTextContents();
  assert.deepEqual(buttons, [`更新第 ${first} 号记录（张三）`, '另存为新记录', '取消']);
  assert.equal(posts.at(-1).get('on_duplicate'), 'ask');
  assert.deepEqual(await names(), { [first]: '张三' }, 'asking wrote nothing');
  await shot(page, 'twins-dialog-1180x860');
  await answer(page, '取消');
  assert.match(await saved(page), /没有保存/);
  assert.deepEqual(await names(), { [first]: '张三' });

  // Update: still one record, now under the new name.
  await pressSave(page);
  await answer(page, `更新第 ${first} 号记录（张三）`);
  assert.match(await saved(page), new RegExp(`第 ${first} 号.*已更新`));
  assert.equal(posts.at(-1).get('on_duplicate'), 'update');
  assert.deepEqual(await names(), { [first]: '张四' });

  // A new record: two records of the same birth.
  await castInForm(page, { name: '张三', date: '1990-5-12', time: '8:30' });
  await pressSave(page);
  await dialog(page).getByRole('button', { name: `更新第 ${first} 号记录（张四）` }).waitFor();
  await answer(page, '另存为新记录');
  assert.match(await saved(page), /已保存为新记录/);
  second = Number(await page.locator('#chart-status').getAttribute('data-record-id'));
  assert.notEqual(second, first);
  assert.deepEqual(await names(), { [first]: '张四', [second]: '张三' });

  // Saving a twin again under its own name refreshes its own record unasked.
  await pressSave(page);
  assert.match(await saved(page), new RegExp(`第 ${second} 号.*已更新`));
  assert.equal(await dialog(page).isVisible(), false);
  assert.equal((await app.api('/api/charts')).body.total, 2);
  await app.closePage(page, [/status of 409/]);  // the route's answer to 'ask'
});

test('a rename and a note from the history and from the board are shown there and survive a restart', async () => {
  let page = await app.openPage(SIZES.wide);
  await showHistory(page);

  // From the history: 张四 becomes 张四郎 and gets a note of two lines.
  await row(page, '张四').getByRole('button', { name: /改名/ }).click();
  await page.locator('#dialog-input').fill('张四郎');
  await answer(page, '确定');
  await row(page, '张四郎').waitFor();
  await row(page, '张四郎').getByRole('button', { name: /备注/ }).click();
  const box = page.locator('#dialog-lines');
  assert.equal(await box.inputValue(), '');
  await box.fill('双胞胎之兄，早产一刻\n母亲口述，时间待核');
  await answer(page, '确定');
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.includes('备注已保存'));
  const note = row(page, '张四郎').locator('.rec-note');
  assert.equal(await note.textContent(), '备注双胞胎之兄，早产一刻', 'the first line only');

  // A note over 2000 characters cannot be sent; the count says by how much.
  await row(page, '张四郎').getByRole('button', { name: /备注/ }).click();
  await page.waitForFunction(() => document.querySelector('#dialog-lines')?.value.startsWith('双胞胎之兄'));
  await box.fill('字'.repeat(2003));
  assert.equal(await dialog(page).getByRole('button', { name: '确定' }).isDisabled(), true);
  assert.match(await page.locator('#dialog-lines-count').textContent(), /超出 3 个字/);
  await answer(page, '取消');

  // Opening draws the record under its own name (its document still holds
  // the name it was saved with) and the whole note under the centre.
  const stored = (await app.api(`/api/charts/${first}`)).body.item;
  assert.equal(stored.chart.meta.name, '张四');
  await row(page, '张四郎').getByRole('button', { name: /打开/ }).click();
  await page.waitForFunction(() => !document.querySelector('#view-chart').hidden);
  assert.match(await page.locator('#board .centre h3').textContent(), /^张四郎/);
  assert.equal(await page.locator('#board .centre .centre-note-text').textContent(), '双胞胎之兄，早产一刻\n母亲口述，时间待核');
  await shot(page, 'twins-board-note-1180x860');

  // From the board: the other twin's record gets a name and a note.
  await page.goto(`${app.url}#/history`);
  await row(page, '张三').getByRole('button', { name: /打开/ }).click();
  await page.waitForFunction(() => !document.querySelector('#view-chart').hidden);
  assert.equal(await page.locator('#board .centre-note').count(), 0, 'no note, nothing under the centre');
  await page.getByRole('button', { name: '改名', exact: true }).click();
  await page.locator('#dialog-input').fill('张三妹');
  await answer(page, '确定');
  await page.waitForFunction(() => document.querySelector('#board .centre h3').textContent.startsWith('张三妹'));
  assert.match(await status(page), new RegExp(`第 ${second} 号记录已改名为“张三妹”`));
  assert.equal(await page.getByLabel('姓名', { exact: true }).inputValue(), '张三妹');
  await page.getByRole('button', { name: '备注', exact: true }).click();
  await page.locator('#dialog-lines').fill('妹妹，晚出生');
  await answer(page, '确定');
  await page.waitForFunction(() => document.querySelector('#board .centre .centre-note-text')?.textContent === '妹妹，晚出生');
  // Saving the board again keeps the new name: no question, the same record.
  await pressSave(page);
  assert.match(await saved(page), new RegExp(`第 ${second} 号.*已更新`));
  // A new cast is no saved record: the tools are off and the note is gone.
  await castInForm(page, { name: '路人', date: '1970-1-1' });
  assert.equal(await page.getByRole('button', { name: '改名', exact: true }).isDisabled(), true);
  assert.equal(await page.getByRole('button', { name: '备注', exact: true }).isDisabled(), true);
  assert.equal(await page.locator('#board .centre-note').count(), 0);
  await app.closePage(page);

  // The program is stopped and started again on the same data folder.
  await app.stop({ keep: true });
  app = await startApp({ dir });
  page = await app.openPage(SIZES.wide);
  await showHistory(page);
  assert.deepEqual(await page.locator('#history-list .rec-name').allTextContents(), ['张三妹', '张四郎']);
  assert.equal(await row(page, '张三妹').locator('.rec-note').textContent(), '备注妹妹，晚出生');
  assert.equal(await row(page, '张四郎').locator('.rec-note').textContent(), '备注双胞胎之兄，早产一刻');
  await row(page, '张四郎').getByRole('button', { name: /打开/ }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('张四郎'));
  assert.equal(await page.locator('#board .centre .centre-note-text').textContent(), '双胞胎之兄，早产一刻\n母亲口述，时间待核');
  await app.closePage(page);
});

test('the history shows 未命名, the lunar date in words and west longitudes, and its search hint says what it looks at', async () => {
  const save = (form) => app.api('/api/charts', {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams(form),
  });
  const unnamed = (await save({ name: '', gender: 'female', calendar: 'lunar', date: '2020-4-15', leap: '1', time: '23:30', city: '纽约', longitude: '-74.01' })).body.id;
  await save({ name: '子夜', gender: 'male', calendar: 'solar', date: '1985-11-3', time: '0:20', longitude: '104.07' });
  const noted = await app.api(`/api/charts/${unnamed}/note`, {
    method: 'PUT', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams({ note: '备忘琥珀' }),
  });
  assert.equal(noted.status, 200);
  const page = await app.openPage(SIZES.wide);
  await showHistory(page);
  const unnamedRow = row(page, '未命名');
  assert.equal(await unnamedRow.locator('.rec-lunar').textContent(), '农历庚子年闰四月十五日');
  assert.equal(await unnamedRow.locator('.rec-place').textContent(), '纽约 西经 74.01°');
  assert.equal(await unnamedRow.getByRole('button', { name: '删除 未命名' }).count(), 1);
  assert.ok(!(await page.locator('#history-list').textContent()).includes('命主'));
  assert.equal(await row(page, '张四郎').locator('.rec-lunar').textContent(), '农历庚午年四月十八日');
  assert.equal(await row(page, '张四郎').locator('.rec-place').textContent(), '东经 120°');

  // The hint names what the search looks at; each of its examples finds its record.
  const hint = await page.locator('#h-search-hint').textContent();
  assert.equal(await page.getByLabel('搜索').getAttribute('aria-describedby'), 'h-search-hint');
  const search = page.getByLabel('搜索');
  for (const [query, want, example] of [
    ['张四郎', ['张四郎'], '姓名'],
    ['1985-11-3', ['子夜'], '1990-5-12'],
    ['2020-06-06', ['未命名'], '1990-05-12'],
    ['1990-4-18', ['张三妹', '张四郎'], '1990-4-18'],
    ['2020-闰4', ['未命名'], '2020-闰4-15'],
    ['晚子时', ['子夜'], '晚子时'],
    ['琥珀', ['未命名'], '备注'],
    ['纽约', ['未命名'], '出生地'],
    ['張四郎', ['张四郎'], '繁体'],
  ]) {
    assert.ok(hint.includes(example), `the hint names ${example}: ${hint}`);
    await search.fill(query);
    await page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('#history-list .rec-name')].map((n) => n.textContent).sort()) === w,
      JSON.stringify([...want].sort()));
  }
  await search.fill('');
  await page.waitForFunction(() => document.querySelectorAll('#history-list .record').length === 4);
  await shot(page, 'history-notes-1180x860');
  await page.setViewportSize({ width: 390, height: 844 });
  // (The header above it is laid out with the navigation.)
  const beyond = await page.evaluate(() => [...document.querySelectorAll('#view-history *')]
    .filter((n) => n.getBoundingClientRect().right > window.innerWidth).map((n) => n.className || n.tagName));
  assert.deepEqual(beyond, [], 'the history with its new buttons fits a narrow window');
  await shot(page, 'history-notes-390x844');
  await app.closePage(page);
});
