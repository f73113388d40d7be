#include "engine/QV_MidiEventBuffer.h"

#include <algorithm>
#include <thread>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"

QV_MidiEventBuffer::QV_MidiEventBuffer()
    : readBase(halves[0]), writeBase(halves[1]), readBegin(halves[0]), readEnd(halves[0])
{}

QV_HOT_PATH void QV_MidiEventBuffer::lock()
{
    uint64_t expected = 0;
    int spins = 0;
    while (!busy.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        expected = 0;
        // The flag is held for a handful of stores; yield only when a holder
        // was preempted, so a waiting writer does not burn its time slice.
        if (++spins > 64) std::this_thread::yield();
    }
}

bool QV_MidiEventBuffer::push(const QV_MidiEvent& event)
{
    lock();
    const int64_t pos = writePos.fetch_add(1, std::memory_order_relaxed);
    if (pos < writeLimit) {
        QV_MidiEvent& slot = writeBase[pos];
        slot.type = event.type;
        slot.id = event.id;
        slot.field1 = event.field1;
        slot.field2 = event.field2;
        slot.timestamp = event.timestamp;
        unlock();
        return true;
    }
    unlock();
    dropped.fetch_add(1, std::memory_order_relaxed);
    // A flood of events in one block: the event is lost, say so.
    char text[160];
    event.toText(text, static_cast<int>(sizeof(text)));
    QV_STD::debugPrint("BAD! difference between write and after-write pointer %d",
                       static_cast<int32_t>(std::max<int64_t>(writeLimit - pos, INT32_MIN)));
    QV_STD::debugPrint("%s", text);
    return false;
}

QV_HOT_PATH void QV_MidiEventBuffer::swap()
{
    // Most blocks bring no events: the read range empties and the halves
    // stay as they are, without taking the flag. A push that races with this
    // check goes into the write half and is read by the next call, as if it
    // had come just after the swap.
    if (writePos.load(std::memory_order_acquire) == 0) {
        readEnd = readBegin;
        return;
    }
    lock();
    std::swap(readBase, writeBase);
    const int64_t filled = std::min(writePos.load(std::memory_order_relaxed), writeLimit);
    readBegin = readBase;
    readEnd = readBase + filled;
    writePos.store(0, std::memory_order_relaxed);
    writeLimit = k_capacity;
    unlock();
}

int32_t QV_MidiEventBuffer::pendingCount() const
{
    return static_cast<int32_t>(std::min(writePos.load(std::memory_order_relaxed), writeLimit));
}

void QV_MidiEventBuffer::clear()
{
    lock();
    readBegin = readEnd = readBase;
    writePos.store(0, std::memory_order_relaxed);
    unlock();
}

QV_HOT_PATH void QV_MidiEventBuffer::carry(uint32_t rendered)
{
    int32_t carried = 0;
    for (const QV_MidiEvent* e = readBegin; e != readEnd; ++e) {
        if (e->timestamp < rendered) continue;
        // The read range is sorted: the earliest events are kept.
        if (carried >= k_maxCarried) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        uint32_t offset = e->timestamp - rendered;
        if (offset >= k_carryHorizon) {
            offset = 0;
            late.fetch_add(1, std::memory_order_relaxed);
        }
        ++carried;
        push(QV_MidiEvent(e->type, e->id, e->field1, e->field2, offset));
    }
}

namespace {

inline bool earlier(const QV_MidiEvent& a, const QV_MidiEvent& b)
{
    return a.timestamp < b.timestamp; // both unsigned
}

// Stable merge sort of [first, first + n) using scratch for (n + 1) / 2 events.
QV_HOT_PATH void mergeSort(QV_MidiEvent* first, int32_t n, QV_MidiEvent* scratch)
{
    if (n < 2) return;
    if (n <= 12) {
        // Short runs: stable insertion sort.
        for (int32_t i = 1; i < n; ++i) {
            if (!earlier(first[i], first[i - 1])) continue;
            QV_MidiEvent moving = first[i];
            int32_t j = i;
            while (j > 0 && earlier(moving, first[j - 1])) {
                first[j] = first[j - 1];
                --j;
            }
            first[j] = moving;
        }
        return;
    }
    const int32_t left = (n + 1) / 2;
    mergeSort(first, left, scratch);
    mergeSort(first + left, n - left, scratch);
    if (!earlier(first[left], first[left - 1])) return; // already in order
    std::copy(first, first + left, scratch);
    QV_MidiEvent* a = scratch;
    QV_MidiEvent* aEnd = scratch + left;
    QV_MidiEvent* b = first + left;
    QV_MidiEvent* bEnd = first + n;
    QV_MidiEvent* out = first;
    while (a != aEnd && b != bEnd) {
        // Take from the right run only when strictly earlier: keeps arrival order.
        if (earlier(*b, *a))
            *out++ = *b++;
        else
            *out++ = *a++;
    }
    while (a != aEnd) *out++ = *a++;
}

} // namespace

QV_HOT_PATH void QV_MidiEventBuffer::sortByTime()
{
    const int32_t n = readCount();
    if (n < 2) return;
    mergeSort(readBegin, n, scratch);
}
