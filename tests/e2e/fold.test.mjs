// What a window of 1366×768 or larger shows at once, in Debian's Chromium
// against the real launcher: the header, the form's 起盘, and the whole board
// with its layer bar (no wider than the board), before and after casting,
// also when the page had been scrolled down to the form's foot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { castBirth, shot, startApp } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

// The boxes that must be in view, and what is not.
const unseen = (page) => page.evaluate(() => {
  const box = (sel) => document.querySelector(sel).getBoundingClientRect();
  const faults = [];
  const inView = (sel) => {
    const r = box(sel);
    if (r.top < -0.5 || r.bottom > innerHeight + 0.5) faults.push(`${sel} at ${Math.round(r.top)}…${Math.round(r.bottom)} of ${innerHeight}`);
  };
  for (const sel of ['.app-header', '#chart-form button[type=submit]', '#board', '#board-overlays .decades']) inView(sel);
  const [board, bar] = [box('#board'), box('#board-overlays .decades')];
  if (bar.right > board.right + 0.5) faults.push(`the decades run to ${Math.round(bar.right)}, past the board's ${Math.round(board.right)}`);
  return faults;
});

test('at 1366×768 and 1920×1080 the header, 起盘 and the board with its layer bar are in view, before and after casting', async () => {
  for (const size of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
    const name = `${size.width}x${size.height}`;
    const page = await app.openPage(size);
    await page.waitForSelector('#board-overlays .decades');
    assert.deepEqual(await unseen(page), [], `${name}, the first board`);
    await castBirth(page, { name: '张三', date: '1990-06-04', time: '04:55', longitude: '120' });
    await page.waitForSelector('#board-overlays .decades button.decade');
    assert.deepEqual(await unseen(page), [], `${name}, cast`);
    // Cast again from the page scrolled as far down as it goes.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await castBirth(page, { name: '李四', date: '1985-11-03', time: '23:40' });
    await page.waitForTimeout(100);
    assert.deepEqual(await unseen(page), [], `${name}, cast from the page scrolled down`);
    await shot(page, `fold-${name}`);
    await app.closePage(page);
  }
});

test('the first board says it is an example until the first cast', async () => {
  const page = await app.openPage({ width: 1366, height: 768 });
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent !== '');
  assert.equal(await page.textContent('#chart-status'), '这是示例命盘（2000-01-01 12:00 出生）：填写出生资料后点“起盘”，排出自己的命盘。');
  assert.equal(await page.textContent('#board .centre h3'), '未命名 · 男');
  await castBirth(page, { name: '张三', date: '1990-06-04', time: '04:55', longitude: '120' });
  assert.equal(await page.textContent('#chart-status'), '');
  await app.closePage(page);
});
