/*
 * Checks the integer blend formulas pixel by pixel, the row form of normal blending against the
 * pixel form, the mode-name table, and the ways one QV_Context is composited onto another. The
 * blend tests call blendPixel or qv_blend directly on packed rgba words. The CompositeTest fixture
 * gives each test a 24 by 16 opaque blue target. Each test draws a small source into it through
 * drawContext, blendContext or blendContextScaled, then checks single pixels. After each test the
 * target is dumped under the test's name.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "RenderTestUtil.h"
#include "render/QV_BlendInline.h"

using namespace render_test;

namespace {

// One table row: the mode code passed to blendPixel, the source grey and alpha, the destination
// grey and alpha, then the grey and alpha expected after blending.
struct BlendCase
{
    int32_t mode, s, sa, d, da, outColour, outAlpha;
};

// Grey pixels (all colour channels equal); expected values from the integer
// formulas, one row per mode and branch.
const BlendCase kBlendCases[] = {
    {1, 128, 128, 255, 255, 255, 255},  {1, 0, 0, 90, 200, 90, 200},       // transparent source leaves the destination
    {0, 60, 100, 40, 80, 85, 149},                                         // 0 blends as normal
    {2, 100, 200, 80, 160, 86, 235},                                       // multiply
    {2, 10, 0, 80, 160, 80, 160},       {3, 100, 200, 80, 160, 148, 235},  // screen
    {3, 10, 0, 80, 160, 80, 160},       {4, 100, 200, 60, 160, 96, 235},   // overlay, 2d < da
    {4, 100, 200, 100, 160, 137, 235},                                     // overlay, otherwise
    {4, 10, 0, 60, 160, 60, 160},       {5, 100, 200, 40, 160, 77, 235},   // darken
    {6, 100, 200, 40, 160, 109, 235},                                      // lighten
    {5, 0, 0, 80, 160, 80, 160},        {7, 20, 200, 60, 160, 73, 235},    // dodge, divided branch
    {7, 150, 200, 60, 160, 194, 235},                                      // dodge, saturated branch
    {7, 220, 200, 60, 160, 220, 235},                                      // colour above alpha: denominator below 0
    {7, 5, 0, 60, 160, 60, 160},        {8, 100, 200, 150, 160, 179, 235}, // burn, divided branch
    {8, 20, 200, 30, 160, 13, 235},                                        // burn, otherwise
    {8, 0, 200, 200, 100, 42, 221},                                        // s = 0 with d > da: no division by zero
    {8, 0, 0, 60, 160, 60, 160},        {9, 100, 200, 80, 160, 55, 235},   // difference
    {9, 10, 0, 80, 160, 80, 160},       {10, 100, 200, 80, 160, 68, 235},  // colour: grey 80 of 160
    {10, 100, 200, 0, 0, 99, 200},                                         // uncovered destination passes the source
    {10, 200, 200, 255, 255, 199, 255},                                    // opaque white passes the source
    {10, 1, 0, 80, 160, 80, 160},       {11, 100, 200, 80, 160, 80, 160},  // unknown codes leave the destination
    {42, 100, 200, 80, 160, 80, 160},
};

TEST(BlendTest, PerPixelFormulaTable)
{
    // Every channel of a row uses the same grey, so a single expected value checks red, green and
    // blue at once. For example, the first row blends source 128 with alpha 128 over opaque white:
    // 255 * (255 - 128) / 255 = 127, and 127 + 128 = 255.
    for (const BlendCase& k : kBlendCases) {
        uint32_t d = rgba(k.d, k.d, k.d, k.da);
        blendPixel(&d, rgba(k.s, k.s, k.s, k.sa), k.mode);
        EXPECT_EQ(d, rgba(k.outColour, k.outColour, k.outColour, k.outAlpha))
            << "mode " << k.mode << " s " << k.s << " sa " << k.sa << " d " << k.d << " da " << k.da;
    }
}

// The row form of normal blending gives normal()'s words for every length
// and mix of opaque, transparent and partly covered sources.
TEST(BlendTest, NormalRowMatchesThePixelForm)
{
    // The fixed seed 5 makes the random rows the same on every run.
    std::mt19937 random(5);
    // Row lengths run from 0, the empty row, to 13, with 40 random rows at each length.
    for (int32_t n = 0; n <= 13; ++n)
        for (int32_t round = 0; round < 40; ++round) {
            std::vector<uint32_t> s(static_cast<size_t>(n)), d(static_cast<size_t>(n));
            const uint32_t kind = random() % 4; // runs of one kind let whole groups take their shortcuts
            for (int32_t i = 0; i < n; ++i) {
                // About one pixel in three picks its own kind; the rest follow the row's kind.
                // Kind 0 is transparent, 1 is opaque, and 2 or 3 gives a random alpha.
                const uint32_t k = random() % 3 == 0 ? random() % 4 : kind;
                const uint32_t a = k == 0 ? 0 : k == 1 ? 255 : random() % 256;
                // Each colour channel is drawn from 0 to a, which keeps the source premultiplied.
                // A transparent source is the all-zero word.
                s[size_t(i)] = a == 0 ? 0 : rgba(random() % (a + 1), random() % (a + 1), random() % (a + 1), a);
                // The destination may be any 32-bit word, including words that are not
                // premultiplied.
                d[size_t(i)] = random();
            }
            // The expected row is built with the pixel form before normalRow overwrites d in
            // place.
            std::vector<uint32_t> expected = d;
            for (int32_t i = 0; i < n; ++i) expected[size_t(i)] = qv_blend::normal(d[size_t(i)], s[size_t(i)]);
            qv_blend::normalRow(d.data(), s.data(), n);
            ASSERT_EQ(d, expected) << "length " << n;
        }
}

TEST(BlendTest, NormalOverWhiteAndNames)
{
    uint32_t d = rgba(255, 255, 255, 255);
    // Half-covered red over white: green and blue become 255 * 127 / 255 = 127, red becomes 127 +
    // 128 = 255, and alpha saturates at 255.
    blendPixel(&d, rgba(128, 0, 0, 128), 1);
    EXPECT_EQ(d, rgba(255, 127, 127, 255));
    d = rgba(1, 2, 3, 4);
    // An opaque source replaces the destination completely, whatever the destination held.
    blendPixel(&d, rgba(9, 8, 7, 255), 1);
    EXPECT_EQ(d, rgba(9, 8, 7, 255));
    EXPECT_STREQ(g_blendModeNames[8], "colourburn");
    EXPECT_STREQ(g_blendModeNames[10], "colour");
    // Index 11 has an empty name, matching the table rows in which code 11 leaves the destination
    // alone.
    EXPECT_STREQ(g_blendModeNames[11], "");
}

// Runs each test on a fresh opaque-blue target and dumps the target once the test ends.
class CompositeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target.resize(24, 16);
        fillAll(target, rgba(0, 0, 255, 255));
    }
    void TearDown() override
    {
        qv_test::dumpContext(target,
                             std::string("blend_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    QV_Context source;
    QV_Context target;
};

TEST_F(CompositeTest, OneToOneCopiesAtTheTruncatedPosition)
{
    source.resize(4, 3);
    fillAll(source, rgba(255, 0, 0, 255));
    source.setPixel(1, 1, 0); // transparent: leaves the target
    // The x position 10.7 truncates to column 10, and width 4.1 is still treated as the source's
    // own 4 pixels. So columns 10 to 13 change and column 14 stays blue. Row 6, column 11 stays
    // blue because source pixel (1,1) is transparent.
    source.drawContext(&target, QV_Rect{10.7f, 5, 4.1f, 3}, 1);
    EXPECT_EQ(pixelAt(target, 10, 5), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(target, 13, 7), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(target, 11, 6), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixelAt(target, 9, 5), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixelAt(target, 14, 5), rgba(0, 0, 255, 255));
}

TEST_F(CompositeTest, ModeZeroTakesTheTargetsMode)
{
    source.resize(2, 2);
    fillAll(source, rgba(128, 128, 128, 255));
    fillAll(target, rgba(200, 100, 50, 255));
    // The target is set to mode 2 (multiply in the table), and the call then passes mode 0, which
    // defers to that target mode.
    target.setBlendMode(2);
    source.drawContext(&target, QV_Rect{0, 0, 2, 2}, 0);
    uint32_t expected = rgba(200, 100, 50, 255);
    blendPixel(&expected, rgba(128, 128, 128, 255), 2);
    EXPECT_EQ(pixelAt(target, 1, 1), expected);
    // Multiply must differ from a plain copy of the source, so the test cannot pass by copying.
    EXPECT_NE(expected, rgba(128, 128, 128, 255));
}

TEST_F(CompositeTest, NearestPathForOtherModesRoundsTheSourcePosition)
{
    source.resize(4, 2);
    for (int32_t x = 0; x < 4; ++x) {
        source.setPixel(x, 0, rgba(10 * (x + 1), 0, 0, 255));
        source.setPixel(x, 1, rgba(10 * (x + 1), 0, 0, 255));
    }
    fillAll(target, rgba(255, 255, 255, 255));
    // Width 4.15: Z = 4 / 4.15; column 3 samples trunc(3 * Z + 0.5) = 3.
    source.blendContext(&target, QV_Rect{2, 2, 4.15f, 2}, 2);
    // Each target column from 2 to 5 must get exactly source column x under mode 2, with no column
    // repeated or skipped.
    for (int32_t x = 0; x < 4; ++x) {
        uint32_t expected = rgba(255, 255, 255, 255);
        blendPixel(&expected, rgba(10 * (x + 1), 0, 0, 255), 2);
        EXPECT_EQ(pixelAt(target, 2 + x, 2), expected) << x;
    }
}

TEST_F(CompositeTest, BilinearEdgeFadesToTransparent)
{
    source.resize(4, 4);
    fillAll(source, rgba(255, 255, 255, 255));
    fillAll(target, 0);
    // A 4 by 4 white source stretched to 8 by 8 in mode 1 is sampled bilinearly, so the edge
    // columns mix with transparent pixels outside the source.
    source.drawContext(&target, QV_Rect{0, 0, 8, 8}, 1);
    EXPECT_EQ(pixelAt(target, 0, 0), rgba(254, 254, 254, 254)); // weight 254 of 255
    // Last column: sx = 7 * 0.5 = 3.5 mixes column 3 with transparent column 4.
    const uint32_t edge = pixelAt(target, 7, 0);
    EXPECT_LT(alpha(edge), 140u);
    EXPECT_GT(alpha(edge), 110u);
    // The bottom-right corner fades in both directions, so its alpha is below that of the
    // top-right edge.
    EXPECT_LT(alpha(pixelAt(target, 7, 7)), alpha(edge));
    // Column 8 lies outside the 8-wide rectangle and stays zero.
    EXPECT_EQ(pixelAt(target, 8, 0), 0u);
}

TEST_F(CompositeTest, ClipAndOriginOfTheTarget)
{
    source.resize(4, 4);
    fillAll(source, rgba(0, 255, 0, 255));
    // A clip of width 5 lets the source placed at x = 3 colour only columns 3 and 4.
    target.setClipRect(QV_Rect{0, 0, 5, 16});
    source.drawContext(&target, QV_Rect{3, 0, 4, 4}, 1);
    EXPECT_EQ(pixelAt(target, 4, 0), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixelAt(target, 5, 0), rgba(0, 0, 255, 255));
    target.setClipRect(QV_Rect{20, 20, 5, 5}); // wholly outside: nothing
    fillAll(target, 0);
    source.drawContext(&target, QV_Rect{0, 0, 4, 4}, 1);
    EXPECT_EQ(pixelAt(target, 0, 0), 0u);
    target.setClipRect(QV_Rect{0, 0, 24, 16});
    // The origin shifts the destination, so a rectangle at (0,0) lands at (10,2) and column 9
    // stays clear.
    target.setOrigin(10, 2);
    source.drawContext(&target, QV_Rect{0, 0, 4, 4}, 1);
    EXPECT_EQ(pixelAt(target, 10, 2), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixelAt(target, 9, 2), 0u);
}

TEST_F(CompositeTest, PartlyOutsideTheTargetIsCut)
{
    source.resize(6, 6);
    fillAll(source, rgba(255, 0, 0, 255));
    // At x = -3 only source columns 3 to 5 fall on target columns 0 to 2. Rows 12 to 17 are cut at
    // the target's last row, 15, and column 3 stays blue.
    source.drawContext(&target, QV_Rect{-3, 12, 6, 6}, 1);
    EXPECT_EQ(pixelAt(target, 0, 15), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(target, 3, 15), rgba(0, 0, 255, 255));
}

TEST_F(CompositeTest, FarOffRectanglesChangeNothing)
{
    // Skin positions beyond any integer (a control at x = 2147483647) reach
    // the blend as they are; every mode and scale leaves the target alone.
    source.resize(4, 4);
    fillAll(source, rgba(255, 0, 0, 255));
    // Three rectangles are tried: x at the largest int value, both coordinates far negative, and y
    // near the float maximum. Each is drawn in modes 1 and 2 with scale algorithms 0 and 1.
    for (const QV_Rect& r : {QV_Rect{2147483647.0f, 0, 100, 100}, QV_Rect{-3e9f, -3e9f, 4, 4}, QV_Rect{0, 3e38f, 4, 4}})
        for (int32_t mode : {1, 2})
            for (int32_t algorithm : {0, 1}) {
                source.setScaleAlgorithm(algorithm);
                source.drawContext(&target, r, mode);
            }
    EXPECT_EQ(pixelAt(target, 0, 0), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixelAt(target, 23, 15), rgba(0, 0, 255, 255));
}

TEST_F(CompositeTest, ScaledSimplePathAlwaysBlendsNormal)
{
    source.resize(2, 2);
    fillAll(source, rgba(100, 100, 100, 255));
    source.setScaleAlgorithm(0);
    fillAll(target, rgba(200, 200, 200, 255));
    // With algorithm 0 the scaled path ignores mode 2: an opaque grey 100 replaces the grey 200
    // target instead of multiplying. It covers columns and rows 1 to 4 only.
    source.blendContextScaled(&target, QV_Rect{1, 1, 4, 4}, 2);
    EXPECT_EQ(pixelAt(target, 1, 1), rgba(100, 100, 100, 255));
    EXPECT_EQ(pixelAt(target, 4, 4), rgba(100, 100, 100, 255));
    EXPECT_EQ(pixelAt(target, 5, 5), rgba(200, 200, 200, 255));
}

TEST_F(CompositeTest, ScaledCubicKeepsPixelsPremultiplied)
{
    source.resize(3, 3);
    fillAll(source, 0);
    source.setPixel(1, 1, rgba(255, 128, 0, 255));
    // Whichever scale algorithm is used, red and green must never exceed alpha, so the scaled
    // result stays premultiplied.
    for (int32_t algorithm : {2, 3, 4, 9}) {
        source.setScaleAlgorithm(algorithm);
        QV_Context out;
        out.resize(12, 12);
        source.blendContextScaled(&out, QV_Rect{0, 0, 12, 12}, 1);
        uint32_t maxAlpha = 0;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                const uint32_t p = pixelAt(out, x, y);
                EXPECT_LE(red(p), alpha(p));
                EXPECT_LE(green(p), alpha(p));
                maxAlpha = std::max(maxAlpha, alpha(p));
            }
        EXPECT_GT(maxAlpha, 100u) << algorithm; // the B-spline (2) smooths most
    }
}

TEST_F(CompositeTest, ScaledCubicWiderThanTheOldWeightTable)
{
    source.resize(8, 1);
    fillAll(source, rgba(255, 255, 255, 255));
    source.setScaleAlgorithm(3);
    QV_Context wide;
    wide.resize(5000, 2);
    // An 8-pixel source stretched to 5000 pixels with algorithm 3 must still cover x = 4500 almost
    // fully, so the weights reach the whole width.
    source.blendContextScaled(&wide, QV_Rect{0, 0, 5000, 2}, 1);
    EXPECT_GT(alpha(pixelAt(wide, 4500, 0)), 200u);
}

} // namespace
