// The terms a new reader meets on the board, in Debian's Chromium against the
// real launcher: each label of the centre block, the brightness display and
// the layer line's 小限 and 斗君 carry a title that says what they are.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { castBirth, startApp, SIZES } from './app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { if (app) await app.stop(); });

test('the centre\'s labels, the brightness display and the layer line explain their terms', async () => {
  const page = await app.openPage(SIZES.wide);
  await castBirth(page, { name: '例', date: '1990-06-04', time: '04:55', longitude: '120' });
  await page.waitForSelector('#board .centre dt:text("五行局")');
  const labels = await page.$$eval('#board .centre dt', (ds) => ds.map((d) => [d.textContent, d.title]));
  const title = (label) => labels.find(([l]) => l === label)?.[1];
  // Every label but the plain ones (公历, 农历, 出生地) says what it is.
  const terms = ['真太阳时', '四柱（农历月）', '八字（节气）', '生肖 / 纳音', '五行局', '命宫 / 身宫', '命主 / 身主', '来因宫', '大限', '亮度'];
  for (const term of terms) assert.ok(title(term)?.length > 8, `${term} has a title`);
  assert.deepEqual(labels.filter(([, t]) => !t).map(([l]) => l), ['公历', '农历', '出生地']);
  assert.match(title('亮度'), /玄钧《衡曜》/);
  assert.equal(await page.textContent('#board .centre dt:text("亮度") + dd'), '玄钧《衡曜》·庙旺得利陷');
  assert.match(await page.getByLabel('亮度显示').getAttribute('title'), /玄钧《衡曜》/);

  await page.locator('.decades button.decade').nth(2).click();
  await page.locator('.years button').first().click();
  await page.waitForSelector('.seg.l-doujun');
  for (const seg of ['.seg.l-minor', '.seg.l-doujun']) {
    const words = await page.textContent(seg);
    assert.match(await page.getAttribute(seg, 'title'), new RegExp(`^${words.slice(0, 2)}：`), seg);
  }
  await app.closePage(page);
});

test('the layer line writes each period\'s 干支 stem first, in the server\'s own words', async () => {
  const page = await app.openPage(SIZES.wide);
  const birth = { name: '例', gender: 'female', date: '1990-06-04', time: '04:55', longitude: '120' };
  await castBirth(page, birth);
  await page.locator('.decades button.decade', { hasText: '34–43' }).click();
  await page.locator('.years button', { hasText: '2025' }).click();
  await page.waitForSelector('.seg.l-minor');
  const { body: luck } = await app.api(`/api/luck?${new URLSearchParams({ ...birth, at: '2025-06-01' })}`);
  const cases = [
    // [the segment, the served 干支, its stem and branch]
    ['.seg.l-decade', luck.decade.ganzhi, luck.decade],
    ['.seg.l-minor', luck.minor.ganzhi, luck.minor],
  ];
  for (const [seg, ganzhi, layer] of cases) {
    assert.equal(ganzhi, `${layer.stem}${layer.branch}`, `${seg}: the server writes the stem first`);
    const words = await page.textContent(seg);
    assert.ok(words.includes(` ${ganzhi} `), `${seg}: "${words}" has ${ganzhi}`);
    assert.ok(!words.includes(`${layer.branch}${layer.stem}`), `${seg}: "${words}" has no branch first`);
  }
  await app.closePage(page);
});
