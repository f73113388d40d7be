/*
 * Wraps a child window made inside a host-supplied parent and turns its events into calls on a
 * QV_AGG_ViewMan. The constructor creates the QV_HostWindow, sets this object as its listener,
 * gives the render context the window and, when a transport exists, sets up the drag-drop handler
 * that the view manager also points at. idle() pumps host events, reaps shell children and makes a
 * periodic Tick event. windowProc runs handleEvent and logs any exception. The destructor undoes
 * the setup in reverse order. A process-wide counter and name are shared by all instances, and
 * free functions at the end forward input queries to QV_Input and QV_KeyMap.
 */
#include "view/QV_WindowsWindow.h"

#include <cstdio>
#include <exception>

#include "core/QV_STD.h"
#include "platform/dragdrop/QV_DragTransport.h"
#include "platform/os/QV_Os.h"
#include "platform/window/QV_KeyMap.h"
#include "platform/window/QV_ShellOpen.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_DragDropWin.h"

namespace {

// Process-wide: the class registration count and its name.
int32_t g_classRegistrations = 0;
// Holds "<identifier>.window" while at least one instance is registered, and is emptied when the
// last one unregisters.
char g_className[64] = "";
constexpr const char* k_productIdentifier = "com.Pelto.ZO_DI.vst";

// Used only for log text; any value outside the listed cases reads as "event".
const char* eventName(QV_WindowEventType type)
{
    switch (type) {
    case QV_WindowEventType::ButtonDown: return "button down";
    case QV_WindowEventType::ButtonUp: return "button up";
    case QV_WindowEventType::PointerMove: return "mouse move";
    case QV_WindowEventType::KeyDown: return "key down";
    case QV_WindowEventType::KeyUp: return "key up";
    case QV_WindowEventType::Paint: return "paint";
    case QV_WindowEventType::FocusGained: return "focus in";
    case QV_WindowEventType::FocusLost: return "focus out";
    case QV_WindowEventType::Tick: return "timer";
    case QV_WindowEventType::WindowGone: return "window gone";
    }
    return "event";
}

} // namespace

// Failed assertions are caught as const char*, and other failures as std::exception. Either way
// the object is left with no window and no drag handler, but the class registration stays counted.
QV_WindowsWindow::QV_WindowsWindow(int32_t w, int32_t h, void* parent, QV_AGG_ViewMan* manager)
{
    try {
        QV_ASSERT_MSG(manager != nullptr, "ViewMan != NULL");
        QV_ASSERT_MSG(parent != nullptr, "ptr != NULL");
        QV_ASSERT_MSG(w > 0, "width > 0");
        QV_ASSERT_MSG(h > 0, "height > 0");
        width = w;
        height = h;
        viewMan = manager;
        registerWindowClass();
        // This is set right after counting, so the destructor balances the count even when window
        // creation below fails.
        registered = true;
        window = QV_HostWindow::create(reinterpret_cast<uintptr_t>(parent), w, h);
        // A window that exists but is not open counts as a failure.
        if (window && !window->isOpen()) window.reset();
        if (!window) {
            QV_STD::debugPrint("QV_WindowsWindow: no child window could be made in the host's window");
            return;
        }
        window->setListener(this);
        if (QV_AGG_Context* context = viewMan->getContext()) context->setWindow(window.get());
        // This is the baseline for idle()'s elapsed-time check, so the first Tick comes one
        // interval after creation.
        lastTick = QV_Os::getTickCount(); // the editor's 25 ms tick starts now
        window->takeFocus();
        if (auto transport = QV_DragTransport::create(window.get()))
            dragDropHandler = std::make_unique<QV_DragDropWin>(viewMan, window.get(), std::move(transport));
        // This runs even when no transport could be made, which leaves the view manager's pointer
        // null.
        viewMan->dragDropHandler = dragDropHandler.get();
    } catch (const char*) {
        // The assertion has logged its text; no window.
        dragDropHandler.reset();
        window.reset();
    } catch (const std::exception& e) {
        QV_STD::debugPrint("QV_WindowsWindow: creating the window failed: %s", e.what());
        dragDropHandler.reset();
        window.reset();
    }
}

// The view manager's handler pointer is cleared only if it still points at ours. The handler is
// destroyed before the window it was built on. The listener is removed before the window goes, so
// the host no longer reports to this object.
QV_WindowsWindow::~QV_WindowsWindow()
{
    try {
        if (viewMan && viewMan->dragDropHandler == dragDropHandler.get()) viewMan->dragDropHandler = nullptr;
        dragDropHandler.reset();
        if (viewMan && window) {
            if (QV_AGG_Context* context = viewMan->getContext())
                if (context->getWindow() == window.get()) context->setWindow(nullptr);
        }
        if (window) window->setListener(nullptr);
        window.reset();
        if (registered) unregisterWindowClass();
    } catch (...) {
        QV_STD::debugPrint("QV_WindowsWindow: closing the window failed");
    }
}

void QV_WindowsWindow::registerWindowClass()
{
    // The first call writes the name and leaves the count at 1; a second call only raises it to 2.
    if (g_classRegistrations++ == 0) std::snprintf(g_className, sizeof(g_className), "%s.window", k_productIdentifier);
}

void QV_WindowsWindow::unregisterWindowClass()
{
    registered = false;
    // The > 0 check keeps an extra unregister from driving the count negative.
    if (g_classRegistrations > 0 && --g_classRegistrations == 0) g_className[0] = 0;
}

int32_t QV_WindowsWindow::getClassRegistrationCount() { return g_classRegistrations; }

const char* QV_WindowsWindow::getWindowClassName() { return g_className; }

void QV_WindowsWindow::setSize(int32_t w, int32_t h)
{
    width = w;
    height = h;
    // The size is stored even with no window, so it is kept for later reads.
    if (window) window->setSize(w, h);
}

void QV_WindowsWindow::setSizeWithParents(int32_t w, int32_t h)
{
    // The walk up the parents grows each one by the frame the platform draws
    // around dialogs; this platform has no such frame (F = 0), so the walk
    // ends at once and only our window is resized.
    width = w;
    height = h;
    if (!window) return;
    QV_STD::debugPrint("WINDOW SET TO %d+%d %d+%d", w, 0, h, 0);
    window->setSize(w, h);
}

void QV_WindowsWindow::idle()
{
    try {
        if (window) window->processEvents();
        QV_ShellOpen::reapChildren();
        const uint32_t now = QV_Os::getTickCount();
        // Unsigned subtraction survives tick-count wraparound. If lastTick is 4294967280 and now
        // is 9, then now - lastTick is 25, which meets a 25 ms interval.
        if (window && now - lastTick >= k_tickMilliseconds) {
            lastTick = now;
            QV_WindowEvent tick;
            tick.type = QV_WindowEventType::Tick;
            // The tick goes through windowProc so that a failure is logged under the name "timer".
            windowProc(tick);
        }
    } catch (...) {
        QV_STD::debugPrint("QV_WindowsWindow::idle failed");
    }
}

void QV_WindowsWindow::processEvents()
{
    try {
        if (window) window->processEvents();
    } catch (...) {
        QV_STD::debugPrint("QV_WindowsWindow::processEvents failed");
    }
}

// Returns -1 when there is no window.
int QV_WindowsWindow::getEventFd() const { return window ? window->getEventFd() : -1; }

// Returns handleEvent's result, or 0 after logging a failure.
int32_t QV_WindowsWindow::windowProc(const QV_WindowEvent& event)
{
    try {
        return handleEvent(event);
    } catch (const char* text) {
        QV_STD::debugPrint("QV_WindowsWindow: %s event failed: %s", eventName(event.type), text);
    } catch (const std::exception& e) {
        QV_STD::debugPrint("QV_WindowsWindow: %s event failed: %s", eventName(event.type), e.what());
    } catch (...) {
        QV_STD::debugPrint("QV_WindowsWindow: %s event failed", eventName(event.type));
    }
    // A failed press must not keep the window from taking the next one.
    if (event.type == QV_WindowEventType::ButtonDown && window && !window->hasMouseCapture()) pressGuard = false;
    return 0;
}

int32_t QV_WindowsWindow::handleEvent(const QV_WindowEvent& event)
{
    const QV_Point point{float(event.x), float(event.y)};
    switch (event.type) {
    case QV_WindowEventType::Paint: {
        // Empty update areas are skipped without drawing.
        if (!viewMan || event.area.width() <= 0 || event.area.height() <= 0) return 0;
        viewMan->redrawAll();
        QV_AGG_Context* context = viewMan->getContext();
        if (!context) return 0;
        const float s = context->getScale();
        // The area arrives in device pixels and is divided by the scale. With scale 2 and area
        // (100,40)-(300,240), rect becomes {50, 20, 100, 100}.
        const float left = float(event.area.left) / s, top = float(event.area.top) / s;
        const QV_Rect rect{left, top, float(event.area.right) / s - left, float(event.area.bottom) / s - top};
        context->beginPaint();
        // Our copy converts into the surface's own buffer and leaves the
        // drawn bytes as they are, so the picture is always taken as drawn.
        context->blitToWindow(rect, false);
        return 0;
    }
    case QV_WindowEventType::KeyDown: {
        const int32_t code = getCharcodeFromKeysym(event.keysym);
        // An unknown key returns k_unhandledKey instead of 0, so the caller can tell it was not
        // taken.
        if (code == 0 || !viewMan) return k_unhandledKey;
        QV_STD::debugPrint("WM_KEYDOWN %d", code);
        viewMan->handleKeyEvent(code, 0);
        return 0;
    }
    case QV_WindowEventType::Tick:
        if (viewMan) viewMan->idle();
        return 0;
    case QV_WindowEventType::PointerMove:
        // A move that arrives while an earlier one is still being handled is dropped.
        if (moveGuard || !viewMan) return 0;
        moveGuard = true;
        try {
            // If the drag count changes across the call, a drag out ran during it.
            const uint32_t drags = dragsRun();
            viewMan->handleMouseDrag(point);
            if (dragsRun() != drags)
                endPressAfterDrag();
            else if (event.state & QV_WindowState::k_anyButton)
                viewMan->idle();
        } catch (...) {
            // The guard is cleared before rethrowing, so later moves are still handled; windowProc
            // logs the error.
            moveGuard = false;
            throw;
        }
        moveGuard = false;
        return 0;
    case QV_WindowEventType::ButtonDown: {
        if (!viewMan) return 0;
        if (event.button == 4 || event.button == 5) {
            // The wheel: button 4 turns up (+1), 5 down (-1).
            if (window) window->takeFocus();
            const int32_t direction = event.button == 4 ? 1 : -1;
            viewMan->handleMouseWheel(point, QV_KeyMap::modifiersFromState(event.state), direction);
            return 0;
        }
        // Button 0 and buttons 6 and up are ignored.
        if (event.button < 1 || event.button > 3) return 0; // sideways wheel and extra buttons
        // A second press is ignored while one is still in progress.
        if (pressGuard) return 0;
        pressGuard = true;
        if (window) window->takeFocus();
        const uint32_t drags = dragsRun();
        // A tracked press keeps the guard and captures the mouse so the release reaches us. An
        // untracked press ends at once.
        const bool tracked = viewMan->handleMouseDown(point, QV_KeyMap::modifiersForButton(event.state, event.button));
        if (dragsRun() != drags) {
            endPressAfterDrag();
        } else if (tracked) {
            if (window) {
                window->captureMouse();
                window->takeFocus();
            }
        } else {
            pressGuard = false;
        }
        return 0;
    }
    case QV_WindowEventType::ButtonUp:
        // Wheel buttons 4 and 5 also send ups; ignoring them keeps those ups from ending a real
        // press.
        if (event.button < 1 || event.button > 3) return 0;
        if (viewMan) viewMan->handleMouseUp(point);
        if (window) window->releaseMouse();
        if (viewMan) viewMan->idle();
        pressGuard = false;
        return 0;
    case QV_WindowEventType::WindowGone:
        QV_STD::debugPrint("QV_WindowsWindow: the host closed the window");
        // Clearing the guard keeps a press cut off by the host from blocking later presses.
        pressGuard = false;
        return 0;
    case QV_WindowEventType::KeyUp:
    case QV_WindowEventType::FocusGained:
    case QV_WindowEventType::FocusLost: return 0;
    }
    return 0;
}

// Returns 0 when there is no handler, so the before-and-after comparisons see no change.
uint32_t QV_WindowsWindow::dragsRun() const { return dragDropHandler ? dragDropHandler->getDragsRun() : 0; }

// A drag out ran while the press was handled. The desktop's drag took the
// button's release, so no release will reach us: the press ends here, or the
// press guard and the capture would swallow the next click.
void QV_WindowsWindow::endPressAfterDrag()
{
    // The release is placed at the current cursor, converted from screen to window coordinates.
    // With the cursor at (500,300) and the origin at (420,260), the point is (80,40).
    if (viewMan && viewMan->isMouseTracked()) {
        int32_t x = 0, y = 0, left = 0, top = 0;
        QV_Input::getCursorPosition(x, y);
        if (window) window->getScreenOrigin(left, top);
        viewMan->handleMouseUp(QV_Point{float(x - left), float(y - top)});
    }
    if (window) window->releaseMouse();
    pressGuard = false;
}

int32_t getModifierKeys() { return QV_Input::getModifierKeys(); }

// Either pointer may be null, and a null pointer is simply not written.
void getCursorPosition(int32_t* x, int32_t* y)
{
    int32_t px = 0, py = 0;
    QV_Input::getCursorPosition(px, py);
    if (x) *x = px;
    if (y) *y = py;
}

int32_t getMouseButtonsAndModifiers() { return QV_Input::getMouseButtonsAndModifiers(); }

// Logs the key and the result around the QV_KeyMap lookup.
int32_t getCharcodeFromWindowsKey(uint8_t code)
{
    QV_STD::debugPrint("getCharcodeFromWindowsKey(%d)", int32_t(code));
    const int32_t result = QV_KeyMap::charcodeFromVirtualKey(code);
    QV_STD::debugPrint("getCharcodeFromWindowsKey -> %d", result);
    return result;
}

// Logs the keysym and the result; KeyDown treats a result of 0 as unhandled.
int32_t getCharcodeFromKeysym(uint32_t keysym)
{
    QV_STD::debugPrint("getCharcodeFromKeysym(%d)", int32_t(keysym));
    const int32_t result = QV_KeyMap::charcodeFromKeysym(keysym);
    QV_STD::debugPrint("getCharcodeFromKeysym -> %d", result);
    return result;
}
