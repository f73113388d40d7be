/*
 * The controller half of the component-format plug-in: it publishes the engine's modules as units
 * and its parameters, plus program-change, MIDI-controller and optional bypass parameters, to the
 * host, and keeps the host's values in step with the engine. It starts on a temporary engine of
 * its own edition until the processor's "audioPtr" message names the shared engine, which then
 * replaces it. Reports the engine leaves in the shared record are passed on from a run-loop timer
 * and from several host calls: latency and MIDI-assignment restarts, and value edits wrapped in
 * gestures. Host value changes go on to the open editor, and are applied to the engine directly
 * while the host is not processing.
 */
#include "host/vst3/QV_VST3_Controller.h"

#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "host/common/QV_PlugDef.h"
#include "host/vst3/QV_VST3_Guard.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "params/MidiAssignMap.h"

using namespace qvst3;

QV_VST3_Controller::QV_VST3_Controller(int32_t code) : editionCode(code) {}

QV_VST3_Controller::~QV_VST3_Controller()
{
    // A destructor must not let an exception out, so both steps are wrapped; the timer goes first
    // so that no tick reaches a controller whose engine is already dropped.
    try {
        detachRunLoop();
        dropEngine();
    } catch (...) {}
}

tresult QV_VST3_Controller::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    // MIDI mapping and unit info are answered here; every other interface is left to the base
    // class.
    if (queryAs<IMidiMapping>(this, iid, obj) || queryAs<IUnitInfo>(this, iid, obj)) return kResultOk;
    // The timer interface is reachable only through the run loop it is
    // registered with, not offered to queries.
    return EditController::queryInterface(iid, obj);
}

bool QV_VST3_Controller::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "QV_VST3_Controller") == 0) || EditController::isTypeOf(name);
}

QV_AudioMan* QV_VST3_Controller::getAudioMan() { return engine; }

// Only a shared engine can be switched off: a controller still on its temporary engine, or with
// none, never counts as switched off.
bool QV_VST3_Controller::isEngineSwitchedOff() const { return shared && engine && !shared->isHostProcessing(); }

void QV_VST3_Controller::applyWhileSwitchedOff(ParamID id, ParamValue value)
{
    // Ids from k_midiBase up name no engine parameter, and while the host processes, the processor
    // applies host values itself, so both cases are left alone here.
    if (id >= QV_VST3_Ids::k_midiBase || !isEngineSwitchedOff()) return;
    const params_Info* r = engineRecordOf(engine, id);
    if (!r) return;
    shared->applyHostValue(r->ParamID, [&] { applyNormalizedValue(engine, id, value, true); });
}

void QV_VST3_Controller::noteEditorEdit(ParamID id, ParamValue value)
{
    // Without a shared engine there is nowhere to note the edit, so nothing happens.
    const params_Info* r = shared ? engineRecordOf(engine, id) : nullptr;
    if (!r) return;
    // Kept first: should the host switch the instance off right after the
    // check below, the processor finds the edit there.
    shared->noteEditorEdit(r->ParamID, value);
    if (!isEngineSwitchedOff()) return;
    // Taken as the switch-off takes it, so whichever comes last sets the
    // newest edit.
    shared->takeEditorEdit(r->ParamID, [&](int32_t, double newest) { applyNormalizedValue(engine, id, newest, true); });
}

// ---------------------------------------------------------------------------
// Life

tresult QV_VST3_Controller::initialize(FUnknown* context)
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("INIT VST3 Controller (tessik debug)");
    const tresult r = EditController::initialize(context);
    if (r != kResultOk) return r;
    // The processor's message naming the shared engine comes later, so a temporary engine of this
    // edition lets the parameters be declared now; the plug definitions are installed before it is
    // built.
    if (!engine) {
        QV_STD::debugPrint("AudioMan IS NULL IN VST3 CONTROLLER., Creating temporary.");
        qvInstallPlugDefs();
        temporary.reset(new EQ_AudioMan(editionCode));
        temporary->initialize();
        engine = temporary.get();
    }
    declareUnitsAndParameters();
    // Only writes to the MIDI assign map after this point trigger the assignment-changed restart
    // in deliverEngineReports.
    assignWritesSeen = MidiAssignMap::getWriteCount();
    // Hosts read these values as the plug-in's current ones (and may send
    // them to the processor): they start as the engine's values, which the
    // edition's start-up preset may have moved from the records' defaults.
    syncParametersFromEngine();
    // The timer is attached last, so its first tick finds the parameters declared and synced.
    attachRunLoop();
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Controller::initialize", kInternalError)
}

tresult QV_VST3_Controller::terminate()
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("QV_VST3_Controller::terminate()");
    // The view is told first, so it stops calling into the controller before the engine goes.
    if (view) view->controllerGone();
    detachRunLoop();
    dropEngine();
    // Cleared so that a later initialize declares units and parameters afresh.
    declared = false;
    units.clear();
    programLists.clear();
    return EditController::terminate();
    QV_VST3_GUARD_END("QV_VST3_Controller::terminate", kInternalError)
}

void QV_VST3_Controller::declareUnitsAndParameters()
{
    // Declares once per initialize, and only once an engine exists.
    if (declared || !engine) return;
    declared = true;
    units.clear();
    programLists.clear();
    parameters.removeAll();

    const int32_t numModules = engine->getNumModules();
    for (int32_t m = 0; m < numModules; ++m) {
        const QV_ModuleEntry* entry = engine->getModuleEntry(m);
        if (!entry) continue;
        // The long name is copied as 24 bytes into a 25-byte zeroed buffer, so it stays terminated
        // even when all 24 are used; module m becomes unit m + 1.
        char name[25] = {};
        std::memcpy(name, entry->longName, 24);
        addUnit(m + 1, kRootUnitId, name, kNoProgramListId);
    }

    parameters.init(10, 100);
    const int32_t numParams = engine->getNumParameters(false);
    for (int32_t i = 0; i < numParams; ++i)
        if (const params_Info* r = engine->getParameterInfo(i, false))
            parameters.addParameter(new TessikParameter(*r, readoutFormatterOf(engine, *r)));

    addUnit(k_programUnit, kRootUnitId, "ProgramList0Unit", 0);
    // A step count of 2 gives three program values, one for each of the three program names in the
    // list below.
    parameters.addParameter(new FormatLayerParameter("ProgramChange", QV_VST3_Ids::k_programChange, "", 0.0, 2,
                                                     kIsProgramChange, k_programUnit, "ProgramChange"));
    addUnit(k_midiUnit, kRootUnitId, "midi", 0);
    // Each channel owns a run of k_controllersPerChannel ids; e.g. channel 1, controller 7 gets
    // k_midiBase + k_controllersPerChannel + 7, the same formula getMidiControllerAssignment
    // answers, so the host's mapping lands on a declared parameter.
    for (int32_t channel = 0; channel < QV_VST3_Ids::k_midiChannels; ++channel)
        for (int32_t n = 0; n < QV_VST3_Ids::k_controllersPerChannel; ++n)
            parameters.addParameter(new FormatLayerParameter(
                "MidiController",
                QV_VST3_Ids::k_midiBase + static_cast<ParamID>(QV_VST3_Ids::k_controllersPerChannel * channel + n),
                "Midi", 0.0, 0, kNoFlags, k_midiUnit));
    const bool bypass = engine->hasBypassParameter();
    QV_STD::debugPrint("DO WE HAVE A BYPASS? %d", bypass ? 1 : 0);
    // Declared only for engines that have a bypass; a step count of 1 makes it an on/off switch.
    if (bypass)
        parameters.addParameter(
            new FormatLayerParameter("Bypass", QV_VST3_Ids::k_bypass, "", 0.0, 1, kIsBypass, kRootUnitId));

    ProgramList list;
    list.id = 0;
    list.name = u"MyFirstProgramList";
    list.unitId = k_programUnit;
    list.programs = {u"MyFirstProgram", u"MySecondProgram", u"MyThirdProgram"};
    addProgramList(list);
}

void QV_VST3_Controller::takeEngine(const QV_VST3_EngineRef& ref)
{
    // Taking the same record again changes nothing; otherwise the old record stops collecting
    // reports for this controller before the new one starts.
    if (shared == ref) return;
    if (shared) shared->setListening(false);
    shared = ref;
    engine = ref->getEngine();
    shared->setListening(true);
    // The temporary engine is freed only after engine points at the shared one, so the pointer
    // never refers to freed memory.
    if (temporary) temporary.reset(); // the temporary engine is no longer used
    syncParametersFromEngine();
}

void QV_VST3_Controller::dropEngine()
{
    if (shared) {
        // From now on the engine's reports are not collected for this
        // controller; the engine is deleted when the processor lets go too.
        shared->setListening(false);
        // Listening is switched off before the reference goes, so no report is collected for a
        // controller that no longer holds the engine.
        shared.reset();
    }
    temporary.reset();
    engine = nullptr;
}

void QV_VST3_Controller::syncParametersFromEngine()
{
    if (!engine) return;
    const int32_t numParams = engine->getNumParameters(false);
    for (int32_t i = 0; i < numParams; ++i) {
        const params_Info* r = engine->getParameterInfo(i, false);
        if (!r) continue;
        if (Parameter* p = parameters.getParameter(tessikParameterId(*r))) {
            // Texts and data blocks have no normalized host value to publish.
            if (paramKind(r->type) == k_complex) continue;
            // Normalization goes through a parameter object built from the engine record, the same
            // conversion the declared parameter uses.
            const TessikParameter conv(*r);
            p->setNormalized(conv.toNormalized(engine->getParameterValue(i, false)));
        }
    }
}

// ---------------------------------------------------------------------------
// Engine reports

void QV_VST3_Controller::deliverEngineReports()
{
    if (!shared || !engine) return;
    // Tells the host to re-query the latency when the engine marked a change.
    if (shared->takeLatencyMark() && componentHandler) componentHandler->restartComponent(kLatencyChanged);
    const uint32_t assignWrites = MidiAssignMap::getWriteCount();
    // The stored count is updated only when a handler can be told, so a change seen before the
    // host sets one is still reported later.
    if (assignWrites != assignWritesSeen && componentHandler) {
        assignWritesSeen = assignWrites;
        componentHandler->restartComponent(kMidiCCAssignmentChanged);
    }
    // Each marked engine parameter index is handed to the lambda.
    shared->takeParameterMarks([this](int32_t paramID) {
        const params_Info* r = engine->getParameterInfo(paramID, false);
        if (!r) return;
        if (paramKind(r->type) == k_complex) {
            // Texts and data blocks have no host value: only the editor shows them.
            if (editorInterface)
                if (const void* data = engine->getModuleParameterData(paramID))
                    editorInterface->extern_setParameter(paramID, data, false);
            return;
        }
        const TessikParameter p(*r);
        const ParamID id = p.getId();
        const ParamValue n = p.toNormalized(engine->getParameterValue(paramID, false));
        // The base-class setter is called on purpose: this class's override would apply the value
        // to the engine again and forward it to the editor a second time.
        EditController::setParamNormalized(id, n);
        // Hosts take an edit only inside a gesture, as for a knob drag; one
        // the editor holds open for this parameter is not cut short.
        const bool inGesture = std::find(openGestures.begin(), openGestures.end(), id) != openGestures.end();
        // Outside an editor gesture the edit is wrapped in its own begin and end.
        if (!inGesture) beginEdit(id);
        performEdit(id, n);
        if (!inGesture) endEdit(id);
        forwardToEditor(id, n);
    });
}

void QV_VST3_Controller::editorGesture(ParamID id, bool begin)
{
    // Each id is listed at most once however often it is begun; beginEdit and endEdit reach the
    // host on every call regardless.
    const auto open = std::find(openGestures.begin(), openGestures.end(), id);
    if (begin) {
        if (open == openGestures.end()) openGestures.push_back(id);
        beginEdit(id);
    } else {
        if (open != openGestures.end()) openGestures.erase(open);
        endEdit(id);
    }
}

void QV_VST3_Controller::onTimer()
{
    // The host's run loop calls this; an exception must not escape into it.
    try {
        deliverEngineReports();
    } catch (...) {
        QV_STD::debugPrint("QV_VST3_Controller::onTimer: failed with an exception");
    }
}

void QV_VST3_Controller::attachRunLoop()
{
    // Registered at most once: the component handler is asked for a run loop first, then the host
    // context.
    if (runLoop) return;
    IRunLoop* loop = queryHost<IRunLoop>(componentHandler);
    if (!loop) loop = queryHost<IRunLoop>(getHostContext());
    if (!loop) return;
    // A loop that accepts the timer is kept until detach; one that refuses is released at once.
    if (loop->registerTimer(this, k_deliveryIntervalMs) == kResultOk)
        runLoop = loop;
    else
        loop->release();
}

void QV_VST3_Controller::detachRunLoop()
{
    if (!runLoop) return;
    // The timer is unregistered before the loop is released, so no tick can arrive afterwards.
    runLoop->unregisterTimer(this);
    runLoop->release();
    runLoop = nullptr;
}

// ---------------------------------------------------------------------------
// Messages and state

tresult QV_VST3_Controller::notify(IMessage* message)
{
    QV_VST3_GUARD_BEGIN
    if (!message) return kInvalidArgument;
    const char* id = message->getMessageID();
    QV_STD::debugPrint("VST3 Controller received message %s", id ? id : "");
    if (id && std::strcmp(id, "audioPtr") == 0) {
        int64 address = 0;
        IAttributeList* attributes = message->getAttributes();
        if (!attributes || attributes->getInt("ptr", address) != kResultOk) {
            QV_STD::debugPrint("no proper result in list->getInt(ptr");
        } else if (QV_VST3_EngineRef ref = QV_VST3_Engines::find(static_cast<uint64_t>(address))) {
            QV_STD::debugPrint("Set AudioMan to %X", static_cast<uint32_t>(address));
            takeEngine(ref);
        } else {
            // Only addresses of live engines of this process are ever used.
            QV_STD::debugPrint("audioPtr names no live engine (%X), ignored", static_cast<uint32_t>(address));
        }
    } else {
        handleTextMessage(message);
    }
    QV_STD::debugPrint("message handled.");
    // Whatever the message, pending engine reports are delivered before returning.
    deliverEngineReports();
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Controller::notify", kInternalError)
}

tresult QV_VST3_Controller::setComponentState(IBStream* /*state*/)
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("setComponentState called on controller");
    // The processor has applied the state to the shared engine: the
    // published values follow it (the stream itself is not read here).
    if (shared) syncParametersFromEngine();
    // Runs after the sync, so marks left from the state load reach the host on top of the synced
    // values.
    deliverEngineReports();
    // The open editor shows the preset the state names, and every value of
    // it: texts, which the engine does not report, included.
    if (editorInterface) {
        editorInterface->presentPresetChanged();
        editorInterface->refreshAllParameters();
    }
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Controller::setComponentState", kInternalError)
}

tresult QV_VST3_Controller::setState(IBStream* /*state*/)
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("setState called on gui");
    deliverEngineReports();
    if (editorInterface) {
        char name[256] = {};
        // The editor reads the preset name out of the engine's state and shows it.
        editorInterface->getPresetnameFromState(name, false);
        editorInterface->externSetPresetName(name);
    }
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Controller::setState", kInternalError)
}

tresult QV_VST3_Controller::getState(IBStream* /*state*/)
{
    QV_VST3_GUARD_BEGIN
    QV_STD::debugPrint("getState called on controller");
    deliverEngineReports();
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_Controller::getState", kInternalError)
}

// ---------------------------------------------------------------------------
// Parameters

tresult QV_VST3_Controller::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    QV_VST3_GUARD_BEGIN
    return EditController::getParameterInfo(paramIndex, info);
    QV_VST3_GUARD_END("QV_VST3_Controller::getParameterInfo", kInternalError)
}

ParamValue QV_VST3_Controller::getParamNormalized(ParamID id)
{
    QV_VST3_GUARD_BEGIN
    deliverEngineReports();
    return EditController::getParamNormalized(id);
    QV_VST3_GUARD_END("QV_VST3_Controller::getParamNormalized", 0.0)
}

tresult QV_VST3_Controller::setParamNormalized(ParamID id, ParamValue value)
{
    QV_VST3_GUARD_BEGIN
    // The editor view follows host changes of ids below 200000 once it exists.
    const tresult r = EditController::setParamNormalized(id, value);
    // Ids at or above 200000 are neither applied to a switched-off engine nor forwarded to the
    // editor.
    if (id < 200000) {
        applyWhileSwitchedOff(id, value);
        forwardToEditor(id, value);
    }
    return r;
    QV_VST3_GUARD_END("QV_VST3_Controller::setParamNormalized", kInternalError)
}

tresult QV_VST3_Controller::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    QV_VST3_GUARD_BEGIN
    const tresult r = EditController::getParamValueByString(id, string, valueNormalized);
    // A refused text is logged, UTF-16 narrowed to printable ASCII with '?' for the rest and cut
    // at 47 characters.
    if (r != kResultTrue && parameters.getParameter(id) && string) {
        char text[48] = {};
        for (size_t i = 0; i + 1 < sizeof text && string[i]; ++i)
            text[i] = string[i] >= 0x20 && string[i] < 0x7f ? static_cast<char>(string[i]) : '?';
        QV_STD::debugPrint("VST3: typed text '%s' for parameter %u refused", text, static_cast<unsigned>(id));
    }
    return r;
    QV_VST3_GUARD_END("QV_VST3_Controller::getParamValueByString", kInternalError)
}

ParamValue QV_VST3_Controller::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    QV_VST3_GUARD_BEGIN
    if (const auto* p = dynamic_cast<const TessikParameter*>(parameters.getParameter(id)))
        return p->toShownPlain(valueNormalized);
    return EditController::normalizedParamToPlain(id, valueNormalized);
    QV_VST3_GUARD_END("QV_VST3_Controller::normalizedParamToPlain", valueNormalized)
}

ParamValue QV_VST3_Controller::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    QV_VST3_GUARD_BEGIN
    if (const auto* p = dynamic_cast<const TessikParameter*>(parameters.getParameter(id)))
        return p->fromShownPlain(plainValue);
    return EditController::plainParamToNormalized(id, plainValue);
    QV_VST3_GUARD_END("QV_VST3_Controller::plainParamToNormalized", plainValue)
}

tresult QV_VST3_Controller::setComponentHandler(IComponentHandler* handler)
{
    QV_VST3_GUARD_BEGIN
    if (handler != componentHandler) detachRunLoop();
    const tresult r = EditController::setComponentHandler(handler);
    attachRunLoop();
    deliverEngineReports();
    return r;
    QV_VST3_GUARD_END("QV_VST3_Controller::setComponentHandler", kInternalError)
}

IPlugView* QV_VST3_Controller::createView(FIDString name)
{
    QV_VST3_GUARD_BEGIN
    if (!name || std::strcmp(name, "editor") != 0) return nullptr;
    QV_STD::debugPrint("Creating View...");
    // One view per controller: a later request gets the same view with an added reference.
    if (view) {
        view->addRef();
        return view;
    }
    view = new QV_VST3_PlugView(this);
    return view;
    QV_VST3_GUARD_END("QV_VST3_Controller::createView", nullptr)
}

void QV_VST3_Controller::viewGone(QV_VST3_PlugView* gone)
{
    // Only the current view clears the link; a stale one going changes nothing.
    if (view == gone) view = nullptr;
}

void QV_VST3_Controller::setEditorInterface(QV_VST3_ViewInterface* editor) { editorInterface = editor; }

void QV_VST3_Controller::forwardToEditor(ParamID id, ParamValue normalized)
{
    if (!editorInterface || !engine) return;
    const params_Info* r = nullptr;
    // Ids below 100000 index the engine's records asked for with true, checked against their
    // count; ids from 100000 to 199999 index those asked for with false, e.g. 100005 gives record
    // 5.
    if (id < 100000)
        r = id < static_cast<ParamID>(engine->getNumParameters(true)) ? engine->getParameterInfo(id, true) : nullptr;
    else if (id < 200000 && id - 100000 < static_cast<ParamID>(engine->getNumAllParameters()))
        r = engine->getParameterInfo(static_cast<int32_t>(id - 100000), false);
    if (!r || paramKind(r->type) == k_complex) return;
    const float plain = static_cast<float>(TessikParameter(*r).toPlain(normalized));
    // The editor is addressed by the record's own ParamID and gets the plain value, not the
    // normalized one.
    editorInterface->hostValueArrived(r->ParamID, plain);
    editorInterface->extern_setParameter(r->ParamID, &plain, false);
}

// Neither help nor an about box is offered.
tresult QV_VST3_Controller::openHelp(TBool) { return kResultFalse; }
tresult QV_VST3_Controller::openAboutBox(TBool) { return kResultFalse; }

int32 QV_VST3_Controller::getUnitCount()
{
    const int32 n = EditController::getUnitCount();
    QV_STD::debugPrint("getUnitCount() = %d", n);
    return n;
}

int32 QV_VST3_Controller::getProgramListCount()
{
    const int32 n = EditController::getProgramListCount();
    QV_STD::debugPrint("getProgramListCount() = %d", n);
    return n;
}

// No bus is tied to a unit, and program data cannot be set per unit.
tresult QV_VST3_Controller::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) { return kResultFalse; }
tresult QV_VST3_Controller::setUnitProgramData(int32, int32, IBStream*) { return kResultFalse; }

tresult QV_VST3_Controller::getMidiControllerAssignment(int32 /*busIndex*/, int16 channel, CtrlNumber controller,
                                                        ParamID& id)
{
    // Channels and controllers outside the declared grid map to nothing.
    if (channel < 0 || channel >= QV_VST3_Ids::k_midiChannels || controller < 0 ||
        controller >= QV_VST3_Ids::k_controllersPerChannel)
        return kResultFalse;
    id = QV_VST3_Ids::k_midiBase + static_cast<ParamID>(QV_VST3_Ids::k_controllersPerChannel * channel + controller);
    return kResultTrue;
}

// One controller class per edition, each passing its edition code.
QV_VST3_ControllerQVEQ::QV_VST3_ControllerQVEQ() : QV_VST3_Controller(k_plugCodeQVEQ) {}
QV_VST3_ControllerRID9::QV_VST3_ControllerRID9() : QV_VST3_Controller(k_plugCodeRID9) {}
QV_VST3_ControllerDEZE::QV_VST3_ControllerDEZE() : QV_VST3_Controller(k_plugCodeDEZE) {}
