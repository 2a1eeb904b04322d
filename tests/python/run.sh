#!/usr/bin/env bash
# The Python package's tests, from a fresh Debian machine on: installs
# Debian's Python toolchain when missing (apt-get), builds the wheel offline
# with pip and the system's setuptools, installs it into a virtual
# environment that sees the system's packages (pytest, dask.distributed,
# mypy, capstone) and runs pytest there; then runs the listing tests again with the
# module and the library built under the sanitizers.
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
  python3-pytest python3-distributed python3-mypy python3-capstone binutils

python=/usr/bin/python3
out=$NEMRIK_ROOT/build/python
tests=$NEMRIK_ROOT/tests/python

# wheel LOG DIST SOURCE: builds the package in SOURCE into DIST, quietly.
wheel() {
  if ! "$python" -m pip wheel --no-build-isolation --no-deps --no-index -w "$2" "$3" > "$1" 2>&1; then
    cat "$1" >&2
    return 1
  fi
}

# venv DIR WHEEL: a fresh virtual environment with the wheel installed.
venv() {
  "$python" -m venv --clear --system-site-packages "$1"
  "$1/bin/python" -m pip install -q --no-index --no-deps "$2"
}

# run_pytest VENV ARGS...: pytest with the environment's Python, from the
# build folder, so that nothing but the installed package is found under
# the name nemrik. Any failure fails, "no tests ran" (5) as well.
run_pytest() {
  local env=$1
  shift
  (cd "$out" && "$env/bin/python" -m pytest -p no:cacheprovider -q -rs "$@")
}

echo "== wheel"
# setuptools' own build folder, python/build, keeps no module of other flags.
rm -rf "$out/dist" "$out/asan" python/build
mkdir -p "$out/asan"
# The library's CMake tree, kept across runs.
CFLAGS=-Werror NEMRIK_BUILD_DIR=$out/library wheel "$out/wheel.log" "$out/dist" ./python
wheels=("$out"/dist/nemrik-*.whl)
NEMRIK_WHEEL=${wheels[0]}
export NEMRIK_WHEEL
echo "built $(basename "$NEMRIK_WHEEL")"
venv "$out/venv" "$NEMRIK_WHEEL"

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
NEMRIK_BUILD_DIR=$out/library run_pytest "$out/venv" "$@" "$tests"

# The module and the library under AddressSanitizer and
# UndefinedBehaviorSanitizer, loaded into Debian's Python; built from a copy
# of python/ (with the source tree named by NEMRIK_ROOT) so that its build
# folder is its own. Without the address-space limit of the out-of-memory
# tests, which the sanitizer's shadow memory does not fit in.
echo "== pytest, sanitized module"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cp -r python "$out/asan/src"
rm -rf "$out/asan/src/build"
CFLAGS="-Werror $sanitize" LDFLAGS="-fsanitize=address,undefined" \
  NEMRIK_BUILD_DIR=$out/asan-library NEMRIK_CMAKE_ARGS="-DNEMRIK_SANITIZE=ON" \
  wheel "$out/asan/wheel.log" "$out/asan/dist" "$out/asan/src"
venv "$out/asan/venv" "$out"/asan/dist/nemrik-*.whl
nm -u "$out"/asan/venv/lib/python3*/site-packages/nemrik/_nemrik*.so > "$out/asan/undefined.txt"
if ! grep -q __asan_ "$out/asan/undefined.txt"; then
  echo "the sanitized module is not instrumented" >&2
  exit 1
fi
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_pytest "$out/asan/venv" -k "not no_memory" \
  "$tests/test_listing.py" "$tests/test_native.py" "$tests/test_threads.py" \
  "$tests/test_instructions.py" "$tests/test_files.py" "$tests/test_text.py"
