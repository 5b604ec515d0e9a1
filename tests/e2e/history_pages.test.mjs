// A history of 10,000 records in the page: paging with its position, the
// sorts, the count of what a search finds, and records picked across pages
// exported, refiled and deleted together. The history is brought in once
// through the command line's import of a generated backup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, shot, startApp, SIZES } from './app.mjs';

const RECORDS = 10000;
const SURNAMES = ['王', '李', '张', '刘', '陈', '陳', '杨', '黄', '趙', '周'];
const GIVEN = ['伟', '芳', '娜', '敏', '静', '丽', '强', '磊', '军', '洋', '勇', '艳', '杰'];
const CATEGORIES = ['', '', '家人', '客户', '朋友'];
const two = (n) => String(n).padStart(2, '0');

// Few distinct change times, so the newest-first order has long ties.
function backup() {
  const records = [];
  for (let k = 0; k < RECORDS; k += 1) {
    records.push({
      name: `${SURNAMES[k % 10]}${GIVEN[(k * 7) % 13]}${k}`,
      category: CATEGORIES[k % 5],
      note: k % 50 === 0 ? `第${k}号的备注` : '',
      params: {
        calendar: 'solar', date: `${1930 + (k % 90)}-${two(1 + (k % 12))}-${two(1 + ((k * 3) % 28))}`,
        time: `${two(k % 24)}:${two((k * 11) % 60)}`, gender: k % 2 ? 'female' : 'male', longitude: '120',
      },
      created_at: `2024-0${1 + (k % 9)}-01 10:00:00`,
      updated_at: `2024-0${1 + (k % 9)}-0${1 + (k % 7)} 10:00:00`,
      client_id: '',
      signature: '',
      document: '',
    });
  }
  return JSON.stringify({ format: 'ziwei-history', version: 1, exported_at: '2024-10-01 10:00:00', count: records.length, records });
}

let app;
let dataDir;
before(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'ziwei-e2e-pages-'));
  const file = join(dataDir, 'backup.json');
  writeFileSync(file, backup());
  const imported = spawnSync(join(BUILD, 'ziwei'), ['history', 'import', file], {
    env: { ...process.env, ZIWEI_DATA_DIR: dataDir }, encoding: 'utf8',
  });
  assert.equal(imported.status, 0, imported.stdout + imported.stderr);
  app = await startApp({ dataDir });
});
after(async () => {
  if (app) await app.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const position = (page) => page.locator('#history-position');
const shownIds = (page) => page.$$eval('#history-list .record', (rows) => rows.map((r) => Number(r.dataset.id)));
const apiIds = async (query) => {
  const reply = await app.api(`/api/charts?${new URLSearchParams(query)}`);
  return { ids: reply.body.items.map((r) => r.id), matched: reply.body.matched, names: reply.body.items.map((r) => r.name) };
};
const showsPosition = (page, text) => page.waitForFunction(
  (want) => document.querySelector('#history-position').textContent === want, text);

async function openHistory() {
  const page = await app.openPage(SIZES.wide);
  await page.getByRole('link', { name: '历史记录' }).click();
  await showsPosition(page, '第 1–100 条，共 10,000 条');
  return page;
}

test('every page of 10,000 records is reached, its position shown, in the order the server gives', async () => {
  const page = await openHistory();
  assert.equal(await page.textContent('#history-count'), `共 ${RECORDS} 条记录`);
  assert.deepEqual(await shownIds(page), (await apiIds({ sort: 'newest' })).ids);
  assert.equal(await page.getByRole('button', { name: '上一页' }).isDisabled(), true);

  // The next page follows on from the last row shown, by its key.
  const asked = [];
  page.on('request', (r) => { if (r.url().includes('/api/charts?')) asked.push(new URL(r.url()).searchParams); });
  await page.getByRole('button', { name: '下一页' }).click();
  await showsPosition(page, '第 101–200 条，共 10,000 条');
  assert.ok(asked.at(-1).has('after'), `the second page is asked after the first one's last row: ${asked.at(-1)}`);
  assert.deepEqual(await shownIds(page), (await apiIds({ sort: 'newest', offset: 100 })).ids);

  await page.getByRole('button', { name: '末页' }).click();
  await showsPosition(page, '第 9,901–10,000 条，共 10,000 条');
  assert.deepEqual(await shownIds(page), (await apiIds({ sort: 'newest', offset: 9900 })).ids);
  assert.equal(await page.getByRole('button', { name: '下一页' }).isDisabled(), true);
  await page.getByRole('button', { name: '上一页' }).click();
  await showsPosition(page, '第 9,801–9,900 条，共 10,000 条');
  assert.deepEqual(await shownIds(page), (await apiIds({ sort: 'newest', offset: 9800 })).ids);
  await page.getByRole('button', { name: '首页' }).click();
  await showsPosition(page, '第 1–100 条，共 10,000 条');
  await shot(page, 'history-pages-1180x860');
  // Sorting, paging and the selection's actions fit a narrow window.
  await page.setViewportSize({ width: 390, height: 844 });
  const beyond = await page.evaluate(() => [...document.querySelectorAll('#view-history *')]
    .filter((n) => n.getBoundingClientRect().right > window.innerWidth).map((n) => n.id || n.className || n.tagName));
  assert.deepEqual(beyond, []);
  await shot(page, 'history-pages-390x844');
  await app.closePage(page);
});

test('each sort draws the server order from its first page, and paging keeps it', async () => {
  const page = await openHistory();
  const sort = page.getByLabel('排序');
  for (const [value, label] of [['name', '按姓名'], ['birth', '按出生日期'], ['oldest', '最早修改在前'], ['newest', '最近修改在前']]) {
    const want = await apiIds({ sort: value });
    await sort.selectOption({ label });
    await page.waitForFunction((ids) => JSON.stringify([...document.querySelectorAll('#history-list .record')]
      .map((r) => Number(r.dataset.id))) === ids, JSON.stringify(want.ids));
    await showsPosition(page, '第 1–100 条，共 10,000 条');
    await page.getByRole('button', { name: '下一页' }).click();
    await showsPosition(page, '第 101–200 条，共 10,000 条');
    assert.deepEqual(await shownIds(page), (await apiIds({ sort: value, offset: 100 })).ids, value);
  }
  const names = (await apiIds({ sort: 'name' })).names;
  assert.deepEqual(names, [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)), 'names in code point order');
  await app.closePage(page);
});

test('a search counts what it finds, in either script and within a category', async () => {
  const page = await openHistory();
  const search = page.getByLabel('搜索');
  await search.fill('陈');
  const both = await apiIds({ find: '陈', sort: 'newest' });
  assert.equal(both.matched, 2000, '陈 and 陳 are one surname');
  await showsPosition(page, '第 1–100 条，共 2,000 条');
  const names = await page.locator('#history-list .rec-name').allTextContents();
  assert.ok(names.some((n) => n.startsWith('陈')) && names.some((n) => n.startsWith('陳')), names.join(' '));
  await page.getByLabel('分类', { exact: true }).selectOption({ label: '朋友（2000）' });
  const family = await apiIds({ find: '陈', category: '朋友', sort: 'newest' });
  assert.equal(family.matched, 1000);
  await showsPosition(page, `第 1–${Math.min(100, family.matched)} 条，共 ${family.matched.toLocaleString('en-US')} 条`);
  assert.deepEqual(await shownIds(page), family.ids);
  await search.fill('没有这个人');
  await page.waitForFunction(() => document.querySelectorAll('#history-list .record').length === 0);
  assert.equal(await position(page).textContent(), '');
  assert.match(await page.textContent('#history-empty'), /没有符合搜索或分类的记录/);
  await app.closePage(page);
});

test('records picked across pages are exported, refiled and then deleted together', async () => {
  const page = await openHistory();
  const firstPage = await shownIds(page);
  const boxes = page.locator('#history-list .rec-pick');
  for (const i of [0, 5, 99]) await boxes.nth(i).check();
  await page.getByRole('button', { name: '下一页' }).click();
  await showsPosition(page, '第 101–200 条，共 10,000 条');
  const secondPage = await shownIds(page);
  for (const i of [1, 2]) await boxes.nth(i).check();
  assert.equal(await page.textContent('#h-picked'), '已选中 5 条');
  const chosen = [firstPage[0], firstPage[5], firstPage[99], secondPage[1], secondPage[2]];

  // Exported, the five make a backup of their own.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出所选' }).click()]);
  const file = JSON.parse(readFileSync(await download.path(), 'utf8'));
  assert.equal(file.count, 5);
  const names = await Promise.all(chosen.map(async (id) => (await app.api(`/api/charts/${id}`)).body.item.name));
  assert.deepEqual(file.records.map((r) => r.name).sort(), names.sort());
  await page.waitForFunction(() => document.querySelector('#history-status').textContent.startsWith('已导出选中的 5 条记录'));

  await page.getByRole('button', { name: '改分类' }).click();
  await page.locator('#dialog-new-category').fill('选中组');
  await page.locator('#dialog').getByRole('button', { name: '确定', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#history-status').textContent === '已把 5 条记录移到“选中组”。');
  const grouped = await apiIds({ category: '选中组', sort: 'newest' });
  assert.deepEqual([...grouped.ids].sort((a, b) => a - b), [...chosen].sort((a, b) => a - b));
  assert.equal(await page.textContent('#h-picked'), '未选中记录');

  await page.getByLabel('分类', { exact: true }).selectOption({ label: '选中组（5）' });
  await showsPosition(page, '第 1–5 条，共 5 条');
  await page.getByLabel('选中本页').check();
  assert.equal(await page.textContent('#h-picked'), '已选中 5 条');
  await page.getByRole('button', { name: '删除', exact: true }).first().click();
  await page.locator('#dialog').getByRole('button', { name: '确定', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#history-status').textContent === '已删除 5 条记录。');
  assert.equal((await app.api('/api/charts?limit=0')).body.total, RECORDS - 5);
  for (const id of chosen) assert.equal((await app.api(`/api/charts/${id}`)).status, 404);
  await app.closePage(page);
});
