// Menus and menu commands of the view manager.
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_ShellOpen.h"
#include "render/QV_Graphic.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_BaseModalMessageBox.h"
#include "view/QV_View_Interface.h"
#if __has_include("view/QV_RootView.h")
#include "view/QV_RootView.h"
// Defined only when the root view header is present; the helpers below then read the root view's
// fields, and otherwise fall back to fixed values.
#define QV_MENU_HAS_ROOT_VIEW 1
#endif

namespace {

// Each row pairs a four-character command code with its menu text. The zero-code row ends the
// table, so loops over it must stop at code 0 and never add that row. Every code listed here is
// handled in performMenuCommand.
const QV_StandardMenuCommand k_commands[] = {
    {qvFourCC("nepr"), "next preset"},
    {qvFourCC("pvpr"), "prev preset"},
    {qvFourCC("undo"), "undo"},
    {qvFourCC("redo"), "redo"},
    {qvFourCC("xfrm"), "transform"},
    {qvFourCC("xarr"), "array"},
    {qvFourCC("alnt"), "align top"},
    {qvFourCC("alnl"), "align left"},
    {qvFourCC("alnr"), "align right"},
    {qvFourCC("alnb"), "align bottom"},
    {qvFourCC("_web"), "go website"},
    {qvFourCC("rmaM"), "clear all MIDI assigns"},
    {qvFourCC("mmCC"), "message box confirm"},
    {qvFourCC("mmDC"), "message box abort"},
    {qvFourCC("mmAC"), "message box disagree"},
    {0, "EOL"},
};

// Index 0 is the fallback name for unknown paths. Indices 1 and up become submenus in
// addGraphicsMenu, in this order, so their positions must match the path numbers that graphics
// return from getPath.
const char k_graphicPathNames[k_numGraphicPaths][32] = {"no path",    "Shapes", "Controls", "Panes",
                                                        "Animations", "Icons",  "Stickers", "Other"};

// An address or a folder given by a skin or a menu.
bool openLink(const char* text)
{
    // Null or empty text opens nothing and reports failure.
    if (!text || !*text) return false;
    // Text that passes the URL check is opened as a URL; anything else is treated as a file path,
    // converted to native form and opened as a folder.
    if (QV_ShellOpen::checkUrl(text)) return QV_ShellOpen::openUrl(text);
    return QV_ShellOpen::openFolder(QV_OsFiles::toNative(text));
}

// The first control in tree order that is selected and not inside another
// selected control: the head of the selection list.
QV_ViewControl* firstSelectedIn(QV_ViewControl* control, bool withSiblings)
{
    // The walk is depth-first in tree order. With withSiblings false only the given control and
    // its subtree are searched; child lists are always searched with their siblings. A selected
    // control flagged as inside another selected one is not returned, but its children are still
    // searched.
    for (; control; control = withSiblings ? static_cast<QV_ViewControl*>(control->nextSibling) : nullptr) {
        const int32_t flags = control->getControlFlags();
        if ((flags & k_ctrlSelected) && !(flags & k_ctrlInsideSelected)) return control;
        if (QV_ViewControl* inner = firstSelectedIn(static_cast<QV_ViewControl*>(control->firstChild), true))
            return inner;
        if (!withSiblings) break;
    }
    // Null when no control in the searched trees qualifies.
    return nullptr;
}

// The root view's array count and transform boxes; without a root view an
// array of two (nothing to add) and no transform.
int32_t cloneArrayCountOf(QV_RootView* rootView)
{
#ifdef QV_MENU_HAS_ROOT_VIEW
    if (rootView) return rootView->cloneArrayCount;
#endif
    (void)rootView;
    // Two is the neutral count: the array command makes count - 2 clones, so 2 gives none, while a
    // count of 5 gives 3.
    return 2;
}

// Writes x, y, width and height as floats into values and returns true only when a root view
// exists; otherwise values keeps the caller's defaults and false is returned.
bool transformOf(QV_RootView* rootView, float* values)
{
#ifdef QV_MENU_HAS_ROOT_VIEW
    if (rootView) {
        values[0] = float(rootView->transformX);
        values[1] = float(rootView->transformY);
        values[2] = float(rootView->transformWidth);
        values[3] = float(rootView->transformHeight);
        return true;
    }
#endif
    (void)rootView;
    (void)values;
    return false;
}

} // namespace

// Rebuilds the selection list from the controls' selected flags after a
// change made here (the clones of an array).
static void rebuildSelectionList(QV_ViewMan* viewMan)
{
#ifdef QV_MENU_HAS_ROOT_VIEW
    if (QV_RootView* root = viewMan->getRootView()) root->setSelected(nullptr, nullptr, false, false);
#endif
    // Only the head is stored; the rest of the list is reached through getNextSelected on each
    // control, starting from firstSelected.
    viewMan->firstSelected = firstSelectedIn(viewMan->getRootPane(), true);
}

// The returned table includes its zero-code end row, which callers use to stop.
const QV_StandardMenuCommand* qvStandardMenuCommands() { return k_commands; }

void QV_ViewMan::beginMenu(QV_ViewControl* owner, const QV_Point& position, int32_t menuValue)
{
    menuItemCount = 0;
    subMenuCount = 0;
    menuSeparator = true;
    menuOwner = owner;
    menuPosition = position;
    menuPreselected = 0;
    // Item 0 is the root submenu carrying menuValue. addMenuItem and addSubMenu pre-increment the
    // count, so real items start at index 1. Setting menuSeparator here blocks a separator as the
    // first item.
    menuItems[0] = QV_MenuItem{"MainMenu", k_menuSubMenu, menuValue, nullptr, nullptr};
}

int32_t QV_ViewMan::addMenuItem(int32_t parent, int32_t id, const char* text, void* data, int32_t flags, void* target)
{
    if (flags & k_menuSeparator) {
        if (menuSeparator) return 0; // no separator at the top or after another
        menuSeparator = true;
        text = "-";
    } else {
        menuSeparator = false;
    }
    // On overflow the count is pinned at the last slot, so each further item overwrites that slot
    // instead of writing past the array; the warning is printed every time.
    if (++menuItemCount >= k_maxMenuItems) {
        QV_STD::debugPrint("WARNING: more than max MenuItems!\n");
        menuItemCount = k_maxMenuItems - 1;
    }
    // The parent is masked to its low 8 bits and OR'd with the flags into parentFlags, so parent
    // numbers above 255 wrap.
    menuItems[menuItemCount] = QV_MenuItem{text, (parent & 0xff) | flags, id, target, data};
    // Returns the item index, or 0 when a separator was dropped.
    return menuItemCount;
}

// A submenu is itself an item flagged k_menuSubMenu whose id is its submenu number. The return
// value is that number, not the item index, and is what children pass as parent. Right after
// beginMenu the first submenu is number 1, since 0 is the main menu.
int32_t QV_ViewMan::addSubMenu(int32_t parent, const char* text, void* data)
{
    if (++menuItemCount >= k_maxMenuItems) {
        QV_STD::debugPrint("WARNING: more than max MenuItems!\n");
        menuItemCount = k_maxMenuItems - 1;
    }
    if (++subMenuCount >= k_maxSubMenus) {
        QV_STD::debugPrint("WARNING: more than max SubMenus!\n");
        subMenuCount = k_maxSubMenus - 1;
    }
    menuItems[menuItemCount] = QV_MenuItem{text, (parent & 0xff) | k_menuSubMenu, subMenuCount, nullptr, data};
    return subMenuCount;
}

void QV_ViewMan::sortMenus() { QV_STD::debugPrint("QV_ViewMan::sortMenus: menus keep the order they were built in"); }

// Always reports that no popup was shown.
bool QV_ViewMan::showPopupMenu() { return false; }

bool QV_ViewMan::dispatchMenuItem(QV_ViewControl* owner, const QV_Point& position, int32_t menuValue, int32_t index,
                                  QV_MenuItem* item)
{
    if (!owner) return false;
    // When the owner is selected and the item is marked for the selection, every selected control
    // is offered the item, and it counts as handled if any of them accepts it.
    if (owner->isSelected() && item && (item->parentFlags & k_menuForSelection)) {
        bool done = false;
        for (QV_ViewControl* c = firstSelected; c; c = c->getNextSelected())
            if (c->performMenu(position, menuValue, index, item)) done = true;
        if (done) return true;
    }
    // Reached when the item is not for the selection or no selected control accepted it; the owner
    // then gets the item alone.
    return owner->performMenu(position, menuValue, index, item);
}

void QV_ViewMan::addStandardMenuItems(int32_t parent, int32_t id)
{
    // Each row is passed as the item's target, so the handler receives the row with its code; data
    // stays null.
    for (const QV_StandardMenuCommand* row = k_commands; row->code != 0; ++row)
        addMenuItem(parent, id, row->text, nullptr, 0, const_cast<QV_StandardMenuCommand*>(row));
}

int32_t QV_ViewMan::getNumGraphicPaths() { return k_numGraphicPaths; }

const char* QV_ViewMan::getGraphicPathName(int32_t index)
{
    // An out-of-range index yields the name at index 0.
    return index >= 0 && index < k_numGraphicPaths ? k_graphicPathNames[index] : k_graphicPathNames[0];
}

int32_t QV_ViewMan::findGraphicPath(const char* pathName)
{
    if (!pathName) return 0;
    // Exact, case-sensitive match; a null or unknown name gives 0.
    for (int32_t i = 0; i < k_numGraphicPaths; ++i)
        if (std::strcmp(k_graphicPathNames[i], pathName) == 0) return i;
    return 0;
}

void QV_ViewMan::addGraphicsMenu(int32_t parent, int32_t id)
{
    // Submenu numbers are assumed to run parent+1 upward. That holds when parent is the latest
    // submenu, e.g. parent 0 on a fresh menu gives Shapes 1 and Panes 3.
    for (int32_t path = 1; path < k_numGraphicPaths; ++path) addSubMenu(parent, k_graphicPathNames[path], nullptr);
    for (QV_Tree* node = graphicsHead; node; node = node->nextSibling) {
        auto* graphic = static_cast<QV_Graphic*>(node);
        if (!graphic->isListed()) continue;
        const int32_t path = graphic->getPath();
        // A path outside 1 to k_numGraphicPaths-1 puts the graphic directly under parent.
        const int32_t menu = path >= 1 && path < k_numGraphicPaths ? parent + path : parent;
        addMenuItem(menu, id, graphic->name, nullptr, 0, graphic);
    }
}

// Returns true for every code listed below, even when nothing could be done, and false for any
// other code.
bool QV_ViewMan::performMenuCommand(uint32_t code, const char* text, void*)
{
    switch (code) {
    case qvFourCC("_dir"):
        if (text && *text) QV_ShellOpen::openFolder(QV_OsFiles::toNative(text));
        return true;
    case qvFourCC("_lnk"):
    case qvFourCC("_web"): {
        // Without text the maker address constant is used; if that is empty, only a message is
        // logged.
        const char* target = text && *text ? text : k_makerWebAddress;
        if (!*target)
            QV_STD::debugPrint("no web address to open");
        else
            openLink(target);
        return true;
    }
    case qvFourCC("alnt"):
    case qvFourCC("alnl"):
    case qvFourCC("alnr"):
    case qvFourCC("alnb"): {
        // Alignment needs more than one selected control; otherwise the command is accepted and
        // does nothing.
        if (!hasMultipleSelection() || !firstSelected) return true;
        const int32_t alignment = code == qvFourCC("alnt")   ? 2
                                  : code == qvFourCC("alnl") ? 12
                                  : code == qvFourCC("alnr") ? 24
                                                             : 4;
        // The bounds are copied before alignTo runs, so the reference stays fixed while positions
        // change.
        const QV_Rect reference = *firstSelected->getBounds();
        firstSelected->alignTo(reference, alignment, true);
        validateUndo();
        return true;
    }
    case qvFourCC("mmCC"):
    case qvFourCC("mmDC"):
    case qvFourCC("mmAC"):
        // Only acts while a message box is shown; the matching button handler runs before the box
        // is closed.
        if (QV_View_BaseModalMessageBox* box = shownMessageBox) {
            if (code == qvFourCC("mmCC"))
                box->onConfirmButtonClicked();
            else if (code == qvFourCC("mmDC"))
                box->onDisagreeButtonClicked();
            else
                box->onAbortButtonClicked();
            box->close();
        }
        return true;
    case qvFourCC("nepr"):
    case qvFourCC("pvpr"): {
        const bool next = code == qvFourCC("nepr");
        // When that modifier bit is set, a step of +100 or -100 is stored before the preset change
        // is requested.
        if (lastModifiers & 8) pendingPresetSteps = next ? 100 : -100;
        if (editorInterface) {
            if (next)
                editorInterface->goNextPreset(text);
            else
                editorInterface->goPreviousPreset(text);
        }
        return true;
    }
    case qvFourCC("undo"): undo(); return true;
    case qvFourCC("redo"): redo(); return true;
    case qvFourCC("rmaM"): clearAllMidiAssigns(); return true;
    case qvFourCC("xarr"): {
        QV_ViewControl* selected = firstSelected;
        QV_ViewControl* prototype = selected ? selected->getPrototype() : nullptr;
        if (!prototype) return true;
        // The offset from the prototype is the step between clones: a prototype at x 10 and a
        // selection at x 30 give dx 20.
        const float dx = selected->getBounds()->x - prototype->getBounds()->x;
        const float dy = selected->getBounds()->y - prototype->getBounds()->y;
        const int32_t count = cloneArrayCountOf(rootView);
        QV_STD::debugPrint("doing %d clones now...", count);
        // Each clone is made from the current head of the selection, and the list is rebuilt after
        // each one. The loop stops early if nothing is selected.
        for (int32_t i = 0; i < count - 2 && firstSelected; ++i) {
            QV_ViewControl* copy = firstSelected->clone(false, nullptr, dx, dy);
            rebuildSelectionList(this);
            setFocusControl(copy);
        }
        return true;
    }
    case qvFourCC("xfrm"): {
        QV_ViewControl* selected = firstSelected;
        // Width and height are percentages, and these defaults mean no scaling: a width of 150
        // scales by 1.5.
        float values[4] = {0, 0, 100, 100};
        if (!selected || !transformOf(rootView, values)) return true;
        const float x = values[0], y = values[1], w = values[2], h = values[3];
        // If either size differs from 100, position and scale are recorded under one scale undo
        // entry; otherwise only a move is recorded. In both cases the undo entry is created before
        // the change.
        if (w != 100 || h != 100) {
            selected->createUndo("scale", 0, true, false);
            selected->setPosition(x, y, false, true);
            selected->scaleBy(w / 100, h / 100, false, true);
        } else {
            selected->createUndo("move", 0, false, false);
            selected->setPosition(x, y, false, true);
        }
        validateUndo();
        return true;
    }
    default: return false;
    }
}
