#!/usr/bin/env bash
# The Python package's tests, from a fresh Debian machine on: installs
# Debian's Python toolchain when missing (apt-get), builds the wheel offline
# with pip and the system's setuptools, installs it into a virtual
# environment that sees the system's packages (pytest, dask.distributed,
# mypy) and runs pytest there.
#
#   tests/python/run.sh [PYTEST ARGS...]
#
# NEMRIK_NATIVE: the native tool the listings are compared with. Without
# it: the x86-64 tool that ./test.sh builds when it is up to date, else one
# built here in build/python/native.
set -euo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"
cd "$NEMRIK_ROOT"

ensure_build_tools
ensure_packages python3-dev python3-pip python3-setuptools python3-wheel python3-venv \
  python3-pytest python3-distributed python3-mypy binutils

python=/usr/bin/python3
out=$NEMRIK_ROOT/build/python
mkdir -p "$out"
# The library's CMake tree, shared by every build of the package here.
export NEMRIK_BUILD_DIR=$out/library

echo "== wheel"
rm -rf "$out/dist"
if ! CFLAGS=-Werror "$python" -m pip wheel --no-build-isolation --no-deps --no-index \
    -w "$out/dist" ./python > "$out/wheel.log" 2>&1; then
  cat "$out/wheel.log" >&2
  exit 1
fi
wheels=("$out"/dist/nemrik-*.whl)
NEMRIK_WHEEL=${wheels[0]}
export NEMRIK_WHEEL
echo "built $(basename "$NEMRIK_WHEEL")"

echo "== virtual environment"
"$python" -m venv --clear --system-site-packages "$out/venv"
"$out/venv/bin/python" -m pip install -q --no-index --no-deps "$NEMRIK_WHEEL"

if [ -z "${NEMRIK_NATIVE:-}" ]; then
  if [ -x build/x64/nemrik ] && [ -f build/x64/build.ninja ] &&
      ninja -C build/x64 -n nemrik 2> /dev/null | grep -q 'no work to do'; then
    NEMRIK_NATIVE=$NEMRIK_ROOT/build/x64/nemrik
  else
    echo "== native build (build/python/native)"
    build "$out/native" -DCMAKE_BUILD_TYPE=Release -DNEMRIK_WERROR=ON -DNEMRIK_TESTS=OFF
    NEMRIK_NATIVE=$out/native/nemrik
  fi
  export NEMRIK_NATIVE
fi
echo "native: $NEMRIK_NATIVE"

echo "== pytest"
# From the build folder, so that nothing but the installed package is found
# under the name nemrik. Any failure fails, "no tests ran" (5) as well.
cd "$out"
"$out/venv/bin/python" -m pytest -p no:cacheprovider -q "$@" "$NEMRIK_ROOT/tests/python"
