#include "view/QV_UndoHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

// A step that records its hooks into a shared journal.
struct JournalStep : QV_UndoObject
{
    JournalStep(const char* name, std::vector<std::string>* journal, bool changes = true)
        : QV_UndoObject(name), journal(journal), changes(changes)
    {}
    ~JournalStep() override { journal->push_back(std::string("delete ") + getName()); }
    void begin() override { journal->push_back(std::string("begin ") + getName()); }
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
    void record(const char* name, bool changes = true)
    {
        history.add(new JournalStep(name, &journal, changes));
        history.close();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (QV_Tree* s = history.first(); s; s = s->nextSibling) out.push_back(static_cast<QV_UndoObject*>(s)->getName());
        return out;
    }
    // Undo and redo as the view manager runs them: the step with its sub-steps.
    void undo()
    {
        if (QV_UndoObject* s = history.stepToUndo()) s->__undo(true);
    }
    void redo()
    {
        if (QV_UndoObject* s = history.stepToRedo()) s->__redo(true);
    }

    void TearDown() override { history.flush(); }

    std::vector<std::string> journal;
    QV_UndoObject* first = nullptr;
    QV_UndoObject* open = nullptr;
    bool keyMove = false, wheel = false;
    QV_UndoHistory history{first, open, keyMove, wheel};
};

} // namespace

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
    EXPECT_TRUE(history.first()->isDone()); // the earlier step is left alone

    journal.clear();
    redo();
    EXPECT_EQ(journal, (std::vector<std::string>{"redo parent", "redo child1", "redo child2"}));
}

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
