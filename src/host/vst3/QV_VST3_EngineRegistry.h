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
#include <mutex>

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
    // Sequentially consistent, as the editor's edits are noted.
    void setHostProcessing(bool on) { hostProcessing.store(on); }
    bool isHostProcessing() const { return hostProcessing.load(); }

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

    // ---- The editor's edits on their way through the host ----
    //
    // While the host processes, an editor edit reaches the engine only when
    // the host brings it back in a process call. Until then the record keeps
    // it, so that a switch-off or a save in between still has it. Whatever
    // happened last to a parameter is the value in effect: the host's own
    // value (automation, its own control) arriving after an edit replaces
    // it, while an older edit the host still had queued leaves newer edits
    // waiting. Each parameter keeps its newest edits in a small ring with two
    // counters (edits noted, edits settled), so the audio thread can tell the
    // two apart lock-free; the counters keep counting edits the ring no
    // longer holds, so however many wait, none is taken for the host's own.

    // An edit the editor sent through the host (the editor's thread only).
    void noteEditorEdit(int32_t paramID, double normalized);
    // The host's process call brought this value (audio thread; lock-free,
    // no allocation). It settles the oldest held edit of that value and every
    // older one. A value no held edit has settles only the oldest waiting
    // edit while more wait than the ring holds (it may be one the ring
    // forgot); otherwise it is the host's own and settles them all.
    void hostValueArrived(int32_t paramID, double normalized);
    // The newest waiting edit of paramID (any thread); it keeps waiting.
    bool newestWaitingEdit(int32_t paramID, double& normalized) const;
    // Every parameter's newest waiting edit, handed to apply(paramID,
    // normalized), then settled. Those who set the engine's values outside
    // process calls (the switch-off, a save of a switched-off instance, the
    // controller's own edits and host values while switched off) do it under
    // one lock, each taking what is newest then, so an older edit is never
    // set after a newer one, whatever threads they come on.
    template <class F>
    void takeEditorEdits(F&& apply)
    {
        std::lock_guard<std::mutex> lock(applyLock);
        if (!anyEditorEdit.exchange(false)) return;
        for (int32_t i = 0; i < numMarks; ++i) takeWaiting(i, apply);
    }
    // The same for one parameter, the controller's own edit included.
    template <class F>
    void takeEditorEdit(int32_t paramID, F&& apply)
    {
        if (paramID < 0 || paramID >= numMarks) return;
        std::lock_guard<std::mutex> lock(applyLock);
        takeWaiting(paramID, apply);
    }
    // A value the host set while the engine is switched off: newer than any
    // waiting edit of the parameter, which then waits no more.
    template <class F>
    void applyHostValue(int32_t paramID, F&& apply)
    {
        if (paramID < 0 || paramID >= numMarks) return;
        std::lock_guard<std::mutex> lock(applyLock);
        EditRing& e = edits[paramID];
        settle(e, e.noted.load());
        apply();
    }
    // A restored state replaces every value, edits on their way included.
    void dropEditorEdits()
    {
        takeEditorEdits([](int32_t, double) {});
    }

    // The engine's host callback (opcode, value, record).
    static void engineCallback(int32_t opcode, int32_t value, void* userData);

private:
    // The newest edits of one parameter: edit number k (counted from 0) is in
    // values[k % k_editRing] while fewer than k_editRing newer ones came.
    // Edits from settled up to noted wait. Only the editor's thread writes
    // values and noted.
    static constexpr uint32_t k_editRing = 8;
    struct EditRing
    {
        std::atomic<uint32_t> noted{0};
        std::atomic<uint32_t> settled{0};
        std::atomic<double> values[k_editRing];
    };
    static_assert(std::atomic<double>::is_always_lock_free);
    // Raises e.settled to upTo (never lowers it).
    static void settle(EditRing& e, uint32_t upTo);
    template <class F>
    void takeWaiting(int32_t paramID, F& apply)
    {
        EditRing& e = edits[paramID];
        const uint32_t noted = e.noted.load();
        if (static_cast<int32_t>(noted - e.settled.load()) <= 0) return;
        const double value = e.values[(noted - 1) % k_editRing].load();
        settle(e, noted);
        apply(paramID, value);
    }

    EQ_AudioMan* engine;
    std::unique_ptr<std::atomic<uint8_t>[]> marks;
    std::unique_ptr<std::atomic<uint8_t>[]> processorMarks;
    std::unique_ptr<EditRing[]> edits;
    std::mutex applyLock;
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
