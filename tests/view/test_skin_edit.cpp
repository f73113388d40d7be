// Editing controls in the skin editor: handles and drags, moving a
// selection as one undo step, a prototype's resize reaching its clones,
// renaming, and the inspector's colour rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestKnob.h"
#include "TypingDialogs.h"
#include "ViewManFixture.h"
#include "controls/QV_View_Label.h"
#include "platform/window/QV_DialogProvider.h"
#include "view/QV_RootView.h"
#include "support/LogCapture.h"
#include "view/QV_ViewControl_SkinEdit.h"

using namespace qv_test;

namespace {

// A control with three colour slots, for the inspector.
class ThreeColours : public QV_ViewControl
{
public:
    // Three slot names of up to 31 characters each; the inspector test expects exactly one row per
    // name, rows 0 to 2.
    static constexpr char k_names[3][32] = {"Back", "Front", "Frame"};
    ThreeColours(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        initControl(0, 0, nullptr, 0, nullptr, 3, k_names, 0, nullptr, false);
        // Giving the control a factory lets it be cloned; the last test shows that a null creator
        // makes clone() return nullptr.
        creator = &make;
    }
    static QV_ViewControl* make(QV_ViewMan* vm, const QV_Rect& r) { return new ThreeColours(vm, r); }
};

// A companion row of the colour inspector: remembers message 91.
class CompanionRow : public QV_ViewControl
{
public:
    CompanionRow(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r) { creator = &make; }
    static QV_ViewControl* make(QV_ViewMan* vm, const QV_Rect& r) { return new CompanionRow(vm, r); }
    // Only k_msgInspectColour is recorded, and every message still goes to the base class, so the
    // row keeps its normal handling.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == k_msgInspectColour) {
            lastSlot = value;
            lastColour = data;
            ++inspected;
        }
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    int32_t lastSlot = -1;
    // Starts as a non-null marker, so a colour message carrying nullptr would still show up as a
    // change.
    void* lastColour = reinterpret_cast<void*>(1);
    int32_t inspected = 0;
};

class SkinEdit : public ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        // editable() adopts each control into this root view, so the root view must exist before
        // any test builds controls.
        viewMan->createRootView(); // selection and snapping live there
    }
    TestKnob* editable(const QV_Rect& r, const char* controlName)
    {
        auto* c = new TestKnob(viewMan, r);
        adopt(c, viewMan->getRootView());
        c->setName(controlName);
        // The edit-mode bit is OR-ed in, which keeps any flags the TestKnob constructor already
        // set.
        c->setControlFlags(c->getControlFlags() | k_ctrlEditMode);
        return c;
    }
};

} // namespace

TEST_F(SkinEdit, CornerDraggedPastTheOppositeCornerLeavesTheSmallestControl)
{
    viewMan->setLiveScale(true);
    TestKnob* c = editable({100, 100, 20, 20}, "Corner");
    viewMan->selectControl(c, true);
    ASSERT_EQ(viewMan->getFirstSelected(), c);
    // The top-left handle, dragged 30 inwards.
    ASSERT_TRUE(viewMan->handleMouseDown({101, 101}, 0));
    // The press lands 1 pixel inside the top-left corner of the 20x20 control at (100,100), so it
    // picks that corner's handle and sets two edges.
    EXPECT_EQ(c->getControlFlags() & k_ctrlDragMask, k_ctrlDragLeft | k_ctrlDragTop);
    viewMan->handleMouseDrag({131, 131});
    viewMan->handleMouseUp({131, 131});
    // Moving the corner 30 inwards would make the size 20-30 = -10; the result shows the size
    // stops at 6 in both directions.
    EXPECT_FLOAT_EQ(c->bounds.width, 6.0f);
    EXPECT_FLOAT_EQ(c->bounds.height, 6.0f);
    // Mouse-up clears the drag edges, so the next press chooses its handle afresh.
    EXPECT_EQ(c->getControlFlags() & k_ctrlDragMask, 0);
}

TEST_F(SkinEdit, HandlesSetTheirEdgesAndTheMiddleMoves)
{
    viewMan->setLiveScale(true);
    TestKnob* c = editable({100, 100, 40, 40}, "Handles");
    viewMan->selectControl(c, true);
    struct Case
    {
        QV_Point at;
        int32_t edges;
    };
    // Traced on the 40x40 control at (100,100): (120,101) is 1 pixel below the top edge at
    // mid-width and picks top only, (139,139) is inside the bottom-right corner and picks two
    // edges, (101,120) picks left, and the centre moves the control.
    const Case cases[] = {{{120, 101}, k_ctrlDragTop},
                          {{139, 139}, k_ctrlDragRight | k_ctrlDragBottom},
                          {{101, 120}, k_ctrlDragLeft},
                          {{120, 120}, k_ctrlDragMove}};
    for (const Case& k : cases) {
        ASSERT_TRUE(c->beginMouseChange(k.at, 0));
        EXPECT_EQ(c->getControlFlags() & k_ctrlDragMask, k.edges) << k.at.x << "," << k.at.y;
        c->trackMouseUp(k.at, 0);
        // Each press opens an undo step; validating it here keeps the cases from merging into one
        // step.
        viewMan->validateUndo();
    }
    // Without live scaling every press moves.
    viewMan->setLiveScale(false);
    ASSERT_TRUE(c->beginMouseChange({101, 101}, 0));
    EXPECT_EQ(c->getControlFlags() & k_ctrlDragMask, k_ctrlDragMove);
    c->trackMouseUp({101, 101}, 0);
    viewMan->validateUndo();
    // A locked control shows its bounds but does not move.
    c->setControlFlags(c->getControlFlags() | k_ctrlPositionLocked);
    // Although the control is locked, the press still reaches it, but beginMouseChange returns
    // false, so no drag begins.
    EXPECT_FALSE(c->beginMouseChange({120, 120}, 0));
}

TEST_F(SkinEdit, TheBoundsHintShowsTheNearestWholeNumbers)
{
    struct Case
    {
        QV_Rect bounds;
        const char* text;
    };
    // Worked rounding: 10.6 gives 11, 20.4 gives 20, 100.5 gives 101 and 49.5 gives 50 (halves go
    // up), -3.7 gives -4 and -0.4 gives 0; the width is printed before the height.
    const Case cases[] = {
        {{100, 100, 40, 40}, "x/y 100/100 h/w 40x40"},
        {{10.6f, 20.4f, 100.5f, 49.5f}, "x/y 11/20 h/w 101x50"},
        {{-3.7f, -0.4f, 12.49f, 7.51f}, "x/y -4/0 h/w 12x8"},
    };
    TestKnob* c = editable({100, 100, 40, 40}, "Hinted");
    for (const Case& k : cases) {
        c->bounds = k.bounds;
        c->showBoundsHint();
        // The hint text is read from feedback record 1.
        EXPECT_STREQ(viewMan->getFeedbackRecord(1)->text, k.text);
    }
}

TEST_F(SkinEdit, ThreeSelectedMoveTogetherAndOneUndoRestoresThem)
{
    TestKnob* a = editable({10, 10, 20, 20}, "MoveA");
    TestKnob* b = editable({60, 10, 20, 20}, "MoveB");
    TestKnob* c = editable({110, 10, 20, 20}, "MoveC");
    for (TestKnob* k : {a, b, c}) viewMan->selectControl(k, true);
    ASSERT_TRUE(viewMan->hasMultipleSelection());

    // (70,20) lies inside MoveB, which is selected, so the drag carries the whole selection.
    ASSERT_TRUE(viewMan->handleMouseDown({70, 20}, 0));
    viewMan->handleMouseDrag({80, 45});
    // The drag from (70,20) to (80,45) moves by (+10,+25): x goes 10/60/110 to 20/70/120 and y
    // goes 10 to 35.
    viewMan->handleMouseUp({80, 45});
    const float xs[3] = {20, 70, 120};
    int i = 0;
    for (TestKnob* k : {a, b, c}) {
        EXPECT_FLOAT_EQ(k->bounds.x, xs[i++]) << k->getName();
        EXPECT_FLOAT_EQ(k->bounds.y, 35.0f) << k->getName();
    }
    // A single undo brings back all three positions, which shows the move was recorded as one
    // step.
    viewMan->undo();
    i = 0;
    for (TestKnob* k : {a, b, c}) {
        EXPECT_FLOAT_EQ(k->bounds.x, xs[i++] - 10.0f) << k->getName();
        EXPECT_FLOAT_EQ(k->bounds.y, 10.0f) << k->getName();
    }
}

TEST_F(SkinEdit, PrototypeResizeReachesOnlyItsUnselectedClone)
{
    TestKnob* proto = editable({10, 10, 20, 20}, "Proto");
    TestKnob* selectedClone = editable({60, 10, 20, 20}, "CloneSel");
    TestKnob* freeClone = editable({110, 10, 20, 20}, "CloneFree");
    selectedClone->setPrototype(proto);
    freeClone->setPrototype(proto);
    // One control being edited: the construction history is on. The clone
    // that is selected keeps its size, the other one follows.
    viewMan->setConstructionHistory(true);
    viewMan->selectControl(selectedClone, true);
    ASSERT_TRUE(viewMan->isConstructionHistoryOn());
    // Growing by 10 and 5 takes the prototype from 20x20 to 30x25; the unselected clone gets the
    // same size, while the selected one stays at 20.
    proto->resizeBy(0, 0, 10, 5, false);
    EXPECT_FLOAT_EQ(proto->bounds.width, 30.0f);
    EXPECT_FLOAT_EQ(freeClone->bounds.width, 30.0f);
    EXPECT_FLOAT_EQ(freeClone->bounds.height, 25.0f);
    EXPECT_FLOAT_EQ(selectedClone->bounds.width, 20.0f);
}

TEST_F(SkinEdit, RenameRefusesShortTakenAndUncarriableNames)
{
    editable({200, 10, 20, 20}, "Taken");
    TestKnob* c = editable({10, 10, 20, 20}, "Original");
    struct Case
    {
        const char* typed;
        const char* result;
        const char* printed;
    };
    // "ab" is refused as too short, "Taken" because another control has that name (only that case
    // prints a message), and names holding a quote or '=' are refused; only "Renamed" is kept.
    const Case cases[] = {{"ab", "Original", nullptr},
                          {"Taken", "Original", "A Control called Taken already exists!"},
                          {"Bad'Name", "Original", nullptr},
                          {"Half=Name", "Original", nullptr},
                          {"Renamed", "Renamed", nullptr}};
    TypingDialogs dialogs;
    for (const Case& k : cases) {
        LogCapture log;
        QV_MenuItem item{"Rename Control", 0, 2, nullptr, nullptr};
        // The menu call opens the rename prompt, and dialogs.type() then answers it with the typed
        // text.
        EXPECT_TRUE(c->performMenu({12, 12}, 0x7fffffff, 1, &item));
        dialogs.type(k.typed);
        const std::string out = log.text();
        // Every attempt logs the command as ok, even a refused name, so a refusal shows only in
        // the name that stays.
        EXPECT_NE(out.find("QV_EditMenuCmd_RenameControl, ok"), std::string::npos);
        if (k.printed) {
            EXPECT_NE(out.find(k.printed), std::string::npos) << k.typed;
        }
        EXPECT_STREQ(c->getName(), k.result) << k.typed;
    }
    // A control that is not being renamed ignores a closed text input.
    std::strcpy(c->name, "xy");
    c->receiveMessage(viewMan, k_msgTextInputClosed, 0, c->name);
    EXPECT_STREQ(c->getName(), "xy");
}

TEST_F(SkinEdit, ThreeColourSlotsShowThreeRowsAndSizeThePane)
{
    // The pane ends up 60 high (three rows of 20) and starts 20 below the rider, at y = 120.
    QV_ViewControl* pane = addControl("Label", {400, 0, 100, 300});
    pane->setName("*i*CtrlColours");
    QV_ViewControl* rider = addControl("Label", {400, 100, 100, 20});
    rider->setName("*i*ColoursRider");
    // Rows 0 and 1 exist; row 2 is cloned from row 1; row 5 is left over.
    QV_ViewControl* row0 = addControl("Label", {400, 120, 100, 20});
    row0->setName("*i*CtrlColour0");
    QV_ViewControl* row1 = addControl("Label", {400, 140, 100, 20});
    row1->setName("*i*CtrlColour1");
    QV_ViewControl* row5 = addControl("Label", {400, 240, 100, 20});
    // This row's index is past the three slots, so it gets layer mask 4, not the mask 1 of the
    // rows in use.
    row5->setName("*i*CtrlColour3");
    auto* companion = new CompanionRow(viewMan, {500, 120, 20, 20});
    adopt(companion);
    // The companion takes part in the inspection only through its name; it receives slot 0 and the
    // pointer of colour 0.
    companion->setName("*i*Ctrl_Co1");

    auto* c = new ThreeColours(viewMan, {10, 10, 30, 30});
    adopt(c);
    LogCapture log;
    c->updateInspector();

    auto* row2 = dynamic_cast<QV_ViewControl*>(root()->findByName("*i*CtrlColour2"));
    ASSERT_NE(row2, nullptr);
    EXPECT_TRUE(log.has("creating clone!"));
    // The cloned row is placed one row height below row 1: 140 + 20 = 160.
    EXPECT_FLOAT_EQ(row2->bounds.y, row1->bounds.y + 20.0f);
    for (QV_ViewControl* row : {row0, row1, row2}) EXPECT_EQ(row->getLayerMask(), 1) << row->getName();
    EXPECT_EQ(row5->getLayerMask(), 4);
    EXPECT_EQ(companion->lastSlot, 0);
    EXPECT_EQ(companion->lastColour, c->getColour(0));
    EXPECT_FLOAT_EQ(pane->bounds.height, 60.0f);
    EXPECT_FLOAT_EQ(pane->bounds.y, rider->bounds.y + 20.0f);
    // The log text is matched exactly as the code prints it, spelling included.
    EXPECT_TRUE(log.has("sizeInsopector inPane *i*CtrlColours"));
    EXPECT_TRUE(log.has("sizeInsopector inPane NULL")); // no graphics pane in this skin
}

TEST_F(SkinEdit, CloneWithoutFactoryIsLoggedAndMakesNothing)
{
    TestKnob* c = editable({10, 10, 20, 20}, "NoFactory");
    c->creator = nullptr;
    LogCapture log;
    // Without a factory, clone() logs the failed check together with the name of its source file
    // and returns nullptr.
    EXPECT_EQ(c->clone(false, nullptr, 5, 5), nullptr);
    EXPECT_TRUE(log.has("creator != NULL"));
    EXPECT_TRUE(log.has("QV_ViewControl_Clone.cpp"));
    // Looking up the name still finds only the original, so the failed clone added no control.
    EXPECT_EQ(root()->findByName("NoFactory"), c); // nothing else was added
}
