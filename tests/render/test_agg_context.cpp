// The window drawing context: viewport, the copy to a (headless) window,
// AGG rectangles, lines, arcs and images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FakeGuiOwner.h"
#include "GuiLogCapture.h"
#include "PngDump.h"
#include "RenderTestUtil.h"
#include "platform/window/QV_HeadlessSurface.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"

using namespace render_test;

namespace {

constexpr uint32_t kUntouched = 0x5a5a5a5a;
const uint32_t kRed = rgba(255, 0, 0, 255);

// An image graphic whose pixels live in memory (straight alpha, top-down).
class TestImageGraphic : public QV_PngGraphic
{
public:
    TestImageGraphic(QV_GuiOwner* owner, int32_t w, int32_t h, std::vector<uint32_t> raw)
        : QV_PngGraphic(owner, "test.png", 0), imageWidth(w), imageHeight(h), pixels(std::move(raw))
    {}
    bool isLoaded() override { return !pixels.empty(); }
    bool ensureLoaded() override { return isLoaded(); }
    bool load() override { return isLoaded(); }
    bool getImage(QV_ImageView* out) override
    {
        if (pixels.empty()) return QV_PngGraphic::getImage(out);
        *out = QV_ImageView{reinterpret_cast<const uint8_t*>(pixels.data()), imageWidth, imageHeight, imageWidth * 4};
        return true;
    }
    void drawFrame(QV_Context* context, const QV_Rect& rect, float, float angle, float opacity, QV_Colour*,
                   QV_Colour*) override
    {
        if (auto* agg = dynamic_cast<QV_AGG_Context*>(context)) agg->drawGraphicRotated(this, rect, angle, opacity);
    }

    int32_t imageWidth;
    int32_t imageHeight;
    std::vector<uint32_t> pixels;
};

// Red, green / blue, white.
std::vector<uint32_t> quadrants()
{
    return {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255), rgba(255, 255, 255, 255)};
}

// Every pixel different, so a misplaced copy shows.
void fillPattern(QV_Context& c)
{
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x)
            c.setPixel(x, y, rgba(uint32_t(x * 9 + 1), uint32_t(y * 11 + 2), uint32_t(x ^ y), 255));
}

std::vector<uint8_t> bytesOf(const QV_Context& c)
{
    return std::vector<uint8_t>(c.getPixels(), c.getPixels() + size_t(c.getWidth()) * c.getHeight() * 4);
}

// The bounding box of the pixels that are not 0; false when all are.
bool drawnBox(const QV_Context& c, int32_t box[4])
{
    box[0] = box[1] = 1 << 30;
    box[2] = box[3] = -1;
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x)
            if (pixelAt(c, x, y) != 0) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
    return box[2] >= 0;
}

// A window context bound to a headless window, sized and ready to paint.
struct WindowRig
{
    explicit WindowRig(QV_Rect viewport, int32_t windowWidth = 24, int32_t windowHeight = 20)
        : window(windowWidth, windowHeight), context(&window)
    {
        window.surface.fill(kUntouched);
        context.setViewport(viewport);
        context.setWindow(&window);
        context.beginPaint();
    }
    QV_HeadlessWindow window;
    QV_AGG_Context context;
};

} // namespace

TEST(AggContextTest, ConstructionAndViewport)
{
    QV_AGG_Context off(6, 4);
    ASSERT_NE(off.getPixelMap(), nullptr);
    EXPECT_EQ(off.getPixels(), off.getPixelMap()->buf());
    EXPECT_EQ(off.getWidth(), 6);
    EXPECT_EQ(off.getStride(), 6);
    EXPECT_EQ(off.getHeight(), 4);
    EXPECT_FLOAT_EQ(off.getClipRect().width, 6);
    EXPECT_EQ(pixelAt(off, 5, 3), 0u); // cleared to transparent
    EXPECT_EQ(off.getDrawColour()[3], 1.0);
    EXPECT_EQ(off.getDrawColour()[0], 0.0);

    QV_HeadlessWindow window(8, 8);
    QV_AGG_Context ctx(&window);
    EXPECT_EQ(ctx.getPixelMap(), nullptr);
    EXPECT_EQ(ctx.getPixels(), nullptr);
    EXPECT_EQ(ctx.getWindow(), nullptr); // the constructor's window is not used

    ctx.setViewport(QV_Rect{0, 0, 8, 6});
    const QV_PixelMap* map = ctx.getPixelMap();
    ASSERT_NE(map, nullptr);
    fillPattern(ctx);
    // Same size: the map stays, the buffer is cleared all the same.
    ctx.setViewport(QV_Rect{0, 0, 8, 6});
    EXPECT_EQ(ctx.getPixelMap(), map);
    for (uint8_t b : bytesOf(ctx)) ASSERT_EQ(b, 0);
    fillPattern(ctx);
    // New size: a new map, and the context's buffer is its bits.
    ctx.setScale(2, 10, 7.5f);
    EXPECT_EQ(ctx.getWidth(), 10);
    EXPECT_EQ(ctx.getHeight(), 8);
    EXPECT_EQ(ctx.getPixels(), ctx.getPixelMap()->buf());
    EXPECT_FLOAT_EQ(ctx.getClipRect().width, 5);
    EXPECT_FLOAT_EQ(ctx.getClipRect().height, 4);
    EXPECT_EQ(pixelAt(ctx, 9, 7), 0u);
}

// The window surface is taken by the first beginPaint, given back when the
// viewport changes and when the context goes.
TEST(AggContextTest, WindowSurfaceIsTakenAndGivenBack)
{
    QV_HeadlessWindow window(8, 8);
    {
        QV_AGG_Context ctx(&window);
        ctx.setViewport(QV_Rect{0, 0, 8, 8});
        ctx.blitToWindow(QV_Rect{0, 0, 8, 8}, false); // no surface yet: nothing
        ctx.beginPaint();                             // no window yet: nothing taken
        EXPECT_EQ(ctx.getSurface(), nullptr);
        ctx.setWindow(&window);
        ctx.beginPaint();
        ctx.beginPaint();
        EXPECT_EQ(window.acquired, 1);
        EXPECT_EQ(ctx.getSurface(), &window.surface);
        ctx.setViewport(QV_Rect{0, 0, 8, 8});
        EXPECT_EQ(ctx.getSurface(), nullptr);
        EXPECT_EQ(window.released, 1);
        ctx.beginPaint();
        EXPECT_EQ(window.acquired, 2);
    }
    EXPECT_EQ(window.released, 2);
    EXPECT_TRUE(window.surface.copies().empty());
}

// The copy's rectangles, and the framebuffer holds exactly the context's
// pixels of the rectangle (its bottom row and right column included) while
// the context keeps every byte as drawn.
TEST(AggContextTest, BlitRectanglesAndPixels)
{
    struct Case
    {
        const char* what;
        QV_Rect viewport;
        float scale;
        QV_Rect rect;
        QV_PixelRect device, bitmap, source;
    };
    const Case cases[] = {
        {"full window, scale 1", {0, 0, 8, 6}, 1, {0, 0, 8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}},
        {"negative x and y", {0, 0, 8, 6}, 1, {-2, -3, 4, 4}, {0, 0, 4, 4}, {0, 2, 4, 6}, {0, 0, 4, 4}},
        {"scale 2", {0, 0, 16, 12}, 2, {1, 1, 3, 2}, {2, 2, 8, 6}, {2, 6, 8, 10}, {2, 2, 8, 6}},
        {"bottom edge", {0, 0, 8, 6}, 1, {0, 4, 8, 2}, {0, 4, 8, 6}, {0, 0, 8, 2}, {0, 4, 8, 6}},
        {"right edge", {0, 0, 8, 6}, 1, {6, 1, 2, 5}, {6, 1, 8, 6}, {6, 0, 8, 5}, {6, 1, 8, 6}},
        {"larger than the viewport", {0, 0, 8, 6}, 1, {0, 0, 50, 50}, {0, 0, 8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}},
        {"viewport origin not 0", {3, 2, 8, 6}, 1, {3, 2, 4, 3}, {3, 2, 7, 5}, {0, 3, 4, 6}, {0, 0, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv_test::GuiLogCapture log;
        WindowRig rig(QV_Rect{c.viewport.x, c.viewport.y, c.viewport.width, c.viewport.height});
        if (c.scale != 1) rig.context.setScale(c.scale, 0, 0);
        fillPattern(rig.context);
        const std::vector<uint8_t> before = bytesOf(rig.context);
        rig.context.blitToWindow(c.rect, false);

        const QV_HeadlessSurface& fb = rig.window.surface;
        ASSERT_EQ(fb.copies().size(), 1u);
        const QV_SurfaceCopy& copy = fb.copies()[0];
        EXPECT_EQ(copy.device, c.device);
        EXPECT_EQ(copy.bitmap, c.bitmap);
        EXPECT_EQ(copy.source, c.source);
        EXPECT_FALSE(copy.stretched);
        EXPECT_EQ(bytesOf(rig.context), before);
        for (int32_t y = 0; y < fb.height(); ++y)
            for (int32_t x = 0; x < fb.width(); ++x) {
                const bool inside =
                    x >= c.device.left && x < c.device.right && y >= c.device.top && y < c.device.bottom;
                if (inside)
                    ASSERT_EQ(fb.rgbaAt(x, y),
                              pixelAt(rig.context, x - c.device.left + c.source.left, y - c.device.top + c.source.top))
                        << x << "," << y;
                else
                    ASSERT_EQ(fb.wordAt(x, y), kUntouched) << x << "," << y;
            }
        EXPECT_FALSE(log.has("STRETCHED"));
        EXPECT_FALSE(log.has("ALERT"));
    }
}

// Copies one after another reach the window in the window's channel order
// every time: nothing is left converted in the context.
TEST(AggContextTest, RepeatedBlitsStayInOrder)
{
    WindowRig rig(QV_Rect{0, 0, 4, 4}, 4, 4);
    rig.context.setPixel(3, 3, rgba(10, 20, 30, 255));
    for (int i = 0; i < 3; ++i) rig.context.blitToWindow(QV_Rect{2, 2, 2, 2}, false);
    EXPECT_EQ(rig.window.surface.rgbaAt(3, 3), rgba(10, 20, 30, 255));
    EXPECT_EQ(rig.window.surface.wordAt(3, 3), 0xff0a141eu); // blue first in memory
    EXPECT_EQ(pixelAt(rig.context, 3, 3), rgba(10, 20, 30, 255));
}

// A window reopened at 110 % asks for a picture of fractional size (1003.2
// x 530.2 for a 1003 x 530 window): the picture is the window's whole
// pixels, and copying all of it is no cut copy.
TEST(AggContextTest, FractionalViewportIsRoundedToTheWindow)
{
    qv_test::GuiLogCapture log;
    WindowRig rig(QV_Rect{0, 0, 30.2f, 20.6f}, 30, 20);
    EXPECT_EQ(rig.context.getWidth(), 30);
    EXPECT_EQ(rig.context.getHeight(), 20);
    rig.context.setPixel(29, 19, rgba(10, 20, 30, 255));
    rig.context.blitToWindow(QV_Rect{0, 0, 30.2f, 20.6f}, false);
    EXPECT_EQ(rig.window.surface.rgbaAt(29, 19), rgba(10, 20, 30, 255));
    EXPECT_FALSE(log.has("Warning")) << log.text();
}

TEST(AggContextTest, BlitChecksLogAndNeverThrow)
{
    qv_test::GuiLogCapture log;
    WindowRig rig(QV_Rect{0, 0, 8, 6});
    // The base buffer pointer out of step with the map: logged, the copy goes on.
    uint8_t* own = rig.context.pixels;
    rig.context.pixels = nullptr;
    EXPECT_NO_THROW(rig.context.blitToWindow(QV_Rect{0, 0, 8, 6}, false));
    rig.context.pixels = own;
    EXPECT_TRUE(log.has("ALERT! bitmapData != pixel_map->buf()"));
    EXPECT_EQ(rig.window.surface.copies().size(), 1u);
}

TEST(AggContextTest, ToDeviceRect)
{
    QV_AGG_Context ctx(10, 8);
    struct Case
    {
        QV_Rect rect;
        float scale;
        bool some;
    };
    const Case cases[] = {
        {{0, 0, 10, 8}, 1, true},  {{2, 2, 3, 3}, 2, true},   {{-10, -10, 5, 5}, 1, false},
        {{20, 0, 5, 5}, 1, false}, {{5, 20, 5, 5}, 1, false}, {{3, 3, 0, 4}, 1, false},
        {{0, 0, 0, 0}, 1, false},  {{6, 6, -3, -3}, 1, true}, {{4.5f, 3, 2, 2}, 4, false},
    };
    for (const Case& c : cases) {
        ctx.setScale(c.scale, 0, 0);
        EXPECT_EQ(ctx.toDeviceRect(c.rect), c.some) << c.rect.x << "," << c.rect.y << " scale " << c.scale;
    }
    // With an empty clip nothing is drawn.
    ctx.setScale(1, 0, 0);
    ctx.setClipRect(QV_Rect{0, 0, 0, 0});
    ctx.setColour(1, 0, 0, 1);
    ctx.fillRect(QV_Rect{0, 0, 10, 8});
    ctx.drawLine(QV_Point{0, 4}, QV_Point{10, 4}, 2);
    int32_t box[4];
    EXPECT_FALSE(drawnBox(ctx, box));
}

TEST(AggContextTest, FillRectBounds)
{
    struct Case
    {
        float scale;
        float vx, vy;
        QV_Rect rect;
        int32_t x1, y1, x2, y2; // inclusive
    };
    const Case cases[] = {
        {1, 0, 0, {2, 3, 4, 5}, 2, 3, 5, 7},    {2, 0, 0, {2, 3, 4, 5}, 4, 6, 11, 15},
        {1, 5, 4, {7, 6, 3, 2}, 2, 2, 4, 3},    {2, 5, 4, {7, 6, 3, 2}, 4, 4, 9, 7},
        {1.5f, 0, 0, {1, 1, 2, 2}, 1, 1, 3, 3}, {1, 0, 0, {-3, -3, 5, 5}, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " origin " << c.vx << "," << c.vy);
        QV_AGG_Context ctx(20, 20);
        ctx.setViewport(QV_Rect{c.vx, c.vy, 20, 20});
        ctx.setScale(c.scale, 0, 0);
        ctx.setClipRect(QV_Rect{-100, -100, 1000, 1000});
        ctx.setColour(1, 0, 0, 1);
        ctx.fillRect(c.rect);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const bool inside = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
                ASSERT_EQ(pixelAt(ctx, x, y), inside ? kRed : 0u) << x << "," << y;
            }
    }
    // The clip box: the clip rectangle scaled outward, its far edge included.
    QV_AGG_Context ctx(10, 10);
    ctx.setClipRect(QV_Rect{1, 1, 3, 3});
    ctx.setColour(0, 0, 1, 0.5f);
    ctx.fillRect(QV_Rect{0, 0, 10, 10});
    int32_t box[4];
    ASSERT_TRUE(drawnBox(ctx, box));
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[1], 1);
    EXPECT_EQ(box[2], 4);
    EXPECT_EQ(box[3], 4);
    EXPECT_EQ(alpha(pixelAt(ctx, 2, 2)), 128u); // round(0.5 * 255), blended over transparent
    // An opaque colour replaces the same box's pixels.
    QV_AGG_Context opaque(10, 10);
    opaque.setClipRect(QV_Rect{1, 1, 3, 3});
    opaque.setColour(0, 0, 1, 1);
    opaque.fillRect(QV_Rect{0, 0, 10, 10});
    int32_t opaqueBox[4];
    ASSERT_TRUE(drawnBox(opaque, opaqueBox));
    EXPECT_EQ(std::vector<int32_t>(opaqueBox, opaqueBox + 4), std::vector<int32_t>(box, box + 4));
    EXPECT_EQ(pixelAt(opaque, 4, 4), rgba(0, 0, 255, 255));
    // A rectangle without width draws nothing.
    QV_AGG_Context empty(6, 6);
    empty.setColour(1, 1, 1, 1);
    empty.fillRect(QV_Rect{2, 2, 0, 3});
    EXPECT_FALSE(drawnBox(empty, box));
}

// A translucent bar blends a run of equal pixels, and a row equal to the one
// above, once: over pixels that repeat, alternate and differ in one byte, and
// rows that repeat or differ in one pixel, every pixel must come out as the
// blender makes it on its own (a bar of one pixel).
TEST(AggContextTest, TranslucentBarBlendsEveryPixelAsItsOwn)
{
    const uint32_t o = 0, p = rgba(10, 20, 30, 255), q = rgba(10, 20, 31, 255), t = rgba(10, 20, 30, 254);
    const uint32_t under[] = {o, o, o, o, o, p, p, o, q, p, t, t, t, t, o, o, o, o};
    const int32_t n = static_cast<int32_t>(std::size(under));
    QV_AGG_Context bar(n, 5), single(n, 5);
    for (QV_AGG_Context* c : {&bar, &single}) {
        for (int32_t y = 1; y < 5; ++y)
            for (int32_t x = 0; x < n; ++x) c->setPixel(x, y, y == 3 && x == 7 ? q : under[x]);
        c->setColour(0.2f, 0.4f, 0.9f, 0.6f);
    }
    bar.fillRect(QV_Rect{0, 1, static_cast<float>(n), 4});
    for (int32_t y = 1; y < 5; ++y)
        for (int32_t x = 0; x < n; ++x) single.fillRect(QV_Rect{static_cast<float>(x), static_cast<float>(y), 1, 1});
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < n; ++x) EXPECT_EQ(pixelAt(bar, x, y), pixelAt(single, x, y)) << x << ", " << y;
    EXPECT_NE(pixelAt(bar, 3, 1), pixelAt(bar, 6, 1));
}

// Clearing and filling in one pass gives what clear() and fillRect() give,
// over any old pixels: opaque, translucent and transparent colours, edges
// between pixels, a clip, a bar beyond the image or none at all.
TEST(AggContextTest, ClearAndFillRectIsClearThenFill)
{
    struct Case
    {
        const char* name;
        float scale, alpha;
        QV_Rect rect, clip;
    };
    const QV_Rect all{-100, -100, 1000, 1000};
    const Case cases[] = {
        {"translucent, whole", 1, 0.6f, {0, 0, 12, 9}, all},
        {"opaque, inside", 1, 1, {2, 3, 5, 4}, all},
        {"translucent, edges between pixels", 1.5f, 0.3f, {0.5f, 0.4f, 6.1f, 4.9f}, all},
        {"clipped", 1, 0.6f, {0, 0, 12, 9}, {3, 2, 4, 3}},
        {"beyond the image", 1, 0.6f, {-5, -5, 40, 40}, all},
        {"transparent", 1, 0, {0, 0, 12, 9}, all},
        {"no width", 1, 0.6f, {2, 2, 0, 4}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QV_AGG_Context once(12, 9), twice(12, 9);
        for (QV_AGG_Context* ctx : {&once, &twice}) {
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 12; ++x) ctx->setPixel(x, y, rgba(10 * x, 20 * y, 30, 255));
            ctx->setScale(c.scale, 0, 0);
            ctx->setClipRect(c.clip);
            ctx->setColour(0.2f, 0.4f, 0.9f, c.alpha);
        }
        once.clearAndFillRect(c.rect);
        twice.clear();
        twice.fillRect(c.rect);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(pixelAt(once, x, y), pixelAt(twice, x, y)) << x << ", " << y;
    }
}

// Skin geometry can be anything a float holds: positions and sizes beyond the
// integer range, infinite or not a number end at the clip, never in an
// undefined conversion (the sanitizer build stops on one). Beyond the clip a
// huge value draws what a merely large one does.
TEST(AggContextTest, HugeInfiniteAndNanGeometryStopsAtTheClip)
{
    const float inf = INFINITY, nan = NAN;
    // The same rectangle with its edges beyond 1e4 brought to +-1e4.
    auto tame = [](const QV_Rect& r) {
        const float x1 = std::clamp(r.x, -1e4f, 1e4f), x2 = std::clamp(r.x + r.width, -1e4f, 1e4f);
        const float y1 = std::clamp(r.y, -1e4f, 1e4f), y2 = std::clamp(r.y + r.height, -1e4f, 1e4f);
        return QV_Rect{x1, y1, x2 - x1, y2 - y1};
    };
    auto draw = [](const QV_Rect& r, bool frame) {
        auto ctx = std::make_unique<QV_AGG_Context>(10, 10);
        ctx->setClipRect(QV_Rect{1, 1, 6, 6});
        ctx->setColour(1, 0, 0, 1);
        if (frame)
            ctx->frameRectPixel(r);
        else
            ctx->fillRect(r);
        return bytesOf(*ctx);
    };
    const std::vector<uint8_t> nothing(10 * 10 * 4, 0);
    struct Case
    {
        const char* what;
        QV_Rect rect;
        bool fills;     // else nothing is filled
        int32_t x1, y1; // the filled box's corner; it ends at the clip's far edge (7, 7)
    };
    const Case cases[] = {
        {"huge on both sides", {-1e30f, -1e30f, 3e30f, 3e30f}, true, 1, 1},
        {"huge size", {2, 3, 1e30f, 1e30f}, true, 2, 3},
        {"infinite size", {2, 3, inf, inf}, true, 2, 3},
        {"far left", {-1e30f, 2, 10, 10}, false, 0, 0},
        {"far right", {1e30f, 2, 10, 10}, false, 0, 0},
        {"huge negative size", {5, 5, -1e30f, -1e30f}, false, 0, 0},
        {"infinite position", {-inf, 2, 10, 10}, false, 0, 0},
        {"x not a number", {nan, 2, 5, 5}, false, 0, 0},
        {"height not a number", {2, 2, 5, nan}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool isNan = std::isnan(c.rect.x + c.rect.y + c.rect.width + c.rect.height);
        const std::vector<uint8_t> filled = draw(c.rect, false);
        QV_AGG_Context shown(10, 10);
        std::memcpy(shown.getPixels(), filled.data(), filled.size());
        int32_t box[4];
        ASSERT_EQ(drawnBox(shown, box), c.fills);
        if (c.fills) {
            EXPECT_EQ(box[0], c.x1);
            EXPECT_EQ(box[1], c.y1);
            EXPECT_EQ(box[2], 7);
            EXPECT_EQ(box[3], 7);
        }
        EXPECT_EQ(filled, isNan ? nothing : draw(tame(c.rect), false));
        EXPECT_EQ(draw(c.rect, true), isNan ? nothing : draw(tame(c.rect), true));

        // Arcs placed or sized there, and images copied there, are not drawn.
        QV_AGG_Context other(10, 10);
        other.setColour(1, 0, 0, 1);
        other.drawArc(QV_Point{c.rect.x, c.rect.y}, 0, c.rect.width, 0, 360, 0);
        other.drawArc(QV_Point{c.rect.x, c.rect.y}, c.rect.height, c.rect.width, 10, 200, 0);
        FakeGuiOwner owner;
        TestImageGraphic image(&owner, 2, 2, quadrants());
        other.copyGraphic1x(&image, c.rect);
        other.copyGraphic2x(&image, c.rect);
        if (!std::isfinite(c.rect.x) || std::fabs(c.rect.x) > 1e20f) {
            EXPECT_FALSE(drawnBox(other, box));
        }
    }
    // A clip that is not a number lets nothing through; one beyond every
    // integer lets everything through.
    const QV_Rect clips[] = {{nan, 0, 5, 5}, {0, 0, nan, nan}, {-1e30f, -1e30f, 3e30f, 3e30f}};
    for (const QV_Rect& clip : clips) {
        QV_AGG_Context ctx(10, 10);
        ctx.setClipRect(clip);
        ctx.setColour(1, 0, 0, 1);
        ctx.fillRect(QV_Rect{0, 0, 10, 10});
        int32_t box[4];
        EXPECT_EQ(drawnBox(ctx, box), std::isfinite(clip.x + clip.width)) << clip.x << " " << clip.width;
    }
}

TEST(AggContextTest, FrameRectPixel)
{
    QV_AGG_Context ctx(8, 8);
    ctx.setColour(1, 0, 0, 1);
    ctx.frameRectPixel(QV_Rect{1, 1, 4, 3});
    // top x1..x2-1 at y1, right y1..y2-1 at x2, bottom x1+1..x2 at y2, left y1+1..y2 at x1.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool edge = (y == 1 && x >= 1 && x <= 4) || (x == 5 && y >= 1 && y <= 3) ||
                              (y == 4 && x >= 2 && x <= 5) || (x == 1 && y >= 2 && y <= 4);
            ASSERT_EQ(pixelAt(ctx, x, y), edge ? kRed : 0u) << x << "," << y;
        }
}

TEST(AggContextTest, DrawLine)
{
    QV_AGG_Context ctx(12, 8);
    ctx.setScale(2, 0, 0);
    ctx.setClipRect(QV_Rect{0, 0, 6, 4});
    ctx.setColour(0, 1, 0, 1);
    ctx.drawLine(QV_Point{1, 2}, QV_Point{5, 2}, 1); // device (2,4)-(10,4), 2 pixels wide
    qv_test::dumpContext(ctx, "agg_line");
    for (int32_t x = 2; x < 10; ++x) {
        EXPECT_EQ(pixelAt(ctx, x, 3), rgba(0, 255, 0, 255)) << x;
        EXPECT_EQ(pixelAt(ctx, x, 4), rgba(0, 255, 0, 255)) << x;
        EXPECT_EQ(pixelAt(ctx, x, 2), 0u) << x;
        EXPECT_EQ(pixelAt(ctx, x, 5), 0u) << x;
    }
    EXPECT_EQ(pixelAt(ctx, 1, 3), 0u); // butt caps
    EXPECT_EQ(pixelAt(ctx, 10, 3), 0u);
}

// Lines whose ends or width lie beyond AGG's fixed-point range (a skin's
// underscore length of 1e9, a curve point of a huge band value) draw the
// part that shows, as the same line with near ends does; NaN draws nothing.
TEST(AggContextTest, FarLinesDrawWhatShows)
{
    struct Case
    {
        QV_Point from, to;
        float width;
        QV_Point nearFrom, nearTo; // the same line, ends within reach
        float nearWidth;
    };
    const Case cases[] = {
        {{-1e9f, 10}, {1e9f, 10}, 2, {-20, 10}, {60, 10}, 2},       // horizontal, both ends far
        {{5, 10}, {1e9f, 10}, 2, {5, 10}, {60, 10}, 2},             // one end far
        {{20, -4e6f}, {20, 4e7f}, 3, {20, -20}, {20, 60}, 3},       // vertical
        {{-4e6f, -4e6f}, {4e6f, 4e6f}, 1, {-30, -30}, {60, 60}, 1}, // diagonal
        {{0, 10}, {30, 10}, 1e9f, {0, 10}, {30, 10}, 200},          // a width that covers all
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from.x << "," << k.from.y << " width " << k.width);
        QV_AGG_Context far(40, 20), near(40, 20);
        for (QV_AGG_Context* c : {&far, &near}) c->setColour(0, 1, 0, 1);
        far.drawLine(k.from, k.to, k.width);
        near.drawLine(k.nearFrom, k.nearTo, k.nearWidth);
        int32_t box[4];
        ASSERT_TRUE(drawnBox(near, box));
        EXPECT_EQ(bytesOf(far), bytesOf(near));
    }
    QV_AGG_Context ctx(40, 20);
    ctx.setColour(0, 1, 0, 1);
    const float nan = std::nanf("");
    ctx.drawLine({nan, 3}, {30, 3}, 2);
    ctx.drawLine({0, 3}, {30, 3}, nan);
    ctx.drawLine({0, 3}, {std::numeric_limits<float>::infinity(), 3}, 2);
    int32_t box[4];
    EXPECT_FALSE(drawnBox(ctx, box));
}

// A batch of lines must give the very pixels of drawing them one by one:
// lines of every slope and length, some reaching out of the clip and the
// buffer on each side, nearly transparent to opaque, over a background.
TEST(AggContextTest, DrawLinesGivesThePixelsOfDrawingEachLine)
{
    struct Case
    {
        float scale;
        QV_Point viewport;
        QV_Rect clip;
        float width;
    };
    const Case cases[] = {
        {1, {0, 0}, {0, 0, 48, 32}, 1},     {2, {0, 0}, {0, 0, 48, 32}, 1},        {1.5f, {3, 2}, {5, 4, 30, 20}, 2},
        {2, {-4, 1}, {6, 3, 28, 21}, 0.5f}, {1, {0, 0}, {10.5f, 6, 20, 12.5f}, 3}, {2, {2.5f, 0}, {0, 0, 48, 32}, 9},
    };
    std::vector<QV_Colour> colours(5);
    const float alphas[5] = {1, 0.5f, 0.02f, 0, 0.9f};
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i].setColour(0.2f * static_cast<float>(i), 1.0f - 0.15f * static_cast<float>(i), 0.7f, alphas[i]);
    // A fixed pseudo-random walk of short and long lines.
    std::vector<QV_ColouredLine> lines;
    uint32_t seed = 12345;
    auto next = [&](float range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * range;
    };
    for (int32_t i = 0; i < 160; ++i) {
        const QV_Point from{next(60) - 6, next(44) - 6};
        const float reach = i % 7 == 0 ? 40.0f : 6.0f;
        const QV_Point to =
            i % 23 == 0 ? from : QV_Point{from.x + next(reach) - reach / 2, from.y + next(reach) - reach / 2};
        lines.push_back(QV_ColouredLine{from, to, &colours[static_cast<size_t>(i) % colours.size()]});
    }
    // Far longer than the buffer on both sides (AGG's packed scanlines hold
    // spans of up to 32767 pixels, so drawLine itself stops short of that).
    lines.push_back(QV_ColouredLine{{-5000, 5}, {5000, 9}, &colours[1]});
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " width " << k.width);
        const int32_t w = static_cast<int32_t>(48 * k.scale), h = static_cast<int32_t>(32 * k.scale);
        auto prepare = [&](QV_AGG_Context& ctx) {
            ctx.setScale(k.scale, 0, 0);
            ctx.moveViewport(k.viewport.x, k.viewport.y);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) ctx.setPixel(x, y, rgba(40 + x, 90, 200 - y, 255 - 3 * x));
            ctx.setClipRect(k.clip);
        };
        QV_AGG_Context batch(w, h), single(w, h);
        prepare(batch);
        prepare(single);
        batch.drawLines(lines.data(), static_cast<int32_t>(lines.size()), k.width);
        for (const QV_ColouredLine& line : lines) {
            single.setPaintColour(line.colour);
            single.drawLine(line.from, line.to, k.width);
        }
        int32_t differing = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) differing += pixelAt(batch, x, y) != pixelAt(single, x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(batch.getPaintColour(), lines.back().colour);
        EXPECT_EQ(std::memcmp(batch.getDrawColour(), single.getDrawColour(), 4 * sizeof(double)), 0);
    }
}

TEST(AggContextTest, ArcPolygons)
{
    double xy[2 * 400];
    // A quarter turn: inner a0, outer a0, 44 outer points, inner a1, 44 inner points.
    ASSERT_EQ(QV_AGG_Context::buildArcPolygon(50, 50, 5, 10, 0, 90, xy, 400), 91);
    EXPECT_NEAR(xy[0], 50, 1e-9);
    EXPECT_NEAR(xy[1], 45, 1e-9); // inner at twelve o'clock
    EXPECT_NEAR(xy[2], 50, 1e-9);
    EXPECT_NEAR(xy[3], 40, 1e-9);                                 // outer at twelve o'clock
    EXPECT_NEAR(xy[4], 50 + 10 * std::sin(2 * M_PI / 180), 1e-9); // clockwise
    EXPECT_NEAR(xy[2 * 46], 55, 1e-9);                            // inner at three o'clock
    EXPECT_NEAR(xy[2 * 46 + 1], 50, 1e-9);

    // 1 degree: the three-point polygon.
    ASSERT_EQ(QV_AGG_Context::buildArcPolygon(50, 50, 5, 10, 30, 31, xy, 400), 3);
    EXPECT_NEAR(xy[0], 50 + 5 * std::sin(M_PI / 6), 1e-9);
    EXPECT_NEAR(xy[3], 50 - 10 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(xy[4], 50 + 5 * std::sin(31 * M_PI / 180), 1e-9);

    // 359.5 degrees with inner radius 0: a ring whose inner points all lie at the centre.
    const int32_t n = QV_AGG_Context::buildArcPolygon(50, 50, 0, 10, 0, 359.5, xy, 400);
    ASSERT_EQ(n, 1 + 1 + 178 + 1 + 178);
    int32_t atCentre = 0;
    for (int32_t i = 0; i < n; ++i) atCentre += std::hypot(xy[2 * i] - 50, xy[2 * i + 1] - 50) < 1e-9;
    EXPECT_EQ(atCentre, 1 + 1 + 178);

    // Room runs out: no write past it.
    EXPECT_EQ(QV_AGG_Context::buildArcPolygon(0, 0, 1, 2, 0, 90, xy, 10), 10);
}

// 359.6 degrees and more with inner radius 0 is a solid disc without
// anti-aliasing; 359.5 is the anti-aliased polygon.
TEST(AggContextTest, ArcDiscOrRing)
{
    auto draw = [](float span) {
        auto ctx = std::make_unique<QV_AGG_Context>(24, 24);
        ctx->setColour(1, 1, 0, 1);
        ctx->drawArc(QV_Point{12, 12}, 0, 8, 0, span, 0);
        return ctx;
    };
    auto partial = [](const QV_Context& c) {
        int32_t n = 0;
        for (int32_t y = 0; y < c.getHeight(); ++y)
            for (int32_t x = 0; x < c.getWidth(); ++x) {
                const uint32_t a = alpha(pixelAt(c, x, y));
                n += a != 0 && a != 255;
            }
        return n;
    };
    auto disc = draw(359.6f);
    qv_test::dumpContext(*disc, "agg_arc_disc");
    EXPECT_EQ(partial(*disc), 0);
    EXPECT_EQ(pixelAt(*disc, 12, 12), rgba(255, 255, 0, 255));
    EXPECT_EQ(pixelAt(*disc, 12, 4), rgba(255, 255, 0, 255)); // radius 8 straight up
    EXPECT_EQ(pixelAt(*disc, 12, 3), 0u);
    EXPECT_EQ(pixelAt(*disc, 6, 6), 0u); // outside the circle
    auto whole = draw(400.0f);
    EXPECT_EQ(bytesOf(*whole), bytesOf(*disc));

    auto ring = draw(359.5f);
    qv_test::dumpContext(*ring, "agg_arc_ring");
    EXPECT_GT(partial(*ring), 0);
    EXPECT_EQ(pixelAt(*ring, 12, 8), rgba(255, 255, 0, 255));
    EXPECT_EQ(pixelAt(*ring, 17, 12), rgba(255, 255, 0, 255));

    // 1 degree: the three-point polygon, which from the centre has no area.
    auto sliver = draw(1.0f);
    int32_t box[4];
    EXPECT_FALSE(drawnBox(*sliver, box));
    QV_AGG_Context wedge(24, 24);
    wedge.setColour(1, 1, 0, 1);
    wedge.drawArc(QV_Point{12, 12}, 4, 10, 90, 91, 0);
    ASSERT_TRUE(drawnBox(wedge, box));
    EXPECT_GE(box[0], 16);
    EXPECT_LE(box[3] - box[1], 1);
}

TEST(AggContextTest, ImagesScaledRotatedUnscaled)
{
    FakeGuiOwner owner;
    TestImageGraphic image(&owner, 2, 2, quadrants());

    // Scaled 2 x 2 into 4 x 4: each quadrant keeps its colour, nothing spills.
    QV_AGG_Context scaled(8, 8);
    scaled.drawGraphicScaled(&image, QV_Rect{0, 0, 4, 4});
    qv_test::dumpContext(scaled, "agg_image_scaled");
    auto dominant = [](uint32_t p) {
        const uint32_t r = red(p), g = green(p), b = blue(p);
        if (r > g + 40 && r > b + 40) return 'r';
        if (g > r + 40 && g > b + 40) return 'g';
        if (b > r + 40 && b > g + 40) return 'b';
        if (std::max({r, g, b}) < std::min({r, g, b}) + 40 && r > 100) return 'w';
        return '?';
    };
    EXPECT_EQ(dominant(pixelAt(scaled, 0, 0)), 'r');
    EXPECT_EQ(dominant(pixelAt(scaled, 3, 0)), 'g');
    EXPECT_EQ(dominant(pixelAt(scaled, 0, 3)), 'b');
    EXPECT_EQ(dominant(pixelAt(scaled, 3, 3)), 'w');
    // Bilinear: pixel 1's centre samples 3/4 of the red quadrant's weight in each direction.
    EXPECT_EQ(pixelAt(scaled, 1, 1), rgba(159, 63, 63, 255));
    // The corners blend with the transparent background outside the image.
    EXPECT_EQ(alpha(pixelAt(scaled, 0, 0)), 143u);
    int32_t box[4];
    ASSERT_TRUE(drawnBox(scaled, box));
    EXPECT_EQ(box[2], 3);
    EXPECT_EQ(box[3], 3);

    // Turned by 90 degrees about the rectangle's centre.
    QV_AGG_Context turned(8, 8);
    turned.drawGraphicRotated(&image, QV_Rect{0, 0, 4, 4}, 90, 1);
    qv_test::dumpContext(turned, "agg_image_rotated");
    EXPECT_EQ(dominant(pixelAt(turned, 0, 0)), 'g');
    EXPECT_EQ(dominant(pixelAt(turned, 3, 0)), 'w');
    EXPECT_EQ(dominant(pixelAt(turned, 0, 3)), 'r');
    EXPECT_EQ(dominant(pixelAt(turned, 3, 3)), 'b');

    // Unscaled at scale 2: one image pixel per device pixel, exact.
    QV_AGG_Context unscaled(8, 8);
    unscaled.setScale(2, 0, 0);
    unscaled.drawGraphicUnscaled(&image, QV_Rect{1, 1, 3, 3});
    EXPECT_EQ(pixelAt(unscaled, 2, 2), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(unscaled, 3, 2), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixelAt(unscaled, 2, 3), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixelAt(unscaled, 3, 3), rgba(255, 255, 255, 255));
    EXPECT_EQ(pixelAt(unscaled, 4, 2), 0u); // beyond the image: transparent background
    EXPECT_EQ(pixelAt(unscaled, 1, 1), 0u);

    // A pixel map passed directly, stretched over 4 x 2.
    QV_PixelMap map;
    ASSERT_TRUE(map.create(2, 1));
    const uint32_t two[2] = {rgba(255, 0, 0, 255), rgba(0, 0, 255, 255)};
    std::memcpy(map.buf(), two, 8);
    QV_AGG_Context fromMap(6, 4);
    fromMap.drawPixmapScaled(&map, QV_Rect{0, 0, 4, 2});
    EXPECT_EQ(dominant(pixelAt(fromMap, 0, 0)), 'r');
    EXPECT_EQ(dominant(pixelAt(fromMap, 3, 1)), 'b');
    EXPECT_EQ(pixelAt(fromMap, 0, 3), 0u);
}

// Opacity tints the transparent background and scales the image's alpha: a
// cross-fade really fades.
TEST(AggContextTest, ImageOpacity)
{
    FakeGuiOwner owner;
    TestImageGraphic image(&owner, 2, 2, quadrants());
    struct Case
    {
        float opacity;
        uint32_t red;
    };
    for (const Case& c : {Case{1, 255}, Case{0.5f, 128}, Case{0, 0}}) {
        QV_AGG_Context ctx(4, 4);
        fillAll(ctx, rgba(0, 0, 0, 255));
        ctx.drawGraphicRotated(&image, QV_Rect{1, 1, 2, 2}, 0, c.opacity);
        EXPECT_NEAR(double(red(pixelAt(ctx, 1, 1))), double(c.red), 1.0) << "opacity " << c.opacity;
        EXPECT_EQ(alpha(pixelAt(ctx, 1, 1)), 255u);
        EXPECT_EQ(pixelAt(ctx, 0, 0), rgba(0, 0, 0, 255));
    }
}

// Whole-pixel, one-to-one drawing takes a shortcut past the sampler; it
// gives the sampler's bytes exactly (a turn of 360 degrees goes the long way).
TEST(AggContextTest, OneToOneImagesMatchTheSampler)
{
    FakeGuiOwner owner;
    std::vector<uint32_t> raw;
    for (uint32_t i = 0; i < 12; ++i)
        raw.push_back(rgba(i * 20, 255 - i * 15, (i * 77) & 0xff, i * 23)); // straight alpha, some 0
    TestImageGraphic image(&owner, 4, 3, raw);
    for (float opacity : {1.0f, 0.6f}) {
        QV_AGG_Context shortcut(10, 8), sampled(10, 8);
        fillAll(shortcut, rgba(10, 40, 90, 200));
        fillAll(sampled, rgba(10, 40, 90, 200));
        shortcut.setClipRect(QV_Rect{0, 0, 6, 8});
        sampled.setClipRect(QV_Rect{0, 0, 6, 8});
        shortcut.drawGraphicRotated(&image, QV_Rect{3, 2, 4, 3}, 0, opacity);
        sampled.drawGraphicRotated(&image, QV_Rect{3, 2, 4, 3}, 360, opacity);
        EXPECT_EQ(bytesOf(shortcut), bytesOf(sampled)) << "opacity " << opacity;
        EXPECT_NE(pixelAt(shortcut, 4, 2), rgba(10, 40, 90, 200));
    }
}

TEST(AggContextTest, GraphicIsNull)
{
    FakeGuiOwner owner;
    TestImageGraphic unloaded(&owner, 0, 0, {});
    QV_AGG_Context ctx(4, 4);
    qv_test::GuiLogCapture log;
    ctx.drawGraphicScaled(nullptr, QV_Rect{0, 0, 4, 4});
    ctx.drawGraphicRotated(&unloaded, QV_Rect{0, 0, 4, 4}, 10, 1);
    ctx.drawGraphicUnscaled(&unloaded, QV_Rect{0, 0, 4, 4});
    ctx.drawPixmapScaled(nullptr, QV_Rect{0, 0, 4, 4});
    ctx.copyGraphic1x(&unloaded, QV_Rect{0, 0, 4, 4});
    EXPECT_EQ(log.count("Graphic is NULL"), 5);
    int32_t box[4];
    EXPECT_FALSE(drawnBox(ctx, box));
}

TEST(AggContextTest, UnblendedCopies)
{
    FakeGuiOwner owner;
    TestImageGraphic image(&owner, 2, 2, quadrants());
    QV_AGG_Context ctx(8, 8);
    ctx.copyGraphic1x(&image, QV_Rect{5, 1, 0, 0});
    EXPECT_EQ(pixelAt(ctx, 5, 1), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(ctx, 6, 2), rgba(255, 255, 255, 255));
    // Doubled, rows counted upward from the bottom of the viewport.
    QV_AGG_Context twice(8, 8);
    twice.copyGraphic2x(&image, QV_Rect{0, 0, 0, 0});
    EXPECT_EQ(pixelAt(twice, 0, 7), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(twice, 1, 6), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(twice, 3, 4), rgba(255, 255, 255, 255));
    EXPECT_EQ(pixelAt(twice, 0, 3), 0u);
    // 2 x 2 source pixels become 5 x 5; the clip cuts.
    QV_AGG_Context wide(8, 8);
    wide.setClipRect(QV_Rect{0, 0, 3, 8});
    wide.copyGraphic2_5x(&image, QV_Rect{0, 0, 0, 0});
    EXPECT_EQ(pixelAt(wide, 2, 7), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(wide, 3, 7), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixelAt(wide, 4, 7), 0u); // beyond the clip box
}

// A frame in a gradient is drawn with the gradient (the polyline-with-colour
// slot is empty in this context).
TEST(AggContextTest, GradientFrame)
{
    QV_Colour gradient;
    gradient.setColour(1, 0, 0, 1);
    auto* end = new QV_Colour();
    end->setColour(0, 0, 1, 1);
    end->setLocation(1);
    end->setStopFlag(true);
    gradient.addChild(end);

    QV_AGG_Context ctx(16, 16);
    ctx.setPaintColour(&gradient);
    ctx.frameRect(QV_Rect{2, 2, 10, 10}, 2);
    qv_test::dumpContext(ctx, "agg_gradient_frame");
    const uint32_t top = pixelAt(ctx, 7, 2), bottom = pixelAt(ctx, 7, 12);
    EXPECT_GT(alpha(top), 0u);
    EXPECT_GT(red(top), blue(top));
    EXPECT_GT(blue(bottom), red(bottom));

    // The slots themselves stay empty.
    QV_AGG_Context other(8, 8);
    const QV_Point pts[3] = {{0, 0}, {8, 0}, {0, 8}};
    EXPECT_EQ(other.fillPolygonWith(pts, 3, &gradient), 0);
    other.drawPolylineWith(pts, 3, 2, true, &gradient);
    int32_t box[4];
    EXPECT_FALSE(drawnBox(other, box));
}

TEST(AggContextTest, TextSettings)
{
    // Each context keeps its own font size.
    QV_AGG_Context a(4, 4), b(4, 4);
    a.setFontSize(12);
    b.setFontSize(20);
    b.setScale(1.5f, 0, 0);
    EXPECT_FLOAT_EQ(a.getFontSize(), 12);
    EXPECT_FLOAT_EQ(b.getFontSize(), 20);
    EXPECT_FLOAT_EQ(a.getFontPixelSize(), 12);
    EXPECT_FLOAT_EQ(b.getFontPixelSize(), 30);

    // The font folder is one for the process, cut to 259 characters.
    a.setFontFolder("/fonts/");
    EXPECT_STREQ(QV_AGG_Context::getFontFolder(), "/fonts/");
    b.setFontFolder(std::string(400, 'f').c_str());
    EXPECT_EQ(std::strlen(QV_AGG_Context::getFontFolder()), 259u);
    a.setFontFolder(nullptr);
    EXPECT_STREQ(QV_AGG_Context::getFontFolder(), "");

    a.setTextRendering(1.4f, 0.2f, 3.0f, 1);
    EXPECT_FLOAT_EQ(a.getGlyphGamma(), 1.4f);
    EXPECT_FLOAT_EQ(a.getGlyphWeight(), 0.2f);
    EXPECT_FLOAT_EQ(a.getTextValue(), 3.0f);
    EXPECT_EQ(a.getTextFlag(), 1);
}

// Compositing a context into another subtracts the source's viewport origin
// and scales by the target's scale.
TEST(AggContextTest, DrawContextPlacement)
{
    QV_AGG_Context source(4, 4);
    fillAll(source, rgba(0, 0, 255, 255));
    QV_AGG_Context target(12, 12);
    target.setScale(2, 0, 0);
    source.drawContext(&target, QV_Rect{1, 1, 2, 2}, 1);
    int32_t box[4];
    ASSERT_TRUE(drawnBox(target, box));
    EXPECT_EQ(box[0], 2);
    EXPECT_EQ(box[1], 2);
}
