// The editor's child window under X11: a child of the X window id the host
// gives, on the process's one shared display connection (QV_X11Display),
// with the window surface on the same connection.
//
// Events are drained without blocking by processEvents (the host's idle
// call); each window takes only the events addressed to it, so several
// editors share the connection. Expose rectangles of one series are joined
// into one Expose event. X errors (a parent that has gone) are trapped and
// logged; the window then reports isOpen() false and stays quiet.
#pragma once

#include <memory>
#include <vector>

#include "platform/window/QV_HostWindow.h"

struct _XDisplay;
union _XEvent;
class QV_X11Surface;

// Sees the X events of an editor window before the window turns them into
// editor events: the window's protocol messages (drag and drop) and the
// events of the windows the editor window adopted (a drawn dialog). Runs on
// the thread that drains the window (the host's idle or run-loop call).
class QV_X11EventFilter
{
public:
    virtual ~QV_X11EventFilter() = default;
    // True when the filter took the event (it then goes no further).
    virtual bool filterXEvent(_XEvent& event) = 0;
    // The editor window is being destroyed: the filter lets go of it (and of
    // every window it adopted) and is removed.
    virtual void windowClosing() {}
};

class QV_X11HostWindow : public QV_HostWindow
{
public:
    QV_X11HostWindow(unsigned long parent, int32_t width, int32_t height);
    ~QV_X11HostWindow() override;
    QV_X11HostWindow(const QV_X11HostWindow&) = delete;
    QV_X11HostWindow& operator=(const QV_X11HostWindow&) = delete;

    static std::unique_ptr<QV_HostWindow> factory(unsigned long parent, int32_t width, int32_t height);

    QV_WindowSurface* acquireSurface() override;
    void releaseSurface(QV_WindowSurface*) override {}

    bool isOpen() const override { return window != 0 && !gone; }
    unsigned long getHandle() const override { return window; }
    void setListener(QV_HostWindowListener* newListener) override { listener = newListener; }
    int32_t processEvents() override;
    // The shared connection's socket (every editor window shares it).
    int getEventFd() const override;
    void setSize(int32_t width, int32_t height) override;
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void takeFocus() override;
    // X grabs the pointer for the window by itself while a button is held,
    // so capture is only recorded.
    void captureMouse() override { captured = true; }
    void releaseMouse() override { captured = false; }
    bool hasMouseCapture() const override { return captured; }
    bool getScreenOrigin(int32_t& x, int32_t& y) const override;

    _XDisplay* getDisplay() const { return display; }
    QV_X11Surface* getSurface() const { return surface.get(); }

    // Filters see every event the window drains, in the order added; a filter
    // may remove itself (or another) while it runs.
    void addFilter(QV_X11EventFilter* filter);
    void removeFilter(QV_X11EventFilter* filter);
    // Events of another window of ours (a dialog's) are drained with this
    // window's and reach only the filters; released before that window goes.
    void adoptWindow(unsigned long other);
    void releaseWindow(unsigned long other);
    // Hands an event of one of our windows (this process, this connection) to
    // the filters of the editor window that drains it; false when none took
    // it. For a loop that runs outside the host's call (an outgoing drag),
    // so that the other editors of the process go on answering.
    static bool dispatchToFilters(_XEvent& event);

private:
    void markGone(int32_t errorCode);
    bool runFilters(_XEvent& event);

    _XDisplay* display = nullptr;
    unsigned long window = 0;
    int32_t width;
    int32_t height;
    bool gone = false;
    bool captured = false;
    QV_HostWindowListener* listener = nullptr;
    std::unique_ptr<QV_X11Surface> surface;
    QV_PixelRect exposed; // the joined rectangles of an Expose series
    bool exposing = false;
    std::vector<QV_X11EventFilter*> filters;
    std::vector<unsigned long> adopted;
};
