// The protocol as the official client speaks it: the handshake at every
// version it accepts, the tool list and its schemas, JSON-RPC's errors, the
// bounds of a call and the end of the input.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import Ajv from 'ajv';
import { LATEST_PROTOCOL_VERSION, SUPPORTED_PROTOCOL_VERSIONS } from '@modelcontextprotocol/sdk/types.js';
import { call, connect, newDir, rawServer, request, startServer } from './harness.mjs';

const BIRTH = { date: '1990-06-04', time: '04:55', gender: 'female' };
const READ_TOOLS = ['cast_chart', 'time_layers', 'flying', 'patterns', 'chains', 'pair', 'query', 'find_births',
  'compare_hours', 'history_search', 'history_get'];

let dir;
before(() => { dir = newDir(); });
after(() => rmSync(dir, { recursive: true, force: true }));

const initialize = (id, protocolVersion) =>
  request(id, 'initialize', { protocolVersion, capabilities: {}, clientInfo: { name: 'raw', version: '1' } });

test('every protocol version the client accepts is answered with itself; another gets the newest', async () => {
  const server = rawServer(dir);
  const asked = [...SUPPORTED_PROTOCOL_VERSIONS, '1999-01-01'];
  asked.forEach((version, i) => server.send(initialize(i + 1, version)));
  for (const [i, version] of asked.entries()) {
    const reply = await server.next();
    assert.equal(reply.id, i + 1);
    const expected = SUPPORTED_PROTOCOL_VERSIONS.includes(version) ? version : LATEST_PROTOCOL_VERSION;
    assert.equal(reply.result.protocolVersion, expected, `asked ${version}`);
    assert.equal(reply.result.serverInfo.name, 'ziwei-mcp');
    assert.deepEqual(reply.result.capabilities, { tools: { listChanged: false } });
  }
  assert.equal(await server.close(), 0);
});

test('the official client connects and finds the read-only tools, with schemas that compile', async () => {
  const client = await connect(dir);
  assert.equal(client.getServerVersion().name, 'ziwei-mcp');
  assert.match(client.getInstructions(), /time_layers/);
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), READ_TOOLS);
  // Union types ("integer" or "string") are JSON Schema; strict mode asks for them to be allowed by name.
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  for (const tool of tools) {
    assert.ok(tool.description.length > 40, `${tool.name} says what it is for`);
    const validate = ajv.compile(tool.inputSchema);
    assert.equal(validate({ no_such_argument: 1 }), false, `${tool.name} refuses an unknown argument`);
    if (tool.name === 'pair') {
      assert.ok(validate({ a: BIRTH, b_id: 1, to: 2030 }), `pair takes a birth and a record: ${ajv.errorsText(validate.errors)}`);
      assert.equal(validate({ a: { ...BIRTH, no_such_argument: 1 } }), false, 'pair refuses an unknown argument of a person');
    } else if (tool.name === 'query') {
      assert.ok(validate({ ...BIRTH, q: '命宫 有 紫微', at: '2025-06-01', borrow: 1 }), ajv.errorsText(validate.errors));
      assert.equal(validate(BIRTH), false, 'query needs its q');
    } else if (tool.name === 'find_births') {
      assert.ok(validate({ from: '1990-01-01', to: '1990-12-31', gender: 'both', q: '命宫 空', sihua: 'zhongzhou' }),
        ajv.errorsText(validate.errors));
      assert.equal(validate({ ...BIRTH, q: '命宫 空' }), false, 'find_births takes no clock time');
    } else if (tool.name === 'compare_hours') {
      const day = { date: BIRTH.date, gender: BIRTH.gender };
      assert.ok(validate({ ...day, hours: '上午', q: '命宫 空' }), ajv.errorsText(validate.errors));
      assert.equal(validate(BIRTH), false, 'compare_hours sets the hour itself');
    } else if (tool.name !== 'history_search' && tool.name !== 'history_get')
      assert.ok(validate(BIRTH), `${tool.name} takes a birth: ${ajv.errorsText(validate.errors)}`);
  }
  await client.close();
  const writer = await connect(dir, ['--allow-write']);
  const names = (await writer.listTools()).tools.map((t) => t.name);
  assert.deepEqual(names, [...READ_TOOLS, 'history_save']);
  await writer.close();
});

test('JSON-RPC errors: a line that is not JSON, no request, an unknown method; notifications get no answer', async () => {
  const server = rawServer(dir);
  const cases = [
    ['{"jsonrpc": "2.0", "id": 1, "method": "ping"', -32700, null],
    ['not json at all', -32700, null],
    ['[]', -32600, null],
    ['42', -32600, null],
    [JSON.stringify({ id: 2, method: 'ping' }), -32600, 2],
    [JSON.stringify({ jsonrpc: '2.0', id: 3 , method: 7 }), -32600, 3],
    [JSON.stringify({ jsonrpc: '2.0', id: { a: 1 }, method: 'ping' }), -32600, null],
    [JSON.stringify(request(4, 'resources/list')), -32601, 4],
    [JSON.stringify(request(5, 'tools/call', { arguments: {} })), -32602, 5],
    [JSON.stringify(call(6, 'no_such_tool', {})), -32602, 6],
  ];
  for (const [line, code, id] of cases) {
    // A notification first: it must not be answered, so the next reply is the line's.
    server.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    server.send(line);
    const reply = await server.next();
    assert.equal(reply.jsonrpc, '2.0');
    assert.equal(reply.id, id, line);
    assert.equal(reply.error.code, code, line);
    assert.match(reply.error.message, /\p{Script=Han}/u, 'said in Chinese');
  }
  server.send(request('last', 'ping'));
  assert.deepEqual(await server.next(), { jsonrpc: '2.0', id: 'last', result: {} });
  assert.equal(await server.close(), 0);
});

test('a read-only history refuses history_save and is never written', async () => {
  const own = newDir();
  const web = await startServer(own);
  await web.save({ ...BIRTH, name: '甲' });
  const before = await web.get('/api/charts');
  const client = await connect(own);
  const refused = await client.callTool({ name: 'history_save', arguments: { ...BIRTH, name: '乙' } });
  assert.equal(refused.isError, true);
  assert.match(refused.content[0].text, /只读.*--allow-write/);
  assert.deepEqual(await web.get('/api/charts'), before);
  await client.close();
  await web.stop();

  // No history yet: a reader says so and makes no file.
  const empty = newDir();
  const reader = await connect(empty);
  const none = await reader.callTool({ name: 'history_search', arguments: {} });
  assert.equal(none.isError, true);
  assert.match(none.content[0].text, /还没有历史记录/);
  assert.equal(existsSync(join(empty, 'charts.db')), false);
  await reader.close();
  rmSync(empty, { recursive: true, force: true });
  rmSync(own, { recursive: true, force: true });
});

test('a call is cut at its bound in time and in size, and the server goes on', async () => {
  const own = newDir();
  const web = await startServer(own);
  await web.save({ ...BIRTH, name: '甲' });
  await web.stop();
  // Another program holds the history locked: the read waits SQLite's busy timeout, longer than the bound.
  const lock = spawn('python3', ['-c', [
    'import sqlite3, sys',
    `db = sqlite3.connect(${JSON.stringify(join(own, 'charts.db'))}, isolation_level=None)`,
    'db.execute("BEGIN EXCLUSIVE")',
    'print("locked", flush=True)',
    'sys.stdin.read()',
  ].join('\n')], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((r) => lock.stdout.once('data', r));
  const server = rawServer(own, ['--timeout', '1', '--max-answer-bytes', '2048']);
  const started = Date.now();
  server.send(call(1, 'history_search', {}));
  const cut = await server.next();
  const waited = Date.now() - started;
  assert.equal(cut.result.isError, true);
  assert.match(cut.result.content[0].text, /超过 1 秒/);
  assert.ok(waited >= 1000 && waited < 6000, `cut after its second (${waited} ms)`);
  // A whole chart is far above 2 KiB.
  server.send(call(2, 'cast_chart', BIRTH));
  const big = await server.next();
  assert.equal(big.result.isError, true);
  assert.match(big.result.content[0].text, /超过上限 2048 字节/);
  server.send(request(3, 'ping'));
  assert.deepEqual((await server.next()).result, {});
  // Its input closed, it ends at once, the cut call still waiting on the lock.
  const closing = Date.now();
  assert.equal(await server.close(), 0);
  assert.ok(Date.now() - closing < 3000, 'ends without waiting for the cut call');
  lock.stdin.end();
  await new Promise((r) => lock.on('exit', r));
  rmSync(own, { recursive: true, force: true });
});

test('the server ends when its input closes, a last line without a line feed answered', async () => {
  const server = rawServer(dir);
  server.child.stdin.end(JSON.stringify(request(1, 'ping')));
  assert.deepEqual(await server.next(), { jsonrpc: '2.0', id: 1, result: {} });
  assert.equal(await server.exited, 0);
});
