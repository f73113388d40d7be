// The start and the end of an AAX instance while the engine's timer thread
// reports: a latency report forced in the middle of the initialisation, and
// one under way when the host ends the instance. What the sanitizer build
// checks here is that no report reaches anything not yet made or already
// gone; what every build checks is that the host hears the changed latency.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "aax_test_support.h"
#include "engine/sampleDelay.h"

using namespace aaxtest;

namespace {

constexpr int32_t k_changedLatency = 100;

// Waits (without synchronising with the waited-for thread) until done()
// holds, for at most a minute.
template <class F>
bool waitFor(F done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int32_t reportedLatencyOf(EQ_AudioMan* engine)
{
    return std::atomic_ref<int32_t>(engine->getPluginInfo()->reportedLatency).load();
}

} // namespace

TEST(AaxStartEndConcurrency, ALatencyChangeDuringTheInitialisationsReportReachesTheHostAndTheDelayLines)
{
    for (int32_t code : {k_plugCodeQVEQ, k_plugCodeDEZE}) {
        SCOPED_TRACE(code);
        const std::thread::id starter = std::this_thread::get_id();
        std::atomic<bool> changed{false};
        // The initialisation's own report: the latency changes under it, and
        // the engine's timer reports the change while the initialisation
        // goes on.
        fakeaax::Instance inst(effectOf(code), k_stereo, 48000.0f, [&](fakeaax::Instance& i, int32_t) {
            if (std::this_thread::get_id() != starter || changed.exchange(true)) return;
            engineOf(i)->changePlugInLatency(k_changedLatency);
        });
        ASSERT_TRUE(inst.ok());
        ASSERT_TRUE(changed.load());
        EQ_AudioMan* engine = engineOf(inst);
        const int32_t expected = reportedLatencyOf(engine);
        ASSERT_GE(expected, k_changedLatency);
        EXPECT_TRUE(waitFor([&] { return inst.latency.load(std::memory_order_relaxed) == expected; }))
            << "the host was told " << inst.latency.load() << ", not " << expected;

        // With the reports stopped (one under way ends first), the delay
        // lines hold what the host was told.
        engine->setHostCallback(nullptr, nullptr);
        for (int32_t line : {0, 1}) {
            const sampleDelay* d = paramsOf(inst)->getDelayLine(line);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->getLength(), expected) << "line " << line;
        }
    }
}

TEST(AaxStartEndConcurrency, AReportUnderWayWhenTheHostEndsTheInstanceEndsBeforeWhatItUsesGoes)
{
    std::atomic<bool> armed{false};
    std::atomic<bool> inside{false};
    auto inst = std::make_unique<fakeaax::Instance>(effectOf(k_plugCodeRID9), k_stereo, 48000.0f,
                                                    [&](fakeaax::Instance&, int32_t) {
                                                        if (!armed.exchange(false)) return;
                                                        inside.store(true, std::memory_order_relaxed);
                                                        // The host ends the instance meanwhile.
                                                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                                    });
    ASSERT_TRUE(inst->ok());
    armed.store(true);
    engineOf(*inst)->changePlugInLatency(k_changedLatency);
    ASSERT_TRUE(waitFor([&] { return inside.load(std::memory_order_relaxed); }));
    inst.reset();
}
