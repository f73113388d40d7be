// A host child window without a display: its picture goes to a headless
// framebuffer, and tests inject the events a real window would report.
#pragma once

#include <deque>
#include <memory>

#include "platform/window/QV_HeadlessSurface.h"
#include "platform/window/QV_HostWindow.h"

class QV_HeadlessHostWindow : public QV_HostWindow
{
public:
    QV_HeadlessHostWindow(unsigned long parent, int32_t width, int32_t height);

    // The factory for QV_HostWindow::setFactory.
    static std::unique_ptr<QV_HostWindow> factory(unsigned long parent, int32_t width, int32_t height);

    QV_WindowSurface* acquireSurface() override { return &surface; }
    void releaseSurface(QV_WindowSurface*) override {}

    bool isOpen() const override { return open; }
    unsigned long getHandle() const override { return handle; }
    void setListener(QV_HostWindowListener* newListener) override { listener = newListener; }
    int32_t processEvents() override;
    int getEventFd() const override { return eventFd; }
    void setSize(int32_t width, int32_t height) override;
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void takeFocus() override { ++focusTaken; }
    void captureMouse() override { captured = true; }
    void releaseMouse() override { captured = false; }
    bool hasMouseCapture() const override { return captured; }
    bool getScreenOrigin(int32_t& x, int32_t& y) const override;

    // Queues an event for the next processEvents. Its screen position is
    // filled from the window position; the headless input state follows it.
    void inject(QV_WindowEvent event);
    // Convenience forms.
    void press(int32_t x, int32_t y, uint32_t button = 1, uint32_t state = 0);
    void release(int32_t x, int32_t y, uint32_t button = 1, uint32_t state = 0);
    void move(int32_t x, int32_t y, uint32_t state = 0);
    void key(uint32_t keysym, uint32_t state = 0);
    void expose(const QV_PixelRect& area);
    // The host destroyed the window.
    void vanish();
    size_t pending() const { return queue.size(); }

    QV_HeadlessSurface surface;
    unsigned long parent;
    int32_t screenX = 0; // where the window's corner is on the "screen"
    int32_t screenY = 0;
    int32_t focusTaken = 0;
    int32_t resized = 0;
    // None by default, as a window without a display; tests set one to
    // stand for a connection's socket.
    int eventFd = -1;

private:
    unsigned long handle;
    int32_t width;
    int32_t height;
    bool open = true;
    bool captured = false;
    QV_HostWindowListener* listener = nullptr;
    std::deque<QV_WindowEvent> queue;
};
