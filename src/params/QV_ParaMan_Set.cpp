// Setting values (clamping, rounding, smoothing, storage writes and
// notifications), the process step that runs the ramps and the XY
// modulation once per rendered chunk, and complex parameters.
#include "params/QV_ParaMan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "params/QV_ParaManInternal.h"

using namespace QV_ParaManDetail;

namespace {

// A ramped value into the parameter's storage (the module's parameter block).
inline void storeRampValue(const params_Info& info, void* storage, float value)
{
    if (paramKind(info.type) == k_int)
        storeI(static_cast<int32_t*>(storage), roundToInt(value));
    else
        storeF(static_cast<float*>(storage), value);
}

} // namespace

// ===== setting ================================================================

void QV_ParaMan::setParameter(int32_t paramID, float value, float extra, bool immediate)
{
    // Forwards to setParam, which does the locking and ordering.
    setParam(paramID, value, extra, immediate);
}

// Has three paths. If the manager is free, sets queued earlier are drained before this one, so
// they keep their order. A thread other than the audio thread waits for the manager. The audio
// thread never waits: it pushes the set onto the pending queue.
void QV_ParaMan::setParam(int32_t paramID, float value, float extra, bool immediate)
{
    if (tryAcquire()) {
        drainPending();
        applySet(paramID, value, extra, immediate);
        release();
        return;
    }
    if (!isAudioThread()) {
        acquireOrWait();
        drainPending();
        applySet(paramID, value, extra, immediate);
        release();
        return;
    }
    // The audio thread hands the set over instead of waiting.
    if (!pending.push({paramID, value, extra, immediate})) {
        // The pending queue is full, so this set is lost and only counted.
        droppedSets.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A second try covers a holder that released between the first try and the push. Otherwise the
    // next holder that drains applies the entry, for example the next runStep.
    if (tryAcquire()) {
        drainPending();
        release();
    }
}

// Runs with the manager held. The value is clamped to the parameter's range. A smoothed parameter
// then starts or retargets a ramp, which is deferred to runStep; any other set writes values[] and
// storage at once. After that the module and the editor are notified.
void QV_ParaMan::applySet(int32_t id, float value, float extra, bool immediate)
{
    QV_ParamMemory* mem = memory;
    // Sets become immediate while stateInfoLevel is above zero, during a chunk load (queueBypass),
    // and while queueLength is -1. setParameterChunk leaves it at -1, and the next runStep resets
    // it to 0.
    if (mem && (stateInfoLevel > 0 || queueBypass || mem->queueLength == -1)) immediate = true;
    if (!mem || id < 0 || id >= numParams) {
        QV_STD::debugPrint("Can't set Parmeter with ID %d\n", id);
        return;
    }
    params_Info& info = paramInfos[id];
    const int32_t kind = paramKind(info.type);
    if (kind == k_complex) return;
    if (kind == k_meter) {
        QV_STD::debugPrint("QV_ParaMan::setParam k_meter %d %s\n", id, info.name);
        return;
    }
    // The second test is written as !(value >= min), so a NaN value also fails it and is replaced
    // by minValue.
    if (value > info.maxValue) {
        QV_STD::debugPrint("value > params_Info[ id ].maxValue id=%d value=%f", id, static_cast<double>(value));
        value = info.maxValue;
    } else if (!(value >= info.minValue)) {
        // A "Revision" value below range is logged as a preset from another revision; it is still
        // clamped.
        if (std::strcmp(info.name, "Revision") == 0)
            QV_STD::debugPrint("Preset for rev %d loaded into rev %d", truncToInt(value), truncToInt(info.minValue));
        else
            QV_STD::debugPrint("value < params_Info[ id ].minValue %s %f < %f", info.name, static_cast<double>(value),
                               static_cast<double>(info.minValue));
        value = info.minValue;
    }

    float* values = mem->values;
    void* storage = mem->pointers[id];
    // A negative slot index means the parameter has no smoothing slot, so the smoothed branch is
    // skipped.
    const int32_t s = mem->slotOfParam[id];
    bool deferred = false;

    if ((info.flags & k_smoothed) && s >= 0) {
        QV_SmoothingSlot& slot = mem->slots[s];
        const bool queued = isQueued(s);
        // A slot that still counts steps but is not in the queue is settled at the new value. The
        // difference below then becomes zero, so the set is applied at once.
        if (!queued && slot.steps > 0) {
            slot.steps = 0;
            slot.increment = 0.0f;
            storeF(&slot.target, value);
            storeF(&values[id], value);
        }
        // By default the difference is spread over k_smoothingSteps runSteps. An immediate set
        // uses one step that carries the whole difference.
        int32_t rampLength = k_smoothingSteps;
        float factor = 1.0f / k_smoothingSteps;
        if (immediate) {
            storeF(&values[id], value);
            for (int32_t q = 0; q < mem->queueLength; ++q)
                if (mem->slots[mem->queue[q]].param == id)
                    QV_STD::debugPrint("Param %d - %s already queued in slot %d", id, info.name, mem->queue[q]);
            rampLength = 1;
            factor = 1.0f;
        }
        // Re-sending the same target leaves a running ramp's increment and step count as they are.
        const bool sameTarget = (value == slot.target);
        storeF(&slot.target, value);
        float d = value - values[id];
        // If there is nothing to ramp (a zero or NaN difference) and the slot is not queued, the
        // set is applied directly.
        if ((d == 0.0f || std::isnan(d)) && !queued) immediate = true;
        // Takes the shorter way around. With maxValue 360, current 10 and new 350: d is 340, alt
        // is -20, so the ramp goes down by 20 instead of up by 340.
        if (info.flags & k_wrapAround) {
            float alt = d >= 0.0f ? d - info.maxValue : info.maxValue + d;
            if (std::fabs(alt) < std::fabs(d)) d = alt;
        }
        const int32_t stepsBefore = slot.steps;
        // An immediate set always ends a running ramp: carrying on with the
        // old increment from the new value would overshoot the target.
        if (!sameTarget || immediate) {
            slot.increment = d * factor;
            slot.steps = rampLength;
        }
        // A slot with steps 0 or -1 is not in the queue. An immediate set finishes it here;
        // otherwise the slot is appended to the queue, which holds at most numSmoothed entries.
        if (stepsBefore <= 0) {
            if (immediate) {
                slot.steps = 0;
                slot.increment = 0.0f;
                storeF(&values[id], value);
                if (storage) storeF(static_cast<float*>(storage), value);
            } else {
                if (mem->queueLength < 0) mem->queueLength = 0;
                if (mem->queueLength < numSmoothed) mem->queue[mem->queueLength++] = s;
            }
        }
        // A deferred set leaves values[] and storage to runStep.
        deferred = !immediate;
    }

    // For k_int and k_paramRef, values[] holds the rounded value and storage gets an int32.
    // k_float storage gets the float. Any other kind updates values[] only.
    if (!deferred) {
        const bool integral = (kind == k_int || kind == k_paramRef);
        storeF(&values[id], integral ? roundedF(value) : value);
        if (storage) {
            if (kind == k_float) {
                storeF(static_cast<float*>(storage), value);
            } else if (integral) {
                storeI(static_cast<int32_t*>(storage), roundToInt(value));
                // Changing an integer modulation source on an enabled module refreshes the
                // modulation-source usage.
                if (info.flags & k_modSource) {
                    QV_AudioObject* m = moduleAt(info.moduleID);
                    if (m && m->isEnabled(info.moduleID)) updateModSourceUsage(false);
                }
            }
        }
    }

    QV_AudioObject* module = moduleAt(info.moduleID);
    // The module is told about parameters that have no storage or that ask for it with
    // k_notifyModule. For k_paramRef, a value the module rewrites in v is kept in values[].
    if (module && (!storage || (info.flags & k_notifyModule))) {
        int32_t local = info.moduleParamIndex;
        float v = (kind == k_int || kind == k_paramRef) ? roundedF(value) : value;
        float before = v;
        float x = extra;
        module->parameterChanged(&local, &v, &x);
        if (kind == k_paramRef && v != before) storeF(&values[id], v);
    }
    if (info.flags & k_notifyEditor)
        sendMessage(0, k_msgNotifyEditor, info.moduleID, module ? module->getParameterBlock() : nullptr);
}

// A published index is first mapped to a ParamID. A smoothed parameter reports its ramp target,
// not its current value. Meters and ints with storage are read from storage; everything else comes
// from values[].
float QV_ParaMan::getParameterValue(int32_t index, bool byPublishedIndex)
{
    QV_ParamMemory* mem = memory;
    if (!mem || !paramInfos) return 0.0f;
    if (byPublishedIndex) {
        if (index < 0 || index >= numPublished) return 0.0f;
        index = mem->published[index];
    }
    if (index < 0 || index >= numParams) return 0.0f;
    const params_Info& info = paramInfos[index];
    const int32_t s = mem->slotOfParam[index];
    void* storage = mem->pointers[index];
    if ((info.flags & k_smoothed) && s >= 0) return loadF(&mem->slots[s].target);
    const int32_t kind = paramKind(info.type);
    if (kind == k_meter && storage) return loadF(static_cast<float*>(storage));
    if (kind == k_int && storage) return static_cast<float>(loadI(static_cast<int32_t*>(storage)));
    return loadF(&mem->values[index]);
}

void* QV_ParaMan::getParameterValuePointer(int32_t id)
{
    return (memory && id >= 0 && id < numParams) ? memory->pointers[id] : nullptr;
}

void QV_ParaMan::setParameterValuePointer(int32_t id, void* pointer)
{
    if (memory && id >= 0 && id < numParams) memory->pointers[id] = pointer;
}

// ===== process step ===========================================================

QV_HOT_PATH QV_ProcessFunction QV_ParaMan::getProcessFunction(QV_ProcessBlock*) { return &QV_ParaMan::processStep; }

// Static trampoline for the process circuit: the entry's module is this manager.
QV_HOT_PATH void QV_ParaMan::processStep(int32_t*, int32_t*, QV_CircuitEntry* entry, QV_ProcessBlock* processBlock)
{
    if (entry && entry->module) static_cast<QV_ParaMan*>(entry->module)->runStep(entry, processBlock);
}

QV_HOT_PATH void QV_ParaMan::runStep(QV_CircuitEntry* entry, QV_ProcessBlock* processBlock)
{
    // Recorded on every step so that isAudioThread can tell which thread must never wait.
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    processMarker("in", entry, processBlock);
    QV_ParamMemory* mem = memory;
    // If the manager is busy, the whole step is skipped: ramps do not advance and the modulation
    // is not reapplied for this chunk.
    if (mem && tryAcquire()) {
        drainPending();
        if (mem->queueLength == -1) mem->queueLength = 0;
        float* values = mem->values;
        int32_t touchedCount = 0;
        // A finished slot is removed by moving the last queue entry into its place. q is then not
        // advanced, so the moved entry is still processed in this pass.
        for (int32_t q = 0; q < mem->queueLength;) {
            QV_SmoothingSlot& slot = mem->slots[mem->queue[q]];
            const int32_t id = slot.param;
            const params_Info& info = paramInfos[id];
            // A ramp of N steps adds its increment on the first N-1 calls and snaps to the target
            // on the Nth. An immediate set (N = 1) therefore lands on the target in the first
            // runStep. Steps -1 marks an idle slot.
            if (--slot.steps > 0) {
                float v = values[id] + slot.increment;
                // With wrap-around, a value that left the range is brought back by one whole
                // range.
                if (info.flags & k_wrapAround) {
                    const float range = info.maxValue - info.minValue;
                    if (v < info.minValue)
                        v += range;
                    else if (v > info.maxValue)
                        v -= range;
                }
                storeF(&values[id], v);
                ++q;
            } else {
                slot.steps = -1;
                storeF(&values[id], slot.target);
                mem->queue[q] = mem->queue[--mem->queueLength];
            }
            if (touchedCount < numParams) mem->touched[touchedCount++] = id;
        }
        // Storage is written only after every ramp has moved, once for each touched parameter.
        for (int32_t k = touchedCount - 1; k >= 0; --k) {
            const int32_t id = mem->touched[k];
            if (void* storage = mem->pointers[id]) storeRampValue(paramInfos[id], storage, values[id]);
        }

        // XY modulation.
        int32_t modulatedCount = 0;
        // An axis value v scales by rec.up percent when positive and by rec.down percent
        // otherwise. For example, v 0.5 with up 20 gives +0.1, and v -0.5 with down 20 also gives
        // +0.1.
        for (int32_t a = 0; a < numAxes; ++a) {
            const float v = values[mem->axes[a]];
            for (int32_t t = 0; t < targetsPerAxis; ++t) {
                QV_XYTarget& rec = mem->xyTargets[a * targetsPerAxis + t];
                if (rec.target < 0 || rec.target >= numParams) continue;
                const float offset = v > 0.0f ? v * rec.up * 0.01f : v * rec.down * -0.01f;
                rec.offset = offset;
                if (modulatedCount < k_paraManMaxModulated) mem->modulated[modulatedCount++] = rec.target;
                float* st = static_cast<float*>(mem->pointers[rec.target]);
                if (!st) continue;
                // The first target record that hits a parameter in this step starts from its
                // unmodulated value; later records add to what is already in storage. Offsets from
                // several axes therefore sum.
                if (mem->marks[rec.target] != -3) {
                    storeF(st, values[rec.target] + offset);
                    mem->marks[rec.target] = -3;
                } else {
                    storeF(st, *st + offset);
                }
            }
        }
        // Each modulated storage value is clamped once. Its mark goes back to -1, which makes the
        // next step start again from values[]. Repeated ids are skipped by the same mark.
        for (int32_t k = 0; k < modulatedCount; ++k) {
            const int32_t id = mem->modulated[k];
            if (mem->marks[id] == -1) continue;
            mem->marks[id] = -1;
            float* st = static_cast<float*>(mem->pointers[id]);
            if (st) storeF(st, std::clamp(*st, paramInfos[id].minValue, paramInfos[id].maxValue));
        }
        release();
    }
    processMarker("out", entry, processBlock);
}

void QV_ParaMan::endRamps()
{
    // The holder that drains next ends them: this thread when it gets the
    // manager, else (the audio thread, which never waits) the one holding it.
    rampEndRequested.store(true, std::memory_order_seq_cst);
    if (tryAcquire()) {
        drainPending();
        release();
    } else if (!isAudioThread()) {
        acquireOrWait();
        drainPending();
        release();
    }
}

// Needs the manager held.
QV_HOT_PATH void QV_ParaMan::endRampsHeld()
{
    QV_ParamMemory* mem = memory;
    if (!mem) return;
    // Each running ramp ends as its last step would end it.
    for (int32_t q = 0; q < mem->queueLength; ++q) {
        QV_SmoothingSlot& slot = mem->slots[mem->queue[q]];
        const int32_t id = slot.param;
        slot.steps = -1;
        storeF(&mem->values[id], slot.target);
        if (void* storage = mem->pointers[id]) storeRampValue(paramInfos[id], storage, slot.target);
    }
    // A queue length of -1 stays -1, so a post-load state is kept.
    if (mem->queueLength > 0) mem->queueLength = 0;
}

// ===== complex parameters =====================================================

void QV_ParaMan::setParameterValueComplex(int32_t id, const void* data, int32_t length)
{
    // Capacity is maxValue truncated. A length of 0 means "full capacity". For text, that means
    // the string up to its terminator plus zero padding: with capacity 64 and "abc", 4 bytes are
    // copied and 60 zeroed.
    if (!data) {
        QV_STD::debugPrint("QV_ParaMan::setParameterValueComplex with NULL data");
        return;
    }
    if (!memory || id < 0 || id >= numParams) {
        QV_STD::debugPrint("WTF? QV_ParaMan::setParameterValueComplex Param %d is NULL", id);
        return;
    }
    const params_Info& info = paramInfos[id];
    if (paramKind(info.type) != k_complex) return;
    const int32_t capacity = truncToInt(info.maxValue);
    if (length > capacity || length < 0) {
        QV_STD::debugPrint("COMPLEX PARAM TOO BIG");
        return;
    }
    const bool isText = info.type == k_complexText;
    const auto* bytes = static_cast<const char*>(data);
    size_t n = static_cast<size_t>(length);
    bool padText = false;
    if (length == 0) {
        n = static_cast<size_t>(std::max(capacity, 0));
        if (isText) {
            // Read the caller's text only up to its terminator: "full
            // capacity" must not walk past a shorter string.
            size_t len = strnlen(bytes, n);
            if (len < n) {
                n = len + 1;
                padText = true;
            }
        }
    }
    // Text given with an explicit length must contain its terminator within that length.
    if (isText && std::memchr(bytes, 0, n) == nullptr) {
        QV_STD::debugPrint("ALERT! QV_AudioMan::setParameterValueComplex text too long for %s (%d)", info.name,
                           static_cast<int32_t>(n));
        return;
    }
    QV_AudioObject* module = moduleAt(info.moduleID);
    if (!module) return;
    int32_t local = info.moduleParamIndex;
    // The data is copied into the module's own parameter storage. The module's change callbacks
    // receive the caller's buffer.
    void* storage = module->getParameterPointer(local);
    if (storage && n) {
        std::memcpy(storage, bytes, n);
        if (padText && static_cast<size_t>(capacity) > n)
            std::memset(static_cast<char*>(storage) + n, 0, static_cast<size_t>(capacity) - n);
    }
    if (!storage || (info.flags & k_notifyModule)) module->complexParameterChanged(&local, const_cast<void*>(data));
    if (info.flags & k_notifyModule) {
        float zero = 0.0f, extra = 0.0f;
        module->parameterChanged(&local, &zero, &extra);
    }
}

// An id that is already scheduled is ignored. Otherwise the lowest-indexed zero entry is used, or
// entry 0 when none is zero.
void QV_ParaMan::scheduleComplexParamNotification(int32_t id)
{
    for (int32_t& e : complexNotify)
        if (loadI(&e) == id) return;
    int32_t freeIndex = -1;
    for (int32_t i = k_complexNotifySlots - 1; i >= 0; --i)
        if (loadI(&complexNotify[i]) == 0) freeIndex = i;
    storeI(&complexNotify[freeIndex >= 0 ? freeIndex : 0], id);
    QV_STD::debugPrint("QV_ParaMan::scheduleComplexParamNotification( %d )", id);
}
