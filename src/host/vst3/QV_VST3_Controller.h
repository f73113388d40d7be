// The edit controller of one component-format plug-in instance: it publishes
// the engine's parameters (one TessikParameter each) with units, a program-
// change parameter, MIDI controller parameters, a bypass parameter and a
// program list, and maps MIDI controllers to parameter ids. It works on the
// processor's engine once the message "audioPtr" delivered it, and on a
// temporary engine of its own until then.
//
// Engine reports (parameter and latency changes) arrive on any thread; they
// are marked in the engine's record and delivered here on the host's main
// thread: from the host's run loop when it offers one to the controller, from
// the open editor view's timer (some hosts offer a run loop only to a view
// that has a frame), and at the next controller call that a host makes on its
// main thread. A changed value reaches the host as a gesture (begin, perform,
// end edit) and the open editor. A rewritten MIDI-assignment map is delivered
// the same way, as a changed controller mapping. With no editor open such
// hosts may give the controller no time at all: the processor then reports
// the same changes as output parameter changes.
//
// Host and editor edits reach the engine through the host's processing call,
// sample-accurately. An instance the host keeps switched off gets no such
// call: while the processor is not processing, the controller sets the
// engine's value itself, at once, so the state the host saves and the
// editor's curves hold it. Values the host later passes to the processor are
// then the engine's own and change nothing.
//
// A host's plain value of an engine parameter is in the unit of its text
// (TessikParameter::toShownPlain); the normalised value, which automation and
// states hold, is the stored number's. A typed text that no parameter reads
// is refused with a log line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/vst3/QV_VST3_EngineRegistry.h"
#include "platform/vst3/QV_Vst3Component.h"

class QV_VST3_PlugView;
class QV_VST3_ViewInterface;

class EQ_AudioMan;
class QV_AudioMan;

class QV_VST3_Controller : public qvst3::EditController, public qvst3::IMidiMapping, public qvst3::ITimerHandler
{
public:
    static constexpr qvst3::UnitID k_programUnit = 999;
    static constexpr qvst3::UnitID k_midiUnit = 1000;
    static constexpr qvst3::uint64 k_deliveryIntervalMs = 50;

    explicit QV_VST3_Controller(int32_t editionCode);
    ~QV_VST3_Controller() override;

    qvst3::tresult queryInterface(const qvst3::TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS

    qvst3::tresult initialize(qvst3::FUnknown* context) override;
    qvst3::tresult terminate() override;
    qvst3::tresult notify(qvst3::IMessage* message) override;
    qvst3::tresult setComponentState(qvst3::IBStream* state) override;
    qvst3::tresult setState(qvst3::IBStream* state) override;
    qvst3::tresult getState(qvst3::IBStream* state) override;
    qvst3::tresult getParameterInfo(qvst3::int32 paramIndex, qvst3::ParameterInfo& info) override;
    qvst3::ParamValue getParamNormalized(qvst3::ParamID id) override;
    qvst3::tresult setParamNormalized(qvst3::ParamID id, qvst3::ParamValue value) override;
    qvst3::tresult getParamValueByString(qvst3::ParamID id, qvst3::TChar* string,
                                         qvst3::ParamValue& valueNormalized) override;
    qvst3::ParamValue normalizedParamToPlain(qvst3::ParamID id, qvst3::ParamValue valueNormalized) override;
    qvst3::ParamValue plainParamToNormalized(qvst3::ParamID id, qvst3::ParamValue plainValue) override;
    qvst3::tresult setComponentHandler(qvst3::IComponentHandler* handler) override;
    qvst3::IPlugView* createView(qvst3::FIDString name) override;
    qvst3::tresult openHelp(qvst3::TBool onlyCheck) override;
    qvst3::tresult openAboutBox(qvst3::TBool onlyCheck) override;
    qvst3::int32 getUnitCount() override;
    qvst3::int32 getProgramListCount() override;
    qvst3::tresult getUnitByBus(qvst3::MediaType type, qvst3::BusDirection dir, qvst3::int32 busIndex,
                                qvst3::int32 channel, qvst3::UnitID& unitId) override;
    qvst3::tresult setUnitProgramData(qvst3::int32 listOrUnitId, qvst3::int32 programIndex,
                                      qvst3::IBStream* data) override;

    // MIDI mapping (called on the audio thread: no locks, no allocation).
    qvst3::tresult getMidiControllerAssignment(qvst3::int32 busIndex, qvst3::int16 channel,
                                               qvst3::CtrlNumber midiControllerNumber, qvst3::ParamID& id) override;

    // Run-loop timer: delivers the engine's reports.
    void onTimer() override;

    const char* isA() const override { return "QV_VST3_Controller"; }
    bool isTypeOf(const char* name) const override;

    // The engine in use (the processor's, or the temporary one).
    virtual QV_AudioMan* getAudioMan();
    bool isEngineTemporary() const { return temporary != nullptr; }
    // True while the processor's engine is in use and the host calls no
    // process (the instance is switched off).
    bool isEngineSwitchedOff() const;
    // An edit of parameter id (below 200000) goes to a switched-off engine
    // at once; otherwise nothing happens here (the host hands it to the
    // processor). Main thread.
    void applyWhileSwitchedOff(qvst3::ParamID id, qvst3::ParamValue value);
    // The editor's edit of parameter id (below 200000), which the editor
    // also sends to the host (main thread, before the host hears of it): a
    // switched-off engine takes it at once; otherwise the engine's record
    // keeps it until the host's process call brings it, for the processor
    // to take in should the host switch off or save before that call.
    void noteEditorEdit(qvst3::ParamID id, qvst3::ParamValue value);

    // Delivers what the engine reported since the last delivery (main thread).
    void deliverEngineReports();

    // The editor view: one at a time (a second createView shares it).
    void viewGone(QV_VST3_PlugView* gone);
    // The attached editor's interface, which host and engine changes reach;
    // null while no editor is attached.
    void setEditorInterface(QV_VST3_ViewInterface* editorInterface);
    QV_VST3_PlugView* getView() const { return view; }
    // The editor's gesture on a host parameter (begin or end edit), kept so
    // that delivered engine changes do not end a gesture the user holds.
    void editorGesture(qvst3::ParamID id, bool begin);

private:
    void declareUnitsAndParameters();
    void takeEngine(const QV_VST3_EngineRef& ref);
    void dropEngine();
    // Parameter objects take the engine's current values (no host call).
    void syncParametersFromEngine();
    void attachRunLoop();
    void detachRunLoop();

    int32_t editionCode;
    EQ_AudioMan* engine = nullptr; // in use: the shared one or the temporary one
    QV_VST3_EngineRef shared;      // the processor's engine, while held
    std::unique_ptr<EQ_AudioMan> temporary;
    qvst3::IRunLoop* runLoop = nullptr;
    bool declared = false;
    QV_VST3_PlugView* view = nullptr;
    QV_VST3_ViewInterface* editorInterface = nullptr;
    // The MIDI-assignment files' write count last told to the host: hosts
    // keep the controller mapping they asked for, and a learn or an edit of
    // the assignment table (each ends in a write) must make them ask again.
    uint32_t assignWritesSeen = 0;
    std::vector<qvst3::ParamID> openGestures; // main thread only
    // Tells the editor's controls about a host change of parameter id.
    void forwardToEditor(qvst3::ParamID id, qvst3::ParamValue normalized);
};

class QV_VST3_ControllerQVEQ : public QV_VST3_Controller
{
public:
    QV_VST3_ControllerQVEQ();
};

class QV_VST3_ControllerRID9 : public QV_VST3_Controller
{
public:
    QV_VST3_ControllerRID9();
};

class QV_VST3_ControllerDEZE : public QV_VST3_Controller
{
public:
    QV_VST3_ControllerDEZE();
};
