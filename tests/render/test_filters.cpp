/*
 * Checks the pixel filters of QV_Context on small pictures built pixel by pixel, comparing the
 * results with exact expected values read back through pixelAt. Each test builds a fresh context,
 * resizes it before setting pixels, applies one filter or a chain of them, then checks either
 * exact pixels or a rule the result must keep. Most checks also hold every result to the
 * premultiplied rule that no colour channel exceeds alpha. The masking tests compare a band or a
 * long row with the same work done on a whole picture or on one pixel. The noise tests rebuild the
 * generator by hand to pin its output bit for bit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RenderTestUtil.h"

using namespace render_test;

namespace {

// Reads row y from left to right through pixelAt, so a one-row picture can be compared with a
// whole expected vector at once.
std::vector<uint32_t> row(const QV_Context& c, int32_t y)
{
    std::vector<uint32_t> out;
    for (int32_t x = 0; x < c.getWidth(); ++x) out.push_back(pixelAt(c, x, y));
    return out;
}

// One table entry: a one-row input, the filter to run on it, and the expected row, where an empty
// expected row means only the premultiplied rule is checked.
struct FilterCase
{
    const char* name;
    std::vector<uint32_t> input; // one row
    std::function<void(QV_Context&)> apply;
    std::vector<uint32_t> expected;
};

TEST(FilterTest, TableOfCases)
{
    const uint32_t white = rgba(255, 255, 255, 255);
    const uint32_t grey = rgba(128, 128, 128, 255);
    // In "smooth left to right" each expected value closes about half the gap to 255 left by the
    // one before: 127, then 191, 223 and 239. The "does nothing" case keeps colour 200 above alpha
    // 100.
    const std::vector<FilterCase> cases = {
        {"multiplyAlpha 0.5",
         {rgba(200, 100, 0, 255)},
         [](QV_Context& c) { c.multiplyAlpha(0.5f); },
         {rgba(99, 49, 0, 126)}},
        {"multiplyAlpha 1",
         {rgba(200, 100, 0, 255)},
         [](QV_Context& c) { c.multiplyAlpha(1); },
         {rgba(200, 100, 0, 255)}},
        {"multiplyAlpha 0.001", {rgba(200, 100, 0, 255)}, [](QV_Context& c) { c.multiplyAlpha(0.001f); }, {0}},
        {"smooth left to right",
         {white, white, white, white},
         [](QV_Context& c) { c.smooth(0.5f, 0, 0, 0); },
         {rgba(127, 127, 127, 127), rgba(191, 191, 191, 191), rgba(223, 223, 223, 223), rgba(239, 239, 239, 239)}},
        {"blur 1 smooths rows only",
         {white, 0, 0},
         [](QV_Context& c) { c.blur(0.5f, 1.0f); },
         {rgba(83, 83, 83, 83), rgba(39, 39, 39, 39), rgba(15, 15, 15, 15)}},
        {"toGrey keeps grey within alpha",
         {rgba(200, 200, 200, 200), rgba(3, 4, 0, 255), 0},
         [](QV_Context& c) { c.toGrey(); },
         {rgba(200, 200, 200, 200), rgba(5, 5, 5, 255), 0}},
        {"alphaFromRed", {rgba(100, 0, 0, 255), 0}, [](QV_Context& c) { c.alphaFromRed(); }, {rgba(100, 0, 0, 100), 0}},
        {"applyGamma 1",
         {rgba(10, 128, 250, 255), rgba(60, 30, 0, 128)},
         [](QV_Context& c) { c.applyGamma(1); },
         {rgba(10, 128, 250, 255), rgba(60, 30, 0, 128)}},
        {"applyGamma colour above alpha",
         {rgba(200, 0, 0, 100)},
         [](QV_Context& c) { c.applyGamma(1); },
         {rgba(100, 0, 0, 100)}},
        {"applyGamma 0 does nothing",
         {rgba(200, 0, 0, 100)},
         [](QV_Context& c) { c.applyGamma(0); },
         {rgba(200, 0, 0, 100)}},
        {"tint grey to red", {grey, 0}, [](QV_Context& c) { c.tint(0, 1); }, {rgba(128, 0, 0, 255), 0}},
        {"adjustHsv keeps grey", {grey}, [](QV_Context& c) { c.adjustHsv(120, 1, 1); }, {grey}},
        {"brightness",
         {rgba(64, 64, 64, 128), 0},
         [](QV_Context& c) { c.adjustBrightnessContrast(0.25f, 0); },
         {rgba(96, 96, 96, 128), 0}},
        {"sharpen stores within alpha",
         {rgba(10, 10, 10, 20), rgba(200, 200, 200, 200), 0},
         [](QV_Context& c) { c.sharpen(0.9f); },
         {}},
    };
    // Each case gets its own context, one row high and as wide as its input, so no filter state
    // carries between cases.
    for (const FilterCase& k : cases) {
        QV_Context c;
        c.resize(static_cast<int32_t>(k.input.size()), 1);
        for (size_t i = 0; i < k.input.size(); ++i) c.setPixel(static_cast<int32_t>(i), 0, k.input[i]);
        k.apply(c);
        const std::vector<uint32_t> got = row(c, 0);
        // The sharpen case has no expected row and is held only to the loop below.
        if (!k.expected.empty()) {
            EXPECT_EQ(got, k.expected) << k.name;
        }
        if (std::string(k.name).find("does nothing") != std::string::npos) continue; // its input is not premultiplied
        // Every result pixel must be premultiplied: red, green and blue each at most alpha.
        for (uint32_t p : got) {
            EXPECT_LE(red(p), alpha(p)) << k.name;
            EXPECT_LE(green(p), alpha(p)) << k.name;
            EXPECT_LE(blue(p), alpha(p)) << k.name;
        }
    }
}

TEST(FilterTest, MaskTouchesOnlyTheCommonArea)
{
    // A 4×4 picture masked by a 4×2 mask: only rows 0 and 1 lie in both, so row 3 must keep its
    // colour.
    QV_Context c, mask;
    c.resize(4, 4);
    fillAll(c, rgba(200, 100, 50, 255));
    mask.resize(4, 2);
    fillAll(mask, rgba(0, 0, 0, 128));
    c.maskWith(&mask, 1.0f, false);
    EXPECT_EQ(pixelAt(c, 0, 0), rgba(100, 50, 25, 127));
    EXPECT_EQ(pixelAt(c, 0, 3), rgba(200, 100, 50, 255));
    // After the first mask, alpha at (0, 0) is 127, and the inverted mask also gives 127, so 127 ×
    // 127 / 255 is about 63.
    c.maskWith(&mask, 1.0f, true); // 255 - 128
    EXPECT_EQ(alpha(pixelAt(c, 0, 0)), 63u);
    QV_Context grey;
    grey.resize(2, 2);
    // Turns the mask's alpha of 128 into a grey of 128 in all four channels, as the expected pixel
    // at (1, 1) shows.
    grey.alphaToGrey(&mask);
    EXPECT_EQ(pixelAt(grey, 1, 1), rgba(128, 128, 128, 128));
}

// A band of rows masked by the band's own rows of a mask, as a picture is
// remade in bands: those rows as a whole-picture mask gives them, the others
// untouched; rows past either picture are left out.
TEST(FilterTest, MaskRowsTouchesOnlyTheBand)
{
    QV_Context whole, band, mask;
    for (QV_Context* c : {&whole, &band}) {
        c->resize(3, 6);
        fillAll(*c, rgba(200, 100, 50, 255));
    }
    mask.resize(3, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 3; ++x) mask.setPixel(x, y, rgba(0, 0, 0, 40u * static_cast<uint32_t>(y + x)));
    whole.maskWith(&mask, 1.0f, false);
    QV_Context bandMask; // mask rows 1.. as its rows 0..
    bandMask.resize(3, 5);
    // One mask row is 3 pixels of 4 bytes, so the source starts 12 bytes in, and 3 × 5 × 4 bytes
    // copies five rows.
    std::memcpy(bandMask.getPixels(), mask.getPixels() + 3 * 4, 3 * 5 * 4);
    // Row 9 lies past the 6-row picture, so only rows 2 to 5 can change, while rows 0 and 1 must
    // stay at the fill colour.
    band.maskRowsWith(&bandMask, 1.0f, false, 2, 9, 1); // rows 2..5 by mask rows 2..5
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(pixelAt(band, x, y), y < 2 ? rgba(200, 100, 50, 255) : pixelAt(whole, x, y)) << x << ", " << y;
}

// Masking works a repeated pixel and mask byte out once: along a row whose
// pixels and mask bytes repeat, change alone or together, every pixel must
// be masked as a picture of that pixel alone is.
TEST(FilterTest, MaskingARowMasksEveryPixelAsItsOwn)
{
    const uint32_t a = rgba(200, 100, 50, 255), b = rgba(200, 100, 51, 255);
    // Pixels a and b differ only in blue, so a value kept from the previous pixel would show up as
    // a one-step error.
    const uint32_t pixels[] = {a, a, a, b, b, a, a, a, b, a};
    const uint32_t masks[] = {255, 255, 128, 128, 128, 128, 0, 0, 0, 77};
    const int32_t n = static_cast<int32_t>(std::size(pixels));
    QV_Context row, mask;
    row.resize(n, 1);
    mask.resize(n, 1);
    for (int32_t x = 0; x < n; ++x) {
        row.setPixel(x, 0, pixels[x]);
        mask.setPixel(x, 0, rgba(0, 0, 0, masks[x]));
    }
    row.maskWith(&mask, 1.0f, false);
    // Each pixel is masked again alone in a 1×1 picture, and the row's result must match it
    // exactly.
    for (int32_t x = 0; x < n; ++x) {
        QV_Context one, oneMask;
        one.resize(1, 1);
        oneMask.resize(1, 1);
        one.setPixel(0, 0, pixels[x]);
        oneMask.setPixel(0, 0, rgba(0, 0, 0, masks[x]));
        one.maskWith(&oneMask, 1.0f, false);
        EXPECT_EQ(pixelAt(row, x, 0), pixelAt(one, 0, 0)) << x;
    }
}

TEST(FilterTest, BlurDirections)
{
    QV_Context c;
    c.resize(3, 3);
    c.setPixel(0, 0, rgba(255, 255, 255, 255));
    // A lone white pixel at (0, 0) must reach (0, 1) below and leave (1, 0) beside it at zero.
    c.blur(0.5f, 0.5f); // columns only
    EXPECT_NE(pixelAt(c, 0, 1), 0u);
    EXPECT_EQ(pixelAt(c, 1, 0), 0u);

    // Columns smooth as rows do: top to bottom, then bottom to top.
    QV_Context column;
    column.resize(2, 4);
    fillAll(column, rgba(255, 255, 255, 255));
    column.smooth(0, 0, 0.5f, 0);
    // The same halving steps as the row case in the table: 127, 191, 223, 239.
    const uint32_t down[] = {127, 191, 223, 239};
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(pixelAt(column, 1, y), rgba(down[y], down[y], down[y], down[y])) << y;
    column.smooth(0, 0, 0, 0.5f);
    // Smoothing upward then starts from the bottom, so the bottom pixel ends lower than the top
    // one.
    EXPECT_EQ(alpha(pixelAt(column, 0, 3)), 119u);
    EXPECT_EQ(alpha(pixelAt(column, 0, 0)), 154u);
}

TEST(FilterTest, GaussianOfOnePixelSpreadsOverThreeByThree)
{
    QV_Context c;
    c.resize(7, 7);
    c.setPixel(3, 3, rgba(255, 255, 255, 255));
    c.gaussianBlur(1);
    // The alpha of all pixels, scaled to 0 to 1, is summed to check that the blur keeps the one
    // pixel's total, within 0.05.
    float sum = 0;
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            const uint32_t p = pixelAt(c, x, y);
            const bool inBlock = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
            if (!inBlock) {
                EXPECT_EQ(p, 0u) << x << "," << y;
            }
            sum += static_cast<float>(alpha(p)) / 255.0f;
        }
    EXPECT_NEAR(sum, 1.0f, 0.05f);
    // The centre must stay brighter than its neighbour, so the spread falls off from the middle.
    EXPECT_GT(alpha(pixelAt(c, 3, 3)), alpha(pixelAt(c, 2, 3)));
}

TEST(FilterTest, GaussianRadiusFortyAndWideImages)
{
    QV_Context c;
    c.resize(5000, 31);
    for (int32_t y = 0; y < 31; ++y) c.setPixel(2500, y, rgba(255, 255, 255, 255)); // a vertical line
    c.gaussianBlur(40);                                                             // as radius 15: 31 taps
    // Eight columns from the line lie within the 15-pixel reach, while sixteen lie just past it
    // and must stay zero.
    EXPECT_NE(pixelAt(c, 2508, 15), 0u);
    EXPECT_EQ(pixelAt(c, 2516, 15), 0u);
}

TEST(FilterTest, NoiseIsBitExactAndRepeatable)
{
    QV_Context a, b;
    a.resize(8, 4);
    b.resize(8, 4);
    // Both pictures get the same fill and the same transparent pixel, so the same seed must give
    // the same bytes.
    fillAll(a, rgba(100, 100, 100, 200));
    a.setPixel(0, 0, 0);
    fillAll(b, rgba(100, 100, 100, 200));
    b.setPixel(0, 0, 0);
    a.addNoise(0.5f, 7);
    b.addNoise(0.5f, 7);
    EXPECT_EQ(std::vector<uint8_t>(a.getPixels(), a.getPixels() + 8 * 4 * 4),
              std::vector<uint8_t>(b.getPixels(), b.getPixels() + 8 * 4 * 4));
    EXPECT_EQ(pixelAt(a, 0, 0), 0u); // alpha 0 never changes

    // The second pixel by hand: two generator steps from u = 7 * 286734.
    uint32_t u = 7u * 286734u, v = 0;
    float r = 0;
    for (int i = 0; i < 2; ++i) {
        u += 859219139u;
        v = (v ^ 0x8c52fu) + u;
        r = std::bit_cast<float>((v & 0x7fffffu) | 0x3f800000u);
    }
    // q is 0.3² = 0.09, and with r in [1, 2) the noise is (r − 1.5) × 0.09 × 200, at most 9 either
    // way for alpha 200.
    const float q = (0.6f * 0.5f) * (0.6f * 0.5f);
    const float n = (r - 1.5f) * q * 200.0f;
    EXPECT_EQ(red(pixelAt(a, 1, 0)), static_cast<uint32_t>(std::clamp(100.0f + n, 0.0f, 255.0f)));

    // The process-wide generator carries over between calls.
    QV_Context::setRandomNoiseState(0x32b4c, 0x32b12);
    QV_Context c;
    c.resize(2, 1);
    fillAll(c, rgba(128, 128, 128, 255));
    c.addRandomNoise(0.1f);
    uint32_t u2 = 0, v2 = 0;
    QV_Context::getRandomNoiseState(&u2, &v2);
    // Two pixels each take one generator step, so u ends two steps past the state set above.
    EXPECT_EQ(u2, 0x32b4cu + 2u * 859219139u);
    uint32_t eu = 0x32b4c, ev = 0x32b12;
    eu += 859219139u;
    ev = (ev ^ 0x8c52fu) + eu;
    const float r0 = std::bit_cast<float>((ev & 0x7fffffu) | 0x3f800000u);
    // Here r0 − 1 in [0, 1) maps to an offset in [−0.1, 0.1) of 255, about 25 either way.
    const float n0 = ((r0 - 1.0f) * 2.0f * 0.1f - 0.1f) * 255.0f;
    EXPECT_EQ(red(pixelAt(c, 0, 0)), static_cast<uint32_t>(std::clamp(128.0f + n0, 0.0f, 255.0f)));
}

TEST(FilterTest, TransparentPixelsStayTransparent)
{
    QV_Context c;
    c.resize(3, 1);
    // Only the middle pixel is visible, so every filter below, sharpen included, runs with a
    // coloured neighbour beside each transparent pixel.
    c.setPixel(1, 0, rgba(90, 40, 10, 100));
    c.adjustBrightnessContrast(0.5f, 0.5f);
    c.tint(200, 0.5f);
    c.adjustHsv(40, 2, 2);
    c.toGrey();
    c.sharpen(0.5f);
    EXPECT_EQ(pixelAt(c, 0, 0), 0u);
    EXPECT_EQ(pixelAt(c, 2, 0), 0u);
}

} // namespace
