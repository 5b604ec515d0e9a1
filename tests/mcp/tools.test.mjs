// Every tool on worked births answers what the matching route of
// ziwei-server answers for the same parameters: the document and the text
// chart, the time layers, the flights, the pairing, the history's list and records.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { BUILD, asQuery, connect, newDir, startServer } from './harness.mjs';

// Births that take different ways through the reader: a plain clock time, a
// lunar leap month, a double hour with other casting rules, a zone west of
// Greenwich, a number as the longitude, every school rule at once, a clock
// time read as China's summer time.
const BIRTHS = [
  { date: '1990-06-04', time: '04:55', gender: 'female', name: '林小姐' },
  { date: '1984-10-15', calendar: 'lunar', leap: 1, time: '23:30', gender: 'male', midnight_rule: 'zi_chu' },
  { date: '1975-02-03', shichen: '卯', gender: 'female', year_boundary: 'lichun', sihua: 'zhongzhou', bright: 'full' },
  { date: '2001-03-10', time: '08:15', gender: 'male', longitude: -123.1, tz: 'America/Vancouver', city: '温哥华' },
  {
    date: '1990-06-04', time: '04:55', gender: 'female', star_rules: 'zhongzhou', pan: 'di',
    age_rule: 'birthday', layer_year_boundary: 'lichun', kuiyue: 'ma_hu',
  },
  { date: '1988-07-01', time: '08:10', gender: 'male', dst: 'summer' },
];
const MOMENTS = [{ at: '2025-06-01T09:30' }, { at: '2024-02-05' }, { year: 2030 }];

let dir;
let web;
let client;
let saved;
before(async () => {
  dir = newDir();
  web = await startServer(dir);
  saved = [];
  for (const [i, birth] of BIRTHS.entries())
    saved.push((await web.save({ ...asQuery(birth), category: i % 2 ? '客户' : '' })).id);
  client = await connect(dir);
});
after(async () => {
  await client.close();
  await web.stop();
  rmSync(dir, { recursive: true, force: true });
});

async function answer(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${result.content[0].text}`);
  assert.equal(result.content[0].type, 'text');
  return { text: result.content[0].text, structured: result.structuredContent };
}

test('cast_chart answers /api/chart and the text of /api/text, in either script', async () => {
  for (const birth of BIRTHS) {
    for (const lang of [undefined, 'zh-Hant']) {
      const args = lang ? { ...birth, lang } : birth;
      const { text, structured } = await answer('cast_chart', args);
      assert.deepEqual(structured, (await web.get('/api/chart', asQuery(birth))).body);
      assert.equal(text, (await web.get('/api/text', asQuery(args))).body);
    }
  }
});

test('time_layers answers /api/luck and puts each layer palace on its natal palace', async () => {
  for (const birth of BIRTHS) {
    const document = (await web.get('/api/chart', asQuery(birth))).body;
    const natalAt = Object.fromEntries(document.palaces.map((p) => [p.branch, p.name]));
    for (const moment of MOMENTS) {
      const { text, structured } = await answer('time_layers', { ...birth, ...moment });
      const { natal_palaces: natal, ...luck } = structured;
      assert.deepEqual(luck, (await web.get('/api/luck', asQuery({ ...birth, ...moment }))).body);
      const labels = { decade: luck.decade?.childhood ? '童限' : '大限', minor: '小限', year: '流年', month: '流月', day: '流日', hour: '流时' };
      for (const [key, label] of Object.entries(labels)) {
        if (luck[key] === null) {
          assert.equal(natal[key], null);
          continue;
        }
        assert.equal(natal[key].length, 12);
        // The layer's own names, read back by branch, and the natal palace on each branch.
        for (const palace of natal[key]) {
          const branchIndex = '子丑寅卯辰巳午未申酉戌亥'.indexOf(palace.branch);
          assert.equal(luck[key].palace_names[branchIndex], palace.name);
          assert.equal(palace.natal, natalAt[palace.branch]);
          const word = (n) => (n.endsWith('宫') ? n : `${n}宫`);
          assert.ok(text.includes(`${label}${word(palace.name)} = 本命${word(palace.natal)}（${palace.branch}）`),
            `${label} ${palace.name} stated`);
        }
        assert.equal(natal[key][0].branch, luck[key].branch, `${key}: its 命宫 first`);
      }
      // The layers as the caster writes them come first.
      if (!moment.year && !birth.shichen && !birth.tz) {
        const cast = execFileSync(join(BUILD, 'ziwei-cast'), castArgs({ ...birth, ...moment }), { encoding: 'utf8' });
        assert.ok(cast.includes(text.slice(0, text.indexOf('\n\n'))), 'the caster\'s layer lines');
      }
    }
  }
});

// The caster's command line for a birth (the plain births only).
function castArgs(args) {
  return Object.entries(args).flatMap(([k, v]) => [`--${k.replaceAll('_', '-')}`, String(v)]);
}

test('flying answers /api/flying at each layer, with the caster\'s text of the flights', async () => {
  for (const birth of BIRTHS) {
    for (const layer of [{}, { layer: 'decade', at: '2025-06-01' }, { layer: 'year', year: 2026 }]) {
      const { text, structured } = await answer('flying', { ...birth, ...layer });
      assert.deepEqual(structured, (await web.get('/api/flying', asQuery({ ...birth, ...layer }))).body);
      assert.equal(text.trimEnd().split('\n').length, 12, 'a line a palace');
      for (const p of structured.palaces) assert.ok(text.includes(`${p.name} ${p.stem}${p.branch}`));
    }
  }
  const plain = BIRTHS[0];
  const cast = execFileSync(join(BUILD, 'ziwei-cast'), [...castArgs(plain), '--flying'], { encoding: 'utf8' });
  assert.ok(cast.trimEnd().endsWith((await answer('flying', plain)).text.trimEnd()));
});

test('patterns and chains answer /api/patterns and /api/chains, natal and with a moment, and the caster', async () => {
  for (const birth of BIRTHS) {
    for (const moment of [{}, { at: '2025-06-01' }]) {
      const args = { ...birth, ...moment };
      const found = await answer('patterns', args);
      assert.deepEqual(found.structured, (await web.get('/api/patterns', asQuery(args))).body);
      assert.deepEqual(JSON.parse(found.text), found.structured);
      const chains = await answer('chains', args);
      assert.deepEqual(chains.structured, (await web.get('/api/chains', asQuery(args))).body);
      assert.deepEqual(chains.text.trimEnd().split('\n'), chains.structured.chains.map((c) => c.text));
      assert.equal(chains.structured.layers.length, moment.at ? 3 : 1);
    }
  }
  const plain = BIRTHS[0];
  for (const [tool, flag] of [['patterns', '--patterns'], ['chains', '--chains']]) {
    const cast = execFileSync(join(BUILD, 'ziwei-cast'), [...castArgs(plain), flag, '--at', '2025-06-01'], { encoding: 'utf8' });
    assert.deepEqual(JSON.parse(cast), (await answer(tool, { ...plain, at: '2025-06-01' })).structured);
  }
  const refused = await client.callTool({ name: 'patterns', arguments: { ...plain, at: '2025-13-01' } });
  assert.equal(refused.isError, true);
});

// The couple read together, each person's arguments as the pairing route's
// "a."/"b." parameters.
const COUPLE = [
  { date: '1990-06-04', time: '04:55', gender: 'female', longitude: 120, name: '林小姐' },
  { date: '1988-11-20', time: '14:10', gender: 'male', longitude: 120, name: '王先生' },
];
function pairQuery({ a, b, a_id: aId, b_id: bId, ...rest }) {
  const prefixed = (prefix, person) => Object.fromEntries(Object.entries(person ?? {}).filter(([, v]) => v !== undefined).map(([k, v]) => [`${prefix}.${k}`, v]));
  const ids = { ...(aId === undefined ? {} : { 'a.id': aId }), ...(bId === undefined ? {} : { 'b.id': bId }) };
  return asQuery({ ...prefixed('a', a), ...prefixed('b', b), ...ids, ...rest });
}

test('pair answers /api/pair and its format=text, for births and for saved records', async () => {
  const [a, b] = COUPLE;
  const calls = [
    { a, b },
    { a, b, from: 2020, to: 2035 },
    { a: b, b: a, from: '1990', lang: 'zh-Hant' },
    { a: { ...a, sihua: 'zhongzhou', year_boundary: 'lichun' }, b: { ...b, time: undefined, shichen: '未' }, to: 2000 },
    { a_id: saved[0], b_id: saved[3], from: 2025, to: 2030 },
    { a_id: saved[2], b, lang: 'zh-Hant' },
  ];
  for (const args of calls) {
    const { text, structured } = await answer('pair', args);
    const { lang, ...json } = args;
    assert.deepEqual(structured, (await web.get('/api/pair', pairQuery(json))).body, JSON.stringify(args));
    assert.equal(text, (await web.get('/api/pair', pairQuery({ ...args, format: 'text' }))).body);
  }
  // A saved record is cast with its own rules: the same as its birth given outright.
  const byId = await answer('pair', { a_id: saved[1], b_id: saved[2], from: 2026 });
  const byBirth = await answer('pair', { a: BIRTHS[1], b: BIRTHS[2], from: 2026 });
  assert.deepEqual(byId.structured.across, byBirth.structured.across);
  assert.deepEqual(byId.structured.years, byBirth.structured.years);
});

test('pair refuses with the route\'s message naming the person\'s field; a bad shape is -32602', async () => {
  const [a, b] = COUPLE;
  const refused = [
    { a: { ...a, longitude: 200 }, b },
    { a, b: { ...b, date: '1988-02-30' } },
    { a, b: { ...b, time: '14:10', shichen: '未' } },
    { a_id: 999999, b },
    { a_id: saved[0], a: { name: 'x' }, b },
    { a, b, from: 2030, to: 2020 },
    { a, b, from: 1900, to: 2100 },
    { a, b: { ...b, sihua: 'nonsense' }, lang: 'zh-Hant' },
  ];
  for (const args of refused) {
    const result = await client.callTool({ name: 'pair', arguments: args });
    assert.equal(result.isError, true, JSON.stringify(args));
    const reply = await web.get('/api/pair', pairQuery({ ...args, format: 'text' }));
    assert.equal(reply.status, 400);
    assert.equal(result.content[0].text, reply.body.error);
  }
  const invalid = [
    [{ a: '1990-06-04', b }, /参数 a 应为对象/],
    [{ a: { ...a, when: '04:55' }, b }, /未知参数：a\.when（a 的参数有 date、/],
    [{ a, b: { ...b, date: 19881120 } }, /参数 b\.date 应为字符串/],
    [{ a_id: 0, b }, /参数 a_id 应不小于 1：0/],
  ];
  for (const [args, message] of invalid) {
    await assert.rejects(client.callTool({ name: 'pair', arguments: args }), (e) => {
      assert.equal(e.code, -32602, JSON.stringify(args));
      assert.match(e.message, message);
      return true;
    });
  }
});

test('history_search and history_get answer /api/charts and /api/charts/{id}', async () => {
  const searches = [{}, { limit: 2 }, { q: '林' }, { category: '客户' }, { find: '温哥华' }, { sort: 'birth', limit: 3 },
    { sort: 'name', offset: 1 }, { category: '__none__' }];
  for (const search of searches) {
    const { text, structured } = await answer('history_search', search);
    const route = (await web.get('/api/charts', asQuery(search))).body;
    assert.deepEqual(structured, route, JSON.stringify(search));
    assert.deepEqual(JSON.parse(text), route);
  }
  const first = await answer('history_search', { sort: 'oldest', limit: 1 });
  const next = await answer('history_search', { sort: 'oldest', after: first.structured.next });
  assert.deepEqual(next.structured, (await web.get('/api/charts', { sort: 'oldest', after: first.structured.next })).body);
  for (const id of saved) {
    const { structured } = await answer('history_get', { id });
    assert.deepEqual(structured, (await web.get(`/api/charts/${id}`)).body);
  }
});

test('bad values are tool errors with the route\'s message; bad arguments are -32602', async () => {
  const refused = [
    ['cast_chart', { date: '1990-13-40' }, '/api/chart'],
    ['cast_chart', { date: '1990-06-04', sihua: 'nonsense' }, '/api/chart'],
    ['cast_chart', { date: '1990-06-04', time: '04:55', shichen: '卯' }, '/api/chart'],
    ['cast_chart', { date: '1990-06-04', lang: 'en' }, '/api/text'],
    ['cast_chart', { date: '1990-06-04', longitude: 200 }, '/api/chart'],
    ['time_layers', { ...BIRTHS[0], at: '2025-02-30' }, '/api/luck'],
    ['time_layers', { ...BIRTHS[0], at: '1980-01-01' }, '/api/luck'],
    ['time_layers', { ...BIRTHS[0], at: '2025-06-01', year: 2025 }, '/api/luck'],
    ['flying', { ...BIRTHS[0], layer: 'hour' }, '/api/flying'],
  ];
  for (const [name, args, route] of refused) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, true, `${name} ${JSON.stringify(args)}`);
    const reply = await web.get(route, asQuery(args));
    assert.equal(reply.status, 400);
    assert.equal(result.content[0].text, reply.body.error);
  }
  const missing = await client.callTool({ name: 'history_get', arguments: { id: 999999 } });
  assert.equal(missing.isError, true);
  assert.equal(missing.content[0].text, (await web.get('/api/charts/999999')).body.error);

  const invalid = [
    ['cast_chart', { when: '1990-06-04' }, /未知参数：when/],
    ['cast_chart', { date: 19900604 }, /参数 date 应为字符串/],
    ['cast_chart', { longitude: true }, /参数 longitude 应为数或字符串/],
    ['history_search', { limit: 0 }, /参数 limit 应在 1 到 1000 之间/],
    ['history_search', { limit: 2.5 }, /参数 limit 应为整数/],
    ['history_get', {}, /缺少参数：id/],
    ['time_layers', [], /arguments/],
  ];
  for (const [name, args, message] of invalid) {
    await assert.rejects(client.callTool({ name, arguments: args }), (e) => {
      assert.equal(e.code, -32602, `${name} ${JSON.stringify(args)}`);
      assert.match(e.message, message);
      return true;
    });
  }
});

test('with --allow-write, history_save saves as POST /api/charts does, without the upload', async () => {
  const writer = await connect(dir, ['--allow-write']);
  const birth = { date: '1968-08-08', time: '08:08', gender: 'male', name: '新记录', category: '家人' };
  const result = await writer.callTool({ name: 'history_save', arguments: birth });
  assert.equal(result.isError, false, result.content[0].text);
  const { ok, id, total } = result.structuredContent;
  assert.deepEqual(Object.keys(result.structuredContent), ['ok', 'id', 'total']);
  assert.equal(ok, true);
  assert.equal(total, (await web.get('/api/charts')).body.total);
  const record = (await web.get(`/api/charts/${id}`)).body.item;
  assert.equal(record.name, '新记录');
  assert.equal(record.category, '家人');
  assert.deepEqual(record.chart, (await web.get('/api/chart', asQuery(birth))).body);
  // The stricter reading of a save, with its message.
  const bad = await writer.callTool({ name: 'history_save', arguments: { ...birth, gender: 'x' } });
  assert.equal(bad.isError, true);
  assert.match(bad.content[0].text, /gender/);
  const twin = await writer.callTool({ name: 'history_save', arguments: { ...birth, name: '别名', on_duplicate: 'ask' } });
  assert.equal(twin.isError, true);
  assert.match(twin.content[0].text, new RegExp(`第 ${id} 号记录`));
  await writer.close();
});

// Queries of each kind: stars in a palace, a transformation, an empty palace
// and its opposite, a flight, a layer's palace at a moment, borrowing, the JSON form.
const QUERIES = [
  { q: '命宫 有 紫微,天府' },
  { q: '夫妻 化忌' },
  { q: '命宫 空 且 迁移 有一 太阳,太阴' },
  { q: '命宫 有一 太阳,太阴,天机', borrow: 1 },
  { q: '夫妻 飞忌 入 命宫 或 非 命宫 三方 有 紫微' },
  { q: '大限命宫 有一 擎羊,陀罗,天同 或 流年命宫 化禄', at: '2025-06-01' },
  { q: JSON.stringify({ palace: '命宫', scope: '四正', hua: '化科' }) },
];

test('query answers /api/query for worked births, match and evidence', async () => {
  const matched = new Set();
  let withEvidence = false;
  for (const birth of BIRTHS) {
    for (const asked of QUERIES) {
      const { text, structured } = await answer('query', { ...birth, ...asked });
      const route = await web.get('/api/query', asQuery({ ...birth, ...asked }));
      assert.equal(route.status, 200);
      assert.deepEqual(structured, route.body, `${JSON.stringify(birth)} ${asked.q}`);
      assert.deepEqual(JSON.parse(text), route.body);
      matched.add(structured.match);
      if (structured.match && structured.evidence.length) withEvidence = true;
    }
  }
  assert.deepEqual([...matched].sort(), [false, true], 'the table holds both answers');
  assert.ok(withEvidence, 'a match says why');
});

test('a query the program cannot read is a tool error with the route\'s positioned message', async () => {
  const refused = [
    { ...BIRTHS[0], q: '命宫 有 紫薇' },
    { ...BIRTHS[0], q: '大限命宫 有 擎羊' },
    { ...BIRTHS[0], q: '命宫 有 紫微 且' },
    { ...BIRTHS[0], q: '命宫 有 紫微', borrow: 2 },
    { date: '1990-02-30', q: '命宫 空' },
  ];
  for (const args of refused) {
    const result = await client.callTool({ name: 'query', arguments: args });
    assert.equal(result.isError, true, JSON.stringify(args));
    const reply = await web.get('/api/query', asQuery(args));
    assert.equal(reply.status, 400);
    assert.equal(result.content[0].text, reply.body.error);
  }
  const unknownStar = await client.callTool({ name: 'query', arguments: refused[0] });
  assert.match(unknownStar.content[0].text, /^第 \d+ 字：.*紫薇.*紫微/);
});

// The lines POST /api/find streams for a search.
async function findLines(args) {
  const res = await fetch(`${web.base}/api/find`, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams(asQuery(args)),
  });
  const text = await res.text();
  return { status: res.status, lines: res.status === 200 ? text.trimEnd().split('\n') : [], body: text };
}

test('find_births answers the match and end lines of POST /api/find', async () => {
  const searches = [
    { from: '1990-05-01', to: '1990-08-31', q: '命宫 有 紫微,天府' },
    { from: '1975-01-20', to: '1975-02-20', gender: 'female', q: '夫妻 化忌 且 昼生', year_boundary: 'lichun' },
    { date: '1990-06-04', q: '命宫 空', borrow: 1 },
    { from: '1984-01-01', to: '1984-12-31', shichen: '卯', gender: 'male', q: '命宫 有一 太阳,太阴', sihua: 'zhongzhou' },
    { from: '2000-01-01', to: '2000-12-31', pillars: '庚辰 ? ? ?', q: '大限命宫 空', at: '2025-06-01' },
    { from: '1990-01-01', to: '1991-12-31', q: '昼生' },
    { from: '1990-03-01', to: '1990-04-30', q: '命宫 有 截空', star_rules: 'zhongzhou', pan: 'di', longitude: 87.6 },
  ];
  let found = 0;
  let capped = false;
  for (const args of searches) {
    const { text, structured } = await answer('find_births', args);
    const route = await findLines(args);
    assert.equal(route.status, 200);
    const lines = route.lines.filter((l) => !l.startsWith('{"progress"'));
    assert.deepEqual(text.trimEnd().split('\n'), lines, JSON.stringify(args));
    assert.deepEqual(structured.matches, lines.slice(0, -1).map((l) => JSON.parse(l).match));
    assert.deepEqual(structured.end, JSON.parse(lines.at(-1)).end);
    assert.equal(structured.note, undefined, 'a short search finishes');
    found += structured.matches.length;
    capped ||= structured.end.capped;
  }
  assert.ok(found > 0, 'the searches find something');
  assert.ok(capped, 'a search stopped at its cap says so');
});

test('find_births refuses what /api/find refuses, with its message', async () => {
  const refused = [
    { from: '1990-05-01', q: '命宫 空' },
    { from: '1990-05-01', to: '1990-04-01', q: '命宫 空' },
    { date: '1990-06-04', from: '1990-05-01', to: '1990-08-31', q: '命宫 空' },
    { date: '1990-06-04', gender: 'x', q: '命宫 空' },
    { date: '1990-06-04', pillars: '庚午 辛巳', q: '命宫 空' },
    { date: '1990-06-04', q: '流年命宫 空' },
    { date: '1990-06-04', q: '命官 空' },
  ];
  for (const args of refused) {
    const result = await client.callTool({ name: 'find_births', arguments: args });
    assert.equal(result.isError, true, JSON.stringify(args));
    const route = await findLines(args);
    assert.equal(route.status, 400);
    assert.equal(result.content[0].text, JSON.parse(route.body).error);
  }
});

test('a search past the call\'s bound answers the days it walked, with a note', async () => {
  const bounded = await connect(dir, ['--timeout', '1']);
  // Two millennia of both genders, each chart asked for every palace of four layers: far more than a second.
  const palaces = ['命宫', '兄弟', '夫妻', '子女', '财帛', '疾厄', '迁移', '仆役', '官禄', '田宅', '福德', '父母'];
  const layered = ['大限', '流年', '小限'].flatMap((layer) => palaces.map((p) => `${layer}${p} 有 紫微,破军,天府`));
  const q = ['命宫 有 紫微,天府 且 年干 甲 且 昼生', ...layered].join(' 或 ');
  const args = { from: '1000-01-01', to: '2999-12-31', q, at: '2025-06-01' };
  const result = await bounded.callTool({ name: 'find_births', arguments: args });
  assert.equal(result.isError, false, result.content[0].text);
  const { matches, end, note } = result.structuredContent;
  assert.ok(end.days_done > 0 && end.days_done < end.days, `walked ${end.days_done} of ${end.days} days`);
  assert.match(note, new RegExp(`只搜了 ${end.days_done} 天（共 ${end.days} 天）`));
  assert.ok(result.content[0].text.trimEnd().endsWith(note));
  // What it found is what the route finds over the days it walked.
  const last = new Date(Date.UTC(1000, 0, end.days_done)).toISOString().slice(0, 10);
  const route = await findLines({ ...args, to: last });
  const routeMatches = route.lines.filter((l) => l.startsWith('{"match"')).map((l) => JSON.parse(l).match);
  assert.deepEqual(matches, routeMatches);
  await bounded.close();
});

test('compare_hours answers /api/hours', async () => {
  const asked = [
    { ...BIRTHS[0], hours: '上午', at: '2025-06-01' },
    { ...BIRTHS[2], at: '2024-02-05', q: '命宫 有一 太阳,太阴' },
    { date: '1984-10-15', calendar: 'lunar', leap: 1, gender: 'male', hours: '卯-巳', at: '2030-01-01', q: '命宫 空', borrow: 1 },
    { date: '2001-03-10', gender: 'male', hours: '夜间', at: '2025-06-01', sihua: 'zhongzhou' },
  ];
  for (const args of asked) {
    const birth = Object.fromEntries(Object.entries(args).filter(([k]) => k !== 'time' && k !== 'shichen'));
    const { text, structured } = await answer('compare_hours', birth);
    const route = await web.get('/api/hours', asQuery(birth));
    assert.equal(route.status, 200);
    assert.deepEqual(structured, route.body, JSON.stringify(birth));
    assert.deepEqual(JSON.parse(text), route.body);
    assert.ok(structured.hours.length > 1);
  }
  const bad = { date: '1990-06-04', hours: '清晨' };
  const result = await client.callTool({ name: 'compare_hours', arguments: bad });
  assert.equal(result.isError, true);
  assert.equal(result.content[0].text, (await web.get('/api/hours', bad)).body.error);
});

test('history_search filters by a chart query as /api/charts?query= does', async () => {
  const searches = [
    { query: '命宫 有一 太阳,太阴,紫微' },
    { query: '命宫 空', borrow: 1 },
    { query: '大限命宫 有一 擎羊,陀罗,天同', at: '2025-06-01', limit: 2 },
    { query: '非 命宫 空', category: '客户' },
  ];
  const matched = new Set();
  for (const search of searches) {
    const { structured } = await answer('history_search', search);
    const route = (await web.get('/api/charts', asQuery(search))).body;
    assert.deepEqual(structured, route, JSON.stringify(search));
    matched.add(structured.matched);
  }
  assert.ok(matched.size > 1, 'the queries keep different records');
  for (const bad of [{ query: '命宫 有 紫薇' }, { query: '流年命宫 空' }]) {
    const result = await client.callTool({ name: 'history_search', arguments: bad });
    assert.equal(result.isError, true);
    const reply = await web.get('/api/charts', bad);
    assert.equal(reply.status, 400);
    assert.equal(result.content[0].text, reply.body.error);
  }
});
