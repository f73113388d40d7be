// Services of the framework that the widgets rely on: quarter arcs, the touch
// selection's message order, the control below a point, the wheel hold and
// the skin selection.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ViewManFixture.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

class WidgetContracts : public ViewManFixture
{};

// Records the messages 63 it receives.
class PageListener : public QV_ViewControl
{
public:
    using QV_ViewControl::QV_ViewControl;
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == k_msgSelectPage)
            seen.push_back(std::to_string(value) + " " + (data ? static_cast<const char*>(data) : ""));
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    std::vector<std::string> seen;
};

// Keeps the wheel without using gestures.
class WheelKeeper : public QV_ViewControl
{
public:
    WheelKeeper(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        // wheelHold keeps this control as the wheel target.
        wheelHold = true;
        controlFlags &= ~k_ctrlEditMode;
    }
    void mouseWheel(int32_t, int32_t) override { ++turns; }
    int32_t turns = 0;
};

TEST_F(WidgetContracts, QuarterArcCountsFourTimesTheClampedRadius)
{
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 200, 200}));
    const struct
    {
        float radius;
        int32_t points;
    } cases[] = {{0.2f, 4}, {1.0f, 4}, {7.9f, 28}, {64.0f, 256}, {500.0f, 256}, {-3.0f, 4}, {NAN, 4}};
    // The point count is four times the radius, cut to a whole number and held between 1 and 64
    // before multiplying: 7.9 gives 28, 0.2 gives 4, 500 gives 256, and a negative or NaN radius
    // gives 4.
    for (const auto& c : cases) EXPECT_EQ(context->buildQuarterArc({100, 100}, c.radius, 1.0f), c.points) << c.radius;
}

TEST_F(WidgetContracts, TouchSelectionSendsTheOldNameOffFirst)
{
    auto* listener = static_cast<PageListener*>(adopt(new PageListener(viewMan, {0, 0, 10, 10})));
    viewMan->setTouchSelection("Cutoff");
    viewMan->setTouchSelection("Cutoff");
    viewMan->setTouchSelection("Drive");
    // Same order as page selection: a change first sends 0 with the old name, and reselecting
    // sends no withdrawal.
    EXPECT_EQ(listener->seen, (std::vector<std::string>{"1 Cutoff", "1 Cutoff", "0 Cutoff", "1 Drive"}));
}

TEST_F(WidgetContracts, ControlBelowIsTheNearestEarlierVisibleSibling)
{
    QV_ViewControl* far = addControl("Pane", {0, 0, 100, 100});
    QV_ViewControl* nearHidden = addControl("Pane", {0, 0, 100, 100});
    QV_ViewControl* nearOther = addControl("Pane", {200, 0, 50, 50});
    QV_ViewControl* top = addControl("Pane", {0, 0, 300, 300});
    QV_ViewControl* later = addControl("Pane", {0, 0, 300, 300});
    (void)later;
    nearHidden->visible = false;
    // A child of "far" covers the point too but must not be found.
    addControl("Pane", {0, 0, 100, 100}, far); // children are not searched
    const struct
    {
        QV_Point point;
        QV_ViewControl* expected;
        const char* what;
    } cases[] = {
        {{50, 50}, far, "the hidden one is passed over"}, {{100, 100}, far, "edges count"},
        {{225, 25}, nearOther, "nearest first"},          {{250, 50}, nearOther, "far edges count"},
        {{150, 150}, nullptr, "nothing below"},
    };
    // The search goes back from the nearest earlier sibling, skips hidden ones and counts the
    // edges as inside.
    for (const auto& c : cases) EXPECT_EQ(top->getControlBelow(c.point), c.expected) << c.what;
    EXPECT_EQ(far->getControlBelow({50, 50}), nullptr) << "the first child has nothing below";
}

TEST_F(WidgetContracts, WheelHoldKeepsTheControlAsWheelTarget)
{
    auto* keeper = static_cast<WheelKeeper*>(adopt(new WheelKeeper(viewMan, {10, 10, 40, 40})));
    // A wheel turn over the keeper makes it the gesture control and reaches mouseWheel once.
    viewMan->handleMouseWheel({20, 20}, 0, 1);
    EXPECT_EQ(viewMan->wheelGestureControl, keeper);
    EXPECT_EQ(keeper->turns, 1);
}

TEST_F(WidgetContracts, SkinSelectionGoesThroughTheViewManager)
{
    EXPECT_EQ(viewMan->getGraphicSerial(), QV_Graphic::getShapeCounter());
    viewMan->addSkin("Other.txt", "Other", 0, 0);
    int32_t n = 0;
    while (viewMan->getSkinRecord(n + 1)) ++n; // the record just added is the last
    QV_SkinRecord* other = viewMan->getSkinRecord(n);
    ASSERT_NE(other, nullptr);
    viewMan->currentSetupPath = "/skins/Scripts/Other.txt";
    // For the built-in skins only the file name of the setup path is compared.
    EXPECT_TRUE(viewMan->isCurrentSkin(other)) << "the built-in skins compare file names";
    viewMan->currentSetupPath = "/skins/Scripts/Else.txt";
    EXPECT_FALSE(viewMan->isCurrentSkin(other));
    viewMan->selectSkin(n);
    // selectSkin only schedules the change, through pendingThemeIndex.
    EXPECT_EQ(viewMan->pendingThemeIndex, n);
    viewMan->pendingThemeIndex = -1;
    viewMan->selectSkin(n + 50);
    EXPECT_EQ(viewMan->pendingThemeIndex, -1) << "no such skin: nothing scheduled";
}

} // namespace
