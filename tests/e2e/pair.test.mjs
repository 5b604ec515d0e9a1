// 合盘 through the page, in Debian's Chromium against the real launcher and its
// SQLite file: two saved records picked in the history open side by side with
// the server's lines, the flights across marked on the receiving board, the
// other's stars overlaid on one board, 复制文本 and print carrying the
// server's text, and a pairing saved with its note, reopened and deleted.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { castBirth, newAppDir, overflow, shot, startApp } from './app.mjs';

const SIZES = { desktop: { width: 1366, height: 768 }, phone: { width: 390, height: 844 } };
const dir = newAppDir();
let app;
let ids;
before(async () => {
  app = await startApp({ dir });
  const births = [
    { name: '林月', gender: 'female', date: '1990-06-04', time: '04:55' },
    { name: '陈星', gender: 'male', date: '1988-11-20', time: '14:10' },
  ];
  ids = [];
  for (const b of births) {
    const body = new URLSearchParams({ ...b, calendar: 'solar', longitude: '120', on_duplicate: 'new' });
    const { status, body: saved } = await app.api('/api/charts', { method: 'POST', body });
    assert.equal(status, 200);
    ids.push(saved.id);
  }
});
after(async () => { if (app) await app.stop(); });

const query = () => `a.id=${ids[0]}&b.id=${ids[1]}`;
const texts = (page, sel) => page.locator(sel).allTextContents();

// The marks the page left: "branch mark" for every mark on `board`.
const marksOn = (page, board) => page.$$eval(`${board} .pair-mark`, (nodes) => nodes.map(
  (n) => `${n.closest('.palace').dataset.branch} ${n.textContent}`).sort());
const expectedMarks = (group) => group.flies.filter((f) => f.branch).map((f) => `${f.branch} ${f.mark}`).sort();

async function openFromHistory(page) {
  await page.getByRole('link', { name: '历史记录' }).click();
  await page.getByLabel('选中 林月').check();
  assert.equal(await page.locator('#h-picked-pair').isDisabled(), true, '合盘 waits for a second record');
  await page.getByLabel('选中 陈星').check();
  await page.getByRole('button', { name: '合盘', exact: true }).click();
  await page.waitForSelector('#pair-board-b article.palace');
  await page.waitForSelector('#pair-years li');
}

async function checkLines(page, reply) {
  assert.deepEqual(await texts(page, '#pair-people li'), [reply.a.text, reply.b.text]);
  for (const who of ['a', 'b']) {
    assert.deepEqual(await texts(page, `.pair-across[data-who=${who}] .pair-lines li`),
      reply.across[who].flatMap((g) => g.flies.map((f) => f.text)));
  }
  const mutual = [...reply.mutual.both_ji, ...reply.mutual.lu_ji].map((m) => m.text);
  assert.deepEqual(await texts(page, '#pair-mutual li'), mutual);
  assert.deepEqual(await texts(page, '#pair-years li'), reply.years.map((y) => y.text));
  assert.deepEqual(await texts(page, '#pair-years li.marked'), reply.years.filter((y) => y.both_ji || y.both_lu).map((y) => y.text));
  assert.deepEqual(await texts(page, '#pair-overlay-lines li'), [...reply.overlay.a, ...reply.overlay.b].map((o) => o.text));
}

async function checkFlights(page, reply) {
  // The first palace of A is chosen at first: its flights land on B's board.
  assert.deepEqual(await marksOn(page, '#pair-board-b'), expectedMarks(reply.across.a[0]));
  assert.deepEqual(await marksOn(page, '#pair-board-a'), []);
  // A palace of B chosen in the list: its flights on A's board, its own palace framed.
  const group = reply.across.b[5];
  await page.locator(`.pair-fly-group[data-who=b][data-branch="${group.branch}"]`).click();
  assert.deepEqual(await marksOn(page, '#pair-board-a'), expectedMarks(group));
  assert.deepEqual(await marksOn(page, '#pair-board-b'), []);
  assert.equal(await page.getAttribute('#pair-board-b .palace.pair-from', 'data-branch'), group.branch);
}

async function checkOverlay(page, reply, sizeName) {
  await page.getByLabel('叠在一张盘上').check();
  assert.equal(await page.locator('#pair-side-b').isHidden(), true);
  const shown = await page.$$eval('#pair-board-a article.palace', (cells) => Object.fromEntries(cells.map((c) => [
    c.dataset.branch, [...c.querySelectorAll('.pair-other .pair-other-star')].map((s) => s.textContent)])));
  const wanted = Object.fromEntries(reply.overlay.a.map((o) => [o.branch, o.stars.map((s) => s.name + s.sihua)]));
  assert.deepEqual(shown, wanted);
  await shot(page, `pair-overlay-${sizeName}`);
  await page.getByLabel('叠在一张盘上').uncheck();
  assert.equal(await page.locator('#pair-side-b').isVisible(), true);
}

async function saveAndReopen(page, reply, note) {
  await page.getByRole('button', { name: '保存合盘' }).click();
  await page.locator('#dialog-lines').fill(note);
  await page.locator('#dialog').getByRole('button', { name: '确定', exact: true }).click();
  await page.waitForFunction(() => /已保存合盘/.test(document.querySelector('#pair-status').textContent));
  const [saved, ...others] = (await app.api('/api/pairs')).body.items;
  assert.deepEqual(others, []);
  assert.deepEqual([saved.a_id, saved.b_id, saved.note], [ids[0], ids[1], note]);

  await page.getByRole('link', { name: '历史记录' }).click();
  const row = page.locator(`#pair-list .pair-row[data-id="${saved.id}"]`);
  assert.match(await row.textContent(), new RegExp(`林月 与 陈星${note}`));
  await page.evaluate(() => { document.querySelector('#pair-years').remove(); });  // the next lines are drawn anew
  await row.getByRole('button', { name: '打开' }).click();
  await page.waitForSelector('#pair-years li');
  assert.equal(await page.locator('#view-pair').isVisible(), true);
  await checkLines(page, reply);

  await page.getByRole('link', { name: '历史记录' }).click();
  await page.locator(`#pair-list .pair-row[data-id="${saved.id}"]`).getByRole('button', { name: '删除' }).click();
  await page.locator('#dialog').getByRole('button', { name: '确定', exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll('#pair-list .pair-row').length === 0);
  assert.deepEqual((await app.api('/api/pairs')).body.items, []);
  assert.equal(await page.locator('#pairs-empty').isVisible(), true);
}

for (const [sizeName, size] of Object.entries(SIZES)) {
  test(`合盘 from the history at ${size.width}×${size.height}: the server's lines, marks, copy, print, save`, async () => {
    const page = await app.openPage(size, '#/chart', { permissions: ['clipboard-read', 'clipboard-write'] });
    const reply = (await app.api(`/api/pair?${query()}`)).body;
    const text = await (await fetch(new URL(`/api/pair?${query()}&format=text`, app.url))).text();
    await openFromHistory(page);
    assert.equal(await page.locator('#pair-board-a article.palace').count(), 12);
    assert.match(await page.textContent('#pair-board-a .centre h3'), /^林月/);
    assert.match(await page.textContent('#pair-board-b .centre h3'), /^陈星/);
    await checkLines(page, reply);
    await checkFlights(page, reply);
    await checkOverlay(page, reply, sizeName);

    // Side by side from 900 px up, one under the other below it; nothing wider than the window.
    const [a, b] = await Promise.all(['#pair-board-a', '#pair-board-b'].map((s) => page.locator(s).boundingBox()));
    if (size.width >= 900) assert.ok(Math.abs(a.y - b.y) < 1 && b.x > a.x + a.width - 1, 'side by side');
    else assert.ok(b.y >= a.y + a.height, 'stacked');
    assert.equal(await overflow(page), 0);
    await shot(page, `pair-${sizeName}`);

    await page.getByRole('button', { name: '复制文本' }).click();
    await page.waitForFunction(() => /已复制/.test(document.querySelector('#pair-status').textContent));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);

    // 打印 prints the boards and the server's text under them, the chart view left out.
    await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; });
    await page.getByRole('button', { name: '打印' }).click();
    await page.waitForFunction(() => window.printed === 1);
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.textContent('#pair-print-text'), text);
    assert.equal(await page.locator('#pair-print-text').isVisible(), true);
    assert.equal(await page.locator('#view-chart').isVisible(), false);
    assert.equal(await page.locator('#pair-board-b').isVisible(), true);
    await page.emulateMedia({ media: null });

    await saveAndReopen(page, reply, `二人合盘 ${sizeName}`);
    await app.closePage(page);
  });
}

// The lines of a reply, for comparing two pairings of the same births.
const replyLines = (r) => [r.a.text, r.b.text, ...['a', 'b'].flatMap((w) => r.across[w].flatMap((g) => g.flies.map((f) => f.text))),
  ...r.years.map((y) => y.text)];
const hashQuery = (page) => page.evaluate(() => location.hash.replace(/^#\/pair\?/, ''));

test('与…合盘 from the board: a second birth typed (a refusal at its field), or a saved record', async () => {
  const page = await app.openPage(SIZES.desktop);
  const records = (await app.api(`/api/pair?${query()}`)).body;
  await castBirth(page, { name: '林月', gender: 'female', date: '1990-06-04', time: '04:55', longitude: '120' });

  await page.getByRole('button', { name: '与…合盘' }).click();
  await page.getByLabel('另起一盘（填写出生资料，公历）').check();
  assert.equal(await page.locator('#pw-record').isVisible(), false);
  await page.locator('#pw-name').fill('陈星');
  await page.locator('#pw-gender').selectOption('male');
  await page.locator('#pw-date').fill('1988-11-20');
  await page.locator('#pw-time').fill('14:10');
  await page.locator('#pw-longitude').fill('999');
  await page.locator('#dialog').getByRole('button', { name: '合盘', exact: true }).click();
  // Refused by the server: asked again, the typed birth kept, the reason under the longitude.
  await page.waitForSelector('#pw-longitude-error:not([hidden])');
  assert.match(await page.textContent('#pw-longitude-error'), /经度/);
  assert.equal(await page.inputValue('#pw-date'), '1988-11-20');
  await page.locator('#pw-longitude').fill('120');
  await page.locator('#dialog').getByRole('button', { name: '合盘', exact: true }).click();
  await page.waitForSelector('#pair-years li');

  const typed = new URLSearchParams(await hashQuery(page));
  assert.deepEqual(['a.date', 'a.time', 'a.gender', 'b.name', 'b.date', 'b.time', 'b.gender', 'b.longitude'].map((k) => typed.get(k)),
    ['1990-06-04', '04:55', 'female', '陈星', '1988-11-20', '14:10', 'male', '120']);
  const reply = (await app.api(`/api/pair?${typed}`)).body;
  assert.deepEqual(replyLines(reply), replyLines(records), 'the same births read as the saved records are');
  await checkLines(page, reply);
  assert.match(await page.textContent('#pair-board-b .centre h3'), /^陈星/);
  // Kept only as two records: not offered for a birth cast here.
  assert.equal(await page.locator('#pair-save').isHidden(), true);
  await shot(page, 'pair-board-birth');

  // The second person a saved record, found by name.
  await page.getByRole('link', { name: '起盘' }).click();
  await page.getByRole('button', { name: '与…合盘' }).click();
  await page.locator('#pw-find').fill('陈星');
  await page.waitForFunction(() => document.querySelectorAll('#pw-record option').length === 1);
  await page.locator('#dialog').getByRole('button', { name: '合盘', exact: true }).click();
  await page.waitForFunction((id) => location.hash.includes(`b.id=${id}`), ids[1]);
  await page.waitForFunction((t) => document.querySelector('#pair-people .pair-b')?.textContent === t, records.b.text);
  await checkLines(page, (await app.api(`/api/pair?${await hashQuery(page)}`)).body);
  await app.closePage(page, [/status of 400/]);  // the refused longitude
});
