// Cost of the render loop itself: 10 seconds of stereo at 44.1 kHz through an
// engine whose root holds only an identity module, at several host block
// sizes, with the 16-frame base latency on (carry path) and off (aligned path
// where the size allows it). Reported as frames per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/QV_AudioMan.h"
#include "support/TempFolder.h"

namespace {

// Passes its input through unchanged.
class IdentityModule : public QV_AudioObject
{
public:
    explicit IdentityModule(QV_ModuleOwner* owner) : QV_AudioObject(owner, "Id: Identity")
    {
        setupCounts(k_moduleAudio, 0, 2, 0, 0);
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    void process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb) override
    {
        if (entry->inputBuffer == entry->outputBuffer) return;
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(qvAudioBuffer(pb, entry->outputBuffer + c) + start * k_blockFrames,
                        qvAudioBuffer(pb, entry->inputBuffer + c) + start * k_blockFrames,
                        sizeof(float) * static_cast<size_t>(count * k_blockFrames));
    }
};

class BenchEngine : public QV_AudioMan
{
public:
    BenchEngine() : QV_AudioMan(nullptr, 6, 0)
    {
        setEditionCode(qvFourCC('B', 'R', 'N', 'D'));
        initialize();
        QV_ProcessBlock* pb = getProcessBlock();
        qvSetSampleRate(pb, 44100.0);
        reset();
    }
    void createModules() override { addModule(new IdentityModule(this)); }
};

// One folder for the whole program, removed when it ends.
void useTemporaryFolderRoot()
{
    static qv_test::TempFolder root("qv_bench_render_");
    setenv("QV_FOLDER_ROOT", root.path().c_str(), 1);
}

void renderTenSeconds(benchmark::State& state, bool baseLatency)
{
    useTemporaryFolderRoot();
    const int32_t block = static_cast<int32_t>(state.range(0));
    constexpr int32_t k_frames = 441000;
    BenchEngine engine;
    engine.setAudioPreference(1, baseLatency ? 1 : 0);
    std::vector<float> inL(k_frames), inR(k_frames), outL(k_frames), outR(k_frames);
    for (int32_t n = 0; n < k_frames; ++n) {
        inL[n] = static_cast<float>(n % 100) * 0.01f - 0.5f;
        inR[n] = -inL[n];
    }
    QV_ProcessBlock* pb = engine.getProcessBlock();
    for (auto _ : state) {
        for (int32_t at = 0; at + block <= k_frames; at += block) {
            pb->blockSize = block;
            pb->inputs[0] = &inL[at];
            pb->inputs[1] = &inR[at];
            pb->outputs[0] = &outL[at];
            pb->outputs[1] = &outR[at];
            engine.processBlock();
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(k_frames / block * block),
                                                             benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderCarry(benchmark::State& state) { renderTenSeconds(state, true); }
void BM_RenderAligned(benchmark::State& state) { renderTenSeconds(state, false); }

} // namespace

BENCHMARK(BM_RenderCarry)->Arg(32)->Arg(64)->Arg(100)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAligned)->Arg(32)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
