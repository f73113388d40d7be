// The editor's child window under X11, against a real (usually virtual) X
// server: a child of the host's window on the one shared connection, events
// drained without blocking, the picture copied through its surface.
#include <cstring>

#include "WindowTestLog.h"
#include "X11TestDisplay.h"
#include "platform/window/QV_PixelMap.h"
#include "platform/window/QV_X11Display.h"
#include "platform/window/QV_X11HostWindow.h"
#include "platform/window/QV_X11Surface.h"

namespace {

// Keeps every event the host window hands its listener, in arrival order.
class Recorder : public QV_HostWindowListener
{
public:
    void handleWindowEvent(const QV_WindowEvent& event) override { events.push_back(event); }
    std::vector<QV_WindowEvent> events;
};

// Sends a synthetic event to the window (as the server would deliver it).
void sendButton(Display* display, Window window, int type, unsigned button, int x, int y, unsigned state)
{
    // Zeroed first, so every field not set below is 0.
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = display;
    e.xbutton.window = window;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = button;
    e.xbutton.state = state;
    e.xbutton.same_screen = True;
    // The event is not propagated, and the mask matches the event type. XFlush sends it to the
    // server at once instead of leaving it in the connection's buffer.
    XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    XFlush(display);
}

// Drains the window until n events arrived (or a minute passed: a busy
// machine's server may be slow, and the events come whole or not at all).
void drain(QV_HostWindow& window, Recorder& recorder, size_t n)
{
    // 12000 rounds of 5 ms make the minute. The loop ends as soon as n events are in, and it skips
    // the sleep after the last one arrives.
    for (int i = 0; i < 12000 && recorder.events.size() < n; ++i) {
        window.processEvents();
        if (recorder.events.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

using X11HostWindow = X11TestDisplay;

TEST_F(X11HostWindow, ChildOfTheHostWindowSharesOneConnection)
{
    const Window parent = makeWindow(64, 48);
    // Counted first, so the checks below hold however many users the connection already has.
    const int32_t usersBefore = QV_X11Display::userCount();
    {
        QV_X11HostWindow first(parent, 40, 30);
        QV_X11HostWindow second(parent, 20, 10);
        ASSERT_TRUE(first.isOpen());
        ASSERT_TRUE(second.isOpen());
        EXPECT_EQ(first.getDisplay(), second.getDisplay());
        // Each host window counts as one user of the shared connection.
        EXPECT_EQ(QV_X11Display::userCount(), usersBefore + 2);
        // The surface rides on the same connection.
        auto* surface = static_cast<QV_X11Surface*>(first.acquireSurface());
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->getDisplay(), first.getDisplay());
        // Taking the surface adds no user.
        EXPECT_EQ(QV_X11Display::userCount(), usersBefore + 2);

        Window root = 0, parentOfChild = 0, *children = nullptr;
        unsigned count = 0;
        // Read through the test's own connection; the server gives any client the same answer.
        ASSERT_TRUE(XQueryTree(display, first.getHandle(), &root, &parentOfChild, &children, &count));
        if (children) XFree(children);
        EXPECT_EQ(parentOfChild, parent);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, first.getHandle(), &attributes));
        EXPECT_EQ(attributes.width, 40);
        EXPECT_EQ(attributes.height, 30);
        // The child is mapped from the start: it is viewable without any further call.
        EXPECT_EQ(attributes.map_state, IsViewable);

        first.setSize(50, 20);
        // XSync on the host window's connection makes the server apply the resize before the size
        // is read back.
        XSync(first.getDisplay(), False);
        ASSERT_TRUE(XGetWindowAttributes(display, first.getHandle(), &attributes));
        EXPECT_EQ(attributes.width, 50);
        EXPECT_EQ(attributes.height, 20);
    }
    // Both windows end with their scope, and the count is back where it began.
    EXPECT_EQ(QV_X11Display::userCount(), usersBefore);
}

TEST_F(X11HostWindow, EventsReachOnlyTheirWindow)
{
    const Window parent = makeWindow(64, 48);
    QV_X11HostWindow a(parent, 30, 30), b(parent, 30, 30);
    ASSERT_TRUE(a.isOpen() && b.isOpen());
    Recorder ra, rb;
    a.setListener(&ra);
    b.setListener(&rb);
    // The exposure each window gets after mapping is taken out first, so that only the button
    // events are counted below.
    drain(a, ra, 1); // the first exposure after mapping
    drain(b, rb, 1);
    ra.events.clear();
    rb.events.clear();

    sendButton(display, a.getHandle(), ButtonPress, 3, 5, 6, ShiftMask);
    // The release carries Button3Mask in its state; only the press's state is checked.
    sendButton(display, a.getHandle(), ButtonRelease, 3, 7, 8, ShiftMask | Button3Mask);
    sendButton(display, b.getHandle(), ButtonPress, 4, 1, 2, 0);
    drain(a, ra, 2);
    ASSERT_EQ(ra.events.size(), 2u);
    EXPECT_EQ(ra.events[0].type, QV_WindowEventType::ButtonDown);
    EXPECT_EQ(ra.events[0].button, 3u);
    EXPECT_EQ(ra.events[0].x, 5);
    EXPECT_EQ(ra.events[0].y, 6);
    EXPECT_EQ(ra.events[0].state, unsigned(ShiftMask));
    EXPECT_EQ(ra.events[1].type, QV_WindowEventType::ButtonUp);
    EXPECT_TRUE(rb.events.empty()); // b's event waits for b's own drain
    drain(b, rb, 1);
    ASSERT_EQ(rb.events.size(), 1u);
    EXPECT_EQ(rb.events[0].button, 4u);
    // Nothing left: draining again delivers nothing and does not block.
    EXPECT_EQ(a.processEvents(), 0);
}

// Exposures of one series arrive as one rectangle: their union.
TEST_F(X11HostWindow, ExposeSeriesIsJoined)
{
    const Window parent = makeWindow(64, 48);
    QV_X11HostWindow w(parent, 40, 40);
    Recorder r;
    w.setListener(&r);
    drain(w, r, 1);
    r.events.clear();
    for (int i = 0; i < 2; ++i) {
        XEvent e{};
        e.xexpose.type = Expose;
        e.xexpose.window = w.getHandle();
        e.xexpose.x = i == 0 ? 2 : 10;
        e.xexpose.y = i == 0 ? 3 : 1;
        e.xexpose.width = 5;
        e.xexpose.height = 4;
        // The counts run 1 then 0, so the second event ends the series. The first covers x 2 to 7
        // and y 3 to 7, the second x 10 to 15 and y 1 to 5; their union is {2, 1, 15, 7}.
        e.xexpose.count = 1 - i;
        XSendEvent(display, w.getHandle(), False, ExposureMask, &e);
    }
    XFlush(display);
    drain(w, r, 1);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].type, QV_WindowEventType::Paint);
    EXPECT_EQ(r.events[0].area, (QV_PixelRect{2, 1, 15, 7}));
}

TEST_F(X11HostWindow, PictureReachesTheChild)
{
    const Window parent = makeWindow(32, 24);
    QV_X11HostWindow w(parent, 16, 12);
    ASSERT_TRUE(w.isOpen());
    QV_PixelMap map;
    ASSERT_TRUE(map.create(16, 12));
    // Pixel n (i = 4n) gets red = the low byte of i, green 0x40, blue 255 - n and alpha 255, so
    // red and blue both vary across the picture.
    for (uint32_t i = 0; i < map.imageSize(); i += 4) {
        map.buf()[i] = uint8_t(i);
        map.buf()[i + 1] = 0x40;
        map.buf()[i + 2] = uint8_t(255 - i / 4);
        map.buf()[i + 3] = 255;
    }
    ASSERT_TRUE(map.draw(w.acquireSurface(), {0, 0, 16, 12}, {0, 0, 16, 12}));
    // The copy goes out on the host window's connection, and XSync makes it land before XGetImage
    // reads through the test's connection.
    XSync(w.getDisplay(), False);
    XImage* image = XGetImage(display, w.getHandle(), 0, 0, 16, 12, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, w.getHandle(), &attributes);
    const Visual* v = attributes.visual;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const uint8_t* src = map.buf() + y * map.rowBytes() + x * 4;
            // Shifts the masked bits down to bit 0, giving the channel's value as the visual
            // stores it.
            auto channel = [p](unsigned long mask) { return uint8_t((p & mask) >> __builtin_ctzl(mask)); };
            ASSERT_EQ(channel(v->red_mask), src[0]) << x << "," << y;
            ASSERT_EQ(channel(v->green_mask), src[1]);
            ASSERT_EQ(channel(v->blue_mask), src[2]);
        }
    XDestroyImage(image);
}

// The host destroys its window (and so ours) before the editor closes.
TEST_F(X11HostWindow, ParentDestroyedUnderUs)
{
    // makeWindow sets the fixture's window member, which is the parent passed below.
    makeWindow(32, 24);
    Recorder r;
    QV_X11HostWindow w(window, 16, 12);
    w.setListener(&r);
    ASSERT_TRUE(w.isOpen());
    w.acquireSurface();
    // Destroying the parent destroys the child with it.
    destroyWindow();
    WindowTestLog log;
    drain(w, r, 2);
    bool sawGone = false;
    for (const auto& e : r.events) sawGone |= e.type == QV_WindowEventType::WindowGone;
    EXPECT_TRUE(sawGone);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(w.acquireSurface(), nullptr);
    // Both calls still run once the window is lost; the test expects "is gone" in the log.
    w.setSize(10, 10);
    w.takeFocus();
    EXPECT_TRUE(log.contains("is gone")) << log.get();
}

TEST_F(X11HostWindow, NoParentMakesNoWindow)
{
    WindowTestLog log;
    QV_X11HostWindow w(0x7ffffff0, 16, 12); // no such window
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(w.acquireSurface(), nullptr);
    // A window that never opened has no events to hand on.
    EXPECT_EQ(w.processEvents(), 0);
    EXPECT_TRUE(log.contains("cannot be used")) << log.get();
}
