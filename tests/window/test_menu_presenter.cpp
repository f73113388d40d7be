// The drawn popup menu's layout and choice logic, driven by injected events.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/QV_MenuLayout.h"

namespace {

using Entry = QV_PopupMenu::Entry;

// A plain choosable entry; command is what result() reports once it is chosen.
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
// index selects an element of QV_PopupMenu::menus, whose first element is the top level, so 1
// opens the second list.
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

// Measures text at 8 pixels per character so widths are predictable: "Gamma" measures 40.
int32_t eightPerCharacter(const std::string& text) { return int32_t(text.size()) * 8; }

// The screen point at the middle of a row of an open level.
void rowCentre(const QV_MenuTracker& t, size_t level, size_t row, int32_t& x, int32_t& y)
{
    // Row offsets are relative to their menu's origin, so the menu's x and y are added to reach
    // screen coordinates.
    const auto& m = t.openMenus()[level];
    x = m.x + m.width / 2;
    y = m.y + m.rows[row].y + m.rows[row].height / 2;
}

TEST(MenuTracker, LaysOutRowsAndKeepsInsideTheScreen)
{
    // This form takes the pointer position and the screen size. With room to spare, the menu opens
    // with its top left at the pointer.
    QV_MenuTracker t(sampleMenu(), 100, 50, 1000, 800, eightPerCharacter);
    ASSERT_EQ(t.openMenus().size(), 1u);
    const auto& m = t.openMenus()[0];
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 50);
    ASSERT_EQ(m.rows.size(), 4u);
    EXPECT_EQ(m.rows[1].height, QV_MenuTracker::k_separatorHeight);
    // Row 0 starts after the top padding and row 1 is the separator, so row 2 begins one padding,
    // one row and one separator down.
    EXPECT_EQ(m.rows[2].y, QV_MenuTracker::k_padding + QV_MenuTracker::k_rowHeight + QV_MenuTracker::k_separatorHeight);
    EXPECT_GE(m.width, QV_MenuTracker::k_minWidth);

    // At 990,790 a menu opened at the pointer would spill past 1000x800, so it is pulled back
    // inside.
    QV_MenuTracker corner(sampleMenu(), 990, 790, 1000, 800, eightPerCharacter);
    const auto& c = corner.openMenus()[0];
    EXPECT_LE(c.x + c.width, 1000);
    EXPECT_LE(c.y + c.height, 800);
}

// Every row of every open menu lies inside the area.
void expectRowsInside(const QV_MenuTracker& t, const QV_MenuTracker::Area& a, const std::string& name)
{
    for (size_t l = 0; l < t.openMenus().size(); ++l) {
        const auto& m = t.openMenus()[l];
        for (const auto& r : m.rows) {
            EXPECT_GE(m.x, a.x) << name << " level " << l;
            EXPECT_LE(m.x + m.width, a.x + a.width) << name << " level " << l;
            EXPECT_GE(m.y + r.y, a.y) << name << " level " << l;
            EXPECT_LE(m.y + r.y + r.height, a.y + a.height) << name << " level " << l;
        }
    }
}

QV_PopupMenu longMenu(int32_t rows)
{
    QV_PopupMenu menu;
    menu.menus.emplace_back();
    for (int32_t i = 1; i <= rows; ++i) menu.menus[0].push_back(item("200% - 1824 x 908", i));
    return menu;
}

// An editor window of 600 x 400 at (300, 200) on a 1600 x 1000 screen: a
// menu opens right of and below the pointer, flips where that side of the
// editor has no room, is shifted in when the pointer is outside, and falls
// back to the screen only where it is larger than the editor.
TEST(MenuTracker, OpensWhereItFitsInsideTheEditor)
{
    // The area checked is the part of the editor on the screen. An editor at 1400,800 of 600x400
    // on a 1600x1000 screen leaves 1400,800 200x200, as the partly-off-screen case expects.
    const QV_MenuTracker::Area screen{0, 0, 1600, 1000}, editor{300, 200, 600, 400};
    const int32_t w = 84, h = 67; // the sample menu: "Gamma" + 44, four rows and padding
    const struct
    {
        const char* name;
        QV_PopupMenu menu;
        int32_t px, py;
        QV_MenuTracker::Area screen, editor;
        int32_t x, y;
        QV_MenuTracker::Area inside;
    } cases[] = {
        {"middle", sampleMenu(), 400, 300, screen, editor, 400, 300, editor},
        {"top left", sampleMenu(), 302, 202, screen, editor, 302, 202, editor},
        {"right edge", sampleMenu(), 890, 300, screen, editor, 890 - w, 300, editor},
        {"bottom edge", sampleMenu(), 400, 590, screen, editor, 400, 590 - h, editor},
        {"bottom right", sampleMenu(), 895, 595, screen, editor, 895 - w, 595 - h, editor},
        {"left of and above", sampleMenu(), 250, 150, screen, editor, 300, 200, editor},
        {"right of and below", sampleMenu(), 950, 650, screen, editor, 900 - w, 600 - h, editor},
        {"editor partly off the screen",
         sampleMenu(),
         1590,
         990,
         screen,
         {1400, 800, 600, 400},
         1590 - w,
         990 - h,
         {1400, 800, 200, 200}},
        {"no editor", sampleMenu(), 1590, 990, screen, screen, 1590 - w, 990 - h, screen},
        // 30 rows (546 pixels) do not fit the editor's 400: the screen holds them.
        {"taller than the editor", longMenu(30), 400, 300, screen, editor, 400, 300, screen},
        {"taller, near the bottom", longMenu(30), 400, 590, screen, editor, 400, 590 - 546, screen},
        // Taller than the screen too: from its top, as many rows as it shows.
        {"taller than the screen",
         longMenu(30),
         400,
         250,
         {0, 0, 1000, 300},
         {0, 0, 1000, 300},
         400,
         0,
         {0, 0, 1000, 546}},
    };
    // Worked cases follow. At 890 the menu would end at 974, past the editor's right edge at 900,
    // so it opens leftwards at 806. At 950,650, outside the editor, it is pushed in to 816,533,
    // flush with the editor's bottom right.
    for (const auto& c : cases) {
        QV_MenuTracker t(c.menu, c.px, c.py, c.screen, c.editor, eightPerCharacter);
        ASSERT_EQ(t.openMenus().size(), 1u) << c.name;
        EXPECT_EQ(t.openMenus()[0].x, c.x) << c.name;
        EXPECT_EQ(t.openMenus()[0].y, c.y) << c.name;
        // For the menu taller than the screen, the area checked spans the menu's own 546 pixels
        // from the top. Only its start at y 0 is pinned, while lower rows may run past the
        // 300-pixel screen.
        expectRowsInside(t, c.inside, c.name);
    }
}

// A submenu opened near the editor's right edge flips to its parent's left
// side; near the bottom it ends level with its row.
TEST(MenuTracker, SubmenusFlipToTheOtherSideOfTheirParent)
{
    const QV_MenuTracker::Area screen{0, 0, 1600, 1000}, editor{300, 200, 600, 400};
    QV_PopupMenu menu = sampleMenu();
    menu.menus[1].push_back(item("darker", 13));
    menu.menus[1].push_back(item("brighter", 14));
    const struct
    {
        const char* name;
        int32_t px, py;
        bool left, up;
    } cases[] = {
        {"room right and below", 400, 300, false, false},
        {"right edge", 880, 300, true, false},
        {"bottom edge", 400, 595, false, true},
        {"bottom right", 880, 595, true, true},
    };
    // Row 2 is "Gamma": hovering its centre opens the four-entry submenu.
    for (const auto& c : cases) {
        QV_MenuTracker t(menu, c.px, c.py, screen, editor, eightPerCharacter);
        int32_t x = 0, y = 0;
        rowCentre(t, 0, 2, x, y);
        t.pointerMoved(x, y);
        ASSERT_EQ(t.openMenus().size(), 2u) << c.name;
        const auto& parent = t.openMenus()[0];
        const auto& sub = t.openMenus()[1];
        const auto& row = parent.rows[2];
        // Either way the submenu overlaps its parent by 2 pixels, at the parent's right edge when
        // opening rightwards or at its left edge when opening leftwards.
        if (c.left)
            EXPECT_EQ(sub.x + sub.width, parent.x + 2) << c.name;
        else
            EXPECT_EQ(sub.x, parent.x + parent.width - 2) << c.name;
        // The padding offset matches the padding before a menu's first row, so when opening
        // downwards the submenu's first row starts level with Gamma's row.
        if (c.up)
            EXPECT_EQ(sub.y + sub.height, parent.y + row.y + row.height + QV_MenuTracker::k_padding) << c.name;
        else
            EXPECT_EQ(sub.y, parent.y + row.y - QV_MenuTracker::k_padding) << c.name;
        expectRowsInside(t, editor, c.name);
    }
}

TEST(MenuTracker, PointerOpensSubmenusAndAClickChooses)
{
    QV_MenuTracker t(sampleMenu(), 10, 10, 1000, 800, eightPerCharacter);
    int32_t x = 0, y = 0;
    rowCentre(t, 0, 2, x, y);
    // pointerMoved reports whether anything changed: opening the submenu returns true, while
    // moving one pixel within the same row returns false.
    EXPECT_TRUE(t.pointerMoved(x, y));
    ASSERT_EQ(t.openMenus().size(), 2u) << "hovering the submenu entry opens it";
    EXPECT_EQ(t.openMenus()[1].menu, 1);
    EXPECT_GE(t.openMenus()[1].x, t.openMenus()[0].x + t.openMenus()[0].width - 2);
    EXPECT_FALSE(t.pointerMoved(x, y + 1)) << "same row, nothing changes";
    rowCentre(t, 1, 1, x, y);
    t.pointerMoved(x, y);
    // Row 1 of the submenu is "dark", whose command 12 becomes the result once clicked.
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
    // A click on the separator or on the "Gamma" submenu entry finishes nothing, and the latter
    // leaves its submenu open. The later click at 900,700, outside both levels, dismisses with
    // result 0, the same value as no choice.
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
    // From nothing highlighted, Down goes to the first row and Up to the last, and Down steps over
    // the separator. Right opens the submenu with its first entry highlighted, so one Down reaches
    // "dark" (12). Left closes the submenu back to "Gamma", and Up then lands on "One". Enter with
    // nothing highlighted neither finishes nor chooses.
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
    // preselected names a command, not a row: command 2 is "Two" at row 3. Command 12 lives only
    // in the submenu and 99 nowhere, so both leave nothing highlighted and Enter yields 0.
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
    // A menu with no levels is done at construction, so a caller gets 0 without any event.
    QV_MenuTracker t(QV_PopupMenu{}, 10, 10, 100, 100, eightPerCharacter);
    EXPECT_TRUE(t.isDone());
    EXPECT_EQ(t.result(), 0);
}

} // namespace
