#!/usr/bin/env bash
# Fetches the library sources the Windows build compiles itself, from Debian's
# own source packages (apt-get source), into build/third_party/ (never
# committed). Quick when they are already there.
#   sqlite/     sqlite3.c + sqlite3.h, the amalgamation made from sqlite3
#   cpp-httplib/httplib.h, the full header-only library from cpp-httplib
#   pcre2/      the pcre2 source tree, built by CMake with the program
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
dest="$PWD/build/third_party"
mkdir -p build
log="$PWD/build/setup.log"  # shared with setup.sh, which names it on a failure

if [ -f "$dest/sqlite/sqlite3.c" ] && [ -f "$dest/cpp-httplib/httplib.h" ] && [ -f "$dest/pcre2/CMakeLists.txt" ]; then
  exit 0
fi
fail() {
  echo "[SETUP] ERROR: $1; its output is in $log (last lines below)" >&2
  tail -n 20 "$log" >&2
  exit 1
}

# apt-get source needs deb-src entries; add them for the suites already used.
if [ -z "$(apt-cache showsrc sqlite3 2>/dev/null)" ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      | $SUDO tee /etc/apt/sources.list.d/hoardex-deb-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      | $SUDO tee /etc/apt/sources.list.d/hoardex-deb-src.list >/dev/null
  fi
  echo "[SETUP] Adding deb-src entries for the configured suites: apt-get source needs them"
  $SUDO apt-get update >>"$log" 2>&1 || fail "apt-get update failed"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Newest version first; a mirror may list a source version it does not hold,
# so the older ones of the same suite are tried in turn.
fetch() {
  local pkg="$1" reason="$2" v
  for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/{print $2}' | sort -Vr -u); do
    if (cd "$work" && apt-get source "$pkg=$v" >>"$log" 2>&1); then
      echo "[SETUP] Fetched the $pkg $v source into build/third_party: $reason"
      return 0
    fi
  done
  fail "apt-get source $pkg failed"
}
fetch sqlite3 "the Windows build compiles SQLite from it"
fetch cpp-httplib "the Windows build needs the full header"
fetch pcre2 "the Windows build compiles PCRE2 from it"

mkdir -p "$dest"
rm -rf "$dest/sqlite" "$dest/cpp-httplib" "$dest/pcre2"

# The amalgamation is generated from the full source tree (needs tclsh).
src=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -1)
mkdir -p "$src/bld"
(cd "$src/bld" && ../configure --disable-tcl && make -j"$(nproc)" sqlite3.c) >>"$log" 2>&1 \
  || fail "generating SQLite's amalgamation failed"
mkdir -p "$dest/sqlite"
cp "$src/bld/sqlite3.c" "$src/bld/sqlite3.h" "$dest/sqlite/"

src=$(find "$work" -maxdepth 1 -type d -name 'cpp-httplib-*' | head -1)
mkdir -p "$dest/cpp-httplib"
cp "$src/httplib.h" "$src/LICENSE" "$dest/cpp-httplib/"

src=$(find "$work" -maxdepth 1 -type d -name 'pcre2-*' | head -1)
mv "$src" "$dest/pcre2"
