// Instruction counts that no other load on the machine disturbs: under
// callgrind started with --instr-atstart=no, only what lies between these two
// marks is counted (the render loops, not the set-up). bench/callgrind_blocks.sh
// runs the fixed-count benchmarks that way and prints instructions per block
// beside the timings. Without the valgrind headers the marks are empty, so
// nothing here needs valgrind to build or run.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QV_BENCH_COUNT_START() CALLGRIND_START_INSTRUMENTATION
#define QV_BENCH_COUNT_STOP() CALLGRIND_STOP_INSTRUMENTATION
#else
#define QV_BENCH_COUNT_START() ((void)0)
#define QV_BENCH_COUNT_STOP() ((void)0)
#endif
