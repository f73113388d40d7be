// What the render benchmarks share: pinning to the core named by
// QV_BENCH_PIN, and per-block times whose median, p90 and p99 (in
// microseconds) become counters (a host drops out on the slow blocks, not on
// the mean).
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Per-block times in microseconds; storage is reserved before timing starts.
struct BlockTimes
{
    std::vector<double> us;
    BlockTimes() { us.reserve(1u << 20); }
    template <typename F>
    void time(F&& f)
    {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        if (us.size() < us.capacity()) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    void report(benchmark::State& state)
    {
        if (us.empty()) return;
        std::sort(us.begin(), us.end());
        auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
        state.counters["median_us"] = at(0.5);
        state.counters["p90_us"] = at(0.9);
        state.counters["p99_us"] = at(0.99);
    }
};

} // namespace qv_bench
