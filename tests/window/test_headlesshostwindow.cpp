// The headless child window: injected events reach the listener in order at
// the next drain, and the input state follows them.
#include <gtest/gtest.h>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "platform/window/QV_KeyMap.h"
#include "platform/window/QV_X11Display.h"

namespace {
class Recorder : public QV_HostWindowListener
{
public:
    void handleWindowEvent(const QV_WindowEvent& event) override
    {
        events.push_back(event);
        if (window && events.size() == 1) window->press(1, 1); // arrives at the next drain
    }
    std::vector<QV_WindowEvent> events;
    QV_HeadlessHostWindow* window = nullptr;
};
} // namespace

TEST(HeadlessHostWindow, InjectedEventsArriveAtTheNextDrain)
{
    QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
    std::unique_ptr<QV_HostWindow> made = QV_HostWindow::create(77, 20, 10);
    QV_HostWindow::setFactory(nullptr);
    auto* w = dynamic_cast<QV_HeadlessHostWindow*>(made.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parent, 77u);
    w->screenX = 100;
    w->screenY = 200;
    Recorder r;
    r.window = w;
    w->setListener(&r);
    w->move(3, 4, QV_WindowState::k_button3 | QV_WindowState::k_alt);
    w->key(0x61);
    EXPECT_EQ(w->processEvents(), 2);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].screenX, 103);
    EXPECT_EQ(r.events[0].screenY, 204);
    EXPECT_EQ(r.events[1].keysym, 0x61u);
    EXPECT_EQ(w->pending(), 1u);

    // The input state follows the delivered events.
    w->move(5, 6, QV_WindowState::k_button3 | QV_WindowState::k_alt);
    w->processEvents(); // the press, then the move
    int32_t x = 0, y = 0;
    if (!QV_X11Display::current()) {
        EXPECT_TRUE(QV_Input::getCursorPosition(x, y));
        EXPECT_EQ(x, 105);
        EXPECT_EQ(y, 206);
        EXPECT_EQ(QV_Input::getMouseButtonsAndModifiers(), 2 | 8);
        EXPECT_EQ(QV_Input::getModifierKeys(), 8);
    }
    w->vanish();
    w->processEvents();
    EXPECT_FALSE(w->isOpen());
}
