// The drawn X11 popup menu on a real (virtual) display: a click on an entry
// answers its command, and the menu is painted in the colours it is given;
// without a display the test is skipped unless QV_REQUIRE_X11 is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "platform/window/QV_X11Display.h"
#include "view/QV_X11MenuPresenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// A connection of the test's own to the display, to send events and read
// pixels with.
class X11MenuPresenter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        probe = XOpenDisplay(nullptr);
        if (!probe) {
            if (std::getenv("QV_REQUIRE_X11")) FAIL() << "no X display, but QV_REQUIRE_X11 is set";
            GTEST_SKIP() << "no X display";
        }
    }
    void TearDown() override
    {
        if (probe) XCloseDisplay(probe);
    }
    Display* probe = nullptr;
};

TEST_F(X11MenuPresenter, ClickOnAnEntryAnswersItsCommand)
{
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
    EXPECT_EQ(QV_X11Display::userCount(), 0);
}

// Opened near the right and bottom edges of its editor window, the menu's
// window lies inside the editor (the screen has room beyond it).
TEST_F(X11MenuPresenter, OpensInsideItsEditorWindow)
{
    QV_HeadlessHostWindow editor(0, 400, 300);
    editor.screenX = 100;
    editor.screenY = 50;
    QV_X11MenuPresenter presenter;
    bool looked = false;
    presenter.onShown = [&](const std::vector<unsigned long>& windows, const QV_MenuTracker&) {
        XSync(probe, False);
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        Window root = 0, child = 0;
        if (XGetGeometry(probe, windows[0], &root, &x, &y, &width, &height, &border, &depth) &&
            XTranslateCoordinates(probe, windows[0], root, 0, 0, &x, &y, &child)) {
            looked = true;
            EXPECT_GE(x, 100);
            EXPECT_GE(y, 50);
            EXPECT_LE(x + int(width), 500);
            EXPECT_LE(y + int(height), 350);
            EXPECT_EQ(x + int(width), 495) << "flipped to the pointer's left";
            EXPECT_EQ(y + int(height), 345) << "flipped above the pointer";
        }
        XEvent press{};
        press.type = ButtonPress;
        press.xbutton.window = windows[0];
        press.xbutton.button = 1;
        press.xbutton.x_root = 5;
        press.xbutton.y_root = 5;
        press.xbutton.same_screen = True;
        XSendEvent(probe, windows[0], False, ButtonPressMask, &press);
        XFlush(probe);
    };
    EXPECT_EQ(presenter.track(twoEntries(), 495, 345, &editor), 0);
    EXPECT_TRUE(looked);
    EXPECT_EQ(QV_X11Display::userCount(), 0);
}

// A pixel of an image of a window, as 0xRRGGBBff.
uint32_t pixelAt(XImage* image, int x, int y)
{
    const unsigned long p = XGetPixel(image, x, y);
    uint32_t out = 0xffu;
    const unsigned long masks[] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int i = 0; i < 3; ++i) {
        const unsigned long m = masks[i];
        const uint32_t c = uint32_t(((p & m) >> std::countr_zero(m)) * 255 / (m >> std::countr_zero(m)));
        out |= c << (24 - 8 * i);
    }
    return out;
}

// The greatest contrast with the background inside a rectangle: how well
// whatever is drawn there stands out.
float strongest(XImage* image, int x0, int y0, int x1, int y1, uint32_t background)
{
    float best = 1.0f;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) best = std::max(best, QV_contrastRatio(pixelAt(image, x, y), background));
    return best;
}

TEST_F(X11MenuPresenter, DrawnInItsColoursWithTheEntryUnderThePointerLitSubmenuArrowsAndEmptySubmenusDimmed)
{
    QV_PopupMenu menu = twoEntries();
    QV_PopupMenu::Entry empty;
    empty.text = "Nothing here";
    empty.submenu = 1;
    menu.menus[0].push_back(empty);
    menu.menus.emplace_back();
    QV_PopupMenu::Entry more;
    more.text = "More";
    more.submenu = 2;
    menu.menus[0].push_back(more);
    menu.menus.push_back({twoEntries().menus[0][0]});
    menu.preselected = 1;
    menu.colours = {0x1d2126ffu, 0xd5dbe2ffu, 0x4a5562ffu, 0xe8c36affu};
    const QV_MenuPalette palette = QV_MenuPalette::from(menu.colours);

    QV_X11MenuPresenter presenter;
    bool looked = false;
    presenter.onShown = [&](const std::vector<unsigned long>& windows, const QV_MenuTracker& tracker) {
        const auto& m = tracker.openMenus()[0];
        XImage* image = XGetImage(probe, windows[0], 0, 0, unsigned(m.width), unsigned(m.height), AllPlanes, ZPixmap);
        // Checked in a function of its own: a failed check returns there, and
        // the click below still closes the menu.
        [&] {
            ASSERT_EQ(m.rows.size(), 5u);
            ASSERT_NE(image, nullptr);
            looked = true;
            const int right = m.width - 5; // right of every text, left of the frame
            const auto rowOf = [&](size_t i) { return m.rows[i]; };
            EXPECT_EQ(pixelAt(image, right, 1), palette.background);
            EXPECT_EQ(pixelAt(image, 0, m.height / 2), palette.frame);
            EXPECT_EQ(pixelAt(image, right, rowOf(0).y + 2), palette.highlight) << "the preselected entry is lit";
            EXPECT_EQ(pixelAt(image, right, rowOf(2).y + 2), palette.background);
            const int textLeft = QV_MenuTracker::k_textLeft, textRight = m.width - QV_MenuTracker::k_textRight;
            const auto textOf = [&](size_t i, uint32_t fill) {
                return strongest(image, textLeft, rowOf(i).y, textRight, rowOf(i).y + rowOf(i).height, fill);
            };
            EXPECT_GE(textOf(0, palette.highlight), 4.5f) << "the lit entry's text";
            const float plain = textOf(2, palette.background), dim = textOf(3, palette.background);
            EXPECT_GE(plain, 4.5f);
            EXPECT_GE(dim, 2.5f) << "an empty submenu still reads";
            EXPECT_LT(dim, plain * 0.6f) << "but dimmer than the entries that do something";
            // The submenu arrows, right of the texts.
            const auto arrowOf = [&](size_t i) {
                return strongest(image, textRight, rowOf(i).y, m.width - 2, rowOf(i).y + rowOf(i).height,
                                 palette.background);
            };
            EXPECT_GE(arrowOf(4), 4.5f) << "a submenu's arrow";
            EXPECT_GE(arrowOf(3), 2.5f);
            EXPECT_LT(arrowOf(3), arrowOf(4) * 0.6f) << "dimmed on an empty submenu";
            EXPECT_GE(strongest(image, 4, rowOf(1).y, m.width - 4, rowOf(1).y + rowOf(1).height, palette.background),
                      1.3f)
                << "the separator shows";
        }();
        if (image) XDestroyImage(image);
        // A click outside closes the menu.
        XEvent press{};
        press.type = ButtonPress;
        press.xbutton.window = windows[0];
        press.xbutton.button = 1;
        press.xbutton.x_root = m.x + m.width + 50;
        press.xbutton.y_root = m.y + m.height + 50;
        press.xbutton.same_screen = True;
        XSendEvent(probe, windows[0], False, ButtonPressMask, &press);
        XFlush(probe);
    };
    EXPECT_EQ(presenter.track(menu, 20, 30, nullptr), 0);
    EXPECT_TRUE(looked);
    EXPECT_EQ(QV_X11Display::userCount(), 0);
}
} // namespace
