#include "module/QV_StopWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"

namespace {

int64_t g_fakeNow = 0;
int64_t fakeClock() { return g_fakeNow; }

std::mutex g_logMutex;
std::string g_log;
void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += text;
}

// Every test runs on a fake clock with the debug log captured (and no log
// file, since the folder root points at an empty temporary folder).
class StopWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("qv_stopwatch_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        ::setenv("QV_FOLDER_ROOT", root.c_str(), 1);
        QV_STD::debugLogReset();
        g_log.clear();
        QV_Os::setDebugOutputSink(&captureLog);
        g_fakeNow = 1000000;
        QV_StopWatch::setClock(&fakeClock);
    }
    void TearDown() override
    {
        QV_StopWatch::setClock(nullptr);
        QV_Os::setDebugOutputSink(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static std::string log() { return g_log; }

    // One measured block: start, let `ns` pass, stop with `frames`.
    static void block(QV_StopWatch& w, int64_t ns, int32_t frames, double rate = 44100.0)
    {
        w.measure(QV_StopWatch::k_start, 0, rate);
        g_fakeNow += ns;
        w.measure(QV_StopWatch::k_stop, frames, rate);
    }

    std::filesystem::path root;
};

} // namespace

TEST_F(StopWatchTest, StopAdvancesWindowOneSlotPer64FramesOrPart)
{
    struct Case
    {
        int32_t frames;
        int32_t position;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {64, 1}, {65, 2}, {512, 8}, {1000, 16}, {64000, 0}, {64001, 1}};
    for (const auto& c : cases) {
        QV_StopWatch w(nullptr, "w: watch", 0, nullptr);
        block(w, 5000, c.frames);
        EXPECT_EQ(w.getWindowPosition(), c.position) << c.frames;
        // Whatever the advance, the sums hold exactly this one block.
        EXPECT_EQ(w.getFrameSum(), static_cast<uint64_t>(c.frames)) << c.frames;
        EXPECT_EQ(w.getDurationSum(), 5000u) << c.frames;
    }
}

TEST_F(StopWatchTest, LoadIsTruncatedMicrosPerFrameTimesRate)
{
    QV_StopWatch w(nullptr, "w: watch", 0, nullptr);
    // 512 frames in 512 * 22.9 us: 22 whole us per frame.
    block(w, 512 * 22900, 512);
    EXPECT_DOUBLE_EQ(w.getCpuLoad(), 44100.0 * 100.0 * 22 * 0.000001);
    const double first = w.getCpuLoad();

    // A lighter block lowers the load (averaged over the window), not the maximum.
    block(w, 512 * 900, 512);
    EXPECT_DOUBLE_EQ(w.getCpuLoad(), 44100.0 * 100.0 * 11 * 0.000001); // (22.9 + 0.9) / 2 us
    EXPECT_DOUBLE_EQ(w.getMaxCpuLoad(), first);

    // The heavy block leaves the window after 1000 slots of light ones.
    for (int i = 0; i < 1000 / 8; ++i) block(w, 512 * 5000, 512);
    EXPECT_DOUBLE_EQ(w.getCpuLoad(), 44100.0 * 100.0 * 5 * 0.000001);
    EXPECT_EQ(w.getFrameSum(), 64000u);
}

TEST_F(StopWatchTest, StopWithoutFramesKeepsDurationAndLoad)
{
    QV_StopWatch w(nullptr, "w: watch", 0, nullptr);
    block(w, 7000, 0);
    EXPECT_EQ(w.getDurationSum(), 7000u);
    EXPECT_EQ(w.getCpuLoad(), 0.0);
    EXPECT_EQ(w.getWindowPosition(), 0);
}

TEST_F(StopWatchTest, MisuseIsLoggedAndIgnored)
{
    QV_StopWatch w(nullptr, "w: watch", 0, nullptr);
    w.measure(QV_StopWatch::k_stop, 64, 44100.0);
    EXPECT_NE(log().find("StopWatch w: watch stopped while idle"), std::string::npos);
    EXPECT_EQ(w.getDurationSum(), 0u);

    w.measure(QV_StopWatch::k_start, 0, 44100.0);
    g_fakeNow += 3000;
    w.measure(QV_StopWatch::k_start, 0, 44100.0); // keeps the first start
    EXPECT_NE(log().find("StopWatch w: watch started while running"), std::string::npos);
    g_fakeNow += 2000;
    w.measure(QV_StopWatch::k_stop, 64, 44100.0);
    EXPECT_EQ(w.elapsed(), 5000);

    w.measure(7, 64, 44100.0); // unknown action
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.getDurationSum(), 5000u);
}

TEST_F(StopWatchTest, ElapsedGrowsWhileRunningAndHoldsLastSpanWhenIdle)
{
    QV_StopWatch w; // stand-alone: running from construction
    EXPECT_STREQ(w.getName(), "StopWatch");
    EXPECT_TRUE(w.isRunning());
    g_fakeNow += 100;
    EXPECT_EQ(w.elapsed(), 100);
    g_fakeNow += 50;
    EXPECT_EQ(w.elapsed(), 150);
    w.measure(QV_StopWatch::k_stop, 64, 44100.0);
    g_fakeNow += 99999;
    EXPECT_EQ(w.elapsed(), 150);
}

TEST_F(StopWatchTest, ChainedWatchesMeasureIntoTheOutermost)
{
    QV_StopWatch outer(nullptr, "watch: watch", 0, nullptr);
    QV_StopWatch middle(nullptr, "mid: middle", 0, &outer);
    QV_StopWatch startStep(nullptr, "in: start", 0, &middle);
    QV_StopWatch stopStep(nullptr, "out: stop", 1, &middle);

    QV_ProcessBlock pb{};
    pb.sampleRateD = 48000.0;
    startStep.process(0, 4, nullptr, &pb);
    EXPECT_TRUE(outer.isRunning());
    EXPECT_FALSE(middle.isRunning());
    g_fakeNow += 64 * 10000;
    EXPECT_EQ(startStep.elapsed(), 64 * 10000);
    stopStep.process(0, 4, nullptr, &pb); // 4 blocks of 16 frames

    EXPECT_FALSE(outer.isRunning());
    EXPECT_EQ(outer.getFrameSum(), 64u);
    EXPECT_EQ(outer.getWindowPosition(), 1);
    EXPECT_DOUBLE_EQ(outer.getCpuLoad(), 48000.0 * 100.0 * 10 * 0.000001);
    EXPECT_EQ(middle.getFrameSum(), 0u);
    EXPECT_EQ(stopStep.getFrameSum(), 0u);
}

TEST_F(StopWatchTest, DestructorReportsMaximumLoad)
{
    {
        QV_StopWatch w(nullptr, "watch: watch", 0, nullptr);
        block(w, 64 * 20000, 64);
    }
    EXPECT_NE(log().find("max CPU @ watch: watch: 88.2"), std::string::npos) << log();
}

TEST(StopWatchClock, SystemTimeBaseIsNanosecondsWithMicrosecondSteps)
{
    QV_StopWatch::setClock(nullptr);
    // The counter's ticks in nanoseconds, whatever its frequency.
    const long double nanosPerTick = 1e9L / static_cast<long double>(QV_Os::getHighResFrequency());
    const long double before = static_cast<long double>(QV_Os::getHighResCounter()) * nanosPerTick;
    const int64_t t = QV_StopWatch::now();
    const long double after = static_cast<long double>(QV_Os::getHighResCounter()) * nanosPerTick;
    EXPECT_EQ(t % 1000, 0);
    // No overflow in the conversion: within a microsecond of the counter.
    EXPECT_GE(static_cast<long double>(t), before - 1001.0L);
    EXPECT_LE(static_cast<long double>(t), after + 1.0L);
}

// The engine's timer thread reads the running time while the audio thread
// starts and stops the watch, without a shared lock.
TEST(StopWatchConcurrency, ElapsedReadWhileMeasuring)
{
    QV_StopWatch::setClock(nullptr);
    QV_StopWatch watch(nullptr, "watch: watch", 0, nullptr);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int64_t worst = 0;
        while (!stop.load()) worst = std::max(worst, watch.elapsed());
        EXPECT_GE(worst, 0);
    });
    for (int i = 0; i < 20000; ++i) {
        watch.measure(QV_StopWatch::k_start, 0, 44100.0);
        watch.measure(QV_StopWatch::k_stop, 64, 44100.0);
    }
    stop.store(true);
    reader.join();
    EXPECT_FALSE(watch.isRunning());
}
