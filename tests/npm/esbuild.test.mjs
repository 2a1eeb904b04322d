// The package bundled with esbuild as its README says: the program imports
// 'nemrik/nemrik.wasm', `--loader:.wasm=file` copies the module next to the
// bundle under a hashed name and gives its path, and the program hands
// that path, resolved against the bundle, to loadNemrik. The bundle then
// runs from any folder in node, and from a plain static server in
// Chromium. Also: npm pack builds the .wasm once. Run through
// tests/npm/run.sh (NEMRIK_NPM_PROJECT: the project with the tarball
// installed).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, root } from '../browser/harness.mjs';

const project = process.env.NEMRIK_NPM_PROJECT;
if (!project) throw new Error('run through tests/npm/run.sh (NEMRIK_NPM_PROJECT is unset)');
const packagedWasm = fs.readFileSync(path.join(project, 'node_modules', 'nemrik', 'nemrik.wasm'));

const code = '558BEC5DC3';
const listing = '00401000|55|push ebp|1|#00401001|8BEC|mov ebp, esp|2|#' +
  '00401003|5D|pop ebp|1|#00401004|C3|ret|1|Pop IP#';

// The program of the README: it lists `code` and shows the listing.
const app = `import { loadNemrik } from 'nemrik';
import wasm from 'nemrik/nemrik.wasm';

const nemrik = await loadNemrik(new URL(wasm, import.meta.url));
const listing = nemrik.disasm('${code}');
if (typeof document === 'undefined') console.log(listing);
else document.getElementById('out').textContent = listing;
`;
fs.writeFileSync(path.join(project, 'esbuild-app.js'), app);

// bundle(PLATFORM, OPTIONS): esbuild's build of the program into a fresh
// folder of the project; gives the folder and the files it holds.
async function bundle(platform, options = {}) {
  const esbuild = await import('esbuild');
  const outdir = path.join(project, `dist-esbuild-${platform}`);
  fs.rmSync(outdir, { recursive: true, force: true });
  await esbuild.build({
    absWorkingDir: project,
    entryPoints: ['esbuild-app.js'],
    bundle: true,
    format: 'esm',
    platform,
    outdir,
    logLevel: 'silent',
    ...options,
  });
  return { outdir, files: fs.readdirSync(outdir).sort() };
}

const wasmOption = { loader: { '.wasm': 'file' } };

describe('esbuild with --loader:.wasm=file', () => {
  test('without the loader esbuild stops and names the .wasm', async () => {
    await assert.rejects(bundle('neutral'), (err) => {
      assert.match(err.message, /No loader is configured for "\.wasm" files: node_modules\/nemrik\/nemrik\.wasm/);
      return true;
    });
  });

  test('the bundle and the packaged .wasm, hashed, beside it', async () => {
    const { outdir, files } = await bundle('node', wasmOption);
    assert.equal(files.length, 2, files.join(', '));
    assert.equal(files[0], 'esbuild-app.js');
    assert.match(files[1], /^nemrik-[A-Z0-9]{8}\.wasm$/);
    assert.ok(fs.readFileSync(path.join(outdir, files[1])).equals(packagedWasm));
  });

  test('node runs the bundle from a folder without node_modules', async () => {
    const { outdir } = await bundle('node', wasmOption);
    const away = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-esbuild-'));
    try {
      fs.cpSync(outdir, away, { recursive: true });
      const out = execFileSync(process.execPath, [path.join(away, 'esbuild-app.js')],
        { cwd: os.tmpdir(), encoding: 'utf8' });
      assert.equal(out, `${listing}\n`);
    } finally {
      fs.rmSync(away, { recursive: true, force: true });
    }
  });
});

describe('the browser bundle on a static server, in Chromium', () => {
  let server;
  let browser;
  let files;

  before(async () => {
    const built = await bundle('browser', wasmOption);
    files = built.files;
    fs.writeFileSync(path.join(built.outdir, 'index.html'), '<!doctype html><meta charset="utf-8">' +
      '<title>nemrik bundled by esbuild</title><link rel="icon" href="data:,">' +
      '<script type="module" src="esbuild-app.js"></script><pre id="out">loading</pre>\n');
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
    server = http.createServer((req, res) => {
      const name = req.url === '/' ? 'index.html' : req.url.slice(1);
      const file = path.join(built.outdir, name);
      if (!/^[\w.-]+$/.test(name) || !fs.existsSync(file)) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': types[path.extname(name)] }).end(fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  test('the page lists the code with the hashed .wasm and asks for nothing else', async () => {
    const page = await browser.context.newPage();
    const origin = `http://127.0.0.1:${server.address().port}`;
    const requests = [];
    const problems = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`${origin}/`);
    await page.getByText(listing).waitFor();
    assert.deepEqual(problems, []);
    const wasm = files.find((f) => f.endsWith('.wasm'));
    assert.deepEqual(requests.sort(), [`${origin}/`, `${origin}/esbuild-app.js`,
      `${origin}/${wasm}`].sort());
    await page.close();
  });
});

test('npm pack builds the .wasm once', () => {
  const out = execFileSync('npm', ['pack', '--dry-run', '--foreground-scripts'],
    { cwd: path.join(root, 'npm'), encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(out.split('\n').filter((line) => line.startsWith('> nemrik@') &&
    line.endsWith(' build')).length, 1, out);
});
