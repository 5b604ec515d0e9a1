// The page from the keyboard in Debian's Chromium against the real launcher:
// one tab stop per palace and none per star, arrow keys that move between
// palaces by their place on screen, Ctrl+S and Ctrl+H, the focus on the
// board after a record is opened, and a focus ring that can be seen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, SIZES } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

const focused = (page) => page.evaluate(() => {
  const n = document.activeElement;
  return { branch: n.dataset.branch ?? null, palace: n.classList.contains('palace'), star: !!n.closest('.star'), inBoard: !!n.closest('#board'), text: n.textContent.slice(0, 10) };
});

test('Tab stops once on each palace and never on a star; a palace reads out its stars', async () => {
  const page = await app.openPage(SIZES.wide);
  const { body: doc } = await app.api('/api/chart');
  await page.focus('#fly-switch');  // the last control before the board
  const stops = [];
  for (;;) {
    await page.keyboard.press('Tab');
    const now = await focused(page);
    if (!now.inBoard) break;
    assert.equal(now.star, false, 'a star is no tab stop');
    stops.push(now.branch);
    assert.ok(stops.length <= 12, 'no more than twelve stops on the board');
  }
  assert.equal(stops.length, 12);
  assert.deepEqual([...stops].sort(), doc.palaces.map((p) => p.branch).sort());
  assert.equal(stops[0], doc.palaces.find((p) => p.is_ming).branch, 'the first stop is 命宫');
  // Each palace's accessible name carries its stars' details.
  const kind = { major: '主星', helper: '辅星' };
  for (const p of doc.palaces) {
    const label = await page.getAttribute(`#board .palace[data-branch="${p.branch}"]`, 'aria-label');
    assert.ok(label.startsWith(`${p.name}（${p.ganzhi}）`), label);
    for (const s of [...p.major_stars, ...p.minor_stars]) {
      const detail = [s.name, kind[s.kind], s.brightness && `亮度${s.brightness}`, s.sihua && `化${s.sihua}`].filter(Boolean);
      for (const d of detail) assert.ok(label.includes(d), `${p.name}: ${d} in "${label}"`);
    }
  }
  await app.closePage(page);
});

test('arrow keys move to the palace beside on screen, over the centre, and stop at the edge', async () => {
  for (const size of [SIZES.wide, { width: 390, height: 844 }]) {
    const page = await app.openPage(size);
    const cells = await page.$$eval('#board .palace', (cs) => cs.map((c) => {
      const r = c.getBoundingClientRect();
      return { branch: c.dataset.branch, x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
    }));
    // The nearest palace in the key's direction, in the same row or column on screen.
    const beside = (from, key) => {
      const [dx, dy] = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[key];
      const ahead = cells.filter((c) => (dx ? Math.abs(c.y - from.y) < from.h / 2 && (c.x - from.x) * dx > 0
        : Math.abs(c.x - from.x) < from.w / 2 && (c.y - from.y) * dy > 0));
      ahead.sort((a, b) => Math.abs(a.x - from.x) + Math.abs(a.y - from.y) - Math.abs(b.x - from.x) - Math.abs(b.y - from.y));
      return (ahead[0] ?? from).branch;
    };
    for (const from of cells) {
      for (const key of ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']) {
        await page.focus(`#board .palace[data-branch="${from.branch}"]`);
        await page.keyboard.press(key);
        assert.equal((await focused(page)).branch, beside(from, key), `${size.width}: ${key} from ${from.branch}`);
      }
    }
    // A few by name: across the centre and at the edge.
    for (const [from, key, to] of [['辰', 'ArrowRight', '酉'], ['丑', 'ArrowUp', '午'], ['巳', 'ArrowUp', '巳'], ['寅', 'ArrowDown', '寅']]) {
      await page.focus(`#board .palace[data-branch="${from}"]`);
      await page.keyboard.press(key);
      assert.equal((await focused(page)).branch, to, `${key} from ${from}`);
    }
    // Home and End: 命宫 and the last palace in order, from anywhere on the board.
    const { body: doc } = await app.api('/api/chart');
    for (const [from, key, to] of [['午', 'Home', doc.palaces.find((p) => p.is_ming).branch], ['午', 'End', doc.palaces.at(-1).branch],
      [doc.palaces.at(-1).branch, 'Home', doc.palaces.find((p) => p.is_ming).branch]]) {
      await page.focus(`#board .palace[data-branch="${from}"]`);
      await page.keyboard.press(key);
      assert.equal((await focused(page)).branch, to, `${key} from ${from}`);
    }
    assert.equal(await page.evaluate(() => scrollX), 0, 'the arrows do not scroll the page sideways');
    await app.closePage(page);
  }
});

test('Ctrl+S saves the chart shown, Ctrl+H opens the history, and 打开 or Enter there puts the focus on the board', async () => {
  const page = await app.openPage(SIZES.wide);
  await page.getByLabel('姓名', { exact: true }).fill('键位');
  await page.getByRole('button', { name: '起盘' }).click();
  await page.waitForFunction(() => document.querySelector('#board .centre h3')?.textContent.startsWith('键位'));
  await page.focus('#board .palace[data-branch="子"]');
  const before = (await app.api('/api/charts')).body.total;
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => document.querySelector('#chart-status').textContent.includes('新记录'));
  assert.equal((await app.api('/api/charts')).body.total, before + 1);

  await page.keyboard.press('Control+h');
  await page.waitForSelector('#view-history:not([hidden])');
  assert.match(page.url(), /#\/history$/);
  const open = page.getByRole('button', { name: '打开 键位' });
  await open.focus();
  await page.keyboard.press('Enter');
  await page.waitForSelector('#view-chart:not([hidden])');
  await page.waitForFunction(() => document.activeElement?.classList.contains('palace'));
  assert.equal((await focused(page)).branch, await page.$eval('#board .palace.ming', (c) => c.dataset.branch), 'Enter: the focus on 命宫');
  // The same with a click on 打开.
  await page.keyboard.press('Control+h');
  await page.waitForSelector('#view-history:not([hidden])');
  await open.click();
  await page.waitForSelector('#view-chart:not([hidden])');
  await page.waitForFunction(() => document.activeElement?.classList.contains('palace'));
  assert.equal((await focused(page)).inBoard, true, '打开: the focus on the board');
  await app.closePage(page);
});

// WCAG's contrast ratio of two "rgb(r, g, b)" colours.
function contrast(a, b) {
  const lum = (rgb) => {
    const [r, g, bl] = rgb.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('the focus ring shows on a palace and a button with at least 3:1 contrast', async () => {
  const page = await app.openPage(SIZES.wide);
  // What the screen shows at a point, read from a screenshot.
  const pixel = async (x, y) => {
    const png = (await page.screenshot({ clip: { x: Math.floor(x), y: Math.floor(y), width: 1, height: 1 } })).toString('base64');
    return page.evaluate(async (src) => {
      const img = new Image();
      img.src = `data:image/png;base64,${src}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = 1;
      canvas.height = 1;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
      return `rgb(${r}, ${g}, ${b})`;
    }, png);
  };
  const cases = [
    // A palace: the ring inside its edge, against the palace's own colour.
    ['#board .palace[data-branch="午"]', (r) => [r.left + 1.5, r.top + r.height / 2], (n) => getComputedStyle(n).backgroundColor],
    ['#board .palace.ming', (r) => [r.left + 1.5, r.top + r.height / 2], (n) => getComputedStyle(n).backgroundColor],
    // A button: the ring just outside it, against the page.
    ['#btn-export', (r) => [r.right + 2.5, r.top + r.height / 2], () => getComputedStyle(document.documentElement).backgroundColor],
  ];
  for (const [sel, where, backdrop] of cases) {
    await page.focus(sel);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');  // focused from the keyboard: :focus-visible
    assert.equal(await page.evaluate((s) => document.activeElement.matches(s), sel), true, sel);
    const box = await page.$eval(sel, (n) => n.getBoundingClientRect().toJSON());
    const ring = await pixel(...where(box));
    const behind = await page.$eval(sel, backdrop);
    const ratio = contrast(ring, behind);
    assert.ok(ratio >= 3, `${sel}: ring ${ring} on ${behind} is ${ratio.toFixed(2)}:1`);
  }
  await app.closePage(page);
});
