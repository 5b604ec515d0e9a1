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
