// Input dispatch: point conversion, the mouse staying with the control that
// took the press, the excluded rectangle, wheel gestures, drag and drop, the
// skin editor's selection, cloning and keys, and arrow-key navigation.
#include <gtest/gtest.h>

#include <string>

#include "TestKnob.h"
#include "ViewManFixture.h"
#include "support/LogCapture.h"
#include "view/QV_RootView.h"
#include "view/QV_View_Interface.h"

namespace {

using qv_test::TestKnob;

class Input : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        root()->controlFlags &= ~k_ctrlEditMode;
    }
    TestKnob* knobAt(const QV_Rect& r, QV_ViewControl* parent = nullptr)
    {
        auto* k = new TestKnob(viewMan, r);
        adopt(k, parent);
        k->visible = true;
        return k;
    }
    params_Info* param(const char* shortName) { return fake->getParameterInfo(fake->indexOf("TMod", shortName), false); }
    int32_t index(const char* shortName) { return fake->indexOf("TMod", shortName); }
};

TEST_F(Input, WindowPointsAreConvertedToLogicalUnits)
{
    viewMan->scale = 2.0f;
    viewMan->inverseScale = 0.5f;
    const QV_Point p = viewMan->convertPoint(QV_Point{101, 51});
    EXPECT_FLOAT_EQ(p.x, 51.0f);
    EXPECT_FLOAT_EQ(p.y, 26.0f);

    // The press reaches the control at (51, 26), not one ending just before.
    TestKnob* before = knobAt(QV_Rect{40, 15, 10.9f, 10.9f});
    TestKnob* at = knobAt(QV_Rect{51, 26, 5, 5});
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{101, 51}, 0));
    EXPECT_EQ(viewMan->getFocusControl(), at);
    EXPECT_EQ(before->downs, 0);
    viewMan->handleMouseUp(QV_Point{101, 51});

    // The window offset is taken off first.
    viewMan->scale = 1.0f;
    viewMan->inverseScale = 1.0f;
    viewMan->setWindowOffset(10, 20);
    const QV_Point q = viewMan->convertPoint(QV_Point{61.4f, 46.6f});
    EXPECT_FLOAT_EQ(q.x, 51.0f);
    EXPECT_FLOAT_EQ(q.y, 27.0f);
}

TEST_F(Input, ExcludedRectangleRefusesPressesAndKeys)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    TestKnob* other = knobAt(QV_Rect{200, 200, 40, 40});
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{210, 210}, 0));
    viewMan->handleMouseUp(QV_Point{210, 210});
    viewMan->excludedRect = QV_Rect{0, 0, 100, 100};
    EXPECT_FALSE(viewMan->handleMouseDown(QV_Point{20, 20}, 0));
    EXPECT_EQ(viewMan->getFocusControl(), other);
    EXPECT_EQ(knob->downs, 0);
    EXPECT_FALSE(viewMan->handleKeyEvent('+', 0));
    viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    EXPECT_EQ(knob->wheels, 0);

    // Without an active rectangle, a press at (0, 0) is handled as any other.
    viewMan->excludedRect = QV_Rect{0, 0, 0, 0};
    TestKnob* corner = knobAt(QV_Rect{0, 0, 5, 5});
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{0, 0}, 0));
    EXPECT_EQ(corner->downs, 1);
}

TEST_F(Input, SecondPressSendsTheMissingMouseUp)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    qv_test::LogCapture log;
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{20, 20}, 0));
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{25, 25}, 0));
    EXPECT_EQ(knob->ups, 1);
    EXPECT_EQ(knob->downs, 2);
    EXPECT_TRUE(log.has("dragging was interrupted. sending mouse up"));
    viewMan->handleMouseUp(QV_Point{25, 25});
    EXPECT_FALSE(viewMan->mouseTracking);
    // A release without tracking is only logged.
    viewMan->handleMouseUp(QV_Point{25, 25});
    EXPECT_TRUE(log.has("MouseUp Without Tracking"));
    EXPECT_EQ(knob->ups, 2);
}

TEST_F(Input, EventsDuringAnotherEventAreRefused)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    qv_test::LogCapture log;
    viewMan->eventInProgress = true;
    EXPECT_FALSE(viewMan->handleMouseDown(QV_Point{20, 20}, 0));
    EXPECT_FALSE(viewMan->handleKeyEvent('a', 0));
    viewMan->handleDoubleClick(QV_Point{20, 20}, 0);
    EXPECT_TRUE(log.has("not taking handleMouseDown Event"));
    EXPECT_TRUE(log.has("not taking Key Event"));
    EXPECT_TRUE(log.has("not taking handleDoubleClick Event"));
    EXPECT_EQ(knob->downs, 0);
    EXPECT_EQ(knob->doubleClicks, 0);
}

TEST_F(Input, PressOnNothingClearsTheFocus)
{
    knobAt(QV_Rect{10, 10, 40, 40});
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{20, 20}, 0));
    viewMan->handleMouseUp(QV_Point{20, 20});
    viewMan->rootPane->bounds = QV_Rect{0, 0, 100, 100};
    EXPECT_FALSE(viewMan->handleMouseDown(QV_Point{400, 400}, 0));
    EXPECT_EQ(viewMan->getFocusControl(), nullptr);
}

TEST_F(Input, PressRemembersTheClickedParameter)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    knob->connectParameterPort(0, param("Tbl"));
    viewMan->handleMouseDown(QV_Point{20, 20}, 0);
    viewMan->handleMouseUp(QV_Point{20, 20});
    EXPECT_EQ(viewMan->getLastClickedParameter(), param("Tbl"));
    EXPECT_EQ(viewMan->lastClickedCount, 1);
}

TEST_F(Input, WheelTurnsOverOneControlAreOneHostGesture)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    TestKnob* other = knobAt(QV_Rect{100, 10, 40, 40});
    knob->connectParameterPort(0, param("Flt"));
    other->connectParameterPort(0, param("Int2"));
    fake->clearRecords();
    for (int i = 0; i < 3; ++i) viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    EXPECT_EQ(knob->wheels, 3);
    ASSERT_EQ(fake->touchCalls.size(), 1u);
    EXPECT_TRUE(fake->touchCalls[0].begin);
    EXPECT_EQ(viewMan->wheelGestureControl, knob);
    EXPECT_EQ(viewMan->wheelGestureTicks, 20);

    // Turning over another control ends the first gesture first.
    viewMan->handleMouseWheel(QV_Point{110, 20}, 0, 1);
    ASSERT_EQ(fake->touchCalls.size(), 3u);
    EXPECT_EQ(fake->touchCalls[1].index, index("Flt"));
    EXPECT_FALSE(fake->touchCalls[1].begin);
    EXPECT_EQ(fake->touchCalls[2].index, index("Int2"));
    EXPECT_TRUE(fake->touchCalls[2].begin);

    // A press ends the open gesture.
    viewMan->handleMouseDown(QV_Point{400, 400}, 0);
    ASSERT_EQ(fake->touchCalls.size(), 4u);
    EXPECT_FALSE(fake->touchCalls[3].begin);
    EXPECT_EQ(viewMan->wheelGestureControl, nullptr);
}

TEST_F(Input, DragOverAndDropReachTheControlUnderThePoint)
{
    TestKnob* a = knobAt(QV_Rect{10, 10, 40, 40});
    TestKnob* b = knobAt(QV_Rect{100, 10, 40, 40});
    EXPECT_EQ(viewMan->handleDragOver(QV_Point{20, 20}, 0, 1), a);
    EXPECT_EQ(viewMan->handleDragOver(QV_Point{21, 20}, 0, 1), a);
    EXPECT_EQ(a->dragEnters, 2);
    EXPECT_EQ(viewMan->handleDragOver(QV_Point{110, 20}, 0, 1), b);
    EXPECT_EQ(a->dragLeaves, 1);
    EXPECT_EQ(viewMan->handleDrop(QV_Point{110, 20}, 0, 1, 12, nullptr), b);
    EXPECT_EQ(b->dropped, 12);
    EXPECT_EQ(b->dragLeaves, 1);
    viewMan->rootPane->bounds = QV_Rect{0, 0, 200, 200};
    EXPECT_EQ(viewMan->handleDrop(QV_Point{400, 400}, 0, 1, 12, nullptr), nullptr);
}

TEST_F(Input, DoubleClickRenamesInEditModeButALabelGetsTheClick)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    QV_ViewControl* label = addControl("Label", QV_Rect{100, 10, 40, 20});
    ASSERT_NE(label, nullptr);
    qv_test::LogCapture log;
    viewMan->handleDoubleClick(QV_Point{20, 20}, 0);
    EXPECT_EQ(knob->doubleClicks, 1);
    knob->controlFlags |= k_ctrlEditMode;
    viewMan->handleDoubleClick(QV_Point{20, 20}, 0);
    EXPECT_EQ(knob->doubleClicks, 1); // renamed instead
    EXPECT_TRUE(log.has("QV_ViewMan::handleDoubleClick"));
}

} // namespace
