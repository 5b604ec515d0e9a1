// 界面语言 in Debian's Chromium against the real launcher: the page, the
// board, dialogs, errors, the history, the exported picture and "复制文本" in
// Traditional characters, every text checked against the server's own
// conversion (POST /api/convert) of what the page shows in Simplified; the
// texts a person typed stay as typed; switching back restores every text; the
// choice is kept across a reload and a restart; the city picker reads either
// script; the Traditional forms draw without tofu at every size the board
// uses.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, newAppDir, noteCanvasTexts, exportPicture, shot, boardCells } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
// Every test starts in the default language, whatever the one before left.
beforeEach(async () => { await resetLang(); });
after(async () => { if (app) await app.stop(); });

const LAPTOP = { width: 1366, height: 768 };
const NAME = '张三';  // a name whose Traditional form differs: it must stay as typed
const BIRTH = { name: NAME, gender: 'male', date: '1990-5-12', time: '8:30', longitude: '104.07' };

// ------------------------------------------------------------ the server's conversion

async function convert(texts, to = 'zh-Hant', on = app) {
  if (!texts.length) return [];
  const { status, body } = await on.api('/api/convert', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ to, texts }),
  });
  assert.equal(status, 200, JSON.stringify(body));
  return body.texts;
}

// Each text in Traditional, the texts in `keep` (typed by a person) left as
// they are wherever they stand.
async function convertKeeping(texts, keep) {
  const sorted = [...new Set(keep)].filter((k) => k.length >= 2).sort((a, b) => b.length - a.length);
  const re = sorted.length ? new RegExp(`(${sorted.map((k) => k.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})`) : null;
  const split = texts.map((t) => (re ? t.split(re) : [t]));
  const plain = split.flatMap((parts) => parts.filter((_, i) => i % 2 === 0));
  const done = await convert(plain);
  let k = 0;
  return split.map((parts) => parts.map((p, i) => (i % 2 ? p : done[k++])).join(''));
}

// ------------------------------------------------------------ the page

// Every text under `selector` in document order: text nodes, the attributes
// a reader meets and, for the whole page, the window's title; `typed` marks
// what lies inside an element marked translate="no".
function pageTexts(page, selector = 'html') {
  return page.evaluate((sel) => {
    const out = [];
    const root = document.querySelector(sel);
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let n = walker.currentNode; n; n = walker.nextNode()) {
      if (n.nodeType === Node.TEXT_NODE) {
        if (!n.data.trim() || ['SCRIPT', 'STYLE', 'TEXTAREA'].includes(n.parentElement.tagName)) continue;
        out.push({ text: n.data, typed: Boolean(n.parentElement.closest('[translate="no"]')) });
      } else {
        for (const a of ['title', 'placeholder', 'aria-label', 'alt']) {
          if (n.hasAttribute(a)) out.push({ text: `@${a}=${n.getAttribute(a)}`, typed: Boolean(n.closest('[translate="no"]')) });
        }
      }
    }
    if (sel === 'html') out.push({ text: `document.title=${document.title}`, typed: false });
    return out;
  }, selector);
}

// What the page must show in Traditional for what it showed in Simplified.
async function expectedTraditional(shown) {
  const keep = shown.filter((t) => t.typed).map((t) => t.text.trim());
  const converted = await convertKeeping(shown.filter((t) => !t.typed).map((t) => t.text), keep);
  let k = 0;
  return shown.map((t) => (t.typed ? t.text : converted[k++]));
}

// Waits until the page shows `lang`, every conversion it asked for has come
// and its texts stop changing.
async function settle(page, lang) {
  await page.waitForFunction((l) => document.documentElement.lang === l, lang);
  await page.evaluate(async () => (await import('/js/lang.js')).allShown());
  let last = JSON.stringify(await pageTexts(page));
  for (let i = 0; i < 40; i++) {
    await page.waitForTimeout(60);
    const now = JSON.stringify(await pageTexts(page));
    if (now === last) return;
    last = now;
  }
}

// The settings' 界面语言 choice, by the label each choice always has.
async function chooseLang(page, lang) {
  await page.locator('#f-lang').selectOption({ label: lang === 'zh-Hant' ? '繁體中文' : '简体中文' });
  await settle(page, lang);
}

// Casts a birth through the form's fields by their ids (their labels follow
// the page's language).
async function cast(page, b) {
  await page.fill('#f-name', b.name);
  await page.check(`input[name=gender][value=${b.gender}]`);
  await page.fill('#f-date', b.date);
  await page.fill('#f-time', b.time);
  await page.fill('#f-longitude', b.longitude);
  await page.click('#chart-form button[type=submit]');
  await page.waitForFunction((n) => document.querySelector('#board .centre h3')?.textContent.startsWith(n), b.name);
}

const hashQuery = (page) => page.evaluate(() => location.hash.replace(/^#\/chart\?/, ''));

const resetLang = async () => {
  const { status } = await app.api('/api/settings', {
    method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ lang: null }),
  });
  assert.equal(status, 200);
};


// The board's text outside what the user typed.
const boardWords = (page) => page.evaluate(() => {
  const parts = [];
  const walker = document.createTreeWalker(document.querySelector('#board'), NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (!n.parentElement.closest('[translate="no"]')) parts.push(n.data);
  return parts.join('\n');
});

// The Simplified characters the conversion changes in `before` (to `after`,
// text by text, character by character where the lengths agree).
function changedCharacters(before, after) {
  const out = new Set();
  before.forEach((b, i) => {
    const a = after[i];
    const bs = [...b];
    const as = [...a];
    if (bs.length !== as.length) return;
    bs.forEach((ch, k) => { if (as[k] !== ch) out.add(ch); });
  });
  return out;
}

test('繁體中文 shows the board as the converted document, the name as typed, and 简体中文 restores every text', async () => {
  const page = await app.openPage();
  await cast(page, BIRTH);
  await settle(page, 'zh-Hans');
  const simplified = await pageTexts(page);
  const wanted = await expectedTraditional(simplified);

  await chooseLang(page, 'zh-Hant');
  const traditional = await pageTexts(page);
  assert.deepEqual(traditional.map((t) => t.text), wanted, 'every text of the page converted, the name kept');

  // The board against the chart document itself, converted by the server.
  const { body: doc } = await app.api(`/api/chart?${await hashQuery(page)}`);
  const cells = await boardCells(page);
  const words = [...new Set(doc.palaces.flatMap((p) => [p.name, p.ganzhi,
    ...[...p.major_stars, ...p.minor_stars].flatMap((s) => [s.name, s.bright, s.sihua].filter(Boolean))]))];
  const converted = await convert(words);
  const tr = Object.fromEntries(words.map((w, i) => [w, converted[i]]));
  const entry = (s) => [tr[s.name], s.bright ? tr[s.bright] : '', s.sihua ? tr[s.sihua] : ''].join('|');
  for (const p of doc.palaces) {
    const cell = cells[p.branch];
    assert.equal(cell.name, tr[p.name]);
    assert.equal(cell.ganzhi, tr[p.ganzhi]);
    assert.deepEqual(cell.major, p.major_stars.map(entry), `major stars of ${p.name}`);
    assert.deepEqual(cell.minor, p.minor_stars.map(entry), `other stars of ${p.name}`);
  }
  // A few forms by sight, so the check is no identity: the palaces, a 化禄
  // mark, and the branch 丑 (never 醜).
  const names = Object.values(cells).map((c) => c.name);
  for (const n of ['命宮', '財帛', '遷移', '兄弟']) assert.ok(names.includes(n), `${n} on the board: ${names}`);
  assert.ok(!names.includes('命宫'));
  assert.equal(await page.locator('#board .sihua.s-禄').first().textContent(), '祿');
  assert.match(cells['丑'].ganzhi, /^.丑$/);
  assert.equal(await page.locator('#board .centre h3').textContent(), `${NAME} · 男`);
  assert.match(await page.locator('#board .centre').textContent(), /命宮 \/ 身宮/);
  assert.equal(await page.evaluate(() => document.title), '紫微斗數起盤 · 衡曜');

  // No character the conversion changes is left on the board.
  const changed = changedCharacters(simplified.filter((t) => !t.typed).map((t) => t.text),
    wanted.filter((_, i) => !simplified[i].typed));
  assert.ok(changed.size > 20, `the conversion changed characters: ${[...changed].join('')}`);
  const left = [...await boardWords(page)].filter((ch) => changed.has(ch));
  assert.deepEqual([...new Set(left)], [], 'Simplified characters left on the board');

  await chooseLang(page, 'zh-Hans');
  assert.deepEqual(await pageTexts(page), simplified, 'every text back as the page wrote it');
  await app.closePage(page);
});

test('dialogs, errors (the page\'s and the server\'s) and the history in 繁體中文, names as typed', async () => {
  const page = await app.openPage();
  await cast(page, BIRTH);
  await page.click('#btn-save');
  await page.waitForFunction(() => document.querySelector('#chart-status').dataset.recordId);
  const id = await page.locator('#chart-status').getAttribute('data-record-id');
  await chooseLang(page, 'zh-Hant');

  // The rename dialog: its title names the record as typed.
  await page.click('#btn-rename');
  await page.locator('#dialog').waitFor();
  await settle(page, 'zh-Hant');
  const [title, label, ok, cancel] = await convertKeeping([`给第 ${id} 号记录（${NAME}）改名`, '新名字（可不填）', '确定', '取消'], [NAME]);
  assert.equal(await page.locator('#dialog-title').textContent(), title);
  assert.match(title, /給第 \d+ 號記錄（张三）改名/);
  assert.equal(await page.locator('#dialog label[for=dialog-input]').textContent(), label);
  assert.equal(await page.locator('#dialog-input').inputValue(), NAME, 'the input keeps the name as typed');
  assert.deepEqual(await page.locator('#dialog-buttons button').allTextContents(), [ok, cancel]);
  await page.keyboard.press('Escape');
  await page.locator('#dialog').waitFor({ state: 'hidden' });

  // An error of the page's own check and one of the server's, each the
  // conversion of what 简体中文 shows.
  const fieldError = () => page.evaluate(() => {
    const input = document.querySelector('#f-date');
    return document.getElementById(input.getAttribute('aria-describedby').split(' ')[0]).textContent;
  });
  for (const b of [{ ...BIRTH, date: '1990-2-30' }, { ...BIRTH, date: '1990-5-12', time: '25:10' }]) {
    await page.fill('#f-date', b.date);
    await page.fill('#f-time', b.time);
    await page.click('#chart-form button[type=submit]');
    await page.waitForSelector('.board-refused:not([hidden])');
    await settle(page, 'zh-Hant');
    const shown = await pageTexts(page, '#view-chart');
    if (b.date === '1990-2-30') assert.match(await fieldError(), /1990 年 2 月沒有 30 日/);
    await chooseLang(page, 'zh-Hans');
    const original = await pageTexts(page, '#view-chart');
    assert.ok(original.some((t) => /没有|不对|不正确|看不懂|有误/.test(t.text)), JSON.stringify(original.map((t) => t.text)));
    assert.deepEqual(shown.map((t) => t.text), await expectedTraditional(original));
    await chooseLang(page, 'zh-Hant');
  }
  // The server refuses a birth the page cannot check: a leap month the year lacks.
  await page.check('input[name=calendar][value=lunar]');
  await page.check('input[name=leap]');
  await page.fill('#f-date', '2023-5-1');
  await page.fill('#f-time', '8:30');
  await page.click('#chart-form button[type=submit]');
  await page.waitForFunction(() => document.querySelector('.board-refused')?.hidden === false
    && document.querySelector('#chart-form [aria-invalid=true], #form-error:not([hidden])'));
  await settle(page, 'zh-Hant');
  const serverShown = await pageTexts(page, '#view-chart');
  await chooseLang(page, 'zh-Hans');
  const serverOriginal = await pageTexts(page, '#view-chart');
  assert.ok(serverOriginal.some((t) => /闰/.test(t.text)), 'the server\'s refusal names the leap month');
  assert.deepEqual(serverShown.map((t) => t.text), await expectedTraditional(serverOriginal));
  await chooseLang(page, 'zh-Hant');

  // The history: its words converted, the name as typed.
  await page.click('nav.views a[data-view=history]');
  await page.waitForFunction(() => document.querySelector('#history-list .rec-name'));
  await settle(page, 'zh-Hant');
  assert.equal(await page.locator('#history-title').textContent(), '歷史記錄');
  assert.deepEqual(await page.locator('#history-list .rec-name').allTextContents(), [NAME]);
  assert.equal(await page.locator('#history-list .rec-actions button').first().getAttribute('aria-label'), `打開 ${NAME}`);
  const history = await pageTexts(page, '#view-history');
  await page.evaluate(() => window.ziweiSetLang('zh-Hans'));
  await settle(page, 'zh-Hans');
  assert.deepEqual(history.map((t) => t.text), await expectedTraditional(await pageTexts(page, '#view-history')));
  // The server's refusals answer 400, which the browser notes.
  await app.closePage(page, [/status of 400/]);
});

test('the exported picture and 复制文本 in 繁體中文', async () => {
  const page = await app.openPage(LAPTOP, '#/chart', { permissions: ['clipboard-read', 'clipboard-write'] });
  await noteCanvasTexts(page);
  await cast(page, BIRTH);
  // A decade chosen and the flying view on: the picture carries their marks
  // and caption, print the caption.
  await page.waitForSelector('.decades button.decade');
  await page.locator('.decades button.decade').nth(3).click();
  await page.check('#fly-switch');
  await page.waitForFunction(() => /·/.test(document.querySelector('.print-caption')?.textContent));
  const simplified = await exportPicture(page);
  const caption = await page.locator('.print-caption').textContent();
  await chooseLang(page, 'zh-Hant');
  const traditional = await exportPicture(page, '#btn-export');
  assert.deepEqual(traditional.texts, await convertKeeping(simplified.texts, [NAME]));
  assert.ok(traditional.texts.some((t) => t.startsWith('大')) && traditional.texts.includes((await convert([caption]))[0]));
  // Print lays out the same nodes: the caption on paper is the converted one.
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('.print-caption').isVisible(), true);
  assert.equal(await page.locator('.print-caption').textContent(), (await convert([caption]))[0]);
  assert.notEqual(caption, (await convert([caption]))[0], 'the caption has characters to convert');
  await page.emulateMedia({ media: 'screen' });
  assert.ok(traditional.texts.includes(`${NAME} · 男`), 'the name as typed');
  assert.ok(traditional.texts.includes('命宮'));
  assert.ok(!traditional.texts.some((t) => t.includes('命宫')));
  assert.equal(traditional.bytes.subarray(1, 4).toString(), 'PNG');

  const [asked] = await Promise.all([page.waitForRequest(/\/api\/text\?/), page.click('#btn-copy-text')]);
  await page.waitForFunction(() => /已複製/.test(document.querySelector('#chart-status').textContent));
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(new URL(asked.url()).searchParams.get('lang'), 'zh-Hant');
  assert.equal(copied, await (await fetch(asked.url())).text());
  assert.match(copied, /命宮/);
  assert.match(copied, /张三/);
  await app.closePage(page);
});

test('the choice is kept across a reload and a restart of the program', async () => {
  const dir = newAppDir();
  let own = await startApp({ dir });
  try {
    let page = await own.openPage();
    await chooseLang(page, 'zh-Hant');
    assert.equal((await own.api('/api/settings')).body.lang, 'zh-Hant');
    await page.reload();
    await page.waitForSelector('#board article.palace');
    await settle(page, 'zh-Hant');
    assert.equal(await page.locator('#form-title').textContent(), '出生資料');
    assert.equal(await page.locator('#f-lang').inputValue(), 'zh-Hant');
    await own.closePage(page);
    await own.stop({ keep: true });

    own = await startApp({ dir });
    page = await own.openPage();
    await settle(page, 'zh-Hant');
    assert.equal(await page.locator('#form-title').textContent(), '出生資料');
    assert.equal(await page.locator('.pname', { hasText: '命宮' }).count(), 1);
    await chooseLang(page, 'zh-Hans');
    assert.equal((await own.api('/api/settings')).body.lang, undefined, 'the default is kept as no setting');
    assert.equal(await page.locator('#form-title').textContent(), '出生资料');
    await own.closePage(page);
  } finally {
    await own.stop();
  }
});

test('the city picker finds a city typed in either script, and lists it in the page\'s script', async () => {
  const page = await app.openPage();
  const options = () => page.locator('#city-list li .city-name').allTextContents();
  for (const [typed, found, longitude] of [['臺北', '台北', '121.53'], ['廣州', '广州', '113.25'], ['台北', '台北', '121.53']]) {
    await page.fill('#f-city', '');
    await page.locator('#f-city').pressSequentially(typed);
    await page.waitForFunction((f) => [...document.querySelectorAll('#city-list li .city-name')].some((n) => n.textContent === f), found);
    const i = (await options()).indexOf(found);
    await page.locator('#city-list li').nth(i).dispatchEvent('mousedown');
    assert.equal(await page.inputValue('#f-longitude'), longitude, typed);
    assert.equal(await page.inputValue('#f-city'), found, 'the place as the data names it');
  }
  // In Traditional the list shows the places converted.
  await chooseLang(page, 'zh-Hant');
  await page.fill('#f-city', '');
  await page.locator('#f-city').pressSequentially('广');
  await page.waitForFunction(() => [...document.querySelectorAll('#city-list li .city-name')].some((n) => n.textContent === '廣州'));
  assert.ok(!(await options()).includes('广州'));
  await page.keyboard.press('Escape');
  await app.closePage(page);
});

test('the native window\'s hook switches the language and hears of every switch', async () => {
  const page = await app.browser.newPage({ viewport: LAPTOP });
  await page.addInitScript(() => {
    window.heard = [];
    window.webkit = { messageHandlers: { ziwei: { postMessage: (m) => window.heard.push(m) } } };
  });
  await page.goto(`${app.url}#/chart`);
  await page.waitForSelector('#board article.palace');
  await page.waitForFunction(() => window.heard.length === 1);
  assert.deepEqual(await page.evaluate(() => window.heard.map((m) => JSON.parse(m))), [{ lang: 'zh-Hans' }]);
  await page.evaluate(() => window.ziweiSetLang('zh-Hant'));
  await settle(page, 'zh-Hant');
  assert.deepEqual(await page.evaluate(() => window.heard.map((m) => JSON.parse(m))), [{ lang: 'zh-Hans' }, { lang: 'zh-Hant' }]);
  assert.equal(await page.locator('#f-lang').inputValue(), 'zh-Hant');
  assert.equal((await app.api('/api/settings')).body.lang, 'zh-Hant');
  await page.evaluate(() => window.ziweiSetLang('zh-Hans'));
  await settle(page, 'zh-Hans');
  assert.equal((await app.api('/api/settings')).body.lang, undefined);
  await page.close();
});

test('the Traditional forms on the board draw without tofu at every size it uses (1366×768)', async () => {
  const page = await app.openPage(LAPTOP);
  await cast(page, BIRTH);
  await chooseLang(page, 'zh-Hant');
  await shot(page, 'lang-zh-hant-1366');
  const problems = await page.evaluate(() => {
    // Each CJK character shown on the board with each font it is shown in.
    const uses = new Map();  // font -> Set of characters
    const walker = document.createTreeWalker(document.querySelector('#board'), NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const cs = getComputedStyle(n.parentElement);
      const font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
      if (!uses.has(font)) uses.set(font, new Set());
      for (const ch of n.data) if (/[\u3400-\u9fff]/u.test(ch)) uses.get(font).add(ch);
    }
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 64;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const draw = (font, ch) => {
      ctx.clearRect(0, 0, 64, 64);
      ctx.font = font;
      ctx.fillStyle = '#000';
      ctx.textBaseline = 'middle';
      ctx.fillText(ch, 4, 32);
      return ctx.getImageData(0, 0, 64, 64).data.join(',');
    };
    const out = [];
    let checked = 0;
    for (const [font, chars] of uses) {
      const missing = new Set([draw(font, '\u{10FFFD}'), draw(font, '\uE000')]);
      for (const ch of chars) {
        checked++;
        if (missing.has(draw(font, ch))) out.push(`${ch} in ${font}`);
      }
    }
    return { out, checked, fonts: uses.size };
  });
  assert.ok(problems.checked > 100 && problems.fonts >= 4, JSON.stringify(problems));
  assert.deepEqual(problems.out, []);
  // The board uses the Traditional family first.
  assert.match(await page.$eval('#board .pname', (n) => getComputedStyle(n).fontFamily), /^"Noto Sans CJK TC"/);
  await app.closePage(page);
});
