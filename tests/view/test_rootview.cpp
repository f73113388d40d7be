// The root view: its creation and replacement with every skin or theme load,
// grid snapping, the grid switch, its drawing, and nothing reaching freed
// controls after a reload.
#include <gtest/gtest.h>

#include <cstring>

#include "TestKnob.h"
#include "ViewManFixture.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_View_Interface.h"

namespace {

using qv_test::TestKnob;

class RootView : public qv_test::ViewManFixture
{
protected:
    // Each test starts with a freshly created root view, read back through getRootView.
    void SetUp() override
    {
        ViewManFixture::SetUp();
        root()->controlFlags &= ~k_ctrlEditMode;
        viewMan->createRootView();
        view = viewMan->getRootView();
        ASSERT_NE(view, nullptr);
    }
    // Adopts the knob into parent and sets visible directly, so hit tests and drawing both see it.
    TestKnob* knobAt(const QV_Rect& r, QV_ViewControl* parent)
    {
        auto* k = new TestKnob(viewMan, r);
        adopt(k, parent);
        k->visible = true;
        return k;
    }
    // Four bytes per pixel, with the stride counted in pixels and byte 3 holding alpha. For (20,
    // 50) and a stride of 240: (50*240+20)*4+3 = 48083.
    uint8_t alphaAt(QV_Context* ctx, int x, int y) { return ctx->getPixels()[(y * ctx->getStride() + x) * 4 + 3]; }

    QV_RootView* view = nullptr;
};

TEST_F(RootView, IsTheFirstChildOfTheRootPaneWithItsDefaults)
{
    EXPECT_EQ(root()->getFirstChildControl(), view);
    EXPECT_STREQ(view->getName(), "root");
    EXPECT_FLOAT_EQ(view->bounds.width, root()->bounds.width);
    EXPECT_FLOAT_EQ(view->bounds.height, root()->bounds.height);
    EXPECT_TRUE(view->isContainer());
    const int32_t flags = view->getControlFlags();
    EXPECT_TRUE(flags & k_ctrlEditMode);
    EXPECT_TRUE(flags & k_ctrlPositionLocked);
    EXPECT_TRUE(flags & k_ctrlMoveOnly);
    EXPECT_EQ(view->getGridSpacing(), 20);
    EXPECT_FALSE(view->isGridShown());
    EXPECT_EQ(view->getCloningMode(), 0);
    EXPECT_EQ(view->cloneArrayCount, 8);
    EXPECT_EQ(view->transformWidth, 100);
    EXPECT_EQ(view->getNumPorts(), 0);
    // Six listeners, from "Gamma" at index 0 to "GridSize" at index 5; the view has no ports.
    ASSERT_EQ(view->getNumListeners(), 6);
    EXPECT_STREQ(view->getListenerDefinition(0)->name, "Gamma");
    EXPECT_STREQ(view->getListenerDefinition(5)->name, "GridSize");
    EXPECT_STREQ(QV_RootView::k_cloningNames[17], "next Module");
}

TEST_F(RootView, ReloadReplacesTheSkinAndKeepsOtherTopControls)
{
    // A reload drops the old root view together with its children. A top-level control such as the
    // panel survives, and the new view is put first, just before it.
    knobAt(QV_Rect{10, 10, 20, 20}, view);
    TestKnob* panel = knobAt(QV_Rect{500, 10, 20, 20}, root());
    viewMan->createRootView();
    QV_RootView* fresh = viewMan->getRootView();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(root()->getFirstChildControl(), fresh);
    EXPECT_EQ(fresh->getFirstChildControl(), nullptr);
    EXPECT_EQ(fresh->getNextSiblingControl(), panel);
}

TEST_F(RootView, ReloadLeavesNothingPointingIntoTheOldSkin)
{
    viewMan->setKeyControlEnabled(true);
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40}, view);
    TestKnob* other = knobAt(QV_Rect{100, 10, 40, 40}, view);
    knob->connectParameterPort(0, fake->getParameterInfo(fake->indexOf("TMod", "Flt"), false));
    other->connectParameterPort(0, fake->getParameterInfo(fake->indexOf("TMod", "Int2"), false));
    // A recorded step, a wheel gesture still open, focus, primary control,
    // selection and navigation origin, all in the old skin.
    viewMan->handleMouseWheel(QV_Point{120, 20}, 0, 1);
    viewMan->validateUndo();
    viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    ASSERT_EQ(viewMan->wheelGestureControl, knob);
    viewMan->setFocusControl(knob);
    viewMan->handleKeyEvent(29, 0);
    viewMan->primaryControl = other;
    other->controlFlags |= k_ctrlSelected;
    viewMan->rebuildSelection(nullptr, false);
    ASSERT_EQ(viewMan->getFirstSelected(), other);
    // Records are cleared here so that the touch calls checked below come only from the reload.
    fake->clearRecords();

    viewMan->createRootView();

    // The open host gesture was closed.
    ASSERT_EQ(fake->touchCalls.size(), 1u);
    EXPECT_FALSE(fake->touchCalls[0].begin);
    EXPECT_EQ(viewMan->wheelGestureControl, nullptr);
    EXPECT_EQ(viewMan->getFocusControl(), nullptr);
    EXPECT_EQ(viewMan->primaryControl, nullptr);
    EXPECT_EQ(viewMan->getFirstSelected(), nullptr);
    EXPECT_EQ(viewMan->navigationOrigin, nullptr);
    EXPECT_EQ(viewMan->undoHistory, nullptr);
    EXPECT_EQ(viewMan->timerChain, nullptr);
    EXPECT_EQ(viewMan->getFeedbackRecord(0)->source, nullptr);

    // The next events and ticks reach no freed control (the sanitizer build
    // catches any that would).
    viewMan->handleKeyEvent(29, 0);
    viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    viewMan->handleMouseDown(QV_Point{20, 20}, 0);
    viewMan->handleMouseUp(QV_Point{20, 20});
    viewMan->undo();
    tickIdle(25);
}

TEST_F(RootView, SnapsOnlyJustPastAGridLine)
{
    QV_Point offset{0, 0};
    // With the grid hidden, nothing snaps, even 3 past a line.
    EXPECT_FALSE(view->snapToGrid(QV_Point{43, 43}, &offset)); // grid hidden
    view->setGridShown(true);
    // With spacing 20, each axis snaps on its own, and a point counts as snapped if either axis
    // does. The offset pulls that axis back to the line it passed. From these cases the limit lies
    // between 7.5 (snaps) and 8 (does not).
    const struct
    {
        QV_Point p;
        bool snapped;
        QV_Point offset;
    } cases[] = {
        {{43, 38}, true, {-3, 0}},                                  // 3 past 40; 38 is 18 past 20
        {{38, 38}, false, {0, 0}},        {{60, 7}, true, {0, -7}}, // on a line; 7 past 0
        {{-43, 47.5f}, true, {3, -7.5f}},                           // away from 0 on the negative side
        {{28, 12}, false, {0, 0}},                                  // 8 past: too far
    };
    for (const auto& c : cases) {
        QV_Point o{0, 0};
        viewMan->snapToGrid(c.p, &o);
        QV_Point direct{0, 0};
        EXPECT_EQ(view->snapToGrid(c.p, &direct), c.snapped) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(o.x, c.offset.x) << c.p.x;
        EXPECT_FLOAT_EQ(o.y, c.offset.y) << c.p.y;
    }
    // With spacing 16, 35 is 3 past 32, giving an offset of -3.
    view->setGridSpacing(16);
    QV_Point o{0, 0};
    viewMan->snapToGrid(QV_Point{35, 0}, &o);
    EXPECT_FLOAT_EQ(o.x, -3);
}

TEST_F(RootView, GridSwitchTogglesAndReportsItself)
{
    // Message 52 toggles the grid. Feedback record 0 reports the view as its source, with the
    // state tag and the current spacing in the text.
    view->receiveMessage(nullptr, 52, 0, nullptr);
    QV_FeedbackRecord* fb = viewMan->getFeedbackRecord(0);
    EXPECT_TRUE(view->isGridShown());
    EXPECT_EQ(fb->source, view);
    EXPECT_STREQ(fb->tag, "Grid ON");
    EXPECT_STREQ(fb->text, "pix: 20");
    EXPECT_EQ(fb->value, 0);
    // The second message turns the grid off and rewrites the same feedback record.
    view->receiveMessage(nullptr, 52, 0, nullptr);
    EXPECT_FALSE(view->isGridShown());
    EXPECT_STREQ(fb->tag, "Grid OFF");
}

TEST_F(RootView, GridLinesEveryFourthStrongerAndNothingOutsideEditMode)
{
    QV_AGG_Context* ctx = viewMan->createOffscreenContext(QV_Rect{0, 0, 240, 100});
    ASSERT_NE(ctx, nullptr);
    // The view is 200 wide inside a 240-wide context, so x 200 and beyond lie outside it. Lines
    // fall every 20 pixels; the ones at 80 and 160 (every fourth) are drawn stronger than those at
    // 20 and 140.
    view->bounds = QV_Rect{0, 0, 200, 100};
    view->setGridShown(true);
    view->drawLockIndicator(ctx);
    EXPECT_GT(alphaAt(ctx, 20, 50), 0);
    EXPECT_GT(alphaAt(ctx, 80, 50), alphaAt(ctx, 20, 50));
    EXPECT_GT(alphaAt(ctx, 160, 50), alphaAt(ctx, 140, 50));
    EXPECT_EQ(alphaAt(ctx, 30, 50), 0);  // between lines
    EXPECT_EQ(alphaAt(ctx, 200, 50), 0); // no line on the right edge
    EXPECT_EQ(alphaAt(ctx, 215, 50), 0);
    delete ctx;

    // Outside edit mode: no grid and no background.
    QV_AGG_Context* plain = viewMan->createOffscreenContext(QV_Rect{0, 0, 240, 100});
    // With the view's edit flag cleared, neither call draws anything, so every sampled pixel keeps
    // alpha 0.
    view->controlFlags &= ~k_ctrlEditMode;
    view->drawLockIndicator(plain);
    view->drawOverlay(plain);
    for (int x : {20, 80, 100, 150}) EXPECT_EQ(alphaAt(plain, x, 50), 0) << x;
    delete plain;
}

} // namespace
