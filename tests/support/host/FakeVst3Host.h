// A small component-format host for tests. It reaches the plug-in only as a
// real host does: through 16-byte interface identifiers, queryInterface and
// calls into the method tables by slot number. Identifiers and slot numbers
// are written here again from the published tables, independently of the
// plug-in's own declarations, so a wrong slot or identifier there shows up
// as a failing test. The host's own objects (application, messages, streams,
// parameter changes, event lists, component handler, run loop, connection
// proxies) are plain objects of this file or the format layer's data objects.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst3/QV_Vst3Objects.h"

namespace fakevst3 {

using qvst3::int32;
using qvst3::tresult;

// ---------------------------------------------------------------------------
// Identifiers from their published words, Linux byte order.
struct Iid
{
    uint8_t b[16];
    const char* data() const { return reinterpret_cast<const char*>(b); }
};
Iid iid(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);

namespace iids {
extern const Iid FUnknown, IPluginBase, IPluginFactory, IPluginFactory2, IPluginFactory3, IComponent, IAudioProcessor,
    IProcessContextRequirements, IEditController, IEditController2, IConnectionPoint, IUnitInfo, IMidiMapping, IMessage,
    IAttributeList, IBStream;
}

// Slot numbers (FUnknown's three first).
namespace slot {
enum : int {
    queryInterface = 0,
    addRef = 1,
    release = 2,
    // IPluginBase
    initialize = 3,
    terminate = 4,
    // IPluginFactory / 2 / 3
    getFactoryInfo = 3,
    countClasses = 4,
    getClassInfo = 5,
    createInstance = 6,
    getClassInfo2 = 7,
    getClassInfoUnicode = 8,
    setHostContext = 9,
    // IComponent
    getControllerClassId = 5,
    setIoMode = 6,
    getBusCount = 7,
    getBusInfo = 8,
    getRoutingInfo = 9,
    activateBus = 10,
    setActive = 11,
    setState = 12,
    getState = 13,
    // IAudioProcessor
    setBusArrangements = 3,
    getBusArrangement = 4,
    canProcessSampleSize = 5,
    getLatencySamples = 6,
    setupProcessing = 7,
    setProcessing = 8,
    process = 9,
    getTailSamples = 10,
    // IProcessContextRequirements
    getProcessContextRequirements = 3,
    // IEditController
    setComponentState = 5,
    ctrlSetState = 6,
    ctrlGetState = 7,
    getParameterCount = 8,
    getParameterInfo = 9,
    getParamStringByValue = 10,
    getParamValueByString = 11,
    normalizedParamToPlain = 12,
    plainParamToNormalized = 13,
    getParamNormalized = 14,
    setParamNormalized = 15,
    setComponentHandler = 16,
    createView = 17,
    // IConnectionPoint
    connect = 3,
    disconnect = 4,
    notify = 5,
    // IUnitInfo
    getUnitCount = 3,
    getUnitInfo = 4,
    getProgramListCount = 5,
    getProgramListInfo = 6,
    getProgramName = 7,
    getUnitByBus = 13,
    // IMidiMapping
    getMidiControllerAssignment = 3,
    // IPlugView
    viewIsPlatformTypeSupported = 3,
    viewAttached = 4,
    viewRemoved = 5,
    viewSetFrame = 12,
};
}

// Calls slot n of the interface at p with the given arguments ("this" first).
template <class R, class... A>
R call(void* p, int n, A... args)
{
    using Fn = R (*)(void*, A...);
    Fn f = reinterpret_cast<Fn>((*reinterpret_cast<void***>(p))[n]);
    return f(p, args...);
}

// queryInterface through slot 0; null when refused or answered with null.
void* query(void* p, const Iid& id);
uint32_t addRef(void* p);
uint32_t release(void* p);

// ---------------------------------------------------------------------------
// Host objects.

// What the plug-in's component handler calls record.
struct HandlerLog
{
    struct Edit
    {
        int kind; // 0 begin, 1 perform, 2 end
        uint32_t id;
        double value;
    };
    std::vector<Edit> edits;
    std::vector<int32> restarts;
    // Counted apart from the list, which tests clear: a host drops its cached
    // controller mapping on every such restart.
    size_t mappingChanges = 0;
};

class ComponentHandler : public qvst3::IComponentHandler, public qvst3::FObject
{
public:
    explicit ComponentHandler(HandlerLog& log) : log(log) {}
    tresult queryInterface(const qvst3::TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    tresult beginEdit(qvst3::ParamID id) override;
    tresult performEdit(qvst3::ParamID id, qvst3::ParamValue v) override;
    tresult endEdit(qvst3::ParamID id) override;
    tresult restartComponent(int32 flags) override;
    // When set, the handler also answers the run-loop interface. Instance's
    // openEditor sets it for as long as the editor is open, as Ardour 7's
    // instance object (handler and frame in one) answers it only then.
    class RunLoop* runLoop = nullptr;

private:
    HandlerLog& log;
};

// A run loop whose timers the test fires by hand.
class RunLoop : public qvst3::IRunLoop
{
public:
    tresult queryInterface(const qvst3::TUID iid, void** obj) override;
    qvst3::uint32 addRef() override { return 1; }
    qvst3::uint32 release() override { return 1; }
    tresult registerEventHandler(qvst3::IEventHandler* handler, int fd) override
    {
        handlers.push_back(handler);
        fds.push_back(fd);
        return qvst3::kResultOk;
    }
    tresult unregisterEventHandler(qvst3::IEventHandler* handler) override
    {
        if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) ++unknownRemovals;
        for (size_t i = handlers.size(); i-- > 0;)
            if (handlers[i] == handler) {
                handlers.erase(handlers.begin() + static_cast<std::ptrdiff_t>(i));
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        return qvst3::kResultOk;
    }
    // As a host does when a descriptor became readable.
    void fireHandlers()
    {
        const std::vector<qvst3::IEventHandler*> copy = handlers;
        const std::vector<int> copyFds = fds;
        for (size_t i = 0; i < copy.size(); ++i) copy[i]->onFDIsSet(copyFds[i]);
    }
    std::vector<qvst3::IEventHandler*> handlers;
    std::vector<int> fds;    // the descriptor each handler watches
    int unknownRemovals = 0; // handlers unregistered that were never registered (or twice)
    tresult registerTimer(qvst3::ITimerHandler* handler, qvst3::uint64 ms) override;
    tresult unregisterTimer(qvst3::ITimerHandler* handler) override;
    void fireTimers();
    std::vector<qvst3::ITimerHandler*> timers;
};

// The host's frame around a plug-in view: answers the run loop (when set)
// and resizes by calling the view's onSize from inside resizeView, as hosts do.
class PlugFrame : public qvst3::IPlugFrame
{
public:
    tresult queryInterface(const qvst3::TUID iid, void** obj) override;
    qvst3::uint32 addRef() override { return ++refs; }
    qvst3::uint32 release() override { return --refs; }
    tresult resizeView(qvst3::IPlugView* view, qvst3::ViewRect* newSize) override;
    RunLoop* runLoop = nullptr;
    bool refuse = false;
    std::vector<qvst3::ViewRect> requests;
    int refs = 1;
};

// The host application passed to initialize; makes messages and attribute lists.
class HostApplication : public qvst3::IHostApplication, public qvst3::FObject
{
public:
    tresult queryInterface(const qvst3::TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    tresult getName(qvst3::String128 name) override;
    tresult createInstance(qvst3::TUID cid, qvst3::TUID iid, void** obj) override;
    bool refuseMessages = false;
    int messagesMade = 0;
};

// Forwards notify calls to the other side, as hosts that connect processor
// and controller through proxies do.
class ConnectionProxy : public qvst3::IConnectionPoint, public qvst3::FObject
{
public:
    explicit ConnectionProxy(void* target) : target(target) {}
    tresult queryInterface(const qvst3::TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS
    tresult connect(qvst3::IConnectionPoint*) override { return qvst3::kResultOk; }
    tresult disconnect(qvst3::IConnectionPoint*) override { return qvst3::kResultOk; }
    tresult notify(qvst3::IMessage* message) override;
    std::vector<std::string> seen; // ids of the messages forwarded

private:
    void* target; // the other side's connection point
};

// ---------------------------------------------------------------------------
// One plug-in instance: processor (component) and controller, created from a
// factory by class identifiers and driven through their method tables.
class Instance
{
public:
    // factory: an IPluginFactory; processorCid the processor's class id.
    Instance(void* factory, const char* processorCid);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return component && processor; }

    // The host's order: initialise the component, then the controller
    // (created from the component's controller class id), handler, connection.
    bool createController(bool connect = true);
    tresult setup(double rate, int32 maxBlock);
    tresult activate(bool on);
    tresult processing(bool on);

    // One process call with stereo buffers of numSamples frames (in place
    // when inPlace), the given input changes and events, and an optional
    // context; outChanges collects the processor's reports.
    struct Call
    {
        int32 numSamples = 256;
        std::vector<float>* left = nullptr; // input and output, in place
        std::vector<float>* right = nullptr;
        qvst3::ParameterChanges* inChanges = nullptr;
        qvst3::ParameterChanges* outChanges = nullptr;
        qvst3::EventList* events = nullptr;
        qvst3::ProcessContext* context = nullptr;
        int32 numOutputs = 1;
        int32 outputChannels = 2;
        int32 numInputs = 1;
    };
    tresult process(Call& c);

    std::vector<uint8_t> getState();
    tresult setState(const std::vector<uint8_t>& bytes);

    // A project's instance made as Ardour 7 makes it, on an instance just
    // constructed (component initialised): the controller is created and
    // given the component's current state, the instance is set up, activated
    // and set processing, and only then is the project's state restored
    // (component, controller with the same stream, controller's own state).
    // hostWork runs where the host's other work of the load falls, between
    // the component's creation and the restore: a test moves the plug-in's
    // clock there, as a slow load crosses a wall-clock second. An instance
    // the project keeps deactivated (active false) is set up and restored in
    // the same order but neither activated nor set processing.
    tresult loadProject(const std::vector<uint8_t>& bytes, double rate, int32 maxBlock,
                        const std::function<void()>& hostWork = nullptr, bool active = true);
    void terminate();

    // The parameter a MIDI controller of bus 0 reaches, as hosts that keep
    // the controller's mapping find it: asked once per (channel, controller)
    // and asked again only after a restart with the changed-mapping flag (32).
    // False when the controller maps it to nothing.
    bool mapController(int16_t channel, int16_t number, uint32_t& id);
    int mappingQueries = 0; // calls of the controller's mapping

    // The editor as Ardour 7 opens it: createView("editor"), setFrame, then
    // attached to the parent window. The run loop is offered only from the
    // frame on, by the frame and the component handler alike, and by neither
    // once the editor is closed again (removed, setFrame(null), release).
    // Null when the controller has no view or attaching fails.
    void* openEditor(PlugFrame& frame, void* parent);
    void closeEditor();
    void* view = nullptr; // IPlugView while open

    void* component = nullptr;  // IComponent
    void* processor = nullptr;  // IAudioProcessor
    void* controller = nullptr; // IEditController
    HostApplication* app = nullptr;
    HandlerLog handlerLog;
    ComponentHandler* handler = nullptr;
    ConnectionProxy* toController = nullptr; // given to the component's connect
    ConnectionProxy* toComponent = nullptr;  // given to the controller's connect

private:
    void* factory;
    std::vector<std::pair<int32_t, uint32_t>> mappingCache; // (channel << 16 | controller, id; ~0u: none)
    PlugFrame* viewFrame = nullptr;
    size_t mappingChangesSeen = 0;
};

// Text of a UTF-16 field (ASCII part).
std::string narrow(const char16_t* text, size_t limit = 128);

} // namespace fakevst3
