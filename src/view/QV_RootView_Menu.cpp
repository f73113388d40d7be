// The skin editor's main menu on the root view: the grid, the editor
// settings, cloning, saving, edit mode and the editor panels. The panel and
// editing entries are passed on as key texts (message 62), which the panels
// and the view manager answer as if the key had been typed.
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewMan.h"

namespace {

// The low 16 bits of a menu item's id mark this view's commands; item() puts the command number in
// the high 16 bits.
constexpr int32_t k_menuCommand = 5;
constexpr int32_t k_skinEditorMenu = 0x7fffffff;

enum : int32_t {
    k_cmdShowGrid = 1,
    k_cmdGridSpacing = 2,
    k_cmdSaveChanges = 3,
    k_cmdEditMode = 5,
    k_cmdCloning = 6,
    k_cmdConstructionHistory = 7,
    k_cmdLiveScale = 8,
    k_cmdFirstClick = 9,
    k_cmdPanelKey = 10,
};

constexpr int32_t k_minSpacing = 8;
constexpr int32_t k_maxSpacing = 32;
// One text per spacing from 8 to 32 (25 entries), indexed by spacing minus 8.
const char k_spacingTexts[k_maxSpacing - k_minSpacing + 1][8] = {
    "8px",  "9px",  "10px", "11px", "12px", "13px", "14px", "15px", "16px", "17px", "18px", "19px", "20px",
    "21px", "22px", "23px", "24px", "25px", "26px", "27px", "28px", "29px", "30px", "31px", "32px"};

struct PanelEntry
{
    const char* text;
    const char* key;
};
const PanelEntry k_panels[] = {
    {"Inspector", "i"}, {"ColurLab", "c"}, {"TreeView", "t"}, {"Transform", "x"}, {"ShapeLab", "s"}};
const PanelEntry k_editing[] = {{"Undo", "@u"}, {"Redo", "@r"}, {"Delete Selection", "\b"}, {"+", "+"}, {"", ""}};

// For example, item(k_cmdCloning) = 5 | (6 << 16) = 0x60005.
int32_t item(int32_t index) { return k_menuCommand | (index << 16); }

} // namespace

bool QV_RootView::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // With open false, items are only appended to a menu the caller has begun; the title and the
    // popup come only when open.
    if (open) vm->beginMenu(this, point, k_skinEditorMenu);
    if (open) vm->addMenuItem(0, 0, "root", nullptr, 0, nullptr);
    // The base class appends its own items to this same menu, so it is called with open false.
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);

    vm->addMenuItem(0, item(k_cmdShowGrid), "show Grid", nullptr, gridShown ? k_menuChecked : 0, nullptr);
    const int32_t grid = vm->addSubMenu(0, "Grid Spacing", nullptr);
    // Each spacing item carries its pixel value in its data pointer and is checked when it equals
    // the current spacing.
    for (int32_t s = k_minSpacing; s <= k_maxSpacing; ++s)
        vm->addMenuItem(grid, item(k_cmdGridSpacing), k_spacingTexts[s - k_minSpacing],
                        reinterpret_cast<void*>(static_cast<intptr_t>(s)), s == gridSpacing ? k_menuChecked : 0,
                        nullptr);
    vm->addMenuItem(0, item(k_cmdConstructionHistory), "Construction History", nullptr,
                    vm->isConstructionHistoryOn() ? k_menuChecked : 0, nullptr);
    vm->addMenuItem(0, item(k_cmdLiveScale), "Live Scale", nullptr, vm->isLiveScaleOn() ? k_menuChecked : 0, nullptr);
    vm->addMenuItem(0, item(k_cmdFirstClick), "First Click", nullptr, vm->isFirstClickOn() ? k_menuChecked : 0,
                    nullptr);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    const int32_t cloning = vm->addSubMenu(0, "Cloning", nullptr);
    // Each cloning item carries its mode index in its data pointer.
    for (int32_t i = 0; i < k_numCloningModes; ++i)
        vm->addMenuItem(cloning, item(k_cmdCloning), k_cloningNames[i],
                        reinterpret_cast<void*>(static_cast<intptr_t>(i)), i == cloningMode ? k_menuChecked : 0,
                        nullptr);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);

    // "check out" and "back to edit" share one command, which toggles edit mode.
    if (vm->isEditMode()) {
        vm->addMenuItem(0, item(k_cmdSaveChanges), "save changes", nullptr, 0, nullptr);
        vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        vm->addMenuItem(0, item(k_cmdEditMode), "check out", nullptr, 0, nullptr);
    } else {
        vm->addMenuItem(0, item(k_cmdEditMode), "back to edit", nullptr, 0, nullptr);
    }
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    // The key text rides in the item's data; performMenu reads it back as const char*.
    for (const PanelEntry& p : k_panels)
        vm->addMenuItem(0, item(k_cmdPanelKey), p.text, const_cast<char*>(p.key), 0, nullptr);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    for (const PanelEntry& p : k_editing)
        vm->addMenuItem(0, item(k_cmdPanelKey), p.text, const_cast<char*>(p.key), 0, nullptr);
    // When only appending, the answer is true with no popup shown.
    if (open) return vm->showPopupMenu();
    return true;
}

bool QV_RootView::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* menuItem)
{
    QV_ViewMan* vm = getViewManager();
    // Null items and items whose low bits are not 5 belong to the base class.
    if (!vm || !menuItem || (menuItem->id & 0xffff) != k_menuCommand)
        return QV_ViewControl::performMenu(position, menuValue, index, menuItem);
    // Spacing and cloning items keep an integer in the data pointer; it is range-checked before
    // use.
    const intptr_t data = reinterpret_cast<intptr_t>(menuItem->data);
    switch ((menuItem->id >> 16) & 0xffff) {
    case k_cmdShowGrid: setGridShown(!isGridShown()); return true;
    case k_cmdGridSpacing:
        // An out-of-range value is ignored but still counts as handled.
        if (data >= k_minSpacing && data <= k_maxSpacing) setGridSpacing(static_cast<int32_t>(data));
        return true;
    case k_cmdSaveChanges: vm->writeSetupFile(); return true;
    case k_cmdEditMode: vm->setEditMode(!vm->isEditMode()); return true;
    case k_cmdCloning:
        if (data >= 0 && data < k_numCloningModes) {
            setCloningMode(static_cast<int32_t>(data));
            // data is within 0..17 here, so it indexes the names table.
            QV_STD::debugPrint("cloning mode %s", k_cloningNames[data]);
            invalidate();
        }
        return true;
    case k_cmdConstructionHistory: vm->setConstructionHistory(!vm->isConstructionHistoryOn()); return true;
    case k_cmdLiveScale: vm->setLiveScale(!vm->isLiveScaleOn()); return true;
    case k_cmdFirstClick: vm->setFirstClick(!vm->isFirstClickOn()); return true;
    case k_cmdPanelKey: {
        const char* key = static_cast<const char*>(menuItem->data);
        // An item without a key text is treated as handled and sends nothing.
        if (!key) return true;
        if (std::strcmp(key, "i") == 0) QV_STD::debugPrint("fake inspector i pressed");
        sendMessage(0, k_msgKeyInjection, 0, const_cast<char*>(key));
        return true;
    }
    // Unknown command numbers fall through to the base class.
    default: break;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, menuItem);
}
