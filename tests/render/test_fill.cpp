/*
 * Checks QV_Context's polygon rasterizer pixel by pixel: coverage on and off pixel boundaries, the
 * non-zero winding rule with contours split by separator points, clipping, gradients, per-pixel
 * callbacks, span fills and the strokes built on the fill. FillTest gives each test a 32 × 32
 * context painting opaque red and writes the result as an image after the test. FillShortcutTest
 * draws each axis-aligned shape twice, once alone and once with a far-off diagonal sliver that
 * forces the full sweep, and the two buffers must match. RememberedFillTest draws the same steps
 * into a context that remembers fills and into a fresh one, and they must match byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GuiLogCapture.h"
#include "RenderTestUtil.h"

using namespace render_test;

namespace {

class FillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests that expect rgba(255, 0, 0, 255) rely on this opaque red.
        c.resize(32, 32);
        c.setColour(1, 0, 0, 1);
    }
    void TearDown() override
    {
        // The image is named "fill_" plus the current test's name.
        qv_test::dumpContext(c, std::string("fill_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // A pixel counts as painted when any channel is non-zero.
    int32_t countPainted() const
    {
        int32_t n = 0;
        for (int32_t y = 0; y < c.getHeight(); ++y)
            for (int32_t x = 0; x < c.getWidth(); ++x) n += pixelAt(c, x, y) != 0 ? 1 : 0;
        return n;
    }
    QV_Context c;
};

TEST_F(FillTest, OpaqueSquareCoversExactlyItsPixels)
{
    const QV_Point square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    // The test expects 10, the square's height in pixel rows; the shape lying wholly left of the
    // buffer in ClipAndLeftOfZero returns 0.
    EXPECT_EQ(c.fillPolygon(square, 4, nullptr), 10);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            // Every edge lies on a pixel boundary, so pixels 10..19 are covered fully and column
            // and row 20 are untouched. No partial alpha is allowed anywhere.
            const bool inside = x >= 10 && x <= 19 && y >= 10 && y <= 19;
            EXPECT_EQ(pixelAt(c, x, y), inside ? rgba(255, 0, 0, 255) : 0u) << x << "," << y;
        }
}

TEST_F(FillTest, HoleByWinding)
{
    // Outer clockwise, inner the other way: a hole.
    const QV_Point opposite[] = {{4, 4},   {28, 4},  {28, 28}, {4, 28}, {-10000, -10000},
                                 {10, 10}, {10, 22}, {22, 22}, {22, 10}};
    // The point (-10000, -10000) ends the outer contour and starts the inner one.
    c.fillPolygon(opposite, 9, nullptr);
    EXPECT_EQ(pixelAt(c, 16, 16), 0u);
    EXPECT_EQ(pixelAt(c, 6, 16), rgba(255, 0, 0, 255));
    c.clear();
    // The same hole running the same way is filled (non-zero rule).
    const QV_Point same[] = {{4, 4},   {28, 4},  {28, 28}, {4, 28},  {-10000, -10000},
                             {10, 10}, {22, 10}, {22, 22}, {10, 22}, {-10000, -10000}};
    // The count of 10 includes a trailing separator after the inner contour.
    c.fillPolygon(same, 10, nullptr);
    EXPECT_EQ(pixelAt(c, 16, 16), rgba(255, 0, 0, 255));
}

TEST_F(FillTest, GradientRunsDownTheBoundingBox)
{
    QV_Colour gradient;
    // The base colour is transparent black at the gradient's start; the white stop sits at
    // location 1.
    gradient.setColour(0, 0, 0, 0);
    auto* white = new QV_Colour();
    white->setColour(1, 1, 1, 1);
    white->setLocation(1);
    gradient.addChild(white);
    c.setPaintColour(&gradient);
    const QV_Point rect[] = {{0, 0}, {32, 0}, {32, 16}, {0, 16}};
    c.fillPolygon(rect, 4, nullptr);
    EXPECT_EQ(pixelAt(c, 5, 0), 0u);           // transparent at the top row
    // Row y is sampled at t = y / 16 over the 16-row box, so row 0 gets t = 0 and row 15 gets t =
    // 15/16.
    const uint32_t bottom = pixelAt(c, 5, 15); // t = 15/16
    // 255 · 15/16 ≈ 239.
    EXPECT_EQ(alpha(bottom), 239u);
    // The colour t is multiplied by the alpha t: 255 · (15/16)² ≈ 224.
    EXPECT_EQ(red(bottom), 224u); // premultiplied
    EXPECT_LT(alpha(pixelAt(c, 5, 8)), alpha(bottom));
}

TEST_F(FillTest, ClipAndLeftOfZero)
{
    const QV_Point left[] = {{-10, 2}, {-2, 2}, {-2, 8}, {-10, 8}};
    // Every x is below 0, so nothing is painted and 0 is returned.
    EXPECT_EQ(c.fillPolygon(left, 4, nullptr), 0);
    EXPECT_EQ(countPainted(), 0);
    // The clip rectangle is x, y, width, height, which leaves only columns 8..31.
    c.clipTo(QV_Rect{8, 0, 24, 32});
    const QV_Point across[] = {{2, 2}, {14, 2}, {14, 6}, {2, 6}};
    c.fillPolygon(across, 4, nullptr);
    EXPECT_EQ(pixelAt(c, 7, 3), 0u);
    EXPECT_EQ(pixelAt(c, 8, 3), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(c, 13, 3), rgba(255, 0, 0, 255));
    // Wider than the row on both sides: covered everywhere inside the clip.
    const QV_Point wide[] = {{-50, 20}, {90, 20}, {90, 22}, {-50, 22}};
    c.fillPolygon(wide, 4, nullptr);
    EXPECT_EQ(pixelAt(c, 20, 21), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(c, 31, 21), rgba(255, 0, 0, 255));
    // Column 2 lies left of the clip at 8.
    EXPECT_EQ(pixelAt(c, 2, 21), 0u);
}

TEST_F(FillTest, TipCoverageIsPartial)
{
    // Two pixels high, one pixel wide at the tip.
    const QV_Point tri[] = {{10, 10}, {11, 12}, {9, 12}};
    // The tip (10,10) covers only part of its pixel row, and row 11 is wider, so its alpha is
    // higher.
    c.fillPolygon(tri, 3, nullptr);
    const uint32_t tip = pixelAt(c, 10, 10);
    EXPECT_GT(alpha(tip), 0u);
    EXPECT_LT(alpha(tip), 255u);
    EXPECT_GT(alpha(pixelAt(c, 10, 11)), alpha(tip));
}

TEST_F(FillTest, CornerOnASubScanlineIsCountedOnce)
{
    // The right side bends at y = 2.125, the centre of a sub-scanline; a few
    // short edges along the top change where that edge falls in the edge
    // list. Whatever the list, right of the bend the row stays empty and the
    // pixels are the same.
    std::vector<uint32_t> first;
    for (int32_t extra = 0; extra < 4; ++extra) {
        SCOPED_TRACE(extra);
        c.clear();
        std::vector<QV_Point> shape{{2, 0}};
        // Each extra point adds a nearly flat edge at y = 0.01 · (k + 1), changing how many edges
        // come before the right side's bend.
        for (int32_t k = 0; k < extra; ++k) shape.push_back({3.0f + k, 0.01f * (k + 1)});
        for (const QV_Point& p : {QV_Point{10, 0}, QV_Point{12, 2.125f}, QV_Point{10, 5}, QV_Point{2, 5}})
            shape.push_back(p);
        c.fillPolygon(shape.data(), static_cast<int32_t>(shape.size()), nullptr);
        // The bend is at x = 12, so from column 13 on, row 2 lies outside the shape.
        for (int32_t x = 13; x < 32; ++x) EXPECT_EQ(pixelAt(c, x, 2), 0u) << x;
        std::vector<uint32_t> pixels;
        for (int32_t y = 1; y < 5; ++y)
            for (int32_t x = 0; x < 32; ++x) pixels.push_back(pixelAt(c, x, y));
        // The first run's rows 1..4 are the pattern that the runs with 1 to 3 extra edges must
        // repeat.
        if (extra == 0)
            first = pixels;
        else
            EXPECT_EQ(pixels, first);
    }
}

TEST_F(FillTest, LastRowIsFilled)
{
    // The shape runs 8 units past the buffer's bottom; the last row, 31, must still be filled.
    const QV_Point bottom[] = {{0, 28}, {32, 28}, {32, 40}, {0, 40}};
    c.fillPolygon(bottom, 4, nullptr);
    EXPECT_EQ(pixelAt(c, 3, 31), rgba(255, 0, 0, 255));
}

struct CentreRecorder : QV_PixelCallback
{
    // Records each centre it is handed and turns the colour blue, keeping the coverage alpha.
    void processPixel(const QV_Point* p, QV_Colour* colour) override
    {
        centres.push_back(*p);
        colour->setColour(0, 0, 1, colour->alpha);
    }
    std::vector<QV_Point> centres;
};

TEST_F(FillTest, CallbackGetsPixelCentresLessTheOrigin)
{
    // With origin (2,3), the one-unit square (4,5)..(5,6) lands on buffer pixel (6,8). The
    // callback sees its centre (4.5, 5.5) in the caller's coordinates, without the origin.
    c.setOrigin(2, 3);
    CentreRecorder rec;
    const QV_Point px[] = {{4, 5}, {5, 5}, {5, 6}, {4, 6}};
    c.fillPolygon(px, 4, &rec);
    ASSERT_EQ(rec.centres.size(), 1u);
    EXPECT_FLOAT_EQ(rec.centres[0].x, 4.5f);
    EXPECT_FLOAT_EQ(rec.centres[0].y, 5.5f);
    EXPECT_EQ(pixelAt(c, 6, 8), rgba(0, 0, 255, 255));
}

TEST_F(FillTest, PaintColourMissingIsLoggedAndSolidUsed)
{
    // A fresh context has no paint colour set; the fill logs this and paints opaque black.
    QV_Context fresh;
    fresh.resize(8, 8);
    qv_test::GuiLogCapture log;
    const QV_Point sq[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    fresh.fillPolygon(sq, 4, nullptr);
    EXPECT_TRUE(log.has("PaintColour is NULL"));
    EXPECT_EQ(pixelAt(fresh, 1, 1), rgba(0, 0, 0, 255));
}

TEST_F(FillTest, CallerArraysAreNeverWritten)
{
    // The fifth point lies past the count of 4 given to both calls, and it must keep its 77s.
    std::vector<QV_Point> pts = {{2, 2}, {20, 2}, {20, 20}, {2, 20}, {77, 77}};
    c.fillPolygon(pts.data(), 4, nullptr);
    c.drawPolyline(pts.data(), 4, 2, true);
    EXPECT_EQ(pts[4].x, 77);
    EXPECT_EQ(pts[4].y, 77);
}

TEST_F(FillTest, SpanFillsAndBridge)
{
    const QV_Point square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    c.fillPolygonSpans(square, 4, nullptr);
    EXPECT_EQ(pixelAt(c, 10, 10), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(c, 19, 19), rgba(255, 0, 0, 255));
    // Column 20 is the square's right boundary and stays empty, as with fillPolygon.
    EXPECT_EQ(pixelAt(c, 20, 15), 0u);
    c.clear();
    c.fillPolygonSpansPresorted(square, 4, nullptr);
    EXPECT_EQ(pixelAt(c, 15, 15), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(c, 9, 15), 0u);
    c.clear();
    // A square with a hole reached by a bridge edge that runs there and back.
    const QV_Point bridged[] = {{2, 2},   {28, 2},  {28, 28}, {2, 28}, {2, 14}, {10, 8},
                                {10, 20}, {20, 20}, {20, 8},  {10, 8}, {2, 14}};
    qv_test::GuiLogCapture log;
    c.fillPolygonSpans(bridged, 11, nullptr);
    EXPECT_TRUE(log.has("found bridge segments"));
    EXPECT_EQ(pixelAt(c, 15, 15), 0u);
    EXPECT_EQ(pixelAt(c, 4, 24), rgba(255, 0, 0, 255));
}

TEST_F(FillTest, StrokeCircleAndFrame)
{
    // Radius 0.5 with line width 1.
    c.strokeCircle(QV_Point{16, 16}, 0.5f, 1);
    // d = 1: a diamond of four points starting at the bottom.
    EXPECT_FLOAT_EQ(c.pointBuffer[0].y, 16.5f);
    EXPECT_FLOAT_EQ(c.pointBuffer[1].x, 16.5f);
    EXPECT_FLOAT_EQ(c.pointBuffer[2].y, 15.5f);
    EXPECT_FLOAT_EQ(c.pointBuffer[3].x, 15.5f);
    c.clear();
    c.strokeCircle(QV_Point{16, 16}, 100, 1);
    // The expected value reads index 255 as step 63 of 64 in a quarter turn: 16 − 100 ·
    // cos(63π/128) ≈ 13.55.
    EXPECT_NEAR(c.pointBuffer[255].x, 16 - 100 * std::cos(63 * 1.5707964f / 64), 1e-3);
    c.clear();
    // A ring from radius 9 to 11: (16,26), at distance 10, is mostly covered and the centre is
    // untouched.
    c.strokeCircle(QV_Point{16, 16}, 10, 2);
    EXPECT_GT(alpha(pixelAt(c, 16, 26)), 200u);
    EXPECT_EQ(pixelAt(c, 16, 16), 0u);
    c.clear();
    c.frameRect(QV_Rect{4, 4, 10, 10}, 1);
    // The frame line at y = 4 spans 3.5..4.5, so row 3 gets its lower half and row 4 its upper
    // half: 255 / 2 truncates to 127.
    EXPECT_EQ(alpha(pixelAt(c, 8, 3)), 127u); // half of the line on each side: 2 of 4 sub-scanlines
    EXPECT_EQ(alpha(pixelAt(c, 8, 4)), 127u);
    EXPECT_EQ(pixelAt(c, 8, 8), 0u);
}

// Shapes of vertical and horizontal edges only (frames, bars) skip parts of
// the sweep: whole-pixel spans when every edge lies on pixel boundaries, and
// rows laid down again when they cross the same vertical edges as the row
// before. Each must give the sweep's very pixels. A diagonal contour right of
// the buffer changes no pixel (crossings beyond the row are ignored) but
// makes every row sweep: drawn with it, the shape gives the reference.
struct TintByPlace : QV_PixelCallback
{
    void processPixel(const QV_Point* p, QV_Colour* colour) override
    {
        // The colour depends on the position mod 7 and mod 5, so a pixel blended at the wrong
        // place or twice shows up in the bytes.
        colour->setColour(std::fmod(p->x, 7.0f) / 7.0f, std::fmod(p->y, 5.0f) / 5.0f, 0.5f, colour->alpha);
    }
};

std::vector<QV_Point> rectContour(QV_Rect r, bool clockwise)
{
    // Corners go top-left, top-right, bottom-right, bottom-left with y downward; reversing the
    // list flips the winding.
    std::vector<QV_Point> p{{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
    if (!clockwise) std::reverse(p.begin(), p.end());
    return p;
}

std::vector<QV_Point> joined(std::initializer_list<std::vector<QV_Point>> contours)
{
    std::vector<QV_Point> all;
    for (const auto& c : contours) {
        // A separator goes only between contours, never before the first or after the last.
        if (!all.empty()) all.push_back(QV_Point{k_pointSeparator, k_pointSeparator});
        all.insert(all.end(), c.begin(), c.end());
    }
    return all;
}

// The stroke of a frame: the outer rectangle and, the other way round, the inner.
std::vector<QV_Point> frameShape(QV_Rect r, float lineWidth)
{
    // The outer rectangle grows by half the line on each side and the inner one shrinks by the
    // same amount; when the width is below lineWidth, the inner rectangle's size goes negative.
    const float h = lineWidth / 2;
    return joined({rectContour({r.x - h, r.y - h, r.width + lineWidth, r.height + lineWidth}, true),
                   rectContour({r.x + h, r.y + h, r.width - lineWidth, r.height - lineWidth}, false)});
}

TEST(FillShortcutTest, AxisAlignedShapesGiveTheSweepsPixels)
{
    const std::vector<std::pair<const char*, std::vector<QV_Point>>> shapes = {
        {"frame on whole units", frameShape({4.5f, 3.5f, 15, 11}, 1)},
        {"frame on half units", frameShape({4, 3, 15, 11}, 1)},
        {"wide frame", frameShape({6, 5, 20, 16}, 3)},
        {"frame thinner than a pixel", frameShape({2.3f, 2.7f, 9.1f, 13.2f}, 0.4f)},
        {"frame narrower than its line", frameShape({8, 8, 1, 6}, 2)},
        {"bar", rectContour({3, 4, 22, 9}, true)},
        {"bar beyond every edge", rectContour({-7, -3, 60, 45}, false)},
        {"bar left of the buffer", rectContour({-20, 4, 12, 9}, true)},
        {"overlapping bars", joined({rectContour({2, 2, 14, 12}, true), rectContour({8, 6, 14, 12}, true)})},
        {"bar with a hole", joined({rectContour({2, 2, 28, 20}, true), rectContour({9, 7, 6, 6}, false)})},
        {"steps", {{2, 2}, {12, 2}, {12, 6}, {20, 6}, {20, 14.5f}, {6, 14.5f}, {6, 9}, {2, 9}}},
        {"a staircase of many short edges",
         [] {
             // Each step goes one unit right and then one down, from (1,1) to (29,29): 58 points
             // of unit-long axis-aligned edges, closed back along y = 29 and x = 1.
             std::vector<QV_Point> stairs{{1, 1}};
             for (int32_t i = 1; i <= 28; ++i) {
                 stairs.push_back({static_cast<float>(i + 1), static_cast<float>(i)});
                 stairs.push_back({static_cast<float>(i + 1), static_cast<float>(i + 1)});
             }
             stairs.push_back({1, 29});
             return stairs;
         }()},
    };
    struct Paint
    {
        const char* name;
        float rgba[4];
        bool gradient;
        bool callback;
    };
    const Paint paints[] = {
        {"opaque", {1, 0.2f, 0.1f, 1}, false, false},
        {"translucent", {0.5f, 1, 0.5f, 0.25f}, false, false},
        {"below one unit of alpha", {1, 1, 1, 0.002f}, false, false},
        {"gradient", {0, 0, 1, 1}, true, false},
        {"per-pixel callback", {1, 1, 1, 0.6f}, false, true},
    };
    const float scales[] = {1, 1.5f, 2, 1.25f};
    const QV_Point origins[] = {{0, 0}, {3, -2}, {0.5f, 1.5f}};
    const QV_Rect clips[] = {{0, 0, 1000, 1000}, {5, 3, 11, 9}};
    // 12 shapes × 5 paints × 4 scales × 3 origins × 2 clips give 1440 pairs of buffers.
    for (const auto& [shapeName, shape] : shapes)
        for (const Paint& paint : paints)
            for (const float scale : scales)
                for (const QV_Point origin : origins)
                    for (const QV_Rect& clip : clips) {
                        SCOPED_TRACE(::testing::Message()
                                     << shapeName << ", " << paint.name << ", scale " << scale << ", origin "
                                     << origin.x << "/" << origin.y << ", clip " << clip.width);
                        QV_Rect box{0, 0, 0, 0};
                        // The sliver spans exactly the shape's bounding-box rows, so every row the
                        // shape touches also meets the sliver's diagonal edge. At x ≥ 10000 it
                        // lies far past the 41-pixel width at any of these scales.
                        boundingRectOfPoints(&box, shape.data(), static_cast<int32_t>(shape.size()));
                        const std::vector<QV_Point> sliver = {
                            {10000, box.y}, {10010, box.y + box.height}, {10000, box.y + box.height}};
                        const std::vector<QV_Point> reference = joined({shape, sliver});
                        std::vector<uint32_t> results[2];
                        for (int32_t pass = 0; pass < 2; ++pass) {
                            // Each pass gets a new context, so both start from the same background
                            // and state.
                            QV_Context c;
                            c.resize(41, 33);
                            c.setScale(scale, 0, 0);
                            c.setOrigin(origin.x, origin.y);
                            c.clipTo(clip);
                            // A patterned background, so blending shows.
                            auto* px = reinterpret_cast<uint32_t*>(c.getPixels());
                            for (int32_t i = 0; i < c.getStride() * c.getHeight(); ++i)
                                px[i] = rgba(static_cast<uint32_t>(i * 37 % 200), static_cast<uint32_t>(i * 11 % 200),
                                             static_cast<uint32_t>(i * 5 % 200), 200);
                            QV_Colour gradient;
                            gradient.setColour(paint.rgba[0], paint.rgba[1], paint.rgba[2], paint.rgba[3]);
                            if (paint.gradient) {
                                auto* stop = new QV_Colour();
                                // Half-transparent yellow at location 1; the paint's own colour is
                                // the gradient's start.
                                stop->setColour(1, 1, 0, 0.5f);
                                stop->setLocation(1);
                                gradient.addChild(stop);
                            }
                            c.setPaintColour(&gradient);
                            TintByPlace tint;
                            const std::vector<QV_Point>& points = pass == 0 ? shape : reference;
                            c.fillPolygon(points.data(), static_cast<int32_t>(points.size()),
                                          paint.callback ? &tint : nullptr);
                            // The whole buffer, stride included, is copied for the comparison.
                            results[pass].assign(px, px + c.getStride() * c.getHeight());
                        }
                        ASSERT_EQ(results[0], results[1]);
                    }
}

TEST(FillShortcutTest, FramesOnWholePixelsCoverTheirLineEvenly)
{
    // The skin editor's frames: half a unit inside a control's bounds, one
    // unit wide. At 1.0 and 2.0 the line covers whole pixels, every one of
    // them fully, all four sides alike, and nothing else.
    const QV_Rect bounds[] = {{0, 0, 480, 300}, {0, 0, 81, 101}, {34, 175, 48, 8}, {459, 1, 14, 14}, {6, 30, 152, 125}};
    for (const float scale : {1.0f, 2.0f})
        for (const QV_Rect& b : bounds) {
            SCOPED_TRACE(::testing::Message()
                         << "scale " << scale << ", " << b.x << "/" << b.y << " " << b.width << "x" << b.height);
            QV_Context c;
            // The buffer holds the largest bounds, 480 × 300, at scale 2 (960 × 600), with room to
            // spare.
            c.resize(static_cast<int32_t>(2 * 490), static_cast<int32_t>(2 * 310));
            c.setScale(scale, 0, 0);
            c.setColourPacked(0x80ff8040u);
            c.frameRect(QV_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1, b.height - 1}, 1);
            // For bounds {34, 175, 48, 8} at scale 2: x0 = 68, x1 = 164, y0 = 350, y1 = 366, and
            // the line is 2 pixels thick.
            const int32_t x0 = static_cast<int32_t>(b.x * scale), y0 = static_cast<int32_t>(b.y * scale);
            const int32_t x1 = static_cast<int32_t>((b.x + b.width) * scale);
            const int32_t y1 = static_cast<int32_t>((b.y + b.height) * scale);
            const int32_t line = static_cast<int32_t>(scale);
            // Every on-line pixel must equal the frame's corner pixel, which the test expects to
            // have alpha 64.
            const uint32_t full = pixelAt(c, x0, y0);
            EXPECT_EQ(alpha(full), 64u);
            int32_t wrong = 0;
            for (int32_t y = 0; y < c.getHeight(); ++y)
                for (int32_t x = 0; x < c.getWidth(); ++x) {
                    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                    const bool onLine = inside && (x < x0 + line || x >= x1 - line || y < y0 + line || y >= y1 - line);
                    wrong += pixelAt(c, x, y) != (onLine ? full : 0u) ? 1 : 0;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(FillLimitsTest, ManyEdgesWideContextsAndLongOutlines)
{
    QV_Context wide;
    wide.resize(5000, 4);
    wide.setColour(0, 1, 0, 1);
    const QV_Point bar[] = {{0, 0}, {5000, 0}, {5000, 4}, {0, 4}};
    wide.fillPolygon(bar, 4, nullptr);
    // The last column, 4999, must be reached in a 5000-pixel-wide row.
    EXPECT_EQ(pixelAt(wide, 4999, 3), rgba(0, 255, 0, 255));
    wide.clear();
    wide.fillPolygonSpans(bar, 4, nullptr);
    EXPECT_EQ(pixelAt(wide, 4999, 2), rgba(0, 255, 0, 255));

    QV_Context c;
    c.resize(64, 64);
    c.setColour(1, 1, 1, 1);
    std::vector<QV_Point> zigzag;
    // 5000 points alternate between x ≈ 20 and x ≈ 40, rising 0.012 per point to y ≈ 60: thousands
    // of edges, many crossing each row.
    for (int32_t i = 0; i < 5000; ++i)
        zigzag.push_back(QV_Point{static_cast<float>(i % 2 ? 40 : 20) + static_cast<float>(i) * 0.001f,
                                  static_cast<float>(i) * 0.012f});
    c.fillPolygon(zigzag.data(), static_cast<int32_t>(zigzag.size()), nullptr);
    c.drawPolyline(zigzag.data(), static_cast<int32_t>(zigzag.size()), 1.5f, false);
    EXPECT_NE(pixelAt(c, 30, 30), 0u);
}

} // namespace

namespace {

TEST(FillVisualTest, ShapesAtGuiScaleThree)
{
    QV_Context c;
    c.resize(192, 144);
    // At scale 3, the 64 × 48 units of drawing fill the 192 × 144 buffer.
    c.setScale(3, 0, 0);
    c.setColour(0.15f, 0.15f, 0.2f, 1);
    const QV_Point bg[] = {{0, 0}, {64, 0}, {64, 48}, {0, 48}};
    c.fillPolygon(bg, 4, nullptr);
    // A knob: body, value arc, pointer.
    std::vector<QV_Point> pts;
    for (int32_t i = 0; i < 48; ++i) {
        // 48 points on a circle of radius 9 about (16,16), starting at the top.
        const float a = static_cast<float>(i) * 6.2831853f / 48.0f;
        pts.push_back(QV_Point{16 + 9 * std::sin(a), 16 - 9 * std::cos(a)});
    }
    c.setColour(0.5f, 0.5f, 0.55f, 1);
    c.fillPolygon(pts.data(), 48, nullptr);
    pts.clear();
    for (int32_t i = 0; i <= 45; ++i) {
        // From −135 to +45 degrees in 46 steps of 4 degrees, at radius 12.
        const float a = (-135.0f + static_cast<float>(i) * 4.0f) * 3.14159265f / 180.0f;
        pts.push_back(QV_Point{16 + 12 * std::sin(a), 16 - 12 * std::cos(a)});
    }
    c.setColour(1, 0.6f, 0.1f, 1);
    c.drawPolyline(pts.data(), static_cast<int32_t>(pts.size()), 2, false);
    const QV_Point pointer[] = {{16, 16}, {22, 10}};
    c.setColour(1, 1, 1, 1);
    c.drawPolyline(pointer, 2, 1.5f, false);
    // A curve, a frame in a gradient, a stroked circle.
    pts.clear();
    for (int32_t i = 0; i < 60; ++i)
        pts.push_back(QV_Point{30 + static_cast<float>(i) * 0.55f, 14 + 8 * std::sin(static_cast<float>(i) * 0.2f)});
    c.setColour(0.2f, 0.9f, 0.4f, 0.8f);
    c.drawPolyline(pts.data(), static_cast<int32_t>(pts.size()), 1, false);
    QV_Colour gradient;
    gradient.setColour(1, 0, 0, 1);
    auto* blueStop = new QV_Colour();
    blueStop->setColour(0, 0, 1, 1);
    blueStop->setLocation(1);
    gradient.addChild(blueStop);
    c.setPaintColour(&gradient);
    const QV_Point panel[] = {{34, 28}, {60, 28}, {60, 44}, {34, 44}};
    c.fillPolygon(panel, 4, nullptr);
    c.setColour(0.9f, 0.9f, 0.2f, 1);
    c.frameRect(QV_Rect{4, 30, 20, 14}, 1);
    c.strokeCircle(QV_Point{14, 37}, 4, 0.7f);
    qv_test::dumpContext(c, "fill_visual_scale3");
    // 0.15 · 255 = 38.25 truncates to 38 and 0.2 · 255 to 51.
    EXPECT_EQ(pixelAt(c, 191, 143), rgba(38, 38, 51, 255)); // background reaches the last row
    // Logical (35,29) lies one unit below the panel's top at y = 28.
    EXPECT_GT(red(pixelAt(c, 3 * 35, 3 * 29)), 200u);       // gradient top is red
    // 3 · 44 − 1 = 131 is the last buffer row of the panel, which ends at y = 44.
    EXPECT_GT(blue(pixelAt(c, 3 * 35, 3 * 44 - 1)), 200u);  // and its bottom blue
}

} // namespace

// Remembered fills and circles are blended again from what they blended:
// each step draws over another picture, in a context that remembers and in
// a fresh one, and the two must match byte for byte, also when a fill's
// points, colour, clip or scale changed since it was remembered.
TEST(RememberedFillTest, DrawWhatAFreshContextDraws)
{
    struct Step
    {
        const char* name;
        QV_Point at;
        float red, alpha, clipWidth, scale;
    };
    const Step steps[] = {
        {"first", {12, 12}, 1.0f, 0.8f, 40, 1},       {"again", {12, 12}, 1.0f, 0.8f, 40, 1},
        {"moved", {12.5f, 13}, 1.0f, 0.8f, 40, 1},    {"other colour", {12.5f, 13}, 0.3f, 0.8f, 40, 1},
        {"clipped", {12.5f, 13}, 0.3f, 0.8f, 14, 1},  {"scaled", {12.5f, 13}, 0.3f, 0.8f, 14, 1.5f},
        {"first again", {12, 12}, 1.0f, 0.8f, 40, 1},
    };
    // This one context is kept across all steps, so each step's fills are drawn over what it
    // remembered from the step before; fresh is rebuilt each step.
    QV_Context remembered;
    remembered.resize(40, 40);
    int32_t index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QV_Context fresh;
        fresh.resize(40, 40);
        for (QV_Context* c : {&remembered, &fresh}) {
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 40; ++x)
                    c->setPixel(x, y, rgba(static_cast<uint32_t>(x * 5 + index * 30) & 0xffu, 40, 90, 255));
            c->setScale(step.scale, 0, 0);
            c->setClipRect(QV_Rect{0, 0, step.clipWidth, 40});
            c->setColour(step.red, 0.5f, 0.2f, step.alpha);
        }
        // Remembering is switched on just for the fills and off right after, before the
        // comparison.
        remembered.rememberFills(true);
        for (QV_Context* c : {&remembered, &fresh}) {
            const QV_Point triangle[] = {step.at, {step.at.x + 10, step.at.y + 3}, {step.at.x + 2, step.at.y + 12}};
            c->fillPolygon(triangle, 3, nullptr);
            // A bar: on whole pixels, or with whole rows alike, where the fill
            // skips the sweep; remembered, it must blend the same again.
            const QV_Point bar[] = {{step.at.x - 8, step.at.y + 4},
                                    {step.at.x - 2, step.at.y + 4},
                                    {step.at.x - 2, step.at.y + 24},
                                    {step.at.x - 8, step.at.y + 24}};
            c->fillPolygon(bar, 4, nullptr);
            c->strokeCircle(step.at, 8, 2);
        }
        remembered.rememberFills(false);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(pixelAt(remembered, x, y), pixelAt(fresh, x, y)) << x << ", " << y;
        ++index;
    }
}
