// Plug-in side bases of the component format: the shared part of processor
// and controller (host context, connection to the peer, text messages), the
// audio effect with its bus lists, the parameter object with its container,
// the edit controller with units and program lists, and the class factory.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vst3/QV_Vst3Objects.h"

namespace qvst3 {

// ---------------------------------------------------------------------------
// Host context and connection point. The peer passed to connect may be a
// host proxy: it is only ever talked to through its interfaces.
class ComponentBase : public FObject
{
public:
    ~ComponentBase() override;

    tresult initializeBase(FUnknown* context);
    tresult terminateBase();
    tresult connectBase(IConnectionPoint* other);
    tresult disconnectBase(IConnectionPoint* other);
    // Text messages ("TextMessage" with the attribute "Text") go to
    // receiveText; every other message is left to the caller.
    bool handleTextMessage(IMessage* message);

    // A new message from the host (its application's createInstance), or null.
    IMessage* allocateMessage();
    // Sends a message to the peer; kResultFalse without a peer.
    tresult sendMessage(IMessage* message);
    tresult sendTextMessage(const char* text);
    virtual void receiveText(const char* /*text*/) {}

    FUnknown* getHostContext() const { return hostContext; }
    IConnectionPoint* getPeer() const { return peer; }
    const char* isA() const override { return "ComponentBase"; }
    bool isTypeOf(const char* name) const override;

private:
    FUnknown* hostContext = nullptr;
    IConnectionPoint* peer = nullptr;
};

// ---------------------------------------------------------------------------
// One bus of a component.
struct Bus
{
    std::u16string name;
    MediaType mediaType = kAudio;
    BusDirection direction = kInput;
    int32 channelCount = 0;
    BusType busType = kMain;
    uint32 flags = 0;
    SpeakerArrangement arrangement = 0;
    bool active = false;
};

// Component and audio processor of one plug-in instance.
class AudioEffect : public IComponent,
                    public IAudioProcessor,
                    public IConnectionPoint,
                    public IProcessContextRequirements,
                    public ComponentBase
{
public:
    AudioEffect();

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS

    // IPluginBase
    tresult initialize(FUnknown* context) override { return initializeBase(context); }
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override { return 0; }

    // IConnectionPoint
    tresult connect(IConnectionPoint* other) override { return connectBase(other); }
    tresult disconnect(IConnectionPoint* other) override { return disconnectBase(other); }
    tresult notify(IMessage* message) override;

    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override;

    const char* isA() const override { return "AudioEffect"; }
    bool isTypeOf(const char* name) const override;

    // Bus declaration.
    void addAudioInput(const char* name, SpeakerArrangement arr, BusType type = kMain, uint32 flags = kDefaultActive);
    void addAudioOutput(const char* name, SpeakerArrangement arr, BusType type = kMain, uint32 flags = kDefaultActive);
    void addEventInput(const char* name, int32 channels, BusType type = kMain, uint32 flags = kDefaultActive);
    void removeAllBuses();
    void setControllerClass(const Uid& cid)
    {
        controllerClass = cid;
        hasControllerClass = true;
    }
    const ProcessSetup& getProcessSetup() const { return processSetup; }
    // The channel count of an arrangement (one bit per speaker).
    static int32 channelCountOf(SpeakerArrangement arr);

protected:
    std::vector<Bus>* busList(MediaType type, BusDirection dir);

    std::vector<Bus> audioInputs;
    std::vector<Bus> audioOutputs;
    std::vector<Bus> eventInputs;
    std::vector<Bus> eventOutputs;
    ProcessSetup processSetup{kRealtime, kSample32, 1024, 44100.0};
    Uid controllerClass{};
    bool hasControllerClass = false;
};

// ---------------------------------------------------------------------------
// A parameter as the controller publishes it: its description and current
// normalised value, with the conversions a subclass may refine.
class Parameter
{
public:
    Parameter();
    Parameter(const char* title, ParamID id, const char* units, ParamValue defaultNormalized, int32 stepCount,
              int32 flags, UnitID unitId, const char* shortTitle = nullptr);
    virtual ~Parameter() = default;

    virtual const char* isA() const { return "Parameter"; }
    virtual bool isTypeOf(const char* name) const;

    const ParameterInfo& getInfo() const { return info; }
    ParameterInfo& getInfo() { return info; }
    ParamValue getNormalized() const { return valueNormalized; }
    // Stores the value clamped to 0..1; true when it changed.
    virtual bool setNormalized(ParamValue v);

    // Text of a normalised value (at most 128 characters with terminator).
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // Normalised value of a text; false when the text is not understood.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const { return valueNormalized; }
    virtual ParamValue toNormalized(ParamValue plainValue) const { return plainValue; }

protected:
    ParameterInfo info{};
    ParamValue valueNormalized = 0.0;
};

class ParameterContainer
{
public:
    void init(int32 initialSize, int32 growBy);
    // Takes ownership; a parameter whose id is already used is refused (and
    // deleted), answering null.
    Parameter* addParameter(Parameter* p);
    Parameter* getParameter(ParamID id) const;
    Parameter* getParameterByIndex(int32 index) const;
    int32 getParameterCount() const { return static_cast<int32>(params.size()); }
    void removeAll();

private:
    std::vector<std::unique_ptr<Parameter>> params;
    std::unordered_map<ParamID, size_t> byId;
    int32 growBy = 100;
};

// ---------------------------------------------------------------------------
// Program list of a unit: names, and an optional parameter that selects them.
struct ProgramList
{
    ProgramListID id = 0;
    std::u16string name;
    UnitID unitId = kRootUnitId;
    std::vector<std::u16string> programs;
};

// Edit controller with units and program lists.
class EditController : public IEditController,
                       public IEditController2,
                       public IConnectionPoint,
                       public IUnitInfo,
                       public ComponentBase
{
public:
    EditController();
    ~EditController() override;

    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS

    // IPluginBase
    tresult initialize(FUnknown* context) override { return initializeBase(context); }
    tresult terminate() override;

    // IEditController
    tresult setComponentState(IBStream* state) override;
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    IPlugView* createView(FIDString name) override;

    // IEditController2
    tresult setKnobMode(KnobMode mode) override;
    tresult openHelp(TBool onlyCheck) override;
    tresult openAboutBox(TBool onlyCheck) override;

    // IConnectionPoint
    tresult connect(IConnectionPoint* other) override { return connectBase(other); }
    tresult disconnect(IConnectionPoint* other) override { return disconnectBase(other); }
    tresult notify(IMessage* message) override;

    // IUnitInfo
    int32 getUnitCount() override;
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                           String128 attributeValue) override;
    tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) override;
    UnitID getSelectedUnit() override { return selectedUnit; }
    tresult selectUnit(UnitID unitId) override;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) override;
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override;

    const char* isA() const override { return "EditController"; }
    bool isTypeOf(const char* name) const override;

    // Gestures and edits towards the host (false without a handler).
    tresult beginEdit(ParamID id);
    tresult performEdit(ParamID id, ParamValue valueNormalized);
    tresult endEdit(ParamID id);
    IComponentHandler* getComponentHandler() const { return componentHandler; }

    void addUnit(UnitID id, UnitID parent, const char* name, ProgramListID programListId);
    void addProgramList(const ProgramList& list);
    ParameterContainer& getParameters() { return parameters; }
    KnobMode getKnobMode() const { return knobMode; }

protected:
    ParameterContainer parameters;
    std::vector<UnitInfo> units;
    std::vector<ProgramList> programLists;
    IComponentHandler* componentHandler = nullptr;
    UnitID selectedUnit = kRootUnitId;
    KnobMode knobMode = 0;
};

// ---------------------------------------------------------------------------
// The class factory: class records and their creation functions.
class PluginFactory : public IPluginFactory3, public FObject
{
public:
    // Creates an instance and answers its base interface with one reference.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit PluginFactory(const PFactoryInfo& info);
    ~PluginFactory() override;

    tresult queryInterface(const TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override { return static_cast<int32>(classes.size()); }
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(const char* cid, const char* iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;
    const char* isA() const override { return "PluginFactory"; }

    void registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);
    FUnknown* getHostContext() const { return hostContext; }

protected:
    struct Entry
    {
        PClassInfo2 info;
        CreateFunction create;
        void* context;
    };
    PFactoryInfo factoryInfo;
    std::vector<Entry> classes;
    FUnknown* hostContext = nullptr;
};

} // namespace qvst3
