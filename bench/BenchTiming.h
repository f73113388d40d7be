// What the render benchmarks share: pinning to the core named by
// QV_BENCH_PIN, per-block times whose median, p90 and p99 (in microseconds)
// become counters (a host drops out on the slow blocks, not on the mean), and
// the paced run, which spaces the blocks as a host does.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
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
    // Runs and times one block; returns its time by the clock in seconds.
    template <typename F>
    double time(F&& f)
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
        return std::chrono::duration<double>(t1 - t0).count();
    }
    double median() const
    {
        if (us.empty()) return 0.0;
        std::vector<double> v = us;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    void report(benchmark::State& state, const std::string& prefix = "")
    {
        auto percentiles = [&](std::vector<double>& v, const char* what) {
            if (v.empty()) return;
            std::sort(v.begin(), v.end());
            auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
            const std::string p = std::string(prefix) + what;
            state.counters[p + "median_us"] = at(0.5);
            state.counters[p + "p90_us"] = at(0.9);
            state.counters[p + "p99_us"] = at(0.99);
        };
        percentiles(us, "");
        percentiles(cpu, "cpu_");
    }
};

// A host at 48 kHz asking for 256 frames calls once every 5.33 ms and its
// audio thread sleeps in between; in that time other work takes the core and
// its caches and branch history, so each block starts cold.
constexpr std::chrono::nanoseconds k_hostPeriod{256'000'000'000LL / 48000};

// The paced run: first `backToBack` blocks back to back (counters "b2b_..."),
// then one block per iteration, each begun (after an untimed sleep) one host
// period after the one before began (counters "median_us" and so on, and
// "paced_x", the paced median over the back-to-back one of the same run).
// Benchmarks using it take manual time, so their time column is the block's.
template <typename F>
void runPaced(benchmark::State& state, F&& block, int backToBack = 400)
{
    BlockTimes b2b;
    for (int i = 0; i < backToBack; ++i) b2b.time(block);
    BlockTimes paced;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    auto advance = [](timespec& t) {
        const long long ns = (long long)t.tv_nsec + k_hostPeriod.count();
        t.tv_sec += time_t(ns / 1'000'000'000LL);
        t.tv_nsec = long(ns % 1'000'000'000LL);
    };
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
        clock_gettime(CLOCK_MONOTONIC, &next); // the block begins now
        advance(next);
        state.SetIterationTime(paced.time(block));
    }
    QV_BENCH_COUNT_STOP();
    paced.report(state);
    b2b.report(state, "b2b_");
    const double base = b2b.median();
    if (base > 0.0) state.counters["paced_x"] = paced.median() / base;
}

} // namespace qv_bench
