// The drawn X11 popup menu on a real (virtual) display: a click on an entry
// answers its command; without a display the test is skipped unless
// QV_REQUIRE_X11 is set.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/QV_X11Display.h"
#include "view/QV_X11MenuPresenter.h"

#include <X11/Xlib.h>

namespace {

QV_PopupMenu twoEntries()
{
    QV_PopupMenu menu;
    QV_PopupMenu::Entry one;
    one.text = "One";
    one.command = 1;
    QV_PopupMenu::Entry separator;
    separator.separator = true;
    QV_PopupMenu::Entry two;
    two.text = "Two";
    two.command = 2;
    two.checked = true;
    menu.menus.push_back({one, separator, two});
    return menu;
}

TEST(X11MenuPresenter, ClickOnAnEntryAnswersItsCommand)
{
    Display* probe = XOpenDisplay(nullptr);
    if (!probe) {
        if (std::getenv("QV_REQUIRE_X11")) FAIL() << "no X display, but QV_REQUIRE_X11 is set";
        GTEST_SKIP() << "no X display";
    }
    QV_X11MenuPresenter presenter;
    std::vector<unsigned long> shown;
    presenter.onShown = [&](const std::vector<unsigned long>& windows, const QV_MenuTracker& tracker) {
        shown = windows;
        const auto& m = tracker.openMenus()[0];
        const auto& row = m.rows[2];
        XEvent press{};
        press.type = ButtonPress;
        press.xbutton.window = windows[0];
        press.xbutton.button = 1;
        press.xbutton.x_root = m.x + 30;
        press.xbutton.y_root = m.y + row.y + row.height / 2;
        press.xbutton.x = 30;
        press.xbutton.y = row.y + row.height / 2;
        press.xbutton.same_screen = True;
        XSendEvent(probe, windows[0], False, ButtonPressMask, &press);
        XFlush(probe);
    };
    EXPECT_EQ(presenter.track(twoEntries(), 20, 30, nullptr), 2);
    ASSERT_EQ(shown.size(), 1u);
    // The menu window is gone afterwards.
    XWindowAttributes attributes;
    XSync(probe, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_EQ(XGetWindowAttributes(probe, shown[0], &attributes), 0);
    XSetErrorHandler(previous);
    XCloseDisplay(probe);
    EXPECT_EQ(QV_X11Display::userCount(), 0);
}

} // namespace
