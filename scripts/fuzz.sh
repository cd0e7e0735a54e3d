#!/usr/bin/env bash
# Fuzzes the listener's line parser with libFuzzer (clang-14 from Debian).
#   scripts/fuzz.sh [seconds]     (default 600; findings land in build/fuzz/findings/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang-14 libclang-rt-14-dev
secs="${1:-600}"
if [ ! -f build/fuzz/build.ninja ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DHOARDEX_TESTS=OFF -DHOARDEX_FUZZ=ON -DHOARDEX_SANITIZE="fuzzer-no-link,address" >/dev/null
fi
cmake --build build/fuzz --target line_parser_fuzz
mkdir -p build/fuzz/corpus build/fuzz/findings
exec build/fuzz/tests/fuzz/line_parser_fuzz build/fuzz/corpus tests/fuzz/seeds \
  -dict=tests/fuzz/line_parser.dict -max_total_time="$secs" -max_len=8192 \
  -artifact_prefix=build/fuzz/findings/ -print_final_stats=1
