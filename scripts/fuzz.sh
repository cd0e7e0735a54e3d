#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang-14 from Debian, ASan):
#   scripts/fuzz.sh [seconds]                 the listener's line parser
#   scripts/fuzz.sh TARGET [seconds]          one target (list: scripts/fuzz.sh list)
#   scripts/fuzz.sh all [seconds]             every target in turn, each for [seconds]
# (default 600 s; corpora grow in build/fuzz/corpus/TARGET, findings land in
# build/fuzz/findings/; a finding stops the run with libFuzzer's status)
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(line_parser host_request host_gate static_path json_text ini payload csv)
target=line_parser
if [ $# -gt 0 ] && ! [[ "$1" =~ ^[0-9]+$ ]]; then
  target="$1"
  shift
fi
if [ "$target" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
if [ "$target" != all ] && ! printf '%s\n' "${targets[@]}" | grep -qx -- "$target"; then
  echo "unknown fuzz target: $target (one of: ${targets[*]} all)" >&2
  exit 2
fi
scripts/setup.sh clang-14 libclang-rt-14-dev
secs="${1:-600}"
if [ ! -f build/fuzz/build.ninja ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DHOARDEX_TESTS=OFF -DHOARDEX_FUZZ=ON -DHOARDEX_SANITIZE="fuzzer-no-link,address" >/dev/null
fi

run() {
  local name="$1" seeds="tests/fuzz/$1_seeds" max_len=4096
  case "$name" in
    line_parser) seeds=tests/fuzz/seeds; max_len=8192 ;;
    host_request) max_len=65536 ;;
    payload|csv|ini) max_len=16384 ;;
  esac
  local dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  mkdir -p "build/fuzz/corpus/$name" build/fuzz/findings
  "build/fuzz/tests/fuzz/${name}_fuzz" "build/fuzz/corpus/$name" "$seeds" \
    "${dict[@]}" -max_total_time="$secs" -max_len="$max_len" \
    -artifact_prefix="build/fuzz/findings/${name}-" -print_final_stats=1
}

if [ "$target" = all ]; then
  cmake --build build/fuzz -j 4 --target "${targets[@]/%/_fuzz}"
  for t in "${targets[@]}"; do
    echo "== $t"
    run "$t"
  done
else
  cmake --build build/fuzz -j 4 --target "${target}_fuzz"
  run "$target"
fi
