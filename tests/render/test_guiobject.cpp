/*
 * Tests gui objects and undo steps. Gui objects take instance numbers from their owner, cut names
 * to 31 characters, search by name through their own subtree and later siblings, and pass editor
 * flags to children and optionally to siblings. Undo steps are trees of RecordingStep objects that
 * write into one Journal, so the order of begin, end, undo and redo calls can be compared as a
 * single list. The __ methods act on a step and its sub-steps, parent first, and never on the step
 * that follows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeGuiOwner.h"
#include "render/QV_GuiObject.h"

namespace {

TEST(GuiObjectTest, ConstructionFlagsAndInstanceNumbers)
{
    FakeGuiOwner owner;
    QV_GuiObject a(&owner), b(&owner), loose(nullptr);
    EXPECT_EQ(a.getFlags(), 0x100400);
    // Instance numbers count per owner: a gets 0 and b gets 1, while an object without an owner
    // gets 0.
    EXPECT_EQ(a.getInstanceNumber(), 0);
    EXPECT_EQ(b.getInstanceNumber(), 1);
    EXPECT_EQ(loose.getInstanceNumber(), 0);
    EXPECT_EQ(a.getViewMan(), &owner);
    EXPECT_STREQ(a.getName(), "");
    EXPECT_TRUE(a.isListed());
    EXPECT_TRUE(a.isMutable());
}

TEST(GuiObjectTest, LongNamesAreCut)
{
    QV_GuiObject o(nullptr);
    const std::string forty(40, 'n');
    o.setName(forty.c_str());
    // A 40-character name is cut to 31 characters, and undo steps cut their names the same way.
    EXPECT_EQ(std::string(o.getName()), std::string(31, 'n'));
    QV_UndoObject step(forty.c_str());
    EXPECT_EQ(std::string(step.getName()).size(), 31u);
}

TEST(GuiObjectTest, FindByNameSearchesSubtreeAndLaterSiblingsOnly)
{
    auto* first = new QV_GuiObject(nullptr);
    first->setName("first");
    auto* second = new QV_GuiObject(nullptr);
    second->setName("second");
    auto* deep = new QV_GuiObject(nullptr);
    deep->setName("deep");
    auto* earlyChild = new QV_GuiObject(nullptr);
    earlyChild->setName("early");
    first->addChild(earlyChild);
    first->addSibling(second);
    second->addChild(deep);
    // The search covers the object itself, its children, later siblings and their children, but
    // never goes back to an earlier sibling's children.
    EXPECT_EQ(first->findByName("deep"), deep);      // a later sibling's child
    EXPECT_EQ(second->findByName("early"), nullptr); // held by an earlier sibling
    EXPECT_EQ(first->findByName("first"), first);
    EXPECT_EQ(first->findByName("none"), nullptr);
    delete first;
}

TEST(GuiObjectTest, EditorFlagsReachChildrenAndOptionallySiblings)
{
    auto* a = new QV_GuiObject(nullptr);
    auto* child = new QV_GuiObject(nullptr);
    auto* sibling = new QV_GuiObject(nullptr);
    a->addChild(child);
    a->addSibling(sibling);
    // The first argument clears listed, the second makes the object and its child immutable, and
    // the third false leaves the sibling alone; the second call sets things back and, with the
    // third true, reaches the sibling too.
    a->setEditorFlags(false, true, false);
    EXPECT_FALSE(a->isListed());
    EXPECT_FALSE(a->isMutable());
    EXPECT_FALSE(child->isMutable());
    EXPECT_TRUE(sibling->isMutable());
    a->setEditorFlags(true, false, true);
    EXPECT_TRUE(child->isMutable());
    EXPECT_TRUE(sibling->isListed());
    delete a;
}

TEST(GuiObjectTest, FindNameInTable)
{
    // The table ends with an empty entry; a name not in it gives −1, and so does a null table.
    const char table[][32] = {"zero", "one", "two", ""};
    EXPECT_EQ(findNameInTable(table, "two"), 2);
    EXPECT_EQ(findNameInTable(table, "three"), -1);
    EXPECT_EQ(findNameInTable(nullptr, "one"), -1);
}

// Shared by every step of a test, so the calls of all steps land in one list in the order they
// happen.
struct Journal
{
    std::vector<std::string> calls;
};

// Logs each call with its name; end returns the change flag given at construction, so a test
// chooses which steps report a change.
class RecordingStep : public QV_UndoObject
{
public:
    RecordingStep(const char* n, Journal& j, bool valid) : QV_UndoObject(n), journal(j), changes(valid) {}
    void begin() override { journal.calls.push_back(std::string("begin ") + name); }
    bool end(bool) override
    {
        journal.calls.push_back(std::string("end ") + name);
        return changes;
    }
    void undo() override { journal.calls.push_back(std::string("undo ") + name); }
    void redo() override { journal.calls.push_back(std::string("redo ") + name); }
    Journal& journal;
    bool changes;
};

TEST(UndoObjectTest, StepWithTwoSubStepsRunsParentFirstAndNeverTheNextStep)
{
    Journal j;
    auto* step = new RecordingStep("P", j, false);
    step->addChild(new RecordingStep("A", j, false));
    step->addChild(new RecordingStep("B", j, true)); // only a sub-step changed
    auto* next = new RecordingStep("N", j, true);
    step->addSibling(next);

    QV_UndoObject::__begin(step, true);
    // Only B reports a change, and __end ors the results of the step and its sub-steps, so the
    // whole step reports true.
    EXPECT_TRUE(step->__end(true)); // B's change is or-ed in
    step->__undo(true);
    // Begin, end and undo each run the parent first and then the sub-steps in order; N, the
    // following step, appears nowhere.
    EXPECT_EQ(j.calls, (std::vector<std::string>{"begin P", "begin A", "begin B", "end P", "end A", "end B", "undo P",
                                                 "undo A", "undo B"}));
    EXPECT_FALSE(step->isDone());
    EXPECT_FALSE(static_cast<QV_UndoObject*>(step->firstChild)->isDone());
    EXPECT_FALSE(static_cast<QV_UndoObject*>(step->firstChild->nextSibling)->isDone());
    // Undo clears the done state of the step and its sub-steps only; N keeps its state.
    EXPECT_TRUE(next->isDone());

    j.calls.clear();
    step->__redo(true);
    // Redo runs in the same order and marks the step done again.
    EXPECT_EQ(j.calls, (std::vector<std::string>{"redo P", "redo A", "redo B"}));
    EXPECT_TRUE(step->isDone());
    delete step;
}

TEST(UndoObjectTest, EndWithoutAnyChangeReportsFalse)
{
    Journal j;
    auto* step = new RecordingStep("P", j, false);
    step->addChild(new RecordingStep("A", j, false));
    // With no step reporting a change, the or of all results is false.
    EXPECT_FALSE(step->__end(true));
    delete step;
}

TEST(UndoObjectTest, LastDoneAndFirstUndone)
{
    auto* h = new QV_UndoObject("one");
    auto* two = new QV_UndoObject("two");
    auto* three = new QV_UndoObject("three");
    h->addSibling(two);
    h->addSibling(three);
    // New steps count as done, so the last done step is the last one in the list and no step is
    // undone yet.
    EXPECT_EQ(QV_UndoObject::lastDone(h), three);
    EXPECT_EQ(QV_UndoObject::firstUndone(h), nullptr);
    three->__undo(true);
    two->__undo(true);
    // After undoing three and two, the last done step is h and the first undone one is two;
    // undoing h leaves nothing done.
    EXPECT_EQ(QV_UndoObject::lastDone(h), h);
    EXPECT_EQ(QV_UndoObject::firstUndone(h), two);
    h->__undo(true);
    EXPECT_EQ(QV_UndoObject::lastDone(h), nullptr);
    EXPECT_EQ(QV_UndoObject::firstUndone(h), h);
    delete h;
}

} // namespace
