#!/bin/sh
# Instructions per block of the fixed-count benchmarks ("...Fixed"), counted by
# callgrind over the render loops only (the programs mark them), main thread
# only (the engine's timer thread runs beside it), then the timings of the
# same benchmarks on this machine. Needs valgrind; CI does not run this.
#
#   bench/callgrind_blocks.sh build/bench/bench_edition [filter]
#   bench/callgrind_blocks.sh build/bench/bench_host Fixed
#
# QV_BENCH_PIN=<core> pins the timing runs (taskset works as well).
set -eu
program=$1
filter=${2:-Fixed}
command -v valgrind >/dev/null || { echo "callgrind_blocks: valgrind is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" --benchmark_list_tests=true --benchmark_filter="$filter" 2>/dev/null | grep '^BM_' >"$work/names"
printf '%-52s %14s\n' "benchmark" "instr/block"
while read -r name; do
    escaped=$(printf '%s' "$name" | sed 's/[][\.*^$]/\\&/g')
    valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes \
        --callgrind-out-file="$work/cg.out" \
        "$program" --benchmark_filter="^${escaped}\$" --benchmark_format=json >"$work/run.json" 2>"$work/valgrind.log"
    main="$work/cg.out-01"
    instructions=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$main" | head -n 1)
    iterations=$(sed -n 's/.*"iterations": *\([0-9]*\).*/\1/p' "$work/run.json" | head -n 1)
    printf '%-52s %14s\n' "$name" "$((instructions / iterations))"
    rm -f "$work"/cg.out*
done <"$work/names"
echo
"$program" --benchmark_filter="$filter"
