// Cost of the snapshot equalisers per stereo frame: the four-band module in each
// EQ mode and the six-band module, at 44.1 and 96 kHz, with every band active,
// once with settings held (coefficients settle) and once with a band gain
// changing every call (coefficients ramping all the time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/QV_EqDesign.h"
#include "dsp/QV_FourBand.h"
#include "dsp/QV_SixBand.h"
#include "module/QV_ModuleOwner.h"
#include "support/ModuleRig.h"

namespace {

template <class M, int NB>
void runEq(benchmark::State& state, int mode)
{
    const double rate = static_cast<double>(state.range(0));
    const bool ramp = state.range(1) != 0;
    qv_test::RigOwner owner;
    std::vector<float> audio(64 * 2), mods(16, 0.0f);
    QV_ProcessBlock& pb = owner.pb;
    qvSetSampleRate(&pb, rate);
    pb.tempo = 120.0;
    pb.audioBuffers = audio.data();
    pb.modBuffers = mods.data();
    pb.numModBuffers = 1;

    M module(&owner, "EQ1: Equalizer1", 2, 8);
    qv_test::ModuleMemory memory;
    memory.assign(module, &pb);
    qv_test::setDefaults(module);
    using L = QV_EqDesign::Layout<NB>;
    float* words = static_cast<float*>(module.getParameterBlock());
    // Every band boosts or cuts, in every snapshot.
    for (int s = 0; s < 8; ++s)
        for (int b = 0; b < NB; ++b) words[L::snapshotBase(s) + L::sGain + b] = (b & 1) ? -6.0f : 5.0f;
    int32_t modeWord = mode;
    std::memcpy(&words[L::kEqMode], &modeWord, 4);
    QV_ProcessFunction fn = module.getProcessFunction(&pb);

    QV_CircuitEntry entry{};
    entry.voiceData = module.getVoiceData(0);
    entry.parameterBlock = module.getParameterBlock();
    entry.module = &module;

    for (int i = 0; i < 128; ++i) audio[i] = static_cast<float>(std::sin(0.05 * i) * 0.5);
    float* gain = &words[L::snapshotBase(0) + L::sGain];
    long calls = 0;
    for (auto _ : state) {
        if (ramp) *gain = (calls & 1) ? 9.0f : -9.0f;
        int32_t start = 0, count = 4;
        fn(&start, &count, &entry, &pb);
        benchmark::DoNotOptimize(audio.data());
        ++calls;
        // Keep the signal alive without letting it grow.
        audio[0] = 0.5f;
        audio[64] = -0.5f;
    }
    // Seconds per stereo frame; shown with its unit (e.g. "20.1ns").
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(calls) * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FourBand(benchmark::State& state) { runEq<QV_FourBand, 4>(state, static_cast<int>(state.range(2))); }
void BM_SixBand(benchmark::State& state) { runEq<QV_SixBand, 6>(state, 0); }

// Arguments: sample rate, ramp (0 held, 1 changing every call), EQ mode.
BENCHMARK(BM_FourBand)->ArgNames({"rate", "ramp", "mode"})->ArgsProduct({{44100, 96000}, {0, 1}, {0, 1, 2, 3, 4}});
BENCHMARK(BM_SixBand)->ArgNames({"rate", "ramp"})->ArgsProduct({{44100, 96000}, {0, 1}});

} // namespace
