// Render cost of the editions through the whole engine, as a host drives it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"

namespace {

struct Rig
{
    EQ_AudioMan engine;
    std::vector<float> inL, inR, outL, outR;
    int block;

    Rig(int32_t code, int rate, int blockSize) : engine(code), block(blockSize)
    {
        engine.setHostName("bench");
        engine.setApiName("VST3");
        engine.initialize();
        QV_ProcessBlock* pb = engine.getProcessBlock();
        qvSetSampleRate(pb, rate);
        engine.reset();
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
            if (const params_Info* p = engine.findParameter("EQ1", name))
                engine.setParameter(p->ParamID, g, false);
            g = -g;
        }
    }

    void renderBlock()
    {
        QV_ProcessBlock* pb = engine.getProcessBlock();
        pb->blockSize = block;
        pb->tempo = 120.0;
        pb->quartersPerBar = 4.0f;
        setCurrentQuarter(pb, 0.0, 0.0);
        pb->inputs[0] = inL.data();
        pb->inputs[1] = inR.data();
        pb->outputs[0] = outL.data();
        pb->outputs[1] = outR.data();
        engine.processBlock();
    }
};

// One host block per iteration; the counters give ns per frame and the real-time factor.
void BM_RenderBlock(benchmark::State& state, int32_t code)
{
    const int rate = int(state.range(0));
    const int block = int(state.range(1));
    Rig rig(code, rate, block);
    for (auto _ : state) {
        rig.renderBlock();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(state.iterations()) * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

// Ten seconds of stereo at 44.1 kHz in 512-frame blocks per iteration.
void BM_RenderTenSeconds(benchmark::State& state, int32_t code)
{
    const int rate = 44100, block = 512;
    Rig rig(code, rate, block);
    const int blocks = rate * 10 / block;
    for (auto _ : state) {
        for (int i = 0; i < blocks; ++i)
            rig.renderBlock();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * blocks * block,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * blocks * block / rate, benchmark::Counter::kIsRate);
}

// The instrument with eight voices sounding (a held chord of eight keys).
void BM_InstrumentEightVoices(benchmark::State& state)
{
    const int rate = 48000, block = 256;
    Rig rig(EQ_AudioMan::k_codeDEZE, rate, block);
    for (int i = 0; i < block; ++i)
        rig.inL[size_t(i)] = rig.inR[size_t(i)] = 0.0f;
    const uint8_t keys[8] = {48, 52, 55, 59, 60, 64, 67, 71};
    for (uint8_t key : keys) {
        const uint8_t on[3] = {0x90, key, 100};
        rig.engine.receiveMidiBytes(on, 3, 0);
    }
    for (int i = 0; i < 20; ++i) // let the voices start
        rig.renderBlock();
    for (auto _ : state) {
        rig.renderBlock();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(state.iterations()) * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_InstrumentEightVoices)->Unit(benchmark::kMicrosecond);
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
BENCHMARK_CAPTURE(BM_RenderTenSeconds, RID9, EQ_AudioMan::k_codeRID9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderTenSeconds, QVEQ, EQ_AudioMan::k_codeQVEQ)->Unit(benchmark::kMillisecond);
