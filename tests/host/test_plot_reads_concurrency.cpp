// The editor reads the instrument filter's response plot (a complex
// parameter that the filter computes from its parameters and the current
// voice) on its own thread while the host's audio thread plays notes and
// automates the cutoff. The sanitizer build checks that the two threads
// share nothing but atomic words; every build checks that the plot stays a
// plot.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "dsp/QV_RBJs.h"
#include "engine/QV_AudioMan.h"
#include "host/vst2/QV_VST_base.h"
#include "module/params_Info.h"
#include "support/host/FakeVst2Host.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace {

std::string instrumentLibrary() { return "/usr/lib/vst/VellumcrestKT.so"; }

// The filter's parameter at that index of its own, or null.
const params_Info* filterParameter(QV_AudioMan* engine, int32_t local)
{
    for (int32_t i = 0; i < engine->getNumAllParameters(); ++i) {
        const params_Info* p = engine->getParameterInfo(i, false);
        if (p && p->moduleParamIndex == local && dynamic_cast<QV_RBJs*>(engine->getModule(p->moduleID))) return p;
    }
    return nullptr;
}

} // namespace

TEST(FilterPlotConcurrency, TheEditorsPlotReadsWhileTheAudioThreadPlaysAndAutomatesTheCutoff)
{
    QV_VST_base::setLibraryPathSource(&instrumentLibrary);
    FakeVst2Host host;
    ASSERT_NE(host.load(&VSTPluginMain), nullptr);
    host.start();
    auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
    QV_AudioMan* engine = effect->getAudioMan();
    const params_Info* plot = filterParameter(engine, QV_RBJs::k_pPlot);
    const params_Info* cutoff = filterParameter(engine, QV_RBJs::k_pCutoff);
    ASSERT_NE(plot, nullptr);
    ASSERT_NE(cutoff, nullptr);
    const int32_t cutoffIndex =
        (cutoff->flags & k_automatable) ? cutoff->publishedIndex : cutoff->ParamID + QV_VST_base::k_directIndexBase;

    std::atomic<bool> stop{false};
    // First the cutoff alone (the plot shows the parameters), then notes as
    // well (the plot shows the current voice).
    std::atomic<bool> play{false};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(host.effect()->numInputs, std::vector<float>(256, 0.0f));
        std::vector<std::vector<float>> out(host.effect()->numOutputs, std::vector<float>(256));
        float v = 0.0f;
        uint8_t note = 48;
        while (!stop.load()) {
            if (play.load()) {
                host.sendMidi({{0x90, note, 100, 0}, {0x80, uint8_t(note - 1), 0, 16}});
                note = note > 72 ? 48 : note + 1;
            }
            host.process(in, out);
            host.setParameter(cutoffIndex, v);
            v = v > 0.9f ? 0.0f : v + 0.05f;
        }
    });
    bool plotsHold = true;
    for (int i = 0; i < 200 && plotsHold; ++i) {
        if (i == 100) play = true;
        const auto* block = static_cast<const QV_RBJs::PlotBlock*>(engine->getModuleParameterData(plot->ParamID));
        plotsHold = block && block->kind == 2 && block->count >= 2 && block->count <= QV_RBJs::kMaxPlotPoints;
        for (int32_t k = 0; plotsHold && k < 2 * block->count; ++k) plotsHold = std::isfinite(block->values[k]);
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(plotsHold);
    host.close();
    QV_VST_base::setLibraryPathSource(nullptr);
}
