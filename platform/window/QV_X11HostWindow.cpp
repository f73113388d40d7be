/*
 * Makes the editor's X child window under the host's parent and turns its X events into editor
 * window events. The process-wide map g_windows records which QV_X11HostWindow drains each of our
 * windows. A window enters it itself after creation, adoptWindow adds others, and the destructor
 * removes them. processEvents takes from the queue only the events matchWindow gives to this
 * window, runs the filters first, and converts the rest for the listener. Requests that may fail
 * run inside a QV_X11ErrorTrap; an error or a DestroyNotify marks the window gone, and isOpen then
 * reports false.
 */
#include "platform/window/QV_X11HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <map>

#include "platform/os/QV_Os.h"
#include "platform/window/QV_X11Display.h"
#include "platform/window/QV_X11Surface.h"

namespace {

// Our windows on the shared connection, each with the editor window that
// drains its events (itself, or the editor that adopted it); events for any
// other window of the connection (one of ours that is already destroyed) are
// dropped by whoever drains them.
std::mutex g_windowsMutex;
// Holds raw pointers; each window erases its entries in its destructor.
std::map<Window, QV_X11HostWindow*> g_windows;

// known tells whether w is in the map at all; a window missing from it is treated as one of ours
// that is already destroyed.
QV_X11HostWindow* drainerOf(Window w, bool& known)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    const auto it = g_windows.find(w);
    known = it != g_windows.end();
    return known ? it->second : nullptr;
}

// Passed through XPointer to matchWindow; it lives on processEvents' stack during the call.
struct MatchArg
{
    Window window;
    QV_X11HostWindow* self;
};

// An event is taken when it is for this window, for a window this one drains, or for a window in
// nobody's map (so stale events leave the queue). Events of other editors' windows stay queued for
// them.
Bool matchWindow(Display*, XEvent* event, XPointer arg)
{
    const MatchArg* mine = reinterpret_cast<const MatchArg*>(arg);
    // For DestroyNotify the destroyed window counts, not the window the event was reported on.
    const Window target = event->type == DestroyNotify ? event->xdestroywindow.window : event->xany.window;
    if (target == mine->window) return True;
    bool known = false;
    QV_X11HostWindow* drainer = drainerOf(target, known);
    return (!known || drainer == mine->self) ? True : False;
}

void logLine(const char* text, unsigned long window, int32_t code)
{
    char line[200];
    std::snprintf(line, sizeof(line), "X11 window 0x%lx: %s (X error %d)\n", window, text, int(code));
    QV_Os::debugOutput(line);
}

// StructureNotifyMask brings the child's DestroyNotify; ExposureMask brings the Expose series
// joined in processEvents.
constexpr long k_eventMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
                             ExposureMask | FocusChangeMask | StructureNotifyMask;

// Bounding box: {0,0,10,10} and {20,5,30,15} give {0,0,30,15}.
QV_PixelRect unite(const QV_PixelRect& a, const QV_PixelRect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

} // namespace

QV_X11HostWindow::QV_X11HostWindow(unsigned long parent, int32_t w, int32_t h) : width(w), height(h)
{
    // The display is held even when no window is made, so the destructor's release always pairs
    // with this acquire.
    display = QV_X11Display::acquire();
    if (!display) return;
    if (w <= 0 || h <= 0 || parent == 0) {
        logLine("no child window made: no parent or an empty size", parent, 0);
        return;
    }
    QV_X11ErrorTrap trap(display);
    XWindowAttributes parentAttributes{};
    const Status found = XGetWindowAttributes(display, parent, &parentAttributes);
    // A BadWindow from a parent the host destroyed is read here, before any child is made.
    const int32_t parentError = trap.sync();
    if (!found || parentError != 0) {
        logLine("the host's parent window cannot be used; no child window made", parent, parentError);
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = k_eventMask;
    attributes.background_pixmap = None; // we paint every pixel ourselves
    // On resize the kept contents stay anchored at the top-left.
    attributes.bit_gravity = NorthWestGravity;
    const Window child = XCreateWindow(display, parent, 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask | CWBackPixmap | CWBitGravity, &attributes);
    XMapWindow(display, child);
    // Errors from both creating and mapping are read together.
    if (const int32_t error = trap.sync()) {
        logLine("creating the child window failed", parent, error);
        return;
    }
    // window is set only after success, so a failed construction leaves isOpen false and the
    // destructor destroys nothing.
    window = child;
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows[window] = this;
}

QV_X11HostWindow::~QV_X11HostWindow()
{
    // Filters let go first: they may destroy windows they made on this one.
    while (!filters.empty()) {
        QV_X11EventFilter* filter = filters.back();
        filters.pop_back();
        filter->windowClosing();
    }
    // The surface goes while the connection is still held.
    surface.reset();
    if (display) {
        if (window) {
            {
                std::lock_guard<std::mutex> lock(g_windowsMutex);
                // Entries leave the map before the window is destroyed, so its DestroyNotify, if
                // another editor drains it, matches as unknown and is dropped.
                g_windows.erase(window);
                for (const unsigned long other : adopted) {
                    const auto it = g_windows.find(other);
                    if (it != g_windows.end() && it->second == this) g_windows.erase(it);
                }
            }
            // A window already gone is not destroyed again; the trap absorbs the error if the host
            // removed it meanwhile.
            if (!gone) {
                QV_X11ErrorTrap trap(display);
                XDestroyWindow(display, window);
                trap.sync();
            }
        }
        QV_X11Display::release(display);
    }
}

std::unique_ptr<QV_HostWindow> QV_X11HostWindow::factory(unsigned long parent, int32_t width, int32_t height)
{
    return std::make_unique<QV_X11HostWindow>(parent, width, height);
}

// Logs only once per window.
void QV_X11HostWindow::markGone(int32_t errorCode)
{
    if (gone) return;
    gone = true;
    logLine("the window is gone; the editor stops drawing into it", window, errorCode);
}

// Made on first use and kept until the destructor; releaseSurface does nothing.
QV_WindowSurface* QV_X11HostWindow::acquireSurface()
{
    if (!isOpen()) return nullptr;
    if (!surface) surface = std::make_unique<QV_X11Surface>(window, display);
    return surface.get();
}

void QV_X11HostWindow::addFilter(QV_X11EventFilter* filter)
{
    // Null and duplicates are ignored.
    if (filter && std::find(filters.begin(), filters.end(), filter) == filters.end()) filters.push_back(filter);
}

void QV_X11HostWindow::removeFilter(QV_X11EventFilter* filter)
{
    filters.erase(std::remove(filters.begin(), filters.end(), filter), filters.end());
}

// The map entry replaces any previous drainer of that window.
void QV_X11HostWindow::adoptWindow(unsigned long other)
{
    if (!other || other == window) return;
    adopted.push_back(other);
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows[other] = this;
}

void QV_X11HostWindow::releaseWindow(unsigned long other)
{
    adopted.erase(std::remove(adopted.begin(), adopted.end(), other), adopted.end());
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    const auto it = g_windows.find(other);
    // The entry goes only if this window still drains it.
    if (it != g_windows.end() && it->second == this) g_windows.erase(it);
}

bool QV_X11HostWindow::runFilters(XEvent& event)
{
    // A filter may add or remove filters while it runs: each one still
    // present is asked once.
    const std::vector<QV_X11EventFilter*> snapshot = filters;
    for (QV_X11EventFilter* filter : snapshot) {
        // A filter removed by an earlier one is skipped; one added during the pass waits for the
        // next event.
        if (std::find(filters.begin(), filters.end(), filter) == filters.end()) continue;
        if (filter->filterXEvent(event)) return true;
    }
    return false;
}

bool QV_X11HostWindow::dispatchToFilters(XEvent& event)
{
    const Window target = event.type == DestroyNotify ? event.xdestroywindow.window : event.xany.window;
    bool known = false;
    QV_X11HostWindow* drainer = drainerOf(target, known);
    // False for a window in no map, or when no filter takes the event.
    return drainer && drainer->runFilters(event);
}

int32_t QV_X11HostWindow::processEvents()
{
    // Without a window nothing is drained; events stay queued for others.
    if (!display || !window) return 0;
    int32_t delivered = 0;
    XEvent xe;
    MatchArg mine{window, this};
    while (XCheckIfEvent(display, &xe, matchWindow, reinterpret_cast<XPointer>(&mine))) {
        // Filters see every matched event, including adopted windows' and stale ones.
        if (runFilters(xe)) continue;
        // Events for other windows that no filter took end here.
        if (xe.type == DestroyNotify && xe.xdestroywindow.window != window) continue;
        if (xe.type != DestroyNotify && xe.xany.window != window) continue; // a window of ours that is gone
        QV_WindowEvent event;
        bool deliver = true;
        switch (xe.type) {
        case ButtonPress:
        case ButtonRelease:
            event.type = xe.type == ButtonPress ? QV_WindowEventType::ButtonDown : QV_WindowEventType::ButtonUp;
            event.x = xe.xbutton.x;
            event.y = xe.xbutton.y;
            event.screenX = xe.xbutton.x_root;
            event.screenY = xe.xbutton.y_root;
            event.button = xe.xbutton.button;
            event.state = xe.xbutton.state;
            break;
        case MotionNotify:
            event.type = QV_WindowEventType::PointerMove;
            event.x = xe.xmotion.x;
            event.y = xe.xmotion.y;
            event.screenX = xe.xmotion.x_root;
            event.screenY = xe.xmotion.y_root;
            event.state = xe.xmotion.state;
            break;
        case KeyPress:
        case KeyRelease:
            event.type = xe.type == KeyPress ? QV_WindowEventType::KeyDown : QV_WindowEventType::KeyUp;
            event.x = xe.xkey.x;
            event.y = xe.xkey.y;
            event.screenX = xe.xkey.x_root;
            event.screenY = xe.xkey.y_root;
            event.state = xe.xkey.state;
            // Index 0 gives the unshifted symbol; modifiers are in state.
            event.keysym = uint32_t(XLookupKeysym(&xe.xkey, 0));
            break;
        case Expose: {
            const QV_PixelRect area{xe.xexpose.x, xe.xexpose.y, xe.xexpose.x + xe.xexpose.width,
                                    xe.xexpose.y + xe.xexpose.height};
            // count says how many Expose events still follow. Only the last one (count 0) delivers
            // a Paint, carrying the union. Exposes {0,0,10,10} with count 1 and then {20,5,30,15}
            // with count 0 give one Paint of {0,0,30,15}.
            exposed = exposing ? unite(exposed, area) : area;
            exposing = true;
            deliver = xe.xexpose.count == 0;
            if (deliver) {
                event.type = QV_WindowEventType::Paint;
                event.area = exposed;
                exposing = false;
            }
            break;
        }
        case FocusIn: event.type = QV_WindowEventType::FocusGained; break;
        case FocusOut: event.type = QV_WindowEventType::FocusLost; break;
        case DestroyNotify:
            // The listener still gets WindowGone, and from then on isOpen is false.
            markGone(0);
            event.type = QV_WindowEventType::WindowGone;
            break;
        // Other event types are drained and dropped.
        default: deliver = false; break;
        }
        if (!deliver) continue;
        ++delivered;
        if (listener) listener->handleWindowEvent(event);
    }
    // Counts delivered events even when no listener is set.
    return delivered;
}

// -1 once the window is closed; every open window returns the same shared socket.
int QV_X11HostWindow::getEventFd() const { return display && isOpen() ? ConnectionNumber(display) : -1; }

void QV_X11HostWindow::setSize(int32_t w, int32_t h)
{
    // The size is stored even when closed or not positive, so the getters report what was asked.
    width = w;
    height = h;
    if (!isOpen() || w <= 0 || h <= 0) return;
    QV_X11ErrorTrap trap(display);
    XResizeWindow(display, window, unsigned(w), unsigned(h));
    // A failing resize marks the window gone.
    if (const int32_t error = trap.sync()) markGone(error);
}

void QV_X11HostWindow::takeFocus()
{
    if (!isOpen()) return;
    QV_X11ErrorTrap trap(display);
    // Refused (BadMatch) while the window is not viewable; harmless.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    // The refusal is caught here and its code ignored.
    trap.sync();
}

bool QV_X11HostWindow::getScreenOrigin(int32_t& x, int32_t& y) const
{
    x = y = 0;
    if (!isOpen()) return false;
    QV_X11ErrorTrap trap(display);
    int rx = 0, ry = 0;
    Window child = 0;
    // The window's origin relative to the root window; on failure x and y stay 0 and false is
    // returned.
    const Bool ok = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rx, &ry, &child);
    if (!ok || trap.sync() != 0) return false;
    x = rx;
    y = ry;
    return true;
}
