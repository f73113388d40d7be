// The envelope block and its operations, without a view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "editors/QV_MultiStageEnvelope.h"
#include "support/LogCapture.h"

namespace {

using Envelope = QV_MultiStageEnvelope;

// Each row inserts into a fresh default envelope: 16 segments, each point at an x equal to its
// index, and a loop of 4..12. The expected index is where x falls in the chain. For x 3.5 the
// point lands at index 4, between x 3 and x 4. Both loop markers sit at or after 4, so they move
// up to 5 and 13.
TEST(MultiStageEnvelope, InsertingFollowsTheChainAndMovesTheLoop)
{
    // storedX and storedLevel are what the point holds after insertion. The past-the-end row shows
    // x capped at 128 and level at 1. The before-the-start row shows both raised to 0.
    const struct
    {
        float x, level;
        int32_t index;
        float storedX, storedLevel;
        int32_t loopStart, loopEnd;
    } cases[] = {
        {3.5f, 0.25f, 4, 3.5f, 0.25f, 5, 13},    // between points 3 and 4
        {200.0f, 2.0f, 17, 128.0f, 1.0f, 4, 12}, // past the end: limited, after the last point
        {-1.0f, -1.0f, 1, 0.0f, 0.0f, 5, 13},    // before the start: never before point 0
        {12.0f, 0.5f, 13, 12.0f, 0.5f, 4, 12},   // on the loop end: after it, the loop stays
    };
    for (const auto& c : cases) {
        Envelope env;
        // The point just before the expected slot gets distinct shapes, so the checks below can
        // tell that the new point copies them.
        env.point(c.index - 1).shapeA = 0.25f;
        env.point(c.index - 1).shapeB = -0.75f;
        // A copy of the point about to be displaced, compared after insertion to show it moved one
        // slot up.
        const QV_MSEGPoint follower = env.point(c.index);
        EXPECT_EQ(env.insertPoint(c.x, c.level), c.index) << c.x;
        EXPECT_EQ(env.numSegments(), 17) << c.x;
        EXPECT_FLOAT_EQ(env.point(c.index).x, c.storedX) << c.x;
        EXPECT_FLOAT_EQ(env.point(c.index).level, c.storedLevel) << c.x;
        EXPECT_FLOAT_EQ(env.point(c.index).shapeA, 0.25f) << "the shapes of the point before, " << c.x;
        EXPECT_FLOAT_EQ(env.point(c.index).shapeB, -0.75f) << c.x;
        // At index 17 the point is appended after the old last point, so there is no displaced
        // follower to compare.
        if (c.index <= 16) {
            EXPECT_FLOAT_EQ(env.point(c.index + 1).x, follower.x) << "the rest moved up, " << c.x;
        }
        EXPECT_EQ(env.block.loopStart, c.loopStart) << c.x;
        EXPECT_EQ(env.block.loopEnd, c.loopEnd) << c.x;
    }

    // numSegments 32 fills the block's 33 points, so insertion must return -1 and leave every byte
    // of the block as it was.
    Envelope full;
    full.block.numSegments = 32;
    const QV_MSEGBlock before = full.block;
    EXPECT_EQ(full.insertPoint(5.5f, 0.5f), -1);
    EXPECT_EQ(std::memcmp(&before, &full.block, sizeof before), 0) << "a full chain takes no point";
}

// Defaults as above: 16 segments, points at x equal to index, loop 4..12. Deleting a point below a
// loop marker pulls that marker down by one. Deleting the marker's own point moves it to the
// previous point, so 6..6 minus point 6 gives 5..5.
TEST(MultiStageEnvelope, DeletingKeepsTheLoopInOrder)
{
    const struct
    {
        int32_t loopStart, loopEnd, index;
        bool deleted;
        int32_t newStart, newEnd;
    } cases[] = {
        {4, 12, 0, false, 4, 12},  // point 0 stays
        {4, 12, 12, true, 4, 11},  // the loop end moves back to the previous point
        {4, 12, 2, true, 3, 11},   // before the loop: both follow
        {4, 12, 8, true, 4, 11},   // inside the loop
        {6, 6, 3, true, 5, 5},     // start = end stays equal
        {6, 6, 6, true, 5, 5},     // the shared point itself
        {4, 12, 17, false, 4, 12}, // past the chain
    };
    for (const auto& c : cases) {
        Envelope env;
        env.block.loopStart = c.loopStart;
        env.block.loopEnd = c.loopEnd;
        EXPECT_EQ(env.deletePoint(c.index), c.deleted) << c.index;
        // A refused deletion, of point 0 or of an index past point 16, leaves the count at 16.
        EXPECT_EQ(env.numSegments(), c.deleted ? 15 : 16) << c.index;
        EXPECT_EQ(env.block.loopStart, c.newStart) << c.loopStart << ".." << c.loopEnd << " minus " << c.index;
        EXPECT_EQ(env.block.loopEnd, c.newEnd) << c.loopStart << ".." << c.loopEnd << " minus " << c.index;
        if (c.deleted) {
            // Default x equals the index, so the point now at that index holds index + 1. The
            // removed record sits unchanged at point 16, one past the shortened chain.
            EXPECT_FLOAT_EQ(env.point(c.index).x, float(c.index + 1)) << "the next point took its place";
            EXPECT_FLOAT_EQ(env.point(16).x, float(c.index)) << "the record went to the end whole";
        }
    }

    // With one segment the chain has only points 0 and 1, and removing point 1 must be refused.
    Envelope two;
    two.block.numSegments = 1;
    EXPECT_FALSE(two.deletePoint(1)) << "one segment is the least an envelope has";
}

TEST(MultiStageEnvelope, SpacingAndQuantising)
{
    // Point 0 keeps its default x of 0, so the chain spans 0..10 over 4 segments.
    Envelope env;
    env.block.numSegments = 4;
    env.point(1).x = 1.0f;
    env.point(2).x = 6.0f;
    env.point(3).x = 9.5f;
    env.point(4).x = 10.0f;
    // Even spacing keeps the ends and spreads the inner points: 10 / 4 gives steps of 2.5.
    ASSERT_TRUE(env.evenSpacing());
    const float even[] = {0.0f, 2.5f, 5.0f, 7.5f, 10.0f};
    for (int32_t k = 0; k <= 4; ++k) EXPECT_FLOAT_EQ(env.point(k).x, even[k]) << k;

    // Unit spacing puts each point k at x = k, whatever the spacing was before.
    env.unitSpacing();
    for (int32_t k = 0; k <= 4; ++k) EXPECT_FLOAT_EQ(env.point(k).x, float(k)) << k;

    // One segment has no inner points, so the call reports false and point 1 stays at 7.
    Envelope single;
    single.block.numSegments = 1;
    single.point(1).x = 7.0f;
    EXPECT_FALSE(single.evenSpacing());
    EXPECT_FLOAT_EQ(single.point(1).x, 7.0f);

    // A snap value n rounds to the nearest 1/n, and 0 means off. Row one: 1.13 * 4 = 4.52 rounds
    // to 5, giving 1.25, and 0.52 * 12 = 6.24 rounds to 6, giving 0.5. Row four: 127.9 * 3 = 383.7
    // rounds to 384, giving 128, and 0.99 * 48 rounds to 48, giving 1. Both results stay at the
    // range limits.
    const struct
    {
        float x, level;
        int32_t unitSnap, valueSnap;
        float wantX, wantLevel;
    } snaps[] = {
        {1.13f, 0.52f, 4, 12, 1.25f, 0.5f},
        {1.13f, 0.5f, 0, 12, 1.13f, 0.5f},    // unit snap off leaves x alone
        {1.13f, 0.52f, 4, 0, 1.25f, 0.52f},   // value snap off leaves the level alone
        {127.9f, 0.99f, 3, 48, 128.0f, 1.0f}, // rounding up stays inside the range
    };
    for (const auto& s : snaps) {
        Envelope q;
        q.block.numSegments = 1;
        q.point(1) = {s.x, s.level, 0.0f, 0.0f};
        q.quantise(s.unitSnap, s.valueSnap);
        EXPECT_NEAR(q.point(1).x, s.wantX, 1e-5f) << s.x << " snap " << s.unitSnap;
        EXPECT_NEAR(q.point(1).level, s.wantLevel, 1e-5f) << s.level << " snap " << s.valueSnap;
    }
}

// Only points 0..2 are in use, so point 3 must keep x 3 and level 0 through both commands.
TEST(MultiStageEnvelope, WholeEnvelopeCommandsTouchOnlyPointsInUse)
{
    Envelope env;
    env.block.numSegments = 2;
    env.point(1).level = 0.25f;
    // Doubling takes point 2 from x 2 to 4. The flip maps level 0.25 to 0.75. Halving then brings
    // x back to 2.
    env.doubleSize();
    env.upsideDown();
    EXPECT_FLOAT_EQ(env.point(2).x, 4.0f);
    EXPECT_FLOAT_EQ(env.point(1).level, 0.75f);
    EXPECT_FLOAT_EQ(env.point(3).x, 3.0f) << "points past the chain are left alone";
    EXPECT_FLOAT_EQ(env.point(3).level, 0.0f);
    env.halfSize();
    EXPECT_FLOAT_EQ(env.point(2).x, 2.0f);
}

// The word packs the drag mode in the low byte, the unit snap in the second byte and the value
// snap in the third. Modes above 2, such as 3, 7 and 0xff, read back as 2. In 0x7fff7fff the
// second byte 0x7f gives 127, and the third byte 0xff also comes out as 127.
TEST(MultiStageEnvelope, SettingsWord)
{
    const struct
    {
        int32_t word, mode, unitSnap, valueSnap;
    } cases[] = {
        {7, 2, 0, 0},
        {3, 2, 0, 0},
        {1 | (4 << 8) | (12 << 16), 1, 4, 12},
        {0x7fff7fff, 2, 127, 127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Envelope::dragModeOf(c.word), c.mode) << c.word;
        EXPECT_EQ(Envelope::unitSnapOf(c.word), c.unitSnap) << c.word;
        EXPECT_EQ(Envelope::valueSnapOf(c.word), c.valueSnap) << c.word;
    }
    Envelope env;
    env.storeSettings(2, 8, 48);
    // storeSettings uses the same layout: 2 + 8 * 256 + 48 * 65536.
    EXPECT_EQ(env.block.settings, 2 + 8 * 256 + 48 * 65536);
}

// Each row is named for the shape with the larger magnitude and its sign. When the magnitudes are
// equal, as in the last row, B decides. Every deciding value here has magnitude 0.5, matching the
// halfway pull.
TEST(MultiStageEnvelope, CurveIsPulledByTheDominantShape)
{
    // From (0, 0) to (1, 1); control points at the thirds of the chord,
    // pulled by half the way toward the corner the table names.
    const QV_Point third{1.0f / 3.0f, 1.0f / 3.0f};
    const QV_Point twoThirds{2.0f / 3.0f, 2.0f / 3.0f};
    // Returns the point halfway from p to corner.
    auto toward = [](QV_Point p, QV_Point corner) {
        return QV_Point{p.x + (corner.x - p.x) * 0.5f, p.y + (corner.y - p.y) * 0.5f};
    };
    const QV_Point topLeft{0, 1};     // (x0, y1)
    const QV_Point bottomRight{1, 0}; // (x1, y0)
    const struct
    {
        const char* row;
        float a, b;
        QV_Point p1, p2;
    } rows[] = {
        {"A >= 0", 0.5f, 0.0f, toward(third, topLeft), toward(twoThirds, bottomRight)},
        {"A < 0", -0.5f, 0.2f, toward(third, bottomRight), toward(twoThirds, topLeft)},
        {"B >= 0", 0.2f, 0.5f, toward(third, bottomRight), toward(twoThirds, bottomRight)},
        {"B < 0 (equal magnitudes)", 0.5f, -0.5f, toward(third, topLeft), toward(twoThirds, topLeft)},
    };
    for (const auto& r : rows) {
        const QV_MSEGCurve curve = Envelope::buildSegmentCurve({0, 0}, {1, 1}, r.a, r.b);
        for (float t : {0.25f, 0.5f, 1.0f}) {
            const float u = 1.0f - t;
            // A cubic Bezier whose start P0 is the origin, so its term drops out. Its end P3 is
            // (1, 1), which contributes t cubed, so at t = 1 both coordinates are 1.
            const float wantX = 3 * u * u * t * r.p1.x + 3 * u * t * t * r.p2.x + t * t * t;
            const float wantY = 3 * u * u * t * r.p1.y + 3 * u * t * t * r.p2.y + t * t * t;
            const QV_Point at = curve.at(t);
            EXPECT_NEAR(at.x, wantX, 1e-4f) << r.row << " t " << t;
            EXPECT_NEAR(at.y, wantY, 1e-4f) << r.row << " t " << t;
        }
    }
}

// load limits the count to 0..32 and the loop markers to 0..count, and moves a start that lies
// past the end down to the end. 1000 segments with loop -5..99 become 32 with 0..32, and 8 with
// 6..3 becomes 3..3.
TEST(MultiStageEnvelope, ReceivedCountsAreCheckedAndForeignWordsCarried)
{
    const struct
    {
        int32_t n, loopStart, loopEnd;
        int32_t wantN, wantStart, wantEnd;
    } cases[] = {
        {1000, -5, 99, 32, 0, 32}, {-3, 0, 0, 0, 0, 0},
        {8, 6, 3, 8, 3, 3}, // the wrong order: the start moves to the end
        {8, 2, 9, 8, 2, 8},        {16, 4, 12, 16, 4, 12},
    };
    for (const auto& c : cases) {
        qv_test::LogCapture log;
        QV_MSEGBlock incoming = Envelope().block;
        // Fields the envelope code does not use get marker values, to show that load and every
        // later operation carry them through.
        incoming.word0 = 0x12345678;
        incoming.words5to7[2] = -77;
        incoming.numSegments = c.n;
        incoming.loopStart = c.loopStart;
        incoming.loopEnd = c.loopEnd;
        Envelope env;
        // The last argument numbers the envelope in the log line, which appears only when some
        // value had to be changed.
        env.load(&incoming, sizeof incoming, 2);
        EXPECT_EQ(env.numSegments(), c.wantN) << c.n;
        EXPECT_EQ(env.block.loopStart, c.wantStart) << c.n;
        EXPECT_EQ(env.block.loopEnd, c.wantEnd) << c.n;
        const bool mended = c.n != c.wantN || c.loopStart != c.wantStart || c.loopEnd != c.wantEnd;
        EXPECT_EQ(qv_test::LogCapture::has("envelope 2:"), mended) << c.n;

        // Every operation stays inside the 33 points (the sanitizers watch).
        env.insertPoint(64.0f, 0.5f);
        env.deletePoint(env.numSegments());
        env.quantise(4, 12);
        env.doubleSize();
        env.upsideDown();
        env.evenSpacing();
        // Builds and samples each in-use segment's curve once, up to the last point.
        for (int32_t k = 0; k < env.numSegments(); ++k) (void)env.segmentCurve(k).at(0.5f);
        EXPECT_EQ(env.block.word0, 0x12345678) << "word 0 belongs to the engine";
        EXPECT_EQ(env.block.words5to7[2], -77);
    }

    // A smaller block replaces only its own bytes.
    Envelope env;
    // A 40-byte buffer whose first five words form a header (3 segments, loop 1..2, settings
    // 0x0102), with the rest zero.
    std::vector<uint8_t> small(40, 0);
    const int32_t header[5] = {9, 3, 1, 2, 0x0102};
    std::memcpy(small.data(), header, sizeof header);
    // Only the 40 given bytes replace the block's own, so point 1 keeps its default x of 1.
    env.load(small.data(), small.size(), 0);
    EXPECT_EQ(env.numSegments(), 3);
    EXPECT_EQ(env.block.settings, 0x0102);
    EXPECT_FLOAT_EQ(env.point(0).x, 0.0f);
    EXPECT_FLOAT_EQ(env.point(1).x, 1.0f) << "beyond the 40 bytes the block keeps what it held";
}

} // namespace
