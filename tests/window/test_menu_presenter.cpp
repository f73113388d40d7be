// The drawn popup menu's layout and choice logic, driven by injected events.
#include <gtest/gtest.h>

#include "platform/window/QV_MenuLayout.h"

namespace {

using Entry = QV_PopupMenu::Entry;

Entry item(const char* text, int32_t command, bool checked = false)
{
    Entry e;
    e.text = text;
    e.command = command;
    e.checked = checked;
    return e;
}
Entry separator()
{
    Entry e;
    e.separator = true;
    return e;
}
Entry submenu(const char* text, int32_t index)
{
    Entry e;
    e.text = text;
    e.submenu = index;
    return e;
}

// "One", separator, "Gamma" >, "Two"; the submenu holds "bright", "dark".
QV_PopupMenu sampleMenu()
{
    QV_PopupMenu menu;
    menu.menus.push_back({item("One", 1), separator(), submenu("Gamma", 1), item("Two", 2, true)});
    menu.menus.push_back({item("bright", 11), item("dark", 12)});
    return menu;
}

int32_t eightPerCharacter(const std::string& text) { return int32_t(text.size()) * 8; }

// The screen point at the middle of a row of an open level.
void rowCentre(const QV_MenuTracker& t, size_t level, size_t row, int32_t& x, int32_t& y)
{
    const auto& m = t.openMenus()[level];
    x = m.x + m.width / 2;
    y = m.y + m.rows[row].y + m.rows[row].height / 2;
}

TEST(MenuTracker, LaysOutRowsAndKeepsInsideTheScreen)
{
    QV_MenuTracker t(sampleMenu(), 100, 50, 1000, 800, eightPerCharacter);
    ASSERT_EQ(t.openMenus().size(), 1u);
    const auto& m = t.openMenus()[0];
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 50);
    ASSERT_EQ(m.rows.size(), 4u);
    EXPECT_EQ(m.rows[1].height, QV_MenuTracker::k_separatorHeight);
    EXPECT_EQ(m.rows[2].y, QV_MenuTracker::k_padding + QV_MenuTracker::k_rowHeight + QV_MenuTracker::k_separatorHeight);
    EXPECT_GE(m.width, QV_MenuTracker::k_minWidth);

    QV_MenuTracker corner(sampleMenu(), 990, 790, 1000, 800, eightPerCharacter);
    const auto& c = corner.openMenus()[0];
    EXPECT_LE(c.x + c.width, 1000);
    EXPECT_LE(c.y + c.height, 800);
}

TEST(MenuTracker, PointerOpensSubmenusAndAClickChooses)
{
    QV_MenuTracker t(sampleMenu(), 10, 10, 1000, 800, eightPerCharacter);
    int32_t x = 0, y = 0;
    rowCentre(t, 0, 2, x, y);
    EXPECT_TRUE(t.pointerMoved(x, y));
    ASSERT_EQ(t.openMenus().size(), 2u) << "hovering the submenu entry opens it";
    EXPECT_EQ(t.openMenus()[1].menu, 1);
    EXPECT_GE(t.openMenus()[1].x, t.openMenus()[0].x + t.openMenus()[0].width - 2);
    EXPECT_FALSE(t.pointerMoved(x, y + 1)) << "same row, nothing changes";
    rowCentre(t, 1, 1, x, y);
    t.pointerMoved(x, y);
    EXPECT_EQ(t.openMenus()[1].highlighted, 1);
    t.buttonPressed(x, y);
    ASSERT_TRUE(t.isDone());
    EXPECT_EQ(t.result(), 12);
}

TEST(MenuTracker, SeparatorsAndSubmenuEntriesDoNotChooseAndOutsideDismisses)
{
    QV_MenuTracker t(sampleMenu(), 10, 10, 1000, 800, eightPerCharacter);
    int32_t x = 0, y = 0;
    rowCentre(t, 0, 1, x, y);
    t.buttonPressed(x, y);
    EXPECT_FALSE(t.isDone());
    rowCentre(t, 0, 2, x, y);
    t.buttonPressed(x, y);
    EXPECT_FALSE(t.isDone());
    EXPECT_EQ(t.openMenus().size(), 2u);
    t.buttonPressed(900, 700);
    ASSERT_TRUE(t.isDone());
    EXPECT_EQ(t.result(), 0);
}

TEST(MenuTracker, KeysMoveEnterChoosesEscapeDismisses)
{
    const struct
    {
        std::vector<QV_MenuTracker::Key> keys;
        bool done;
        int32_t result;
    } cases[] = {
        {{QV_MenuTracker::KeyDown, QV_MenuTracker::KeyEnter}, true, 1},
        {{QV_MenuTracker::KeyDown, QV_MenuTracker::KeyDown, QV_MenuTracker::KeyDown, QV_MenuTracker::KeyEnter},
         true,
         2}, // the separator is skipped
        {{QV_MenuTracker::KeyUp, QV_MenuTracker::KeyEnter}, true, 2},
        {{QV_MenuTracker::KeyDown, QV_MenuTracker::KeyDown, QV_MenuTracker::KeyRight, QV_MenuTracker::KeyDown,
          QV_MenuTracker::KeyEnter},
         true,
         12},
        {{QV_MenuTracker::KeyDown, QV_MenuTracker::KeyDown, QV_MenuTracker::KeyRight, QV_MenuTracker::KeyLeft,
          QV_MenuTracker::KeyUp, QV_MenuTracker::KeyEnter},
         true,
         1},
        {{QV_MenuTracker::KeyDown, QV_MenuTracker::KeyEscape}, true, 0},
        {{QV_MenuTracker::KeyEnter}, false, 0}, // nothing highlighted yet
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        QV_MenuTracker t(sampleMenu(), 10, 10, 1000, 800, eightPerCharacter);
        for (auto k : cases[n].keys) t.keyPressed(k);
        EXPECT_EQ(t.isDone(), cases[n].done) << n;
        EXPECT_EQ(t.result(), cases[n].result) << n;
    }
}

TEST(MenuTracker, APreselectedEntryOpensHighlightedAndEnterChoosesIt)
{
    const struct
    {
        int32_t preselected;
        int32_t highlighted; // row
        int32_t result;
    } cases[] = {{2, 3, 2}, {0, -1, 0}, {12, -1, 0} /* not at the top level */, {99, -1, 0}};
    for (const auto& c : cases) {
        QV_PopupMenu menu = sampleMenu();
        menu.preselected = c.preselected;
        QV_MenuTracker t(menu, 10, 10, 1000, 800, eightPerCharacter);
        EXPECT_EQ(t.openMenus()[0].highlighted, c.highlighted) << c.preselected;
        t.keyPressed(QV_MenuTracker::KeyEnter);
        EXPECT_EQ(t.result(), c.result) << c.preselected;
    }
}

TEST(MenuTracker, EmptyMenuAnswersNothing)
{
    QV_MenuTracker t(QV_PopupMenu{}, 10, 10, 100, 100, eightPerCharacter);
    EXPECT_TRUE(t.isDone());
    EXPECT_EQ(t.result(), 0);
}

} // namespace
