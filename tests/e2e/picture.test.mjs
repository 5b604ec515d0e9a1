// The exported picture against the board on screen, in Debian's Chromium
// against the real launcher: for a board with the time layers and one
// palace's flights, the picture draws each palace's stars and layer names in
// that palace's cell, and its arrows leave and reach their cells where the
// screen's do, in the screen's order, with the screen's labels.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, castBirth, SIZES } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

// A female birth 1990-06-04 04:55 at 120°E; its 夫妻 at 寅 flies 禄 home
// (a loop) and 权 科 忌 to three other palaces.
const EXAMPLE = { name: '例', gender: 'female', date: '1990-06-04', time: '04:55', longitude: '120' };

// A point as a share of its cell's width and height from the cell's corner.
const within = ([x, y], cell) => [(x - cell.x) / cell.w, (y - cell.y) / cell.h];

// The path's points from an SVG "M x,y Q x,y x,y" or "M x,y C x,y x,y x,y".
function pathPoints(d) {
  const kind = d.includes('C') ? 'loop' : 'curve';
  const numbers = d.match(/-?\d+(\.\d+)?/g).map(Number);
  const points = [];
  for (let i = 0; i < numbers.length; i += 2) points.push([numbers[i], numbers[i + 1]]);
  return { kind, points };
}

// What the screen shows: each cell's box (board coordinates, as the arrows
// are drawn), its star names and layer names, and the arrows in order.
function screenBoard(page) {
  return page.evaluate(() => {
    const board = document.querySelector('#board');
    const b = board.getBoundingClientRect();
    const boxOf = (node) => {
      const r = node.getBoundingClientRect();
      return { x: r.left - b.left - board.clientLeft, y: r.top - b.top - board.clientTop, w: r.width, h: r.height };
    };
    const cells = {};
    for (const c of board.querySelectorAll('article.palace')) {
      cells[c.dataset.branch] = {
        box: boxOf(c),
        stars: [...c.querySelectorAll('.star-name')].map((n) => n.textContent),
        names: [...c.querySelectorAll('.lname')].map((n) => n.textContent),
      };
    }
    const arrows = [...board.querySelectorAll('svg.flights g.flight')].map((g) => ({
      mark: g.dataset.mark, from: g.dataset.from, to: g.dataset.to,
      d: g.querySelector('path').getAttribute('d'), label: g.querySelector('text').textContent,
    }));
    return { cells, arrows };
  });
}

// Records what the page draws on canvases from now on: texts with their
// place, rectangles filled, and the paths of curves with where they began.
function recordCanvas(page) {
  return page.evaluate(() => {
    window.drawn = { texts: [], rects: [], curves: [] };
    const proto = CanvasRenderingContext2D.prototype;
    const wrap = (name, note) => {
      const original = proto[name];
      proto[name] = function noted(...args) {
        note.call(this, ...args);
        return original.apply(this, args);
      };
    };
    let last = null;
    wrap('fillText', (text, x, y) => window.drawn.texts.push({ text: String(text), x, y }));
    wrap('fillRect', (x, y, w, h) => window.drawn.rects.push({ x, y, w, h }));
    wrap('moveTo', (x, y) => { last = [x, y]; });
    wrap('quadraticCurveTo', (...p) => window.drawn.curves.push({ kind: 'curve', points: [last, [p[0], p[1]], [p[2], p[3]]] }));
    wrap('bezierCurveTo', (...p) => window.drawn.curves.push({ kind: 'loop', points: [last, [p[0], p[1]], [p[2], p[3]], [p[4], p[5]]] }));
  });
}

// The picture's twelve cells: the filled rectangles of the size most of the
// big ones share, named by their place in the 4 × 4 ring as the screen's are.
function pictureCells(rects, screenCells) {
  const big = rects.filter((r) => r.w >= 100 && r.h >= 100);
  const sizes = new Map();
  for (const r of big) sizes.set(`${r.w}x${r.h}`, (sizes.get(`${r.w}x${r.h}`) || 0) + 1);
  const [size] = [...sizes].sort((a, b) => b[1] - a[1])[0];
  const cells = big.filter((r) => `${r.w}x${r.h}` === size);
  assert.equal(cells.length, 12, 'twelve cells in the picture');
  const place = (box, all) => {
    const x0 = Math.min(...all.map((r) => r.x));
    const y0 = Math.min(...all.map((r) => r.y));
    return `${Math.round((box.y - y0) / box.h)},${Math.round((box.x - x0) / box.w)}`;
  };
  const screenBoxes = Object.values(screenCells).map((c) => c.box);
  const byPlace = new Map(cells.map((r) => [place(r, cells), r]));
  return Object.fromEntries(Object.entries(screenCells).map(([branch, c]) => [branch, byPlace.get(place(c.box, screenBoxes))]));
}

const inside = (t, r) => t.x >= r.x && t.x < r.x + r.w && t.y >= r.y && t.y < r.y + r.h;
const near = (a, b, within, what) => a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) <= within, `${what}: ${a} against ${b}`));

// How far a curve's control point stands off the middle of its chord, in
// pixels, to its left: the bend that parts flights to one palace.
function bend([[x1, y1], [mx, my], [x2, y2]]) {
  const len = Math.hypot(x2 - x1, y2 - y1);
  return ((mx - (x1 + x2) / 2) * -(y2 - y1) + (my - (y1 + y2) / 2) * (x2 - x1)) / len;
}

// One arrow of the picture against the screen's: a curve leaves and reaches
// its cells at the same share of them (the screen's cells part by a pixel's
// gap, the picture's touch) and bends as far; a loop sits at the same share
// of its cell's width, as many pixels below its top, in the same shape.
function sameRoute(picture, shown, from, to, what) {
  assert.equal(picture.kind, shown.kind, `${what}: the same kind of route`);
  if (shown.kind === 'curve') {
    near(within(picture.points[0], from.picture), within(shown.points[0], from.screen), 0.02, `${what} leaves`);
    near(within(picture.points[2], to.picture), within(shown.points[2], to.screen), 0.02, `${what} reaches`);
    near([bend(picture.points)], [bend(shown.points)], 0.2, `${what} bends`);
    return;
  }
  const middle = (points, cell) => [((points[0][0] + points[3][0]) / 2 - cell.x) / cell.w, points[0][1] - cell.y];
  near(middle(picture.points, from.picture), middle(shown.points, from.screen), 0.2, `${what} loops at`);
  const shape = (points) => points.flatMap(([x, y]) => [x - points[0][0], y - points[0][1]]);
  near(shape(picture.points), shape(shown.points), 0.2, `${what} loops as`);
}

test('the exported picture draws the texts and the arrows the screen shows', async () => {
  const page = await app.openPage(SIZES.wide);
  await castBirth(page, EXAMPLE);
  await page.waitForSelector('.decades button.decade');
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('#board .lname.l-year');
  await page.getByLabel('飞星').check();
  await page.waitForSelector('#board .self-marks');
  await page.click('#board .palace[data-branch="寅"]');
  await page.waitForSelector('#board svg.flights g.flight');
  const screen = await screenBoard(page);
  assert.equal(screen.arrows.length, 4);
  assert.ok(screen.arrows.some((a) => a.from === a.to), 'one flight stays home');

  await recordCanvas(page);
  await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出图片' }).click()]);
  const drawn = await page.evaluate(() => window.drawn);
  const cells = pictureCells(drawn.rects, screen.cells);

  // Every palace's stars and layer names, in its own cell.
  for (const [branch, c] of Object.entries(screen.cells)) {
    const written = drawn.texts.filter((t) => inside(t, cells[branch])).map((t) => t.text);
    for (const text of [...c.stars, ...c.names]) assert.ok(written.includes(text), `${branch}: ${text} in ${written.join(' ')}`);
    assert.ok(c.names.length >= 2, `${branch} has the decade's and the year's names`);
  }

  // The arrows: the same flights in the same order, each leaving and
  // reaching its cells at the same share of them, with the same labels.
  assert.equal(drawn.curves.length, screen.arrows.length);
  screen.arrows.forEach((arrow, i) => {
    const cell = (branch) => ({ screen: screen.cells[branch].box, picture: cells[branch] });
    sameRoute(drawn.curves[i], pathPoints(arrow.d), cell(arrow.from), cell(arrow.to), `${arrow.mark} ${arrow.from}→${arrow.to}`);
  });
  const labels = drawn.texts.map((t) => t.text).filter((t) => /^[禄权科忌]·/.test(t));
  assert.deepEqual(labels, screen.arrows.map((a) => a.label));
  await app.closePage(page);
});
