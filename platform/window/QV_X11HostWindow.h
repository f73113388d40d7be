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

#include "platform/window/QV_HostWindow.h"

struct _XDisplay;
class QV_X11Surface;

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

private:
    void markGone(int32_t errorCode);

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
};
