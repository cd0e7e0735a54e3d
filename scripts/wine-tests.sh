#!/usr/bin/env bash
# Runs the Windows build under Wine: the unit tests, then the smoke test of
# hoardex.exe (tests/wine/, Node's test runner with the black-box harness). Headless, with a scratch Wine prefix in
# the build folder, so nothing outside build/windows is touched.
# Every part runs to its end; each prints its "[WINE] ... tests: N passed,
# N failed, N skipped" line, and the exit status is 1 when any part failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
hx_need_node
bin="$PWD/build/windows"
[ -f "$bin/tests/hoardex_tests.exe" ] || { echo "[WINE] $bin/tests/hoardex_tests.exe missing: build the windows preset first" >&2; exit 1; }

export WINEPREFIX="$bin/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts (nothing here needs .NET or an HTML engine),
# and no debugger on a crash: the crash fails the run instead of hanging it.
export WINEDLLOVERRIDES="mscoree,mshtml=,winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

start=$(date +%s)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "[WINE] Creating the Wine prefix (first run only)..."
  timeout 300 sh -c "wineboot -i && wineserver -w" >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "[WINE] wineboot could not create $WINEPREFIX" >&2; exit 1; }
fi
# Wine's null display driver: real windows, styles and icons without any X
# server, so the window calls are tested headless.
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
fi
# One persistent wineserver for every run below, stopped at the end.
wineserver -p 2>/dev/null || true  # already running is as good
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Tests that cannot hold on Windows, each with its reason:
#   Options.FolderDialog*  drive zenity through fake shell scripts on PATH; on
#                          Windows the folder dialog is the common item dialog,
#                          which would wait for a person
#   HttpsStalled.*         a server that accepts and never answers: Wine's
#                          WinHTTP applies no timeout to the TLS handshake and
#                          a close from another thread does not end it, so
#                          both hang here (Windows documents both to end it)
filter="${HOARDEX_WINE_GTEST_FILTER:-*-Options.FolderDialog*:HttpsStalled.*}"
# Shards of the one test binary side by side (the tests are independent: on
# Linux ctest runs each in its own process). Each shard is judged by its JSON
# report, not its exit code: a crash under Wine can still end with status 0,
# and then no report is written.
shards="${HOARDEX_WINE_SHARDS:-$(nproc)}"
(( shards > 8 )) && shards=8
logs="$bin/wine-logs"
rm -rf "$logs" && mkdir -p "$logs"
echo "[WINE] Unit tests (hoardex_tests.exe --gtest_filter=$filter, $shards shards)"
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i timeout 900 \
    wine "$bin/tests/hoardex_tests.exe" --gtest_filter="$filter" --gtest_brief=1 \
    --gtest_output="json:Z:$logs/report-$i.json" >"$logs/shard-$i.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
status=0
reports=()
for ((i = 0; i < shards; i++)); do reports+=("$logs/report-$i.json"); done
if ! node scripts/test-summary.mjs WINE --kind unit "${reports[@]}"; then
  status=1
  for ((i = 0; i < shards; i++)); do  # the logs of the shards that failed or crashed
    if [ ! -f "$logs/report-$i.json" ] || grep -q '\[  FAILED  \]' "$logs/shard-$i.log"; then cat "$logs/shard-$i.log"; fi
  done
fi

echo "[WINE] Win32 tests (hoardex_win32_tests.exe)"
timeout 300 wine "$bin/tests/hoardex_win32_tests.exe" --gtest_brief=1 --gtest_output="json:Z:$logs/win32.json" || true
node scripts/test-summary.mjs WINE --kind Win32 "$logs/win32.json" || status=1

echo "[WINE] Smoke test of hoardex.exe"
HOARDEX_EXE="$bin/hoardex.exe" timeout 300 node --test --test-reporter=tap --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$logs/smoke.xml" tests/wine/*.test.mjs || true
node scripts/test-summary.mjs WINE --kind smoke "$logs/smoke.xml" || status=1
echo "[WINE] Done in $(( $(date +%s) - start )) s."
exit $status
