// A host loading presets while it plays: the render call must never wait for
// the parse of a state text, and every block it returns must be sound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/locks.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"

namespace {

// Counts the loads that have begun and ended, so the render thread can tell
// whether one of its calls ran entirely inside a load.
class CountingEngine : public EQ_AudioMan
{
public:
    using EQ_AudioMan::EQ_AudioMan;
    // The counts move while the engine is held (its lock is recursive), so a
    // render call that waits for the engine can never see a load under way.
    void setStateInfo(const char* text, int32_t length, int32_t mode) override
    {
        boost::lock_guard<boost::recursive_mutex> hold(renderLock);
        begun.fetch_add(1);
        EQ_AudioMan::setStateInfo(text, length, mode);
        ended.fetch_add(1);
    }
    std::atomic<int> begun{0}, ended{0};
};

std::string stateWithGain(CountingEngine& engine, float gain)
{
    for (const char* name : {"B1G#0", "B3G#0", "B5G#0"})
        if (const params_Info* p = engine.findParameter("EQ1", name)) engine.setParameter(p->ParamID, gain, false);
    int32_t size = 0;
    const char* text = engine.getStateInfo(&size, 0, nullptr);
    return text && size > 0 ? std::string(text, size_t(size)) : std::string();
}

} // namespace

TEST(StateLoadConcurrency, RenderNeverWaitsForAParseAndStaysSound)
{
    CountingEngine engine(EQ_AudioMan::k_codeRID9);
    engine.setHostName("TestHost");
    engine.setApiName("VST3");
    engine.initialize();
    QV_ProcessBlock* pb = engine.getProcessBlock();
    qvSetSampleRate(pb, 48000);
    engine.reset();

    const std::string states[2] = {stateWithGain(engine, 9.0f), stateWithGain(engine, -9.0f)};
    ASSERT_FALSE(states[0].empty());
    ASSERT_NE(states[0], states[1]);

    constexpr int k_block = 256;
    std::vector<float> inL(k_block), inR(k_block), outL(k_block), outR(k_block);
    for (int i = 0; i < k_block; ++i) inL[size_t(i)] = inR[size_t(i)] = 0.25f * float(std::sin(0.07 * i));

    std::atomic<bool> stop{false};
    std::thread loader([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::string& s = states[i & 1];
            engine.setStateInfo(s.data(), int32_t(s.size()), 1);
        }
    });

    int insideALoad = 0, blocks = 0;
    bool sound = true;
    // Ends once enough has happened; the bound only stops a run in which it
    // never does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && (insideALoad < 20 || blocks < 2000)) {
        pb->blockSize = k_block;
        pb->tempo = 120.0;
        pb->quartersPerBar = 4.0f;
        setCurrentQuarter(pb, 0.0, 0.0);
        for (int c = 0; c < k_maxHostChannels; ++c) pb->inputs[c] = pb->outputs[c] = pb->sideChains[c] = nullptr;
        pb->inputs[0] = inL.data();
        pb->inputs[1] = inR.data();
        pb->outputs[0] = outL.data();
        pb->outputs[1] = outR.data();
        const int begunBefore = engine.begun.load(), endedBefore = engine.ended.load();
        engine.processBlock();
        if (begunBefore == endedBefore + 1 && engine.begun.load() == begunBefore && engine.ended.load() == endedBefore)
            ++insideALoad;
        for (int i = 0; i < k_block; ++i)
            if (!std::isfinite(outL[size_t(i)]) || !std::isfinite(outR[size_t(i)]) ||
                std::fabs(outL[size_t(i)]) > 8.0f || std::fabs(outR[size_t(i)]) > 8.0f)
                sound = false;
        ++blocks;
    }
    stop = true;
    loader.join();

    EXPECT_TRUE(sound) << "a block held a non-finite or runaway sample";
    EXPECT_GT(engine.ended.load(), 2) << "the loader made no progress";
    // Blocks that began and ended while one load was under way: the render
    // call did not wait for that load to finish.
    EXPECT_GT(insideALoad, 0) << "every render call waited for the load under way";
}
