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
// marks what changed, lock-free, twice: once for the attached controller,
// which delivers its marks on the host's main thread, and once for the
// processor, which reports them to the host as output parameter changes of
// its next process call. Hosts differ in which of the two they hear: some
// give the controller no main-thread time of its own while no editor is open.
// The record lives as long as the engine, so a late callback never reaches
// freed memory.
//
// The record also tells the controller whether the host feeds the engine
// process calls: while it does not (an instance set up but not active, or
// with its processing stopped), no processing call would ever bring the
// controller's edits to the engine, so the controller sets them itself.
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

    // Whether the host calls the processor's process (the processor's side,
    // on the host's main thread). Starts false: set up is not active.
    void setHostProcessing(bool on) { hostProcessing.store(on, std::memory_order_release); }
    bool isHostProcessing() const { return hostProcessing.load(std::memory_order_acquire); }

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

    // The processor's side (audio thread; lock-free, no allocation): the
    // parameters marked since its last call, each once. Collected whether or
    // not a controller listens.
    template <class F>
    void takeProcessorMarks(F&& deliver)
    {
        if (!anyProcessorMarked.exchange(false, std::memory_order_acquire)) return;
        for (int32_t i = 0; i < numMarks; ++i)
            if (processorMarks[i].exchange(0, std::memory_order_relaxed) != 0) deliver(i);
    }
    // A mark the processor could not report yet (the host's list was full)
    // waits for its next call.
    void remarkForProcessor(int32_t paramID)
    {
        if (paramID < 0 || paramID >= numMarks) return;
        processorMarks[paramID].store(1, std::memory_order_relaxed);
        anyProcessorMarked.store(true, std::memory_order_release);
    }

    // An edit the editor sent through the host (main thread): the newest
    // normalised value of engine parameter paramID, kept until taken.
    void noteEditorEdit(int32_t paramID, double normalized);
    // The edit reached the engine another way (the controller set it on a
    // switched-off engine): kept no longer, unless a newer one came since.
    void forgetEditorEdit(int32_t paramID, double normalized);
    // The host's process call brought this value (audio thread; lock-free,
    // no allocation): an edit of the same value has arrived. An older value
    // the host still had queued leaves a newer edit waiting.
    void editorEditArrived(int32_t paramID, double normalized);
    // The edits the host has not brought yet, each handed to apply(paramID,
    // normalized) once and then forgotten.
    template <class F>
    void takeEditorEdits(F&& apply)
    {
        if (!anyEditorEdit.exchange(false, std::memory_order_acquire)) return;
        for (int32_t i = 0; i < numMarks; ++i) {
            const uint64_t bits = editorEdits[i].exchange(k_noEdit, std::memory_order_acq_rel);
            if (bits != k_noEdit) apply(i, valueOf(bits));
        }
    }
    // A restored state replaces every value, edits on their way included.
    void dropEditorEdits()
    {
        takeEditorEdits([](int32_t, double) {});
    }

    // The engine's host callback (opcode, value, record).
    static void engineCallback(int32_t opcode, int32_t value, void* userData);

private:
    // An edit's value is kept as the bits of its double; normalised values
    // are never this NaN pattern.
    static constexpr uint64_t k_noEdit = ~uint64_t{0};
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static double valueOf(uint64_t bits);

    EQ_AudioMan* engine;
    std::unique_ptr<std::atomic<uint8_t>[]> marks;
    std::unique_ptr<std::atomic<uint8_t>[]> processorMarks;
    std::unique_ptr<std::atomic<uint64_t>[]> editorEdits;
    int32_t numMarks = 0;
    std::atomic<bool> listening{false};
    std::atomic<bool> anyMarked{false};
    std::atomic<bool> latencyMarked{false};
    std::atomic<bool> anyProcessorMarked{false};
    std::atomic<bool> hostProcessing{false};
    std::atomic<bool> anyEditorEdit{false};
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
