#!/usr/bin/env bash
# A longer fuzz run of the readers of outside input under the address and
# undefined-behaviour sanitizers: scripts/fuzz.sh [iterations per reader] [seed] [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
iterations="${1:-2000}"
seed="${2:-1}"
filter="${3:-*}"
cmake -S . -B build-asan -G Ninja -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF > /dev/null
cmake --build build-asan --target test_fuzz
mkdir -p fuzz-findings
QV_FUZZ_ITERATIONS="$iterations" QV_FUZZ_SEED="$seed" QV_FUZZ_SAVE_DIR="$PWD/fuzz-findings" \
  ASAN_OPTIONS=detect_leaks=0 build-asan/tests/test_fuzz --gtest_filter="$filter"
