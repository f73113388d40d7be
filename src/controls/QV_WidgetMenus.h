// The menu conventions the container widgets share: item codes, the context
// menu's frame (a popup of the skin editor's tag headed by the control's
// name, then the base entries) and finding a partner control by name.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

namespace qv_menus {

// Tag of the context menu (the editor menu in edit mode).
inline constexpr int32_t k_contextMenu = 0x7fffffff;
// Item kinds: a widget's own commands; picks of the object in the payload.
inline constexpr int32_t k_ownCommand = 5;
inline constexpr int32_t k_pickCommand = 16;

inline int32_t ownItem(int32_t command) { return k_ownCommand | (command << 16); }
inline int32_t kindOf(const QV_MenuItem* item) { return item->id & 0xffff; }
inline int32_t commandOf(const QV_MenuItem* item) { return (item->id >> 16) & 0xffff; }

// With open, begins the popup and heads it with the control's name; then
// the base entries. Null without a view manager.
inline QV_ViewMan* beginContextMenu(QV_ViewControl* control, const QV_Point& point, bool open)
{
    QV_ViewMan* vm = control->getViewManager();
    if (!vm) return nullptr;
    if (open) {
        vm->beginMenu(control, point, k_contextMenu);
        vm->addMenuItem(0, 0, control->name, nullptr, 0, nullptr);
    }
    control->QV_ViewControl::createMenu(point, false);
    return vm;
}

// Shows the popup when this call opened it.
inline bool endContextMenu(QV_ViewMan* vm, bool open) { return open ? vm->showPopupMenu() : true; }

// The control of that name below the root pane, or null.
inline QV_ViewControl* findByNameFromRoot(QV_ViewControl* control, const char* name)
{
    QV_ViewMan* vm = control->getViewManager();
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    return rootPane && name ? dynamic_cast<QV_ViewControl*>(rootPane->findByName(name)) : nullptr;
}

} // namespace qv_menus
