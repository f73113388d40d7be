// The end of a VST2 effect while the engine's timer thread reports: a MIDI
// program change applied by the timer is under way (held in the host's
// display update) when the host closes the effect. What the sanitizer build
// checks is that the report ends before the effect's destructors take it
// down; every build checks that closing then works.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_InstanceRecs.h"
#include "host/vst2/QV_VST_base.h"
#include "params/QV_ParameterInterface.h"
#include "support/host/FakeVst2Host.h"
#include "support/host/ProgramSeven.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace {

std::string effectLibrary() { return "/usr/lib/vst/Vellumcrest.so"; }

} // namespace

TEST(Vst2StartEndConcurrency, AProgramChangeReportUnderWayWhenTheHostClosesTheEffectEndsFirst)
{
    QV_VST_base::setLibraryPathSource(&effectLibrary);
    std::atomic<bool> armed{false};
    std::atomic<bool> inside{false};
    FakeVst2Host host;
    host.onCall = [&](int32_t opcode) {
        if (opcode != qvst2::k_hostUpdateDisplay || !armed.exchange(false)) return;
        inside.store(true, std::memory_order_relaxed);
        // The host closes the effect meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    ASSERT_NE(host.load(&VSTPluginMain), nullptr);
    host.start();
    auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
    QV_AudioMan* engine = effect->getAudioMan();
    qvst2test::ProgramSeven seven(engine);
    ASSERT_TRUE(seven.placed());

    // The program change is applied on the timer thread, which tells the
    // effect (kind 2), which renames its program and updates the host.
    armed.store(true);
    EXPECT_EQ(host.sendMidi({{0xC0, 7, 0, 0}}), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!inside.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seven.restore();
    EXPECT_TRUE(inside.load(std::memory_order_relaxed)) << "the timer applied no program change";
    host.close();
    EXPECT_EQ(host.effect(), nullptr);
    QV_VST_base::setLibraryPathSource(nullptr);
}
