/*
 * Implements the VST3 test host's pieces over raw interface pointers. Interface ids are built from
 * four words, calls go through vtable slots via call<>, and small host objects (component handler,
 * run loop, plug frame, host application, connection proxy) record what the plug-in does. Instance
 * drives one plug-in: the constructor creates and initialises the component and finds its
 * processor, and createController adds the edit controller and can wire both connection points
 * through recording proxies. setup, activate, processing and process then run audio, and terminate
 * tears everything down.
 */
#include "support/host/FakeVst3Host.h"

namespace fakevst3 {

using namespace qvst3;

// Each word is stored high byte first: the word 0x11223344 becomes bytes 0x11, 0x22, 0x33, 0x44 at
// positions i*4 to i*4+3.
Iid iid(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    Iid r{};
    const uint32_t w[4] = {w1, w2, w3, w4};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) r.b[i * 4 + k] = static_cast<uint8_t>(w[i] >> (24 - 8 * k));
    return r;
}

namespace iids {
const Iid FUnknown = iid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
const Iid IPluginBase = iid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
const Iid IPluginFactory = iid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
const Iid IPluginFactory2 = iid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
const Iid IPluginFactory3 = iid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
const Iid IComponent = iid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
const Iid IAudioProcessor = iid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
const Iid IProcessContextRequirements = iid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
const Iid IEditController = iid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
const Iid IEditController2 = iid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
const Iid IConnectionPoint = iid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
const Iid IUnitInfo = iid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
const Iid IMidiMapping = iid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
const Iid IMessage = iid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
const Iid IAttributeList = iid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
const Iid IBStream = iid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
} // namespace iids

// A null object, or any result other than kResultOk, yields null, so callers only need to test the
// pointer. The interface returned carries a reference the caller must release.
void* query(void* p, const Iid& id)
{
    if (!p) return nullptr;
    void* obj = nullptr;
    const tresult r = call<tresult>(p, slot::queryInterface, id.data(), &obj);
    return r == kResultOk ? obj : nullptr;
}

uint32_t addRef(void* p) { return call<uint32_t>(p, slot::addRef); }
uint32_t release(void* p) { return call<uint32_t>(p, slot::release); }

// Reading stops at the terminator, at limit characters, or at once for null text. Each character
// at or above 0x80 becomes '?'.
std::string narrow(const char16_t* text, size_t limit)
{
    std::string s;
    for (size_t i = 0; text && i < limit && text[i]; ++i) s.push_back(text[i] < 0x80 ? char(text[i]) : '?');
    return s;
}

// ---------------------------------------------------------------------------

tresult ComponentHandler::queryInterface(const TUID id, void** obj)
{
    // The run loop is offered only while an editor is open, because openEditor and closeEditor set
    // and clear runLoop.
    if (queryAs<IComponentHandler>(this, id, obj) || queryUnknown<IComponentHandler>(this, id, obj)) return kResultOk;
    if (runLoop && IRunLoop::iid.matches(id)) {
        *obj = static_cast<IRunLoop*>(runLoop);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult ComponentHandler::beginEdit(ParamID id)
{
    // Edits are logged with kind 0 for begin, 1 for perform and 2 for end, in the order the
    // plug-in calls them.
    log.edits.push_back({0, id, 0.0});
    return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue v)
{
    log.edits.push_back({1, id, v});
    return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID id)
{
    log.edits.push_back({2, id, 0.0});
    return kResultOk;
}
tresult ComponentHandler::restartComponent(int32 flags)
{
    log.restarts.push_back(flags);
    // A restart with bit 32 set also bumps mappingChanges, which makes mapController drop its
    // cached assignments.
    if (flags & 32) ++log.mappingChanges;
    return kResultOk;
}

tresult RunLoop::queryInterface(const TUID id, void** obj)
{
    if (queryAs<IRunLoop>(this, id, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult RunLoop::registerTimer(ITimerHandler* handler, uint64 ms)
{
    // A null handler or a 0 ms period is rejected. The same handler may be registered more than
    // once.
    if (!handler || ms == 0) return kInvalidArgument;
    timers.push_back(handler);
    return kResultOk;
}

tresult RunLoop::unregisterTimer(ITimerHandler* handler)
{
    // Only the first matching registration is removed. An unknown handler answers kResultFalse.
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (*it == handler) {
            timers.erase(it);
            return kResultOk;
        }
    return kResultFalse;
}

void RunLoop::fireTimers()
{
    // Iterating a copy lets a handler register or unregister timers inside onTimer without
    // invalidating the loop.
    const std::vector<ITimerHandler*> copy = timers;
    for (ITimerHandler* t : copy) t->onTimer();
}

tresult PlugFrame::queryInterface(const TUID id, void** obj)
{
    if (queryAs<IPlugFrame>(this, id, obj)) return kResultOk;
    if (runLoop && IRunLoop::iid.matches(id)) {
        *obj = static_cast<IRunLoop*>(runLoop);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (!view || !newSize) return kInvalidArgument;
    // The request is recorded even when refused. When accepted, the view's own onSize decides the
    // result.
    requests.push_back(*newSize);
    if (refuse) return kResultFalse;
    return view->onSize(newSize);
}

tresult HostApplication::queryInterface(const TUID id, void** obj)
{
    if (queryAs<IHostApplication>(this, id, obj) || queryUnknown<IHostApplication>(this, id, obj)) return kResultOk;
    *obj = nullptr;
    return kResultFalse; // as one real host answers unknown interfaces
}

tresult HostApplication::getName(String128 name)
{
    copyAsciiToTChar(name, 128, "FakeHost");
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID id, void** obj)
{
    *obj = nullptr;
    // A message is made only when both the class and interface ids name IMessage. Only messages
    // are counted in messagesMade, and refuseMessages blocks only messages.
    if (IMessage::iid.matches(cid) && IMessage::iid.matches(id)) {
        if (refuseMessages) return kResultFalse;
        ++messagesMade;
        *obj = static_cast<IMessage*>(new Message);
        return kResultOk;
    }
    if (IAttributeList::iid.matches(cid) && IAttributeList::iid.matches(id)) {
        *obj = static_cast<IAttributeList*>(new AttributeList);
        return kResultOk;
    }
    return kNoInterface;
}

tresult ConnectionProxy::queryInterface(const TUID id, void** obj)
{
    if (queryAs<IConnectionPoint>(this, id, obj) || queryUnknown<IConnectionPoint>(this, id, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult ConnectionProxy::notify(IMessage* message)
{
    if (!message) return kInvalidArgument;
    // The id is recorded before forwarding, with a null id recorded as an empty string. The result
    // is whatever the target's notify answers.
    seen.push_back(message->getMessageID() ? message->getMessageID() : "");
    return call<tresult>(target, slot::notify, static_cast<void*>(message));
}

// ---------------------------------------------------------------------------

Instance::Instance(void* f, const char* processorCid) : factory(f)
{
    // The application and handler exist even if creation fails below, and the destructor releases
    // them in every case.
    app = new HostApplication;
    handler = new ComponentHandler(handlerLog);
    void* obj = nullptr;
    if (call<tresult>(factory, slot::createInstance, processorCid, iids::IComponent.data(), &obj) != kResultOk || !obj)
        return;
    component = obj;
    if (call<tresult>(component, slot::initialize, static_cast<void*>(static_cast<IHostApplication*>(app))) !=
        kResultOk)
        return;
    processor = query(component, iids::IAudioProcessor);
}

Instance::~Instance()
{
    closeEditor();
    terminate();
    handler->release();
    app->release();
}

bool Instance::createController(bool connect)
{
    if (!component) return false;
    char cid[16] = {};
    // The controller's class id comes from the component and is created through the same factory.
    if (call<tresult>(component, slot::getControllerClassId, static_cast<char*>(cid)) != kResultOk) return false;
    void* obj = nullptr;
    if (call<tresult>(factory, slot::createInstance, static_cast<const char*>(cid), iids::IEditController.data(),
                      &obj) != kResultOk ||
        !obj)
        return false;
    controller = obj;
    if (call<tresult>(controller, slot::initialize, static_cast<void*>(static_cast<IHostApplication*>(app))) !=
        kResultOk)
        return false;
    if (call<tresult>(controller, slot::setComponentHandler,
                      static_cast<void*>(static_cast<IComponentHandler*>(handler))) != kResultOk)
        return false;
    // Each proxy wraps the opposite side's connection point: the component is connected to
    // toController, so its messages are recorded in that proxy's seen list before they reach the
    // controller.
    if (!connect) return true;
    void* cpComponent = query(component, iids::IConnectionPoint);
    void* cpController = query(controller, iids::IConnectionPoint);
    if (!cpComponent || !cpController) return false;
    toController = new ConnectionProxy(cpController);
    toComponent = new ConnectionProxy(cpComponent);
    call<tresult>(cpComponent, slot::connect, static_cast<void*>(static_cast<IConnectionPoint*>(toController)));
    call<tresult>(cpController, slot::connect, static_cast<void*>(static_cast<IConnectionPoint*>(toComponent)));
    // The queried connection points are released once connected. terminate queries them again to
    // disconnect.
    release(cpComponent);
    release(cpController);
    return true;
}

tresult Instance::setup(double rate, int32 maxBlock)
{
    // Setup is always realtime with 32-bit samples.
    ProcessSetup s{kRealtime, kSample32, maxBlock, rate};
    return call<tresult>(processor, slot::setupProcessing, &s);
}

tresult Instance::activate(bool on) { return call<tresult>(component, slot::setActive, TBool(on ? 1 : 0)); }
bool Instance::mapController(int16_t channel, int16_t number, uint32_t& id)
{
    // A mapping-change restart since the last call empties the cache, so the controller is asked
    // again.
    if (mappingChangesSeen != handlerLog.mappingChanges) {
        mappingChangesSeen = handlerLog.mappingChanges;
        mappingCache.clear();
    }
    // The key packs channel above number: channel 1, number 7 gives 0x10007.
    const int32_t key = (int32_t(channel) << 16) | int32_t(number);
    for (const auto& entry : mappingCache)
        if (entry.first == key) {
            id = entry.second;
            return id != ~0u;
        }
    // A miss is cached as ~0u too, so a controller without an assignment is queried once per key
    // until the next mapping change.
    uint32_t answer = ~0u;
    void* mapping = query(controller, iids::IMidiMapping);
    if (mapping) {
        ++mappingQueries;
        uint32_t found = 0;
        if (call<tresult>(mapping, slot::getMidiControllerAssignment, int32(0), channel, number, &found) ==
            qvst3::kResultOk)
            answer = found;
        release(mapping);
    }
    mappingCache.emplace_back(key, answer);
    id = answer;
    return id != ~0u;
}

void* Instance::openEditor(PlugFrame& frame, void* parent)
{
    // A second open returns the view already open. Without a controller it returns null.
    if (view || !controller) return view;
    void* v = call<void*>(controller, slot::createView, static_cast<const char*>("editor"));
    if (!v) return nullptr;
    call<tresult>(v, slot::viewSetFrame, static_cast<void*>(static_cast<IPlugFrame*>(&frame)));
    view = v;
    viewFrame = &frame;
    // The handler shares the frame's run loop only while the editor is attached.
    handler->runLoop = frame.runLoop;
    if (call<tresult>(v, slot::viewAttached, parent, static_cast<const char*>("X11EmbedWindowID")) != kResultOk) {
        // A failed attach undoes the frame and the reference through closeEditor, so view is null
        // again.
        closeEditor();
        return nullptr;
    }
    return view;
}

void Instance::closeEditor()
{
    if (!view) return;
    // The view is removed before its frame is cleared, and only then released.
    call<tresult>(view, slot::viewRemoved);
    call<tresult>(view, slot::viewSetFrame, static_cast<void*>(nullptr));
    release(view);
    view = nullptr;
    viewFrame = nullptr;
    handler->runLoop = nullptr;
}

tresult Instance::processing(bool on) { return call<tresult>(processor, slot::setProcessing, TBool(on ? 1 : 0)); }

tresult Instance::process(Call& c)
{
    // Input and output buses share the same left/right pointers, so the plug-in processes in
    // place. The input bus always declares two channels.
    float* outL = c.left ? c.left->data() : nullptr;
    float* outR = c.right ? c.right->data() : nullptr;
    float* chans[2] = {outL, outR};
    AudioBusBuffers in{};
    in.numChannels = 2;
    in.channelBuffers32 = chans;
    AudioBusBuffers out{};
    out.numChannels = c.outputChannels;
    out.channelBuffers32 = chans;
    ProcessData d{};
    d.processMode = kRealtime;
    d.symbolicSampleSize = kSample32;
    d.numSamples = c.numSamples;
    d.numInputs = c.numInputs;
    d.numOutputs = c.numOutputs;
    // A bus count of 0 passes a null bus array.
    d.inputs = c.numInputs > 0 ? &in : nullptr;
    d.outputs = c.numOutputs > 0 ? &out : nullptr;
    d.inputParameterChanges = c.inChanges;
    d.outputParameterChanges = c.outChanges;
    d.inputEvents = c.events;
    d.processContext = c.context;
    return call<tresult>(processor, slot::process, &d);
}

std::vector<uint8_t> Instance::getState()
{
    MemoryStream* s = new MemoryStream;
    call<tresult>(component, slot::getState, static_cast<void*>(static_cast<IBStream*>(s)));
    // The bytes are copied out before the stream is released.
    std::vector<uint8_t> bytes = s->bytes();
    s->release();
    return bytes;
}

tresult Instance::setState(const std::vector<uint8_t>& bytes)
{
    MemoryStream* s = new MemoryStream(bytes.data(), bytes.size());
    const tresult r = call<tresult>(component, slot::setState, static_cast<void*>(static_cast<IBStream*>(s)));
    if (controller) {
        // The same stream is rewound so the controller reads the bytes the component just read.
        s->seek(0, kIBSeekSet, nullptr);
        call<tresult>(controller, slot::setComponentState, static_cast<void*>(static_cast<IBStream*>(s)));
    }
    s->release();
    return r;
}

tresult Instance::loadProject(const std::vector<uint8_t>& bytes, double rate, int32 maxBlock,
                              const std::function<void()>& hostWork, bool active)
{
    // Only valid on an instance whose component exists and whose controller has not been made yet.
    if (!component || controller) return kInvalidArgument;
    if (!createController()) return kResultFalse;
    MemoryStream* current = new MemoryStream;
    call<tresult>(component, slot::getState, static_cast<void*>(static_cast<IBStream*>(current)));
    current->seek(0, kIBSeekSet, nullptr);
    // The controller first receives the component's state as it stands before loading.
    call<tresult>(controller, slot::setComponentState, static_cast<void*>(static_cast<IBStream*>(current)));
    current->release();
    // The test's host work runs after the controller learns the component's state and before
    // processing is set up.
    if (hostWork) hostWork();
    tresult r = setup(rate, maxBlock);
    if (r == kResultOk && active) r = activate(true);
    if (r == kResultOk && active) r = processing(true);
    // A failure in setup, activation or processing returns before any project bytes are loaded.
    if (r != kResultOk) return r;
    r = setState(bytes);
    MemoryStream* own = new MemoryStream;
    // The controller is then handed an empty stream through ctrlSetState. Its result is ignored,
    // and the result of setState is returned.
    call<tresult>(controller, slot::ctrlSetState, static_cast<void*>(static_cast<IBStream*>(own)));
    own->release();
    return r;
}

void Instance::terminate()
{
    // The host's teardown order: processing off, inactive, disconnect,
    // handler removed, controller ended, component ended.
    if (processor) {
        processing(false);
        activate(false);
    }
    // Both proxies are made together in createController, so testing toController is enough to
    // know toComponent is set too.
    if (toController) {
        void* cpComponent = query(component, iids::IConnectionPoint);
        void* cpController = query(controller, iids::IConnectionPoint);
        call<tresult>(cpComponent, slot::disconnect, static_cast<void*>(static_cast<IConnectionPoint*>(toController)));
        call<tresult>(cpController, slot::disconnect, static_cast<void*>(static_cast<IConnectionPoint*>(toComponent)));
        release(cpComponent);
        release(cpController);
        toController->release();
        toComponent->release();
        toController = toComponent = nullptr;
    }
    if (controller) {
        call<tresult>(controller, slot::setComponentHandler, static_cast<void*>(nullptr));
        call<tresult>(controller, slot::terminate);
        release(controller);
        controller = nullptr;
    }
    if (processor) {
        release(processor);
        processor = nullptr;
    }
    if (component) {
        call<tresult>(component, slot::terminate);
        release(component);
        component = nullptr;
    }
}

} // namespace fakevst3
