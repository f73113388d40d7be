// The surface of an X11 window: pixels are staged in the window visual's
// channel order and sent with XPutImage as a 32-bit ZPixmap.
//
// Errors of a window that has gone (the host closed it under us) are trapped,
// logged once and end nothing: the surface simply stops copying. Visuals other
// than true colour with 32 bits per pixel and 8-bit channels are logged once
// and take no copies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window/QV_WindowSurface.h"

struct _XDisplay;

class QV_X11Surface : public QV_WindowSurface
{
public:
    // The surface of the X window id. With display null the surface uses the
    // process's shared connection (QV_X11Display) while it lives; a display
    // passed in is used, not closed.
    explicit QV_X11Surface(unsigned long window, _XDisplay* display = nullptr);
    ~QV_X11Surface() override;
    QV_X11Surface(const QV_X11Surface&) = delete;
    QV_X11Surface& operator=(const QV_X11Surface&) = delete;

    QV_ChannelLayout channelLayout() const override { return layout; }
    uint32_t* stagingBuffer(int32_t width, int32_t height) override;
    bool present(const QV_SurfaceCopy& copy) override;

    // True while copies can reach the window: a connection, a supported
    // visual and a window that has not vanished.
    bool isUsable() const { return display && supported && !windowGone; }
    bool isWindowGone() const { return windowGone; }
    _XDisplay* getDisplay() const { return display; }
    unsigned long getWindow() const { return window; }

private:
    void logUnsupported(const char* reason);
    void windowVanished(int32_t errorCode);

    _XDisplay* display = nullptr;
    bool ownsDisplay = false;
    unsigned long window = 0;
    void* gc = nullptr;     // the X graphics context (GC)
    void* visual = nullptr; // the window's Visual
    int32_t depth = 0;
    QV_ChannelLayout layout = QV_ChannelLayout::bgra();
    bool supported = false;
    bool loggedUnsupported = false;
    bool windowGone = false;
    bool loggedCopyError = false;
    std::vector<uint32_t> staging;
    int32_t stagedWidth = 0;
    int32_t stagedHeight = 0;
};

// A window given by its X id; its surface is made on first use.
class QV_X11Window : public QV_NativeWindow
{
public:
    explicit QV_X11Window(unsigned long window, _XDisplay* display = nullptr) : xid(window), xdisplay(display) {}
    QV_WindowSurface* acquireSurface() override;
    void releaseSurface(QV_WindowSurface*) override {}
    QV_X11Surface* getSurface() const { return surface.get(); }

private:
    unsigned long xid;
    _XDisplay* xdisplay;
    std::unique_ptr<QV_X11Surface> surface;
};
