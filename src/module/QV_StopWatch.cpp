/*
 * Times render work with a swappable nanosecond clock and turns each measured span into a CPU load
 * over a sliding window of slots. A stop advances one slot per started block of 64 frames, then
 * adds its span and frame count to the current slot, and keeps running sums so the load needs only
 * one division. Chained watches send every start and stop to the watch at the end of the master
 * chain, so only that watch holds times and window state.
 */
#include "module/QV_StopWatch.h"

#include <cstring>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"

namespace {

QV_HOT_PATH int64_t systemClock()
{
    const uint64_t counter = QV_Os::getHighResCounter();
    const uint64_t frequency = QV_Os::getHighResFrequency();
    // A zero frequency gives time 0 instead of a division by zero.
    if (frequency == 0) return 0;
    // counter * 1000000 / frequency in whole microseconds, split so that the
    // product cannot overflow 64 bits on a long-running machine.
    const uint64_t micros = (counter / frequency) * 1000000u + (counter % frequency) * 1000000u / frequency;
    // Example: frequency 10000000 and counter 25000005 give 2 * 1000000 + 5 * 1000000 / 10000000 =
    // 2000000 microseconds, returned as 2000000000 nanoseconds, so the last three digits are
    // always zero.
    return static_cast<int64_t>(micros) * 1000;
}

// Read with relaxed order on every call to now(); setClock may swap it while other threads read.
std::atomic<QV_StopWatch::Clock> g_clock{&systemClock};

} // namespace

QV_HOT_PATH int64_t QV_StopWatch::now() { return g_clock.load(std::memory_order_relaxed)(); }

QV_HOT_PATH void QV_StopWatch::setClock(Clock clock)
{
    // A null clock falls back to the system counter, so now() never calls through null.
    g_clock.store(clock ? clock : &systemClock, std::memory_order_relaxed);
}

QV_StopWatch::QV_StopWatch(QV_ModuleOwner* owner_, const char* name_, int32_t mode_, QV_StopWatch* master_)
    : QV_AudioObject(owner_, name_), mode(mode_), master(master_)
{
    setupCounts(k_moduleAudio, 0, 2, 0, 0);
    kindWord = 1;
    clearWindow();
    // The start time is set but running stays 0, so a stop before the first start is logged and
    // ignored.
    startTime.store(now(), std::memory_order_relaxed);
}

QV_StopWatch::QV_StopWatch() : QV_AudioObject(nullptr, "StopWatch")
{
    setupCounts(k_moduleAudio, 0, 2, 0, 0);
    kindWord = 1;
    clearWindow();
    startTime.store(now(), std::memory_order_relaxed);
    // Unlike the owned constructor, this watch runs at once, so its first stop measures from
    // construction.
    running.store(1, std::memory_order_relaxed);
}

QV_StopWatch::~QV_StopWatch() { QV_STD::debugPrint("max CPU @ %s: %f", getName(), maxCpuLoad); }

void QV_StopWatch::clearWindow()
{
    windowPosition = 0;
    durationSum = 0;
    frameSum = 0;
    std::memset(durations, 0, sizeof(durations));
    std::memset(frames, 0, sizeof(frames));
    cpuLoad = 0.0;
    maxCpuLoad = 0.0;
    spare = 0;
}

QV_HOT_PATH QV_StopWatch* QV_StopWatch::outermost()
{
    QV_StopWatch* watch = this;
    while (watch->master) watch = watch->master;
    return watch;
}

void QV_StopWatch::process(int32_t, int32_t count, QV_CircuitEntry*, QV_ProcessBlock* pb)
{
    QV_StopWatch* target = master ? master : this;
    // count * 16 is passed on as the frame count; a null block gives sample rate 0 and so a load
    // of 0.
    target->measure(mode, count * 16, pb ? pb->sampleRateD : 0.0);
}

QV_HOT_PATH void QV_StopWatch::measure(int32_t action, int32_t frameCount, double sampleRate)
{
    QV_StopWatch* w = outermost();
    if (action == k_start) {
        // A second start keeps the first start time.
        if (w->running.load(std::memory_order_relaxed)) {
            QV_STD::debugPrint("StopWatch %s started while running", w->getName());
            return;
        }
        w->startTime.store(now(), std::memory_order_relaxed);
        w->running.store(1, std::memory_order_relaxed);
        return;
    }
    if (action != k_stop) return;

    if (!w->running.load(std::memory_order_relaxed)) {
        QV_STD::debugPrint("StopWatch %s stopped while idle", w->getName());
        return;
    }
    const int64_t stop = now();
    w->stopTime.store(stop, std::memory_order_relaxed);
    w->running.store(0, std::memory_order_relaxed);

    // One slot per 64 frames or part of 64 frames; each slot entered is
    // emptied so that the window always spans the last 64000 frames.
    if (frameCount > 0) {
        // Example: 130 frames give (129 / 64) + 1 = 3 slots advanced and drained; 64 frames give
        // 1.
        const int32_t steps = ((frameCount - 1) / k_framesPerSlot) + 1;
        for (int32_t i = 0; i < steps; ++i) {
            if (++w->windowPosition >= k_windowSize) w->windowPosition = 0;
            w->durationSum -= static_cast<uint64_t>(w->durations[w->windowPosition]);
            w->frameSum -= static_cast<uint64_t>(w->frames[w->windowPosition]);
            w->durations[w->windowPosition] = 0;
            w->frames[w->windowPosition] = 0;
        }
    }

    // The whole span goes into the slot reached last, even when it covered several slots.
    const int64_t duration = stop - w->startTime.load(std::memory_order_relaxed);
    w->durations[w->windowPosition] += duration;
    w->frames[w->windowPosition] += frameCount;
    w->durationSum += static_cast<uint64_t>(duration);
    w->frameSum += static_cast<uint64_t>(static_cast<int64_t>(frameCount));

    // With no frames in the window the previous load stays.
    if (w->frameSum == 0) return;
    // Truncated whole microseconds per frame, as the load has always been
    // reported (steps of rate * 0.0001 percent).
    const uint64_t microsPerFrame = w->durationSum / (w->frameSum * 1000u);
    // Example: 640000 ns over 64 frames is 10 whole microseconds per frame; at 48000 Hz that is
    // 48000 * 100 * 10 * 0.000001 = 48 percent.
    w->cpuLoad = sampleRate * 100.0 * static_cast<double>(microsPerFrame) * 0.000001;
    if (w->cpuLoad > w->maxCpuLoad) w->maxCpuLoad = w->cpuLoad;
}

int64_t QV_StopWatch::elapsed()
{
    QV_StopWatch* w = outermost();
    if (w->running.load(std::memory_order_relaxed)) return now() - w->startTime.load(std::memory_order_relaxed);
    return w->stopTime.load(std::memory_order_relaxed) - w->startTime.load(std::memory_order_relaxed);
}
