// Song position, bar starts and swing: the host's position per call, the
// per-chunk advance, the bar-start flag and the swing warp.
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/QV_SongPosition.h"
#include "support/RenderEngine.h"

using render_test::RenderEngine;

namespace {

QV_ProcessBlock transport(double tempo = 120.0, float quartersPerBar = 4.0f)
{
    QV_ProcessBlock pb;
    std::memset(&pb, 0, sizeof(pb));
    pb.tempo = tempo;
    pb.quartersPerBar = quartersPerBar;
    pb.secondsPerSample = 1.0 / 44100.0;
    return pb;
}

} // namespace

TEST(SongPosition, SetCurrentQuarterTable)
{
    struct Case
    {
        float quartersPerBar;
        double songPosition, lastHost, hostPosition, hostBar;
        int32_t steps, changed;
        double barStart;
        float quartersAfter;
    };
    const std::vector<Case> cases = {
        {4.0f, 0.0, 0.0, 10.0, 12.0, 1, 1, 8.0, 4.0f}, // one bar back
        {4.0f, 0.0, 0.0, 10.0, 8.0, 0, 1, 8.0, 4.0f},  // already before the position
        {3.0f, 0.0, 0.0, 1.0, 10.0, 3, 1, 1.0, 3.0f},
        {4.0f, 9.5, 7.0, 7.0, 100.0, 0, 0, 8.0, 4.0f}, // host did not move: own position's bar
        {0.0f, 9.5, 7.0, 7.0, 100.0, 0, 0, 8.0, 4.0f}, // 0 quarters per bar means 4 in both branches
        {0.0f, 0.0, 0.0, 10.0, 12.0, 1, 1, 8.0, 4.0f},
        {-2.0f, 0.0, 0.0, 10.0, 12.0, 1, 1, 8.0, 4.0f},
    };
    for (const Case& c : cases) {
        QV_ProcessBlock pb = transport(120.0, c.quartersPerBar);
        pb.songPosition = c.songPosition;
        pb.lastHostPosition = c.lastHost;
        EXPECT_EQ(setCurrentQuarter(&pb, c.hostPosition, c.hostBar), c.steps) << c.hostPosition << "/" << c.hostBar;
        EXPECT_EQ(pb.positionChanged, c.changed);
        EXPECT_DOUBLE_EQ(pb.barStart, c.barStart) << c.hostPosition << "/" << c.hostBar;
        EXPECT_EQ(pb.quartersPerBar, c.quartersAfter);
        EXPECT_TRUE(std::isfinite(pb.barStart));
        if (c.changed) {
            EXPECT_EQ(pb.songPosition, c.hostPosition);
            EXPECT_EQ(pb.lastHostPosition, c.hostPosition);
        }
    }
}

TEST(SongPosition, EndlessBarWalkStopsAndSaysSo)
{
    QV_ProcessBlock pb = transport();
    qv_test::LogCapture log;
    const int32_t steps = setCurrentQuarter(&pb, 0.0 + 1.0, 1.0e9);
    const std::string out = log.text();
    EXPECT_EQ(steps, 100001);
    EXPECT_NE(out.find("setCurrentQuarter - this must be endless"), std::string::npos);
    EXPECT_NE(out.find("QuartersPerBar 4.0"), std::string::npos);
}

TEST(SongPosition, ChunksAdvanceAndFlagExactlyTheBarCrossing)
{
    // 120 bpm at 44100 Hz: 64 frames are 64 / 44100 * 2 quarters.
    QV_ProcessBlock pb = transport();
    pb.songPosition = 3.99;
    pb.barStart = 0.0;
    double nextBar = qvNextBarStart(&pb);
    EXPECT_EQ(nextBar, 4.0);
    const double dq = 64.0 / 44100.0 * 2.0;
    std::vector<int32_t> flags;
    for (int32_t k = 0; k < 8; ++k) {
        const double before = pb.songPosition;
        const QV_TransportStep step = qvTransportBegin(&pb, 64, nextBar);
        EXPECT_EQ(pb.songPosition, before) << "the chunk renders at its start position";
        qvTransportEnd(&pb, step);
        EXPECT_NEAR(pb.songPosition - before, dq, 1e-12);
        flags.push_back(pb.barStartFlag);
    }
    // 3.99 + 3 dq = 3.9987 stays short of the bar, 3.99 + 4 dq = 4.0016 reaches it.
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(nextBar, 8.0);

    // A bar start far behind the position looks 16 quarters ahead instead.
    pb.barStart = 0.0;
    pb.songPosition = 50.0;
    EXPECT_EQ(qvNextBarStart(&pb), 66.0);
}

TEST(SongPosition, SwingOffAndFull)
{
    // Swing 0: the swung transport is the plain one.
    QV_ProcessBlock pb = transport();
    pb.songPosition = 1.25;
    double nextBar = 4.0;
    qvTransportEnd(&pb, qvTransportBegin(&pb, 64, nextBar));
    EXPECT_EQ(pb.swungTempo, 120.0);
    EXPECT_DOUBLE_EQ(pb.swungPosition, pb.songPosition);
    EXPECT_EQ(pb.swingLight, 1.0f);
    EXPECT_EQ(pb.swingPhase, 0.5);

    // Swing 100, base "1/16": a cycle is two sixteenths (half a quarter).
    struct Case
    {
        double endPosition; // quarters at the end of the chunk
        double phase, warped;
        float light;
    };
    const std::vector<Case> cases = {
        {0.25, 0.5, 0.25, 0.0f}, // midpoint of the cycle: the warp delays it to a quarter
        {0.125, 0.25, 0.0625, 0.0f},
        {0.375, 0.75, 0.5625, 1.0f},   // second half lit
        {0.5 + 0.25, 0.5, 0.25, 0.0f}, // next cycle
    };
    for (const Case& c : cases) {
        QV_ProcessBlock s = transport();
        s.swingAmount = 100.0f;
        s.swingBase = 2;
        const double dq = 64.0 / 44100.0 * 2.0;
        s.songPosition = c.endPosition - dq;
        double bar = 100.0;
        const QV_TransportStep step = qvTransportBegin(&s, 64, bar);
        EXPECT_NEAR(s.swingPhase, c.phase, 1e-9) << c.endPosition;
        EXPECT_NEAR(s.swingWarpedPhase, c.warped, 1e-9) << c.endPosition;
        EXPECT_EQ(s.swingLight, c.light) << c.endPosition;
        qvTransportEnd(&s, step);
        // The swung position counts cycles: whole cycles plus the warped phase.
        EXPECT_NEAR(s.swungPosition, std::floor(c.endPosition * 2.0) + c.warped, 1e-9) << c.endPosition;
        EXPECT_GE(s.swungTempo, 1.0);
    }
}

TEST(SongPosition, SwingTriggerRestartsAndLargeJumpsBack)
{
    RenderEngine e;
    QV_ProcessBlock* pb = e.getProcessBlock();
    pb->swingAmount = 50.0f;
    pb->swingBase = 3; // "1/8": a cycle is one quarter
    pb->swingTriggerMode = 1;
    pb->songPosition = 10.3;
    pb->swungPosition = 7.0;
    e.receiveMessage(nullptr, 67, 0, nullptr);
    EXPECT_EQ(pb->swingOrigin, 10.3);
    EXPECT_EQ(pb->swungPosition, 0.0);
    double bar = 100.0;
    qvTransportBegin(pb, 64, bar);
    EXPECT_NEAR(pb->swingPhase, 64.0 / 44100.0 * 2.0, 1e-9) << "phase counts from the restart point";

    // The host jumps far back: the origin moves back by whole cycles, at once.
    pb->swingOrigin = 1.0e12 + 0.3;
    pb->songPosition = 2.0;
    qvTransportBegin(pb, 64, bar);
    EXPECT_LE(pb->swingOrigin, 2.0);
    EXPECT_GT(pb->swingOrigin, 2.0 - 1.0 - 1e-3);
    EXPECT_EQ(pb->swungPosition, 2.0);

    // Without trigger mode the message changes nothing.
    pb->swingTriggerMode = 0;
    pb->swingOrigin = 3.0;
    e.receiveMessage(nullptr, 67, 0, nullptr);
    EXPECT_EQ(pb->swingOrigin, 3.0);
}

TEST(SongPosition, EngineAdvancesPerChunkAcrossHostCalls)
{
    RenderEngine e;
    e.setBaseLatency(true);
    QV_ProcessBlock* pb = e.getProcessBlock();
    pb->tempo = 120.0;
    setCurrentQuarter(pb, 3.9, 0.0);
    e.hostCall(100, nullptr, nullptr, nullptr, nullptr); // chunks 64 + 48
    const double q = 2.0 / 44100.0;
    ASSERT_EQ(e.probe->runs.size(), 2u);
    EXPECT_NEAR(e.probe->runs[0].songPosition, 3.9, 1e-12);
    EXPECT_NEAR(e.probe->runs[1].songPosition, 3.9 + 64 * q, 1e-12);
    EXPECT_NEAR(pb->songPosition, 3.9 + 112 * q, 1e-12);
    // The host repeats its position: the engine keeps its own.
    setCurrentQuarter(pb, 3.9, 0.0);
    EXPECT_EQ(pb->positionChanged, 0);
    e.hostCall(100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(pb->songPosition, 3.9 + 208 * q, 1e-12);
    // A very slow tempo is only logged.
    pb->tempo = 5.0;
    const std::string log = render_test::captureLog([&] { e.hostCall(16, nullptr, nullptr, nullptr, nullptr); });
    EXPECT_NE(log.find("bpm < 10.0 - 5.0"), std::string::npos) << log;
}
