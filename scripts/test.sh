#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Each test step runs to
# its end even after another failed; the last line counts every test of the run:
#   all: N passed, N failed, N skipped
# and the exit status is 1 when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
scripts/setup.sh
. scripts/env.sh  # again: setup may have just installed the pinned Node
scripts/build.sh dev
hx_need_node
out="$PWD/build/test-reports"
rm -rf "$out" build/dev/test-reports/*.xml
mkdir -p "$out"

passed=0 failed=0 skipped=0
# step NAME COMMAND...: its output goes to the terminal and build/test-reports/NAME.log;
# its "[TAG] ... tests: N passed, N failed, N skipped" lines are added up. A step
# that fails without a failed test in those lines counts as one failure itself.
step() {
  local name="$1" rc=0 p f s
  shift
  "$@" 2>&1 | tee "$out/$name.log" || rc=$?
  read -r p f s < <(sed -nE 's/^\[[A-Z0-9_ ]+\] ([A-Za-z0-9 ]+ )?tests: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/\2 \3 \4/p' \
    "$out/$name.log" | awk '{p+=$1; f+=$2; s+=$3} END {print p+0, f+0, s+0}')
  if ((rc != 0 && f == 0)); then
    echo "[TEST] $name failed (exit status $rc) outside the tests it counts"
    f=1
  fi
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
}

linux_tests() {
  local rc=0
  ctest --preset dev -j "$(nproc)" --output-junit "$out/ctest.xml" || rc=$?
  node scripts/test-summary.mjs LINUX --expand build/dev/test-reports "$out/ctest.xml" || rc=1
  return $rc
}
step linux linux_tests

# The clang build of the unit tests: the locking rules checked by the compiler.
step clang scripts/clang-tests.sh

# The Windows build, its unit tests and a smoke test of hoardex.exe under Wine.
scripts/build.sh windows
step wine scripts/wine-tests.sh

# The installer's zip: built, and laid out as the installed program expects.
package_check() {
  scripts/package-windows.sh || return 1
  local version listing f
  version="$(head -n1 database/VERSION | tr -d '[:space:]')"
  listing=$(cmake -E tar tf "build/windows/hoardex-windows-$version.zip")
  for f in hoardex.exe version.txt _internal/web/index.html _internal/web/overlay.html \
    "_internal/database/sc_data_$version.db" "_internal/database/hoardex_patch_$version.json"; do
    grep -qx "$f" <<<"$listing" || { echo "[PACKAGE] $f is not in the zip" >&2; return 1; }
  done
}
step package package_check

echo "all: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
