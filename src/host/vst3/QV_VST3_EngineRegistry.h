// The engines of the component-format processors, shared with their
// controllers.
//
// The processor hands its engine to the controller as a raw address inside a
// host message. A controller accepts such an address only when it names a
// live engine of this registry, and then takes shared ownership: the engine
// is deleted when both the processor and the controller have let go of it,
// whatever order the host ends them in.
//
// Each engine's record also receives the engine's host callbacks, which may
// come from any thread (the timer thread, the audio thread). The callback only
// marks what changed, lock-free; the attached controller delivers the marks on
// the host's main thread. The record lives as long as the engine, so a late
// callback never reaches freed memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class EQ_AudioMan;

class QV_VST3_EngineRecord
{
public:
    // Takes ownership of an initialised engine and installs the callback.
    explicit QV_VST3_EngineRecord(EQ_AudioMan* engine);
    ~QV_VST3_EngineRecord();
    QV_VST3_EngineRecord(const QV_VST3_EngineRecord&) = delete;
    QV_VST3_EngineRecord& operator=(const QV_VST3_EngineRecord&) = delete;

    EQ_AudioMan* getEngine() const { return engine; }

    // Marks are collected only while a controller listens.
    void setListening(bool on);
    bool isListening() const { return listening.load(); }

    // Called by whoever delivers: the parameters marked since the last call
    // (each reported once), and whether the latency changed.
    template <class F>
    void takeParameterMarks(F&& deliver)
    {
        if (!anyMarked.exchange(false)) return;
        for (int32_t i = 0; i < numMarks; ++i)
            if (marks[i].exchange(0) != 0) deliver(i);
    }
    bool takeLatencyMark() { return latencyMarked.exchange(false); }

    // The engine's host callback (opcode, value, record).
    static void engineCallback(int32_t opcode, int32_t value, void* userData);

private:
    EQ_AudioMan* engine;
    std::unique_ptr<std::atomic<uint8_t>[]> marks;
    int32_t numMarks = 0;
    std::atomic<bool> listening{false};
    std::atomic<bool> anyMarked{false};
    std::atomic<bool> latencyMarked{false};
};

using QV_VST3_EngineRef = std::shared_ptr<QV_VST3_EngineRecord>;

namespace QV_VST3_Engines {

// Takes ownership of an initialised engine, gives it its record and publishes
// it in the registry until withdraw.
QV_VST3_EngineRef adopt(EQ_AudioMan* engine);

// Removes the engine from the registry (the processor ends): its address is
// refused from then on. The engine itself lives while references remain.
void withdraw(const QV_VST3_EngineRef& ref);

// The live engine at this address, or empty.
QV_VST3_EngineRef find(uint64_t address);

// Number of engines in the registry.
int32_t liveCount();

} // namespace QV_VST3_Engines
