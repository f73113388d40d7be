#include "host/vst3/QV_VST3_ViewInterface.h"

#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "host/common/QV_HostEditor.h"
#include "host/vst3/QV_VST3_Controller.h"
#include "host/vst3/QV_VST3_Guard.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_WindowsWindow.h"

using namespace qvst3;

// ---- the editor interface --------------------------------------------------------------------------------

QV_VST3_ViewInterface::QV_VST3_ViewInterface(QV_VST3_Controller* owner, QV_VST3_PlugView* plugView)
    : controller(owner), view(plugView)
{}

QV_AudioMan* QV_VST3_ViewInterface::getAudioMan() { return controller ? controller->getAudioMan() : nullptr; }

void QV_VST3_ViewInterface::resizeEditor(int32_t width, int32_t height)
{
    if (view) view->resizeTo(width, height);
}

void QV_VST3_ViewInterface::setParameterFromView(int32_t index, const void* value)
{
    params_Info* p = getParameterInfo(index, false);
    QV_AudioMan* engine = getAudioMan();
    if (!p || !value || !engine) return;
    if (paramKind(p->type) == k_complex) {
        QV_STD::debugPrint("is complex.");
        engine->setParameterValueComplex(index, value, std::max(0, static_cast<int32_t>(p->maxValue)));
    } else if (!(p->flags & k_automatable)) {
        // Hosts list only what they may automate: an edit of any other
        // parameter would be dropped on its way back to the processor, so
        // it goes straight to the engine, which the state then carries.
        float v = 0.0f;
        std::memcpy(&v, value, 4);
        engine->setParameter(index, v, false);
    } else if (controller) {
        float v = 0.0f;
        std::memcpy(&v, value, 4);
        const TessikParameter parameter(*p);
        const ParamValue n = parameter.toNormalized(v);
        // The controller's copy follows at once (hosts read it back); the
        // engine when the processor receives the host's change, or at once
        // when the host processes nothing. The processor also takes it in
        // when the host switches off or saves before passing it on.
        controller->EditController::setParamNormalized(parameter.getId(), n);
        controller->noteEditorEdit(parameter.getId(), n);
        notePendingEdit(index, static_cast<float>(parameter.toPlain(n)));
        controller->performEdit(parameter.getId(), n);
    }
    // The connected controls, the status display and a full refresh.
    QV_View_Interface::setParameterFromView(index, value);
}

void QV_VST3_ViewInterface::setModuleSelection(const params_Info& selMod, float value)
{
    QV_AudioMan* engine = getAudioMan();
    if (!engine) return;
    engine->setParameter(selMod.ParamID, value, false);
    extern_setParameter(selMod.ParamID, &value, false);
}

void QV_VST3_ViewInterface::nativePresetChanged(const char*)
{
    QV_STD::debugPrint("QV_VST3_ViewInterface::nativePresetChanged");
    presentPresetChanged();
}

void QV_VST3_ViewInterface::presentPresetChanged()
{
    char text[256] = {};
    if (const params_Info* file = findParameter("PCore", "PFile")) {
        const char* data = static_cast<const char*>(getParameterValue(file->ParamID));
        const size_t capacity = std::min<size_t>(sizeof text - 1, static_cast<size_t>(std::max(0.0f, file->maxValue)));
        if (data) std::memcpy(text, data, strnlen(data, capacity));
    }
    const size_t length = std::strlen(text);
    if (length > 4) {
        // Every dot from the second character on ends a part: the name, then
        // the extension.
        for (size_t i = length; i-- > 1;)
            if (text[i] == '.') text[i] = 0;
        const char* name = text;
        const size_t nameLength = std::strlen(name);
        const char* extension = nameLength < length ? text + nameLength + 1 : text + length;
        QV_STD::debugPrint("QV_VST3_ViewInterface::presentPresetChanged %s %s", name, extension);
        setCurrentPreset(name, extension, nullptr);
    }
    if (viewMan) viewMan->presetNameChanged();
}

void QV_VST3_ViewInterface::setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem*)
{
    QV_STD::debugPrint("QV_VST3_ViewInterface::setStateInfo called! inModuleName %s", moduleName ? moduleName : "");
    setIgnorePresetNotification();
    QV_AudioMan* engine = getAudioMan();
    if (!engine || !data || size <= 0) return;
    // A state replaces every value, edits on their way included.
    dropPendingEdits();
    loadStateText(*engine, data, size, moduleName);
    // Values the controls show, except meters and parameters that are not
    // the preset's (flags 0x100, 0x400 and 0x10000000).
    constexpr int32_t k_notRefreshed = 0x100 | 0x400 | 0x10000000;
    for (int32_t i = 0; i < numParams; ++i) {
        const params_Info& p = paramRecords[i];
        if (p.type == k_meter || (p.flags & k_notRefreshed)) continue;
        extern_setParameter(i, getParameterValue(i), false);
    }
}

int32_t QV_VST3_ViewInterface::characterOfKeyCode(int32_t keyCode)
{
    const int32_t code = keyCode & 0xFF;
    if (code >= 128) return '0' + (code - 128);
    switch (code) {
    case 6: return 27;   // escape
    case 7: return ' ';  // space
    case 11: return 28;  // left
    case 12: return 30;  // up
    case 13: return 29;  // right
    case 14: return 31;  // down
    case 40: return 'g'; // F1
    case 41: return 'c'; // F2
    case 42: return 's'; // F3
    case 43: return 'i'; // F4
    case 44: return 'h'; // F5
    default: return 0;
    }
}

void QV_VST3_ViewInterface::touchParameter(int32_t index, bool begin)
{
    params_Info* p = getParameterInfo(index, false);
    if (!p || !controller || !(p->flags & k_automatable) || paramKind(p->type) == k_complex) return;
    controller->editorGesture(tessikParameterId(*p), begin);
}

void* QV_VST3_ViewInterface::getWindowHandle()
{
    QV_WindowsWindow* window = view ? view->getWindow() : nullptr;
    if (!window || !window->getHostWindow()) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(window->getHostWindow()->getHandle()));
}

// ---- the view --------------------------------------------------------------------------------------------

QV_VST3_PlugView::QV_VST3_PlugView(QV_VST3_Controller* owner) : controller(owner)
{
    if (controller) controller->addRef();
}

QV_VST3_PlugView::~QV_VST3_PlugView()
{
    try {
        destroy();
        if (frame) frame->release();
        frame = nullptr;
        if (controller) {
            controller->viewGone(this);
            controller->release();
        }
    } catch (...) {}
}

tresult QV_VST3_PlugView::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    // Timer and event handler are reached only through the run loop.
    if (queryAs<IPlugView>(this, iid, obj) || queryUnknown<IPlugView>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult QV_VST3_PlugView::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, "X11EmbedWindowID") == 0 ? kResultTrue : kResultFalse;
}

tresult QV_VST3_PlugView::attached(void* parent, FIDString type)
{
    QV_VST3_GUARD_BEGIN
    if (isPlatformTypeSupported(type) != kResultTrue || !parent) return kResultFalse;
    // A second attach starts over: the first editor's caches go.
    if (isAttached()) destroy();
    try {
        viewInterface = new QV_VST3_ViewInterface(controller, this);
        openHostEditor(parts, viewInterface, parent, nullptr, 690.0f, 464.0f);
        rect = ViewRect{0, 0, parts.width, parts.height};
        viewInterface->presentPresetChanged();
    } catch (...) {
        // A failed attach is not followed by removed: no half-made editor
        // may stay behind.
        destroy();
        throw;
    }
    if (controller) controller->setEditorInterface(viewInterface);

    // The host's run loop drives the editor: the tick from a timer, the
    // window's events as soon as the X connection has some.
    if (!runLoop && frame) runLoop = queryHost<IRunLoop>(frame);
    if (!runLoop && controller) runLoop = queryHost<IRunLoop>(controller->getComponentHandler());
    if (runLoop && runLoop->registerTimer(static_cast<ITimerHandler*>(this), k_timerMs) != kResultOk) {
        runLoop->release();
        runLoop = nullptr;
    }
    if (!runLoop) {
        QV_STD::debugPrint("QV_VST3_PlugView::attached: no run loop, the editor will not animate");
    } else if (const int fd = parts.window ? parts.window->getEventFd() : -1; fd >= 0) {
        eventHandlerRegistered = runLoop->registerEventHandler(static_cast<IEventHandler*>(this), fd) == kResultOk;
        if (!eventHandlerRegistered)
            QV_STD::debugPrint("QV_VST3_PlugView::attached: the run loop refused the X connection");
    }
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_PlugView::attached", kInternalError)
}

void QV_VST3_PlugView::destroy()
{
    if (runLoop) {
        runLoop->unregisterTimer(static_cast<ITimerHandler*>(this));
        if (eventHandlerRegistered) runLoop->unregisterEventHandler(static_cast<IEventHandler*>(this));
        eventHandlerRegistered = false;
        runLoop->release();
        runLoop = nullptr;
    }
    // Nothing reaches the interface once it is being deleted.
    if (controller) controller->setEditorInterface(nullptr);
    closeHostEditor(parts, viewInterface);
}

tresult QV_VST3_PlugView::removed()
{
    QV_VST3_GUARD_BEGIN
    destroy();
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_PlugView::removed", kInternalError)
}

tresult QV_VST3_PlugView::onWheel(float distance)
{
    QV_VST3_GUARD_BEGIN
    if (!parts.viewMan || !parts.window) return kResultFalse;
    int32_t x = 0;
    int32_t y = 0;
    getCursorPosition(&x, &y);
    parts.viewMan->handleMouseWheel(QV_Point{static_cast<float>(x), static_cast<float>(y)}, getModifierKeys(),
                                    distance < 0 ? -1 : 1);
    return kResultTrue;
    QV_VST3_GUARD_END("QV_VST3_PlugView::onWheel", kInternalError)
}

tresult QV_VST3_PlugView::onKeyDown(char16_t /*key*/, int16 keyCode, int16 /*modifiers*/)
{
    QV_VST3_GUARD_BEGIN
    // The character comes from the key code alone.
    const int32_t character = QV_VST3_ViewInterface::characterOfKeyCode(keyCode);
    if (character == 0 || !parts.viewMan) return kResultFalse;
    return parts.viewMan->handleKeyEvent(character, 0) ? kResultTrue : kResultFalse;
    QV_VST3_GUARD_END("QV_VST3_PlugView::onKeyDown", kInternalError)
}

tresult QV_VST3_PlugView::onKeyUp(char16_t, int16, int16) { return kResultFalse; }

tresult QV_VST3_PlugView::getSize(ViewRect* size)
{
    if (!size) return kInvalidArgument;
    *size = rect;
    return kResultOk;
}

tresult QV_VST3_PlugView::onSize(ViewRect* newSize)
{
    QV_VST3_GUARD_BEGIN
    if (!newSize) return kInvalidArgument;
    const int32_t width = newSize->right - newSize->left;
    const int32_t height = newSize->bottom - newSize->top;
    if (width <= 0 || height <= 0) return kInvalidArgument;
    rect = *newSize;
    if (parts.window) parts.window->setSize(width, height);
    return kResultOk;
    QV_VST3_GUARD_END("QV_VST3_PlugView::onSize", kInternalError)
}

tresult QV_VST3_PlugView::onFocus(TBool) { return kResultOk; }

tresult QV_VST3_PlugView::setFrame(IPlugFrame* newFrame)
{
    if (newFrame) newFrame->addRef();
    if (frame) frame->release();
    frame = newFrame;
    return kResultOk;
}

// The skin fixes the size; the editor asks for changes itself.
tresult QV_VST3_PlugView::canResize() { return kResultFalse; }

tresult QV_VST3_PlugView::checkSizeConstraint(ViewRect* r)
{
    if (!r) return kInvalidArgument;
    r->right = r->left + (rect.right - rect.left);
    r->bottom = r->top + (rect.bottom - rect.top);
    return kResultOk;
}

void QV_VST3_PlugView::onTimer()
{
    try {
        // Some hosts offer their run loop only to a view with a frame, never
        // to the controller: this timer then also delivers the engine's
        // reports, to the host and to the controls before they are redrawn.
        if (controller && parts.window) controller->deliverEngineReports();
        if (parts.window) parts.window->idle();
    } catch (...) {
        QV_STD::debugPrint("QV_VST3_PlugView::onTimer failed");
    }
}

void QV_VST3_PlugView::onFDIsSet(int)
{
    // Only the waiting events: the tick stays with the timer, so a busy
    // connection cannot speed up the editor's animation.
    try {
        if (parts.window) parts.window->processEvents();
    } catch (...) {
        QV_STD::debugPrint("QV_VST3_PlugView::onFDIsSet failed");
    }
}

void QV_VST3_PlugView::resizeTo(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || inResize) return;
    ViewRect wanted{rect.left, rect.top, rect.left + width, rect.top + height};
    inResize = true;
    // The host answers with onSize (possibly from inside this call).
    const bool asked = frame && frame->resizeView(this, &wanted) == kResultOk;
    inResize = false;
    if (!asked) onSize(&wanted);
}

void QV_VST3_PlugView::controllerGone() { destroy(); }
