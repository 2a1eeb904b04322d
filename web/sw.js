// Keeps the page working offline after the first visit: every file the
// page loads from its own server is kept in a cache when it arrives, and
// served from there when the network fails. The network comes first, so a
// page online always runs the files the server has now.
const kCache = 'nemrik-page';
const kFiles = [
  './', 'index.html', 'style.css', 'theme.js', 'app.js', 'worker.js', 'graph_worker.js',
  'graph.js', 'tokens.js', 'hexinput.js', 'branches.js', 'exports.js', 'blocks.js', 'arrows.js',
  'lister.js', 'list_worker.js',
  'wasm/nemrik.js', 'wasm/core.js', 'wasm/nemrik.wasm', 'vendor/dagre.js',
];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    // One missing file does not stop the others from being kept.
    await Promise.all(kFiles.map((f) => cache.add(f).catch(() => {})));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const res = await fetch(req);
      if (res.ok) await cache.put(req, res.clone());
      return res;
    } catch (err) {
      const hit = await cache.match(req, { ignoreSearch: true });
      if (hit) return hit;
      throw err;
    }
  })());
});
