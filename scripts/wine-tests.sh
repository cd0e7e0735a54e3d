#!/usr/bin/env bash
# Runs the Windows build under Wine: the unit tests, then the smoke test of
# hoardex.exe (tests/wine/, Node's test runner with the black-box harness). Headless, with a scratch Wine prefix in
# the build folder, so nothing outside build/windows is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/build/windows"
[ -f "$bin/tests/hoardex_tests.exe" ] || { echo "[WINE] $bin/tests/hoardex_tests.exe missing: build the windows preset first" >&2; exit 1; }

export WINEPREFIX="$bin/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts: nothing here needs .NET or an HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

start=$(date +%s)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "[WINE] Creating the Wine prefix (first run only)..."
  timeout 300 sh -c "wineboot -i && wineserver -w" >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "[WINE] wineboot could not create $WINEPREFIX" >&2; exit 1; }
fi
# One persistent wineserver for every run below, stopped at the end.
wineserver -p 2>/dev/null || true  # already running is as good
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Tests that cannot hold on Windows, each with its reason:
#   Options.FolderDialog*  drive zenity through fake shell scripts on PATH; on
#                          Windows the folder dialog is the common item dialog,
#                          which would wait for a person
filter="${HOARDEX_WINE_GTEST_FILTER:-*-Options.FolderDialog*}"
echo "[WINE] Unit tests (hoardex_tests.exe --gtest_filter=$filter)"
# Judged by the report, not the exit code: a crash under Wine can still end
# with status 0, and then no report is written.
report="$bin/wine-unit-report.json"
rm -f "$report"
timeout 900 wine "$bin/tests/hoardex_tests.exe" --gtest_filter="$filter" --gtest_brief=1 \
  --gtest_output="json:Z:$report" || true
node -e '
  const fs = require("fs");
  const file = process.argv[1];
  if (!fs.existsSync(file)) { console.error("[WINE] the unit tests wrote no report: they crashed"); process.exit(1); }
  const r = JSON.parse(fs.readFileSync(file, "utf8"));
  const failed = r.failures + r.errors;
  console.log(`[WINE] unit tests: ${r.tests - failed} passed, ${failed} failed`);
  process.exit(failed === 0 && r.tests > 0 ? 0 : 1);
' "$report"

echo "[WINE] Smoke test of hoardex.exe"
HOARDEX_EXE="$bin/hoardex.exe" timeout 300 node --test tests/wine/
echo "[WINE] Done in $(( $(date +%s) - start )) s."
