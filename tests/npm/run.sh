#!/usr/bin/env bash
# The npm package's tests, from a fresh machine on: builds the package and
# packs it, installs the tarball into an empty project without the registry
# (the package has no dependencies), then runs tests/npm/package.test.mjs
# there: node against the native tool, a page bundled with esbuild in
# Chromium, the type check of a TypeScript consumer, argument errors and
# memory. Installs what is missing (apt-get, npm ci for the driver, the
# bundler and the type checker).
#
#   tests/npm/run.sh
#
# NEMRIK_NATIVE: the native tool to compare with; by default the x86-64
# tool of ./test.sh (build/x64/nemrik), built when it is missing.
set -euo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"
cd "$NEMRIK_ROOT"

need=(emscripten ninja-build python3-capstone)
[ -n "${NEMRIK_CHROMIUM:-}" ] || command -v chromium > /dev/null || need+=(chromium)
command -v node > /dev/null || need+=(nodejs)
command -v npm > /dev/null || need+=(npm)
ensure_packages "${need[@]}"

work=$NEMRIK_ROOT/build/npm
mkdir -p "$work"
run_logged() { # LOG COMMAND...: runs the command, showing its output only when it fails
  local log=$1
  shift
  if ! "$@" > "$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

echo "== npm ci"
run_logged "$work/npm-ci.log" npm ci --no-audit --no-fund

if [ -z "${NEMRIK_NATIVE:-}" ]; then
  echo "== native build (build/x64)"
  ensure_build_tools
  build build/x64 -DNEMRIK_WERROR=ON -DCMAKE_BUILD_TYPE=Release
  NEMRIK_NATIVE=$NEMRIK_ROOT/build/x64/nemrik
fi
export NEMRIK_NATIVE
echo "native: $NEMRIK_NATIVE"

echo "== npm pack (builds the .wasm)"
rm -f "$work"/nemrik-*.tgz
# The package's own folder installs from its lock file, as on a fresh
# machine, before it packs.
(cd npm && run_logged "$work/pack.log" npm ci --no-audit --no-fund &&
  run_logged "$work/pack.log" npm pack --pack-destination "$work")
tarball=$(ls "$work"/nemrik-*.tgz)
echo "$tarball"

echo "== install into an empty project, offline"
project=$work/project
rm -rf "$project"
mkdir -p "$project"
printf '{ "name": "nemrik-consumer", "private": true, "type": "module" }\n' > "$project/package.json"
cp tests/npm/consumer/* "$project/"
(cd "$project" && run_logged "$work/install.log" npm install --offline --no-audit --no-fund "$tarball")

echo "== package tests"
NEMRIK_NPM_PROJECT=$project NEMRIK_NPM_TARBALL=$tarball \
  exec node --test --test-concurrency=1 tests/npm/package.test.mjs tests/npm/utf8.test.mjs \
    tests/npm/esbuild.test.mjs tests/npm/pasted.test.mjs
