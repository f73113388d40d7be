/*
 * Holds the process's single X connection with a user count, and the X error trap. acquire opens
 * the connection for its first user, and release closes it when the count reaches zero. A
 * QV_X11ErrorTrap keeps g_trapMutex locked from its constructor to its destructor. Traps on
 * different threads therefore run one after another, while a nested trap on the same thread
 * re-enters. Each trap saves the outer trap's display and code and puts them back when it ends.
 */
#include "platform/window/QV_X11Display.h"

#include <X11/Xlib.h>

#include <mutex>

#include "platform/os/QV_Os.h"

namespace {

// Guards g_display and g_users.
std::mutex g_displayMutex;
Display* g_display = nullptr;
int32_t g_users = 0;

// The trap's state: which display is trapped, the first error seen, the
// handler that was there before the outermost trap.
std::recursive_mutex g_trapMutex;
Display* g_trapDisplay = nullptr;
int32_t g_trappedCode = 0;
XErrorHandler g_previousHandler = nullptr;
int32_t g_trapDepth = 0;

// On the trapped display only the first error code is kept, and 0 is returned so the error goes no
// further; errors on other displays go to the handler that was there before.
int trapHandler(Display* display, XErrorEvent* event)
{
    if (display == g_trapDisplay) {
        if (g_trappedCode == 0) g_trappedCode = event->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

} // namespace

namespace QV_X11Display {

Display* acquire()
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    if (!g_display) {
        g_display = XOpenDisplay(nullptr);
        if (!g_display) {
            QV_Os::debugOutput("X11: cannot open the display; the editor window stays empty\n");
            return nullptr;
        }
    }
    ++g_users;
    return g_display;
}

void release(Display* display)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    // A release for another display, or with no users left, is ignored, so the count never drops
    // below zero.
    if (!display || display != g_display || g_users <= 0) return;
    if (--g_users == 0) {
        XCloseDisplay(g_display);
        g_display = nullptr;
    }
}

Display* current()
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    return g_display;
}

int32_t userCount()
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    return g_users;
}

} // namespace QV_X11Display

QV_X11ErrorTrap::QV_X11ErrorTrap(Display* dpy) : display(dpy)
{
    g_trapMutex.lock();
    outerDisplay = g_trapDisplay;
    outerCode = g_trappedCode;
    // Only the outermost trap installs the handler and keeps the one before.
    if (g_trapDepth++ == 0) g_previousHandler = XSetErrorHandler(trapHandler);
    g_trapDisplay = display;
    g_trappedCode = 0;
}

int32_t QV_X11ErrorTrap::sync()
{
    // XSync makes the server answer earlier requests, so their errors reach trapHandler before the
    // code is read.
    if (display) XSync(display, False);
    const int32_t code = g_trappedCode;
    g_trappedCode = 0;
    return code;
}

QV_X11ErrorTrap::~QV_X11ErrorTrap()
{
    // Errors from this trap's requests are caught before the handler and the outer state are put
    // back.
    if (display) XSync(display, False);
    if (--g_trapDepth == 0) {
        XSetErrorHandler(g_previousHandler);
        g_previousHandler = nullptr;
    }
    g_trapDisplay = outerDisplay;
    g_trappedCode = outerCode;
    g_trapMutex.unlock();
}
