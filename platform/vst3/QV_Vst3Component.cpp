/*
 * Supplies the base classes for a component-format plug-in. ComponentBase holds the
 * reference-counted host context and the single connected peer, and exchanges "TextMessage"
 * messages with that peer. AudioEffect is the processor side: four bus lists, chosen by media type
 * and direction, answer the bus queries, and arrangements are only accepted when their channel
 * counts match. Parameter keeps a clamped normalized value, and ParameterContainer owns
 * parameters, indexed by position and by id. EditController routes the host's parameter, unit and
 * program-list queries to those tables and forwards edits to the component handler. PluginFactory
 * keeps registered class records and builds instances by class id.
 */
#include "platform/vst3/QV_Vst3Component.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvst3 {

namespace {

// Exact string comparison against each listed name; a null name matches nothing.
bool nameIn(const char* name, std::initializer_list<const char*> names)
{
    if (!name) return false;
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// Each byte is widened as unsigned, so bytes from 0x80 up map to the same Latin-1 code point: 0xE9
// becomes U+00E9, not a negative value sign-extended.
std::u16string toU16(const char* text)
{
    std::u16string s;
    if (text)
        for (; *text; ++text) s.push_back(static_cast<char16_t>(static_cast<uint8_t>(*text)));
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// ComponentBase

ComponentBase::~ComponentBase()
{
    // These release the references taken in connectBase and initializeBase when disconnect or
    // terminate did not already drop them.
    if (peer) peer->release();
    if (hostContext) hostContext->release();
}

bool ComponentBase::isTypeOf(const char* name) const
{
    return nameIn(name, {"ComponentBase", "FObject"}) || FObject::isTypeOf(name);
}

tresult ComponentBase::initializeBase(FUnknown* context)
{
    // A second initialize is refused while a context is held. A null context stores nothing, so a
    // later call is still accepted.
    if (hostContext) return kResultFalse; // already initialised
    hostContext = context;
    if (hostContext) hostContext->addRef();
    return kResultOk;
}

tresult ComponentBase::terminateBase()
{
    if (hostContext) {
        hostContext->release();
        hostContext = nullptr;
    }
    return kResultOk;
}

tresult ComponentBase::connectBase(IConnectionPoint* other)
{
    if (!other) return kInvalidArgument;
    // Only one peer is kept; connecting another while one is held is refused and the first stays.
    if (peer) return kResultFalse;
    peer = other;
    peer->addRef();
    return kResultOk;
}

tresult ComponentBase::disconnectBase(IConnectionPoint* other)
{
    // Only the peer stored by connectBase can be disconnected; any other pointer gets
    // kResultFalse.
    if (peer && peer == other) {
        peer->release();
        peer = nullptr;
        return kResultOk;
    }
    return kResultFalse;
}

bool ComponentBase::handleTextMessage(IMessage* message)
{
    if (!message || !message->getMessageID() || std::strcmp(message->getMessageID(), "TextMessage") != 0) return false;
    IAttributeList* attributes = message->getAttributes();
    // Any message with this id counts as handled, even without attributes; only a different or
    // missing id returns false.
    if (!attributes) return true;
    TChar text[256] = {};
    // The size is given in bytes (512 for 256 UTF-16 units), matching the buffer.
    if (attributes->getString("Text", text, sizeof(text)) == kResultOk) {
        char narrow[256] = {};
        // Stops one short of the end so narrow keeps its terminator; units from 0x80 up become
        // '?'.
        for (size_t i = 0; i + 1 < sizeof(narrow) && text[i]; ++i)
            narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        receiveText(narrow);
    }
    return true;
}

IMessage* ComponentBase::allocateMessage()
{
    IHostApplication* app = queryHost<IHostApplication>(hostContext);
    if (!app) return nullptr;
    void* obj = nullptr;
    TUID cid;
    TUID iid;
    std::memcpy(cid, IMessage::iid.bytes, 16);
    std::memcpy(iid, IMessage::iid.bytes, 16);
    // Both class id and interface id are IMessage's identifier. On success the caller owns the
    // message and must release it, as sendTextMessage does.
    const tresult r = app->createInstance(cid, iid, &obj);
    // The host application reference is dropped here on every path, whether or not creation
    // worked.
    app->release();
    if (r != kResultOk || !obj) return nullptr;
    return static_cast<IMessage*>(obj);
}

tresult ComponentBase::sendMessage(IMessage* message)
{
    if (!message || !peer) return kResultFalse;
    return peer->notify(message);
}

tresult ComponentBase::sendTextMessage(const char* text)
{
    // The peer is checked before allocating, so no message is created when nothing is connected.
    if (!peer) return kResultFalse;
    IMessage* message = allocateMessage();
    if (!message) return kResultFalse;
    message->setMessageID("TextMessage");
    tresult r = kResultFalse;
    if (IAttributeList* attributes = message->getAttributes()) {
        TChar wide[256];
        // copyAsciiToTChar keeps at most 255 characters plus the terminator in this 256-unit
        // field.
        copyAsciiToTChar(wide, 256, text);
        attributes->setString("Text", wide);
        r = sendMessage(message);
    }
    // The message is released on every path after it was created, including when it has no
    // attribute list.
    message->release();
    return r;
}

// ---------------------------------------------------------------------------
// AudioEffect

AudioEffect::AudioEffect() = default;

tresult AudioEffect::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    // Interfaces are tried in order; the plain base interface is answered through the IComponent
    // view. On a miss *obj is cleared before kNoInterface.
    if (queryAs<IComponent>(this, iid, obj) || queryAs<IPluginBase>(this, iid, obj) ||
        queryAs<IAudioProcessor>(this, iid, obj) || queryAs<IConnectionPoint>(this, iid, obj) ||
        queryAs<IProcessContextRequirements>(this, iid, obj) || queryUnknown<IComponent>(this, iid, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

bool AudioEffect::isTypeOf(const char* name) const
{
    return nameIn(name, {"AudioEffect", "Component"}) || ComponentBase::isTypeOf(name);
}

tresult AudioEffect::terminate() { return terminateBase(); }

tresult AudioEffect::getControllerClassId(TUID classId)
{
    // Without a registered controller class no id is written and the host gets kResultFalse.
    if (!hasControllerClass || !classId) return kResultFalse;
    std::memcpy(classId, controllerClass.bytes, 16);
    return kResultOk;
}

tresult AudioEffect::setIoMode(IoMode /*mode*/) { return kNotImplemented; }

std::vector<Bus>* AudioEffect::busList(MediaType type, BusDirection dir)
{
    // Only audio or event with input or output pick a list. Any other pair gives null, which makes
    // the count 0 and the other queries kInvalidArgument.
    if (type == kAudio) return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
    if (type == kEvent) return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
    return nullptr;
}

int32 AudioEffect::getBusCount(MediaType type, BusDirection dir)
{
    const std::vector<Bus>* list = busList(type, dir);
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult AudioEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    const std::vector<Bus>* list = busList(type, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    const Bus& b = (*list)[static_cast<size_t>(index)];
    // Zeroing first means fields not set here reach the host as 0. The name is cut to 127 units
    // plus terminator.
    std::memset(&info, 0, sizeof(info));
    info.mediaType = type;
    info.direction = dir;
    info.channelCount = b.channelCount;
    copyTChar(info.name, 128, b.name.c_str());
    info.busType = b.busType;
    info.flags = b.flags;
    return kResultOk;
}

tresult AudioEffect::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) { return kNotImplemented; }

tresult AudioEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    std::vector<Bus>* list = busList(type, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    (*list)[static_cast<size_t>(index)].active = state != 0;
    return kResultOk;
}

tresult AudioEffect::setActive(TBool /*state*/) { return kResultOk; }
tresult AudioEffect::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult AudioEffect::getState(IBStream* /*state*/) { return kNotImplemented; }

// One set bit per speaker: an arrangement of 0x3 has 2 channels, 0x3F has 6.
int32 AudioEffect::channelCountOf(SpeakerArrangement arr) { return std::popcount(arr); }

tresult AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts)
{
    // The host may not add or remove buses: the counts must equal the declared ones.
    if (numIns != static_cast<int32>(audioInputs.size()) || numOuts != static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    // Each offered arrangement must have exactly the declared bus's channel count; a stereo bus
    // offered six speakers makes the whole call kResultFalse. Nothing is stored on success either,
    // so the declared arrangements stay.
    for (int32 i = 0; i < numIns; ++i)
        if (channelCountOf(inputs[i]) != audioInputs[static_cast<size_t>(i)].channelCount) return kResultFalse;
    for (int32 i = 0; i < numOuts; ++i)
        if (channelCountOf(outputs[i]) != audioOutputs[static_cast<size_t>(i)].channelCount) return kResultFalse;
    return kResultOk;
}

tresult AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    std::vector<Bus>* list = busList(kAudio, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    arr = (*list)[static_cast<size_t>(index)].arrangement;
    return kResultOk;
}

tresult AudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    // Only 32-bit samples are accepted; a request for 64-bit processing is refused here and in
    // setupProcessing.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult AudioEffect::setupProcessing(ProcessSetup& setup)
{
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    // The setup is copied only once its sample size is accepted.
    processSetup = setup;
    return kResultOk;
}

tresult AudioEffect::setProcessing(TBool /*state*/) { return kResultOk; }
tresult AudioEffect::process(ProcessData& /*data*/) { return kNotImplemented; }

tresult AudioEffect::notify(IMessage* message)
{
    if (!message) return kInvalidArgument;
    // Messages with other ids are ignored, but the call still answers kResultOk.
    handleTextMessage(message);
    return kResultOk;
}

uint32 AudioEffect::getProcessContextRequirements()
{
    return kNeedProjectTimeMusic | kNeedBarPositionMusic | kNeedTempo | kNeedTimeSignature | kNeedTransportState;
}

void AudioEffect::addAudioInput(const char* name, SpeakerArrangement arr, BusType type, uint32 flags)
{
    // The channel count comes from the arrangement's bits, and the bus starts active only when
    // kDefaultActive is among the flags.
    audioInputs.push_back(
        Bus{toU16(name), kAudio, kInput, channelCountOf(arr), type, flags, arr, (flags & kDefaultActive) != 0});
}

void AudioEffect::addAudioOutput(const char* name, SpeakerArrangement arr, BusType type, uint32 flags)
{
    audioOutputs.push_back(
        Bus{toU16(name), kAudio, kOutput, channelCountOf(arr), type, flags, arr, (flags & kDefaultActive) != 0});
}

void AudioEffect::addEventInput(const char* name, int32 channels, BusType type, uint32 flags)
{
    // Event buses have no speaker arrangement, so 0 is stored and the channel count is taken as
    // given.
    eventInputs.push_back(Bus{toU16(name), kEvent, kInput, channels, type, flags, 0, (flags & kDefaultActive) != 0});
}

void AudioEffect::removeAllBuses()
{
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
}

// ---------------------------------------------------------------------------
// Parameter and container

Parameter::Parameter() = default;

Parameter::Parameter(const char* title, ParamID id, const char* units, ParamValue defaultNormalized, int32 stepCount,
                     int32 flags, UnitID unitId, const char* shortTitle)
{
    info.id = id;
    copyAsciiToTChar(info.title, 128, title);
    copyAsciiToTChar(info.shortTitle, 128, shortTitle);
    copyAsciiToTChar(info.units, 128, units);
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultNormalized;
    info.unitId = unitId;
    info.flags = flags;
    // Runs the default through setNormalized, so a NaN or out-of-range default is clamped into 0
    // to 1 for the current value, while info keeps the raw default.
    setNormalized(defaultNormalized);
}

bool Parameter::isTypeOf(const char* name) const { return nameIn(name, {"Parameter", "FObject"}); }

bool Parameter::setNormalized(ParamValue v)
{
    // NaN is taken as 0 before clamping, so the stored value always lies in 0 to 1: 1.7 becomes
    // 1.0, and -0.2 becomes 0.0.
    if (std::isnan(v)) v = 0.0;
    v = std::clamp(v, 0.0, 1.0);
    // The return tells the caller whether the stored value changed; setting the same value again
    // gives false.
    if (v == valueNormalized) return false;
    valueNormalized = v;
    return true;
}

void Parameter::toString(ParamValue v, String128 string) const
{
    char text[64];
    // A step count of 1 marks a two-state switch shown as On above 0.5 and Off otherwise (0.5
    // itself is Off). Everything else prints the plain value with two decimals.
    if (info.stepCount == 1)
        std::snprintf(text, sizeof text, "%s", v > 0.5 ? "On" : "Off");
    else
        std::snprintf(text, sizeof text, "%.2f", toPlain(v));
    copyAsciiToTChar(string, 128, text);
}

bool Parameter::fromString(const TChar* string, ParamValue& v) const
{
    char text[128] = {};
    // Non-ASCII units become '?', and text past 127 units is dropped; a null string leaves the
    // buffer empty.
    for (size_t i = 0; i + 1 < sizeof text && string && string[i]; ++i)
        text[i] = string[i] < 0x80 ? static_cast<char>(string[i]) : '?';
    char* end = nullptr;
    // strtod reads the leading number and ignores the rest, so "3.5 dB" parses as 3.5; text with
    // no number at its start returns false.
    const double plain = std::strtod(text, &end);
    if (end == text) return false;
    v = toNormalized(plain);
    return true;
}

void ParameterContainer::init(int32 initialSize, int32 grow)
{
    params.reserve(static_cast<size_t>(std::max(initialSize, 0)));
    // The growth step is at least 1, so a zero or negative request still lets addParameter enlarge
    // the storage.
    growBy = std::max(grow, 1);
}

Parameter* ParameterContainer::addParameter(Parameter* p)
{
    if (!p) return nullptr;
    // The container takes ownership on every call: a duplicate id deletes the new parameter and
    // returns null, and the first one stays.
    if (byId.count(p->getInfo().id)) {
        delete p;
        return nullptr;
    }
    // When full, capacity grows by growBy instead of the vector's own doubling: with growBy 8 and
    // 16 stored, the next add reserves 24.
    if (params.size() == params.capacity()) params.reserve(params.size() + static_cast<size_t>(growBy));
    // byId stores the position the parameter will have after emplace_back; positions stay valid
    // because parameters are only appended or cleared all at once.
    byId[p->getInfo().id] = params.size();
    params.emplace_back(p);
    return p;
}

Parameter* ParameterContainer::getParameter(ParamID id) const
{
    auto it = byId.find(id);
    // Unknown ids give null, which the controller methods turn into kResultFalse or pass-through
    // values.
    return it == byId.end() ? nullptr : params[it->second].get();
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const
{
    if (index < 0 || index >= static_cast<int32>(params.size())) return nullptr;
    return params[static_cast<size_t>(index)].get();
}

void ParameterContainer::removeAll()
{
    params.clear();
    byId.clear();
}

// ---------------------------------------------------------------------------
// EditController

EditController::EditController() = default;

EditController::~EditController()
{
    // Drops the handler reference taken in setComponentHandler if terminate did not already
    // release it.
    if (componentHandler) componentHandler->release();
}

tresult EditController::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    if (queryAs<IEditController>(this, iid, obj) || queryAs<IPluginBase>(this, iid, obj) ||
        queryAs<IEditController2>(this, iid, obj) || queryAs<IConnectionPoint>(this, iid, obj) ||
        queryAs<IUnitInfo>(this, iid, obj) || queryUnknown<IEditController>(this, iid, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

bool EditController::isTypeOf(const char* name) const
{
    return nameIn(name, {"EditControllerEx1", "EditController"}) || ComponentBase::isTypeOf(name);
}

tresult EditController::terminate()
{
    // Parameters go first, then the handler, and the host context is released last through
    // terminateBase.
    parameters.removeAll();
    if (componentHandler) {
        componentHandler->release();
        componentHandler = nullptr;
    }
    return terminateBase();
}

tresult EditController::setComponentState(IBStream* /*state*/) { return kNotImplemented; }
tresult EditController::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult EditController::getState(IBStream* /*state*/) { return kNotImplemented; }

int32 EditController::getParameterCount() { return parameters.getParameterCount(); }

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    Parameter* p = parameters.getParameterByIndex(paramIndex);
    if (!p) return kResultFalse;
    info = p->getInfo();
    return kResultTrue;
}

tresult EditController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
    Parameter* p = parameters.getParameter(id);
    if (!p || !string) return kResultFalse;
    p->toString(valueNormalized, string);
    return kResultTrue;
}

tresult EditController::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    Parameter* p = parameters.getParameter(id);
    if (!p || !string) return kResultFalse;
    return p->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

ParamValue EditController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    Parameter* p = parameters.getParameter(id);
    // For an unknown id the value comes back unchanged, which plainParamToNormalized also does.
    return p ? p->toPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    Parameter* p = parameters.getParameter(id);
    return p ? p->toNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID id)
{
    Parameter* p = parameters.getParameter(id);
    // An unknown id reads as 0.0, not as an error.
    return p ? p->getNormalized() : 0.0;
}

tresult EditController::setParamNormalized(ParamID id, ParamValue value)
{
    Parameter* p = parameters.getParameter(id);
    if (!p) return kResultFalse;
    // The result of setNormalized is ignored: a clamped or unchanged value still answers
    // kResultTrue.
    p->setNormalized(value);
    return kResultTrue;
}

tresult EditController::setComponentHandler(IComponentHandler* handler)
{
    // Handing in the same handler returns early, so it is not released (perhaps to zero) before
    // being retained again.
    if (handler == componentHandler) return kResultTrue;
    if (componentHandler) componentHandler->release();
    componentHandler = handler;
    if (componentHandler) componentHandler->addRef();
    return kResultTrue;
}

IPlugView* EditController::createView(FIDString /*name*/) { return nullptr; }

tresult EditController::setKnobMode(KnobMode mode)
{
    // Only modes 0, 1 and 2 are stored; any other value leaves the current mode unchanged.
    if (mode < 0 || mode > 2) return kResultFalse;
    knobMode = mode;
    return kResultTrue;
}

tresult EditController::openHelp(TBool /*onlyCheck*/) { return kResultFalse; }
tresult EditController::openAboutBox(TBool /*onlyCheck*/) { return kResultFalse; }

tresult EditController::notify(IMessage* message)
{
    if (!message) return kInvalidArgument;
    handleTextMessage(message);
    return kResultOk;
}

int32 EditController::getUnitCount() { return static_cast<int32>(units.size()); }

tresult EditController::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex < 0 || unitIndex >= static_cast<int32>(units.size())) return kResultFalse;
    info = units[static_cast<size_t>(unitIndex)];
    return kResultTrue;
}

int32 EditController::getProgramListCount() { return static_cast<int32>(programLists.size()); }

tresult EditController::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex < 0 || listIndex >= static_cast<int32>(programLists.size())) return kResultFalse;
    const ProgramList& l = programLists[static_cast<size_t>(listIndex)];
    // Zeroed first so fields beyond id, name and count reach the host as 0.
    std::memset(&info, 0, sizeof(info));
    info.id = l.id;
    copyTChar(info.name, 128, l.name.c_str());
    info.programCount = static_cast<int32>(l.programs.size());
    return kResultTrue;
}

tresult EditController::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    // The first list with the matching id decides. An index out of its range answers kResultFalse
    // without looking at later lists.
    for (const ProgramList& l : programLists) {
        if (l.id != listId) continue;
        if (programIndex < 0 || programIndex >= static_cast<int32>(l.programs.size()) || !name) return kResultFalse;
        copyTChar(name, 128, l.programs[static_cast<size_t>(programIndex)].c_str());
        return kResultTrue;
    }
    return kResultFalse;
}

tresult EditController::getProgramInfo(ProgramListID, int32, CString, String128) { return kResultFalse; }
tresult EditController::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult EditController::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }

tresult EditController::selectUnit(UnitID unitId)
{
    // Any unit id is stored as given; it is not checked against the added units.
    selectedUnit = unitId;
    return kResultTrue;
}

tresult EditController::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) { return kResultFalse; }
tresult EditController::setUnitProgramData(int32, int32, IBStream*) { return kResultFalse; }

tresult EditController::beginEdit(ParamID id)
{
    // Edits reach the host only through a component handler; without one each of these calls
    // answers kResultFalse.
    return componentHandler ? componentHandler->beginEdit(id) : kResultFalse;
}

tresult EditController::performEdit(ParamID id, ParamValue valueNormalized)
{
    return componentHandler ? componentHandler->performEdit(id, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID id) { return componentHandler ? componentHandler->endEdit(id) : kResultFalse; }

void EditController::addUnit(UnitID id, UnitID parent, const char* name, ProgramListID programListId)
{
    // Value-initialised, so UnitInfo fields not set below are zero.
    UnitInfo u{};
    u.id = id;
    u.parentUnitId = parent;
    copyAsciiToTChar(u.name, 128, name);
    u.programListId = programListId;
    units.push_back(u);
}

void EditController::addProgramList(const ProgramList& list) { programLists.push_back(list); }

// ---------------------------------------------------------------------------
// PluginFactory

PluginFactory::PluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

PluginFactory::~PluginFactory()
{
    if (hostContext) hostContext->release();
}

tresult PluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    // Tried from the newest factory interface down; the base interface is answered through the
    // IPluginFactory view.
    if (queryAs<IPluginFactory3>(this, iid, obj) || queryAs<IPluginFactory2>(this, iid, obj) ||
        queryAs<IPluginFactory>(this, iid, obj) || queryUnknown<IPluginFactory>(this, iid, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info) return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = classes[static_cast<size_t>(index)].info;
    // Only the fields the older record has are copied from the stored PClassInfo2 record.
    std::memcpy(info->cid, c.cid, 16);
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof info->category);
    std::memcpy(info->name, c.name, sizeof info->name);
    return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = classes[static_cast<size_t>(index)].info;
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = classes[static_cast<size_t>(index)].info;
    // The record is cleared before filling. The 8-bit name, vendor and version fields are widened
    // into 64-unit fields, and category and subcategories stay 8-bit.
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, c.cid, 16);
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof info->category);
    copyAsciiToTChar(info->name, 64, c.name);
    info->classFlags = c.classFlags;
    std::memcpy(info->subCategories, c.subCategories, sizeof info->subCategories);
    copyAsciiToTChar(info->vendor, 64, c.vendor);
    copyAsciiToTChar(info->version, 64, c.version);
    copyAsciiToTChar(info->sdkVersion, 64, c.sdkVersion);
    return kResultOk;
}

tresult PluginFactory::createInstance(const char* cid, const char* iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    for (const Entry& e : classes) {
        // Classes are matched by all 16 id bytes, and the first registered match is used.
        if (std::memcmp(e.info.cid, cid, 16) != 0) continue;
        FUnknown* instance = e.create ? e.create(e.context) : nullptr;
        // A class with no create function, or a create that yields null, is reported as
        // kOutOfMemory.
        if (!instance) return kOutOfMemory;
        const tresult r = instance->queryInterface(iid, obj);
        // The reference from create is released whether or not the query succeeded; the caller
        // keeps only what queryInterface handed out.
        instance->release();
        if (r != kResultOk || !*obj) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult PluginFactory::setHostContext(FUnknown* context)
{
    // The new context is retained before the old one is released, so passing the same context
    // again never drops its count to zero in between.
    if (context) context->addRef();
    if (hostContext) hostContext->release();
    hostContext = context;
    return kResultOk;
}

void PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context)
{
    // Classes keep registration order, which is the index the host uses in the getClassInfo calls.
    classes.push_back(Entry{info, create, context});
}

} // namespace qvst3
