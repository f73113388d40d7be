// What the render benchmarks share: pinning to the core named by
// QV_BENCH_PIN, and per-block times whose median, p90 and p99 (in
// microseconds) become counters (a host drops out on the slow blocks, not on
// the mean).
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCallgrind.h"

namespace qv_bench {

// Pins the calling thread to the core named by QV_BENCH_PIN, once.
inline void pinIfAsked()
{
    static const bool done = [] {
        const char* core = std::getenv("QV_BENCH_PIN");
        if (!core || !*core) return true;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(std::atoi(core), &set);
        if (sched_setaffinity(0, sizeof(set), &set) != 0) std::perror("QV_BENCH_PIN: sched_setaffinity");
        return true;
    }();
    (void)done;
}

// The calling thread's processor time in microseconds: on a shared machine
// it leaves out the time the thread waited for its core. Reading it is a
// system call (about a microsecond here), so it is taken only when
// QV_BENCH_CPU is set.
inline double threadCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

// Per-block times in microseconds, by the clock and (with QV_BENCH_CPU set) by
// the thread's processor time, whose percentiles come as "cpu_..."; storage
// is reserved before timing starts.
struct BlockTimes
{
    std::vector<double> us, cpu;
    const bool withCpu = std::getenv("QV_BENCH_CPU") != nullptr;
    BlockTimes()
    {
        us.reserve(1u << 20);
        if (withCpu) cpu.reserve(1u << 20);
    }
    template <typename F>
    void time(F&& f)
    {
        const double c0 = withCpu ? threadCpuMicroseconds() : 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = withCpu ? threadCpuMicroseconds() : 0.0;
        if (us.size() < us.capacity()) {
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            if (withCpu) cpu.push_back(c1 - c0);
        }
        if (blockCountsWanted()) QV_BENCH_BLOCK_DUMP();
    }
    void report(benchmark::State& state)
    {
        auto percentiles = [&](std::vector<double>& v, const char* prefix) {
            if (v.empty()) return;
            std::sort(v.begin(), v.end());
            auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
            const std::string p = prefix;
            state.counters[p + "median_us"] = at(0.5);
            state.counters[p + "p90_us"] = at(0.9);
            state.counters[p + "p99_us"] = at(0.99);
        };
        percentiles(us, "");
        percentiles(cpu, "cpu_");
    }
};

} // namespace qv_bench
