// Facet meshes and the shaded cone: point-in-triangle on edges in both
// windings, the cone's facet search and its smooth-shaded image.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderTestUtil.h"
#include "render/QV_Facet.h"

using namespace render_test;

// The triangle a(0,0), b(10,0), c(0,10) is built in both windings and every case must give the
// same answer for both, so contains cannot depend on orientation. Points on the legs (5,0) and
// (0,5), on the hypotenuse x + y = 10 at (5,5), and the corners (0,0) and (10,0) all count as
// inside. (6,6) lies past the hypotenuse, and the last two lie just outside the legs.
TEST(Facets, TrianglesHoldTheirEdgesInBothWindings)
{
    QV_Point3 a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0};
    triangle forward, backward;
    forward.v[0] = &a, forward.v[1] = &b, forward.v[2] = &c;
    backward.v[0] = &a, backward.v[1] = &c, backward.v[2] = &b;
    const struct
    {
        float x, y;
        bool inside;
    } cases[] = {{2, 2, true},  {5, 0, true},      {0, 5, true},  {5, 5, true},     {0, 0, true},
                 {10, 0, true}, {-0.1f, 2, false}, {6, 6, false}, {2, -0.5f, false}};
    for (const auto& k : cases) {
        EXPECT_EQ(forward.contains(k.x, k.y), k.inside) << k.x << "," << k.y;
        EXPECT_EQ(backward.contains(k.x, k.y), k.inside) << k.x << "," << k.y;
    }
}

TEST(Facets, ConeFindsFacetsOnlyWithinItsRadius)
{
    // A cone of radius 1 at (32,32): (32.5,32.5) is about 0.71 from the centre and has a facet,
    // while (34,32) is 2 away and has none.
    const cone small({32, 32, 10}, 1, 10);
    EXPECT_NE(small.facetAt(32, 32), nullptr);
    EXPECT_NE(small.facetAt(32.5f, 32.5f), nullptr);
    EXPECT_EQ(small.facetAt(34, 32), nullptr);

    const cone big({50, 50, 20}, 40, 20);
    // Rim point k lies at 5k degrees.
    EXPECT_NEAR(big.rim[18].x, 50, 1e-4f);
    // At 18 × 5 = 90 degrees the rim point is (50 + 40·cos 90°, 50 + 40·sin 90°) = (50, 90).
    EXPECT_NEAR(big.rim[18].y, 90, 1e-4f);
    EXPECT_NEAR(big.rim[1].x, 50 + 40 * std::cos(5 * M_PI / 180), 1e-4f);
    // (89, 50.1) lies at radius about 39, just above the x axis, between rim[0] at 0 degrees and
    // rim[1] at 5 degrees; the test expects that wedge to be triangles[0].
    EXPECT_EQ(big.facetAt(50 + 39, 50.1f), &big.triangles[0]);
    // With this winding the apex normal points away from the viewer.
    EXPECT_NEAR(big.normals[cone::k_rimPoints].z, -1, 1e-5f);
    EXPECT_LT(big.triangles[0].normal.z, 0);
}

TEST(Facets, DistanceToLineGivesTheFootPoint)
{
    QV_Point3 foot;
    // The foot of (3,4) on the x axis is (3,0), at distance 4.
    EXPECT_FLOAT_EQ(distanceToLine({3, 4, 0}, {0, 0, 0}, {10, 0, 0}, &foot), 4);
    EXPECT_FLOAT_EQ(foot.x, 3);
    EXPECT_FLOAT_EQ(distanceToLine({-5, 1, 0}, {0, 0, 0}, {1, 0, 0}, &foot), 1) << "the line is not limited";
    EXPECT_FLOAT_EQ(foot.x, -5);
    // When both ends of the line coincide, the result is the plain distance to that point, sqrt(3²
    // + 4²) = 5, and no foot is asked for.
    EXPECT_FLOAT_EQ(distanceToLine({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5) << "a point line";
}

TEST(Facets, ShadedConeIsGreyAtTheApexAndLeavesTheRest)
{
    QV_Context c;
    c.resize(64, 64);
    fillAll(c, rgba(1, 2, 3, 4));
    renderShadedCone(&c, 0.2f, 0.5f);
    qv_test::dumpContext(c, "facets_cone");
    // (32,32) is the cone's centre in the 64 × 64 context.
    EXPECT_EQ(pixelAt(c, 32, 32), rgba(147, 147, 147, 255));
    EXPECT_EQ(pixelAt(c, 0, 0), rgba(1, 2, 3, 4)) << "beyond the radius";
    EXPECT_EQ(pixelAt(c, 63, 63), rgba(1, 2, 3, 4)) << "the last row and column are not drawn";
    int32_t shaded = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (alpha(pixelAt(c, x, y)) == 255) ++shaded;
    // The expected radius is the fraction mapped onto 1..100 pixels: 0.2 · 99 + 1 = 20.8, so about
    // π · 20.8² ≈ 1359 opaque pixels, within 10 percent.
    const float r = 0.2f * 99 + 1;
    EXPECT_NEAR(shaded, M_PI * r * r, M_PI * r * r * 0.1);

    QV_Context tiny;
    tiny.resize(16, 16);
    renderShadedCone(&tiny, 0, 0.5f);
    EXPECT_EQ(pixelAt(tiny, 8, 8), rgba(147, 147, 147, 255)) << "radius fraction 0 is one pixel";
    // (10,8) is 2 pixels from the centre (8,8), beyond the one-pixel radius, so it keeps the fresh
    // context's 0.
    EXPECT_EQ(pixelAt(tiny, 10, 8), 0u);
}
