#include "host/vst3/QV_VST3_EngineRegistry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"

namespace {

std::mutex& registryLock()
{
    static std::mutex m;
    return m;
}

std::map<uint64_t, std::weak_ptr<QV_VST3_EngineRecord>>& registry()
{
    static std::map<uint64_t, std::weak_ptr<QV_VST3_EngineRecord>> r;
    return r;
}

uint64_t addressOf(const EQ_AudioMan* engine) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(engine)); }

} // namespace

QV_VST3_EngineRecord::QV_VST3_EngineRecord(EQ_AudioMan* e) : engine(e)
{
    numMarks = engine ? engine->getNumParameters(false) : 0;
    if (numMarks < 0) numMarks = 0;
    marks.reset(new std::atomic<uint8_t>[static_cast<size_t>(numMarks) + 1]);
    processorMarks.reset(new std::atomic<uint8_t>[static_cast<size_t>(numMarks) + 1]);
    edits.reset(new EditRing[static_cast<size_t>(numMarks) + 1]);
    for (int32_t i = 0; i <= numMarks; ++i) {
        marks[i].store(0);
        processorMarks[i].store(0);
    }
    if (engine) engine->setHostCallback(&QV_VST3_EngineRecord::engineCallback, this);
}

QV_VST3_EngineRecord::~QV_VST3_EngineRecord()
{
    if (!engine) return;
    engine->setHostCallback(nullptr, nullptr);
    try {
        // The edition's last live engine writes the MIDI bank cache.
        if (engine->getInstanceCount() == 1) engine->saveMidiBankCache();
    } catch (...) {
        QV_STD::debugPrint("saveMidiBankCache failed while releasing an engine");
    }
    delete engine;
}

void QV_VST3_EngineRecord::setListening(bool on)
{
    if (on) {
        // Start clean: what changed before the controller came is in its
        // first read of every value.
        for (int32_t i = 0; i < numMarks; ++i) marks[i].store(0);
        anyMarked.store(false);
        latencyMarked.store(false);
    }
    listening.store(on);
}

void QV_VST3_EngineRecord::settle(EditRing& e, uint32_t upTo)
{
    uint32_t current = e.settled.load();
    while (static_cast<int32_t>(upTo - current) > 0 && !e.settled.compare_exchange_weak(current, upTo)) {}
}

void QV_VST3_EngineRecord::noteEditorEdit(int32_t paramID, double normalized)
{
    if (paramID < 0 || paramID >= numMarks || !std::isfinite(normalized)) return;
    EditRing& e = edits[paramID];
    const uint32_t n = e.noted.load(std::memory_order_relaxed);
    e.values[n % k_editRing].store(normalized, std::memory_order_relaxed);
    // Sequentially consistent with the switch-off's store of hostProcessing:
    // either the controller sees the instance switched off and sets the edit
    // itself, or the switch-off finds the edit here.
    e.noted.store(n + 1);
    anyEditorEdit.store(true);
}

void QV_VST3_EngineRecord::hostValueArrived(int32_t paramID, double normalized)
{
    if (paramID < 0 || paramID >= numMarks) return;
    EditRing& e = edits[paramID];
    const uint32_t noted = e.noted.load();
    const uint32_t settled = e.settled.load();
    const int32_t waiting = static_cast<int32_t>(noted - settled);
    if (waiting <= 0) return;
    // The waiting edits the ring still holds; the slot before the oldest of
    // them may be taking the next edit right now.
    const uint32_t held = static_cast<uint32_t>(std::min<int32_t>(waiting, k_editRing - 1));
    // Hosts bring the edits in the order they were made, some or all of them:
    // the value is the oldest held edit it matches. Hosts may pass the value
    // on in single precision, as the engine keeps it.
    for (uint32_t k = noted - held + 1; k != noted + 1; ++k)
        if (static_cast<float>(e.values[(k - 1) % k_editRing].load(std::memory_order_relaxed)) ==
            static_cast<float>(normalized)) {
            settle(e, k);
            return;
        }
    // A value no held edit has. While older edits wait that the ring no
    // longer holds, it may be one of them, and in the host's order it is the
    // oldest: that one alone is settled, so no newer edit is lost. Otherwise
    // it is the host's own value, newer than every waiting edit.
    settle(e, static_cast<uint32_t>(waiting) > held ? settled + 1 : noted);
}

bool QV_VST3_EngineRecord::newestWaitingEdit(int32_t paramID, double& normalized) const
{
    if (paramID < 0 || paramID >= numMarks) return false;
    const EditRing& e = edits[paramID];
    const uint32_t noted = e.noted.load();
    if (static_cast<int32_t>(noted - e.settled.load()) <= 0) return false;
    normalized = e.values[(noted - 1) % k_editRing].load();
    return true;
}

void QV_VST3_EngineRecord::engineCallback(int32_t opcode, int32_t value, void* userData)
{
    auto* self = static_cast<QV_VST3_EngineRecord*>(userData);
    if (!self) return;
    if (opcode == 1 && value >= 0 && value < self->numMarks) {
        self->processorMarks[value].store(1, std::memory_order_relaxed);
        self->anyProcessorMarked.store(true, std::memory_order_release);
    }
    if (!self->listening.load(std::memory_order_relaxed)) return;
    switch (opcode) {
    case 1:
        if (value >= 0 && value < self->numMarks) {
            self->marks[value].store(1, std::memory_order_relaxed);
            self->anyMarked.store(true, std::memory_order_release);
        }
        break;
    case 3: self->latencyMarked.store(true, std::memory_order_release); break;
    default: break; // page and program changes: nothing to tell the host
    }
}

namespace QV_VST3_Engines {

QV_VST3_EngineRef adopt(EQ_AudioMan* engine)
{
    if (!engine) return {};
    QV_VST3_EngineRef ref = std::make_shared<QV_VST3_EngineRecord>(engine);
    std::lock_guard<std::mutex> lock(registryLock());
    registry()[addressOf(engine)] = ref;
    return ref;
}

void withdraw(const QV_VST3_EngineRef& ref)
{
    if (!ref || !ref->getEngine()) return;
    std::lock_guard<std::mutex> lock(registryLock());
    auto it = registry().find(addressOf(ref->getEngine()));
    if (it != registry().end()) registry().erase(it);
}

QV_VST3_EngineRef find(uint64_t address)
{
    std::lock_guard<std::mutex> lock(registryLock());
    auto it = registry().find(address);
    if (it == registry().end()) return {};
    return it->second.lock();
}

int32_t liveCount()
{
    std::lock_guard<std::mutex> lock(registryLock());
    int32_t n = 0;
    for (auto& [address, weak] : registry())
        if (!weak.expired()) ++n;
    return n;
}

} // namespace QV_VST3_Engines
