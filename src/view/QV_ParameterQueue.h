// Parameter values that reach the editor interface from threads other than
// the editor's (the audio thread, a MIDI thread, the host's automation
// thread). They wait here, lock-free and without allocation, until the next
// idle tick delivers them on the GUI thread.
//
// Each parameter has one value cell and a pending flag; a parameter whose
// flag is already set only gets its cell overwritten, so the newest value
// wins and the parameter sits in the ring at most once. The ring therefore
// never holds more entries than there are parameters and cannot overflow.
// The ring is a bounded multi-producer queue of parameter indices (one
// sequence number per place, as in the well-known bounded MPMC design).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class QV_ParameterQueue
{
public:
    QV_ParameterQueue() = default;
    QV_ParameterQueue(const QV_ParameterQueue&) = delete;
    QV_ParameterQueue& operator=(const QV_ParameterQueue&) = delete;

    // Sizes the queue for parameter indices 0 .. count - 1 and empties it.
    // GUI thread, while no producer runs.
    void reset(int32_t count);
    int32_t getCapacity() const { return numParameters; }

    // Any thread. False (and nothing queued) for an index outside the range;
    // the refusal is counted for the GUI thread to report.
    bool push(int32_t index, float value);
    // Consumer (GUI thread): the next pending parameter and its newest
    // value; false when nothing waits.
    bool pop(int32_t* index, float* value);
    // Refusals since the last call, and the last refused index.
    int32_t takeRefusals(int32_t* lastIndex);

private:
    struct Cell
    {
        std::atomic<uint32_t> bits{0};
        std::atomic<bool> pending{false};
    };
    struct Place
    {
        std::atomic<uint64_t> sequence{0};
        int32_t index = 0;
    };

    bool enqueue(int32_t index);

    std::unique_ptr<Cell[]> cells;
    std::unique_ptr<Place[]> ring;
    uint64_t ringSize = 0; // a power of two, at least numParameters
    int32_t numParameters = 0;
    alignas(64) std::atomic<uint64_t> head{0}; // next place to write
    alignas(64) std::atomic<uint64_t> tail{0}; // next place to read
    std::atomic<int32_t> refusals{0};
    std::atomic<int32_t> lastRefused{-1};
};
