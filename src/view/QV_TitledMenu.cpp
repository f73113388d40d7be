/*
 * Builds a control's context menu from the base control's entries: when open, a menu with a fixed
 * tag is begun and titled with the control's name before those entries are added, then shown.
 */
#include "view/QV_TitledMenu.h"

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

namespace {
constexpr int32_t k_contextMenuTag = 0x7fffffff;
}

bool openTitledContextMenu(QV_ViewControl* control, const QV_Point& point, bool open)
{
    QV_ViewMan* vm = control ? control->getViewManager() : nullptr;
    if (!vm) return false;
    if (open) {
        vm->beginMenu(control, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, control->getName(), nullptr, 0, nullptr);
    }
    // The base class's createMenu is called by qualified name, so an override in the control's own
    // class is not used.
    control->QV_ViewControl::createMenu(point, false);
    if (!open) return true;
    return vm->showPopupMenu();
}
