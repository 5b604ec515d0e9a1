// What the MCP tests share: ziwei-mcp driven by the official client (its
// stdio transport) or line by line, and ziwei-server on 127.0.0.1 whose
// routes give the answers the tools must equal. Each run has a data folder
// of its own.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { waitFor } from '../support/wait_for.mjs';

export const BUILD = process.env.ZIWEI_BUILD_DIR || new URL('../../build', import.meta.url).pathname;
export const MCP = join(BUILD, 'ziwei-mcp');

export const newDir = () => mkdtempSync(join(tmpdir(), 'ziwei-mcp-'));


// The official client connected to ziwei-mcp on `dataDir`.
export async function connect(dataDir, args = []) {
  const transport = new StdioClientTransport({
    command: MCP, args, env: { ...process.env, ZIWEI_DATA_DIR: dataDir }, stderr: 'inherit',
  });
  const client = new Client({ name: 'ziwei-tests', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// ziwei-mcp spoken to a line at a time: send() writes a line (an object
// as JSON, a string as it is), next() gives the next reply parsed.
export function rawServer(dataDir, args = []) {
  const child = spawn(MCP, args, { env: { ...process.env, ZIWEI_DATA_DIR: dataDir }, stdio: ['pipe', 'pipe', 'inherit'] });
  const replies = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const reply = JSON.parse(line);
    if (waiting.length) waiting.shift()(reply);
    else replies.push(reply);
  });
  const exited = new Promise((r) => child.on('exit', (code) => r(code)));
  return {
    child,
    exited,
    send: (message) => child.stdin.write(`${typeof message === 'string' ? message : JSON.stringify(message)}\n`),
    next: () => (replies.length ? Promise.resolve(replies.shift()) : new Promise((r) => waiting.push(r))),
    pending: () => replies.length,
    async close() {
      child.stdin.end();
      return exited;
    },
  };
}

export const request = (id, method, params = {}) => ({ jsonrpc: '2.0', id, method, params });
export const call = (id, name, args) => request(id, 'tools/call', { name, arguments: args });

// ziwei-server on 127.0.0.1 with `dataDir`: its address is what it hands
// to a stand-in xdg-open.
export async function startServer(dataDir) {
  const dir = newDir();
  const bin = join(dir, 'bin');
  const urlFile = join(dir, 'url');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${urlFile}.tmp' && mv '${urlFile}.tmp' '${urlFile}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const server = spawn(join(BUILD, 'ziwei-server'), ['--browser'], {
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, ZIWEI_DATA_DIR: dataDir },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const url = new URL(await waitFor(() => existsSync(urlFile) && readFileSync(urlFile, 'utf8'), 'the server URL'));
  const base = url.origin;
  return {
    base,
    async get(path, params = {}) {
      const res = await fetch(`${base}${path}?${new URLSearchParams(params)}`);
      const type = res.headers.get('content-type') || '';
      return { status: res.status, body: type.startsWith('application/json') ? await res.json() : await res.text() };
    },
    async save(params) {
      const res = await fetch(`${base}/api/charts`, {
        method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams(params),
      });
      assert.equal(res.status, 200, 'the chart is saved');
      return res.json();
    },
    async stop() {
      if (server.exitCode === null) {
        const exited = new Promise((r) => server.on('exit', r));
        server.kill('SIGINT');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A tool's parameters as a query: every value as text, as the routes take them.
export const asQuery = (args) => Object.fromEntries(Object.entries(args).map(([k, v]) => [k, String(v)]));
