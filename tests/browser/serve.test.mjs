// The page's server: what it serves, what it keeps to itself, and its
// command line.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { root, startServer, wasmDir, wasmFile } from './harness.mjs';

let server;
before(async () => {
  server = await startServer();
});
after(() => server?.stop());

// A request with the path sent exactly as written.
function request(rawPath, method = 'GET') {
  return new Promise((resolve, reject) => {
    const options = { host: '127.0.0.1', port: server.port, path: rawPath, method };
    const req = http.request(options, (res) => {
      const body = [];
      res.on('data', (d) => body.push(d));
      res.on('end', () => {
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(body) });
      });
    });
    req.on('error', reject);
    req.end();
  });
}

test('serves the page and the WebAssembly build with their types', async () => {
  const cases = [
    ['/', 'text/html; charset=utf-8', path.join(root, 'web', 'index.html')],
    ['/wasm/nemrik.js', 'text/javascript; charset=utf-8', path.join(root, 'npm', 'nemrik.js')],
    ['/style.css', 'text/css; charset=utf-8', path.join(root, 'web', 'style.css')],
    ['/wasm/nemrik.wasm', 'application/wasm', wasmFile],
  ];
  for (const [p, type, file] of cases) {
    const res = await request(p);
    assert.equal(res.status, 200, p);
    assert.equal(res.headers['content-type'], type, p);
    assert.ok(res.body.equals(fs.readFileSync(file)), `${p} is ${file}`);
    assert.match(res.headers['content-security-policy'], /default-src 'self'/, p);
  }
});

test('serves nothing outside the page and the module', async () => {
  const refused = [
    '/../package.json',
    '/%2e%2e/package.json',
    '/..%2fpackage.json',
    '/wasm/../../package.json',
    '/wasm/..%2f..%2fpackage.json',
    '/wasm/build.ninja',
    '/wasm/obj/listing/listing.o',
    '/wasm/',
    '/missing.html',
    '/%00',
    '/%zz',
  ];
  for (const p of refused) {
    const res = await request(p);
    assert.equal(res.status, 404, p);
  }
  assert.equal((await request('/', 'POST')).status, 405);
});

test('the command line: a bad port and a port in use are one-line errors', () => {
  const serve = path.join(root, 'web', 'serve.mjs');
  const run = (...args) => spawnSync(process.execPath, [serve, '--wasm-dir', wasmDir, ...args],
    { encoding: 'utf8', timeout: 20_000 });
  const cases = [
    [['--port', 'abc'], /^serve: not a port: abc\n$/],
    [['--port', '70000'], /^serve: not a port: 70000\n$/],
    [['--port'], /^serve: --port needs a value\n$/],
    [['--bogus'], /^serve: unknown argument: --bogus\n$/],
    [['--port', String(server.port)], /^serve: .*EADDRINUSE/],
    [['--wasm-dir', path.join(root, 'web')], /^serve: no WebAssembly build in /],
  ];
  for (const [args, message] of cases) {
    const r = run(...args);
    assert.equal(r.status, 2, args.join(' '));
    assert.match(r.stderr, message, args.join(' '));
  }
});
