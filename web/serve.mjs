// Serves the page, the WebAssembly build and the npm package's bridge
// beside it, with node's own http module and nothing else: the files of
// kServed and no others.
//
//   node web/serve.mjs [--port N] [--host ADDRESS] [--wasm-dir DIR]
//
// It listens on 127.0.0.1 (port 8080) unless --host names another address,
// and then says so. Port 0 takes any free port. Prints the address to open
// once it listens.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(webDir);

// Every file the page loads, by the request path it is asked for: the
// folder it lies in ('web', 'wasm' for the WebAssembly build, 'root' for
// the repository) and its name there. A request for anything else is
// answered 404 without a look at the disk; a page that needs one more file
// gets a line here.
export const kServed = new Map([
  ['/', ['web', 'index.html']],
  ...['index.html', 'style.css', 'theme.js', 'app.js', 'worker.js', 'graph_worker.js', 'graph.js',
    'tokens.js', 'hexinput.js', 'branches.js', 'exports.js', 'blocks.js', 'arrows.js', 'lister.js',
    'list_worker.js', 'sw.js']
    .map((name) => [`/${name}`, ['web', name]]),
  // The npm package's browser module beside the module it loads.
  ...['nemrik.js', 'core.js'].map((name) => [`/wasm/${name}`, ['root', `npm/${name}`]]),
  ['/wasm/nemrik.wasm', ['wasm', 'nemrik.wasm']],
  // Libraries the page uses, from the locked npm install.
  ['/vendor/dagre.js', ['root', 'node_modules/@dagrejs/dagre/dist/dagre.esm.js']],
]);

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
  '.json': 'application/json',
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

// The largest file it sends; the page's files are far smaller.
const kMaxFileBytes = 64 << 20;

function parseArgs(argv) {
  const opts = { port: 8080, host: '127.0.0.1', wasmDir: path.join(root, 'build', 'wasm') };
  for (let i = 0; i < argv.length; ++i) {
    let a = argv[i];
    let inline;
    const eq = a.indexOf('=');
    if (a.startsWith('--') && eq > 0) {
      inline = a.slice(eq + 1);
      a = a.slice(0, eq);
    }
    const value = () => {
      if (inline !== undefined) return inline;
      if (i + 1 >= argv.length) fail(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--port') {
      const p = value();
      if (!/^\d+$/.test(p) || Number(p) > 65535) fail(`not a port: ${p}`);
      opts.port = Number(p);
    } else if (a === '--host') {
      const h = value();
      if (h !== 'localhost' && !net.isIP(h)) fail(`not an IP address: ${h}`);
      opts.host = h;
    } else if (a === '--wasm-dir') {
      opts.wasmDir = path.resolve(value());
    } else if (a === '-h' || a === '--help') {
      process.stdout.write('usage: serve [--port N] [--host ADDRESS]\n' +
        '  --port N        the port (default 8080; 0 for any free port)\n' +
        '  --host ADDRESS  the address to listen on (default 127.0.0.1, this machine only)\n');
      process.exit(0);
    } else {
      fail(`unknown argument: ${argv[i]}`);
    }
  }
  return opts;
}

function fail(message) {
  process.stderr.write(`serve: ${message}\n`);
  process.exit(2);
}

// Answers one request from the table. The folders are resolved once, at the
// start; a file whose real path leaves its folder (a symbolic link out of
// it) is not served.
function handler(folders) {
  return (req, res) => {
    const send = (status, body, headers = {}) => {
      if (res.headersSent) return res.destroy();
      res.writeHead(status, {
        'Content-Type': 'text/plain; charset=utf-8',
        'Cache-Control': 'no-store',
        'Content-Length': Buffer.byteLength(body),
        ...headers,
      });
      res.end(body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      return send(405, 'method not allowed\n', { Allow: 'GET, HEAD' });
    }
    // The path exactly as sent, without its query: nothing is decoded, so
    // that no spelling of a path reaches another file.
    const urlPath = req.url.split(/[?#]/, 1)[0];
    const entry = kServed.get(urlPath);
    if (!entry) return send(404, 'not found\n');
    const [folder, name] = entry;
    const base = folders[folder];
    const file = path.join(base, name);
    fs.realpath(file, (err, real) => {
      if (err?.code === 'ENOENT') return send(404, 'not found\n');
      if (err) return send(500, 'cannot read the file\n');
      if (!real.startsWith(base + path.sep)) return send(404, 'not found\n');
      read(real, (err, body) => {
        if (err) {
          process.stderr.write(`serve: ${urlPath}: ${err.message}\n`);
          return send(500, 'cannot read the file\n');
        }
        const headers = {
          'Content-Type': kTypes[path.extname(name)] ?? 'application/octet-stream',
          'Content-Length': body.length,
          'Content-Security-Policy': kPolicy,
          'X-Content-Type-Options': 'nosniff',
        };
        if (req.method === 'HEAD') {
          res.writeHead(200, { 'Cache-Control': 'no-store', ...headers });
          return res.end();
        }
        send(200, body, headers);
      });
    });
  };
}

// The whole file, read through one descriptor: a regular file or a folder
// (whose read fails), never a device or a pipe, which might not end.
function read(file, done) {
  fs.open(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK,
    (err, fd) => {
      if (err) return done(err);
      const finish = (e, body) => fs.close(fd, () => done(e, body));
      fs.fstat(fd, (err, st) => {
        if (err) return finish(err);
        if (st.isCharacterDevice() || st.isBlockDevice() || st.isFIFO() || st.isSocket()) {
          return finish(new Error('not a file'));
        }
        if (st.size > kMaxFileBytes) return finish(new Error('file too large'));
        const body = Buffer.alloc(st.size);
        let at = 0;
        const next = () => {
          if (at === body.length) return finish(null, body);
          fs.read(fd, body, at, body.length - at, at, (err, n) => {
            if (err) return finish(err);
            if (n === 0) return finish(null, body.subarray(0, at)); // it shrank meanwhile
            at += n;
            next();
          });
        };
        next();
      });
    });
}

// The address as a URL host.
function urlHost(host) {
  return net.isIPv6(host) ? `[${host}]` : host;
}

function serve(opts) {
  const folders = {
    web: fs.realpathSync(webDir),
    wasm: fs.realpathSync(opts.wasmDir),
    root: fs.realpathSync(root),
  };
  const server = http.createServer({
    // A client has this long to send its request line and headers, then
    // the whole request; an idle or stalled connection is closed.
    headersTimeout: 5_000,
    requestTimeout: 10_000,
    keepAliveTimeout: 5_000,
    connectionsCheckingInterval: 1_000,
  }, handler(folders));
  server.setTimeout(10_000, (socket) => socket.destroy());
  server.on('clientError', (err, socket) => {
    // A request that cannot be parsed, a header block too large or a
    // client too slow gets a short answer where the connection still takes
    // one, and the connection is closed.
    const status = { HPE_HEADER_OVERFLOW: 431, ERR_HTTP_REQUEST_TIMEOUT: 408 }[err.code] ?? 400;
    if (!socket.writable || socket.bytesWritten) return socket.destroy();
    socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nConnection: close\r\n` +
      'Content-Length: 0\r\n\r\n');
    socket.setTimeout(1_000, () => socket.destroy());
  });
  server.on('error', (err) => fail(err.message));
  server.listen(opts.port, opts.host, () => {
    const { port } = server.address();
    if (opts.host !== '127.0.0.1') {
      process.stderr.write(`serve: listening on ${opts.host}, not only 127.0.0.1: whoever reaches ` +
        'that address can open the page\n');
    }
    process.stdout.write(`Nemrik is served at http://${urlHost(opts.host)}:${port}/ ` +
      '(Ctrl+C stops it)\n');
  });
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const opts = parseArgs(process.argv.slice(2));
  if (!fs.existsSync(path.join(opts.wasmDir, 'nemrik.wasm'))) {
    fail(`no WebAssembly build in ${opts.wasmDir}: run web/build_wasm.sh first (or web/serve.sh)`);
  }
  serve(opts);
}
