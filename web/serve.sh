#!/usr/bin/env bash
# Builds the WebAssembly module when needed and serves the page on
# 127.0.0.1 (port 8080 unless --port N is given; another address only when
# --host names it).
#
#   web/serve.sh [--port N] [--host ADDRESS]
set -euo pipefail
web=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! command -v node > /dev/null; then
  echo "serve: node is needed to serve the page (apt-get install nodejs)" >&2
  exit 1
fi
"$web/build_wasm.sh" > /dev/null
# The graph view's layout library comes from the locked npm install.
if [ ! -f "$web/../node_modules/@dagrejs/dagre/package.json" ]; then
  (cd "$web/.." && npm ci --omit=dev --no-audit --no-fund > /dev/null) ||
    echo "serve: npm ci failed; the graph view needs node_modules (npm ci)" >&2
fi
exec node "$web/serve.mjs" "$@"
