// The hand-over of parameter sets between threads: the bounded lock-free
// queue of pending sets and the manager's exclusive access.
#include "params/QV_ParaMan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "params/QV_ParaManInternal.h"

using namespace QV_ParaManDetail;

// ===== pending-set queue ======================================================

QV_ParamSetQueue::QV_ParamSetQueue()
{
    for (uint32_t i = 0; i < k_capacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool QV_ParamSetQueue::push(const Item& item)
{
    uint32_t pos = enqueuePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells[pos & (k_capacity - 1)];
        uint32_t seq = cell.sequence.load(std::memory_order_acquire);
        int32_t diff = static_cast<int32_t>(seq - pos);
        if (diff == 0) {
            if (enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_seq_cst)) {
                cell.item = item;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false; // full
        } else {
            pos = enqueuePos.load(std::memory_order_relaxed);
        }
    }
}

QV_HOT_PATH bool QV_ParamSetQueue::pop(Item& item)
{
    uint32_t pos = dequeuePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells[pos & (k_capacity - 1)];
        uint32_t seq = cell.sequence.load(std::memory_order_acquire);
        int32_t diff = static_cast<int32_t>(seq - (pos + 1));
        if (diff == 0) {
            if (dequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                item = cell.item;
                cell.sequence.store(pos + k_capacity, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false; // empty (or the next item is still being written)
        } else {
            pos = dequeuePos.load(std::memory_order_relaxed);
        }
    }
}

QV_HOT_PATH bool QV_ParamSetQueue::empty() const
{
    return dequeuePos.load(std::memory_order_seq_cst) == enqueuePos.load(std::memory_order_seq_cst);
}
// ===== exclusive access =======================================================
//
// The values, slots and queue belong to whichever thread holds the manager.
// A thread other than the audio thread waits for it; the audio thread never
// does: its sets go into the pending queue, which the holder drains before it
// lets go, and its process step simply runs one chunk later.

QV_HOT_PATH bool QV_ParaMan::tryAcquire()
{
    const std::thread::id me = std::this_thread::get_id();
    if (holder.load(std::memory_order_relaxed) == me) {
        ++holdDepth;
        return true;
    }
    std::thread::id none{};
    if (holder.compare_exchange_strong(none, me, std::memory_order_seq_cst)) {
        holdDepth = 1;
        return true;
    }
    return false;
}

void QV_ParaMan::acquireOrWait()
{
    while (!tryAcquire()) std::this_thread::yield();
}

QV_HOT_PATH void QV_ParaMan::release()
{
    // A set pushed while we held the manager is ours to apply; the bounded
    // retry keeps an audio-thread holder from lingering here.
    for (int round = 0;; ++round) {
        if (--holdDepth > 0) return;
        holder.store(std::thread::id{}, std::memory_order_seq_cst);
        if (round >= 4 || (pending.empty() && !rampEndRequested.load(std::memory_order_seq_cst))) return;
        if (!tryAcquire()) return;
        drainPending();
    }
}

QV_HOT_PATH bool QV_ParaMan::isAudioThread() const
{
    return audioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

QV_HOT_PATH void QV_ParaMan::drainPending()
{
    // At most one queue's worth per call, so a busy producer cannot keep the
    // holder here.
    QV_ParamSetQueue::Item item;
    if (!pending.empty())
        for (uint32_t n = 0; n < QV_ParamSetQueue::k_capacity && pending.pop(item); ++n)
            applySet(item.paramID, item.value, item.extra, item.immediate);
    if (rampEndRequested.load(std::memory_order_relaxed) && rampEndRequested.exchange(false)) endRampsHeld();
    const uint32_t dropped = droppedSets.load(std::memory_order_relaxed);
    if (dropped != reportedDrops && !isAudioThread()) {
        QV_STD::debugPrint("QV_ParaMan: %d parameter sets lost while the manager was busy",
                           static_cast<int32_t>(dropped - reportedDrops));
        reportedDrops = dropped;
    }
}
