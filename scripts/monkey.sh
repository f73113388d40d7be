#!/usr/bin/env bash
# A longer monkey run of the editors under the address and undefined-behaviour
# sanitizers: scripts/monkey.sh [seconds per edition] [runs] [first seed]
# Each run takes a fresh seed (first seed, +1, ...); a failure prints the seed
# and step to replay with QV_MONKEY_SEED and QV_MONKEY_STEPS.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
runs="${2:-1}"
seed="${3:-$(date +%s)}"
cmake -S . -B build-asan -G Ninja -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF > /dev/null
cmake --build build-asan --target test_tools
for ((run = 0; run < runs; ++run)); do
  QV_MONKEY_SECONDS="$seconds" QV_MONKEY_SEED=$((seed + run)) ASAN_OPTIONS=detect_leaks=0 \
    build-asan/tests/test_tools --gtest_filter='Editions/MonkeyTest.*'
done
