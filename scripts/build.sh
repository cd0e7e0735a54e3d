#!/usr/bin/env bash
# Configures (once) and builds a preset; incremental after the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
preset="${1:-dev}"
# A cross build runs the native build's tools (seed database, payload).
if [ "$preset" = windows ]; then
  [ -f build/dev/build.ninja ] || cmake --preset dev >/dev/null
  cmake --build --preset dev >/dev/null
fi
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
