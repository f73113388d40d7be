// The skin editor's main menu on the root view: its entries and their
// commands (grid, cloning, settings, saving, panels and undo through key
// texts).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "TestKnob.h"
#include "ViewManFixture.h"
#include "view/QV_RootView.h"

namespace {

using qv_test::TestKnob;

class RootViewMenu : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        viewMan->createRootView();
        view = viewMan->getRootView();
        ASSERT_NE(view, nullptr);
    }
    // Builds the menu without showing it; answers the entry of that text.
    QV_MenuItem* entry(const char* text)
    {
        // The menu is rebuilt on every call, so an entry always reflects the current state. Items
        // are numbered from 1 to menuItemCount, and entries with null text are skipped.
        viewMan->beginMenu(view, QV_Point{0, 0}, 0x7fffffff);
        view->createMenu(QV_Point{0, 0}, false);
        for (int32_t i = 1; i <= viewMan->menuItemCount; ++i)
            if (viewMan->menuItems[i].text && std::strcmp(viewMan->menuItems[i].text, text) == 0)
                return &viewMan->menuItems[i];
        return nullptr;
    }
    bool choose(const char* text)
    {
        QV_MenuItem* item = entry(text);
        if (!item) return false;
        // The index passed on is the entry's position in menuItems, found by pointer difference. A
        // missing text returns false, so ASSERT_TRUE(choose(...)) also fails when the entry is
        // absent.
        return view->performMenu(QV_Point{0, 0}, 0x7fffffff, int32_t(item - viewMan->menuItems), item);
    }

    QV_RootView* view = nullptr;
};

TEST_F(RootViewMenu, GridCloningAndSettingEntries)
{
    ASSERT_TRUE(choose("show Grid"));
    EXPECT_TRUE(view->isGridShown());
    ASSERT_TRUE(choose("13px"));
    EXPECT_EQ(view->getGridSpacing(), 13);
    // One entry sets the cloning mode on both the root view and the manager.
    ASSERT_TRUE(choose("Param +3"));
    EXPECT_EQ(view->getCloningMode(), 3);
    EXPECT_EQ(viewMan->getCloneMode(), 3);
    const bool history = viewMan->isConstructionHistoryOn();
    ASSERT_TRUE(choose("Construction History"));
    // The entry toggles the setting, so the check compares against the value read before choosing
    // it.
    EXPECT_NE(viewMan->isConstructionHistoryOn(), history);
    ASSERT_NE(entry("show Grid"), nullptr);
    // After the grid is on, a freshly built menu shows its entry checked.
    EXPECT_TRUE(entry("show Grid")->parentFlags & k_menuChecked);
}

TEST_F(RootViewMenu, EditModeDecidesBetweenSaveAndBackToEdit)
{
    // Edit mode follows the skin's top control, loaded outside the editor.
    addControl("Label", QV_Rect{10, 10, 60, 12}, view)->controlFlags &= ~k_ctrlEditMode;
    viewMan->setEditMode(true);
    // "save changes" and "check out" appear only in edit mode. Choosing "check out" leaves edit
    // mode, and "back to edit" then returns to it.
    EXPECT_NE(entry("save changes"), nullptr);
    EXPECT_NE(entry("check out"), nullptr);
    ASSERT_TRUE(choose("check out"));
    EXPECT_FALSE(viewMan->isEditMode());
    EXPECT_EQ(entry("save changes"), nullptr);
    ASSERT_TRUE(choose("back to edit"));
    EXPECT_TRUE(viewMan->isEditMode());
}

TEST_F(RootViewMenu, UndoAndRedoEntriesReachTheHistoryAsKeyTexts)
{
    auto* knob = new TestKnob(viewMan, QV_Rect{10, 10, 40, 40});
    adopt(knob, view);
    const int32_t index = fake->indexOf("TMod", "Int2");
    knob->connectParameterPort(0, fake->getParameterInfo(index, false));
    // A validated wheel step followed by ticks leaves a step in the history before the menu is
    // used.
    viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    viewMan->validateUndo();
    tickIdle(30);
    const float changed = fake->floatValue(index);
    fake->clearRecords();

    // Undo and Redo do not act on the history directly. Each queues a key event, 'u' or 'r' with
    // Alt, which the checks read from the end of keyEvents.
    ASSERT_TRUE(choose("Undo"));
    ASSERT_FALSE(viewMan->keyEvents.empty());
    EXPECT_EQ(viewMan->keyEvents.back().code, 'u');
    EXPECT_EQ(viewMan->keyEvents.back().modifiers, k_modAlt);
    ASSERT_TRUE(choose("Redo"));
    EXPECT_EQ(viewMan->keyEvents.back().code, 'r');
    EXPECT_EQ(viewMan->keyEvents.back().modifiers, k_modAlt);
    (void)changed;
}

TEST_F(RootViewMenu, SaveChangesWritesTheSetupAndEmptiesTheHistory)
{
    auto* knob = new TestKnob(viewMan, QV_Rect{10, 10, 40, 40});
    adopt(knob, view);
    knob->connectParameterPort(0, fake->getParameterInfo(fake->indexOf("TMod", "Int2"), false));
    viewMan->handleMouseWheel(QV_Point{20, 20}, 0, 1);
    viewMan->validateUndo();
    tickIdle(30);
    QV_ViewControl* label = addControl("Label", QV_Rect{60, 10, 60, 12}, view);
    const std::string path = folderRoot.path() + "/saved_setup.txt";
    viewMan->currentSetupPath = path;
    viewMan->setEditMode(true);
    // Saving writes the setup to currentSetupPath, here a file under the test folder that then
    // contains the label's name. It also clears the undo history to null.
    ASSERT_TRUE(choose("save changes"));
    std::ifstream in(path);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(label->getName()), std::string::npos);
    EXPECT_EQ(viewMan->undoHistory, nullptr);
}

} // namespace
