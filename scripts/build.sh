#!/usr/bin/env bash
# Configures (once) and builds a preset; incremental after the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
preset="${1:-dev}"
# Configured once, and again when the Node that env.sh chose is not the one
# the build tree has cached (a tree configured before setup installed it).
node_now="$(command -v node || true)"
configure() {
  if [ ! -f "build/$1/build.ninja" ] || ! grep -qxF "HOARDEX_NODE:FILEPATH=$node_now" "build/$1/CMakeCache.txt"; then
    cmake --preset "$1" ${node_now:+-DHOARDEX_NODE:FILEPATH="$node_now"} >/dev/null
  fi
}
# A cross build runs the native build's tools (seed database, payload).
if [ "$preset" = windows ]; then
  configure dev
  cmake --build --preset dev >/dev/null
fi
configure "$preset"
cmake --build --preset "$preset"
