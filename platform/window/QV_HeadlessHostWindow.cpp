#include "platform/window/QV_HeadlessHostWindow.h"

#include <atomic>

#include "platform/window/QV_KeyMap.h"

namespace {
// Handles start at 0x100 and increase by one per window, so two windows made in one process get
// different handles.
std::atomic<unsigned long> g_nextHandle{0x100};
}

QV_HeadlessHostWindow::QV_HeadlessHostWindow(unsigned long parentWindow, int32_t w, int32_t h)
    : surface(w, h), parent(parentWindow), handle(g_nextHandle++), width(w), height(h)
{}

std::unique_ptr<QV_HostWindow> QV_HeadlessHostWindow::factory(unsigned long parent, int32_t width, int32_t height)
{
    return std::make_unique<QV_HeadlessHostWindow>(parent, width, height);
}

int32_t QV_HeadlessHostWindow::processEvents()
{
    int32_t delivered = 0;
    // Only what was waiting when the call began: a listener that injects
    // more sees it at the next call, as with a real event queue.
    for (size_t n = queue.size(); n > 0 && !queue.empty(); --n) {
        const QV_WindowEvent event = queue.front();
        queue.pop_front();
        // The window is closed before the listener runs, so a listener that checks isOpen already
        // sees false.
        if (event.type == QV_WindowEventType::WindowGone) open = false;
        // The input state is updated first so the listener reads the state that belongs to this
        // event.
        QV_HeadlessInput::set(event.state, event.screenX, event.screenY);
        if (listener) listener->handleWindowEvent(event);
        ++delivered;
    }
    return delivered;
}

void QV_HeadlessHostWindow::setSize(int32_t w, int32_t h)
{
    width = w;
    height = h;
    // Only the reported size and the count change; the surface keeps the size it was made with.
    ++resized;
}

bool QV_HeadlessHostWindow::getScreenOrigin(int32_t& x, int32_t& y) const
{
    x = screenX;
    y = screenY;
    return true;
}

void QV_HeadlessHostWindow::inject(QV_WindowEvent event)
{
    // The screen position is fixed at injection: with the corner at (100, 50), an event at (10,
    // 20) becomes (110, 70), even if screenX changes before delivery.
    event.screenX = screenX + event.x;
    event.screenY = screenY + event.y;
    queue.push_back(event);
}

void QV_HeadlessHostWindow::press(int32_t x, int32_t y, uint32_t button, uint32_t state)
{
    QV_WindowEvent e;
    e.type = QV_WindowEventType::ButtonDown;
    e.x = x;
    e.y = y;
    e.button = button;
    e.state = state;
    inject(e);
}

void QV_HeadlessHostWindow::release(int32_t x, int32_t y, uint32_t button, uint32_t state)
{
    QV_WindowEvent e;
    e.type = QV_WindowEventType::ButtonUp;
    e.x = x;
    e.y = y;
    e.button = button;
    e.state = state;
    inject(e);
}

void QV_HeadlessHostWindow::move(int32_t x, int32_t y, uint32_t state)
{
    QV_WindowEvent e;
    e.type = QV_WindowEventType::PointerMove;
    e.x = x;
    e.y = y;
    e.state = state;
    inject(e);
}

// x and y stay 0, so a key event's screen position is the window's corner.
void QV_HeadlessHostWindow::key(uint32_t keysym, uint32_t state)
{
    QV_WindowEvent e;
    e.type = QV_WindowEventType::KeyDown;
    e.keysym = keysym;
    e.state = state;
    inject(e);
}

void QV_HeadlessHostWindow::expose(const QV_PixelRect& area)
{
    QV_WindowEvent e;
    e.type = QV_WindowEventType::Paint;
    e.area = area;
    inject(e);
}

// Delivering this event is what sets isOpen to false; until then the window still reports itself
// open.
void QV_HeadlessHostWindow::vanish()
{
    QV_WindowEvent e;
    e.type = QV_WindowEventType::WindowGone;
    inject(e);
}
