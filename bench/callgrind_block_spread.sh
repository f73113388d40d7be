#!/bin/sh
# The spread of the instructions per block of one "Fixed" benchmark under
# callgrind: every timed block ends with a dump of its counts
# (QV_BENCH_BLOCK_COUNTS), main thread only. Prints the median, p90, p99 and
# largest count and p99 over the median, which machine load does not move.
# Needs valgrind; CI does not run this.
#
#   bench/callgrind_block_spread.sh build/bench/bench_edition 'BM_InstrumentVoicesFixed/8/iterations:200'
set -eu
program=$1
name=$2
command -v valgrind >/dev/null || { echo "callgrind_block_spread: valgrind is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

escaped=$(printf '%s' "$name" | sed 's/[][\.*^$]/\\&/g')
QV_BENCH_BLOCK_COUNTS=1 valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes \
    --callgrind-out-file="$work/cg.out" \
    "$program" --benchmark_filter="^${escaped}\$" >/dev/null 2>"$work/valgrind.log"
# One dump per block, named cg.out.<n>-01 for the main thread.
for f in "$work"/cg.out.*-01; do
    sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$f" | head -n 1
done | sort -n >"$work/counts"
awk -v name="$name" '{ v[NR] = $1 } END {
    if (NR == 0) { print "callgrind_block_spread: no block dumps" > "/dev/stderr"; exit 1 }
    m = v[int(NR * 0.5) + 1]; p90 = v[int(NR * 0.9) + 1]; p99 = v[int(NR * 0.99) + 1]
    printf "%s: %d blocks, instructions per block median %d, p90 %d, p99 %d, largest %d; p99/median %.2f\n",
        name, NR, m, p90, p99, v[NR], p99 / m }' "$work/counts"
