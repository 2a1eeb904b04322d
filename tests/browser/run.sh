#!/usr/bin/env bash
# The browser build's tests, from a fresh machine on: installs emscripten,
# chromium and node when missing (apt-get), installs the pinned driver
# (npm ci), builds the WebAssembly module, then runs the node-only checks
# (WebAssembly against the native tool) and the page's tests in Chromium.
#
#   tests/browser/run.sh
#
# NEMRIK_NATIVE: the native tools to compare with, separated by ':'.
# Without it: the x86-64 and x86-32 tools that ./test.sh builds, when they
# are up to date, else the x86-64 tool built here in build/h5.
# NEMRIK_CHROMIUM: the browser to drive instead of chromium on PATH.
set -euo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"
cd "$NEMRIK_ROOT"

need=(emscripten ninja-build)
[ -n "${NEMRIK_CHROMIUM:-}" ] || command -v chromium > /dev/null || need+=(chromium)
command -v node > /dev/null || need+=(nodejs)
command -v strace > /dev/null || need+=(strace) # the server test traces what it opens
command -v npm > /dev/null || need+=(npm)
ensure_packages "${need[@]}"

echo "== npm ci"
mkdir -p build/h5
if ! npm ci --no-audit --no-fund > build/h5/npm.log 2>&1; then
  cat build/h5/npm.log >&2
  exit 1
fi

echo "== WebAssembly build"
web/build_wasm.sh

if [ -z "${NEMRIK_NATIVE:-}" ]; then
  # The x86-64 and x86-32 tools of ./test.sh when they are up to date with
  # the sources (a dry run of their build has nothing to do), else a build
  # of our own.
  tools=()
  for b in x64 x32; do
    if [ -x "build/$b/nemrik" ] && [ -f "build/$b/build.ninja" ] &&
        ninja -C "build/$b" -n nemrik 2> /dev/null | grep -q 'no work to do'; then
      tools+=("$NEMRIK_ROOT/build/$b/nemrik")
    fi
  done
  if [ ${#tools[@]} -eq 0 ]; then
    echo "== native build (build/h5)"
    ensure_build_tools
    build build/h5 -DCMAKE_BUILD_TYPE=Release -DNEMRIK_WERROR=ON -DNEMRIK_TESTS=OFF
    tools=("$NEMRIK_ROOT/build/h5/nemrik")
  fi
  NEMRIK_NATIVE=$(IFS=:; echo "${tools[*]}")
  export NEMRIK_NATIVE
fi
echo "native: $NEMRIK_NATIVE"

echo "== node and browser tests"
exec node --test --test-concurrency=1 tests/browser/wasm_parity.test.mjs \
  tests/browser/serve.test.mjs tests/browser/page*.test.mjs
