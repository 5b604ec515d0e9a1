// What 繁體中文 costs a cast in the page: the time from the form's submit to
// the new board drawn with every text on it in the page's script, timed in
// the page in Debian's Chromium against the real launcher, in zh-Hans and
// zh-Hant alternately after a warm-up, each cast a birth not cast before.
// Prints the medians, their ratio and the median ratio of casts made one
// after the other; for zh-Hant also the time until the
// server has confirmed every text shown meanwhile character by character.
// Usage: node bench/page_lang.mjs [BUILD_DIR] [N]   (skips without Chromium)
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] || process.env.ZIWEI_BUILD_DIR || 'build');
const N = Number(process.argv[3] || 30);
const WARM = 5;
const chromium = process.env.ZIWEI_CHROMIUM || '/usr/bin/chromium';
const e2e = new URL('../tests/e2e/', import.meta.url).pathname;

function skip(why) {
  console.log(`page_lang: skipped (${why})`);
  process.exit(0);
}
if (!existsSync(chromium)) skip(`no Chromium at ${chromium}`);
if (!existsSync(join(e2e, 'node_modules', 'playwright-core'))) skip('tests/e2e/node_modules is missing');
if (!existsSync(join(build, 'ziwei'))) skip(`no ${join(build, 'ziwei')}`);
process.env.ZIWEI_BUILD_DIR = build;
const { startApp } = await import(join(e2e, 'app.mjs'));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One cast from the form, timed in the page: submit, then the board showing
// the date cast with no text left in Simplified, then a frame; and the time
// every conversion asked for has been answered.
function castOnce(page, date) {
  return page.evaluate(async (d) => {
    const lang = await import('/js/lang.js');
    const form = document.querySelector('#chart-form');
    const board = document.querySelector('#board');
    form.elements.date.value = d;
    const [y, m, day] = d.split('-');
    const shown = `${y}-${m.padStart(2, '0')}-${day.padStart(2, '0')}`;
    const start = performance.now();
    const drawn = new Promise((done) => {
      const watch = new MutationObserver(() => {
        if (board.querySelector('.centre')?.textContent.includes(shown)) {
          watch.disconnect();
          done();
        }
      });
      watch.observe(board, { childList: true, subtree: true, characterData: true });
    });
    form.requestSubmit();
    await drawn;
    while (lang.textsWaiting()) await new Promise((r) => setTimeout(r, 1));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const shownAt = performance.now() - start;
    await lang.allShown();
    return [shownAt, performance.now() - start];
  }, date);
}

const app = await startApp();
try {
  // One page in each script, so that no cast pays for a switch of the
  // whole page (its texts and its fonts) just before it.
  const pages = {};
  for (const lang of ['zh-Hans', 'zh-Hant']) {
    pages[lang] = await app.openPage({ width: 1366, height: 768 });
    await pages[lang].evaluate((l) => window.ziweiSetLang(l), lang);
  }
  const times = { 'zh-Hans': [], 'zh-Hant': [], confirmed: [], pairs: [] };
  let day = 0;
  // A birth not cast before: a new day each time, so the Traditional side
  // meets new lunar dates, as a reader casting new charts does.
  const nextDate = () => {
    const t = new Date(Date.UTC(1950, 0, 1) + (day++ * 37) * 86400000);
    return `${t.getUTCFullYear()}-${t.getUTCMonth() + 1}-${t.getUTCDate()}`;
  };
  for (let i = 0; i < WARM + N; i++) {
    const pair = {};
    for (const lang of i % 2 ? ['zh-Hant', 'zh-Hans'] : ['zh-Hans', 'zh-Hant']) {
      await pages[lang].bringToFront();
      const ms = await castOnce(pages[lang], nextDate());
      pair[lang] = ms[0];
      if (i >= WARM) times[lang].push(ms[0]);
      if (i >= WARM && lang === 'zh-Hant') times.confirmed.push(ms[1]);
    }
    // Casts next to each other met the same load on the machine.
    if (i >= WARM) times.pairs.push(pair['zh-Hant'] / pair['zh-Hans']);
  }
  await pages['zh-Hant'].evaluate(() => window.ziweiSetLang('zh-Hans'));
  for (const page of Object.values(pages)) await page.close();
  const hans = median(times['zh-Hans']);
  const hant = median(times['zh-Hant']);
  console.log(`page_lang: cast and draw, median of ${N}: zh-Hans ${hans.toFixed(1)} ms, zh-Hant ${hant.toFixed(1)} ms, `
    + `ratio ${(hant / hans).toFixed(3)} (${((hant / hans - 1) * 100).toFixed(1)} %); `
    + `median of the ${N} paired ratios ${median(times.pairs).toFixed(3)}; `
    + `zh-Hant confirmed by the server ${median(times.confirmed).toFixed(1)} ms`);
} finally {
  await app.stop();
}
