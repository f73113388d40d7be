// Worker threads of the voice circuit: one thread per voice renders that
// voice's block ranges into a private area (audio buffers, modulation buffers
// and their activity flags) while the audio thread hands out the jobs, waits
// for them and mixes the results into the circuit's output.
#pragma once

#include <cstdint>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "module/QV_AudioObject.h"
#include "module/QV_ProcessBlock.h"

class QV_VoiceCircuitMin;

// One voice's job. The audio thread writes it under the worker's mutex.
struct QV_VoiceJob
{
    enum : int32_t { k_idle = 1, k_queued = 2, k_rendering = 3, k_done = 4 };

    QV_ProcessBlock pb;
    QV_CircuitEntry entry;
    int32_t start;
    int32_t count;
    int32_t state;
};

class QV_VoiceWorkers
{
public:
    static constexpr int32_t k_modBuffers = 32; // modulation buffers per private area
    static constexpr int32_t k_areaAlign = 256; // bytes, and words per area rounded to it

    // Lays out the private areas; the threads start with start().
    QV_VoiceWorkers(int32_t voices, int32_t channels, int32_t inputs);
    ~QV_VoiceWorkers();

    QV_VoiceWorkers(const QV_VoiceWorkers&) = delete;
    QV_VoiceWorkers& operator=(const QV_VoiceWorkers&) = delete;

    void start();
    // Sets the stop flag under each worker's mutex, wakes and joins it.
    void stop();

    int32_t count() const { return numVoices; }
    int32_t bufferCount() const { return numBuffers; }
    int32_t areaWords() const { return wordsPerArea; }
    int32_t runningThreads() const;

    // Audio thread: every job back to idle at the start of a call.
    void setAllIdle();
    // Audio thread: hands one render of voice v to its worker.
    void dispatch(int32_t v, int32_t start, int32_t count, const QV_CircuitEntry& entry, const QV_ProcessBlock& pb);
    // Audio thread: waits until job v is neither queued nor rendering.
    void waitFor(int32_t v);
    // Audio thread: waits until no job is queued or rendering.
    void waitAll();
    // Audio thread: job v back to idle after it was mixed.
    void setIdle(int32_t v);
    // Audio thread, after waitAll: state of job v (no worker touches it then).
    QV_VoiceJob& job(int32_t v) { return workers[v].job; }
    float* area(int32_t v) const { return memory + static_cast<ptrdiff_t>(v) * wordsPerArea; }
    // First private block of job v still to be mixed (the start of its
    // first render in this call; the job keeps only the latest range).
    int32_t mixStart(int32_t v) const { return workers[v].mixFrom; }

private:
    struct Worker
    {
        boost::thread thread;
        boost::mutex mutex;
        boost::condition_variable condition;
        QV_VoiceJob job{};
        int32_t mixFrom = 0; // audio thread only
    };

    Worker* workers = nullptr;
    float* memory = nullptr;
    int32_t numVoices = 0;
    int32_t numBuffers = 0;
    int32_t wordsPerArea = 0;
    bool started = false;
    volatile uint8_t stopFlag = 0;
};
