// The X11 window surface, against a real (usually virtual) X server.
#include <bit>
#include <cstring>

#include "X11TestDisplay.h"
#include "WindowTestLog.h"
#include "platform/window/QV_PixelMap.h"
#include "platform/window/QV_X11Surface.h"

namespace {

void fillPattern(QV_PixelMap& map)
{
    for (uint32_t y = 0; y < map.height(); ++y)
        for (uint32_t x = 0; x < map.width(); ++x) {
            uint8_t* p = map.buf() + y * map.rowBytes() + x * 4;
            p[0] = uint8_t(x * 13 + 1);
            p[1] = uint8_t(y * 17 + 2);
            p[2] = uint8_t((x ^ y) * 29 + 3);
            p[3] = 255;
        }
}

// The red, green and blue of an X pixel value, packed as a raw context pixel without alpha.
uint32_t rgbOf(unsigned long pixel, const Visual* visual)
{
    auto channel = [pixel](unsigned long mask) { return uint32_t((pixel & mask) >> std::countr_zero(mask)); };
    return channel(visual->red_mask) | (channel(visual->green_mask) << 8) | (channel(visual->blue_mask) << 16);
}

} // namespace

using X11Surface = X11TestDisplay;

TEST_F(X11Surface, PatternReadsBackEqual)
{
    const int w = 24, h = 16;
    makeWindow(w, h);
    QV_X11Surface surface(window); // its own connection
    ASSERT_TRUE(surface.isUsable());
    EXPECT_NE(surface.getDisplay(), display);

    QV_PixelMap map;
    ASSERT_TRUE(map.create(w, h));
    fillPattern(map);
    ASSERT_TRUE(map.draw(&surface, {0, 0, w, h}, {0, 0, w, h}));
    // A second, partial copy of a changed pixel block lands where it is sent.
    uint8_t* corner = map.buf() + 5 * map.rowBytes() + 7 * 4;
    corner[0] = 0xee;
    corner[1] = 0x10;
    corner[2] = 0x80;
    ASSERT_TRUE(map.draw(&surface, {7, 5, 9, 7}, {7, h - 7, 9, h - 5}));

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    XImage* image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t expected;
            std::memcpy(&expected, map.buf() + y * map.rowBytes() + x * 4, 4);
            ASSERT_EQ(rgbOf(XGetPixel(image, x, y), attributes.visual), expected & 0xffffffu) << x << "," << y;
        }
    XDestroyImage(image);
}

// The host may destroy the window before the editor notices: the copy is
// dropped and logged once, and the process goes on.
TEST_F(X11Surface, CopyAfterTheWindowIsDestroyedIsLoggedAndHarmless)
{
    makeWindow(8, 8);
    QV_X11Surface surface(window);
    QV_PixelMap map;
    ASSERT_TRUE(map.create(8, 8));
    fillPattern(map);
    ASSERT_TRUE(map.draw(&surface, {0, 0, 8, 8}, {0, 0, 8, 8}));

    const Window gone = window;
    destroyWindow();
    WindowTestLog log;
    EXPECT_FALSE(map.draw(&surface, {0, 0, 8, 8}, {0, 0, 8, 8}));
    EXPECT_TRUE(surface.isWindowGone());
    EXPECT_FALSE(map.draw(&surface, {0, 0, 8, 8}, {0, 0, 8, 8}));
    EXPECT_EQ(log.count("is gone"), 1u) << log.get();

    // A surface made for a window that no longer exists is just as quiet.
    QV_X11Surface late(gone);
    EXPECT_FALSE(late.isUsable());
    EXPECT_FALSE(map.draw(&late, {0, 0, 8, 8}, {0, 0, 8, 8}));
}

// Errors on other connections still reach the handler that was installed before.
TEST_F(X11Surface, ForeignErrorsReachThePreviousHandler)
{
    makeWindow(4, 4);
    static int foreignErrors = 0;
    foreignErrors = 0;
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++foreignErrors;
        return 0;
    });
    {
        QV_X11Surface surface(window);
        QV_PixelMap map;
        ASSERT_TRUE(map.create(4, 4));
        ASSERT_TRUE(map.draw(&surface, {0, 0, 4, 4}, {0, 0, 4, 4}));
    }
    XMapWindow(display, 0x7ffffff0); // no such window, on the test's own connection
    XSync(display, False);
    EXPECT_EQ(foreignErrors, 1);
    XSetErrorHandler(before);
}
