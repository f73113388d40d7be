// The editor's own child window inside the window a host gives us, as the
// platform-neutral editor code sees it: it reports events to one listener,
// copies pictures through its surface (QV_NativeWindow), and answers the few
// questions the editor asks of a window (focus, capture, size, where it is).
//
// Two implementations: headless (QV_HeadlessHostWindow, tests inject events)
// and X11 (QV_X11HostWindow, a child of the host's X window on the process's
// shared display connection). Events arrive only from processEvents, which
// the host's idle call drives; nothing here starts a thread or blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/QV_WindowSurface.h"

enum class QV_WindowEventType {
    ButtonDown,  // button 1 left, 2 middle, 3 right; 4 and 5 are the wheel (up, down)
    ButtonUp,    // the same numbers
    PointerMove, //
    KeyDown,     //
    KeyUp,       //
    Paint,       // area needs painting
    FocusGained, // the window got the keyboard focus
    FocusLost,   // it lost it
    Tick,        // the editor's periodic tick (made by the editor window, never by a platform)
    WindowGone   // the window went away under us (the host destroyed its parent)
};

struct QV_WindowEvent
{
    QV_WindowEventType type = QV_WindowEventType::PointerMove;
    int32_t x = 0; // window pixels
    int32_t y = 0;
    int32_t screenX = 0; // the same point on the screen
    int32_t screenY = 0;
    uint32_t button = 0;
    uint32_t state = 0;  // QV_WindowState bits before the event
    uint32_t keysym = 0; // the key's symbol without shift (X keysym values)
    QV_PixelRect area;   // Expose: window pixels to repaint
};

class QV_HostWindowListener
{
public:
    virtual ~QV_HostWindowListener() = default;
    virtual void handleWindowEvent(const QV_WindowEvent& event) = 0;
};

class QV_HostWindow : public QV_NativeWindow
{
public:
    ~QV_HostWindow() override = default;

    // False when the window could not be made or has gone.
    virtual bool isOpen() const = 0;
    // The native handle (the X window id; 0 for none).
    virtual unsigned long getHandle() const = 0;
    virtual void setListener(QV_HostWindowListener* listener) = 0;
    // Delivers the events waiting for this window to the listener, without
    // blocking; answers how many were delivered.
    virtual int32_t processEvents() = 0;
    // The file descriptor that becomes readable when events for the window
    // arrive (the X connection's socket), for hosts that watch descriptors in
    // their own run loop; -1 when the window has none (headless).
    virtual int getEventFd() const { return -1; }
    // Resizes the window, keeping its position.
    virtual void setSize(int32_t width, int32_t height) = 0;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual void takeFocus() = 0;
    // The mouse stays with the window until released.
    virtual void captureMouse() = 0;
    virtual void releaseMouse() = 0;
    virtual bool hasMouseCapture() const = 0;
    // The window's top-left corner on the screen.
    virtual bool getScreenOrigin(int32_t& x, int32_t& y) const = 0;

    // A child window of width x height in the host's window parent (an X
    // window id), made by the installed factory: X11 by default.
    static std::unique_ptr<QV_HostWindow> create(unsigned long parent, int32_t width, int32_t height);
    using Factory = std::unique_ptr<QV_HostWindow> (*)(unsigned long parent, int32_t width, int32_t height);
    // Replaces the factory (tests and tools install the headless one); null
    // restores X11.
    static void setFactory(Factory factory);
};
