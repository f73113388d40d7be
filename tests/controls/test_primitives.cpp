// Shaded primitives and lights, registered with a small context directly:
// the intersections of the three solids, the relief normals, the shading
// without lights, the light queries with and without an occluder, and the
// menu entries both swallow.
#include <gtest/gtest.h>

#include <cmath>

#include "../render/RenderTestUtil.h"
#include "ViewManFixture.h"
#include "support/LogCapture.h"
#include "controls/QV_ViewLight.h"
#include "controls/QV_ViewPrimitive.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;
using namespace render_test;

namespace {

// Fixture that builds primitives and lights through the view manager's factory by type name, so
// each one is set up as in a real view; k_down is the unit ray along -z that most intersection
// checks fire from z 1000.
class PrimitiveTest : public ViewManFixture
{
public:
    // The cast fails for a wrong type and the test records it, but callers still dereference the
    // result, so a failure here ends the test.
    QV_ViewPrimitive* primitive(const QV_Rect& r)
    {
        auto* p = dynamic_cast<QV_ViewPrimitive*>(addControl("ViewPrimitive", r));
        EXPECT_NE(p, nullptr);
        return p;
    }
    QV_ViewLight* light(const QV_Rect& r)
    {
        auto* l = dynamic_cast<QV_ViewLight*>(addControl("ViewLight", r));
        EXPECT_NE(l, nullptr);
        return l;
    }
    static constexpr QV_Point3 k_down{0, 0, -1};
};

} // namespace

// The box spans the full control width and is inset 5 on y; the extrusion gives it a top at z 10,
// which is where every downward hit lands.
TEST_F(PrimitiveTest, BoxBevelAndEdges)
{
    QV_ViewPrimitive* box = primitive({0, 0, 100, 50});
    box->baseShape = 2;
    box->bevel = 0;
    box->preparePrimitive();
    // min = (0, 5, 0), max = (100, 45, 10)
    QV_Point3 n{0, 0, 0}, hit{0, 0, 0};
    // Points just inside both x edges hit the flat top; the misses below show that the bounds
    // themselves count as outside.
    for (float x : {0.01f, 1.0f, 50.0f, 99.99f}) {
        ASSERT_TRUE(box->intersect({x, 25, 1000}, k_down, &n, &hit, nullptr, false)) << x;
        EXPECT_EQ(n.z, 1.0f) << "bevel 0 is flat at " << x;
        EXPECT_EQ(hit.z, 10.0f);
    }
    EXPECT_FALSE(box->intersect({0, 25, 1000}, k_down, &n, &hit, nullptr, false)) << "exactly min.x misses";
    EXPECT_FALSE(box->intersect({50, 5, 1000}, k_down, &n, &hit, nullptr, false)) << "exactly min.y misses";
    EXPECT_FALSE(box->intersect({100, 25, 1000}, k_down, &n, &hit, nullptr, false));

    // With bevel 1 the bevel band is 100 / 5 = 20 wide, so x 10 lies in the left bevel and x 50
    // lies on the flat middle.
    box->bevel = 1;
    box->preparePrimitive();
    EXPECT_FLOAT_EQ(box->bevelWidth, 20) << "one fifth of the width";
    ASSERT_TRUE(box->intersect({10, 25, 1000}, k_down, &n, &hit, nullptr, false));
    EXPECT_LT(n.x, 0) << "the left bevel leans left";
    EXPECT_NEAR(length(n), 1, 1e-5f);
    ASSERT_TRUE(box->intersect({50, 25, 1000}, k_down, &n, &hit, nullptr, false));
    EXPECT_EQ(n.z, 1.0f) << "inside the bevel zone the top stays flat";

    // A slanted ray meets the top face from above, a side ray the side face.
    float v = 0;
    // A ray tilted off vertical must still be tested against the top face; the value written
    // through v is pinned both on this hit and on the miss below.
    ASSERT_TRUE(box->intersect({50, 25, 100}, normalize({0.1f, 0, -1}), &n, &hit, &v, false));
    EXPECT_NEAR(hit.z, 10, 1e-3f);
    EXPECT_EQ(n.z, 1.0f);
    EXPECT_EQ(v, -100);
    // A horizontal ray at z 5, between the box's z 0 and 10, meets the x = 0 side; at z 50 it
    // passes over the top.
    ASSERT_TRUE(box->intersect({-50, 25, 5}, {1, 0, 0}, &n, &hit, &v, false));
    EXPECT_NEAR(hit.x, 0, 1e-3f);
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_FALSE(box->intersect({-50, 25, 50}, {1, 0, 0}, &n, &hit, &v, false));
    EXPECT_EQ(v, 100);
}

// Radius 0.5 of a 100-wide control gives radius 50 around x 50, so x 99.9 is just inside and x
// 100.1 just outside.
TEST_F(PrimitiveTest, SphereRadiusAndCylinderTopAndSide)
{
    QV_ViewPrimitive* p = primitive({0, 0, 100, 100});
    p->baseShape = 0;
    p->radius = 0.5f;
    p->preparePrimitive();
    QV_Point3 n{0, 0, 0}, hit{0, 0, 0};
    float v = 0;
    EXPECT_TRUE(p->intersect({99.9f, 50, 1000}, k_down, &n, &hit, &v, false)) << "radius 50";
    EXPECT_FALSE(p->intersect({100.1f, 50, 1000}, k_down, &n, &hit, &v, false));
    EXPECT_NEAR(v, 0.1f, 1e-3f);
    ASSERT_TRUE(p->intersect({50, 50, 1000}, k_down, &n, &hit, &v, false));
    EXPECT_NEAR(hit.z, 60, 1e-3f) << "centre at the extrusion height plus the radius";
    EXPECT_NEAR(n.z, 1, 1e-5f);

    // Cylinder radius 0.4 x 100 = 40 around x 50 spans x 10..90, so x 95 misses and a side ray
    // from -100 stops at x 10.
    p->baseShape = 1; // cylinder of radius 0.4 x 100 between z 0 and 10
    p->preparePrimitive();
    ASSERT_TRUE(p->intersect({60, 50, 1000}, k_down, &n, &hit, &v, false));
    EXPECT_EQ(hit.z, 10.0f);
    EXPECT_EQ(n.z, 1.0f);
    EXPECT_NEAR(v, -30, 1e-3f);
    EXPECT_FALSE(p->intersect({95, 50, 1000}, k_down, &n, &hit, &v, false));
    ASSERT_TRUE(p->intersect({-100, 50, 5}, {1, 0, 0}, &n, &hit, &v, false));
    EXPECT_NEAR(hit.x, 10, 1e-3f) << "the side at centre - radius";
    EXPECT_NEAR(n.x, -1, 1e-5f);
    EXPECT_FALSE(p->intersect({-100, 50, 20}, {1, 0, 0}, &n, &hit, &v, false)) << "above the top";
}

// capNormal must return a finite unit normal in every degenerate case: at the ripple centre, with
// zero anisotropy, and outside the dome.
TEST_F(PrimitiveTest, ReliefNormalsStayFinite)
{
    QV_ViewPrimitive* p = primitive({0, 0, 100, 100});
    const QV_Point3 c{50, 50, 10};
    QV_Point3 n;
    p->capStyle = 1;
    p->capNormal(&n, c, c);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 1.0f) << "the ripple centre";
    p->anisotropyHeight = 0;
    p->anisotropyDensity = 0;
    p->capNormal(&n, c, {60, 50, 10});
    EXPECT_EQ(n.z, 1.0f) << "a zero vector";
    p->anisotropyHeight = 1;
    p->anisotropyDensity = 0.1f;
    p->capNormal(&n, c, {60, 50, 10});
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.z));
    EXPECT_NEAR(length(n), 1, 1e-5f);
    p->capStyle = 0;
    // Radius 0.2 of the 100-wide control gives a dome of radius 20, so the point at (80, 50), 30
    // from the centre, lies beyond it and gets the flat normal.
    p->radius = 0.2f; // dome of radius 20
    p->capNormal(&n, c, {50, 50, 10});
    EXPECT_NEAR(n.z, 1, 1e-6f);
    p->capNormal(&n, c, {80, 50, 10});
    EXPECT_EQ(n.z, 1.0f) << "beyond the dome";
}

// With no light added only the ambient term colours the cylinder; each expected byte is ambient x
// channel x 255 rounded, and the alpha stays opaque.
TEST_F(PrimitiveTest, WithoutLightsOnlyTheAmbientColourShows)
{
    QV_ViewPrimitive* p = primitive({0, 0, 40, 40});
    QV_Colour ambientColour;
    ambientColour.setColour(1, 0.5f, 0.2f, 1);
    p->setColour(&ambientColour, 2);
    QV_Context c;
    c.resize(40, 40);
    // Untouched pixels keep this sentinel, so the corner check proves nothing outside the shape
    // was written.
    fillAll(c, rgba(9, 9, 9, 9));
    c.addPrimitive(p);
    p->render(&c);
    qv_test::dumpContext(c, "primitive_ambient");
    const auto byte = [&](float channel) { return static_cast<uint32_t>(p->ambient * channel * 255 + 0.5f); };
    EXPECT_EQ(pixelAt(c, 20, 20), rgba(byte(1), byte(0.5f), byte(0.2f), 255));
    EXPECT_EQ(pixelAt(c, 0, 0), rgba(9, 9, 9, 9)) << "outside the cylinder";

    // A context that was never resized has no pixels; rendering into it only logs the message
    // checked below.
    QV_Context empty;
    LogCapture log;
    p->render(&empty);
    EXPECT_TRUE(LogCapture::has("but not offscreen..."));
}

// The light's position comes from its control bounds plus x and z scaled by 10: centre (64, 16), z
// 10 puts it 100 up, and x -10 moves it to 64 - 100.
TEST_F(PrimitiveTest, LightReachesWithoutOccluderAndSoftensWithSize)
{
    QV_ViewLight* l = light({0, 0, 128, 32});
    l->z = 10;
    l->brightness = 2;
    QV_Context c;
    c.resize(8, 8);
    c.addLight(l);
    QV_Point3 d;
    float intensity = 0;
    const QV_Point3 point{64, 16, 0};
    ASSERT_TRUE(l->lightAt(&c, nullptr, point, &d, &intensity));
    EXPECT_EQ(intensity, 2.0f);
    EXPECT_NEAR(d.z, -1, 1e-6f);
    // A small size (2) leaves the intensity at 2, while size 50 scales it by 0.7 in lightAt;
    // lightAtArea gives the full 2 for that size.
    l->size = 2;
    ASSERT_TRUE(l->lightAt(&c, nullptr, point, &d, &intensity));
    EXPECT_FLOAT_EQ(intensity, 2.0f);
    l->size = 50;
    ASSERT_TRUE(l->lightAt(&c, nullptr, point, &d, &intensity));
    EXPECT_FLOAT_EQ(intensity, 2.0f * 0.7f);
    ASSERT_TRUE(l->lightAtArea(&c, nullptr, point, &d, &intensity));
    EXPECT_FLOAT_EQ(intensity, 2.0f);

    l->x = -10;
    EXPECT_FLOAT_EQ(l->getPosition().x, 64 - 100);
    // prepareLight derives the softness factor from softness; softness 2 gives 0.25.
    l->softness = 2;
    l->prepareLight();
    EXPECT_FLOAT_EQ(l->getSoftnessFactor(), 0.25f);
    EXPECT_EQ(l->getColour()->getAlpha(), 1.0f) << "white without a colour";
}

// The occluder sphere of radius 10 sits on the line from the light at (64, 16, 100) down to the
// lit point (64, 16, 0).
TEST_F(PrimitiveTest, AnOccluderBetweenCastsAHardShadow)
{
    QV_ViewLight* l = light({0, 0, 128, 32});
    l->z = 10; // at (64, 16, 100)
    QV_ViewPrimitive* lit = primitive({0, 0, 128, 32});
    QV_ViewPrimitive* occluder = primitive({54, 6, 20, 20});
    occluder->baseShape = 0; // sphere of radius 10 around (64, 16, 10)
    QV_Context c;
    c.resize(8, 8);
    c.addLight(l);
    c.addPrimitive(lit);
    c.addPrimitive(occluder);
    QV_Point3 d;
    float intensity = -1;
    EXPECT_FALSE(l->lightAt(&c, lit, {64, 16, 0}, &d, &intensity));
    // The primitive passed in is left out of the shadow test, so a point on the occluder itself is
    // still lit.
    EXPECT_TRUE(l->lightAt(&c, occluder, {64, 16, 15}, &d, &intensity)) << "the occluder itself is excluded";
    EXPECT_TRUE(l->lightAt(&c, lit, {0, 16, 0}, &d, &intensity)) << "beside the occluder";
    EXPECT_FALSE(l->lightAtArea(&c, lit, {64, 16, 0}, &d, &intensity));
    // Size 50 makes lightAt report the point as reached, with an intensity below 0.5 rather than
    // no light.
    l->size = 50;
    ASSERT_TRUE(l->lightAt(&c, lit, {64, 16, 0}, &d, &intensity));
    EXPECT_LT(intensity, 0.5f) << "a soft shadow darkens";
}

TEST_F(PrimitiveTest, MenuEntriesSwallowed)
{
    // Each row pairs a menu value, index and item id with whether swallowsMenuItem claims it;
    // every claimed row must also be accepted by performMenu on both a primitive and a light.
    QV_ViewPrimitive* p = primitive({0, 0, 40, 40});
    QV_ViewLight* l = light({0, 0, 40, 40});
    const struct
    {
        int32_t menuValue;
        int32_t index;
        int32_t id;
        bool swallowed;
    } cases[] = {{0x7fffffff, 1, 5, true},      {0x7fffffff, 1, (3 << 16) | 5, true},
                 {0, 1, (50 << 16) | 5, true},  {0, 1, (49 << 16) | 5, false},
                 {0, 1, (60 << 16) | 6, false}, {0x7fffffff, 1, 6, false},
                 {3, 1, (60 << 16) | 5, false}, {0, 0, 0, true}};
    for (const auto& k : cases) {
        QV_MenuItem item{"entry", 0, k.id, nullptr, nullptr};
        EXPECT_EQ(QV_ViewPrimitive::swallowsMenuItem(k.menuValue, k.index, &item), k.swallowed)
            << k.menuValue << " " << k.id;
        if (k.swallowed) {
            EXPECT_TRUE(p->performMenu({0, 0}, k.menuValue, k.index, &item));
            EXPECT_TRUE(l->performMenu({0, 0}, k.menuValue, k.index, &item));
        }
    }
    // The wheel call is only run; nothing observable is checked.
    p->mouseWheel(1, 0); // swallowed, nothing to see
}

// Scenes are rendered twice: by one reused set of controls (drawn) and by freshly made controls
// each time (expected), so any state the reused box keeps between renders must follow every
// change.
TEST_F(PrimitiveTest, ARepeatedSceneRedrawsTheSameAndAnyChangeShows)
{
    // Renders the scene into a fresh context from primitives and lights made
    // for it, to compare with what the reused primitive draws.
    struct Scene
    {
        float lightX = -3, occluderX = 40, ambient = 0.1f;
        int32_t originX = 0;
    };
    // Every setting goes through this one lambda, so the reused and the fresh controls get
    // identical inputs for the same Scene.
    auto build = [&](const Scene& s, QV_ViewLight* l, QV_ViewPrimitive* box, QV_ViewPrimitive* ball, QV_Context& c) {
        l->x = s.lightX;
        l->z = 6;
        box->baseShape = 2;
        box->bevel = 0.3f;
        box->capStyle = 1;
        box->anisotropyDensity = 0.4f;
        box->ambient = s.ambient;
        ball->baseShape = 0;
        // The occluder is moved by assigning bounds directly; the occluded scene checks that the
        // reused render picks this up.
        ball->bounds = {s.occluderX, 10, 12, 12};
        c.resize(64, 40);
        fillAll(c, rgba(0, 0, 40, 255));
        c.setOrigin(static_cast<float>(s.originX), 0);
        c.addLight(l);
        c.addPrimitive(box);
        c.addPrimitive(ball);
    };
    QV_ViewLight* l = light({20, 0, 8, 8});
    QV_ViewPrimitive* box = primitive({0, 0, 64, 40});
    QV_ViewPrimitive* ball = primitive({40, 10, 12, 12});
    auto drawn = [&](const Scene& s) {
        QV_Context c;
        build(s, l, box, ball, c);
        box->render(&c);
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 64; ++x) out.push_back(pixelAt(c, x, y));
        return out;
    };
    // Each call adds three new controls to the fixture; they are never removed inside the test.
    auto expected = [&](const Scene& s) {
        QV_ViewLight* l2 = light({20, 0, 8, 8});
        QV_ViewPrimitive* box2 = primitive({0, 0, 64, 40});
        QV_ViewPrimitive* ball2 = primitive({40, 10, 12, 12});
        QV_Context c;
        build(s, l2, box2, ball2, c);
        box2->render(&c);
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 64; ++x) out.push_back(pixelAt(c, x, y));
        return out;
    };
    Scene s;
    const std::vector<uint32_t> first = drawn(s);
    EXPECT_EQ(drawn(s), first) << "the same scene again";
    EXPECT_EQ(first, expected(s));
    Scene moved = s;
    moved.lightX = 4;
    Scene occluded = s;
    occluded.occluderX = 10;
    Scene dimmer = s;
    dimmer.ambient = 0.3f;
    Scene shifted = s;
    shifted.originX = 5;
    // Each scene changes one input alone, and each must both differ from the first picture and
    // match a fresh render.
    for (const Scene* changed : {&moved, &occluded, &dimmer, &shifted}) {
        const std::vector<uint32_t> now = drawn(*changed);
        EXPECT_NE(now, first);
        EXPECT_EQ(now, expected(*changed));
    }
    // Going back to the original inputs must give the first pixels exactly, not a mix with the
    // last scene.
    EXPECT_EQ(drawn(s), first) << "back to the first scene";
}

namespace {
// A class of its own: rendered ray by ray over the whole context, never
// reused, as the plain form to compare with.
class EveryRayPrimitive : public QV_ViewPrimitive
{
public:
    using QV_ViewPrimitive::QV_ViewPrimitive;
};
} // namespace

// The factory-made primitive and an EveryRayPrimitive with the same settings must give identical
// pixels; fractional bounds and origins exercise the edge between skipped and traced rays.
TEST_F(PrimitiveTest, RaysOutsideTheOutlineAreSkippedOnlyWhereTheyMiss)
{
    struct Case
    {
        const char* name;
        int32_t shape;
        QV_Rect bounds;
        float originX, originY;
    };
    const Case cases[] = {
        {"box", 2, {3.5f, 2.25f, 40, 24}, 0, 0},
        {"sphere", 0, {10, 4, 20, 20}, -3.7f, 2.2f},
        {"cylinder", 1, {6, 1, 30, 30}, 1.5f, -0.5f},
        {"sphere past the edge", 3, {40, 20, 30, 30}, 0, 0},
    };
    for (const Case& k : cases) {
        // A new light is created through the fixture for each case and shared by both contexts.
        QV_ViewLight* l = light({0, 0, 8, 8});
        l->z = 5;
        QV_ViewPrimitive* fast = primitive(k.bounds);
        // Built on the stack from the inherited constructor rather than through addControl.
        EveryRayPrimitive plain(viewMan, k.bounds);
        QV_Context a, b;
        for (QV_ViewPrimitive* p : {fast, static_cast<QV_ViewPrimitive*>(&plain)}) {
            p->baseShape = k.shape;
            p->radius = 0.45f;
            p->bevel = 0.2f;
        }
        for (QV_Context* c : {&a, &b}) {
            c->resize(48, 40);
            // Both contexts start fully transparent, so a non-zero alpha marks a pixel the render
            // wrote.
            fillAll(*c, rgba(0, 0, 0, 0));
            c->setOrigin(k.originX, k.originY);
            c->addLight(l);
        }
        a.addPrimitive(fast);
        b.addPrimitive(&plain);
        fast->render(&a);
        plain.render(&b);
        int32_t differing = 0, lit = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                differing += pixelAt(a, x, y) != pixelAt(b, x, y);
                lit += alpha(pixelAt(b, x, y)) != 0;
            }
        EXPECT_EQ(differing, 0) << k.name;
        // Requiring lit pixels keeps the equality check from passing on two empty images.
        EXPECT_GT(lit, 0) << k.name;
    }
}
