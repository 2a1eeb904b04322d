// What the browser tests share: the repository's paths, the WebAssembly
// build, the native tool, the page's server and a Chromium driven by
// Playwright.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const wasmDir = process.env.NEMRIK_WASM_DIR || path.join(root, 'build', 'wasm');
export const wasmFile = path.join(wasmDir, 'nemrik.wasm');

export async function loadRuntime() {
  const { loadNemrik } = await import(path.join(root, 'npm', 'nemrik.js'));
  return loadNemrik(fs.readFileSync(wasmFile));
}

// The native tools to compare with: NEMRIK_NATIVE (a list of paths
// separated by ':'), else the x86-64 and x86-32 builds of ./test.sh that
// exist, else the tool of build/h5.
export function nativeTools() {
  if (process.env.NEMRIK_NATIVE) return process.env.NEMRIK_NATIVE.split(':').filter(Boolean);
  const found = ['x64', 'x32']
    .map((b) => path.join(root, 'build', b, 'nemrik'))
    .filter((p) => fs.existsSync(p));
  return found.length ? found : [path.join(root, 'build', 'h5', 'nemrik')];
}

// The native listing of a text (a string, written as UTF-8, or bytes), with
// the tool's own cleaning of the text unless exact. `args`, when given, are
// the tool's arguments instead (the text is still its standard input).
export function nativeListing(tool, text, { exact = true, args = null } = {}) {
  return new Promise((resolve, reject) => {
    args ??= exact ? ['--exact', '--raw', '-'] : ['--raw', '-'];
    const child = spawn(tool, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) reject(new Error(`${tool} exited with ${code}: ${Buffer.concat(err)}`));
      else resolve(Buffer.concat(out).toString('utf8'));
    });
    child.stdin.on('error', () => {}); // a tool that reads a file leaves its input alone
    child.stdin.end(typeof text === 'string' ? Buffer.from(text, 'utf8') : text);
  });
}

// Runs fn over the items, at most limit at a time, keeping their order.
export async function mapLimit(items, limit, fn) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await fn(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

// The inputs of the decoder's test vectors that start at 00401000, blanks
// removed, as the vector files give them.
export function vectorInputs() {
  const dir = path.join(root, 'tests', 'data');
  const inputs = [];
  for (const name of fs.readdirSync(dir).filter((f) => f.endsWith('.txt')).sort()) {
    for (const line of fs.readFileSync(path.join(dir, name), 'utf8').split('\n')) {
      const t = line.trim();
      const arrow = t.indexOf(' => ');
      if (!t || t.startsWith('#') || arrow < 0) continue;
      const left = t.slice(0, arrow).trim();
      if (left.startsWith('@')) continue;
      inputs.push({ name: `${name}: ${left}`, text: left.replace(/[ \t]/g, '') });
    }
  }
  return inputs;
}

// xorshift32, so that every run draws the same inputs.
export function random(seed = 2463534242) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x;
  };
}

// n pseudo-random bytes of machine code.
export function randomBytes(n, seed) {
  const next = random(seed);
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; ++i) b[i] = next() & 0xff;
  return b;
}

// Starts web/serve.mjs on a free port; resolves to { url, stop }.
export function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(root, 'web', 'serve.mjs'), '--port', '0',
      '--wasm-dir', wasmDir], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) {
        resolve({
          url: m[0],
          port: Number(m[1]),
          stop: () => new Promise((r) => { child.once('close', r); child.kill('SIGTERM'); }),
        });
      }
    });
    child.on('close', (code) => reject(new Error(`serve.mjs exited with ${code}: ${err}`)));
  });
}

// Debian's chromium: NEMRIK_CHROMIUM, else chromium on PATH.
export function chromiumPath() {
  if (process.env.NEMRIK_CHROMIUM) return process.env.NEMRIK_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set NEMRIK_CHROMIUM)');
}

// NEMRIK_TEST_TIMEOUT_MS shortens it while a test is being mended.
export const kHangGuardMs = Number(process.env.NEMRIK_TEST_TIMEOUT_MS) || 10 * 60_000;

// A browser with a fresh profile; resolves to { context, close }.
export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // The sandbox needs an unprivileged user; only root goes without it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args,
    viewport: { width: 1280, height: 860 },
  });
  // Every wait of the tests is on a state of the page (an attribute, a text,
  // an element); the time limit only stops a test that hangs, and is far
  // beyond what a loaded machine needs.
  context.setDefaultTimeout(kHangGuardMs);
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
