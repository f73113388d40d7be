// Layout and choice logic of a drawn popup menu, apart from any window
// system: where each open menu lies, which row the pointer or the keys
// highlight, which submenus are open, and what was chosen. The X11 presenter
// feeds it events and draws what it says; tests feed it events directly.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/window/QV_MenuPresenter.h"

class QV_MenuTracker
{
public:
    static constexpr int32_t k_rowHeight = 18;
    static constexpr int32_t k_separatorHeight = 7;
    static constexpr int32_t k_padding = 3;    // above the first and below the last row
    static constexpr int32_t k_textLeft = 20;  // room for the check mark
    static constexpr int32_t k_textRight = 24; // room for the submenu arrow
    static constexpr int32_t k_minWidth = 80;

    // Keys the tracker understands.
    enum Key : int32_t { KeyUp, KeyDown, KeyLeft, KeyRight, KeyEnter, KeyEscape };

    struct Row
    {
        int32_t entry; // index in the menu's entries
        int32_t y;     // top, relative to the menu
        int32_t height;
    };
    struct OpenMenu
    {
        int32_t menu; // index in QV_PopupMenu::menus
        int32_t x, y, width, height;
        std::vector<Row> rows;
        int32_t highlighted = -1; // row index, -1 none
    };

    // A rectangle in screen coordinates.
    struct Area
    {
        int32_t x, y, width, height;
    };

    // textWidth measures an entry's text in pixels. The menu opens at the
    // point where it fits: each menu and submenu lies whole inside the editor
    // (its window's area on the screen), opening to the right of and below
    // the point, flipped to the left or above where that side has no room,
    // else shifted; a submenu flips to the other side of its parent. In a
    // direction where it is larger than the editor, a menu keeps inside the
    // screen instead (it is a window of its own); larger than the screen, it
    // starts at the screen's left or top edge.
    QV_MenuTracker(const QV_PopupMenu& menu, int32_t x, int32_t y, const Area& screen, const Area& editor,
                   std::function<int32_t(const std::string&)> textWidth);
    // Without an editor window: inside a screen of the given size.
    QV_MenuTracker(const QV_PopupMenu& menu, int32_t x, int32_t y, int32_t screenWidth, int32_t screenHeight,
                   std::function<int32_t(const std::string&)> textWidth);

    // Events in screen coordinates. Each answers whether anything visible changed.
    bool pointerMoved(int32_t x, int32_t y);
    bool buttonPressed(int32_t x, int32_t y);
    bool keyPressed(Key key);

    bool isDone() const { return done; }
    // The chosen entry's command, 0 when dismissed.
    int32_t result() const { return chosen; }
    const std::vector<OpenMenu>& openMenus() const { return levels; }
    const QV_PopupMenu& getMenu() const { return menu; }

private:
    // Lays out a menu opening at (x, y) to the right and below; where it
    // flips, it ends at flipX (its right edge) or flipY (its bottom edge).
    OpenMenu layOut(int32_t menuIndex, int32_t x, int32_t y, int32_t flipX, int32_t flipY) const;
    const QV_PopupMenu::Entry& entryOf(const OpenMenu& open, int32_t row) const;
    bool selectable(const OpenMenu& open, int32_t row) const;
    // Level and row under the point (deepest menu first); false outside all.
    bool hit(int32_t x, int32_t y, int32_t& level, int32_t& row) const;
    // Highlights a row of a level, closing deeper levels and opening the
    // row's submenu when it has one.
    void highlight(int32_t level, int32_t row, bool openSubmenu);
    void choose(int32_t level, int32_t row);
    void finish(int32_t command);

    QV_PopupMenu menu;
    Area screen;
    Area editor;
    std::function<int32_t(const std::string&)> measure;
    std::vector<OpenMenu> levels;
    bool done = false;
    int32_t chosen = 0;
};
