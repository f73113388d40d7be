#include "host/vst3/QV_VST3_EngineRegistry.h"

#include <bit>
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
    editorEdits.reset(new std::atomic<uint64_t>[static_cast<size_t>(numMarks) + 1]);
    for (int32_t i = 0; i <= numMarks; ++i) {
        marks[i].store(0);
        processorMarks[i].store(0);
        editorEdits[i].store(k_noEdit);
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

double QV_VST3_EngineRecord::valueOf(uint64_t bits) { return std::bit_cast<double>(bits); }

void QV_VST3_EngineRecord::noteEditorEdit(int32_t paramID, double normalized)
{
    if (paramID < 0 || paramID >= numMarks || !std::isfinite(normalized)) return;
    editorEdits[paramID].store(std::bit_cast<uint64_t>(normalized), std::memory_order_release);
    anyEditorEdit.store(true, std::memory_order_release);
}

void QV_VST3_EngineRecord::forgetEditorEdit(int32_t paramID, double normalized)
{
    if (paramID < 0 || paramID >= numMarks) return;
    uint64_t bits = std::bit_cast<uint64_t>(normalized);
    editorEdits[paramID].compare_exchange_strong(bits, k_noEdit, std::memory_order_acq_rel);
}

void QV_VST3_EngineRecord::editorEditArrived(int32_t paramID, double normalized)
{
    if (paramID < 0 || paramID >= numMarks) return;
    std::atomic<uint64_t>& slot = editorEdits[paramID];
    uint64_t bits = slot.load(std::memory_order_acquire);
    if (bits == k_noEdit) return;
    // Hosts may pass the value on in single precision, as the engine keeps it.
    if (static_cast<float>(valueOf(bits)) != static_cast<float>(normalized)) return;
    // Fails only when the editor made a newer edit meanwhile, which then waits.
    slot.compare_exchange_strong(bits, k_noEdit, std::memory_order_acq_rel);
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
