// The skin editor's side of a control that the other topics call into: the
// edit-mode press and drag, the edit overlay and the start of a rename, and
// the binding interface of the inspector's row widgets.
#pragma once

#include <cstdint>

#include "render/QV_PropertyDescriptor.h"
#include "render/QV_Rect.h"

class QV_Context;
class QV_ViewControl;

// A press in edit mode: the context menu, or a move or resize of the
// selection recorded as one undo step. Answers whether the drag goes on.
bool QV_beginEditModeChange(QV_ViewControl* control, const QV_Point& point, int32_t modifiers);
// A drag in edit mode: moves or resizes the selection, snapped to the grid.
void QV_trackEditModeDrag(QV_ViewControl* control, const QV_Point& point);
// The frame, handles and name the skin editor draws over a control.
void QV_drawEditOverlay(QV_ViewControl* control, QV_Context* context);
// Starts renaming the control in place; message 55 ends it.
void QV_startRename(QV_ViewControl* control);

// Message the inspector sends to a colour row's companion: value = slot,
// data = the slot's colour (null: no colour).
inline constexpr int32_t k_msgInspectColour = 91;

// What an inspector row widget binds to. A row that is not such a widget is
// only shown and hidden.
class QV_View_IInspectorRow
{
public:
    // Which slot table a slot row shows.
    enum SlotKind : int32_t { k_colourSlot, k_graphicSlot };

    virtual ~QV_View_IInspectorRow() = default;
    // Colour or graphic slot of a control (null control: unbound).
    virtual void bindSlot(QV_ViewControl* control, int32_t slot, SlotKind kind) = 0;
    // Parameter port of a control (null control: unbound).
    virtual void bindPort(QV_ViewControl* control, int32_t port) = 0;
    // One property of a control.
    virtual void bindProperty(QV_ViewControl* control, const QV_PropertyDescriptor& descriptor) = 0;
    // A name buffer of the given length, with a label.
    virtual void bindName(QV_ViewControl* control, char* buffer, int32_t length, const char* label) = 0;
};
