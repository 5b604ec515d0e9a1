// A refused cast in Debian's Chromium against the real launcher: a zone the
// server does not know is marked at its field together with the fields the
// page refuses itself, and the line saying the board is not the form's stays
// in view above the board while the board is, however it is scrolled, until
// a good cast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, shot } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const marked = (page) => page.$$eval('#chart-form [aria-invalid=true]', (ns) => ns.map((n) => [n.name, document.getElementById(`${n.id}-error`)?.textContent]));
const banner = (page) => page.evaluate(() => {
  const line = document.querySelector('.board-refused');
  const r = line.getBoundingClientRect();
  const board = document.querySelector('#board').getBoundingClientRect();
  const boardSeen = board.bottom > r.height && board.top < innerHeight;
  return { shown: !line.hidden, text: line.textContent, inView: !boardSeen || (r.top >= -0.5 && r.bottom <= innerHeight + 0.5), boardSeen };
});

test('a bad zone is marked with the other refused fields, and the refusal stays in view until a good cast', async () => {
  for (const size of [{ width: 1366, height: 768 }, { width: 390, height: 844 }]) {
    const page = await app.openPage(size);
    await page.getByLabel('出生日期').fill('1990-2-30');
    await page.getByLabel('时区').fill('Mars/Olympus');
    await page.getByRole('button', { name: '起盘' }).click();
    await page.waitForSelector('#f-tz[aria-invalid=true]');
    assert.deepEqual(await marked(page), [['date', '1990 年 2 月没有 30 日'], ['tz', '未知的时区：Mars/Olympus']]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'f-date', 'the focus on the first');

    // Wherever the page is scrolled over the board, the line is in view.
    const top = await page.$eval('#board', (b) => b.getBoundingClientRect().top + scrollY);
    for (const y of [top - 200, top + 300, 100000]) {
      await page.evaluate((to) => window.scrollTo(0, to), y);
      assert.deepEqual(await banner(page), { shown: true, text: '输入有误，命盘未更新', inView: true, boardSeen: true }, `${size.width}: scrolled to ${y}`);
    }
    await shot(page, `refused-zone-${size.width}x${size.height}`);

    await page.getByLabel('出生日期').fill('1990-2-3');
    await page.getByLabel('时区').fill('Asia/Shanghai');
    await page.getByRole('button', { name: '起盘' }).click();
    await page.waitForFunction(() => document.querySelector('.board-refused').hidden);
    assert.deepEqual(await marked(page), []);
    await app.closePage(page, [/status of 400/]);
  }
});
