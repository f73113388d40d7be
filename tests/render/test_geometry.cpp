/*
 * Checks the float rectangle QV_Rect, given as x, y, width and height, along with a few free
 * geometry functions. It covers placing one rectangle against another by an alignment code and
 * intersection and union, including empty and touching rectangles. It also covers rounding,
 * conversion to and from left, top, right, bottom form, the bounding box of a point list, the hit
 * test for the eight resize handles and the closest approach of two 3D lines.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/QV_Rect.h"

namespace {

void expectRect(const QV_Rect& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

TEST(RectTest, AlignmentCodes)
{
    const QV_Rect ref{100, 200, 50, 40};
    struct Case
    {
        int32_t code;
        float x, y;
    };
    // The cases fit code = 6 × horizontal + vertical, with 1 outside before, 2 start-aligned, 3
    // centred, 4 end-aligned and 5 outside after; for example, 23 is 3 × 6 + 5, giving x = 100 +
    // 25 − 5 = 120 and y = 200 + 40 = 240.
    const Case cases[] = {
        {0, 7, 9},          // nothing moves
        {21, 120, 215},     // centred both ways
        {23, 120, 240},     // centred below
        {17, 100, 240},     // left-aligned below
        {6 + 1, 90, 190},   // outside before, both
        {24 + 4, 140, 230}, // end-aligned both
        {36, 7, 9},         // horizontal 6: x unchanged, vertical 0
        {40, 7, 230},       // horizontal 6, vertical 4
    };
    for (const Case& c : cases) {
        QV_Rect r{7, 9, 10, 10};
        r.alignTo(ref, c.code);
        EXPECT_FLOAT_EQ(r.x, c.x) << "code " << c.code;
        EXPECT_FLOAT_EQ(r.y, c.y) << "code " << c.code;
        EXPECT_FLOAT_EQ(r.width, 10);
    }
}

TEST(RectTest, IntersectTouchingAndApart)
{
    QV_Rect a{0, 0, 10, 10};
    a.intersect(QV_Rect{10, 2, 5, 5}); // shares the right edge
    expectRect(a, 10, 2, 0, 5);
    QV_Rect b{3, 4, 10, 10};
    b.intersect(QV_Rect{50, 50, 5, 5});
    expectRect(b, 3, 4, 0, 0);
    QV_Rect c{0, 0, 10, 10};
    // x spans 5 to 25 against 0 to 10, leaving 5 to 10; y spans −5 to 3 against 0 to 10, leaving 0
    // to 3.
    c.intersect(QV_Rect{5, -5, 20, 8});
    expectRect(c, 5, 0, 5, 3);
}

TEST(RectTest, UniteExtendRoundAndLtrb)
{
    QV_Rect a{0, 0, 10, 10};
    a.unite(QV_Rect{20, -5, 0, 0}); // an empty rectangle takes part
    expectRect(a, 0, -5, 20, 15);
    QV_Rect e{0, 0, 1, 1};
    // The point widens x to −2 to 1 and y to 0 to 3.
    e.extendToPoint(QV_Point{-2, 3});
    expectRect(e, -2, 0, 3, 3);
    QV_Rect r{2.5f, -2.5f, 0.49f, 1.5f};
    // The expected values match floor(v + 0.5) on each field: 3, −2, 0 and 2.
    r.round();
    expectRect(r, 3, -2, 0, 2);
    QV_Rect o;
    // Left and top floor to 0 while right 1.2 and bottom 1.7 ceil to 2.
    QV_Rect{0.2f, 0.7f, 1.0f, 1.0f}.roundOutward(&o);
    expectRect(o, 0, 0, 2, 2);
    float ltrb[4];
    QV_Rect{1, 2, 3, 4}.toLTRB(ltrb);
    EXPECT_FLOAT_EQ(ltrb[2], 4);
    EXPECT_FLOAT_EQ(ltrb[3], 6);
    QV_Rect back;
    QV_Rect{1, 2, 4, 6}.fromLTRB(&back);
    expectRect(back, 1, 2, 3, 4);
    QV_Rect s;
    s.setFromPoints(QV_Point{5, 1}, QV_Point{2, 7});
    expectRect(s, 2, 1, 3, 6);
}

TEST(RectTest, BoundingRectOfPoints)
{
    QV_Rect out{-1, -1, -1, -1};
    const QV_Point one[] = {{4, 4}};
    boundingRectOfPoints(&out, one, 1);
    // A single point leaves the output untouched.
    expectRect(out, -1, -1, -1, -1);
    const QV_Point seeded[] = {{0, 0}, {-10000, -10000}, {5, 5}};
    boundingRectOfPoints(&out, seeded, 3);
    expectRect(out, -10000, -10000, 10005, 10005);
    const QV_Point later[] = {{0, 0}, {5, 5}, {-10000, -10000}, {8, 2}};
    boundingRectOfPoints(&out, later, 4);
    expectRect(out, 0, 0, 8, 5);
}

TEST(RectTest, ResizeHandles)
{
    const QV_Rect r{0, 0, 20, 20};
    // Handles are numbered clockwise from the top-left corner as 0, with 7 at the middle of the
    // left edge; the centre and points outside give −1.
    EXPECT_EQ(r.hitResizeHandle({10, 0}), 1);
    EXPECT_EQ(r.hitResizeHandle({0, 10}), 7);
    EXPECT_EQ(r.hitResizeHandle({10, 10}), -1);
    EXPECT_EQ(r.hitResizeHandle({0, 0}), 0);
    EXPECT_EQ(r.hitResizeHandle({20, 0}), 2);
    EXPECT_EQ(r.hitResizeHandle({20, 10}), 3);
    EXPECT_EQ(r.hitResizeHandle({20, 20}), 4);
    EXPECT_EQ(r.hitResizeHandle({10, 20}), 5);
    EXPECT_EQ(r.hitResizeHandle({0, 20}), 6);
    EXPECT_EQ(r.hitResizeHandle({30, 30}), -1);
    // Width 14 is not above 14: handles of 5, so (6, 0) lies in no handle.
    const QV_Rect narrow{0, 0, 14, 100};
    EXPECT_EQ(narrow.hitResizeHandle({6, 0}), 1); // middle column 5..10
    EXPECT_EQ(narrow.hitResizeHandle({5.5f, 97}), 5);
    EXPECT_EQ(narrow.hitResizeHandle({6, 6}), -1); // inside the inner area for handles of 5
    const QV_Rect wide{0, 0, 15, 100};
    EXPECT_EQ(wide.hitResizeHandle({6, 6}), 1); // handles of 7 reach it
}

TEST(RectTest, ClosestApproach)
{
    float t = -1, s = -1;
    // Parallel lines 2 apart: t = 0 and the perpendicular distance.
    const float d = closestApproach({0, 0, 0}, {1, 0, 0}, {3, 2, 0}, {1, 0, 0}, &t, &s);
    EXPECT_FLOAT_EQ(t, 0);
    EXPECT_FLOAT_EQ(s, -3);
    EXPECT_FLOAT_EQ(d, 2);
    // Skew lines.
    const float k = closestApproach({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, &t, &s);
    EXPECT_FLOAT_EQ(k, 1);
    // A zero direction gives parameter 0, never NaN.
    const float z = closestApproach({0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 0}, &t, &s);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(s, 0);
    // With both parameters 0, the distance is that between the two start points, √2.
    EXPECT_FLOAT_EQ(z, std::sqrt(2.0f));
}

} // namespace
