// Render cost of the editions through the whole engine, as a host drives it.
// Each block is timed on its own as well, so the counters carry the median,
// p90 and p99 of the per-block cost in microseconds (a host drops out on the
// slow blocks, not on the mean).
//
// QV_BENCH_PIN=<core> pins the benchmark thread to that core first, for
// figures that do not wander with the scheduler. The "Paced" variants space
// the blocks as a host at 48 kHz / 256 frames does (qv_bench::runPaced) and
// give the paced median and p99 beside the back-to-back ones of the same run. The "Fixed" variants run a
// set number of blocks for instruction counts (bench/callgrind_blocks.sh).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchCallgrind.h"
#include "BenchTiming.h"
#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"
#include "support/EditionHost.h"

namespace {

using qv_bench::BlockTimes;
using qv_bench::pinIfAsked;

struct Rig
{
    // Pinned before the engine exists, so every thread it starts inherits the core.
    bool pinned = (pinIfAsked(), true);
    qv_test::EditionHost host;
    EQ_AudioMan& engine;
    std::vector<float> inL, inR, outL, outR;
    int block;

    Rig(int32_t code, int rate, int blockSize) : host(code, rate, "bench"), engine(host.engine), block(blockSize)
    {
        inL.resize(size_t(block));
        inR.resize(size_t(block));
        outL.resize(size_t(block));
        outR.resize(size_t(block));
        for (int i = 0; i < block; ++i) {
            inL[size_t(i)] = 0.25f * float(std::sin(0.05 * i));
            inR[size_t(i)] = 0.25f * float(std::cos(0.031 * i));
        }
        // Every equaliser band working, as in a real mix (the six-band names; the
        // four-band equaliser of the filter/EQ effect has bands 1 to 4 of them).
        const char* gains[] = {"B1G#0", "B2G#0", "B3G#0", "B4G#0", "B5G#0", "B6G#0"};
        float g = 6.0f;
        for (const char* name : gains) {
            if (const params_Info* p = engine.findParameter("EQ1", name)) engine.setParameter(p->ParamID, g, false);
            g = -g;
        }
    }

    void renderBlock() { host.renderBlock(inL.data(), inR.data(), outL.data(), outR.data(), block); }

    // What an open editor showing the envelope followers' meters asks: the
    // followers run though no modulation uses them.
    void showFollowerMeters()
    {
        for (const char* follower : {"EF1", "EF2", "EF3", "EF4"})
            if (const params_Info* p = engine.findParameter(follower, "Levl"))
                if (QV_AudioObject* m = engine.getModule(p->moduleID)) m->holdForView(true);
    }
};

// One host block per iteration; the counters give ns per frame and the real-time factor.
void BM_RenderBlock(benchmark::State& state, int32_t code, bool metersShown = false)
{
    const int rate = int(state.range(0));
    const int block = int(state.range(1));
    Rig rig(code, rate, block);
    if (metersShown) rig.showFollowerMeters();
    for (int i = 0; i < 20; ++i) // past the first blocks' set-up work
        rig.renderBlock();
    BlockTimes times;
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        times.time([&] { rig.renderBlock(); });
        benchmark::DoNotOptimize(rig.outL.data());
    }
    QV_BENCH_COUNT_STOP();
    times.report(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * block,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

// One 48 kHz / 256-frame block every host period (see qv_bench::runPaced).
void BM_RenderBlockPaced(benchmark::State& state, int32_t code)
{
    Rig rig(code, 48000, 256);
    for (int i = 0; i < 20; ++i) rig.renderBlock();
    qv_bench::runPaced(state, [&] {
        rig.renderBlock();
        benchmark::DoNotOptimize(rig.outL.data());
    });
}

// Ten seconds of stereo at 44.1 kHz in 512-frame blocks per iteration.
void BM_RenderTenSeconds(benchmark::State& state, int32_t code)
{
    const int rate = 44100, block = 512;
    Rig rig(code, rate, block);
    const int blocks = rate * 10 / block;
    for (auto _ : state) {
        for (int i = 0; i < blocks; ++i) rig.renderBlock();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * blocks * block,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * blocks * block / rate, benchmark::Counter::kIsRate);
}

// The instrument with state.range(0) voices sounding (a held chord of that
// many keys, two octaves and more apart from middle C down and up).
void holdChord(Rig& rig, int voices)
{
    const int block = rig.block;
    for (int i = 0; i < block; ++i) rig.inL[size_t(i)] = rig.inR[size_t(i)] = 0.0f;
    if (voices > 8) // the "Voices" choice: 4, 8 (the default) or 16
        if (const params_Info* p = rig.engine.findParameter("VCC", "Voices"))
            rig.engine.setParameter(p->ParamID, 2.0f, false);
    static const uint8_t keys[16] = {48, 52, 55, 59, 60, 64, 67, 71, 36, 40, 43, 47, 72, 76, 79, 83};
    for (int k = 0; k < voices; ++k) {
        const uint8_t on[3] = {0x90, keys[k], 100};
        rig.engine.receiveMidiBytes(on, 3, 0);
    }
    for (int i = 0; i < 20; ++i) // let the voices start
        rig.renderBlock();
}

void BM_Instrument(benchmark::State& state)
{
    const int rate = 48000, block = 256;
    Rig rig(EQ_AudioMan::k_codeDEZE, rate, block);
    holdChord(rig, int(state.range(0)));
    BlockTimes times;
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        times.time([&] { rig.renderBlock(); });
        benchmark::DoNotOptimize(rig.outL.data());
    }
    QV_BENCH_COUNT_STOP();
    times.report(state);
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * block,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_InstrumentPaced(benchmark::State& state)
{
    Rig rig(EQ_AudioMan::k_codeDEZE, 48000, 256);
    holdChord(rig, int(state.range(0)));
    qv_bench::runPaced(state, [&] {
        rig.renderBlock();
        benchmark::DoNotOptimize(rig.outL.data());
    });
}

} // namespace

BENCHMARK(BM_Instrument)->Name("BM_InstrumentEightVoices")->Arg(8)->Unit(benchmark::kMicrosecond);
// The scaling table: cost by the number of voices sounding.
BENCHMARK(BM_Instrument)
    ->Name("BM_InstrumentVoices")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
// A fixed number of blocks, for instruction counts that compare between builds.
BENCHMARK(BM_Instrument)
    ->Name("BM_InstrumentVoicesFixed")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderBlock, RID9Fixed, EQ_AudioMan::k_codeRID9)
    ->Args({48000, 256})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderBlock, QVEQFixed, EQ_AudioMan::k_codeQVEQ)
    ->Args({48000, 256})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderBlock, RID9, EQ_AudioMan::k_codeRID9)
    ->Args({48000, 256})
    ->Args({44100, 512})
    ->Args({96000, 256})
    ->Args({48000, 100})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderBlock, QVEQ, EQ_AudioMan::k_codeQVEQ)
    ->Args({48000, 256})
    ->Args({44100, 512})
    ->Unit(benchmark::kMicrosecond);
// With an editor open on the followers' page (editor closed: the rows above).
BENCHMARK_CAPTURE(BM_RenderBlock, RID9MetersShown, EQ_AudioMan::k_codeRID9, true)
    ->Args({48000, 256})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderBlock, QVEQMetersShown, EQ_AudioMan::k_codeQVEQ, true)
    ->Args({48000, 256})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderTenSeconds, RID9, EQ_AudioMan::k_codeRID9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderTenSeconds, QVEQ, EQ_AudioMan::k_codeQVEQ)->Unit(benchmark::kMillisecond);
// As a host spaces them: 400 blocks back to back, then 600 paced (3.2 s each).
BENCHMARK_CAPTURE(BM_RenderBlockPaced, RID9, EQ_AudioMan::k_codeRID9)
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderBlockPaced, QVEQ, EQ_AudioMan::k_codeQVEQ)
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstrumentPaced)
    ->Name("BM_InstrumentEightVoicesPaced")
    ->Arg(8)
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
