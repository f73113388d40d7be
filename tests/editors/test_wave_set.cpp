// The wave-set arithmetic without a view: the segment curve and its
// neighbours, rendering and reduction, point, sample and wave operations,
// and blocks that arrive broken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "editors/QV_WaveSet.h"

namespace {

using Segment = QV_WaveSet::Segment;

// A wave set whose waves are told apart by every value: element i of wave w
// is w + i / 100 (levels, shapes and x alike), or w / 16 + i / 1000 samples.
QV_WaveSet taggedSet(int32_t mode)
{
    QV_WaveSet set;
    set.mode = mode;
    for (int32_t w = 0; w < 16; ++w) {
        for (int32_t i = 0; i < 32; ++i) {
            const float v = static_cast<float>(w) + static_cast<float>(i) / 100.0f;
            // x, the negated level and the two shape factors 2 and 3 keep the four arrays apart
            // even for the same wave and index.
            set.curve.pointX[w][i] = v;
            set.curve.pointLevel[w][i] = -v;
            set.curve.entryShape[w][i] = v * 2.0f;
            set.curve.exitShape[w][i] = v * 3.0f;
        }
        for (int32_t i = 0; i < 128; ++i)
            set.samples.samples[w][i] = static_cast<float>(w) / 16.0f + static_cast<float>(i) / 1000.0f;
    }
    return set;
}

// Whether wave a of one set holds exactly wave b of another in the form.
bool sameWave(const QV_WaveSet& x, int32_t a, const QV_WaveSet& y, int32_t b, bool samples)
{
    // memcmp compares bits, so the match is exact. The curve form compares all 32 entries of each
    // array, used or not.
    if (samples) return std::memcmp(x.samples.samples[a], y.samples.samples[b], sizeof x.samples.samples[0]) == 0;
    return std::memcmp(x.curve.pointX[a], y.curve.pointX[b], sizeof x.curve.pointX[0]) == 0 &&
           std::memcmp(x.curve.pointLevel[a], y.curve.pointLevel[b], sizeof x.curve.pointLevel[0]) == 0 &&
           std::memcmp(x.curve.entryShape[a], y.curve.entryShape[b], sizeof x.curve.entryShape[0]) == 0 &&
           std::memcmp(x.curve.exitShape[a], y.curve.exitShape[b], sizeof x.curve.exitShape[0]) == 0;
}

TEST(WaveSetCurve, ShapesBendTheSegment)
{
    struct Case
    {
        const char* what;
        Segment s;
        float t, expected;
    };
    // A shape of 1/3 at both ends gives the smooth curve, and 0 gives a straight one.
    const float smooth = 1.0f / 3.0f;
    // Straight at t 0.25: 0.2 + 0.25 × (0.6 − 0.2) = 0.3. Smooth at t 0.25 follows 0.5 × (t + 3t²
    // − 2t³) for the points 0, 0, 1, 1, which gives 0.5 × (0.25 + 0.1875 − 0.03125) = 0.203125.
    const Case cases[] = {
        // Straight: the line between the ends whatever the neighbours.
        {"straight", {0, 0.2f, 1, 0.6f, -1, 1, 0, 0}, 0.25f, 0.3f},
        {"straight", {0, 0.2f, 1, 0.6f, -1, 1, 0, 0}, 0.75f, 0.5f},
        // Smooth: the Catmull-Rom spline through 0, 0, 1, 1.
        {"smooth", {0, 0, 1, 1, 0, 1, smooth, smooth}, 0.25f, 0.203125f},
        {"smooth", {0, 0, 1, 1, 0, 1, smooth, smooth}, 0.5f, 0.5f},
        // Peaks: between two zeros with neighbours at 1 the segment bulges.
        {"peak", {0, 0, 1, 0, 1, 1, -1, -1}, 0.5f, 0.375f},
        {"peak", {0, 0, 1, 0, 1, 1, -1, -1}, 0.25f, 0.28125f},
        // Whatever the shapes, the ends are met.
        {"end A", {0, -0.4f, 1, 0.7f, 0.9f, -0.3f, -1, smooth}, 0.0f, -0.4f},
        {"end B", {0, -0.4f, 1, 0.7f, 0.9f, -0.3f, -1, smooth}, 1.0f, 0.7f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(QV_WaveSet::curveLevel(c.s, c.t), c.expected, 1e-6f) << c.what << " at t " << c.t;
}

TEST(WaveSetCurve, NeighboursFollowUseAndMode)
{
    QV_WaveSet set;
    const float levels[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int32_t i = 0; i < 4; ++i) {
        // Wave 0 has points at x 0, 0.25, 0.5 and 0.75 with levels 0.1 to 0.4, so the last segment
        // runs from 0.75 to x 1.
        set.curve.pointX[0][i] = 0.25f * static_cast<float>(i);
        set.curve.pointLevel[0][i] = levels[i];
    }
    using W = QV_WaveSet;
    struct Case
    {
        int32_t use, mode, segment;
        float previous, next, endLevel;
    };
    // Segment 0 starts at point 0, 2 ends at the last point, 3 runs to the end.
    const Case cases[] = {
        {W::k_drawing, W::k_closed, 0, 0.4f, 0.3f, 0.2f},   {W::k_drawing, W::k_open, 0, 0.1f, 0.3f, 0.2f},
        {W::k_insertion, W::k_closed, 0, 0.4f, 0.3f, 0.2f}, {W::k_insertion, W::k_open, 0, 0.1f, 0.3f, 0.2f},
        {W::k_rendering, W::k_closed, 0, 0.4f, 0.3f, 0.2f}, {W::k_rendering, W::k_open, 0, 0.4f, 0.3f, 0.2f},
        {W::k_drawing, W::k_closed, 1, 0.1f, 0.4f, 0.3f},   {W::k_rendering, W::k_open, 1, 0.1f, 0.4f, 0.3f},
        {W::k_drawing, W::k_closed, 2, 0.2f, 0.2f, 0.4f},   {W::k_drawing, W::k_open, 2, 0.2f, 1.0f, 0.4f},
        {W::k_insertion, W::k_closed, 2, 0.2f, 0.1f, 0.4f}, {W::k_insertion, W::k_open, 2, 0.2f, 0.0f, 0.4f},
        {W::k_rendering, W::k_closed, 2, 0.2f, 0.1f, 0.4f}, {W::k_rendering, W::k_open, 2, 0.2f, 1.0f, 0.4f},
        {W::k_drawing, W::k_closed, 3, 0.3f, 0.2f, 0.1f},   {W::k_drawing, W::k_open, 3, 0.3f, 1.0f, 1.0f},
        {W::k_insertion, W::k_closed, 3, 0.3f, 0.2f, 0.1f}, {W::k_insertion, W::k_open, 3, 0.3f, 0.0f, 0.0f},
        {W::k_rendering, W::k_closed, 3, 0.3f, 0.0f, 0.1f}, {W::k_rendering, W::k_open, 3, 0.3f, 1.0f, 1.0f},
    };
    // In closed mode every use takes 0.4 as segment 0's previous level and ends segment 3 on point
    // 0's 0.1. Open mode ends segment 3 at 1.0 for drawing and rendering and at 0.0 for insertion,
    // and only rendering still takes the wrapped 0.4 as segment 0's previous.
    for (const Case& c : cases) {
        set.mode = c.mode;
        const Segment s = set.segment(0, c.segment, static_cast<QV_WaveSet::Use>(c.use));
        EXPECT_FLOAT_EQ(s.previous, c.previous) << "use " << c.use << " mode " << c.mode << " seg " << c.segment;
        EXPECT_FLOAT_EQ(s.next, c.next) << "use " << c.use << " mode " << c.mode << " seg " << c.segment;
        EXPECT_FLOAT_EQ(s.yB, c.endLevel) << "use " << c.use << " mode " << c.mode << " seg " << c.segment;
    }
    set.mode = QV_WaveSet::k_closed;
    // Even in closed mode, segment 3 reaches x 1.0 rather than point 0's x 0.
    EXPECT_FLOAT_EQ(set.segment(0, 3, QV_WaveSet::k_drawing).xB, 1.0f);
}

TEST(WaveSetRender, PointFormRendersNegatedLevelsSegmentBySegment)
{
    QV_WaveSet set; // 4 points (0, 0), (0.1, 0.5), (0.5, 0), (0.9, -0.5), straight
    // Output k stands for x = k / 256, and each segment starts at the truncated position of its
    // first point.
    const float* out = set.renderWave(0);
    struct Case
    {
        int32_t k;
        float value;
    };
    // Segment 1 starts at trunc(25.6) = 25 with point 1's level.
    const Case cases[] = {{0, 0.0f}, {25, -0.5f}, {128, 0.0f}, {230, 0.5f}, {243, 0.25f}};
    // Segment 3 starts at trunc(0.9 × 256) = 230 with 0.5 and ends at 256 on 0. At 243 it is
    // halfway by index, (243 − 230) / 26 = 0.5, which gives 0.25.
    for (const Case& c : cases) EXPECT_NEAR(out[c.k], c.value, 1e-5f) << "value " << c.k;

    set.mode = QV_WaveSet::k_samples;
    set.samples.samples[0][127] = 0.75f;
    set.samples.samples[0][126] = -0.25f;
    out = set.renderWave(0);
    // The sample form is copied without negation, unlike the point form.
    EXPECT_FLOAT_EQ(out[255], -0.25f); // trunc(255 x 127 / 256) = 126
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST(WaveSetRender, ReductionKeepsTheLargestMagnitudeWithItsSign)
{
    QV_WaveSet set;
    set.mode = QV_WaveSet::k_samples;
    set.samples.samples[4][64] = -0.8f;
    set.samples.samples[4][65] = 0.3f;
    const float* out = set.getWaveSamples(4, 20);
    std::vector<float> reduced(out, out + 20);
    int32_t spikes = 0;
    for (float v : reduced) {
        if (v == -0.8f) {
            ++spikes;
        } else {
            EXPECT_EQ(v, 0.0f);
        }
    }
    // Sample 65's 0.3 renders at 132 and 133, since trunc(132 × 127 / 256) = 65, inside the
    // spike's output. It loses to the larger magnitude, so no output holds 0.3 and exactly one
    // holds −0.8.
    EXPECT_EQ(spikes, 1);
    // Groups of 12 or 13 values: the spike, rendered at 130 and 131, falls in
    // output 10.
    EXPECT_EQ(reduced[10], -0.8f);
}

TEST(WaveSetBlocks, BrokenBlockIsHeldInsideItsArrays)
{
    // A block from a preset: 200 points, every x far outside 0..1, and more
    // bytes than the block holds.
    std::vector<uint8_t> bytes(9000, 0);
    QV_WaveSetBlock broken{};
    for (auto& row : broken.pointX)
        for (float& x : row) x = 7.5f;
    for (auto& row : broken.pointLevel)
        for (float& y : row) y = 0.25f;
    broken.pointCount = 200;
    std::memcpy(bytes.data(), &broken, sizeof broken);
    // The byte after the block lies beyond its end, and receiveCurve is given all 9000 bytes.
    bytes[sizeof broken] = 0xAB;

    QV_WaveSet set;
    set.receiveCurve(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The count of 200 is held to the maximum of 32.
    EXPECT_EQ(set.count(), 32);
    const float* out = set.renderWave(3);
    // With every x at 7.5, rendering wave 3 must still give finite values at all k_renderSize
    // outputs.
    for (int32_t k = 0; k < QV_WaveSet::k_renderSize; ++k) ASSERT_TRUE(std::isfinite(out[k])) << k;
    set.getWaveSamples(3, 20);

    broken.pointCount = -7;
    set.receiveCurve(&broken, sizeof broken);
    // A negative count is raised to the minimum of 4.
    EXPECT_EQ(set.count(), 4);

    // A smaller parameter copies only its own bytes.
    QV_WaveSet part;
    const float x0 = part.curve.pointX[0][1];
    float first[1] = {0.5f};
    // Four bytes reach only pointX[0][0], the first value of the block.
    part.receiveCurve(first, sizeof first);
    EXPECT_EQ(part.curve.pointX[0][0], 0.5f);
    EXPECT_EQ(part.curve.pointX[0][1], x0);
}

TEST(WaveSetBlocks, ModeValues)
{
    const struct
    {
        float value;
        int32_t mode;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 0}, {0.95f, 1}, {-3, 0}, {NAN, 0}};
    // Values round to the nearest mode, so 0.95 gives 1, and 3 still gives 2. 4, negative values
    // and NaN fall back to 0.
    for (const auto& c : cases) EXPECT_EQ(QV_WaveSet::modeFromValue(c.value), c.mode) << c.value;
}

TEST(WaveSetPoints, InsertionClampsXAndKeepsTheOtherWavesShapes)
{
    struct Case
    {
        float x, expectedX;
        int32_t index;
    };
    // The default points sit at x 0, 0.1, 0.5 and 0.9. So 1.2 is held to 0.999 after the last
    // point (index 4), −0.5 to 0.001 after point 0 (index 1), and 0.3 lands between 0.1 and 0.5
    // (index 2).
    const Case cases[] = {{1.2f, 0.999f, 4}, {-0.5f, 0.001f, 1}, {0.3f, 0.3f, 2}, {0.05f, 0.05f, 1}};
    for (const Case& c : cases) {
        QV_WaveSet set;
        set.currentWave = 3;
        // Every wave its own smooth, peaked or straight curve.
        for (int32_t w = 0; w < 16; ++w)
            for (int32_t i = 0; i < 4; ++i) {
                set.curve.pointLevel[w][i] = std::sin(static_cast<float>(w + 3 * i));
                set.curve.exitShape[w][i] = static_cast<float>(w % 3) / 3.0f - 0.3f;
                set.curve.entryShape[w][i] = w % 2 ? 1.0f / 3.0f : -1.0f;
            }
        float before[16];
        // Levels are read at the clamped x before insertion, so every wave except the current one
        // must keep its curve through the new point.
        for (int32_t w = 0; w < 16; ++w) before[w] = set.levelAt(w, c.expectedX, QV_WaveSet::k_insertion);
        set.select(2);
        ASSERT_TRUE(set.insertPoint(c.x, 0.75f));
        EXPECT_EQ(set.count(), 5);
        for (int32_t w = 0; w < 16; ++w) {
            EXPECT_FLOAT_EQ(set.curve.pointX[w][c.index], c.expectedX) << "x " << c.x << " wave " << w;
            const float expected = w == 3 ? 0.75f : before[w];
            EXPECT_NEAR(set.curve.pointLevel[w][c.index], expected, 1e-5f) << "x " << c.x << " wave " << w;
            EXPECT_EQ(set.curve.entryShape[w][c.index], 0.0f);
        }
        // On a straight wave the new point lies on the line between its
        // neighbours.
        if (c.x == 0.3f) {
            QV_WaveSet straight;
            straight.insertPoint(0.3f, 0.0f);
            EXPECT_FLOAT_EQ(straight.curve.pointLevel[5][2], 0.25f); // halfway from 0.5 to 0
        }
        // The new point is the only selected one, wherever it landed.
        EXPECT_EQ(set.numSelected, 1);
        EXPECT_TRUE(set.isSelected(c.index)) << c.x;
    }
}

TEST(WaveSetPoints, CountStaysBetweenFourAndThirtyTwo)
{
    QV_WaveSet set;
    // The default set has the minimum of four points, so none can be removed.
    EXPECT_FALSE(set.canRemove());
    EXPECT_FALSE(set.removePoint(2));
    EXPECT_EQ(set.count(), 4);
    // 28 insertions at x 0.17 to 0.98, in steps of 0.03, fill all 32 places.
    for (int32_t n = 4; n < 32; ++n) ASSERT_TRUE(set.insertPoint(0.05f + 0.03f * static_cast<float>(n), 0.0f));
    EXPECT_EQ(set.count(), 32);
    EXPECT_FALSE(set.canInsert());
    EXPECT_FALSE(set.insertPoint(0.5f, 0.0f));
    EXPECT_EQ(set.count(), 32);

    // Removal moves the point behind the used ones in every wave.
    QV_WaveSet five;
    five.insertPoint(0.7f, 0.1f); // lands at index 3
    five.select(1);
    // Point 3 at x 0.7 goes. The point at 0.9 moves back to index 3, and 0.7 is kept at index 4,
    // past the four used points.
    ASSERT_TRUE(five.removePoint(3));
    EXPECT_EQ(five.count(), 4);
    for (int32_t w = 0; w < 16; ++w) {
        EXPECT_FLOAT_EQ(five.curve.pointX[w][3], 0.9f);
        EXPECT_FLOAT_EQ(five.curve.pointX[w][4], 0.7f);
    }
    // The selection of point 1 survives the removal.
    EXPECT_EQ(five.numSelected, 1);
    // Index 9 lies beyond the four used points.
    EXPECT_FALSE(five.removePoint(9));
}

TEST(WaveSetPoints, CommandsOnTheCurrentWave)
{
    QV_WaveSet set;
    set.currentWave = 2;
    set.select(1);
    // Only the selected point of the current wave changes, entry and exit shape alike.
    set.setShapes(1.0f / 3.0f);
    EXPECT_FLOAT_EQ(set.curve.entryShape[2][1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(set.curve.exitShape[2][1], 1.0f / 3.0f);
    EXPECT_EQ(set.curve.exitShape[2][2], 0.0f);
    EXPECT_EQ(set.curve.exitShape[1][1], 0.0f);
    set.clearSelection();
    set.setShapes(-1.0f); // nothing selected: all 32 entries
    for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(set.curve.exitShape[2][i], -1.0f) << i;

    // The four points spread evenly at x = i / 4.
    set.distribute();
    EXPECT_FLOAT_EQ(set.curve.pointX[2][0], 0.0f);
    EXPECT_FLOAT_EQ(set.curve.pointX[2][1], 0.25f);
    EXPECT_FLOAT_EQ(set.curve.pointX[2][3], 0.75f);

    // Fewer than three selected: everything takes point 0's level.
    set.curve.pointLevel[2][0] = -0.4f;
    ASSERT_TRUE(set.clearOrLineUp());
    for (int32_t i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(set.curve.pointLevel[2][i], -0.4f);

    // Three selected: the middle one goes onto the line between the others.
    const float levels[4] = {0.9f, -0.5f, 0.7f, 0.5f};
    std::memcpy(set.curve.pointLevel[2], levels, sizeof levels);
    set.select(1);
    set.select(2);
    set.select(3);
    // After distribute, points 1 to 3 sit at 0.25, 0.5 and 0.75. So point 2, halfway between −0.5
    // and 0.5, gets 0.
    ASSERT_TRUE(set.clearOrLineUp());
    EXPECT_FLOAT_EQ(set.curve.pointLevel[2][1], -0.5f);
    EXPECT_FLOAT_EQ(set.curve.pointLevel[2][2], 0.0f);
    EXPECT_FLOAT_EQ(set.curve.pointLevel[2][3], 0.5f);
    // Starting at point 0 the selected points take its level.
    set.select(0);
    ASSERT_TRUE(set.clearOrLineUp());
    // Point 3 thus goes from 0.5 to point 0's 0.9.
    EXPECT_FLOAT_EQ(set.curve.pointLevel[2][3], 0.9f);
    // A selection count that no flag backs is refused.
    set.clearSelection();
    set.numSelected = 3;
    EXPECT_FALSE(set.clearOrLineUp());
}

TEST(WaveSetSamples, FiltersKeepThePeakAndLeaveSilenceAlone)
{
    QV_WaveSet set;
    set.currentWave = 5;
    // On a silent wave each filter leaves every sample at 0.
    set.blur();
    set.sharpen();
    set.maximize();
    for (float v : set.samples.samples[5]) EXPECT_EQ(v, 0.0f);

    // A spike at the wrapped end spreads to both neighbours, peak kept.
    set.samples.samples[5][0] = -0.6f;
    set.blur();
    const float* v = set.samples.samples[5];
    EXPECT_FLOAT_EQ(v[0], -0.6f);
    // On the wrapped wave, sample 0's neighbours are 127 and 1, so both get the same share, and
    // 126 is reached too.
    EXPECT_NEAR(v[127], v[1], 1e-6f);
    EXPECT_LT(v[127], 0.0f);
    EXPECT_LT(v[126], 0.0f);

    set.samples.samples[5][10] = 0.2f;
    set.maximize();
    float hi = -2.0f, lo = 2.0f;
    for (float s : set.samples.samples[5]) {
        hi = s > hi ? s : hi;
        lo = s < lo ? s : lo;
    }
    // The negative −0.6 and the positive 0.2 both reach full scale. One common gain would leave
    // 0.2 at 0.2 / 0.6 = 1/3.
    EXPECT_FLOAT_EQ(hi, 1.0f);
    EXPECT_FLOAT_EQ(lo, -1.0f);
}

TEST(WaveSetWaves, MoveDuplicateAndMorphInBothForms)
{
    for (const bool samples : {false, true}) {
        const int32_t mode = samples ? QV_WaveSet::k_samples : QV_WaveSet::k_closed;
        const QV_WaveSet::Changed changed = samples ? QV_WaveSet::k_samplesChanged : QV_WaveSet::k_curveChanged;
        const QV_WaveSet original = taggedSet(mode);

        QV_WaveSet moved = original;
        // Moving 2 to 5 shifts 3, 4 and 5 down one place and leaves 6 alone. The return names the
        // form that changed.
        EXPECT_EQ(moved.moveWave(2, 5), changed);
        EXPECT_TRUE(sameWave(moved, 5, original, 2, samples));
        for (int32_t w = 2; w < 5; ++w) EXPECT_TRUE(sameWave(moved, w, original, w + 1, samples)) << w;
        EXPECT_TRUE(sameWave(moved, 6, original, 6, samples));
        // The other form is not touched.
        EXPECT_TRUE(sameWave(moved, 5, original, 5, !samples));
        // On the moved set, wave 6 still holds original 6. Moving it to 1 pushes original 1 to 2.
        EXPECT_EQ(moved.moveWave(6, 1), changed);
        EXPECT_TRUE(sameWave(moved, 1, original, 6, samples));
        EXPECT_TRUE(sameWave(moved, 2, original, 1, samples));

        QV_WaveSet copied = original;
        EXPECT_EQ(copied.duplicateWave(7, 2), changed);
        EXPECT_TRUE(sameWave(copied, 2, original, 7, samples));
        // The source wave keeps its content.
        EXPECT_TRUE(sameWave(copied, 7, original, 7, samples));
        EXPECT_EQ(copied.duplicateWave(4, 4), QV_WaveSet::k_none);
        // A copy onto itself, or to 16 (beyond waves 0 to 15), changes nothing.
        EXPECT_EQ(copied.duplicateWave(4, 16), QV_WaveSet::k_none);

        QV_WaveSet morphed = original;
        // Adjacent or equal waves have nothing between them to morph, and the memcmp checks
        // confirm that neither form changed.
        EXPECT_EQ(morphed.morphWaves(3, 4), QV_WaveSet::k_none);
        EXPECT_EQ(morphed.morphWaves(5, 5), QV_WaveSet::k_none);
        EXPECT_EQ(std::memcmp(&morphed.curve, &original.curve, sizeof original.curve), 0);
        EXPECT_EQ(std::memcmp(&morphed.samples, &original.samples, sizeof original.samples), 0);
        EXPECT_EQ(morphed.morphWaves(9, 5), changed);
        for (int32_t k = 6; k <= 8; ++k) {
            // Waves 6 to 8 blend from 5 to 9 with f = 1/4, 1/2 and 3/4. For the curve, exit shapes
            // 3 × 5.30 = 15.9 and 3 × 9.30 = 27.9 give wave 7 the value 21.9.
            const float f = static_cast<float>(k - 5) / 4.0f;
            if (samples) {
                const float a = original.samples.samples[5][17], b = original.samples.samples[9][17];
                EXPECT_NEAR(morphed.samples.samples[k][17], a + (b - a) * f, 1e-6f) << k;
            } else {
                const float a = original.curve.exitShape[5][30], b = original.curve.exitShape[9][30];
                EXPECT_NEAR(morphed.curve.exitShape[k][30], a + (b - a) * f, 1e-5f) << k;
            }
        }
        // The far end of the morph keeps its content.
        EXPECT_TRUE(sameWave(morphed, 9, original, 9, samples));
    }
}

} // namespace
