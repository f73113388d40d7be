// The render loop: carry path delay and chunking, the aligned path and its
// routing tables, the base-latency switch, gains, meters, the state-change
// guard and empty host calls.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "editions/EQ_AudioMan.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_InterComObject.h"
#include "engine/QV_PreferencesAudio.h"
#include "support/RenderEngine.h"

using render_test::RenderEngine;

namespace {

// Drives an engine with a long stereo signal cut into host blocks.
struct Stream
{
    explicit Stream(int32_t total) : inL(total), inR(total), outL(total, -99.0f), outR(total, -99.0f)
    {
        for (int32_t n = 0; n < total; ++n) {
            inL[n] = static_cast<float>(n + 1);
            inR[n] = -static_cast<float>(n + 1) * 0.5f;
        }
    }
    // Renders the block sizes in turn (repeating the list) until `total` frames.
    void run(RenderEngine& e, const std::vector<int32_t>& sizes)
    {
        int32_t at = 0;
        for (size_t k = 0; at < static_cast<int32_t>(inL.size()); ++k) {
            int32_t n = std::min<int32_t>(sizes[k % sizes.size()], static_cast<int32_t>(inL.size()) - at);
            e.hostCall(n, &outL[at], &outR[at], &inL[at], &inR[at]);
            at += n;
        }
    }
    std::vector<float> inL, inR, outL, outR;
};

} // namespace

TEST(RenderCarry, OutputIsInputDelayedBySixteenFramesForAnyBlockSizes)
{
    const std::vector<std::vector<int32_t>> sequences = {
        {1},          {7},
        {15},         {16},
        {17},         {64},
        {100},        {1000},
        {10, 20, 30}, {17, 33, 64, 5, 999, 16, 48, 1},
        {63, 65},     {3, 200, 1, 129, 80},
    };
    for (const auto& sizes : sequences) {
        RenderEngine e;
        e.setBaseLatency(true);
        Stream s(3000);
        s.run(e, sizes);
        int32_t bad = 0;
        for (int32_t n = 0; n < 3000 && bad < 3; ++n) {
            const float wantL = n < 16 ? 0.0f : s.inL[n - 16];
            const float wantR = n < 16 ? 0.0f : s.inR[n - 16];
            if (s.outL[n] != wantL || s.outR[n] != wantR) {
                ++bad;
                ADD_FAILURE() << "sizes[0]=" << sizes[0] << " frame " << n << ": " << s.outL[n] << "/" << s.outR[n]
                              << " want " << wantL << "/" << wantR;
            }
        }
        EXPECT_EQ(e.outCarry() + e.inCarry(), 16);
    }
}

TEST(RenderCarry, ChunkingAndCarryCounts)
{
    struct Case
    {
        std::vector<int32_t> calls;
        std::vector<int32_t> lastCallChunks; // in 16-frame blocks
        int32_t outCarry, inCarry;
    };
    const std::vector<Case> cases = {
        {{100}, {4, 3}, 12, 4}, // 64 + 48, twelve frames wait in the output carry
        {{100, 10}, {}, 2, 14}, // 12 frames carried: no chunk, 10 go out of the carry
        {{64}, {4}, 0, 16},     // fresh engine: 64 - 0 carried, the input carry stays full
        {{16}, {1}, 0, 16},     {{1000}, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3}, 8, 8}, {{5}, {1}, 11, 5},
    };
    for (const Case& c : cases) {
        RenderEngine e;
        e.setBaseLatency(true);
        std::vector<float> buf(2000, 0.0f), out(2000);
        for (size_t k = 0; k < c.calls.size(); ++k) {
            if (k + 1 == c.calls.size()) e.probe->runs.clear();
            e.hostCall(c.calls[k], out.data(), out.data() + 1000, buf.data(), buf.data() + 1000);
        }
        std::vector<int32_t> chunks;
        for (const auto& r : e.probe->runs) chunks.push_back(r.blocks);
        EXPECT_EQ(chunks, c.lastCallChunks) << "first call " << c.calls[0];
        EXPECT_EQ(e.outCarry(), c.outCarry) << "first call " << c.calls[0];
        EXPECT_EQ(e.inCarry(), c.inCarry) << "first call " << c.calls[0];
    }
}

TEST(RenderCarry, BlocksRemainingAndCounterFollowTheChunks)
{
    RenderEngine e;
    e.setBaseLatency(true);
    std::vector<float> out(200), in(200, 0.0f);
    e.hostCall(100, out.data(), out.data() + 100, in.data(), in.data() + 100);
    ASSERT_EQ(e.probe->runs.size(), 2u);
    EXPECT_EQ(e.probe->runs[0].blocksRemaining, 2); // 36 frames left after the first chunk -> 2 blocks
    EXPECT_EQ(e.probe->runs[1].blocksRemaining, 0);
    EXPECT_EQ(e.getProcessBlock()->blockCounter, 7u);
}

TEST(RenderBaseLatency, AlignedBlocksRenderWithoutDelayUntilAnOddSizeSwitchesTheCarryOn)
{
    RenderEngine e;
    e.setBaseLatency(false);
    Stream s(400);
    e.hostCall(64, &s.outL[0], &s.outR[0], &s.inL[0], &s.inR[0]);
    for (int32_t n = 0; n < 64; ++n) ASSERT_EQ(s.outL[n], s.inL[n]) << n;
    EXPECT_EQ(e.outCarry() + e.inCarry(), 16) << "the aligned path leaves the carry alone";
    EXPECT_TRUE(e.sent.empty());

    e.hostCall(100, &s.outL[64], &s.outR[64], &s.inL[64], &s.inR[64]);
    EXPECT_EQ(e.getAudioPreference(1), 1);
    // The preference store, the log line and the editor's message come from the timer.
    std::string log = render_test::captureLog([&] { e.timerTick(); });
    EXPECT_NE(log.find("resetting base latency pref because num samples = 100"), std::string::npos) << log;
    const char* message = e.getMessenger()->fetchMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("COM_LATENCY_EMERGENCY"), std::string::npos) << message;

    e.hostCall(100, &s.outL[164], &s.outR[164], &s.inL[164], &s.inR[164]);
    e.hostCall(64, &s.outL[264], &s.outR[264], &s.inL[264], &s.inR[264]);
    e.timerTick();
    EXPECT_EQ(e.getMessenger()->fetchMessage(), nullptr) << "sent once";
    // From the switch on, every frame is the input of 16 frames earlier; the
    // carry path starts with 16 frames of silence.
    for (int32_t n = 64; n < 328; ++n) {
        const float want = n < 80 ? 0.0f : s.inL[n - 16];
        ASSERT_EQ(s.outL[n], want) << n;
    }
}

TEST(RenderGain, MonoOutputAndOutputParameter)
{
    // Carry path, one host output: (left + right) at half the gain.
    {
        RenderEngine e;
        e.setBaseLatency(true);
        Stream s(600);
        e.getProcessBlock()->outputs[1] = nullptr;
        int32_t at = 0;
        for (int32_t n : {100, 100, 100, 100, 100, 100}) {
            e.hostCall(n, &s.outL[at], nullptr, &s.inL[at], &s.inR[at]);
            at += n;
        }
        for (int32_t n = 200; n < 600; ++n) ASSERT_NEAR(s.outL[n], (s.inL[n - 16] + s.inR[n - 16]) * 0.5f, 1e-3f) << n;
        EXPECT_EQ(s.outR[300], -99.0f) << "the absent output is never written";
    }
    // Aligned path, one host output: layout 6 feeds internal channel 0 at full gain.
    {
        RenderEngine e;
        e.setBaseLatency(false);
        Stream s(256);
        for (int32_t at = 0; at < 256; at += 64) e.hostCall(64, &s.outL[at], nullptr, &s.inL[at], nullptr);
        for (int32_t n = 0; n < 256; ++n) ASSERT_EQ(s.outL[n], s.inL[n]) << n;
        EXPECT_EQ(e.indicator(), 7.0f);
    }
}

TEST(RenderGain, RampNeverOvershootsWithTinyBlocks)
{
    // One-frame blocks render a 16-frame chunk every 16th call; the ramp
    // must still settle on the target instead of swinging past it.
    RenderEngine e;
    e.setBaseLatency(true);
    std::vector<float> in(4000, 1.0f), out(4000);
    e.getRootCircuit()->params()->output = 50.0f;
    for (int32_t n = 0; n < 4000; ++n) e.hostCall(1, &out[n], nullptr, &in[n], nullptr);
    for (int32_t n = 0; n < 4000; ++n) ASSERT_TRUE(std::isfinite(out[n]) && std::fabs(out[n]) <= 2.0f) << n;
    EXPECT_NEAR(e.gainNow(), 0.25f, 1e-6f);
    EXPECT_NEAR(out[3999], 2.0f * 0.25f, 1e-5f);
}

TEST(RenderRouting, LayoutTable)
{
    struct Case
    {
        int32_t inputs, outputs, layout, surround;
        std::vector<int32_t> inMap, outMap; // first 4 entries
        std::vector<float> pans;            // first 6 entries, empty: not checked
        float indicator;
    };
    const std::vector<Case> cases = {
        {2, 2, 0, 0, {0, 1, -1, -1}, {0, 1, -1, -1}, {-1, 1}, 3.0f},     // two outputs force layout 2
        {1, 1, 0, 0, {0, -1, -1, -1}, {0, -1, -1, -1}, {0, 0, 0}, 7.0f}, // one output forces layout 6
        {2, 2, 8, 0, {0, 0, -1, -1}, {0, 1, -1, -1}, {-1, 1, 0, 0, -2, 2}, 9.0f},
        {4, 4, 0, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, {-1, 1, 0, 0, -2, 2}, 0.0f},
        {3, 4, 0, 0, {0, 1, 2, -1}, {0, 1, 2, 3}, {-1, 1, 0, -2, 2, -3}, 1.0f},
        {4, 4, 0, 1, {0, 1, 2, 2}, {0, 1, 2, -1}, {-1, 1, 0, 0, -2, 2}, 1.0f},
        {4, 6, 0, 2, {0, 1, -1, -1}, {0, 1, -1, -1}, {-0.5f, 0.5f, -1.5f, 1.5f, -2.5f, 2.5f}, 2.0f},
        {4, 4, 1, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}, 8.0f},
        {4, 4, 3, 0, {2, 3, -1, -1}, {-1, -1, 0, 1}, {-1, 1}, 4.0f},
        {4, 4, 6, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 7.0f},
        {4, 4, 7, 0, {0, 1, 0, 1}, {0, 1, 2, 3}, {-1, 1, 0, 0, -2, 2}, 9.0f},
        {4, 4, 7, 2, {0, 1, 0, 1}, {0, 1, -1, -1}, {}, 9.0f},
        {4, 4, 8, 0, {0, 0, 0, 0}, {0, 1, 2, 3}, {}, 9.0f},
        {4, 4, 42, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, {}, 0.0f},
    };
    float dummy[16][64] = {};
    for (const Case& c : cases) {
        RenderEngine e(false);
        QV_ProcessBlock* pb = e.getProcessBlock();
        for (int32_t n = 0; n < 16; ++n) {
            pb->inputs[n] = n < c.inputs ? dummy[n] : nullptr;
            pb->outputs[n] = n < c.outputs ? dummy[n] : nullptr;
        }
        pb->channelLayout = c.layout;
        pb->surroundOptions = c.surround;
        e.routing();
        const std::string what = "layout " + std::to_string(c.layout) + " surround " + std::to_string(c.surround) +
                                 " in " + std::to_string(c.inputs) + " out " + std::to_string(c.outputs);
        EXPECT_EQ(std::vector<int32_t>(e.inMap(), e.inMap() + 4), c.inMap) << what;
        EXPECT_EQ(std::vector<int32_t>(e.outMap(), e.outMap() + 4), c.outMap) << what;
        if (!c.pans.empty()) {
            EXPECT_EQ(std::vector<float>(e.pans(), e.pans() + c.pans.size()), c.pans) << what;
        }
        EXPECT_EQ(e.indicator(), c.indicator) << what;
    }
}

TEST(RenderGuard, StateChangeDuringRenderSilencesTheCallAndResets)
{
    for (bool carry : {true, false}) {
        RenderEngine e;
        e.setBaseLatency(carry);
        std::vector<float> in(256, 0.5f), out(256, -1.0f);
        e.hostCall(64, out.data(), out.data() + 128, in.data(), in.data() + 128);
        const int32_t resetsBefore = e.gain->resets;
        // A state change starts (odd) in the first chunk and ends (even) in the second.
        int32_t calls = 0;
        e.probe->hook = [&](QV_ProcessBlock*) {
            if (calls++ < 2) e.stateCounter().fetch_add(1);
        };
        std::fill(out.begin(), out.end(), -1.0f);
        EXPECT_FALSE(e.isResetting());
        e.hostCall(carry ? 100 : 128, out.data(), out.data() + 128, in.data(), in.data() + 128);
        EXPECT_EQ(calls, 2);
        e.probe->hook = nullptr;
        const int32_t frames = carry ? 100 : 128;
        for (int32_t n = 0; n < frames; ++n) {
            ASSERT_EQ(out[n], 0.0f) << (carry ? "carry " : "aligned ") << n;
            ASSERT_EQ(out[128 + n], 0.0f) << (carry ? "carry " : "aligned ") << n;
        }
        EXPECT_EQ(e.gain->resets, resetsBefore + 1);
        EXPECT_EQ(e.stateCounter().load(), 0u);
        EXPECT_EQ(e.outCarry(), 0);
        EXPECT_EQ(e.inCarry(), 16);
        // A change still under way at the end of the call keeps the counter odd.
        e.probe->hook = [&](QV_ProcessBlock*) {
            e.stateCounter().fetch_add(1);
            e.probe->hook = nullptr;
        };
        e.hostCall(64, out.data(), out.data() + 128, in.data(), in.data() + 128);
        EXPECT_EQ(out[40], 0.0f);
        EXPECT_EQ(e.stateCounter().load(), 1u);
        e.stateCounter().fetch_add(1);
        // Undisturbed calls render again.
        for (int k = 0; k < 3; ++k) e.hostCall(64, out.data(), out.data() + 128, in.data(), in.data() + 128);
        EXPECT_EQ(out[40], 0.5f);
    }
}

TEST(RenderReset, TwiceBetweenRenderCallsResetsOnce)
{
    RenderEngine e;
    std::vector<float> buf(64, 0.0f), out(128);
    e.hostCall(32, out.data(), out.data() + 64, buf.data(), buf.data());
    const int32_t before = e.gain->resets;
    e.reset();
    e.reset();
    EXPECT_EQ(e.gain->resets, before + 1);
    EXPECT_EQ(e.depth(), 2);
    e.hostCall(32, out.data(), out.data() + 64, buf.data(), buf.data());
    e.reset();
    EXPECT_EQ(e.gain->resets, before + 2);
}

TEST(RenderEdge, EmptyCallsAndMissingHostBuffers)
{
    RenderEngine e;
    e.setBaseLatency(true);
    std::vector<float> in(256, 0.25f), out(256, 0.0f);
    e.hostCall(100, out.data(), out.data() + 128, in.data(), in.data() + 128);
    const float rms = e.getOutputMeter(0), peak = e.getOutputMeter(16), gain = e.gainNow();
    const int32_t oc = e.outCarry();
    // A 0-frame call: nothing rendered, nothing measured, no NaN.
    e.receiveMidiEvent(0, 0, 60.0f, 100.0f, 5);
    e.hostCall(0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(e.getOutputMeter(0), rms);
    EXPECT_EQ(e.getOutputMeter(16), peak);
    EXPECT_EQ(e.gainNow(), gain);
    EXPECT_EQ(e.outCarry(), oc);
    EXPECT_TRUE(e.probe->events.empty());
    // The event waited for the next real call.
    e.hostCall(32, out.data(), out.data() + 128, in.data(), in.data() + 128);
    ASSERT_EQ(e.probe->events.size(), 1u);
    EXPECT_EQ(e.probe->events[0].value1, 60.0f);

    // No host buffers at all, in both paths: rendering goes on, nothing is touched.
    for (bool carry : {true, false}) {
        e.setBaseLatency(carry);
        for (int32_t n : {64, 100, 1, 48}) e.hostCall(n, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(e.getOutputMeter(0), -1.0f);
        EXPECT_EQ(e.getOutputMeter(16), 0.0f);
        EXPECT_FALSE(std::isnan(e.inLevels(2)));
    }
}

TEST(RenderMeters, PeakDecayRmsAndAbsentChannels)
{
    RenderEngine e;
    e.setBaseLatency(false);
    std::vector<float> in(64, 0.0f), out(128, 0.0f);
    in[0] = 1.0f;
    QV_ProcessBlock* pb = e.getProcessBlock();
    pb->blockSize = 64;
    pb->inputs[0] = in.data();
    pb->inputs[1] = nullptr;
    e.updateMeters(0, 2, 64);
    EXPECT_NEAR(e.getInputMeter(16), std::pow(0.999f, 63.0f), 1e-5f) << "peak decays per frame";
    EXPECT_NEAR(e.getInputMeter(0), std::sqrt((1.0f - 0.93f * 0.93f) / 64.0f), 1e-6f) << "first RMS has no history";
    EXPECT_EQ(e.getInputMeter(1), -1.0f);
    EXPECT_EQ(e.getInputMeter(17), 0.0f);
    EXPECT_EQ(e.getInputMeter(5), -1.0f);
    EXPECT_NEAR(e.inLevels(1), 20.0f * std::log10(std::pow(0.999f, 63.0f)), 0.3f) << "peak in dB";
    const float peak = e.getInputMeter(16);
    std::fill(in.begin(), in.end(), 0.0f);
    e.updateMeters(0, 2, 64);
    EXPECT_NEAR(e.getInputMeter(16), peak * std::pow(0.999f, 64.0f), 1e-5f);

    RenderEngine silent;
    silent.getProcessBlock()->inputs[0] = in.data();
    silent.updateMeters(0, 2, 64);
    EXPECT_EQ(silent.inLevels(0), -120.0f) << "below 1e-05 reads -120 dB";
    EXPECT_EQ(silent.inLevels(1), -120.0f);
    EXPECT_EQ(e.getInputMeter(40), 0.0f);
}

// A steady signal settles at its true RMS, at or below its peak, in the
// linear cells and in the decibels the meter parameters publish; silence then
// lets the shown RMS fall by 0.93 a call. Three channels take the paths of a
// channel pair and of a lone channel.
TEST(RenderMeters, SteadySignalReadsItsTrueRms)
{
    constexpr float k_pi = 3.14159265f;
    struct Case
    {
        const char* name;
        int32_t frames;
        float (*signal)(int32_t n);
        float rms;
    } cases[] = {
        {"sine 1 kHz, peak -12 dB", 256, [](int32_t n) { return 0.25f * std::sin(2.0f * k_pi * float(n) / 48.0f); },
         0.25f / std::sqrt(2.0f)},
        {"square, peak -6 dB", 256, [](int32_t n) { return (n / 24) % 2 ? -0.5f : 0.5f; }, 0.5f},
        {"sine 1 kHz, peak -1 dB, 90-frame calls", 90,
         [](int32_t n) { return 0.9f * std::sin(2.0f * k_pi * float(n) / 48.0f); }, 0.9f / std::sqrt(2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderEngine e;
        std::vector<float> x(size_t(c.frames));
        QV_ProcessBlock* pb = e.getProcessBlock();
        for (int32_t k = 0; k < 3; ++k) pb->inputs[k] = x.data();
        for (int32_t call = 0, n = 0; call < 400; ++call) {
            for (float& v : x) v = c.signal(n++);
            e.updateMeters(0, 3, c.frames);
        }
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(e.getInputMeter(k), c.rms, 0.03f * c.rms) << "channel " << k;
            EXPECT_LE(e.getInputMeter(k), e.getInputMeter(16 + k) * 1.000001f) << "channel " << k;
        }
        EXPECT_NEAR(e.inLevels(0), 20.0f * std::log10(c.rms), 0.3f);
        EXPECT_LE(e.inLevels(0), e.inLevels(1) + 0.01f);

        const float settled = e.getInputMeter(0);
        std::fill(x.begin(), x.end(), 0.0f);
        e.updateMeters(0, 3, c.frames);
        EXPECT_NEAR(e.getInputMeter(0), 0.93f * settled, 1e-6f) << "fall per silent call";
    }
}

// The published "inVU" and "inPeak" of every edition for a steady sine.
TEST(RenderMeters, EveryEditionPublishesTheTrueInputRms)
{
    constexpr int32_t k_block = 256;
    for (int32_t code : {EQ_AudioMan::k_codeQVEQ, EQ_AudioMan::k_codeRID9, EQ_AudioMan::k_codeDEZE}) {
        SCOPED_TRACE(code);
        EQ_AudioMan engine(code);
        engine.setHostName("TestHost");
        engine.setApiName("VST3");
        engine.initialize();
        QV_ProcessBlock* pb = engine.getProcessBlock();
        qvSetSampleRate(pb, 48000);
        engine.reset();
        const params_Info* vu = engine.findParameter("PCore", "inVU");
        const params_Info* peak = engine.findParameter("PCore", "inPeak");
        ASSERT_TRUE(vu && peak);
        std::vector<float> inL(k_block), inR(k_block), outL(k_block), outR(k_block);
        for (int32_t call = 0; call < 200; ++call) {
            for (int32_t i = 0; i < k_block; ++i)
                inL[size_t(i)] = inR[size_t(i)] =
                    0.25f * std::sin(2.0f * 3.14159265f * float(call * k_block + i) / 48.0f);
            for (int c = 0; c < k_maxHostChannels; ++c) pb->inputs[c] = pb->outputs[c] = pb->sideChains[c] = nullptr;
            pb->inputs[0] = inL.data();
            pb->inputs[1] = inR.data();
            pb->outputs[0] = outL.data();
            pb->outputs[1] = outR.data();
            pb->blockSize = k_block;
            engine.processBlock();
        }
        const float rmsDb = engine.getParameterValue(vu->ParamID, false);
        EXPECT_NEAR(rmsDb, -15.05f, 0.3f);
        EXPECT_LT(rmsDb, engine.getParameterValue(peak->ParamID, false));
    }
}

// The peak meter decays by 0.999 a frame and jumps to any larger magnitude;
// its value after a call equals that frame-by-frame rule bit for bit, for a
// pair of channels and a lone one, whole groups of four frames or not.
TEST(RenderMeters, PeakFollowsTheFrameByFrameRule)
{
    for (int32_t frames : {1, 3, 4, 7, 64, 100, 256}) {
        RenderEngine e;
        std::vector<float> a(static_cast<size_t>(frames)), b(static_cast<size_t>(frames));
        for (int32_t n = 0; n < frames; ++n) {
            a[size_t(n)] = 0.9f * std::sin(0.37f * float(n)) * float(n % 7) / 7.0f;
            b[size_t(n)] = n % 5 == 2 ? -0.5f : 0.01f * float(n % 3);
        }
        if (frames > 3) a[2] = NAN; // ignored, as by the rule
        QV_ProcessBlock* pb = e.getProcessBlock();
        pb->inputs[0] = a.data();
        pb->inputs[1] = b.data();
        pb->inputs[2] = a.data();
        float want[3] = {};
        for (int call = 0; call < 3; ++call) {
            e.updateMeters(0, 3, frames);
            for (int32_t k = 0; k < 3; ++k) {
                const float* x = k == 1 ? b.data() : a.data();
                for (int32_t n = 0; n < frames; ++n) {
                    const float decayed = want[k] * 0.999f;
                    const float m = std::fabs(x[n]);
                    want[k] = decayed < m ? m : decayed;
                }
                EXPECT_EQ(e.getInputMeter(16 + k), want[k]) << frames << " frames, channel " << k << ", call " << call;
            }
        }
    }
}

TEST(RenderDenormals, FlushKeepsOnlyNormalNumbers)
{
    // Eleven values: two groups of four and a tail; the edges of the normal range and of both signs.
    const float v[11] = {1.0f, 1e-40f, -2.5f, INFINITY, NAN, -1e-39f, 0.0f, 3e38f, -FLT_MAX, FLT_MIN, -INFINITY};
    const float want[11] = {1.0f, 0.0f, -2.5f, 0.0f, 0.0f, 0.0f, 0.0f, 3e38f, -FLT_MAX, FLT_MIN, 0.0f};
    float a[11], b[8], negZero[4] = {-0.0f, -0.0f, -0.0f, -0.0f};
    std::copy(v, v + 11, a);
    std::copy(v, v + 8, b);
    flushDenormals(a, 11);
    flushDenormals4(b, 2);
    flushDenormals(negZero, 4);
    for (int n = 0; n < 11; ++n) {
        EXPECT_EQ(std::bit_cast<uint32_t>(a[n]), std::bit_cast<uint32_t>(want[n])) << n;
        if (n < 8) {
            EXPECT_EQ(std::bit_cast<uint32_t>(b[n]), std::bit_cast<uint32_t>(want[n])) << n;
        }
    }
    for (float z : negZero) EXPECT_EQ(std::bit_cast<uint32_t>(z), 0u); // +0
}

// Counting hook of the global operator new (test_render_alloc.cpp).
void renderTestCountAllocations(bool on);
int64_t renderTestAllocations();

TEST(RenderAllocation, ProcessBlockNeverAllocates)
{
    RenderEngine e;
    std::vector<float> in(2048, 0.1f), out(2048);
    // Events to sort, dispatch and carry, in both paths.
    for (bool carry : {true, false}) {
        e.setBaseLatency(carry);
        for (int32_t n : {32, 64, 100, 512, 1, 1000}) {
            for (int32_t k = 0; k < 200; ++k) e.receiveMidiEvent(0, 0, 60.0f, 90.0f, (k * 37) % (2 * n + 1));
            const auto tracked = QV_STD::memoryStats().allocations;
            renderTestCountAllocations(true);
            e.hostCall(carry ? n : (n / 16) * 16, out.data(), out.data() + 1024, in.data(), in.data() + 1024);
            renderTestCountAllocations(false);
            EXPECT_EQ(renderTestAllocations(), 0) << n;
            EXPECT_EQ(QV_STD::memoryStats().allocations, tracked) << n;
        }
    }
}
