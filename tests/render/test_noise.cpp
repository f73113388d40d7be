// The noise textures: the lattice noise against its closed form (every
// lattice gradient points the same way), the period of one octave, the alpha
// mask of the fills and the cellular noise's range and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RenderTestUtil.h"
#include "render/QV_Colour.h"
#include "render/QV_Noise.h"

using namespace render_test;

namespace {

// The smooth step 3r² − 2r³; for example r = 0.5 gives 0.5 and r = 0.25 gives 0.15625.
float sCurve(float r) { return r * r * (3 - 2 * r); }

float closedForm(float x, float y)
{
    // Shifting by 4096 keeps the coordinates positive for the inputs tested, so trunc yields the
    // fraction in [0, 1) for negative inputs too: −0.9 becomes 4095.1 and its fraction is about
    // 0.1.
    const float tx = x + 4096, ty = y + 4096;
    const float rx = tx - std::trunc(tx), ry = ty - std::trunc(ty);
    // At a lattice point both fractions are 0, so the value is 0. For x = 0.25 the x term is 0.25
    // − 0.15625 = 0.09375.
    return -((rx - sCurve(rx)) + (ry - sCurve(ry))) / std::sqrt(2.0f);
}

} // namespace

TEST(Noise, LatticeNoiseMatchesItsClosedForm)
{
    const float points[][2] = {{0, 0}, {0.25f, 0.75f}, {0.5f, 0.5f}, {3.1f, -2.7f}, {-0.9f, 17.3f}, {255.5f, 1.01f}};
    for (const auto& p : points) EXPECT_NEAR(noise2(p[0], p[1]), closedForm(p[0], p[1]), 1e-5f) << p[0] << "," << p[1];
    EXPECT_FLOAT_EQ(noise2(0, 0), 0.0f) << "lattice points are zero";
    // With both factors at 2, one octave equals noise2 alone, and a second octave samples at twice
    // the coordinates and adds half of that value; zero octaves give exactly 0.
    EXPECT_NEAR(perlinNoise2D(0.3, 0.6, 2, 2, 1), noise2(0.3f, 0.6f), 1e-6);
    EXPECT_NEAR(perlinNoise2D(0.3, 0.6, 2, 2, 2), noise2(0.3f, 0.6f) + noise2(0.6f, 1.2f) / 2, 1e-6);
    EXPECT_EQ(perlinNoise2D(0.3, 0.6, 2, 2, 0), 0.0);
}

TEST(Noise, OneOctaveRepeatsEveryCellOfPixels)
{
    // 64 pixels wide with zoom 4: one lattice cell, so one period, per 16 px.
    QV_Context c;
    c.resize(64, 64);
    fillAll(c, rgba(0, 0, 0, 255));
    fillPerlinNoise(&c, 4, 4, 2, 2, 1);
    qv_test::dumpContext(c, "noise_octave1");
    int32_t distinct = 0;
    // Only the top-left 48 × 48 pixels are checked, so each pixel shifted by 16 still lies inside
    // the 64-pixel image.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            ASSERT_EQ(pixelAt(c, x, y), pixelAt(c, x + 16, y)) << x << "," << y;
            ASSERT_EQ(pixelAt(c, x, y), pixelAt(c, x, y + 16)) << x << "," << y;
            if (pixelAt(c, x, y) != pixelAt(c, 0, 0)) ++distinct;
        }
    EXPECT_GT(distinct, 0) << "the texture is not flat";
    // The opaque background keeps its alpha, and red equal to green shows that the fill is grey.
    EXPECT_EQ(alpha(pixelAt(c, 5, 5)), 255u);
    EXPECT_EQ(red(pixelAt(c, 5, 5)), green(pixelAt(c, 5, 5)));
}

TEST(Noise, FillsKeepTransparentAreasTransparentAndScaleByAlpha)
{
    QV_Colour gradient;
    gradient.setColour(1, 0.5f, 0, 1);
    for (int32_t fill = 0; fill < 3; ++fill) {
        QV_Context c;
        c.resize(16, 8);
        fillAll(c, 0);
        // Only row 4 has alpha, at 128; every other pixel starts fully transparent.
        for (int32_t x = 0; x < 16; ++x) c.setPixel(x, 4, rgba(0, 0, 0, 128));
        if (fill == 0) fillPerlinNoise(&c, 1, 1, 2, 2, 8);
        if (fill == 1) fillPerlinGradient(&c, 1, 1, 2, 2, 8, &gradient);
        if (fill == 2) fillWorleyNoise(&c, 7, 3);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const uint32_t p = pixelAt(c, x, y);
                if (y != 4) {
                    // Pixels that were transparent must stay exactly 0 after each of the three
                    // fills.
                    ASSERT_EQ(p, 0u) << fill << " at " << x << "," << y;
                } else {
                    // Colour channels are premultiplied, so red can never exceed alpha; fills 0
                    // and 2 also keep the alpha at 128, while the gradient fill's alpha is not
                    // checked.
                    ASSERT_LE(red(p), alpha(p)) << "premultiplied, fill " << fill;
                    if (fill != 1) {
                        ASSERT_EQ(alpha(p), 128u);
                    }
                }
            }
    }
}

TEST(Noise, CellularNoiseIsDeterministicAndWithinOneSquared)
{
    float previous = -1;
    bool varies = false;
    // The seeds include 0 and the largest 32-bit value; the grid starts at −3 to cover negative
    // coordinates.
    for (uint32_t seed : {0u, 1u, 0x3FC00000u, 0xFFFFFFFFu})
        for (float y = -3; y < 3; y += 0.37f)
            for (float x = -3; x < 3; x += 0.41f) {
                const float v = worleyNoise(x, y, seed);
                ASSERT_GE(v, 0.0f);
                ASSERT_LE(v, 1.0f);
                // The same point and seed must give the same value each time.
                ASSERT_EQ(v, worleyNoise(x, y, seed));
                if (previous >= 0 && v != previous) varies = true;
                previous = v;
            }
    EXPECT_TRUE(varies);
    EXPECT_NE(worleyNoise(0.5f, 0.5f, 1), worleyNoise(0.5f, 0.5f, 2)) << "the seed changes the pattern";
}

TEST(Noise, GreyFillFollowsEveryChangeOfSizeAndSettings)
{
    // The fill keeps its last texture; each step must still show what the
    // plain per-pixel normalisation gives for its own size and settings.
    struct Step
    {
        int32_t w, h;
        float zoomX, zoomY, alpha, beta;
        int32_t octaves;
        uint32_t alphaByte;
    };
    // The steps change alpha, zoom, octave count and size, swap 23 × 17 for 17 × 23 and end with
    // the first settings again.
    const Step steps[] = {{23, 17, 1, 1, 2, 2, 4, 255}, {23, 17, 1, 1, 2, 2, 4, 128}, {23, 17, 3, 1, 2, 2, 4, 255},
                          {23, 17, 3, 1, 2, 2, 5, 255}, {17, 23, 3, 1, 2, 2, 5, 255}, {23, 17, 1, 1, 2, 2, 4, 255}};
    for (const Step& s : steps) {
        QV_Context c;
        c.resize(s.w, s.h);
        fillAll(c, rgba(0, 0, 0, s.alphaByte));
        fillPerlinNoise(&c, s.zoomX, s.zoomY, s.alpha, s.beta, s.octaves);
        std::vector<double> raw;
        double lo = 1, hi = 0;
        // The reference samples the noise at steps of 1 / max(w, h) scaled by the zoom; for 23 ×
        // 17 the step is 1/23.
        const double step = 1.0 / std::max(s.w, s.h);
        for (int32_t i = 0; i < s.h; ++i)
            for (int32_t j = 0; j < s.w; ++j) {
                raw.push_back(perlinNoise2D(j * step * s.zoomX, i * step * s.zoomY, s.alpha, s.beta, s.octaves));
                lo = std::min(lo, raw.back());
                hi = std::max(hi, raw.back());
            }
        int32_t wrong = 0;
        for (int32_t i = 0; i < s.h; ++i)
            for (int32_t j = 0; j < s.w; ++j) {
                const double v =
                    hi > lo ? std::clamp((raw[static_cast<size_t>(i * s.w + j)] - lo) / (hi - lo), 0.0, 1.0) : 0;
                // The grey is the alpha byte times the normalised value, truncated: with alpha 128
                // and a value of 0.5 it is 64.
                const uint32_t g = static_cast<uint32_t>(static_cast<float>(s.alphaByte) * static_cast<float>(v));
                wrong += pixelAt(c, j, i) != rgba(g, g, g, s.alphaByte);
            }
        EXPECT_EQ(wrong, 0) << s.w << " x " << s.h << " zoom " << s.zoomX << " octaves " << s.octaves;
    }
}
