/*
 * Tests the undo history on its own and the view manager's undo steps for controls.
 * UndoHistoryTest drives a QV_UndoHistory directly with JournalStep objects, which log each hook
 * and their deletion into a shared vector. Every step follows the same order: it is added, then
 * closed (or validated through the view manager), and only then undone or redone. ControlUndoTest
 * works through the fixture's view manager and fake module. Its StepControl applies moves,
 * resizes, disposal and graphic slots itself and counts invalidations and show requests, so each
 * test can check what undo and redo restored.
 */
#include "view/QV_UndoHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RecordingGraphic.h"
#include "ViewManFixture.h"
#include "support/LogCapture.h"
#include "view/QV_ViewControl_Undo.h"

namespace {

// A step that records its hooks into a shared journal.
struct JournalStep : QV_UndoObject
{
    // The changes flag becomes end's result; passing false makes the step look as if it changed
    // nothing, so the history drops it.
    JournalStep(const char* name, std::vector<std::string>* journal, bool changes = true)
        : QV_UndoObject(name), journal(journal), changes(changes)
    {}
    // The "delete" entry lets tests count how often the history freed a step, so a step freed
    // twice or never shows up in the counts.
    ~JournalStep() override { journal->push_back(std::string("delete ") + getName()); }
    void begin() override { journal->push_back(std::string("begin ") + getName()); }
    // The bool argument is ignored; only the changes flag decides the result.
    bool end(bool) override
    {
        journal->push_back(std::string("end ") + getName());
        return changes;
    }
    void undo() override { journal->push_back(std::string("undo ") + getName()); }
    void redo() override { journal->push_back(std::string("redo ") + getName()); }

    std::vector<std::string>* journal;
    bool changes;
};

class UndoHistoryTest : public ::testing::Test
{
protected:
    // Each call makes one complete top-level step: it is added, then closed straight away, and
    // closing runs end.
    void record(const char* name, bool changes = true)
    {
        history.add(new JournalStep(name, &journal, changes));
        history.close();
    }
    // Only top-level steps are walked through nextSibling, so sub-steps nested under a parent
    // never appear in the list.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (QV_Tree* s = history.first(); s; s = s->nextSibling)
            out.push_back(static_cast<QV_UndoObject*>(s)->getName());
        return out;
    }
    // Undo and redo as the view manager runs them: the step with its sub-steps.
    void undo()
    {
        // stepToUndo yields null once nothing is left to undo, which is why extra calls, as in the
        // eleven-step test, do nothing.
        if (QV_UndoObject* s = history.stepToUndo()) s->__undo(true);
    }
    void redo()
    {
        if (QV_UndoObject* s = history.stepToRedo()) s->__redo(true);
    }

    // Flushing here deletes every remaining step while the journal they write into is still alive.
    void TearDown() override { history.flush(); }

    std::vector<std::string> journal;
    QV_UndoObject* first = nullptr;
    QV_UndoObject* open = nullptr;
    bool keyMove = false, wheel = false;
    // This is declared after the four members it is built from, because members initialize in
    // declaration order.
    QV_UndoHistory history{first, open, keyMove, wheel};
};

} // namespace

// Eleven records against a cap of ten: s1 is deleted exactly once, s2 becomes the oldest, and the
// twelve undos run out after ten.
TEST_F(UndoHistoryTest, ElevenStepsKeepTheTenNewest)
{
    for (int i = 1; i <= 11; ++i) record(("s" + std::to_string(i)).c_str());
    EXPECT_EQ(history.size(), 10);
    EXPECT_EQ(names().front(), "s2");
    EXPECT_EQ(names().back(), "s11");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete s1"), 1);
    // Undoing everything stops at the oldest kept step.
    for (int i = 0; i < 12; ++i) undo();
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(journal.back(), "undo s2");
}

// After a, b and c, two undos leave only a done. Recording d deletes b and c, giving a, d. Undoing
// both and recording e leaves e alone.
TEST_F(UndoHistoryTest, ANewChangeCutsTheUndoneTail)
{
    for (const char* n : {"a", "b", "c"}) record(n);
    undo();
    undo();
    EXPECT_TRUE(history.canRedo());
    record("d");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "d"}));
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete b"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete c"), 1);

    // With every step undone the new step is all that remains.
    undo();
    undo();
    EXPECT_FALSE(history.canUndo());
    record("e");
    EXPECT_EQ(names(), (std::vector<std::string>{"e"}));
}

// The unchanged step is deleted and logged once, while the earlier step a stays undoable.
TEST_F(UndoHistoryTest, AStepWithoutChangeIsDroppedAndTheHistoryKept)
{
    record("a");
    qv_test::LogCapture log;
    record("idle", false);
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(journal.back(), "delete idle");
    EXPECT_EQ(log.count("undoObject idle reports invalid!"), 1);
    EXPECT_TRUE(history.canUndo());

    // Closing with nothing open only logs.
    EXPECT_FALSE(history.close());
    EXPECT_EQ(log.count("currentUndoObject == NULL"), 1);
}

// The parent and child1 report no change but child2 does, so the whole parent step is kept. Undo
// and redo both visit the parent first and then its children in order.
TEST_F(UndoHistoryTest, SubStepsBeginEndUndoAndRedoAfterTheirParentInOrder)
{
    record("before");
    history.add(new JournalStep("parent", &journal, false));
    history.add(new JournalStep("child1", &journal, false));
    history.add(new JournalStep("child2", &journal, true)); // one changed sub-step keeps the whole step
    history.close();
    ASSERT_EQ(names(), (std::vector<std::string>{"before", "parent"}));

    journal.clear();
    undo();
    EXPECT_EQ(journal, (std::vector<std::string>{"undo parent", "undo child1", "undo child2"}));
    QV_Tree* parent = history.first()->nextSibling;
    for (QV_Tree* s : {parent, parent->firstChild, parent->firstChild->nextSibling})
        EXPECT_FALSE(static_cast<QV_UndoObject*>(s)->isDone());
    // Only the undone step's done flags are cleared.
    EXPECT_TRUE(history.first()->isDone()); // the earlier step is left alone

    journal.clear();
    redo();
    EXPECT_EQ(journal, (std::vector<std::string>{"redo parent", "redo child1", "redo child2"}));
}

// Flushing frees the closed step and the still-open one alike, each exactly once.
TEST_F(UndoHistoryTest, FlushDeletesTheOpenStepAndTheHistory)
{
    record("a");
    history.add(new JournalStep("open", &journal));
    history.flush();
    EXPECT_EQ(history.first(), nullptr);
    EXPECT_EQ(history.openStep(), nullptr);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete a"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete open"), 1);
}

// ===========================================================================
// The view manager's history and the controls' steps
// ===========================================================================

using namespace qv_test;

namespace {

// A control with the geometry, disposal and graphic-slot behaviour the steps
// rely on, recording what reaches it.
class StepControl : public QV_ViewControl
{
public:
    // When given, deletedFlag is set by the destructor, so a test can see the control was
    // destroyed without touching it afterwards.
    StepControl(QV_ViewMan* viewMan, const QV_Rect& r, const char* controlName, bool* deletedFlag = nullptr)
        : QV_ViewControl(viewMan, r), deletedFlag(deletedFlag)
    {
        setName(controlName);
    }
    ~StepControl() override
    {
        if (deletedFlag) *deletedFlag = true;
    }
    // The first child is moved with siblings set, so every child follows. With withSiblings, the
    // rest of this control's own sibling chain moves too.
    void setPosition(float dx, float dy, bool withSiblings, bool) override
    {
        bounds.x += dx;
        bounds.y += dy;
        if (QV_ViewControl* child = getFirstChildControl()) child->setPosition(dx, dy, true, false);
        if (withSiblings)
            if (QV_ViewControl* next = getNextSiblingControl()) next->setPosition(dx, dy, true, false);
    }
    // Positive left and top grow the box outwards. For example {10,10,50,40} resized by 5,7,3,2
    // becomes {5,3,58,49}. Sizes never drop below 6. Each call records whether construction
    // history was on, for the selection test.
    void resizeBy(float left, float top, float right, float bottom, bool) override
    {
        bounds.x -= left;
        bounds.y -= top;
        bounds.width = std::max(6.0f, bounds.width + left + right);
        bounds.height = std::max(6.0f, bounds.height + top + bottom);
        constructionHistorySeen.push_back(getViewManager()->isConstructionHistoryOn());
    }
    // Only the k_ctrlDisposed bit changes; every other flag is kept.
    void setDisposed(bool disposed, bool) override
    {
        controlFlags = disposed ? (controlFlags | k_ctrlDisposed) : (controlFlags & ~k_ctrlDisposed);
    }
    // Only slot 0 is stored, and that is the slot the undo and redo buttons test reads.
    void setGraphic(QV_Graphic* g, int32_t slot) override
    {
        if (slot == 0) graphic = g;
    }
    void invalidate() override { ++invalidations; }
    // Visibility comes only from the shown field; the argument is ignored.
    bool isVisible(bool) const override { return shown; }
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        // Show requests are counted and then still handed to the base class.
        if (message == k_msgShowHiddenControl) ++showRequests;
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }

    bool* deletedFlag;
    QV_Graphic* graphic = nullptr;
    int invalidations = 0;
    int showRequests = 0;
    bool shown = true;
    std::vector<bool> constructionHistorySeen;
};

// The comparison is exact on purpose: undo and redo must restore the floats exactly, not just
// approximately.
bool sameRect(const QV_Rect& a, const QV_Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class ControlUndoTest : public ViewManFixture
{
protected:
    StepControl* add(const QV_Rect& r, const char* controlName, QV_ViewControl* parent = nullptr,
                     bool* deletedFlag = nullptr)
    {
        return static_cast<StepControl*>(adopt(new StepControl(viewMan, r, controlName, deletedFlag), parent));
    }
    // Counts only top-level steps; sub-steps under a step are not included.
    int32_t historySize() const
    {
        int32_t n = 0;
        for (QV_Tree* s = viewMan->undoHistory; s; s = s->nextSibling) ++n;
        return n;
    }
    // Looks the parameter up by name in module "TMod". It can yield null, so callers assert on the
    // result.
    params_Info* parameter(const char* name) { return fake->getParameterInfo(fake->indexOf("TMod", name), false); }

    // Outlives the editor, whose history deletes the steps that write to it.
    std::vector<std::string> journal;
    // Set when the control added with &deleted is destroyed; outlives the
    // editor too, which destroys the controls still in its tree as it closes.
    bool deleted = false;
};

} // namespace

TEST_F(ControlUndoTest, ButtonsShowWhetherUndoAndRedoArePossible)
{
    // Each button's graphic shows which highlight the view manager put into slot 0.
    StepControl* undoButton = add({0, 0, 20, 20}, "UndoButton");
    StepControl* redoButton = add({20, 0, 20, 20}, "RedoButton");
    auto* undoHighlight = new RecordingGraphic(nullptr, "UndoHighlight");
    auto* redoHighlight = new RecordingGraphic(nullptr, "RedoHighlight");
    viewMan->addGraphic(undoHighlight);
    viewMan->addGraphic(redoHighlight);

    // After a step is validated only undo is possible. Undo swaps the highlights and redo swaps
    // them back. Each swap invalidates the buttons, hence at least three invalidations.
    viewMan->addUndoObject(new JournalStep("a", &journal));
    viewMan->validateUndo();
    EXPECT_EQ(undoButton->graphic, undoHighlight);
    EXPECT_EQ(redoButton->graphic, nullptr);

    viewMan->undo();
    EXPECT_EQ(undoButton->graphic, nullptr);
    EXPECT_EQ(redoButton->graphic, redoHighlight);

    viewMan->redo();
    EXPECT_EQ(undoButton->graphic, undoHighlight);
    EXPECT_EQ(redoButton->graphic, nullptr);
    EXPECT_GE(undoButton->invalidations, 3);

    // Flushing empties the history and takes away the undo highlight.
    viewMan->flushUndo();
    EXPECT_EQ(undoButton->graphic, nullptr);
    EXPECT_EQ(viewMan->undoHistory, nullptr);
}

TEST_F(ControlUndoTest, UndoClosesAnOpenArrowKeyMoveFirstAndClosingClearsTheCoalescingFlags)
{
    // Both coalescing flags are set by hand to simulate an arrow-key move and a wheel step still
    // open.
    viewMan->addUndoObject(new JournalStep("move", &journal));
    viewMan->keyMoveStepOpen = true;
    viewMan->wheelStepOpen = true;
    viewMan->undo();
    // All three entries come from the single undo call: the open step is begun and ended there,
    // then undone.
    EXPECT_EQ(journal, (std::vector<std::string>{"begin move", "end move", "undo move"}));
    EXPECT_FALSE(viewMan->keyMoveStepOpen);
    EXPECT_FALSE(viewMan->wheelStepOpen);
    EXPECT_EQ(viewMan->openUndoStep, nullptr);
}

TEST_F(ControlUndoTest, ParameterStepsRestoreValuesAndDropUnchangedOnes)
{
    StepControl* knob = add({10, 10, 20, 20}, "Knob");
    struct Case
    {
        const char* parameter;
        float before, after;
    };
    // Each case covers one parameter kind with its own before and after values.
    for (const Case c : {Case{"Int2", 0.0f, 2.0f}, Case{"Flt", 0.25f, 0.75f}, Case{"Tbl", 0.5f, 0.1f}}) {
        SCOPED_TRACE(c.parameter);
        params_Info* info = parameter(c.parameter);
        ASSERT_NE(info, nullptr);
        fake->setFloatSilently(info->ParamID, c.before);
        const int32_t before = historySize();

        // Changed and brought back: no step.
        viewMan->addUndoObject(new QV_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, knob));
        fake->setFloatSilently(info->ParamID, c.after);
        fake->setFloatSilently(info->ParamID, c.before);
        viewMan->validateUndo();
        EXPECT_EQ(historySize(), before);

        viewMan->addUndoObject(new QV_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, knob));
        fake->setFloatSilently(info->ParamID, c.after);
        viewMan->validateUndo();
        ASSERT_EQ(historySize(), before + 1);

        viewMan->undo();
        EXPECT_EQ(fake->floatValue(info->ParamID), c.before);
        viewMan->redo();
        EXPECT_EQ(fake->floatValue(info->ParamID), c.after);
    }
    // A hidden control asks its container to show its layer.
    StepControl* pane = add({0, 0, 100, 100}, "Pane");
    // The hidden control reports itself invisible, so undoing its step must send one show request
    // to its container pane.
    StepControl* hidden = add({0, 0, 10, 10}, "Hidden", pane);
    hidden->shown = false;
    params_Info* info = parameter("Flt");
    viewMan->addUndoObject(new QV_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, hidden));
    fake->setFloatSilently(info->ParamID, 0.9f);
    viewMan->validateUndo();
    viewMan->undo();
    EXPECT_EQ(pane->showRequests, 1);
}

TEST_F(ControlUndoTest, AComplexBlockComesBackWhole)
{
    params_Info* info = parameter("Cplx");
    ASSERT_NE(info, nullptr);
    // The block's byte size comes from the parameter's maxValue.
    const size_t size = static_cast<size_t>(info->maxValue);
    auto* block = static_cast<uint8_t*>(fake->getParameterValue(info->ParamID));
    // Bytes are filled with their index, cast to uint8_t.
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> before(block, block + size);

    viewMan->addUndoObject(new QV_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, nullptr));
    // Changing both the first and the last byte checks that the whole block, end included, is
    // compared and restored.
    block[0] = 200;
    block[size - 1] = 201; // the last byte counts too
    const std::vector<uint8_t> after(block, block + size);
    viewMan->validateUndo();
    ASSERT_EQ(historySize(), 1);

    viewMan->undo();
    ASSERT_FALSE(fake->setCalls.empty());
    std::vector<uint8_t> sent(static_cast<const uint8_t*>(fake->getParameterValue(info->ParamID)),
                              static_cast<const uint8_t*>(fake->getParameterValue(info->ParamID)) + size);
    EXPECT_EQ(sent, before);
    viewMan->redo();
    sent.assign(static_cast<const uint8_t*>(fake->getParameterValue(info->ParamID)),
                static_cast<const uint8_t*>(fake->getParameterValue(info->ParamID)) + size);
    EXPECT_EQ(sent, after);

    // An untouched block records nothing.
    viewMan->addUndoObject(new QV_ViewControl_ParameterUndo(viewMan, "Change Parameter", info, nullptr));
    viewMan->validateUndo();
    EXPECT_EQ(historySize(), 1);
}

TEST_F(ControlUndoTest, StateStepsSendTheWholeStateBackAndRefreshTheDisplays)
{
    fake->stateText = "state before";
    viewMan->addUndoObject(new QV_ViewControl_StateUndo(viewMan, "preset", nullptr));
    fake->stateText = "state after";
    viewMan->validateUndo();
    ASSERT_EQ(historySize(), 1);

    // The pending flag is cleared first so the check below proves that undo itself requested the
    // refresh.
    viewMan->refreshAllPending = false;
    viewMan->undo();
    ASSERT_EQ(fake->stateSets.size(), 1u);
    // Only the prefix is compared: 12 characters for "state before", 11 for "state after".
    EXPECT_EQ(fake->stateSets.back().data.substr(0, 12), "state before");
    EXPECT_TRUE(viewMan->isRefreshAllPending());
    viewMan->redo();
    EXPECT_EQ(fake->stateSets.back().data.substr(0, 11), "state after");

    // Without a view manager nothing is captured and the step is dropped.
    qv_test::LogCapture log;
    // A step made without a view manager captures nothing, logs once and is dropped.
    viewMan->addUndoObject(new QV_ViewControl_StateUndo(nullptr, "preset", nullptr));
    viewMan->validateUndo();
    EXPECT_EQ(log.count(" ViewMan == NULL"), 1);
    EXPECT_EQ(historySize(), 1);
}

TEST_F(ControlUndoTest, BoundsStepsRestoreMovesAndResizesExactly)
{
    struct Case
    {
        int32_t kind;
        float left, top, right, bottom; // resize amounts, or the move in left and top
    };
    // A move case uses only left and top. The resizes give {5,3,58,49}, {14,13,36,43} and
    // {10,10,62,49}. resizeBy does not touch the child, while the move shifts both pane and child
    // by 20 and -5.
    for (const Case c : {Case{k_undoResize, 5, 7, 3, 2}, Case{k_undoResize, -4, -3, -10, 6},
                         Case{k_undoResize, 0, 0, 12, 9}, Case{k_undoMove, 20, -5, 0, 0}}) {
        SCOPED_TRACE(c.kind);
        // Each case builds a fresh pane and child.
        StepControl* pane = add({10, 10, 50, 40}, "Pane");
        StepControl* child = add({15, 20, 10, 10}, "Child", pane);
        const QV_Rect before = pane->bounds;
        const QV_Rect childBefore = child->bounds;

        pane->createUndo(c.kind == k_undoMove ? "move" : "resize", c.kind, false, false);
        if (c.kind == k_undoMove)
            pane->setPosition(c.left, c.top, false, false);
        else
            pane->resizeBy(c.left, c.top, c.right, c.bottom, false);
        const QV_Rect after = pane->bounds;
        const QV_Rect childAfter = child->bounds;
        viewMan->validateUndo();

        viewMan->undo();
        EXPECT_TRUE(sameRect(pane->bounds, before));
        EXPECT_TRUE(sameRect(child->bounds, childBefore));
        viewMan->redo();
        EXPECT_TRUE(sameRect(pane->bounds, after));
        EXPECT_TRUE(sameRect(child->bounds, childAfter));
    }
}

TEST_F(ControlUndoTest, ASelectionMakesOneStepAndUndoesWithoutConstructionHistory)
{
    StepControl* a = add({0, 0, 20, 20}, "A");
    StepControl* b = add({40, 0, 20, 20}, "B");
    // Linking B after A makes the two a selection, so a single createUndo covers both controls.
    a->nextSelected = b;
    viewMan->setConstructionHistory(true);

    a->createUndo("resize", k_undoResize, false, false);
    a->resizeBy(2, 2, 2, 2, false);
    b->resizeBy(2, 2, 2, 2, false);
    viewMan->validateUndo();
    ASSERT_EQ(historySize(), 1);
    // The one top-level step holds one sub-step.
    EXPECT_EQ(viewMan->undoHistory->getNumChildren(), 1);

    a->constructionHistorySeen.clear();
    viewMan->undo();
    EXPECT_TRUE(sameRect(a->bounds, QV_Rect{0, 0, 20, 20}));
    EXPECT_TRUE(sameRect(b->bounds, QV_Rect{40, 0, 20, 20}));
    // The undo resize ran with construction history turned off, and it is turned back on
    // afterwards.
    EXPECT_EQ(a->constructionHistorySeen, std::vector<bool>{false});
    EXPECT_TRUE(viewMan->constructionHistory); // restored afterwards
}

TEST_F(ControlUndoTest, ADeletedFirstChildComesBackFirstAndItsDoneStepFreesIt)
{
    StepControl* pane = add({0, 0, 100, 100}, "Pane");
    StepControl* first = add({0, 0, 10, 10}, "First", pane, &deleted);
    StepControl* second = add({20, 0, 10, 10}, "Second", pane);
    // Giving the deleted control the focus checks that the delete step clears it.
    viewMan->focusControl = first;

    first->createUndo("delete control", k_undoDelete, false, false);
    viewMan->validateUndo();
    // Deleting takes First out of the pane and disposes it, leaving Second as the first child.
    EXPECT_EQ(pane->firstChild, second);
    EXPECT_EQ(first->parent, nullptr);
    EXPECT_TRUE(first->isDisposed());
    EXPECT_EQ(viewMan->focusControl, nullptr); // a freed control must not keep the focus

    // Undo puts First back ahead of Second and undisposes it.
    viewMan->undo();
    EXPECT_EQ(pane->firstChild, first);
    EXPECT_EQ(first->nextSibling, second);
    EXPECT_FALSE(first->isDisposed());

    viewMan->redo();
    EXPECT_EQ(pane->firstChild, second);
    EXPECT_FALSE(deleted);
    // Flushing a done delete step destroys the control it took out, and Second is left without a
    // previous sibling.
    viewMan->flushUndo(); // the done step owns the control
    EXPECT_TRUE(deleted);
    EXPECT_EQ(second->prevSibling, nullptr);
}

TEST_F(ControlUndoTest, ADeleteStepThatIsUndoneOrNeverClosedLeavesItsControlAlone)
{
    StepControl* pane = add({0, 0, 100, 100}, "Pane");
    StepControl* only = add({0, 0, 10, 10}, "Only", pane, &deleted);

    // An undone delete step does not own its control, so flushing it leaves the control alive.
    only->createUndo("delete control", k_undoDelete, false, false);
    viewMan->validateUndo();
    viewMan->undo();
    EXPECT_EQ(pane->firstChild, only); // back as the only child
    viewMan->flushUndo();
    EXPECT_FALSE(deleted);

    // A delete step that is never validated never took the control out of the tree, so flushing it
    // deletes nothing.
    only->createUndo("delete control", k_undoDelete, false, false);
    viewMan->flushUndo(); // still open: the control never left the tree
    EXPECT_FALSE(deleted);
    EXPECT_EQ(pane->firstChild, only);
}

namespace {

// Records messages 28 and 26 with whether their sender was in the tree then.
class GoingRecorder : public QV_ViewControl
{
public:
    explicit GoingRecorder(QV_ViewMan* viewMan) : QV_ViewControl(viewMan, {0, 0, 1, 1}) { setName("Recorder"); }
    // Only view-control senders are recorded. " in" or " out" tells whether the sender had a
    // parent when the message arrived.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        auto* control = dynamic_cast<QV_ViewControl*>(sender);
        if (control && (message == k_msgControlGoing || message == k_msgControlBack))
            seen.push_back(std::string(message == k_msgControlGoing ? "going " : "back ") + control->getName() +
                           (control->getParentControl() ? " in" : " out"));
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    std::vector<std::string> seen;
};

} // namespace

TEST_F(ControlUndoTest, ControlsAnnounceLeavingBeforeTheyLeaveAndComingBackAfterUndo)
{
    StepControl* pane = add({0, 0, 100, 100}, "Pane");
    add({0, 0, 10, 10}, "Inner", pane);
    auto* recorder = static_cast<GoingRecorder*>(adopt(new GoingRecorder(viewMan)));

    // Deleting the pane announces going for Pane and then Inner, while both are still in the tree.
    pane->createUndo("delete control", k_undoDelete, false, false);
    viewMan->validateUndo();
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"going Pane in", "going Inner in"}))
        << "the whole subtree, while still in the tree";

    recorder->seen.clear();
    // The broadcast reaches the parked Pane out of the tree, and it answers with going again.
    root()->sendMessage(k_maskControls, k_msgDisposedAnnounce, 0, nullptr);
    EXPECT_EQ(recorder->seen, std::vector<std::string>{"going Pane out"}) << "a parked control still counts as gone";

    recorder->seen.clear();
    // Undo announces back for Pane and then Inner, after they have returned to the tree.
    viewMan->undo();
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"back Pane in", "back Inner in"}));
}
