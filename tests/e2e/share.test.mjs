// Sharing in Debian's Chromium against the real launcher: "复制文本" copies the
// server's text chart (the dialog with the text selected when the clipboard
// is refused), the page's address reopens the board it shows (with its
// chosen period, across reloads, back and forward), a bad link opens the form
// with the server's error, and "导出全部" → "导入" carries the history.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, shot, SIZES } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const A = { date: '1990-06-04', time: '04:55', gender: 'female', longitude: '120' };
const B = { date: '1984-02-04', time: '23:30', gender: 'male', longitude: '116.4' };
const link = (b, extra = {}) => `#/chart?${new URLSearchParams({ ...b, ...extra })}`;

async function routeText(query) {
  const res = await fetch(new URL(`/api/text?${query}`, app.url));
  assert.equal(res.status, 200);
  return res.text();
}

// The page's own address, as a query for the routes.
const hashQuery = (page) => page.evaluate(() => location.hash.replace(/^#\/chart\?/, ''));
const boardText = (page) => page.$eval('#board', (b) => b.innerText);

async function openLink(page, hash) {
  await page.goto(`${app.url}${hash}`);
  await page.waitForSelector('#board article.palace');
  await page.waitForSelector('.decades button.decade');
}

test('复制文本 puts the server\'s text of the board on the clipboard, the chosen period with it', async () => {
  const page = await app.openPage(SIZES.wide, '#/chart', { permissions: ['clipboard-read', 'clipboard-write'] });
  await openLink(page, link(A));
  await page.getByRole('button', { name: '复制文本' }).click();
  await page.waitForFunction(() => document.getElementById('chart-status').textContent.startsWith('已复制'));
  const natal = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(natal, await routeText(new URLSearchParams(A)));
  const lines = natal.replace(/\n$/, '').split('\n').length;
  assert.equal(await page.textContent('#chart-status'), `已复制本命盘的文字（${lines} 行），可粘贴到任何地方。`);

  // A year chosen on the bar: the text of that year layer, by Ctrl+Shift+C.
  await page.click('.decades button.decade[data-start="34"]');
  await page.click('.years button.year[data-year="2025"]');
  await page.waitForFunction(() => /decade=34&year=2025$/.test(location.hash));
  await page.locator('#board').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+Shift+C');
  await page.waitForFunction(() => document.getElementById('chart-status').textContent.includes('流年（农历 2025 年）'));
  const year = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(year, await routeText(new URLSearchParams({ ...A, layer: 'year', year: '2025' })));
  assert.match(year, /\n流年 乙巳 /);

  // The decade alone: its layer, read in a year of the decade.
  await page.click('.decades button.decade[data-start="34"]');
  await page.waitForFunction(() => /decade=34$/.test(location.hash));
  await page.getByRole('button', { name: '复制文本' }).click();
  await page.waitForFunction(() => document.getElementById('chart-status').textContent.includes('大限（34 岁起）'));
  const decade = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(decade, /\n大限 34-43岁 /);
  assert.equal(decade.split('\n').filter((l) => l.startsWith('流年 ')).length, 0);
  await app.closePage(page);
});

test('with the clipboard refused, a dialog holds the text selected for Ctrl+C', async () => {
  const page = await app.openPage(SIZES.wide, '#/chart');
  // As on a page the browser does not trust (plain http from another
  // address): no clipboard to write to.
  await page.addInitScript(() => { delete Navigator.prototype.clipboard; });
  await openLink(page, link(A));
  await page.reload();
  await page.waitForSelector('#board article.palace');
  assert.equal(await page.evaluate(() => navigator.clipboard), undefined);
  await page.getByRole('button', { name: '复制文本' }).click();
  const box = page.locator('#dialog-copy');
  await box.waitFor();
  assert.equal(await box.inputValue(), await routeText(new URLSearchParams(A)));
  await page.waitForFunction(() => {
    const t = document.getElementById('dialog-copy');
    return document.activeElement === t && t.selectionStart === 0 && t.selectionEnd === t.value.length;
  });
  await shot(page, 'share-copy-refused');
  await page.getByRole('button', { name: '完成' }).click();
  await page.waitForFunction(() => document.getElementById('chart-status').textContent.startsWith('剪贴板不可用，已在对话框中显示本命盘的文字'));

  // The link's dialog: no name unless 含姓名 is ticked.
  await page.getByLabel('姓名', { exact: true }).fill('张三');
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('张三'));
  await page.getByRole('button', { name: '复制链接' }).click();
  const field = page.locator('#dialog-link');
  const plain = await field.inputValue();
  assert.ok(plain.startsWith(`${app.url}#/chart?`), plain);
  assert.ok(!plain.includes('name='), plain);
  await page.getByLabel(/含姓名/).check();
  const named = await field.inputValue();
  const query = (u) => new URLSearchParams(u.split('#/chart?')[1]);
  assert.equal(query(named).get('name'), '张三');
  const rest = query(named);
  rest.delete('name');
  assert.equal(rest.toString(), query(plain).toString());
  await shot(page, 'share-link-dialog');
  await page.getByRole('button', { name: '复制', exact: true }).click();
  await box.waitFor();
  assert.equal(await box.inputValue(), named);
  await page.getByRole('button', { name: '完成' }).click();
  await app.closePage(page);
});

test('a chart link reopens the board, with and without a period, and back and forward walk the charts', async () => {
  const page = await app.openPage(SIZES.wide, '#/chart');
  // Without a period.
  await openLink(page, link(A));
  assert.equal(await page.inputValue('#f-date'), A.date);
  const boardA = await boardText(page);
  await page.reload();
  await page.waitForSelector('#board article.palace');
  assert.equal(await boardText(page), boardA);
  assert.equal(await hashQuery(page), new URLSearchParams(A).toString());

  // With one: the same period chosen after a reload, and in a fresh page.
  await openLink(page, link(A, { decade: '34', year: '2025' }));
  await page.waitForSelector('.years button.year[data-year="2025"][aria-pressed="true"]');
  const layered = await boardText(page);
  assert.notEqual(layered, boardA);
  await page.reload();
  await page.waitForSelector('.years button.year[data-year="2025"][aria-pressed="true"]');
  await page.waitForFunction((t) => document.getElementById('board').innerText === t, layered);
  const other = await app.openPage(SIZES.wide, link(A, { decade: '34', year: '2025' }));
  await other.waitForSelector('.years button.year[data-year="2025"][aria-pressed="true"]');
  await other.waitForFunction((t) => document.getElementById('board').innerText === t, layered);
  await app.closePage(other);

  // Another chart from the form: a new entry; back shows A again, forward B.
  await page.getByLabel('出生日期').fill(B.date);
  await page.getByLabel('出生时间').fill(B.time);
  await page.check('input[name=gender][value=male]');
  await page.getByLabel('出生地经度').fill(B.longitude);
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => location.hash.includes('date=1984-02-04'));
  await page.waitForSelector('.decades button.decade');
  const boardB = await boardText(page);
  await page.goBack();
  await page.waitForFunction(() => location.hash.includes('date=1990-06-04'));
  await page.waitForFunction((t) => document.getElementById('board').innerText === t, layered);
  assert.equal(await page.inputValue('#f-date'), A.date);
  await page.goForward();
  await page.waitForFunction((t) => document.getElementById('board').innerText === t, boardB);
  assert.equal(await page.inputValue('#f-date'), B.date);
  await app.closePage(page);
});

// A link that leaves out the gender is cast as the chart route casts it (male),
// and the form says so, so that casting again from it draws the same chart.
test('a link without a gender shows the gender it was cast with', async () => {
  const page = await app.openPage(SIZES.wide, '#/chart');
  const { gender, ...noGender } = B;
  assert.equal(gender, 'male');
  await openLink(page, link({ ...noGender, date: '1985-03-09', time: '10:20' }));
  assert.equal(await page.isChecked('#chart-form input[name=gender][value=male]'), true);
  await app.closePage(page);
});

test('a link with a bad parameter opens the form with the server\'s error', async () => {
  const page = await app.openPage(SIZES.wide, '#/chart');
  for (const bad of [{ ...A, date: '1990-13-40' }, { ...A, longitude: '200' }]) {
    const res = await fetch(new URL(`/api/chart?${new URLSearchParams(bad)}`, app.url));
    const { error } = await res.json();
    assert.equal(res.status, 400);
    await page.goto(`${app.url}${link(bad)}`);
    await page.waitForFunction((e) => [...document.querySelectorAll('#chart-form [id$="-error"]')]
      .some((n) => !n.hidden && n.textContent === e), error);
    assert.ok(await page.isVisible('#chart-form'));
    assert.ok(await page.isVisible('.board-refused'));
    assert.equal(await page.textContent('.board-refused'), '链接中的出生资料有误，命盘未显示');
    assert.ok(await page.isDisabled('#btn-copy-text'));
  }
  await shot(page, 'share-bad-link');
  await app.closePage(page, [/status of 400/]);
});

test('导出全部 then 导入 carries the history through a file', async () => {
  for (const [name, b] of [['甲', A], ['乙', B]]) {
    const res = await fetch(new URL('/api/charts', app.url), {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ ...b, name, category: '朋友' }),
    });
    assert.equal(res.status, 200);
  }
  const records = async () => {
    const { body } = await app.api('/api/charts?limit=100');
    return Promise.all(body.items.map(async (i) => (await app.api(`/api/charts/${i.id}`)).body));
  };
  const before = await records();
  assert.equal(before.length, 2);

  const page = await app.openPage(SIZES.wide, '#/history');
  await page.waitForSelector('#history-list li');
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出全部' }).click()]);
  const file = join(app.dir, 'backup.json');
  await download.saveAs(file);
  assert.match(download.suggestedFilename(), /^ziwei-history-\d{8}-\d{6}\.json$/);
  await page.waitForFunction(() => document.getElementById('history-status').textContent.startsWith('已导出全部 2 条历史记录'));
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).count, 2);

  await fetch(new URL('/api/charts', app.url), { method: 'DELETE' });
  await page.reload();
  await page.waitForSelector('#history-empty:not([hidden])');
  await page.setInputFiles('#backup-file', file);
  await page.waitForFunction(() => document.getElementById('history-status').textContent.startsWith('导入完成'));
  assert.equal(await page.textContent('#history-status'), '导入完成：新增 2 条，已有 0 条未改动，拒收 0 条。');
  await page.waitForFunction(() => document.querySelectorAll('#history-list li').length === 2);
  const after = await records();
  const withoutIds = (rs) => rs.map(({ item: { id, ...r } }) => r);
  assert.deepEqual(withoutIds(after), withoutIds(before));
  await shot(page, 'share-imported');

  // The same file again adds nothing; a file that is no backup changes nothing.
  await page.setInputFiles('#backup-file', file);
  await page.waitForFunction(() => document.getElementById('history-status').textContent.includes('已有 2 条未改动'));
  await page.setInputFiles('#backup-file', { name: 'notes.json', mimeType: 'application/json', buffer: Buffer.from('{"a": 1}') });
  await page.waitForFunction(() => !document.getElementById('history-error').hidden);
  assert.equal(await page.textContent('#history-error'), '没有导入：这不是本程序导出的历史记录备份文件。历史记录没有任何改动。');
  assert.deepEqual(withoutIds(await records()), withoutIds(before));
  await app.closePage(page, [/status of 400/]);
});
