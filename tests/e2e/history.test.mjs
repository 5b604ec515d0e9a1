// Keeping charts through the page, in Debian's Chromium against the real
// launcher and its SQLite history: save (without a cloud login), save again,
// search, category filter, refiling, category upkeep, confirmed deletes and
// clearing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, shot, overflow, SIZES } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

async function castInForm(page, { name, date, time = '12:00', gender = 'male' }) {
  await page.goto(`${app.url}#/chart`);
  await page.waitForSelector('#board article.palace');
  await page.getByLabel('姓名', { exact: true }).fill(name);
  await page.check(`input[name=gender][value=${gender}]`);
  await page.getByLabel('出生日期').fill(date);
  await page.getByLabel('出生时间').fill(time);
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction((n) => document.querySelector('#board .centre h3')?.textContent.startsWith(n), name);
}

async function save(page) {
  const status = page.locator('#chart-status');
  await page.evaluate(() => { document.querySelector('#chart-status').textContent = ''; });
  await page.getByRole('button', { name: '保存' }).click();
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent !== '');
  return { text: await status.textContent(), id: Number(await status.getAttribute('data-record-id')) };
}

// Opens the history view and waits until it shows the store's own count: a
// count left from an earlier visit must not be read as the new one.
async function showHistory(page) {
  await page.getByRole('link', { name: '历史记录' }).click();
  const total = await page.evaluate(async () => (await (await fetch('/api/charts?limit=0')).json()).total);
  await page.waitForFunction(
    (want) => document.querySelector('#history-count').textContent === want, `共 ${total} 条记录`);
}

// Waits until the list shows exactly `names`; a timeout says what it showed.
const listed = async (page, names) => {
  try {
    await page.waitForFunction(
      (want) => JSON.stringify([...document.querySelectorAll('#history-list .rec-name')].map((n) => n.textContent)) === JSON.stringify(want),
      names);
  } catch (err) {
    const shown = await page.evaluate(() => ({
      hash: location.hash,
      names: [...document.querySelectorAll('#history-list .rec-name')].map((n) => n.textContent),
      count: document.querySelector('#history-count')?.textContent,
      error: document.querySelector('#history-error')?.textContent,
    }));
    err.message += ` (wanted ${JSON.stringify(names)}, the page shows ${JSON.stringify(shown)})`;
    throw err;
  }
};
// The same names in any order (records changed within one second tie on their time).
const listedAnyOrder = (page, names) => page.waitForFunction(
  (want) => JSON.stringify([...document.querySelectorAll('#history-list .rec-name')].map((n) => n.textContent).sort()) === JSON.stringify(want),
  [...names].sort());
const row = (page, name) => page.locator('#history-list .record', { has: page.locator('.rec-name', { hasText: new RegExp(`^${name}$`) }) });

const filedUnder = (page, name, category) => page.waitForFunction(([n, c]) => [...document.querySelectorAll('#history-list .record')]
  .some((r) => r.querySelector('.rec-name').textContent === n && r.querySelector('.rec-cat').textContent === c), [name, category]);

async function clickDialog(page, label) {
  await page.locator('#dialog').getByRole('button', { name: label, exact: true }).click();
  await page.locator('#dialog').waitFor({ state: 'hidden' });
}

test('an empty history says how to save a chart; save, save again and open a record', async () => {
  const page = await app.openPage(SIZES.wide);
  await showHistory(page);
  assert.equal(await page.textContent('#history-count'), '共 0 条记录');
  assert.match(await page.textContent('#history-empty'), /点“保存”/);
  await shot(page, 'history-empty-1180x860');

  await castInForm(page, { name: '张三', date: '1990-5-12', time: '8:30' });
  const posts = [];
  const note = (r) => { if (r.method() === 'POST') posts.push([new URL(r.url()).pathname, r.postData() || '']); };
  page.on('request', note);
  const first = await save(page);
  page.off('request', note);
  assert.match(first.text, /新记录/);
  // Without a cloud login the save goes alone, with no token, and says it stayed here.
  assert.match(first.text, /未登录云端账号，只保存在本机/);
  assert.deepEqual(posts.map(([p]) => p), ['/api/charts']);
  assert.equal(new URLSearchParams(posts[0][1]).has('token'), false);
  const second = await save(page);
  assert.equal(second.id, first.id, 'the same birth data refreshes the same record');
  assert.match(second.text, /已更新/);
  const stored = await app.api(`/api/charts/${first.id}`);
  assert.equal(stored.body.item.name, '张三');
  assert.equal((await app.api('/api/charts')).body.total, 1);

  // Another name for the same birth data refreshes that record once the user says so.
  await castInForm(page, { name: '张三丰', date: '1990-5-12', time: '8:30' });
  await page.evaluate(() => { document.querySelector('#chart-status').textContent = ''; });
  await page.getByRole('button', { name: '保存' }).click();
  await clickDialog(page, `更新第 ${first.id} 号记录（张三）`);
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent.includes('已更新'));
  assert.equal(Number(await page.locator('#chart-status').getAttribute('data-record-id')), first.id);

  await castInForm(page, { name: '李四', date: '1985-11-3', time: '23:40', gender: 'female' });
  const li = await save(page);
  assert.notEqual(li.id, first.id);

  await showHistory(page);
  assert.equal(await page.textContent('#history-count'), '共 2 条记录');
  await listed(page, ['李四', '张三丰']);
  const text = await row(page, '李四').textContent();
  const { item } = (await app.api(`/api/charts/${li.id}`)).body;
  assert.equal(item.lunar_text, '1985-9-21');
  for (const part of ['公历 1985-11-3 23:40', '农历乙丑年九月廿一日', '未分类', item.updated_at.slice(0, 16)]) {
    assert.ok(text.includes(part), `${part} in ${text}`);
  }

  // Opening draws the stored document and puts its birth data in the form.
  await row(page, '张三丰').getByRole('button', { name: /打开/ }).click();
  await page.waitForFunction(() => !document.querySelector('#view-chart').hidden);
  assert.equal(await page.getByLabel('姓名', { exact: true }).inputValue(), '张三丰');
  assert.equal(await page.getByLabel('出生日期').inputValue(), '1990-5-12');
  const doc = (await app.api(`/api/charts/${first.id}`)).body.item.chart;
  const ming = doc.palaces[0];
  assert.equal(await page.textContent(`#board .palace[data-branch="${ming.branch}"] .pname`), '命宫');
  assert.equal(await page.textContent('#board .pillars'), Object.values(doc.meta.four_pillars).join(' '));
  await app.closePage(page, [/status of 409/]);  // the save route's question about 张三丰
});

test('search as one types, the category filter, refiling and same-name counts', async () => {
  const page = await app.openPage(SIZES.wide);
  for (const [name, date] of [['王五', '2001-3-4'], ['王五', '2002-6-7'], ['赵六', '1970-1-1']]) {
    await castInForm(page, { name, date });
    await save(page);
  }
  await showHistory(page);
  await listed(page, ['赵六', '王五', '王五', '李四', '张三丰']);
  assert.deepEqual(await page.locator('#history-list .rec-same').allTextContents(), ['同名 2', '同名 2']);

  // Typing fast sends few requests, and the list follows the last text.
  let searches = 0;
  page.on('request', (r) => { if (r.url().includes('/api/charts?')) searches += 1; });
  await page.getByLabel('搜索').pressSequentially('王五', { delay: 20 });
  await listed(page, ['王五', '王五']);
  assert.ok(searches <= 2, `${searches} list requests for one typed word`);
  await page.getByLabel('搜索').fill('2002-6');
  await listed(page, ['王五']);
  await page.getByLabel('搜索').fill('');
  await listed(page, ['赵六', '王五', '王五', '李四', '张三丰']);

  // Refile 赵六 under a new category 家人 through the dialog.
  await row(page, '赵六').getByRole('button', { name: /分类/ }).click();
  await page.getByLabel('新分类', { exact: true }).last().fill('家人');
  await clickDialog(page, '确定');
  await filedUnder(page, '赵六', '家人');
  assert.equal(await page.textContent('#history-status'), '已移到“家人”。');
  // And 李四 under the same category, picked from the list.
  await row(page, '李四').getByRole('button', { name: /分类/ }).click();
  await page.locator('#dialog-category').selectOption('家人');
  await clickDialog(page, '确定');
  await filedUnder(page, '李四', '家人');

  const filter = page.getByLabel('分类', { exact: true });
  const options = await filter.locator('option').allTextContents();
  assert.deepEqual(options, ['全部（5）', '家人（2）', '未分类（3）']);
  await filter.selectOption({ label: '家人（2）' });
  await listedAnyOrder(page, ['李四', '赵六']);
  await filter.selectOption({ label: '未分类（3）' });
  await listed(page, ['王五', '王五', '张三丰']);
  const sent = [];
  page.on('request', (r) => { if (r.url().includes('/api/charts?')) sent.push(new URL(r.url()).searchParams.get('category')); });
  await page.getByLabel('搜索').fill('张');
  await listed(page, ['张三丰']);
  assert.ok(sent.includes('__none__'), `未分类 is sent as __none__: ${sent}`);
  await filter.selectOption({ label: '全部（5）' });
  await page.getByLabel('搜索').fill('');
  await listedAnyOrder(page, ['李四', '赵六', '王五', '王五', '张三丰']);
  await shot(page, 'history-1180x860');
  await app.closePage(page);
});

test('categories are added, renamed, merged and deleted with their charts moved or removed', async () => {
  const page = await app.openPage(SIZES.wide, '#/history');
  await page.waitForFunction(() => document.querySelector('#history-count').textContent !== '');
  const cats = () => app.api('/api/categories').then((r) => Object.fromEntries(r.body.categories.map((c) => [c.category, c.n])));
  const status = () => page.locator('#history-status').textContent();

  await page.getByLabel('新分类').fill('同事');
  await page.getByRole('button', { name: '添加分类' }).click();
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.includes('同事'));
  await page.getByLabel('新分类').fill('  同事 ');
  await page.getByLabel('新分类').press('Enter');
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.includes('已经有了'));
  await page.getByLabel('新分类').fill('　');
  await page.getByRole('button', { name: '添加分类' }).click();
  await page.locator('#history-error').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#history-error'), '分类名不能为空');

  // Refile 王五 (one of them) under 同事, then rename 同事 onto 家人: a merge.
  await row(page, '王五').first().getByRole('button', { name: /分类/ }).click();
  await page.locator('#dialog-category').selectOption('同事');
  await clickDialog(page, '确定');
  await page.waitForFunction(() => [...document.querySelectorAll('#history-list .rec-cat')].some((c) => c.textContent === '同事'));
  await page.getByRole('button', { name: '改名 同事' }).click();
  await page.locator('#dialog-input').fill('家人');
  await clickDialog(page, '确定');
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.includes('并入'));
  assert.match(await status(), /已并入现有分类“家人”，移过去 1 个命盘/);
  assert.deepEqual(await cats(), { 家人: 3, '': 2 });

  // A plain rename.
  await page.getByRole('button', { name: '改名 家人' }).click();
  await page.locator('#dialog-input').fill('亲友');
  await clickDialog(page, '确定');
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.includes('亲友'));
  assert.deepEqual(await cats(), { 亲友: 3, '': 2 });

  // Delete, moving the charts to 未分类: no second question.
  await page.getByRole('button', { name: '删除分类 亲友' }).click();
  await clickDialog(page, '删除分类，命盘移到未分类');
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.includes('未分类'));
  assert.deepEqual(await cats(), { '': 5 });
  assert.equal((await app.api('/api/charts')).body.total, 5);

  // Delete with the charts: asks again; Escape there keeps everything.
  await page.getByLabel('新分类').fill('旧友');
  await page.getByRole('button', { name: '添加分类' }).click();
  await page.waitForFunction(() => document.querySelector('#category-list').textContent.includes('旧友'));
  for (const name of ['赵六', '李四']) {
    await row(page, name).getByRole('button', { name: /分类/ }).click();
    await page.locator('#dialog-category').selectOption('旧友');
    await clickDialog(page, '确定');
    await filedUnder(page, name, '旧友');
  }
  await page.getByRole('button', { name: '删除分类 旧友' }).click();
  await page.locator('#dialog').getByRole('button', { name: '连同 2 个命盘一起删除' }).click();
  await page.locator('#dialog').getByRole('button', { name: '确定' }).waitFor();
  await shot(page, 'history-dialog-1180x860');
  await page.keyboard.press('Escape');
  await page.locator('#dialog').waitFor({ state: 'hidden' });
  assert.equal((await app.api('/api/charts')).body.total, 5, 'Escape deleted nothing');
  await page.getByRole('button', { name: '删除分类 旧友' }).click();
  await page.locator('#dialog').getByRole('button', { name: '连同 2 个命盘一起删除' }).click();
  await clickDialog(page, '确定');
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.includes('2 个命盘'));
  assert.equal((await app.api('/api/charts')).body.total, 3);
  await listedAnyOrder(page, ['王五', '王五', '张三丰']);
  await app.closePage(page, [/status of 400/]);
});

test('a record is deleted after confirmation; clearing all needs the count or 清空', async () => {
  const page = await app.openPage(SIZES.small, '#/history');
  await listedAnyOrder(page, ['王五', '王五', '张三丰']);
  // Cancel keeps the record, 确定 deletes it.
  await row(page, '张三丰').getByRole('button', { name: /删除/ }).click();
  await clickDialog(page, '取消');
  assert.equal((await app.api('/api/charts')).body.total, 3);
  await row(page, '张三丰').getByRole('button', { name: /删除/ }).click();
  await clickDialog(page, '确定');
  await listedAnyOrder(page, ['王五', '王五']);
  assert.equal(await page.textContent('#history-count'), '共 2 条记录');
  assert.equal(await overflow(page), 0, 'no horizontal overflow at the minimum size');
  await shot(page, 'history-900x660');

  await page.getByRole('button', { name: '清空全部记录' }).click();
  const ok = page.locator('#dialog').getByRole('button', { name: '确定' });
  const input = page.locator('#dialog-clear');
  assert.equal(await ok.isDisabled(), true);
  await input.fill('3');
  assert.equal(await ok.isDisabled(), true, 'a wrong count does not confirm');
  await input.press('Enter');
  assert.equal(await page.locator('#dialog').isVisible(), true, 'Enter does not bypass the check');
  await input.fill('2');
  assert.equal(await ok.isDisabled(), false);
  await input.fill('清空');
  await input.press('Enter');
  await page.locator('#dialog').waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.querySelector('#history-count').textContent === '共 0 条记录');
  assert.equal((await app.api('/api/charts')).body.total, 0);
  assert.match(await page.textContent('#history-status'), /已清空 2 条记录/);
  await app.closePage(page);
});

test('every step can be done from the keyboard', async () => {
  const page = await app.openPage(SIZES.wide);
  // Tab from the date field to 保存 and press Enter.
  await page.getByLabel('姓名', { exact: true }).fill('键盘');
  await page.getByLabel('姓名', { exact: true }).press('Enter');   // Enter in the form casts
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('键盘'));
  await page.getByRole('button', { name: '起盘' }).focus();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '保存');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent.includes('新记录'));
  // Through the header link to the history, and a record's delete button.
  await page.getByRole('link', { name: '历史记录' }).focus();
  await page.waitForFunction(() => document.activeElement?.textContent === '历史记录');
  await page.keyboard.press('Enter');
  await listed(page, ['键盘']);
  await row(page, '键盘').getByRole('button', { name: /删除/ }).focus();
  await page.keyboard.press('Enter');
  await page.locator('#dialog').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#dialog').waitFor({ state: 'hidden' });
  assert.equal((await app.api('/api/charts')).body.total, 1);
  await row(page, '键盘').getByRole('button', { name: /删除/ }).focus();
  await page.keyboard.press('Enter');
  await page.locator('#dialog').waitFor();
  await page.locator('#dialog').getByRole('button', { name: '确定' }).focus();
  await page.keyboard.press('Enter');
  await listed(page, []);
  await app.closePage(page);
});

// Escape closes the dialog at once but its close event comes a task later: a
// key pressed in between (Enter on 删除 again) asks the next question first,
// and that question must wait for its own answer, not take the old event's.
test('a question asked as the one before closes gets its own answer', async () => {
  const page = await app.openPage(SIZES.wide);
  const answers = await page.evaluate(async () => {
    const { ask } = await import('/js/dialog.js');
    const box = document.getElementById('dialog');
    const first = ask('一', [], [{ label: '确定', value: 'ok' }]);
    box.close();
    const second = ask('二', [], [{ label: '确定', value: 'ok' }]);
    box.querySelector('button[value="ok"]').click();
    return [await first, await second];
  });
  assert.deepEqual(answers, [null, 'ok']);
  await app.closePage(page);
});

test('a list drawn again keeps the focus on the control it was on', async () => {
  await app.api('/api/charts', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ name: '焦点', date: '1991-3-4', time: '10:20' }),
  });
  const page = await app.openPage(SIZES.wide, '#/history');
  await listed(page, ['焦点']);
  // A refresh the user did not ask for (another view's change, a late reply)
  // while the keyboard is on a row's 删除 and then on its checkbox.
  for (const control of [row(page, '焦点').getByRole('button', { name: /删除/ }), row(page, '焦点').locator('.rec-pick')]) {
    await control.focus();
    const after = await page.evaluate(async () => {
      const row = document.activeElement.closest('.record');
      await (await import('/js/views/history.js')).refresh({ keepPage: true });
      const now = document.activeElement;
      return { redrawn: !row.isConnected, id: now.closest('.record')?.dataset.id, label: now.getAttribute('aria-label') };
    });
    assert.equal(after.redrawn, true, 'the list was drawn again');
    assert.match(after.label || '', /焦点$/, `the focus stayed on the control: ${JSON.stringify(after)}`);
    assert.equal(after.id, await row(page, '焦点').getAttribute('data-id'));
  }
  await app.closePage(page);
});
