/*
 * Lays out a popup menu and its open submenus as a stack of levels, and moves the highlight and
 * the choice through them in answer to pointer and key events. levels[0] is the top menu, and each
 * deeper level is the submenu of its parent's highlighted row. highlight() cuts the stack back to
 * the level it touches before it may push one submenu. layOut sizes a menu from its entries and
 * the measure function, then places each axis with rangeOnAxis and placeOnAxis. Once finish sets
 * done, every event returns false and result() holds the command.
 */
#include "platform/window/QV_MenuLayout.h"

#include <algorithm>

namespace {

// One axis of a menu's place: the menu of the given size opens forward from
// `at`; where the range [begin, end) has no room for it there, it ends at
// `flipAt` instead; where neither fits, it is shifted into the range, and a
// menu larger than the range starts at its beginning.
int32_t placeOnAxis(int32_t at, int32_t flipAt, int32_t size, int32_t begin, int32_t end)
{
    // With at 900, flipAt 900, size 200 and range 0 to 1000, the menu overruns the end, so the
    // flipped place 700 is taken; when neither side fits the menu is clamped into the range.
    int32_t place = at;
    if (at < begin || at + size > end) {
        if (flipAt - size >= begin && flipAt <= end)
            place = flipAt - size;
        else
            place = std::min(std::max(at, begin), end - size);
    }
    // When the menu is larger than the range, end - size lies below begin, and this max puts it
    // back at begin.
    return std::max(place, begin);
}

// The editor's extent on one axis, cut to the screen's, where the menu fits
// in it; else the screen's.
void rangeOnAxis(int32_t editorStart, int32_t editorSize, int32_t screenStart, int32_t screenSize, int32_t size,
                 int32_t& begin, int32_t& end)
{
    begin = std::max(editorStart, screenStart);
    end = std::min(editorStart + editorSize, screenStart + screenSize);
    // With the editor at 100 to 600 on a wide screen, a menu 300 wide keeps the editor's range; a
    // menu 600 wide gets the whole screen.
    if (end - begin >= size) return;
    begin = screenStart;
    end = screenStart + screenSize;
}

} // namespace

QV_MenuTracker::QV_MenuTracker(const QV_PopupMenu& popup, int32_t x, int32_t y, int32_t width, int32_t height,
                               std::function<int32_t(const std::string&)> textWidth)
    : QV_MenuTracker(popup, x, y, Area{0, 0, width, height}, Area{0, 0, width, height}, std::move(textWidth))
{}

QV_MenuTracker::QV_MenuTracker(const QV_PopupMenu& popup, int32_t x, int32_t y, const Area& screenArea,
                               const Area& editorArea, std::function<int32_t(const std::string&)> textWidth)
    : menu(popup), screen(screenArea), editor(editorArea), measure(std::move(textWidth))
{
    // An empty top menu finishes at once with 0 and leaves levels empty; every event then returns
    // on done before it touches levels.
    if (menu.menus.empty() || menu.menus[0].empty()) {
        finish(0);
        return;
    }
    levels.push_back(layOut(0, x, y, x, y));
    // The scan runs over every row, so when several selectable rows carry the command, the last
    // one is highlighted.
    if (menu.preselected > 0) {
        OpenMenu& top = levels.front();
        for (size_t r = 0; r < top.rows.size(); ++r)
            if (entryOf(top, int32_t(r)).command == menu.preselected && selectable(top, int32_t(r)))
                top.highlighted = int32_t(r);
    }
}

QV_MenuTracker::OpenMenu QV_MenuTracker::layOut(int32_t menuIndex, int32_t x, int32_t y, int32_t flipX,
                                                int32_t flipY) const
{
    OpenMenu open;
    open.menu = menuIndex;
    int32_t widest = 0;
    int32_t top = k_padding;
    const auto& entries = menu.menus[size_t(menuIndex)];
    for (size_t i = 0; i < entries.size(); ++i) {
        // Rows stack from the top padding: an item, a separator and an item have tops 3, 21 and
        // 28, and the menu is 28 + 18 + 3 = 49 high.
        const int32_t h = entries[i].separator ? k_separatorHeight : k_rowHeight;
        open.rows.push_back(Row{int32_t(i), top, h});
        top += h;
        if (!entries[i].separator && measure) widest = std::max(widest, measure(entries[i].text));
    }
    // A text 30 wide gives 30 + 20 + 24 = 74, raised to the minimum of 80; a text 50 wide gives
    // 94.
    open.width = std::max(k_minWidth, widest + k_textLeft + k_textRight);
    open.height = top + k_padding;
    int32_t begin = 0, end = 0;
    // The range is chosen per axis, so a menu may keep inside the editor horizontally yet use the
    // screen vertically.
    rangeOnAxis(editor.x, editor.width, screen.x, screen.width, open.width, begin, end);
    open.x = placeOnAxis(x, flipX, open.width, begin, end);
    rangeOnAxis(editor.y, editor.height, screen.y, screen.height, open.height, begin, end);
    open.y = placeOnAxis(y, flipY, open.height, begin, end);
    return open;
}

const QV_PopupMenu::Entry& QV_MenuTracker::entryOf(const OpenMenu& open, int32_t row) const
{
    return menu.menus[size_t(open.menu)][size_t(open.rows[size_t(row)].entry)];
}

bool QV_MenuTracker::selectable(const OpenMenu& open, int32_t row) const
{
    if (row < 0 || row >= int32_t(open.rows.size())) return false;
    return !entryOf(open, row).separator;
}

bool QV_MenuTracker::hit(int32_t x, int32_t y, int32_t& level, int32_t& row) const
{
    // Deepest first, because a submenu overlaps its parent's frame by two pixels and a point in
    // that overlap belongs to the submenu.
    for (int32_t l = int32_t(levels.size()) - 1; l >= 0; --l) {
        const OpenMenu& m = levels[size_t(l)];
        if (x < m.x || x >= m.x + m.width || y < m.y || y >= m.y + m.height) continue;
        level = l;
        row = -1;
        for (size_t r = 0; r < m.rows.size(); ++r)
            if (y - m.y >= m.rows[r].y && y - m.y < m.rows[r].y + m.rows[r].height) row = int32_t(r);
        return true;
    }
    return false;
}

void QV_MenuTracker::highlight(int32_t level, int32_t row, bool openSubmenu)
{
    // Closes every submenu deeper than this level before the new highlight is set.
    levels.resize(size_t(level) + 1);
    OpenMenu& m = levels[size_t(level)];
    // A separator or an out-of-range row clears the highlight instead of setting it.
    m.highlighted = selectable(m, row) ? row : -1;
    if (!openSubmenu || m.highlighted < 0) return;
    const QV_PopupMenu::Entry& e = entryOf(m, m.highlighted);
    // Index 0 is the top menu itself, so only indices from 1 open; an invalid or empty submenu
    // leaves the row highlighted with nothing opened.
    if (e.submenu <= 0 || e.submenu >= int32_t(menu.menus.size()) || menu.menus[size_t(e.submenu)].empty()) return;
    const Row& r = m.rows[size_t(m.highlighted)];
    // Beside the row, overlapping the parent's frame; flipped, to the
    // parent's left, or ending level with the row's bottom.
    levels.push_back(
        layOut(e.submenu, m.x + m.width - 2, m.y + r.y - k_padding, m.x + 2, m.y + r.y + r.height + k_padding));
}

void QV_MenuTracker::finish(int32_t command)
{
    done = true;
    chosen = command;
}

void QV_MenuTracker::choose(int32_t level, int32_t row)
{
    const OpenMenu& m = levels[size_t(level)];
    if (!selectable(m, row)) return;
    const QV_PopupMenu::Entry& e = entryOf(m, row);
    // Any entry with a submenu index of 0 or more acts as a submenu row and never finishes the
    // menu; highlight opens it only when it names a non-empty menu.
    if (e.submenu >= 0) {
        highlight(level, row, true);
        return;
    }
    // A command of 0 or below finishes as a dismissal.
    finish(e.command > 0 ? e.command : 0);
}

bool QV_MenuTracker::pointerMoved(int32_t x, int32_t y)
{
    if (done) return false;
    int32_t level = 0, row = -1;
    if (!hit(x, y, level, row)) return false;
    const OpenMenu& m = levels[size_t(level)];
    // Unchanged: the same row, and nothing deeper open unless it is this row's submenu.
    if (m.highlighted == row && (levels.size() == size_t(level) + 1 || (row >= 0 && entryOf(m, row).submenu >= 0)))
        return false;
    highlight(level, row, true);
    return true;
}

bool QV_MenuTracker::buttonPressed(int32_t x, int32_t y)
{
    if (done) return false;
    int32_t level = 0, row = -1;
    if (!hit(x, y, level, row)) {
        finish(0); // a click outside dismisses the menu
        return true;
    }
    // A press on a menu's padding keeps the menu open and changes nothing, yet still reports a
    // change.
    if (row >= 0) choose(level, row);
    return true;
}

bool QV_MenuTracker::keyPressed(Key key)
{
    if (done) return false;
    // Every key acts on the deepest open menu.
    OpenMenu& m = levels.back();
    const int32_t count = int32_t(m.rows.size());
    switch (key) {
    case KeyEscape: finish(0); return true;
    case KeyUp:
    case KeyDown: {
        const int32_t step = key == KeyDown ? 1 : -1;
        int32_t r = m.highlighted;
        for (int32_t n = 0; n < count; ++n) {
            // The step wraps: with no highlight, Down starts at row 0 and Up at the last row; with
            // rows item, separator, item and row 0 highlighted, Down lands on row 2. If no row is
            // selectable, the loop ends on a separator and highlight clears it.
            r = r < 0 ? (step > 0 ? 0 : count - 1) : (r + step + count) % count;
            if (selectable(m, r)) break;
        }
        // The deepest level is highlighted without opening a submenu, so arrows move through a
        // submenu row without entering it.
        highlight(int32_t(levels.size()) - 1, r, false);
        return true;
    }
    case KeyRight:
        if (m.highlighted >= 0 && entryOf(m, m.highlighted).submenu >= 0) {
            const int32_t level = int32_t(levels.size()) - 1;
            highlight(level, m.highlighted, true);
            // The stack grew only if highlight really opened the submenu; then its first
            // selectable row is highlighted.
            if (levels.size() > size_t(level) + 1) {
                OpenMenu& sub = levels.back();
                for (int32_t r = 0; r < int32_t(sub.rows.size()); ++r)
                    if (selectable(sub, r)) {
                        sub.highlighted = r;
                        break;
                    }
            }
        }
        return true;
    case KeyLeft:
        // The top level is never closed by Left; only Escape dismisses the whole menu.
        if (levels.size() > 1) levels.pop_back();
        return true;
    case KeyEnter:
        if (m.highlighted >= 0) choose(int32_t(levels.size()) - 1, m.highlighted);
        return true;
    }
    // A value outside the enum reports no change.
    return false;
}
