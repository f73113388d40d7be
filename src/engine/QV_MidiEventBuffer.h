// The engine's double buffer of MIDI events. Host threads push events into the
// write half at any time; the render call swaps the halves at its start, sorts
// the read half by time and reads it without a lock, because writers only ever
// touch the write half. A spin flag taken by compare-and-swap guards the push
// and the swap; both hold it only for a few stores.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/QV_MidiEvent.h"

class QV_MidiEventBuffer
{
public:
    // Events one host block may queue; later pushes are dropped and logged.
    static constexpr int32_t k_capacity = 3072;
    // Carrying events over to the next host call is for offsets a little
    // beyond the frames rendered. An event further ahead than this is
    // delivered at the start of the next call instead of waiting block after
    // block, and at most half the capacity is carried, so that the next
    // call's own events always find room; the rest are dropped and counted.
    static constexpr uint32_t k_carryHorizon = 65536;
    static constexpr int32_t k_maxCarried = k_capacity / 2;

    QV_MidiEventBuffer();
    QV_MidiEventBuffer(const QV_MidiEventBuffer&) = delete;
    QV_MidiEventBuffer& operator=(const QV_MidiEventBuffer&) = delete;

    // Appends a copy of the event to the write half. False (and a log line
    // with the event's text) when the write half is full.
    bool push(const QV_MidiEvent& event);

    // Makes the filled write half the read range and the old read half the
    // new, empty write half. Called once at the start of every render call.
    void swap();

    // Stable ascending sort of the read range by timestamp (unsigned):
    // events with equal timestamps keep their arrival order. Never allocates.
    void sortByTime();

    // The read range of the current render call.
    const QV_MidiEvent* begin() const { return readBegin; }
    const QV_MidiEvent* end() const { return readEnd; }
    int32_t readCount() const { return static_cast<int32_t>(readEnd - readBegin); }

    // Events waiting in the write half (for tests and diagnostics).
    int32_t pendingCount() const;

    // Empties both halves (engine reset outside rendering).
    void clear();

    // Re-queues the read range's events at or after `rendered` frames for
    // the next call, shifted by `rendered` (the rules above). Never logs.
    void carry(uint32_t rendered);

    // Events lost since construction: dropped when the write half was full
    // or beyond what one call may carry.
    uint32_t droppedEvents() const { return dropped.load(std::memory_order_relaxed); }
    // Events delivered early because they lay beyond the carry horizon.
    uint32_t lateEvents() const { return late.load(std::memory_order_relaxed); }

private:
    void lock();
    void unlock() { busy.store(0, std::memory_order_release); }

    QV_MidiEvent halves[2][k_capacity];
    QV_MidiEvent* readBase;
    QV_MidiEvent* writeBase;
    QV_MidiEvent* readBegin;
    QV_MidiEvent* readEnd;
    // Index of the next free event in the write half; keeps counting past
    // writeLimit when events are dropped, and swap clamps it.
    std::atomic<int64_t> writePos{0};
    int64_t writeLimit = k_capacity;
    std::atomic<uint64_t> busy{0};
    std::atomic<uint32_t> dropped{0};
    std::atomic<uint32_t> late{0};
    // Work area of the merge sort: half the events of a full read range, so
    // sorting on the audio thread needs no allocation.
    QV_MidiEvent scratch[(k_capacity + 1) / 2];
};
