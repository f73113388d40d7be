// Instruction counts that no other load on the machine disturbs: under
// callgrind started with --instr-atstart=no, only what lies between these two
// marks is counted (the render loops, not the set-up). bench/callgrind_blocks.sh
// runs the fixed-count benchmarks that way and prints instructions per block
// beside the timings. Without the valgrind headers the marks are empty, so
// nothing here needs valgrind to build or run.
#pragma once

//
// With QV_BENCH_BLOCK_COUNTS set, each timed block ends with a dump of the
// counts, so that bench/callgrind_block_spread.sh can give the spread of the
// instructions per block (median, p99, largest), which no load disturbs either.
#include <cstdlib>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QV_BENCH_COUNT_START() CALLGRIND_START_INSTRUMENTATION
#define QV_BENCH_COUNT_STOP() CALLGRIND_STOP_INSTRUMENTATION
#define QV_BENCH_BLOCK_DUMP() CALLGRIND_DUMP_STATS
#else
#define QV_BENCH_COUNT_START() ((void)0)
#define QV_BENCH_COUNT_STOP() ((void)0)
#define QV_BENCH_BLOCK_DUMP() ((void)0)
#endif

namespace qv_bench {

inline bool blockCountsWanted()
{
    static const bool wanted = std::getenv("QV_BENCH_BLOCK_COUNTS") != nullptr;
    return wanted;
}

} // namespace qv_bench
