#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang-14 from Debian, ASan):
#   scripts/fuzz.sh [seconds]                 the listener's line parser
#   scripts/fuzz.sh host_request [seconds]    the host's request path
# (default 600 s; findings land in build/fuzz/findings/)
set -euo pipefail
cd "$(dirname "$0")/.."
target=line_parser
if [ $# -gt 0 ] && ! [[ "$1" =~ ^[0-9]+$ ]]; then
  target="$1"
  shift
fi
scripts/setup.sh clang-14 libclang-rt-14-dev
secs="${1:-600}"
if [ ! -f build/fuzz/build.ninja ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DHOARDEX_TESTS=OFF -DHOARDEX_FUZZ=ON -DHOARDEX_SANITIZE="fuzzer-no-link,address" >/dev/null
fi
cmake --build build/fuzz --target "${target}_fuzz"
case "$target" in
  line_parser) seeds=tests/fuzz/seeds; max_len=8192 ;;
  host_request) seeds=tests/fuzz/host_request_seeds; max_len=65536 ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
mkdir -p "build/fuzz/corpus/$target" build/fuzz/findings
exec "build/fuzz/tests/fuzz/${target}_fuzz" "build/fuzz/corpus/$target" "$seeds" \
  -dict="tests/fuzz/${target}.dict" -max_total_time="$secs" -max_len="$max_len" \
  -artifact_prefix="build/fuzz/findings/${target}-" -print_final_stats=1
