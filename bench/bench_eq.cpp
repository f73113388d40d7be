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

namespace {

class BenchOwner : public QV_ModuleOwner
{
public:
    QV_ProcessBlock pb{};
    void setParameter(int32_t, float, bool) override {}
    float getParameterValue(int32_t, bool) override { return 0.0f; }
    const params_Info* getParameterInfo(int32_t) override { return nullptr; }
    int32_t findParameterByIds(int32_t, int32_t) override { return -1; }
    void callHost(int32_t, int32_t) override {}
    float getRandom(float min, float) override { return min; }
    QV_ProcessBlock* getProcessBlock() override { return &pb; }
    QV_AudioObject* getModule(int32_t) override { return nullptr; }
    int32_t getNumModSources() override { return 1; }
    int32_t findModSource(const char*) override { return 0; }
    void requestMatrixRebuild() override {}
    void connectModules(QV_CircuitObject*, int32_t) override {}
    void getFFTBuffers(float** t, float** re, float** im) override { *t = *re = *im = nullptr; }
    void transformFFTBuffer(int32_t) override {}
};

template <class M, int NB>
void runEq(benchmark::State& state, int mode)
{
    const double rate = static_cast<double>(state.range(0));
    const bool ramp = state.range(1) != 0;
    BenchOwner owner;
    std::vector<float> audio(64 * 2), mods(16, 0.0f);
    QV_ProcessBlock& pb = owner.pb;
    pb.sampleRate = static_cast<float>(rate);
    pb.secondsPerSampleF = static_cast<float>(1.0 / rate);
    pb.secondsPerSample = 1.0 / rate;
    pb.tempo = 120.0;
    pb.audioBuffers = audio.data();
    pb.modBuffers = mods.data();
    pb.numModBuffers = 1;

    M module(&owner, "EQ1: Equalizer1", 2, 8);
    const int32_t vs = module.getSubtreeVoiceSize(), ps = module.getSubtreeParameterSize();
    std::unique_ptr<char, decltype(&std::free)> voice(static_cast<char*>(std::aligned_alloc(16, vs + 16)), &std::free);
    std::unique_ptr<char, decltype(&std::free)> params(static_cast<char*>(std::aligned_alloc(16, ps + 16)), &std::free);
    std::memset(voice.get(), 0, vs + 16);
    std::memset(params.get(), 0, ps + 16);
    char* vc = voice.get();
    char* pc = params.get();
    module.assignProcessMemory(&vc, &pc, &pb);
    for (int i = 0; i < module.getNumParameters(); ++i) {
        const params_Info* info = module.getParameterInfo(i);
        void* p = module.getParameterPointer(i);
        if (!info || !p || paramKind(info->type) == k_complex)
            continue;
        if (paramKind(info->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(info->defaultValue);
        else
            *static_cast<float*>(p) = info->defaultValue;
    }
    using L = QV_EqDesign::Layout<NB>;
    float* words = static_cast<float*>(module.getParameterBlock());
    // Every band boosts or cuts, in every snapshot.
    for (int s = 0; s < 8; ++s)
        for (int b = 0; b < NB; ++b)
            words[L::snapshotBase(s) + L::sGain + b] = (b & 1) ? -6.0f : 5.0f;
    int32_t modeWord = mode;
    std::memcpy(&words[L::kEqMode], &modeWord, 4);
    QV_ProcessFunction fn = module.getProcessFunction(&pb);

    QV_CircuitEntry entry{};
    entry.voiceData = module.getVoiceData(0);
    entry.parameterBlock = module.getParameterBlock();
    entry.module = &module;

    for (int i = 0; i < 128; ++i)
        audio[i] = static_cast<float>(std::sin(0.05 * i) * 0.5);
    float* gain = &words[L::snapshotBase(0) + L::sGain];
    long calls = 0;
    for (auto _ : state) {
        if (ramp)
            *gain = (calls & 1) ? 9.0f : -9.0f;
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
BENCHMARK(BM_FourBand)
    ->ArgNames({"rate", "ramp", "mode"})
    ->ArgsProduct({{44100, 96000}, {0, 1}, {0, 1, 2, 3, 4}});
BENCHMARK(BM_SixBand)->ArgNames({"rate", "ramp"})->ArgsProduct({{44100, 96000}, {0, 1}});

} // namespace
