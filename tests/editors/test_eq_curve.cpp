// The equaliser curve model: band shapes at hand-computed points, their
// bounds at the ends of the ranges, and the scaled geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editors/QV_EQCurve.h"
#include "support/LogCapture.h"

using namespace QV_EQCurve;

namespace {

using ShapeFunction = void (*)(const Target&, const Scale&, float, float, float);

// The offsets one shape adds to a flat curve of scale.n points at y = 0.
std::vector<float> offsets(ShapeFunction shape, const Scale& scale, float X, float G, float Q)
{
    std::vector<QV_Point> points(static_cast<size_t>(scale.n > 0 ? scale.n : 0));
    resetCurve(points.data(), scale.n, 0.0f, 0.0f);
    shape(Target{points.data(), scale.n, true}, scale, X, G, Q);
    std::vector<float> y;
    for (const QV_Point& p : points) y.push_back(p.y);
    return y;
}

Scale scaledFor(float width) { return Scale::of(QV_Rect{0, 0, width, 117}); }

} // namespace

TEST(EQCurveRamps, ReachOneAtTheTopAndZeroAtTheFoot)
{
    EXPECT_NEAR(ramp(1.0f), 1.0000018f, 2e-7f);
    EXPECT_NEAR(shelfRamp(1.0f), 1.0000018f, 2e-7f);
    EXPECT_NEAR(ramp(0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(shelfRamp(0.0f), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(hermite(0.0f, 3, 1, 7, 2), 3.0f);
    EXPECT_FLOAT_EQ(hermite(1.0f, 3, 1, 7, 2), 7.0f);
}

TEST(EQCurveShapes, HandComputedPointsOfEachBandType)
{
    const Scale fixed = Scale::fixed();
    const float G = 12.0f; // 6 dB

    // Peak at F 50, Q 50: kp 4, half width 12; the centre is raised by G R(1).
    const std::vector<float> peak = offsets(addPeakShape, fixed, 50, G, 50);
    EXPECT_NEAR(peak[50], -G * 1.0000018f, 1e-5f);
    EXPECT_EQ(peak[37], 0.0f) << "left of the half width";
    EXPECT_EQ(peak[62], 0.0f) << "right of the half width";
    EXPECT_LT(peak[61], 0.0f);

    // Low shelf at F 10, Q 100: ks 1/6, offset 2.5, width 18: plateau -G on
    // the left, the baseline from point 20 on.
    const std::vector<float> lowShelf = offsets(addLowShelfShape, fixed, 10, G, 100);
    EXPECT_FLOAT_EQ(lowShelf[0], -G);
    EXPECT_FLOAT_EQ(lowShelf[1], -G);
    EXPECT_EQ(lowShelf[20], 0.0f);
    EXPECT_EQ(lowShelf[100], 0.0f);

    // High shelf mirrors it from the last point: 100 - trunc(2.5 + 90 + 5) = 3 plateau points.
    const std::vector<float> highShelf = offsets(addHighShelfShape, fixed, 90, G, 100);
    EXPECT_FLOAT_EQ(highShelf[100], -G);
    EXPECT_FLOAT_EQ(highShelf[98], -G);
    EXPECT_EQ(highShelf[79], 0.0f);

    // Low pass at F 50, Q 0: a 20, c 50, b 80; pass band at L0 = -(G + 48),
    // the cutoff at L1 = L0 + 6, the stop band at the baseline.
    const std::vector<float> lowPass = offsets(addLowPassShape, fixed, 50, G, 0);
    EXPECT_FLOAT_EQ(lowPass[0], -(G + 48));
    EXPECT_FLOAT_EQ(lowPass[19], -(G + 48));
    EXPECT_FLOAT_EQ(lowPass[20], -(G + 48));
    EXPECT_FLOAT_EQ(lowPass[50], -(G + 48) + 6);
    EXPECT_EQ(lowPass[80], 0.0f);
    EXPECT_EQ(lowPass[100], 0.0f);

    // Band pass at F 50, Q 50: a 32, b 68, P = -(G + 48) - 6 at the centre; 0 outside [a, b].
    const std::vector<float> bandPass = offsets(addBandPassShape, fixed, 50, G, 50);
    EXPECT_FLOAT_EQ(bandPass[50], -(G + 54));
    EXPECT_EQ(bandPass[31], 0.0f);
    EXPECT_EQ(bandPass[32], 0.0f);
    EXPECT_EQ(bandPass[68], 0.0f);
    EXPECT_EQ(bandPass[100], 0.0f);
}

TEST(EQCurveShapes, HighPassMirrorsLowPass)
{
    // Fixed: the high pass at F is the low pass at 100 - F read from the last point.
    for (float F : {0.0f, 30.0f, 50.0f, 77.0f, 100.0f}) {
        const std::vector<float> high = offsets(addHighPassShape, Scale::fixed(), F, 8, 40);
        const std::vector<float> low = offsets(addLowPassShape, Scale::fixed(), 100 - F, 8, 40);
        for (int i = 0; i <= 100; ++i) ASSERT_EQ(high[size_t(i)], low[size_t(100 - i)]) << "F " << F << " point " << i;
    }
    // Scaled: mirrored about n, so position 0 falls off the array.
    const Scale wide = scaledFor(442);
    const float X = 60 * wide.sx;
    const std::vector<float> high = offsets(addHighPassShape, wide, X, 8, 40);
    const std::vector<float> low = offsets(addLowPassShape, wide, float(wide.n) - X, 8, 40);
    for (int i = 1; i < wide.n; ++i) ASSERT_EQ(high[size_t(i)], low[size_t(wide.n - i)]) << "point " << i;
}

TEST(EQCurveShapes, EndsOfTheRangesStayInsideTheArray)
{
    // Buffers of exactly n points: a write outside is a sanitizer error and a
    // "SETPOINT OUT OF BOUNDS" line.
    const ShapeFunction shapes[] = {addPeakShape,    addLowShelfShape, addHighShelfShape,
                                    addLowPassShape, addHighPassShape, addBandPassShape};
    const Scale scales[] = {Scale::fixed(), scaledFor(221), scaledFor(442), scaledFor(60), scaledFor(3)};
    qv_test::LogCapture log;
    for (const Scale& scale : scales)
        for (ShapeFunction shape : shapes)
            for (float F : {0.0f, 100.0f})
                for (float Q : {0.0f, 100.0f})
                    for (float G : {-48.0f, 48.0f}) offsets(shape, scale, F * scale.sx, G, Q);
    EXPECT_FALSE(log.has("SETPOINT OUT OF BOUNDS"));
}

TEST(EQCurveShapes, PeakAtTheEdgeIsCutNotWrapped)
{
    const std::vector<float> left = offsets(addPeakShape, Scale::fixed(), 0, 10, 0);
    EXPECT_NEAR(left[0], -10 * 1.0000018f, 1e-5f);
    EXPECT_EQ(left[50], 0.0f) << "half width 50 ends at point 49";
    EXPECT_EQ(left[100], 0.0f) << "the missing left half is not wrapped to the right end";
    const std::vector<float> right = offsets(addPeakShape, Scale::fixed(), 100, 10, 0);
    EXPECT_NEAR(right[100], -10 * 1.0000018f, 1e-4f);
    EXPECT_EQ(right[0], 0.0f);
}

TEST(EQCurveShapes, TransitionOfOnePointAddsNothing)
{
    // F 1, Q 0: a clamps to 0 and c is 1, so c - a = 1.
    const std::vector<float> lowPass = offsets(addLowPassShape, Scale::fixed(), 1, 4, 0);
    EXPECT_EQ(lowPass[0], 0.0f);
    EXPECT_FLOAT_EQ(lowPass[1], -(4 + 48) + 6.0f) << "the second segment starts at the cutoff level";
    const std::vector<float> bandPass = offsets(addBandPassShape, Scale::fixed(), 1, 4, 0);
    EXPECT_EQ(bandPass[0], 0.0f);
}

TEST(EQCurveShapes, NarrowScaledViewLetsTheLowPassPlateauRunPastTheCutoff)
{
    // 66.3 wide: 30 points, D = 9, and trunc(0.26 x 100) = 26 > D.
    const Scale narrow = scaledFor(66.3f);
    ASSERT_EQ(narrow.n, 30);
    const std::vector<float> lowPass = offsets(addLowPassShape, narrow, 15, 4, 100);
    for (float y : lowPass) EXPECT_FLOAT_EQ(y, -(4 + 48) * narrow.sy);
    const std::vector<float> bandPass = offsets(addBandPassShape, narrow, 15, 4, 100);
    for (float y : bandPass) EXPECT_EQ(y, 0.0f);
}

TEST(EQCurveGeometry, ScaledPointCountFollowsTheWidth)
{
    const struct
    {
        float width;
        float height;
        int32_t n;
    } cases[] = {{221, 117, 101}, {442, 234, 202}, {110.5f, 117, 50}, {2, 117, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        const Scale s = Scale::of(QV_Rect{5, 5, c.width, c.height});
        EXPECT_EQ(s.n, c.n) << c.width;
        EXPECT_TRUE(s.scaled);
    }
    EXPECT_EQ(shownOutputGain(30), 28.0f);
    EXPECT_EQ(shownOutputGain(-25), -28.0f);
    EXPECT_EQ(shownOutputGain(24), 24.0f);
}
