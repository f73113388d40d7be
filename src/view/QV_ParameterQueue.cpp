#include "view/QV_ParameterQueue.h"

#include <bit>

void QV_ParameterQueue::reset(int32_t count)
{
    numParameters = count > 0 ? count : 0;
    ringSize = std::bit_ceil(static_cast<uint64_t>(numParameters > 0 ? numParameters : 1));
    cells = std::make_unique<Cell[]>(static_cast<size_t>(numParameters > 0 ? numParameters : 1));
    ring = std::make_unique<Place[]>(static_cast<size_t>(ringSize));
    for (uint64_t i = 0; i < ringSize; ++i) ring[i].sequence.store(i, std::memory_order_relaxed);
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    refusals.store(0, std::memory_order_relaxed);
    lastRefused.store(-1, std::memory_order_relaxed);
}

bool QV_ParameterQueue::push(int32_t index, float value)
{
    if (index < 0 || index >= numParameters) {
        lastRefused.store(index, std::memory_order_relaxed);
        refusals.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Cell& cell = cells[static_cast<size_t>(index)];
    cell.bits.store(std::bit_cast<uint32_t>(value), std::memory_order_release);
    // Only the producer that raises the flag queues the index; the others'
    // values are picked up from the cell by that one delivery.
    if (cell.pending.exchange(true, std::memory_order_acq_rel)) return true;
    return enqueue(index);
}

bool QV_ParameterQueue::enqueue(int32_t index)
{
    uint64_t position = head.load(std::memory_order_relaxed);
    for (;;) {
        Place& place = ring[position & (ringSize - 1)];
        const uint64_t sequence = place.sequence.load(std::memory_order_acquire);
        const int64_t difference = static_cast<int64_t>(sequence) - static_cast<int64_t>(position);
        if (difference == 0) {
            if (head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                place.index = index;
                place.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            // Cannot happen (each parameter is queued at most once); keep
            // the value in its cell and let the flag go, so a later push
            // queues it again.
            cells[static_cast<size_t>(index)].pending.store(false, std::memory_order_release);
            refusals.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = head.load(std::memory_order_relaxed);
        }
    }
}

bool QV_ParameterQueue::pop(int32_t* index, float* value)
{
    if (!ring) return false;
    const uint64_t position = tail.load(std::memory_order_relaxed);
    Place& place = ring[position & (ringSize - 1)];
    const uint64_t sequence = place.sequence.load(std::memory_order_acquire);
    if (sequence != position + 1) return false; // empty, or a producer is still writing
    const int32_t found = place.index;
    place.sequence.store(position + ringSize, std::memory_order_release);
    tail.store(position + 1, std::memory_order_relaxed);
    Cell& cell = cells[static_cast<size_t>(found)];
    // Clear the flag before reading the value: a producer that writes after
    // this queues the parameter again, so no value is ever lost. The
    // exchange reads the flag a producer raised after writing its value, so
    // that value is seen below.
    cell.pending.exchange(false, std::memory_order_acq_rel);
    *index = found;
    *value = std::bit_cast<float>(cell.bits.load(std::memory_order_acquire));
    return true;
}

int32_t QV_ParameterQueue::takeRefusals(int32_t* lastIndex)
{
    const int32_t n = refusals.exchange(0, std::memory_order_relaxed);
    if (lastIndex) *lastIndex = lastRefused.load(std::memory_order_relaxed);
    return n;
}
