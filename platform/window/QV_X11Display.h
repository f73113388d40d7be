// The one X display connection of the process, shared by every editor window
// and every window surface, and the trap that keeps X errors from ending the
// host.
//
// Xlib's default error handler ends the process; a plug-in must never do that
// to its host. Everything we send that may fail (a window the host destroyed
// under us) runs inside a QV_X11ErrorTrap.
#pragma once

#include <cstdint>

struct _XDisplay;

namespace QV_X11Display {

// The shared connection (from $DISPLAY), opened by the first user. Every
// successful acquire is paired with a release; the connection closes with the
// last release. Null (logged) when no display can be opened.
_XDisplay* acquire();
void release(_XDisplay* display);
// The open shared connection, or null; does not open one.
_XDisplay* current();
// How many users hold the shared connection.
int32_t userCount();

} // namespace QV_X11Display

// While alive, X errors on its display are recorded instead of reported;
// errors on other connections go on to the handler installed before. Traps
// nest (GUI thread and others are serialised by one recursive lock).
class QV_X11ErrorTrap
{
public:
    explicit QV_X11ErrorTrap(_XDisplay* display);
    ~QV_X11ErrorTrap();
    QV_X11ErrorTrap(const QV_X11ErrorTrap&) = delete;
    QV_X11ErrorTrap& operator=(const QV_X11ErrorTrap&) = delete;

    // Waits for the server to answer everything sent so far; the first error
    // code it reported since the trap was set (or the last sync), or 0.
    int32_t sync();

private:
    _XDisplay* display;
    _XDisplay* outerDisplay;
    int32_t outerCode;
};
