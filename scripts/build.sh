#!/usr/bin/env bash
# Configures (once) and builds a preset; incremental after the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
# A cross build takes its seed database from the native build's tool.
if [ "$preset" = windows ]; then
  [ -f build/dev/build.ninja ] || cmake --preset dev >/dev/null
  cmake --build --preset dev --target hoardex_seedgen >/dev/null
fi
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
