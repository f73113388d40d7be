// The window context copying to a real X window (Xvfb in CI).
#include "../window/X11TestDisplay.h"

#include <cstring>

#include "GuiLogCapture.h"
#include "RenderTestUtil.h"
#include "platform/window/QV_X11Surface.h"
#include "render/QV_AGG_Context.h"

using namespace render_test;
using AggX11Test = X11TestDisplay;

namespace {

// Rebuilds a read-back X pixel with red in the low byte, green in the next byte and blue in the
// third. Each channel is shifted down by the lowest set bit of its visual mask; with red_mask
// 0xff0000, for example, red is shifted down by 16. Each mask needs at least one set bit.
uint32_t rgbOf(unsigned long pixel, const Visual* visual)
{
    auto channel = [pixel](unsigned long mask) {
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        return uint32_t((pixel & mask) >> shift);
    };
    return channel(visual->red_mask) | (channel(visual->green_mask) << 8) | (channel(visual->blue_mask) << 16);
}

} // namespace

TEST_F(AggX11Test, BlittedPatternReadsBackEqual)
{
    const int w = 40, h = 30;
    makeWindow(w, h);
    QV_X11Window xwindow(window);
    QV_AGG_Context ctx(&xwindow);
    ctx.setViewport(QV_Rect{0, 0, float(w), float(h)});
    ctx.setWindow(&xwindow);
    ctx.beginPaint();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ctx.setPixel(x, y, rgba(uint32_t(x * 6), uint32_t(y * 8), uint32_t((x * y) & 0xff), 255));
    ctx.setColour(1, 0.5f, 0, 1);
    ctx.drawArc(QV_Point{20, 15}, 4, 12, -120, 120, 0);
    // Takes a copy of the buffer before the blit, so the memcmp can show that blitting left the
    // context's pixels unchanged.
    std::vector<uint8_t> before(ctx.getPixels(), ctx.getPixels() + w * h * 4);
    ctx.blitToWindow(QV_Rect{0, 0, float(w), float(h)}, false);
    EXPECT_EQ(0, std::memcmp(before.data(), ctx.getPixels(), before.size()));

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    // Reads the whole window back as one image, so XGetPixel returns pixel values in the window's
    // visual.
    XImage* image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(rgbOf(XGetPixel(image, x, y), attributes.visual), pixelAt(ctx, x, y) & 0xffffff) << x << "," << y;
    XDestroyImage(image);
}

TEST_F(AggX11Test, BlitAfterTheWindowIsDestroyedIsLoggedAndHarmless)
{
    makeWindow(16, 16);
    QV_X11Window xwindow(window);
    QV_AGG_Context ctx(&xwindow);
    ctx.setViewport(QV_Rect{0, 0, 16, 16});
    ctx.setWindow(&xwindow);
    ctx.beginPaint();
    ctx.blitToWindow(QV_Rect{0, 0, 16, 16}, false);
    destroyWindow();
    // Capture starts after the destroy, so only messages from the later blits are counted.
    qv_test::GuiLogCapture log;
    ctx.beginPaint();
    ctx.setColour(1, 0, 0, 1);
    ctx.fillRect(QV_Rect{0, 0, 16, 16});
    ctx.blitToWindow(QV_Rect{0, 0, 16, 16}, false);
    ctx.blitToWindow(QV_Rect{0, 0, 8, 8}, false);
    // Two blits after the destroy produce a single "is gone" message, and the surface then reports
    // the window as gone.
    EXPECT_EQ(log.count("is gone"), 1) << log.text();
    ASSERT_NE(xwindow.getSurface(), nullptr);
    EXPECT_TRUE(xwindow.getSurface()->isWindowGone());
}
