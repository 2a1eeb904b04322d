// Serves the page (web/) and the WebAssembly build (build/wasm/, under
// /wasm/, with the npm package's modules from npm/ beside it) on 127.0.0.1,
// with node's own http module and nothing else.
//
//   node web/serve.mjs [--port N] [--wasm-dir DIR]
//
// Port 0 takes any free port. Prints the address to open once it listens.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(webDir);

function parseArgs(argv) {
  const opts = { port: 8080, wasmDir: path.join(root, 'build', 'wasm') };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--port') {
      const p = value();
      if (!/^\d+$/.test(p) || Number(p) > 65535) fail(`not a port: ${p}`);
      opts.port = Number(p);
    } else if (a.startsWith('--port=')) {
      return parseArgs([...argv.slice(0, i), '--port', a.slice(7), ...argv.slice(i + 1)]);
    } else if (a === '--wasm-dir') {
      opts.wasmDir = path.resolve(value());
    } else if (a === '-h' || a === '--help') {
      process.stdout.write('usage: serve [--port N]   (default 8080; 0 for any free port)\n');
      process.exit(0);
    } else {
      fail(`unknown argument: ${a}`);
    }
  }
  return opts;
}

function fail(message) {
  process.stderr.write(`serve: ${message}\n`);
  process.exit(2);
}

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

// Everything the page loads comes from this server.
const kPolicy = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self'",
  "img-src 'self' data: blob:",
  "connect-src 'self'",
  "worker-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

// Libraries the page uses, served from the locked npm install.
const kVendor = { '/vendor/dagre.js': 'node_modules/@dagrejs/dagre/dist/dagre.esm.js' };

// The file for a request path, or null when it lies outside the served
// folders (or names a folder of the build that is not served).
function resolve(urlPath, wasmDir) {
  let p;
  try {
    p = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (p.includes('\0')) return null;
  let base = webDir;
  if (p === '/') p = '/index.html';
  if (Object.hasOwn(kVendor, p)) return path.join(root, kVendor[p]);
  if (p.startsWith('/wasm/')) {
    base = wasmDir;
    p = p.slice('/wasm'.length);
    if (/^\/[\w-]+\.js$/.test(p)) return path.join(root, 'npm', p);
    if (!/^\/[\w.-]+\.wasm$/.test(p)) return null;
  }
  const file = path.join(base, path.normalize(p));
  if (file !== base && !file.startsWith(base + path.sep)) return null;
  return file;
}

function serve(opts) {
  const server = http.createServer((req, res) => {
    const send = (status, body, type = 'text/plain; charset=utf-8') => {
      res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      res.end(body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(405, 'method not allowed\n');
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = resolve(url.pathname, opts.wasmDir);
    if (!file) return send(404, 'not found\n');
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) return send(404, 'not found\n');
      res.writeHead(200, {
        'Content-Type': kTypes[path.extname(file)] ?? 'application/octet-stream',
        'Content-Length': st.size,
        'Cache-Control': 'no-store',
        'Content-Security-Policy': kPolicy,
        'X-Content-Type-Options': 'nosniff',
      });
      if (req.method === 'HEAD') return res.end();
      fs.createReadStream(file).pipe(res);
    });
  });
  server.on('error', (err) => fail(err.message));
  server.listen(opts.port, '127.0.0.1', () => {
    const { port } = server.address();
    process.stdout.write(`Nemrik is served at http://127.0.0.1:${port}/ (Ctrl+C stops it)\n`);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

const opts = parseArgs(process.argv.slice(2));
if (!fs.existsSync(path.join(opts.wasmDir, 'nemrik.wasm'))) {
  fail(`no WebAssembly build in ${opts.wasmDir}: run web/build_wasm.sh first (or web/serve.sh)`);
}
serve(opts);
