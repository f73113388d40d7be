// CPU stop watch: measures how long rendering takes and turns it into a load
// in percent of real time over a sliding window of 1000 slots of 64 frames.
//
// As an audio module it can stand in a processing order, where its process
// step starts or stops (by mode) the watch it measures for. Chained watches
// all measure into the outermost one (the one without a master).
#pragma once

#include <atomic>
#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_StopWatch : public QV_AudioObject
{
public:
    static constexpr int32_t k_windowSize = 1000;
    static constexpr int32_t k_framesPerSlot = 64;

    enum Action : int32_t { k_start = 0, k_stop = 1 };

    // Idle after construction; master null for an outermost watch.
    QV_StopWatch(QV_ModuleOwner* owner, const char* name, int32_t mode, QV_StopWatch* master);
    // Stand-alone watch "StopWatch": no owner, mode 0, no master, running.
    QV_StopWatch();
    // Logs "max CPU @ <name>: <max load>".
    ~QV_StopWatch() override;

    int32_t getVoiceDataSize() override { return 0; }
    int32_t getParameterDataSize() override { return 0; }
    // measure(mode, count * 16, sample rate) on the master, or on itself.
    void process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb) override;

    // Start (0) or stop (1, with the frames measured and the sample rate) the
    // outermost watch. Other actions do nothing.
    void measure(int32_t action, int32_t frames, double sampleRate);
    // Nanoseconds since the outermost watch started while it runs, else its
    // last measured span. Safe to call from another thread.
    int64_t elapsed();

    double getCpuLoad() const { return cpuLoad; }
    double getMaxCpuLoad() const { return maxCpuLoad; }
    bool isRunning() const { return running.load(std::memory_order_relaxed) != 0; }
    int32_t getMode() const { return mode; }
    QV_StopWatch* getMaster() const { return master; }
    int32_t getWindowPosition() const { return windowPosition; }
    uint64_t getDurationSum() const { return durationSum; }
    uint64_t getFrameSum() const { return frameSum; }

    // Time base in nanoseconds with microsecond resolution.
    static int64_t now();
    // Replaces the time base (tests); null restores the system counter.
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

private:
    QV_StopWatch* outermost();
    void clearWindow();

    int32_t mode = 0;
    QV_StopWatch* master = nullptr;
    // running/startTime/stopTime are read by the engine's timer thread
    // without the render lock, hence atomics (relaxed; the values are plain).
    std::atomic<uint8_t> running{0};
    std::atomic<int64_t> startTime{0};
    std::atomic<int64_t> stopTime{0};
    int32_t windowPosition = 0;
    uint64_t durationSum = 0;
    int64_t durations[k_windowSize];
    uint64_t frameSum = 0;
    int64_t frames[k_windowSize];
    double cpuLoad = 0.0;
    double maxCpuLoad = 0.0;
    int32_t spare = 0;
};
