// The radius dial: ball placement, angle travel with its wrap, dragging the
// ball (also beyond the edge), ranges that leave no room, meter polling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_RadiusDial.h"
#include "render/QV_Graphic.h"

using namespace qv_test;

namespace {

// A square graphic of a given size that draws nothing.
class Ball : public QV_Graphic
{
public:
    explicit Ball(float size) : QV_Graphic(nullptr, 0)
    {
        width = size;
        height = size;
    }
    void drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) override {}
};

class RadiusDialTest : public WidgetFixture
{
protected:
    // A 64 x 64 dial at (100, 100), centre (132, 132): angle on "Plain"
    // (0..100), radius on "Small" (0..1).
    QV_View_RadiusDial* makeDial(float angle, float radius)
    {
        auto* dial = dynamic_cast<QV_View_RadiusDial*>(addControl("RadiusDial", {100, 100, 64, 64}));
        EXPECT_NE(dial, nullptr);
        if (!dial) return nullptr;
        dial->setEditMode(false);
        viewMan->requestTimerChainUpdate(); // outside edit mode it joins the timer chain
        fake->setFloatSilently(param("Plain"), angle);
        fake->setFloatSilently(param("Small"), radius);
        EXPECT_TRUE(bind(dial, "RadiusDial Angle", "Plain"));
        EXPECT_TRUE(bind(dial, "RadiusDial Radius", "Small"));
        dial->angle = angle;
        dial->radius = radius;
        clearRecords();
        return dial;
    }
    void TearDown() override
    {
        for (auto* dial : dials) dial->setGraphic(nullptr, 1);
        WidgetFixture::TearDown();
    }
    void giveBall(QV_View_RadiusDial* dial, Ball* ball)
    {
        dial->setGraphic(ball, 1);
        dials.push_back(dial);
    }
    std::vector<QV_View_RadiusDial*> dials;
};

TEST_F(RadiusDialTest, BallSitsAtTheAngleAndRadius)
{
    QV_View_RadiusDial* dial = makeDial(0, 0);
    Ball ball(16);
    // Reach 24 at full radius; angle 0 is up and to the left, clockwise.
    const struct
    {
        float angle, radius;
        float x, y;
        const char* what;
    } cases[] = {
        {0, 1, 124 - 24 * std::sqrt(0.5f), 124 - 24 * std::sqrt(0.5f), "0: up left"},
        {37.5f, 0.5f, 136, 124, "three eighths: right, half way"},
        {62.5f, 1, 124, 148, "five eighths: straight down"},
        {80, 0, 124, 124, "radius 0: the middle"},
    };
    for (const auto& c : cases) {
        const QV_Rect r = dial->placeBall(&ball, c.angle, c.radius);
        EXPECT_NEAR(r.x, c.x, 1e-3) << c.what;
        EXPECT_NEAR(r.y, c.y, 1e-3) << c.what;
        EXPECT_EQ(r.width, 16.0f);
    }
    EXPECT_EQ(dial->getControlTypeInfo(), &QV_View_RadiusDial::typeInfo);
}

TEST_F(RadiusDialTest, AngleTravelWrapsPastEitherEnd)
{
    QV_View_RadiusDial* dial = makeDial(90, 0.5f);
    press(132, 132);
    // Half a unit per pixel upwards (travel step 1 for a range of 100).
    const struct
    {
        int32_t y;
        float angle;
    } steps[] = {{112, 100}, {102, 5}, {142, 85}, {332, 90}, {132, 90}};
    for (const auto& s : steps) {
        drag(132, s.y);
        EXPECT_FLOAT_EQ(dial->angle, s.angle) << "pointer at y " << s.y;
    }
    release(132, 132);
    const std::vector<float> sent = hostValues(param("Plain"));
    ASSERT_FALSE(sent.empty());
    for (float v : sent) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 100.0f);
    }
    EXPECT_TRUE(hostValues(param("Small")).empty()) << "turning leaves the radius alone";
}

TEST_F(RadiusDialTest, BallDraggedBeyondTheEdgeKeepsTheMaximumRadius)
{
    QV_View_RadiusDial* dial = makeDial(37.5f, 0.5f);
    Ball ball(16);
    giveBall(dial, &ball);
    press(144, 132); // the ball's centre
    drag(300, 132);
    EXPECT_FLOAT_EQ(dial->radius, 1.0f);
    EXPECT_NEAR(dial->angle, 37.5f, 1e-3);
    drag(132, 300); // far below the centre
    EXPECT_FLOAT_EQ(dial->radius, 1.0f);
    EXPECT_NEAR(dial->angle, 62.5f, 1e-3);
    drag(132 - 6, 300 - 168 - 6); // back inside: up and to the left, a quarter of the reach
    EXPECT_NEAR(dial->radius, std::sqrt(72.0f) / 24.0f, 1e-4);
    EXPECT_NEAR(dial->angle, 0.0f, 1e-3);
    release(132 - 6, 300 - 168 - 6);
    EXPECT_FALSE(hostValues(param("Small")).empty());
}

TEST_F(RadiusDialTest, RangesWithoutRoomEndTheDragQuietly)
{
    // An angle maximum of 0 or below cannot wrap; a ball as wide as the dial
    // has no reach. Neither may divide or loop.
    struct
    {
        float angleMaximum;
        float ballSize;
        const char* what;
    } cases[] = {{0, 0, "angle maximum 0"}, {-5, 0, "negative maximum"}, {100, 64, "ball fills the dial"}};
    for (const auto& c : cases) {
        QV_View_RadiusDial* dial = makeDial(0, 0);
        Ball ball(c.ballSize);
        if (c.ballSize > 0) giveBall(dial, &ball);
        dial->angleMaximum = c.angleMaximum;
        const QV_Rect r = dial->placeBall(&ball, 10, 1);
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << c.what;
        press(132, 132);
        clearRecords();
        drag(132, 40);
        drag(200, 90);
        release(200, 90);
        EXPECT_TRUE(hostValues(param("Plain")).empty()) << c.what;
        EXPECT_TRUE(hostValues(param("Small")).empty()) << c.what;
        if (c.ballSize > 0) dial->setGraphic(nullptr, 1);
        dials.clear();
    }
}

TEST_F(RadiusDialTest, MetersRedrawOnlyPastTheirSteps)
{
    QV_View_RadiusDial* dial = makeDial(0, 0);
    ASSERT_TRUE(bind(dial, "RadiusDial AngleMeter", "Meter"));
    ASSERT_TRUE(bind(dial, "RadiusDial RadiusMeter", "Meter"));
    dial->meterAngle = 0;
    dial->meterRadius = 0;
    // One meter feeds both: the angle follows steps above 0.01, the radius
    // steps above 1.
    const struct
    {
        float engine;
        float angle, radius;
    } steps[] = {{0.5f, 0.5f, 0}, {1.8f, 1.8f, 1.8f}, {1.805f, 1.8f, 1.8f}, {2.5f, 2.5f, 1.8f}, {0.7f, 0.7f, 0.7f}};
    for (const auto& s : steps) {
        fake->setFloatSilently(param("Meter"), s.engine);
        pumpIdle();
        EXPECT_FLOAT_EQ(dial->meterAngle, s.angle) << "engine " << s.engine;
        EXPECT_FLOAT_EQ(dial->meterRadius, s.radius) << "engine " << s.engine;
    }
}

} // namespace
