#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh dev
mkdir -p build
ctest --preset dev -j "$(nproc)" | tee build/ctest-summary.log
# The Windows build, its unit tests and a smoke test of hoardex.exe under Wine.
scripts/build.sh windows
scripts/wine-tests.sh | tee build/wine-summary.log
# The installer's zip: built, and laid out as the installed program expects.
scripts/package-windows.sh
version="$(head -n1 database/VERSION | tr -d '[:space:]')"
listing=$(cmake -E tar tf "build/windows/hoardex-windows-$version.zip")
for f in hoardex.exe version.txt _internal/web/index.html _internal/web/overlay.html \
  "_internal/database/sc_data_$version.db" "_internal/database/hoardex_patch_$version.json"; do
  grep -qx "$f" <<<"$listing" || { echo "[PACKAGE] $f is not in the zip" >&2; exit 1; }
done
# One closing line for the whole run (every step above stops the script on a failure).
linux=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' build/ctest-summary.log | tail -1)
wine=$(sed -n 's/^\[WINE\] unit tests: \([0-9]*\) passed, 0 failed.*/\1/p' build/wine-summary.log | tail -1)
echo "all: $(( ${linux:-0} + ${wine:-0} )) passed, 0 failed"
