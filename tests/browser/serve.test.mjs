// The page's server: what it serves, what it keeps to itself whatever the
// request, how it stands hostile clients, and its command line. Every
// request goes to 127.0.0.1 (one test listens on 127.0.0.2, also this
// machine), in bounded numbers.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { root, startServer, wasmDir, wasmFile } from './harness.mjs';
import { kServed } from '../../web/serve.mjs';

const serveScript = path.join(root, 'web', 'serve.mjs');
const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-serve-'));
// A file outside everything served, that the probes ask for.
const secret = path.join(temp, 'secret.txt');
fs.writeFileSync(secret, 'the secret that must not be served\n');

let server;
before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
  fs.rmSync(temp, { recursive: true, force: true });
});

// Starts serve.mjs (or a copy of it) with the arguments; resolves to
// { port, stderr(), alive(), stop() } once it listens.
function startOwn(args, { script = serveScript, host = '127.0.0.1', wrap = [] } = {}) {
  return new Promise((resolve, reject) => {
    // Under a wrapper the server tells its own process id, so that the stop
    // reaches it rather than the wrapper.
    const shell = wrap.length ? ['sh', '-c', 'echo "pid $$" >&2; exec "$0" "$@"'] : [];
    const command = [...wrap, ...shell, process.execPath, script, '--port', '0', ...args];
    const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    let exited = false;
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const m = new RegExp(`http://${host.replace(/\./g, '\\.')}:(\\d+)/`).exec(out);
      if (m) {
        resolve({
          port: Number(m[1]),
          stderr: () => err,
          alive: () => !exited,
          stop: () => new Promise((r) => {
            if (exited) return r();
            child.once('close', r);
            const own = /^pid (\d+)$/m.exec(err);
            if (own) process.kill(Number(own[1]), 'SIGTERM');
            else child.kill('SIGTERM');
          }),
        });
      }
    });
    child.on('close', (code) => {
      exited = true;
      reject(new Error(`serve.mjs exited with ${code}: ${err}`));
    });
  });
}

// Sends bytes as they are on a new connection and collects the answer:
// { status (0 when none came), head, body, cut (closed without a whole
// answer) }. Gives up after ms.
function raw(bytes, { port = server.port, host = '127.0.0.1', ms = 10_000 } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    const chunks = [];
    let done = false;
    const finish = (cut) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      const all = Buffer.concat(chunks);
      const end = all.indexOf('\r\n\r\n');
      const head = end < 0 ? all.toString('latin1') : all.subarray(0, end).toString('latin1');
      const body = end < 0 ? Buffer.alloc(0) : all.subarray(end + 4);
      const m = /^HTTP\/1\.[01] (\d{3})/.exec(head);
      const length = /\r\ncontent-length: *(\d+)/i.exec(head);
      const whole = m && (!length || body.length >= Number(length[1]));
      resolve({ status: m ? Number(m[1]) : 0, head, body, cut: cut || !whole });
    };
    const timer = setTimeout(() => finish(true), ms);
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', () => finish(true));
    socket.on('close', () => finish(false));
    socket.on('connect', () => socket.write(bytes));
  });
}

// A GET of the path exactly as written.
function get(rawPath, opts) {
  return raw(`GET ${rawPath} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`, opts);
}

// Whether the server still serves the page.
async function assertServes(port = server.port) {
  const res = await get('/', { port });
  assert.equal(res.status, 200, 'the server no longer serves the page');
  assert.ok(res.body.equals(fs.readFileSync(path.join(root, 'web', 'index.html'))));
}

// An error answer, or a connection closed without an answer, that shows
// nothing of the files named.
function assertRefused(res, what, files) {
  assert.ok(res.status >= 400 || (res.status === 0 && res.cut),
    `${what}: answered ${res.status || 'nothing'}${res.cut ? '' : ' and stayed open'}`);
  for (const f of files) {
    const content = fs.readFileSync(f);
    assert.ok(content.length === 0 || res.body.indexOf(content.subarray(0, 64)) < 0,
      `${what}: the answer holds ${f}`);
  }
}

test('serves the page and the WebAssembly build with their types', async () => {
  const cases = [
    ['/', 'text/html; charset=utf-8', path.join(root, 'web', 'index.html')],
    ['/wasm/nemrik.js', 'text/javascript; charset=utf-8', path.join(root, 'npm', 'nemrik.js')],
    ['/style.css', 'text/css; charset=utf-8', path.join(root, 'web', 'style.css')],
    ['/wasm/nemrik.wasm', 'application/wasm', wasmFile],
  ];
  for (const [p, type, file] of cases) {
    const res = await get(p);
    assert.equal(res.status, 200, p);
    assert.match(res.head, new RegExp(`\r\ncontent-type: ${type.replace(/[;]/g, '\\$&')}\r\n`, 'i'), p);
    assert.ok(res.body.equals(fs.readFileSync(file)), `${p} is ${file}`);
    assert.match(res.head, /\r\ncontent-security-policy: default-src 'self'/i, p);
    const head = await raw(`HEAD ${p} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
    assert.equal(head.status, 200, `HEAD ${p}`);
    assert.equal(head.body.length, 0, `HEAD ${p}`);
    assert.match(head.head, new RegExp(`\r\ncontent-length: ${fs.statSync(file).size}\r\n`, 'i'));
  }
});

test('serves the files of its table and nothing else of web/', async () => {
  const served = new Set();
  for (const [urlPath, [folder, name]] of kServed) {
    const file = { web: path.join(root, 'web'), wasm: wasmDir, root }[folder];
    assert.ok(file, `${urlPath}: unknown folder ${folder}`);
    assert.ok(fs.statSync(path.join(file, name)).isFile(), `${urlPath}: ${name} is missing`);
    served.add(path.join(file, name));
    assert.equal((await get(urlPath)).status, 200, urlPath);
  }
  // The server's own scripts and the module's sources are never on it.
  for (const own of ['web/serve.mjs', 'web/serve.sh', 'web/build_wasm.sh']) {
    assert.ok(!served.has(path.join(root, own)), `${own} is served`);
  }
  const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]);
  const web = path.join(root, 'web');
  const unlisted = walk(web).filter((f) => !served.has(f));
  assert.ok(unlisted.some((f) => f.endsWith('serve.sh')), 'the walk missed web/serve.sh');
  for (const f of unlisted) {
    const rel = path.relative(web, f).split(path.sep).join('/');
    assertRefused(await get(`/${rel}`), `/${rel}`, [f]);
  }
});

test('serves every file the page keeps for offline use', async () => {
  const sw = fs.readFileSync(path.join(root, 'web', 'sw.js'), 'utf8');
  const list = /const kFiles = \[([^\]]*)\]/.exec(sw);
  assert.ok(list, 'web/sw.js has no kFiles list');
  const files = [...list[1].matchAll(/'([^']*)'/g)].map((m) => m[1]);
  assert.ok(files.length > 5, `kFiles: ${files}`);
  for (const f of files) {
    const p = new URL(f, 'http://127.0.0.1/').pathname;
    assert.equal((await get(p)).status, 200, `${f} (${p})`);
  }
});

// Files that exist outside the served set, as a request path relative to
// web/ would reach them, and their real paths.
const outside = [
  ['../package.json', path.join(root, 'package.json')],
  ['../README.md', path.join(root, 'README.md')],
  ['serve.sh', path.join(root, 'web', 'serve.sh')],
  ['../web/serve.mjs', path.join(root, 'web', 'serve.mjs')],
  ['wasm/browser_runtime.cpp', path.join(root, 'web', 'wasm', 'browser_runtime.cpp')],
  [path.relative(path.join(root, 'web'), secret), secret],
  ['../'.repeat(12) + 'etc/passwd', '/etc/passwd'],
];

// The spellings of a relative path that a careless server would take to
// the same file.
function spellings(rel) {
  const enc = (s) => s.replace(/\./g, '%2e').replace(/\//g, '%2f');
  return [
    `/${rel}`,
    `/./${rel}`,
    `/wasm/../${rel}`,
    `/wasm/../../web/${rel}`,
    `/index.html/../${rel}`,
    `/wasm/nemrik.wasm/../../${rel}`,
    `/${rel.replace(/\.\./g, '%2e%2e')}`,
    `/${rel.replace(/\.\./g, '%2E%2E')}`,
    `/${rel.replace(/\.\./g, '.%2e')}`,
    `/${enc(rel)}`,
    `/${encodeURIComponent(rel)}`,
    `/${enc(rel).replace(/%/g, '%25')}`, // double encoding
    `/${rel.replace(/\.\./g, '%252e%252e').replace(/\//g, '%252f')}`,
    `/${rel.replace(/\//g, '\\')}`, // backslashes
    `/${rel.replace(/\//g, '%5c')}`,
    `/${rel.replace(/\.\.\//g, '..\\/')}`,
    `/${rel.replace(/\.\./g, '%c0%ae%c0%ae')}`, // overlong UTF-8
    `/${rel.replace(/\.\.\//g, '....//')}`,
    `/${rel}%00.html`,
    `/${rel}%00`,
    `/${rel};.html`,
    `//${rel}`,
  ];
}

// Absolute spellings of a real path.
function absolute(file) {
  return [
    file,
    `/${file}`,
    `/${encodeURIComponent(file)}`,
    `/wasm${file}`,
    `/wasm/${encodeURIComponent(file)}`,
    `http://127.0.0.1${file}`,
    `file://${file}`,
    `/..${file}`,
    `/%2e%2e${file}`,
    file.replace(/\//g, '\\'),
  ];
}

// Every probe, with the files that its answer must not show.
function probes() {
  const all = [];
  for (const [rel, file] of outside) {
    for (const p of spellings(rel)) all.push([p, file]);
    for (const p of absolute(file)) all.push([p, file]);
  }
  return all;
}

test('no spelling of a path reaches a file outside the served set', async () => {
  const list = probes();
  for (const [p, file] of list) assertRefused(await get(p), p, [file]);
  await assertServes();
});

test('nothing outside the served files is opened, whatever the request', async (t) => {
  const strace = spawnSync('sh', ['-c', 'command -v strace'], { encoding: 'utf8' }).stdout.trim();
  assert.ok(strace, 'strace is needed (apt-get install strace)');
  const log = path.join(temp, 'strace.log');
  const traced = await startOwn(['--wasm-dir', wasmDir], {
    wrap: [strace, '-f', '-qq', '-o', log, '-e', 'trace=%file'],
  });
  t.after(() => traced.stop());
  // A served file that nothing opens at the start marks where the requests
  // begin in the trace.
  const marker = fs.realpathSync(path.join(root, 'web', 'style.css'));
  assert.equal((await get('/style.css', { port: traced.port })).status, 200);
  for (const [p] of probes()) await get(p, { port: traced.port });
  for (const m of ['PUT', 'DELETE', 'OPTIONS', 'TRACE']) {
    await raw(`${m} /../package.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`,
      { port: traced.port });
  }
  assert.equal((await get('/style.css', { port: traced.port })).status, 200);
  await traced.stop();

  const lines = fs.readFileSync(log, 'utf8').split('\n');
  const start = lines.findIndex((l) => l.includes(`"${marker}"`));
  assert.ok(start >= 0, `the trace never shows ${marker}`);
  const allowed = new Set();
  for (const [, [folder, name]] of kServed) {
    const dir = { web: path.join(root, 'web'), wasm: wasmDir, root }[folder];
    allowed.add(path.join(dir, name));
    allowed.add(fs.realpathSync(path.join(dir, name)));
    for (let d = fs.realpathSync(dir); d !== '/'; d = path.dirname(d)) allowed.add(d);
    for (let d = dir; d !== '/'; d = path.dirname(d)) allowed.add(d);
  }
  const touched = new Set();
  for (const l of lines.slice(start)) {
    for (const m of l.matchAll(/"((?:[^"\\]|\\.)*)"/g)) {
      if (m[1].startsWith('/')) touched.add(m[1]);
    }
  }
  for (const [, file] of outside) assert.ok(!touched.has(file), `${file} was looked at`);
  // Besides the served files, only what node itself reads while it runs:
  // the time zone for the Date header, the kernel's memory settings.
  const runtime = /^(\/etc\/localtime|\/usr\/share\/zoneinfo(\/.*)?|\/proc\/.*|\/etc|\/usr|\/usr\/share)$/;
  const stray = [...touched].filter((f) => !allowed.has(f) && !runtime.test(f));
  assert.deepEqual(stray, [], 'files looked at outside the served set');
});

test('a symbolic link out of its folder is not followed', async (t) => {
  // A copy of the page's folder whose index.html links to a file outside
  // it, app.js to a file inside it, and a WebAssembly folder whose module
  // links out.
  const web = path.join(temp, 'links', 'web');
  const wasm = path.join(temp, 'links', 'wasm');
  fs.mkdirSync(web, { recursive: true });
  fs.mkdirSync(wasm);
  for (const f of fs.readdirSync(path.join(root, 'web'))) {
    if (f.endsWith('.js') || f.endsWith('.css') || f.endsWith('.mjs')) {
      fs.copyFileSync(path.join(root, 'web', f), path.join(web, f));
    }
  }
  fs.renameSync(path.join(web, 'app.js'), path.join(web, 'app.real.js'));
  fs.symlinkSync('app.real.js', path.join(web, 'app.js'));
  fs.symlinkSync(secret, path.join(web, 'index.html'));
  fs.symlinkSync(path.join(root, 'package.json'), path.join(wasm, 'nemrik.wasm'));
  fs.symlinkSync(root, path.join(web, 'up'));
  const copy = await startOwn(['--wasm-dir', wasm], { script: path.join(web, 'serve.mjs') });
  t.after(() => copy.stop());
  const at = { port: copy.port };
  assertRefused(await get('/', at), '/ (a link out of web/)', [secret]);
  assertRefused(await get('/index.html', at), '/index.html (a link out of web/)', [secret]);
  assertRefused(await get('/wasm/nemrik.wasm', at), '/wasm/nemrik.wasm (a link out)',
    [path.join(root, 'package.json')]);
  assertRefused(await get('/up/package.json', at), '/up/package.json', [path.join(root, 'package.json')]);
  const inside = await get('/app.js', at);
  assert.equal(inside.status, 200, 'a link inside web/ is served');
  assert.ok(inside.body.equals(fs.readFileSync(path.join(root, 'web', 'app.js'))));
});

test('a file it cannot read answers 500 and the server keeps serving', async (t) => {
  // The module's name is a folder: opening it works, reading it fails.
  const wasm = path.join(temp, 'unreadable');
  fs.mkdirSync(path.join(wasm, 'nemrik.wasm'), { recursive: true });
  const broken = await startOwn(['--wasm-dir', wasm]);
  t.after(() => broken.stop());
  for (let i = 0; i < 3; ++i) {
    const res = await get('/wasm/nemrik.wasm', { port: broken.port });
    assert.equal(res.status, 500);
    assert.equal(res.body.toString(), 'cannot read the file\n');
  }
  await assertServes(broken.port);
  assert.ok(broken.alive());
  assert.match(broken.stderr(), /serve: \/wasm\/nemrik\.wasm: .*EISDIR/);
});

test('other methods, huge request lines, huge headers and garbage are refused', async () => {
  const cases = [];
  for (const m of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS', 'TRACE', 'PROPFIND', 'FOO', 'get']) {
    cases.push([m, `${m} / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`]);
  }
  cases.push(['CONNECT', 'CONNECT 127.0.0.1:22 HTTP/1.1\r\nHost: 127.0.0.1:22\r\n\r\n']);
  cases.push(['a 100 KB path', `GET /${'a'.repeat(100 * 1024)} HTTP/1.1\r\nHost: x\r\n\r\n`]);
  cases.push(['a 100 KB path to a served file',
    `GET /index.html?${'a'.repeat(100 * 1024)} HTTP/1.1\r\nHost: x\r\n\r\n`]);
  cases.push(['one 64 KB header', `GET / HTTP/1.1\r\nHost: x\r\nX-Big: ${'b'.repeat(64 * 1024)}\r\n\r\n`]);
  const many = Array.from({ length: 2048 }, (_, i) => `X-H${i}: ${'c'.repeat(24)}\r\n`).join('');
  cases.push(['64 KB of short headers', `GET / HTTP/1.1\r\nHost: x\r\n${many}\r\n`]);
  cases.push(['binary garbage', Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 73 + 11) & 255))]);
  cases.push(['HTTP/2 preface', 'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n']);
  cases.push(['a NUL in the path', 'GET /index.html\0/../../package.json HTTP/1.1\r\nHost: x\r\n\r\n']);
  for (const [what, bytes] of cases) {
    assertRefused(await raw(bytes), what, [path.join(root, 'package.json')]);
  }
  const put = await raw('PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  assert.equal(put.status, 405);
  assert.match(put.head, /\r\nallow: GET, HEAD/i);
  await assertServes();
});

test('500 connections at once are all served', async () => {
  const page = fs.readFileSync(path.join(root, 'web', 'index.html'));
  const answers = await Promise.all(Array.from({ length: 500 }, () => get('/', { ms: 30_000 })));
  const bad = answers.filter((r) => r.status !== 200 || !r.body.equals(page));
  assert.equal(bad.length, 0, `${bad.length} of 500 not served`);
  await assertServes();
});

test('slow clients are cut off while others are served', async () => {
  // Clients that send their headers a byte at a time and never end them,
  // and clients that ask for the module many times over and never read.
  const dribblers = Array.from({ length: 20 }, () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: server.port });
    const bytes = Buffer.from(`GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ${'s'.repeat(400)}`);
    let sent = 0;
    let timer;
    const drip = () => {
      if (sent < bytes.length && !socket.destroyed) socket.write(bytes.subarray(sent, ++sent));
    };
    const giveUp = setTimeout(() => { socket.destroy(); resolve(false); }, 25_000);
    socket.on('connect', () => { timer = setInterval(drip, 200); });
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.on('close', () => { clearInterval(timer); clearTimeout(giveUp); resolve(true); });
  }));
  const request = Buffer.from('GET /wasm/nemrik.wasm HTTP/1.1\r\nHost: x\r\n\r\n'.repeat(400));
  const sleepers = Array.from({ length: 10 }, () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: server.port });
    socket.pause();
    const giveUp = setTimeout(() => { socket.destroy(); resolve(false); }, 40_000);
    socket.on('connect', () => socket.write(request));
    socket.on('error', () => {});
    socket.on('close', () => { clearTimeout(giveUp); resolve(true); });
    // Reads nothing until the server gives up; then drains to see the end.
    setTimeout(() => socket.resume(), 30_000).unref();
  }));
  for (let i = 0; i < 10; ++i) {
    await assertServes();
    await new Promise((r) => setTimeout(r, 300));
  }
  const cut = await Promise.all(dribblers);
  assert.equal(cut.filter(Boolean).length, 20, 'clients that never end their headers stay connected');
  const closed = await Promise.all(sleepers);
  assert.equal(closed.filter(Boolean).length, 10, 'clients that never read stay connected');
  await assertServes();
});

test('listens on 127.0.0.1 only, unless --host names another address, and then says so', async (t) => {
  // The default server takes no connection on another address of this
  // machine.
  const other = await raw('GET / HTTP/1.1\r\nHost: x\r\n\r\n', { host: '127.0.0.2', ms: 3_000 });
  assert.equal(other.status, 0, 'the default server answers on 127.0.0.2');

  const second = await startOwn(['--host', '127.0.0.2', '--wasm-dir', wasmDir], { host: '127.0.0.2' });
  t.after(() => second.stop());
  assert.match(second.stderr(), /^serve: listening on 127\.0\.0\.2, not only 127\.0\.0\.1/);
  const there = await get('/', { host: '127.0.0.2', port: second.port });
  assert.equal(there.status, 200);
  const here = await raw('GET / HTTP/1.1\r\nHost: x\r\n\r\n', { port: second.port, ms: 3_000 });
  assert.equal(here.status, 0, 'a server on 127.0.0.2 answers on 127.0.0.1');
});

test('the command line: bad values and a port in use are one-line errors', () => {
  const run = (...args) => spawnSync(process.execPath, [serveScript, '--wasm-dir', wasmDir, ...args],
    { encoding: 'utf8', timeout: 20_000 });
  const cases = [
    [['--port', 'abc'], /^serve: not a port: abc\n$/],
    [['--port', '70000'], /^serve: not a port: 70000\n$/],
    [['--port=-1'], /^serve: not a port: -1\n$/],
    [['--port'], /^serve: --port needs a value\n$/],
    [['--host'], /^serve: --host needs a value\n$/],
    [['--host', 'example.invalid'], /^serve: not an IP address: example\.invalid\n$/],
    [['--host', '127.0.0.300'], /^serve: not an IP address: 127\.0\.0\.300\n$/],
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
