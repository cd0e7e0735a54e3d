#!/usr/bin/env bash
# Builds the unit tests with clang (preset "clang": the locking annotations
# checked at compile time, -Werror=thread-safety) and runs them, in shards
# side by side, each judged by its JSON report. Prints one
# "[CLANG] unit tests: N passed, N failed, N skipped" line; exit status 1 when
# the build or any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
hx_need_node
bin="$PWD/build/clang"
[ -f "$bin/build.ninja" ] || cmake --preset clang >/dev/null
echo "[CLANG] Building the unit tests (clang++, -Werror=thread-safety)"
if ! cmake --build --preset clang --target hoardex_tests; then
  echo "[CLANG] unit tests: 0 passed, 1 failed, 0 skipped"
  exit 1
fi
shards="${HOARDEX_CLANG_SHARDS:-4}"
logs="$bin/test-logs"
rm -rf "$logs" && mkdir -p "$logs"
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i timeout 900 \
    "$bin/tests/hoardex_tests" --gtest_brief=1 --gtest_output="json:$logs/report-$i.json" >"$logs/shard-$i.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
reports=()
for ((i = 0; i < shards; i++)); do reports+=("$logs/report-$i.json"); done
if ! node scripts/test-summary.mjs CLANG --kind unit "${reports[@]}"; then
  for ((i = 0; i < shards; i++)); do
    if [ ! -f "$logs/report-$i.json" ] || grep -q '\[  FAILED  \]' "$logs/shard-$i.log"; then cat "$logs/shard-$i.log"; fi
  done
  exit 1
fi
