#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh dev
ctest --preset dev -j "$(nproc)"
# The Windows build, its unit tests and a smoke test of hoardex.exe under Wine.
scripts/build.sh windows
scripts/wine-tests.sh
