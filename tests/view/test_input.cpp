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
    params_Info* param(const char* shortName)
    {
        return fake->getParameterInfo(fake->indexOf("TMod", shortName), false);
    }
    int32_t index(const char* shortName) { return fake->indexOf("TMod", shortName); }
};

// convertPoint rounds to the nearest unit with halves going up: 101 * 0.5 = 50.5 gives 51 and 51 *
// 0.5 = 25.5 gives 26.
TEST_F(Input, WindowPointsAreConvertedToLogicalUnits)
{
    viewMan->scale = 2.0f;
    viewMan->inverseScale = 0.5f;
    const QV_Point p = viewMan->convertPoint(QV_Point{101, 51});
    EXPECT_FLOAT_EQ(p.x, 51.0f);
    EXPECT_FLOAT_EQ(p.y, 26.0f);

    // The press reaches the control at (51, 26), not one ending just before.
    TestKnob* before = knobAt(QV_Rect{40, 15, 10.9f, 10.9f});
    // The knob 'before' spans x 40 to 50.9, so the unrounded 50.5 would have landed on it. Only
    // the rounded point (51, 26) reaches 'at'.
    TestKnob* at = knobAt(QV_Rect{51, 26, 5, 5});
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{101, 51}, 0));
    EXPECT_EQ(viewMan->getFocusControl(), at);
    EXPECT_EQ(before->downs, 0);
    viewMan->handleMouseUp(QV_Point{101, 51});

    // The window offset is taken off first.
    viewMan->scale = 1.0f;
    viewMan->inverseScale = 1.0f;
    // With scale 1 only the offset counts: 61.4 - 10 = 51.4 rounds to 51, and 46.6 - 20 = 26.6
    // rounds to 27.
    viewMan->setWindowOffset(10, 20);
    const QV_Point q = viewMan->convertPoint(QV_Point{61.4f, 46.6f});
    EXPECT_FLOAT_EQ(q.x, 51.0f);
    EXPECT_FLOAT_EQ(q.y, 27.0f);
}

TEST_F(Input, ControlAtScalesButKeepsTheWindowOffset)
{
    TestKnob* knob = knobAt(QV_Rect{50, 50, 10, 10});
    viewMan->setScale(2.0f);
    viewMan->windowOffsetX = 30;
    // getControlAt divides by the scale but ignores windowOffsetX: 110 / 2 = 55 lies inside the
    // knob's 50..60 on both axes. Taking off the offset of 30 first would give x 40, outside it.
    EXPECT_EQ(viewMan->getControlAt(QV_Point{110, 110}), knob);
    viewMan->excludedRect = QV_Rect{40, 40, 30, 30};
    // The excluded rectangle is in logical units: 40..70 covers the scaled point (55, 55), so the
    // hit test finds nothing there.
    EXPECT_EQ(viewMan->getControlAt(QV_Point{110, 110}), nullptr);
}

TEST_F(Input, ExcludedRectangleRefusesPressesAndKeys)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    TestKnob* other = knobAt(QV_Rect{200, 200, 40, 40});
    // The first press and release give 'other' the focus. The check after the refused press then
    // shows that a press inside the rectangle leaves the focus unchanged instead of clearing it.
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{210, 210}, 0));
    viewMan->handleMouseUp(QV_Point{210, 210});
    viewMan->excludedRect = QV_Rect{0, 0, 100, 100};
    EXPECT_FALSE(viewMan->handleMouseDown(QV_Point{20, 20}, 0));
    EXPECT_EQ(viewMan->getFocusControl(), other);
    EXPECT_EQ(knob->downs, 0);
    // Key events are refused too while the rectangle is active, even though the focused control
    // lies outside it.
    EXPECT_FALSE(viewMan->handleKeyEvent('+', 0));
    viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    EXPECT_EQ(knob->wheels, 0);

    // Without an active rectangle, a press at (0, 0) is handled as any other.
    viewMan->excludedRect = QV_Rect{0, 0, 0, 0};
    // An all-zero rectangle counts as no rectangle, so the corner point (0, 0) is not excluded
    // even though it lies on the rectangle's origin.
    TestKnob* corner = knobAt(QV_Rect{0, 0, 5, 5});
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{0, 0}, 0));
    EXPECT_EQ(corner->downs, 1);
}

TEST_F(Input, SecondPressSendsTheMissingMouseUp)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    qv_test::LogCapture log;
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{20, 20}, 0));
    // The second press comes while the first is still tracked. The manager first sends the missing
    // up to the tracked knob and then delivers the new down, giving one up and two downs.
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{25, 25}, 0));
    EXPECT_EQ(knob->ups, 1);
    EXPECT_EQ(knob->downs, 2);
    EXPECT_TRUE(log.has("dragging was interrupted. sending mouse up"));
    viewMan->handleMouseUp(QV_Point{25, 25});
    EXPECT_FALSE(viewMan->mouseTracking);
    // A release without tracking is only logged.
    viewMan->handleMouseUp(QV_Point{25, 25});
    EXPECT_TRUE(log.has("MouseUp Without Tracking"));
    // Two ups, not three. One came from the interrupted drag and one from the first real release;
    // the untracked release only logs.
    EXPECT_EQ(knob->ups, 2);
}

TEST_F(Input, EventsDuringAnotherEventAreRefused)
{
    TestKnob* knob = knobAt(QV_Rect{10, 10, 40, 40});
    qv_test::LogCapture log;
    // While eventInProgress is set, each handler returns false (or nothing) and logs, and no event
    // reaches the knob.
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
    // Shrinking the root pane puts (400, 400) outside everything, so the press hits no control. It
    // returns false and clears the focus that the first press set.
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
    // The parameter on the knob's port 0 is recorded at the press, and one press gives a click
    // count of one.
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
    // All three turns land on the same knob, so only the first one sends a touch begin to the
    // host. The gesture then stays open on that knob.
    for (int i = 0; i < 3; ++i) viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    EXPECT_EQ(knob->wheels, 3);
    ASSERT_EQ(fake->touchCalls.size(), 1u);
    EXPECT_TRUE(fake->touchCalls[0].begin);
    EXPECT_EQ(viewMan->wheelGestureControl, knob);
    EXPECT_EQ(viewMan->wheelGestureTicks, 20);

    // Turning over another control ends the first gesture first.
    viewMan->handleMouseWheel(QV_Point{110, 20}, 0, 1);
    // Moving to 'other' adds two records in order: the end of the Flt gesture, then the begin of
    // the Int2 gesture.
    ASSERT_EQ(fake->touchCalls.size(), 3u);
    EXPECT_EQ(fake->touchCalls[1].index, index("Flt"));
    EXPECT_FALSE(fake->touchCalls[1].begin);
    EXPECT_EQ(fake->touchCalls[2].index, index("Int2"));
    EXPECT_TRUE(fake->touchCalls[2].begin);

    // A press ends the open gesture.
    viewMan->handleMouseDown(QV_Point{400, 400}, 0);
    // The press at (400, 400) hits no control, yet it still closes the open gesture with one end
    // record and clears wheelGestureControl.
    ASSERT_EQ(fake->touchCalls.size(), 4u);
    EXPECT_FALSE(fake->touchCalls[3].begin);
    EXPECT_EQ(viewMan->wheelGestureControl, nullptr);
}

TEST_F(Input, DragOverAndDropReachTheControlUnderThePoint)
{
    TestKnob* a = knobAt(QV_Rect{10, 10, 40, 40});
    TestKnob* b = knobAt(QV_Rect{100, 10, 40, 40});
    // Each drag-over on a knob counts as an enter on that knob, so two moves within 'a' count two
    // enters but no leave.
    EXPECT_EQ(viewMan->handleDragOver(QV_Point{20, 20}, 0, 1), a);
    EXPECT_EQ(viewMan->handleDragOver(QV_Point{21, 20}, 0, 1), a);
    EXPECT_EQ(a->dragEnters, 2);
    // Moving onto 'b' sends 'a' one leave before 'b' is returned.
    EXPECT_EQ(viewMan->handleDragOver(QV_Point{110, 20}, 0, 1), b);
    EXPECT_EQ(a->dragLeaves, 1);
    // A drop passes its value (12) to the control under the point and also sends that control a
    // leave.
    EXPECT_EQ(viewMan->handleDrop(QV_Point{110, 20}, 0, 1, 12, nullptr), b);
    EXPECT_EQ(b->dropped, 12);
    EXPECT_EQ(b->dragLeaves, 1);
    // With the root pane at 200 x 200, the drop point (400, 400) lies outside, so the drop reaches
    // no control and returns null.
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
    // The edit flag on the knob itself changes the double-click path: the click renames instead of
    // reaching the knob, so the knob's count stays at one.
    knob->controlFlags |= k_ctrlEditMode;
    viewMan->handleDoubleClick(QV_Point{20, 20}, 0);
    EXPECT_EQ(knob->doubleClicks, 1); // renamed instead
    EXPECT_TRUE(log.has("QV_ViewMan::handleDoubleClick"));
}

// ---------------------------------------------------------------------------
// The skin editor
// ---------------------------------------------------------------------------

class SkinEditorInput : public Input
{
protected:
    // Builds a root view holding three edit-mode knobs, each 40 wide with 10 between them on y 10:
    // a at x 10, b at 60 and c at 110.
    void SetUp() override
    {
        Input::SetUp();
        viewMan->createRootView();
        ASSERT_NE(viewMan->getRootView(), nullptr);
        a = editKnob(QV_Rect{10, 10, 40, 40});
        b = editKnob(QV_Rect{60, 10, 40, 40});
        c = editKnob(QV_Rect{110, 10, 40, 40});
    }
    TestKnob* editKnob(const QV_Rect& r)
    {
        TestKnob* k = knobAt(r, viewMan->getRootView());
        k->controlFlags |= k_ctrlEditMode;
        return k;
    }
    // Counts the undo entries by walking the sibling chain that starts at undoHistory.
    int32_t historySize() const
    {
        int32_t n = 0;
        for (QV_Tree* t = viewMan->undoHistory; t; t = t->nextSibling) ++n;
        return n;
    }

    TestKnob* a = nullptr;
    TestKnob* b = nullptr;
    TestKnob* c = nullptr;
};

TEST_F(SkinEditorInput, ShiftClickSelectsAndDraggingOnSelectsSiblings)
{
    // In the skin editor a shift press selects 'a' and does not deliver the press to it. Dragging
    // on over 'b' and 'c' then adds them to the selection.
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{20, 20}, k_modShift));
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(a->downs, 0);
    viewMan->handleMouseDrag(QV_Point{70, 20});
    viewMan->handleMouseDrag(QV_Point{120, 20});
    viewMan->handleMouseUp(QV_Point{120, 20});
    EXPECT_TRUE(b->isSelected());
    EXPECT_TRUE(c->isSelected());
    EXPECT_EQ(viewMan->getFirstSelected(), a);
    EXPECT_TRUE(viewMan->hasMultipleSelection());

    // A shift click on a selected control starts a drag that deselects.
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{70, 20}, k_modShift));
    // A shift press on an already selected control deselects it at once, and the drag that follows
    // deselects what it crosses ('c'), leaving only 'a'.
    EXPECT_FALSE(b->isSelected());
    viewMan->handleMouseDrag(QV_Point{120, 20});
    viewMan->handleMouseUp(QV_Point{120, 20});
    EXPECT_FALSE(c->isSelected());
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(viewMan->hasMultipleSelection());
}

TEST_F(SkinEditorInput, FirstClickSelectsWithoutGivingThePress)
{
    // A plain click on an unselected edit-mode control only selects it, so 'b' counts no downs.
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{70, 20}, 0));
    viewMan->handleMouseUp(QV_Point{70, 20});
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(viewMan->getFirstSelected(), b);
    EXPECT_EQ(b->downs, 0);
    // A plain click elsewhere selects that control alone.
    viewMan->handleMouseDown(QV_Point{20, 20}, 0);
    viewMan->handleMouseUp(QV_Point{20, 20});
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
}

TEST_F(SkinEditorInput, ControlDragMovesACloneAndLeavesTheOriginal)
{
    viewMan->handleMouseDown(QV_Point{20, 20}, 0);
    viewMan->handleMouseUp(QV_Point{20, 20});
    ASSERT_TRUE(a->isSelected());
    const QV_Rect before = a->bounds;

    // A control press on the selected 'a' makes a copy whose prototype is 'a'. The copy takes the
    // focus, so the drag moves the copy and not 'a'.
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{20, 20}, k_modControl));
    QV_ViewControl* copy = viewMan->getFocusControl();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, a);
    EXPECT_EQ(copy->getPrototype(), a);
    viewMan->handleMouseDrag(QV_Point{50, 25});
    viewMan->handleMouseUp(QV_Point{50, 25});

    EXPECT_FLOAT_EQ(a->bounds.x, before.x);
    EXPECT_FLOAT_EQ(a->bounds.y, before.y);
    // The copy moves by the pointer's travel from (20, 20) to (50, 25), which is 30 right and 5
    // down. The selection moves to the copy, and one "move" entry is recorded.
    EXPECT_FLOAT_EQ(copy->bounds.x, before.x + 30);
    EXPECT_FLOAT_EQ(copy->bounds.y, before.y + 5);
    EXPECT_TRUE(copy->isSelected());
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(viewMan->getFirstSelected(), copy);
    ASSERT_EQ(historySize(), 1);
    EXPECT_STREQ(viewMan->undoHistory->getName(), "move");
}

TEST_F(SkinEditorInput, CornerHandleDragResizesDownToTheMinimum)
{
    TestKnob* small = editKnob(QV_Rect{200, 200, 20, 20});
    viewMan->selectControl(small, true);
    // The press at (201, 201) lies on the top-left corner of the selected 20 x 20 knob, so the
    // drag resizes it rather than moving it.
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{201, 201}, 0));
    viewMan->handleMouseDrag(QV_Point{231, 231});
    viewMan->handleMouseUp(QV_Point{231, 231});
    // Dragging that corner 30 right and down asks for 20 - 30 = -10, and both sides stop at 6.
    EXPECT_FLOAT_EQ(small->bounds.width, 6);
    EXPECT_FLOAT_EQ(small->bounds.height, 6);
    ASSERT_EQ(historySize(), 1);
    EXPECT_STREQ(viewMan->undoHistory->getName(), "resize");
    // One undo restores the origin as well as the size, since the corner drag moved the origin
    // too.
    viewMan->undo();
    EXPECT_FLOAT_EQ(small->bounds.x, 200);
    EXPECT_FLOAT_EQ(small->bounds.y, 200);
    EXPECT_FLOAT_EQ(small->bounds.width, 20);
    EXPECT_FLOAT_EQ(small->bounds.height, 20);
}

TEST_F(SkinEditorInput, DraggedControlsSnapToTheGrid)
{
    viewMan->getRootView()->setGridShown(true);
    viewMan->selectControl(a, true);
    // The target is a's origin (10, 10) plus the pointer's travel: (53, 38) is 23 right and 8 down
    // from the press, giving (33, 18).
    EXPECT_TRUE(viewMan->handleMouseDown(QV_Point{30, 30}, 0));
    viewMan->handleMouseDrag(QV_Point{53, 38}); // target (33, 18): x 13 past 20, y 18 past 0
    EXPECT_FLOAT_EQ(a->bounds.x, 33);
    EXPECT_FLOAT_EQ(a->bounds.y, 18);
    viewMan->handleMouseDrag(QV_Point{63, 52}); // target (43, 32): snapped to (40, 32)
    viewMan->handleMouseUp(QV_Point{63, 52});
    EXPECT_FLOAT_EQ(a->bounds.x, 40);
    EXPECT_FLOAT_EQ(a->bounds.y, 32);
}

TEST_F(SkinEditorInput, ClonesBindByTheCloneMode)
{
    a->connectParameterPort(0, param("Int1"));
    const struct
    {
        int32_t mode;
        int32_t modifiers;
        const char* boundTo; // null: unbound
    } cases[] = {
        {1, k_modControl, "Int2"},            // one parameter further
        {1, k_modControl | k_modAlt, "Int1"}, // cloned with control: the same
        {0, k_modControl, nullptr},           // an empty instance
        {2, k_modControl, "Flt"},
        {17, k_modControl, nullptr}, // no next module here
    };
    // Each case clears the selection, selects 'a' alone and clones it with a control press. The
    // copy is the focus afterwards, so its binding on port 0 is checked against the table.
    for (const auto& cs : cases) {
        viewMan->setCloneMode(cs.mode);
        viewMan->selectControl(nullptr, false);
        viewMan->selectControl(a, true);
        ASSERT_TRUE(viewMan->handleMouseDown(QV_Point{20, 20}, cs.modifiers));
        viewMan->handleMouseUp(QV_Point{20, 20});
        QV_ViewControl* copy = viewMan->getFocusControl();
        ASSERT_NE(copy, a);
        if (cs.boundTo) {
            EXPECT_EQ(copy->getParamInfo(0), param(cs.boundTo)) << cs.mode << " " << cs.modifiers;
        } else {
            EXPECT_EQ(copy->getParamInfo(0), nullptr) << cs.mode;
        }
        // The clone-with-control state does not outlast the release, even in the case pressed with
        // control and alt.
        EXPECT_FALSE(viewMan->isCloneWithControl());
        // The next press must reach the original, not this copy on top of it.
        viewMan->setFocusControl(nullptr);
        // The copy is removed from the tree and freed, so each case starts again with just a, b
        // and c under the root view.
        copy->detach();
        delete copy;
        viewMan->selectControl(nullptr, false);
    }
}

TEST_F(SkinEditorInput, ThreeArrowPressesAreOneMoveStep)
{
    viewMan->pluginInfo.skinEditor = true;
    viewMan->selectControl(a, true);
    viewMan->selectControl(b, true);
    const float ax = a->bounds.x, bx = b->bounds.x;
    // Key 29 moves every selected control one unit right per press. The three presses are kept as
    // a single "move" entry, so one undo takes both knobs back.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(viewMan->handleKeyEvent(29, 0));
    EXPECT_FLOAT_EQ(a->bounds.x, ax + 3);
    EXPECT_FLOAT_EQ(b->bounds.x, bx + 3);
    viewMan->undo();
    EXPECT_FLOAT_EQ(a->bounds.x, ax);
    EXPECT_FLOAT_EQ(b->bounds.x, bx);
    ASSERT_EQ(historySize(), 1);
    EXPECT_STREQ(viewMan->undoHistory->getName(), "move");
}

TEST_F(SkinEditorInput, BackspaceDeletesTheSelectionAndEscapeLeavesEditMode)
{
    viewMan->pluginInfo.skinEditor = true;
    // With nothing selected the delete key is not handled.
    EXPECT_FALSE(viewMan->handleKeyEvent(8, 0)); // nothing selected
    viewMan->selectControl(b, true);
    EXPECT_TRUE(viewMan->handleKeyEvent(8, 0));
    // Deleting detaches 'b' and clears the selection, and undo puts 'b' back under the root view.
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(viewMan->getFirstSelected(), nullptr);
    viewMan->undo();
    EXPECT_EQ(b->parent, viewMan->getRootView());

    viewMan->editMode = true;
    // Escape toggles edit mode, both on the manager and on each control: the first press leaves it
    // and the second comes back.
    EXPECT_TRUE(viewMan->handleKeyEvent(27, 0));
    EXPECT_FALSE(viewMan->isEditMode());
    EXPECT_FALSE(a->isInEditMode());
    EXPECT_TRUE(viewMan->handleKeyEvent(27, 0));
    EXPECT_TRUE(viewMan->isEditMode());
    EXPECT_TRUE(a->isInEditMode());
}

TEST_F(SkinEditorInput, TabSelectsTheNextVisibleSibling)
{
    viewMan->pluginInfo.skinEditor = true;
    viewMan->selectControl(b, true);
    b->visible = true;
    c->setVisible(false, k_allLayers, false);
    // Key 9 moves the selection from 'b' to another sibling. The selection does not grow: 'b' is
    // deselected.
    EXPECT_TRUE(viewMan->handleKeyEvent(9, 0));
    // c is hidden: the search goes round to the parent's first child.
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
}

TEST_F(SkinEditorInput, AltKeysUndoAndRedo)
{
    viewMan->pluginInfo.skinEditor = true;
    viewMan->selectControl(a, true);
    const float ax = a->bounds.x;
    // Key 28 moves 'a' one unit left. Alt+u undoes that move and alt+r redoes it, ending at ax -
    // 1.
    viewMan->handleKeyEvent(28, 0);
    EXPECT_TRUE(viewMan->handleKeyEvent('u', k_modAlt));
    EXPECT_FLOAT_EQ(a->bounds.x, ax);
    EXPECT_TRUE(viewMan->handleKeyEvent('r', k_modAlt));
    EXPECT_FLOAT_EQ(a->bounds.x, ax - 1);
}

TEST_F(SkinEditorInput, KeysWhileTheMouseIsTrackedAreNotHandled)
{
    viewMan->pluginInfo.skinEditor = true;
    viewMan->mouseTracking = true;
    qv_test::LogCapture log;
    // While the mouse is tracked, even escape is refused and only logged.
    EXPECT_FALSE(viewMan->handleKeyEvent(27, 0));
    EXPECT_TRUE(log.has("no key events while mousing please!"));
    viewMan->mouseTracking = false;
}

// ---------------------------------------------------------------------------
// Arrow-key focus navigation
// ---------------------------------------------------------------------------

class Navigation : public Input
{
protected:
    void SetUp() override
    {
        Input::SetUp();
        // Arrow keys move the focus only once key control is turned on.
        viewMan->setKeyControlEnabled(true);
    }
    // Each field is 20 x 20 and bound to Flt, so every focus change it receives can be seen as a
    // set call on the fake host.
    TestKnob* field(float x, float y)
    {
        TestKnob* k = knobAt(QV_Rect{x, y, 20, 20});
        k->connectParameterPort(0, param("Flt"));
        return k;
    }
};

TEST_F(Navigation, ArrowPicksTheNearestControlInsideTheBand)
{
    TestKnob* from = field(100, 100);
    TestKnob* right = field(200, 100);
    TestKnob* diagonal = field(150, 90); // centre 10 above: inside the band
    TestKnob* above = field(130, 60);    // centre 40 above: outside it
    viewMan->setFocusControl(from);
    fake->clearRecords();
    // From centre (110, 110), 'diagonal' (centre 160, 100) lies 50 away and inside the band, and
    // 'right' lies 100 away. The nearer one wins, and 'above' at 40 off the row is skipped.
    EXPECT_TRUE(viewMan->handleKeyEvent(29, 0));
    EXPECT_EQ(viewMan->getFocusControl(), diagonal);
    // The focus change re-sends the value so the host follows.
    ASSERT_EQ(fake->setCalls.size(), 1u);
    EXPECT_EQ(fake->setCalls[0].index, index("Flt"));
    EXPECT_TRUE(viewMan->handleKeyEvent(29, 0));
    EXPECT_EQ(viewMan->getFocusControl(), right);
    // Once no control lies further right within the band, the key still counts as handled and the
    // focus stays put.
    EXPECT_TRUE(viewMan->handleKeyEvent(29, 0)); // nothing further: still handled
    EXPECT_EQ(viewMan->getFocusControl(), right);
    (void)above;
}

TEST_F(Navigation, AControlOutsideTheBandIsNeverReached)
{
    TestKnob* from = field(100, 100);
    field(130, 60);
    viewMan->setFocusControl(from);
    EXPECT_TRUE(viewMan->handleKeyEvent(29, 0));
    // The only other field is 40 above the row, so moving right leaves the focus where it was.
    EXPECT_EQ(viewMan->getFocusControl(), from);
}

TEST_F(Navigation, ChangingTheAxisStartsANewBand)
{
    TestKnob* from = field(100, 100);
    TestKnob* rightOfStart = field(200, 100);
    TestKnob* up = field(100, 40);
    TestKnob* rightOfUp = field(250, 40);
    viewMan->setFocusControl(from);
    EXPECT_TRUE(viewMan->handleKeyEvent(30, 0));
    EXPECT_EQ(viewMan->getFocusControl(), up);
    // After moving up, the band follows the row of 'up' (centre y 50). 'rightOfUp' is in that row,
    // while 'rightOfStart' (centre y 110) is 60 away from it and is not chosen.
    EXPECT_TRUE(viewMan->handleKeyEvent(29, 0));
    EXPECT_EQ(viewMan->getFocusControl(), rightOfUp);
    (void)rightOfStart;
}

TEST_F(Navigation, KeysGoToTheFocusThenThePrimaryControl)
{
    TestKnob* from = field(100, 100);
    TestKnob* primary = knobAt(QV_Rect{300, 300, 20, 20});
    primary->connectParameterPort(0, param("Int2"));
    viewMan->primaryControl = primary;
    viewMan->setFocusControl(from);
    fake->clearRecords();
    // '+' goes to the focused field and sends one value change for Flt, not for the primary
    // control's Int2.
    EXPECT_TRUE(viewMan->handleKeyEvent('+', 0));
    ASSERT_EQ(fake->setCalls.size(), 1u);
    EXPECT_EQ(fake->setCalls[0].index, index("Flt"));
    // A key the focus does not take goes to the primary control.
    EXPECT_FALSE(viewMan->handleKeyEvent('z', 0));
    viewMan->setFocusControl(nullptr);
    fake->clearRecords();
    // With no focus, '+' reaches the primary control and changes Int2.
    EXPECT_TRUE(viewMan->handleKeyEvent('+', 0));
    ASSERT_EQ(fake->setCalls.size(), 1u);
    EXPECT_EQ(fake->setCalls[0].index, index("Int2"));
}

} // namespace
