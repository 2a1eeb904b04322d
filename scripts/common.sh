# Shared by ./nemrik and ./test.sh: installs missing Debian packages and
# configures and builds a tree.

# ensure_packages PACKAGE... : installs the packages that are not installed,
# naming them first. Every apt-get call waits up to ten minutes for the
# package manager's lock when another install holds it, instead of failing.
NEMRIK_APT_LOCK=(-o DPkg::Lock::Timeout=600)
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing with apt-get: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if [ -z "${NEMRIK_APT_UPDATED:-}" ]; then
    "${sudo[@]}" apt-get "${NEMRIK_APT_LOCK[@]}" update -qq >&2 || true
    export NEMRIK_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${NEMRIK_APT_LOCK[@]}" install -y -qq "${missing[@]}" >&2
}

# The packages every build needs.
ensure_build_tools() {
  ensure_packages g++ cmake ninja-build
}

# The sources a build reads: everything but the build trees, the version
# control data, the npm packages and the corpora of the benchmark and the
# fuzzers.
sources_newer_than() {
  find "$NEMRIK_ROOT" \( -path "$NEMRIK_ROOT/build" -o -path "$NEMRIK_ROOT/.git" -o -name node_modules \
    -o -path "$NEMRIK_ROOT/bench/corpus" -o -path "$NEMRIK_ROOT/fuzz/corpus" \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name CMakeLists.txt \
    -o -name '*.cmake' -o -name '*.map' -o -name '*.in' \) -newer "$1" -print -quit
}

# is_built DIR [cmake options...] : whether DIR was built with these options
# and no source changed since (a stamp and one find, no build tool started).
is_built() {
  local dir=$1
  shift
  local options=""
  [ -f "$dir/built" ] && [ -f "$dir/options" ] && { read -r options < "$dir/options" || :; } &&
    [ "$options" = "$*" ] &&
    [ -z "$(sources_newer_than "$dir/built")" ]
}

# build DIR [cmake options...] : configures DIR (again when the options
# changed) and builds it; the output goes to DIR/build.log and is shown only
# when it fails. A successful build leaves the stamp DIR/built, dated from
# before the build started, so that a source saved during the build makes
# the next is_built false.
build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  : > "$dir/built.next"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/options" 2>/dev/null)" != "$*" ]; then
    rm -f "$dir/built"
    if ! cmake -S "$NEMRIK_ROOT" -B "$dir" -G Ninja "$@" > "$dir/build.log" 2>&1; then
      cat "$dir/build.log" >&2
      return 1
    fi
    printf '%s' "$*" > "$dir/options"
  fi
  if ! cmake --build "$dir" > "$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    return 1
  fi
  mv -f "$dir/built.next" "$dir/built"
}
