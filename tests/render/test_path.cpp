/*
 * Tests the path geometry helpers: segment intersection kinds, stroke outlines for straight lines,
 * right angles, sharp turns and closed paths, capacity limits that log and return nothing, outline
 * paths with round caps, the vector to a segment, the nearest path segment and path
 * simplification. The stroke() helper pads its output buffer with marker points so that any write
 * past the stated capacity is caught.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GuiLogCapture.h"
#include "render/QV_PathGeometry.h"

namespace {

TEST(PathGeometryTest, SegmentIntersection)
{
    struct Case
    {
        QV_Point p1, p2, p3, p4;
        int32_t kind;
        QV_Point out;
    };
    // The kind is 1 when the segments cross, 2 when only the lines through them cross, and 0 when
    // they are parallel or collinear; the written point is checked even for kind 0, and a
    // collinear pair gives the midpoint of the first segment, (5, 0).
    const Case cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 1, {5, 5}}, // crossing
        {{0, 0}, {1, 1}, {0, 10}, {10, 0}, 2, {5, 5}},   // lines cross beyond the first
        {{0, 0}, {10, 0}, {0, 5}, {10, 5}, 0, {0, 0}},   // parallel
        {{0, 0}, {10, 0}, {5, 0}, {20, 0}, 0, {5, 0}},   // collinear: midpoint of the first
    };
    for (const Case& c : cases) {
        QV_Point out{-1, -1};
        EXPECT_EQ(segmentIntersection(c.p1, c.p2, c.p3, c.p4, &out), c.kind);
        EXPECT_NEAR(out.x, c.out.x, 1e-5);
        EXPECT_NEAR(out.y, c.out.y, 1e-5);
    }
}

// Passes the capacity in through count and gets the number of points written back through it. The
// buffer holds four marker points (77, 77) past the capacity, and any of them that changes fails
// the test; the result is then trimmed to count.
std::vector<QV_Point> stroke(const std::vector<QV_Point>& line, float hw, int32_t capacity = 64)
{
    std::vector<QV_Point> out(static_cast<size_t>(capacity) + 4, QV_Point{77, 77});
    int32_t count = capacity;
    strokeOutline(line.data(), static_cast<int32_t>(line.size()), hw, out.data(), &count);
    for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i)
        EXPECT_EQ(out[i].x, 77) << "written past the capacity";
    out.resize(static_cast<size_t>(count));
    return out;
}

TEST(PathGeometryTest, StrokeShapes)
{
    // Two points: a rectangle of four points.
    auto rect = stroke({{0, 0}, {10, 0}}, 1);
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_FLOAT_EQ(rect[0].y, 1);
    EXPECT_FLOAT_EQ(rect[1].x, 10);
    EXPECT_FLOAT_EQ(rect[1].y, 1);
    EXPECT_FLOAT_EQ(rect[2].x, 10);
    EXPECT_FLOAT_EQ(rect[2].y, -1);
    EXPECT_FLOAT_EQ(rect[3].x, 0);

    // A right angle: one mitre point on each side.
    auto corner = stroke({{0, 0}, {10, 0}, {10, 10}}, 1);
    // Two end points on each side plus one mitre point per side: the inner one at (9, 1) and the
    // outer one at (11, −1).
    ASSERT_EQ(corner.size(), 6u);
    EXPECT_FLOAT_EQ(corner[1].x, 9);
    EXPECT_FLOAT_EQ(corner[1].y, 1);
    EXPECT_FLOAT_EQ(corner[4].x, 11);
    EXPECT_FLOAT_EQ(corner[4].y, -1);

    // Turning by more than 120 degrees: one inner point, three outer points.
    auto sharp = stroke({{0, 0}, {10, 0}, {0, 4}}, 1);
    // The turn from (10, 0) back towards (0, 4) is about 158 degrees, so the outline has the 2 + 2
    // end points, one inner point and three outer points: 8 in all.
    EXPECT_EQ(sharp.size(), 2u + 1 + 3 + 2);

    // A closed square: two contours separated by the separator.
    auto square = stroke({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 1);
    int separators = 0;
    for (const QV_Point& p : square) separators += isSeparator(p) ? 1 : 0;
    EXPECT_EQ(separators, 1);
    ASSERT_GE(square.size(), 11u);
    // A closed path gives two contours with the separator at index 5, and each contour repeats its
    // first point at its end.
    EXPECT_TRUE(isSeparator(square[5]));
    EXPECT_FLOAT_EQ(square[4].x, square[0].x); // the contour repeats its first point
    EXPECT_FLOAT_EQ(square.back().x, square[6].x);
}

TEST(PathGeometryTest, StrokeSkipsZeroLengthSegmentsAndRespectsCapacity)
{
    auto withDuplicates = stroke({{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}}, 1);
    // With the repeated points skipped, the result matches the 6-point right angle, with no NaN
    // from a zero-length direction.
    ASSERT_EQ(withDuplicates.size(), 6u);
    for (const QV_Point& p : withDuplicates) EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
    // A path of two equal points has no length and gives an empty outline.
    EXPECT_TRUE(stroke({{3, 3}, {3, 3}}, 1).empty());

    qv_test::GuiLogCapture log;
    auto shortCapacity = stroke({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, 5);
    // A capacity of 5 is too small for this path, so nothing is returned and a warning is logged.
    EXPECT_TRUE(shortCapacity.empty());
    EXPECT_TRUE(log.has("too many points in outline"));

    std::vector<QV_Point> many(5000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = QV_Point{static_cast<float>(i), static_cast<float>((i * 7) % 13)};
    // strokeOutlineCapacity gives enough room for 5000 points, and the outline has more than two
    // points per input point.
    const int32_t capacity = strokeOutlineCapacity(5000);
    auto big = stroke(many, 0.5f, capacity);
    EXPECT_GT(big.size(), 10000u);
}

TEST(PathGeometryTest, BuildOutlinePathCapacity)
{
    const QV_Point line[] = {{0, 0}, {10, 0}};
    QV_Point out[12];
    // A two-point line needs exactly 10 output points here: a count of 10 is kept, and a count of
    // 9 gives 0 and a logged warning.
    int32_t count = 10;
    buildOutlinePath(line, 2, 1, out, &count);
    EXPECT_EQ(count, 10);
    EXPECT_FLOAT_EQ(out[0].x, -1);                          // start tip
    EXPECT_FLOAT_EQ(out[5].x, 11);                          // end tip (n + 3)
    // With a half width of 1 the tips lie 1 before the start (x = −1) and 1 past the end (x = 11),
    // and the cap points lie on a circle of radius 1 around the start.
    EXPECT_NEAR(std::hypot(out[1].x, out[1].y), 1.0, 1e-5); // on the cap's circle
    qv_test::GuiLogCapture log;
    count = 9;
    buildOutlinePath(line, 2, 1, out, &count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(log.has("too many points in outline path!"));
}

TEST(PathGeometryTest, VectorToSegmentAndNearestSegment)
{
    // The result points from the nearest point of the segment to the given point: (5, 3) gives (0,
    // 3); a point before the start gives −2, measured from the start; a segment of zero length
    // gives the point minus its start, (1, 1).
    const QV_Point v = vectorToSegment({5, 3}, {0, 0}, {10, 0});
    EXPECT_FLOAT_EQ(v.x, 0);
    EXPECT_FLOAT_EQ(v.y, 3);
    const QV_Point before = vectorToSegment({-2, 0}, {0, 0}, {10, 0});
    EXPECT_FLOAT_EQ(before.x, -2);
    const QV_Point degenerate = vectorToSegment({1, 1}, {0, 0}, {0, 0});
    EXPECT_FLOAT_EQ(degenerate.x, 1);

    const QV_Point path[] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    QV_Point out[4];
    int32_t segments = -1;
    // Near the first segment one segment comes back, (0, 0) to (10, 0); the point 19 lies 1 from
    // the vertex at 20 and two segments come back.
    QV_Point{1, 1}.nearestPathSegment(path, 4, out, &segments);
    EXPECT_EQ(segments, 1);
    EXPECT_FLOAT_EQ(out[1].x, 10);
    QV_Point{19, 1}.nearestPathSegment(path, 4, out, &segments);
    EXPECT_EQ(segments, 2);
    EXPECT_FLOAT_EQ(out[0].x, 10);
    EXPECT_FLOAT_EQ(out[3].x, 20);
    QV_Point{40, 0}.nearestPathSegment(path, 4, out, &segments);
    EXPECT_FLOAT_EQ(out[1].x, 20);
    qv_test::GuiLogCapture log;
    // A null path logs two warnings and returns no segments.
    QV_Point{0, 0}.nearestPathSegment(nullptr, 3, out, &segments);
    EXPECT_EQ(segments, 0);
    EXPECT_TRUE(log.has("NULL? Why would you do that"));
    EXPECT_TRUE(log.has("no points in path found!"));
}

TEST(PathGeometryTest, SimplifyPath)
{
    QV_Point collinear[] = {{0, 0}, {1, 0}, {2, 0}};
    // simplifyPath works in place and returns the new count: the collinear middle point goes and
    // the end moves to index 1; points closer than the tolerance merge; a real corner keeps all
    // three points; two equal points stay at 2.
    EXPECT_EQ(simplifyPath(collinear, 3, 0.3f, 0.05f), 2);
    EXPECT_FLOAT_EQ(collinear[1].x, 2);
    QV_Point close[] = {{0, 0}, {0.1f, 0.1f}, {0.2f, 0}};
    EXPECT_EQ(simplifyPath(close, 3, 0.3f, 0.05f), 2);
    QV_Point corner[] = {{0, 0}, {5, 0}, {5, 5}};
    EXPECT_EQ(simplifyPath(corner, 3, 0.3f, 0.05f), 3);
    QV_Point two[] = {{0, 0}, {0, 0}};
    EXPECT_EQ(simplifyPath(two, 2, 0.3f, 0.05f), 2);
}

} // namespace
