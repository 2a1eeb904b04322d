# Shared by ./nemrik and ./test.sh: installs missing Debian packages and
# configures and builds a tree.

# ensure_packages PACKAGE... : installs the packages that are not installed.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if [ -z "${NEMRIK_APT_UPDATED:-}" ]; then
    "${sudo[@]}" apt-get update -qq >&2 || true
    export NEMRIK_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

# The packages every build needs.
ensure_build_tools() {
  ensure_packages g++ cmake ninja-build
}

# build DIR [cmake options...] : configures DIR (again when the options
# changed) and builds it; the output goes to DIR/build.log and is shown only
# when it fails.
build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/options" 2>/dev/null)" != "$*" ]; then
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
}
