// What the audio thread must never do while it renders, over the paths that
// once did: allocate (either allocator), write a log line, or wait on the
// process-wide instance lock. Each path runs on a thread of its own while the
// test thread holds the instance lock, so a path that waits for it is caught
// (and released after a long grace) rather than hanging the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "params/QV_ParameterInterface.h"
#include "support/EditionHost.h"
#include "support/LogCapture.h"

// Counting hook of the global operator new (test_render_alloc.cpp).
void renderTestCountAllocations(bool on);
int64_t renderTestAllocations();

namespace {

struct AudioThreadRecord
{
    bool finished = false; // false: it waited on the instance lock
    int64_t newCalls = 0;
    int32_t trackedCalls = 0; // tracked allocations and frees, each of which takes the allocator's lock
    std::string log;
};

AudioThreadRecord onAudioThread(const std::function<void()>& action)
{
    AudioThreadRecord r;
    qv_test::LogCapture capture;
    const QV_STD::MemoryStats before = QV_STD::memoryStats();
    std::unique_lock<std::recursive_mutex> held(QV_InstanceRecs::processLock());
    std::packaged_task<int64_t()> task([&action] {
        renderTestCountAllocations(true);
        action();
        renderTestCountAllocations(false);
        return renderTestAllocations();
    });
    std::future<int64_t> done = task.get_future();
    std::thread audio(std::move(task));
    r.finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // What was logged and allocated inside the window, before the lock is let go.
    r.log = qv_test::LogCapture::text();
    const QV_STD::MemoryStats after = QV_STD::memoryStats();
    held.unlock();
    audio.join();
    r.newCalls = done.get();
    r.trackedCalls = (after.allocations - before.allocations) + (after.frees - before.frees);
    return r;
}

void expectClean(const AudioThreadRecord& r, const char* what)
{
    EXPECT_TRUE(r.finished) << what << ": waited on the instance lock";
    EXPECT_EQ(r.newCalls, 0) << what;
    EXPECT_EQ(r.trackedCalls, 0) << what;
    EXPECT_EQ(r.log, "") << what;
}

const params_Info* switchOf(EQ_AudioMan& engine, const char* module)
{
    const std::string name = std::string("#") + module;
    return engine.findParameter("main", name.c_str());
}

std::vector<float> tone(size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    return v;
}

} // namespace

// Switching the delay (with its write head) or the chorus on is applied by the
// render call; it finds its line ready and does not clear it there.
TEST(AudioThreadClean, SwitchingALineEffectOnTakesNoAllocatorLock)
{
    struct Case
    {
        int32_t edition;
        const char* module;
        const char* level; // a parameter that makes the effect audible
    } cases[] = {
        {EQ_AudioMan::k_codeQVEQ, "Dly1", "Mix"},
        {EQ_AudioMan::k_codeDEZE, "Dly1", "Mix"},
        {EQ_AudioMan::k_codeDEZE, "Chrs", "Mix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " of " + (c.edition == EQ_AudioMan::k_codeQVEQ ? "QVEQ" : "DEZE"));
        qv_test::EditionHost host(c.edition, 48000);
        EQ_AudioMan& engine = host.engine;
        const params_Info* on = switchOf(engine, c.module);
        ASSERT_NE(on, nullptr);
        const params_Info* mix = engine.findParameter(c.module, c.level);
        ASSERT_NE(mix, nullptr);
        engine.setParameter(mix->ParamID, 100.0f, false);
        std::vector<float> out(512);
        const std::vector<float> in = tone(512);
        engine.timerTick(); // the set-up's latency report, out of the way
        // The first block after set-up (which applies whatever the set-up left
        // for the render) finds the lines made for this rate.
        expectClean(onAudioThread([&] { host.renderBlock(in.data(), in.data(), out.data(), out.data() + 256, 256); }),
                    "first block");
        for (int32_t round = 0; round < 3; ++round) {
            engine.setParameter(on->ParamID, 0.0f, false);
            const std::vector<float> silence(256, 0.0f);
            host.renderBlock(silence.data(), silence.data(), out.data(), out.data() + 256, 256);
            // A host sends the switch with the block (as a VST3 host does in its process call).
            const AudioThreadRecord r = onAudioThread([&] {
                engine.setParameter(on->ParamID, 1.0f, false);
                host.renderBlock(silence.data(), silence.data(), out.data(), out.data() + 256, 256);
            });
            expectClean(r, c.module);
            // The line was not cleared, yet what it held before the switch
            // never comes back: with silence in, silence out.
            for (int32_t k = 0; k < 200; ++k) {
                host.renderBlock(silence.data(), silence.data(), out.data(), out.data() + 256, 256);
                for (float x : out) ASSERT_LT(std::fabs(x), 1e-4f) << "block " << k;
            }
            for (int32_t k = 0; k < 40; ++k) host.renderBlock(in.data(), in.data(), out.data(), out.data() + 256, 256);
        }
    }
}

// A program change arrives on the audio thread; it is applied on the engine's
// timer side, which tells the host afterwards.
TEST(AudioThreadClean, MidiProgramChangeIsQueuedForTheTimer)
{
    qv_test::EditionHost host(EQ_AudioMan::k_codeQVEQ, 48000);
    EQ_AudioMan& engine = host.engine;
    const params_Info* gain = engine.findParameter("main", "CcOp");
    ASSERT_NE(gain, nullptr);
    // One program of bank 0 that sets the output to 50 %.
    engine.setParameter(gain->ParamID, 50.0f, false);
    QV_ParameterInterface* pi = engine.getParameterInterface();
    int32_t size = 0;
    void* chunk = pi->getParameterChunk(&size);
    ASSERT_TRUE(chunk && size > 0);
    auto* program = new QV_MidiProgram();
    QV_STD::copyText(program->name, sizeof(program->name), "0:9 half");
    program->program = 9;
    program->chunk = QV_MALLOC(static_cast<size_t>(size), 16);
    std::memcpy(program->chunk, chunk, static_cast<size_t>(size));
    program->chunkSize = size;
    QV_InstanceRec* rec = engine.getInstanceRec();
    ASSERT_NE(rec, nullptr);
    std::vector<QV_MidiProgram*> kept;
    {
        std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
        kept.swap(rec->midiPrograms);
        rec->midiPrograms.push_back(program);
    }
    engine.setParameter(gain->ParamID, 100.0f, false);

    std::vector<float> out(512);
    const uint8_t change[] = {0xC0, 9};
    const AudioThreadRecord r = onAudioThread([&] {
        engine.receiveMidiBytes(change, 2, 0);
        host.renderBlock(nullptr, nullptr, out.data(), out.data() + 256, 256);
    });
    expectClean(r, "program change");

    // The timer applies it within a few ticks.
    for (int32_t i = 0; i < 6000 && engine.getParameterValue(gain->ParamID, false) != 50.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(engine.getParameterValue(gain->ParamID, false), 50.0f);

    {
        std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
        rec->midiPrograms.swap(kept);
    }
    for (QV_MidiProgram* p : kept) {
        QV_FREE(p->chunk);
        delete p;
    }
}

// "BaseLatencyBuffer16" "NO" meets a block that is no multiple of 16: the
// render switches to the carry path at once and leaves the preference store,
// the log line and the editor's message to the timer.
TEST(AudioThreadClean, BaseLatencyEmergencyIsReportedByTheTimer)
{
    qv_test::EditionHost host(EQ_AudioMan::k_codeRID9, 48000);
    EQ_AudioMan& engine = host.engine;
    const int32_t index = BaseLatency::YES()->getPreferenceIndex();
    engine.setAudioPreference(index, 0);
    engine.timerTick(); // the latency report of that change, out of the way
    std::vector<float> out(512);
    const std::vector<float> in = tone(512);
    host.renderBlock(in.data(), in.data(), out.data(), out.data() + 256, 256);
    const AudioThreadRecord r =
        onAudioThread([&] { host.renderBlock(in.data(), in.data(), out.data(), out.data() + 256, 100); });
    expectClean(r, "latency emergency");
    EXPECT_EQ(engine.getAudioPreference(index), 1) << "the carry path is on from this block";

    qv_test::LogCapture capture;
    for (int32_t i = 0; i < 6000 && !qv_test::LogCapture::has("resetting base latency pref because num samples = 100");
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(qv_test::LogCapture::has("resetting base latency pref because num samples = 100"))
        << qv_test::LogCapture::text();
}
