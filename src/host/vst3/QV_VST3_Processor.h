// The audio side of one component-format plug-in instance: it creates and
// owns the instance's engine, declares the buses, turns each host process
// call (parameter changes, MIDI events, transport, audio buffers) into engine
// calls, reports values changed inside the engine back to the host, keeps the
// engine's state text in the component state, and hands its engine to the
// instance's controller in the message "audioPtr" once the host has set it
// up (tried again at activation and when processing starts). The engine's
// record tells the controller whether the host calls process (from
// activation until processing stops or deactivation).
#pragma once

#include <atomic>
#include <cstdint>

#include "host/common/QV_Exports.h"
#include "host/common/QV_ProjectLoad.h"
#include "host/vst3/QV_VST3_EngineRegistry.h"
#include "params/QV_HostInterfaces.h"
#include "params/QV_ParaMan.h"
#include "platform/vst3/QV_Vst3Component.h"

class EQ_AudioMan;

class QV_VST3_Processor : public qvst3::AudioEffect, public QV_ParameterChangeListener
{
public:
    static constexpr int32_t k_changeQueueSize = 1024;
    // A component state larger than this is refused before anything is allocated.
    static constexpr int32_t k_maxStateSize = 64 * 1024 * 1024;

    explicit QV_VST3_Processor(int32_t editionCode);
    ~QV_VST3_Processor() override;

    qvst3::tresult initialize(qvst3::FUnknown* context) override;
    qvst3::tresult terminate() override;
    qvst3::tresult setActive(qvst3::TBool state) override;
    qvst3::tresult setState(qvst3::IBStream* state) override;
    qvst3::tresult getState(qvst3::IBStream* state) override;
    qvst3::tresult setBusArrangements(qvst3::SpeakerArrangement* inputs, qvst3::int32 numIns,
                                      qvst3::SpeakerArrangement* outputs, qvst3::int32 numOuts) override;
    qvst3::uint32 getLatencySamples() override;
    qvst3::tresult setupProcessing(qvst3::ProcessSetup& setup) override;
    qvst3::tresult setProcessing(qvst3::TBool state) override;
    qvst3::tresult process(qvst3::ProcessData& data) override;
    qvst3::uint32 getTailSamples() override { return 0; }
    void receiveText(const char* text) override;

    const char* isA() const override { return "QV_VST3_Processor"; }
    bool isTypeOf(const char* name) const override;

    // The process operation, exported under its class-qualified name.
    QV_EXPORT_VISIBLE int32_t process3898(qvst3::ProcessData& data);

    // Meter values that changed inside the engine (audio thread, during the
    // render): queued for the host, the surplus beyond 1024 dropped. Other
    // values the engine changes on its own are marked in the engine's record
    // instead and reported after the queue, one change per parameter.
    void parameterChanged(int32_t paramID, float value) override;

    EQ_AudioMan* getAudioMan() const { return engine; }
    bool isEngineSent() const { return engineSent; }
    int32_t getQueuedChanges() const { return numChanges; }

    // A steady clock in whole seconds; tests replace it (null restores the real one).
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

private:
    void createEngine();
    void releaseEngine();
    void handOverEngine();
    void applyParameterChange(qvst3::ParamID id, double value, int32_t sampleOffset);
    void applyEvents(qvst3::IEventList* events);
    void applyTransport(const qvst3::ProcessContext* context);
    void reportChanges(qvst3::IParameterChanges* out);
    void reportEngineChanges(qvst3::IParameterChanges* out);
    // Sets the editor's edits the host has not brought in a process call yet,
    // as that call would have set them, or with now at once
    // (qvSetParameterNow). Only while no process call comes.
    void takeInEditorEdits(bool now);
    // Those edits as the values a process call would set (ParamID, plain
    // value), leaving them waiting; allocates (not for the audio thread).
    QV_StateValueOverlay::Values waitingEditorEdits() const;
    // Tells the edit record every point the host brought for id.
    void tellEditRecord(qvst3::ParamID id, qvst3::IParamValueQueue& queue, qvst3::int32 points);

    struct Change
    {
        int32_t paramID;
        float value;
    };

    int32_t editionCode;
    EQ_AudioMan* engine = nullptr;
    QV_VST3_EngineRef engineRef;
    bool engineSent = false;
    bool active = false; // between setActive(true) and setActive(false)
    int64_t creationTime = 0;
    // Set by the first process call that renders audio (audio thread), read
    // by a state restore (main thread): a project's saved states are
    // restored before its instances render.
    std::atomic<bool> rendered{false};
    // Which restore is the project's load (QV_ProjectLoad).
    QV_ProjectLoad projectLoad;
    Change changes[k_changeQueueSize];
    int32_t numChanges = 0;
};

class QV_VST3_Processor_QVEQ : public QV_VST3_Processor
{
public:
    QV_VST3_Processor_QVEQ();
};

class QV_VST3_Processor_RID9 : public QV_VST3_Processor
{
public:
    QV_VST3_Processor_RID9();
};

class QV_VST3_Processor_DEZE : public QV_VST3_Processor
{
public:
    QV_VST3_Processor_DEZE();
};
