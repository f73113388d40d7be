// The context menu of a control whose entries all come from the base
// control's menu: titled with the control's name.
#pragma once

struct QV_Point;
class QV_ViewControl;

// With open, the menu is begun (titled with the control's name), the base's
// entries added and the menu shown; without, only the base's entries are
// added. False when the control has no view manager.
bool openTitledContextMenu(QV_ViewControl* control, const QV_Point& point, bool open);
