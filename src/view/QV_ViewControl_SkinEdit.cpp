// The skin editor's editing of controls: the press, drag and release in edit
// mode with its handles, edge bits and snapping, the edit overlay, renaming,
// the clones' repeat of a prototype's resize, and the inspector.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_ViewMan.h"

namespace {

// Edge bits of the eight resize handles, clockwise from the top-left corner.
constexpr int32_t k_handleEdges[8] = {
    k_ctrlDragLeft | k_ctrlDragTop,     k_ctrlDragTop,    k_ctrlDragTop | k_ctrlDragRight,   k_ctrlDragRight,
    k_ctrlDragRight | k_ctrlDragBottom, k_ctrlDragBottom, k_ctrlDragBottom | k_ctrlDragLeft, k_ctrlDragLeft};

// Offset that snaps a point to the root view's grid (zero when it does not).
QV_Point snapOffset(QV_ViewMan* vm, const QV_Point& p)
{
    // The offset starts at zero, so the answer is zero when snapToGrid leaves it unchanged.
    QV_Point offset{0.0f, 0.0f};
    vm->snapToGrid(p, &offset);
    return offset;
}

// Rename state, one for the process: a rename lasts from the menu command
// to the close of the text input.
char renameOldName[k_guiNameSize];
char renameNewName[k_guiNameSize];
// Set by QV_startRename. It is cleared only by handleRenameMessage on this same control; messages
// to other controls leave it as it is.
QV_ViewControl* renameTarget = nullptr;

} // namespace

// A press in the skin editor: a move or a resize of the selection, recorded
// as one step along it.
bool QV_beginEditModeChange(QV_ViewControl* c, const QV_Point& point, int32_t modifiers)
{
    // Clears the low 16 bits of controlFlags before this press sets a new drag mode below.
    c->controlFlags &= ~0xffff;
    // A secondary press opens the control's menu instead and starts no drag.
    if (modifiers & k_modSecondary) {
        c->createMenu(point, true);
        return false;
    }
    // Controls flagged to take the mouse in edit mode get their own mouseDown first.
    if (c->controlFlags & k_ctrlMouseInEditMode) c->mouseDown(point, modifiers);
    c->showBoundsHint();
    // A locked control shows its bounds hint but can be neither moved nor resized.
    if (c->controlFlags & k_ctrlPositionLocked) return false;
    // Every drag step is measured from these bounds as they were at the press, so the steps do not
    // add up.
    c->boundsAtMouseDown = c->bounds;
    QV_ViewMan* vm = c->getViewManager();
    int32_t handle = -1;
    // A press is a resize only if live scale is on, the control is not move-only, and the press
    // hits one of the eight handles. handle is assigned only inside this test and read only when
    // move is false. For example, handle 4 sets the right and bottom bits.
    const bool move = (c->controlFlags & k_ctrlMoveOnly) || !vm || !vm->isLiveScaleOn() ||
                      (handle = c->bounds.hitResizeHandle(point)) < 0 || handle > 7;
    QV_ViewControl* first = vm ? vm->getFirstSelected() : nullptr;
    if (move) {
        // The undo step is recorded on the first selected control, which also receives the moves
        // and resizes.
        if (first) first->createUndo("move", 1, false, false);
        c->controlFlags |= k_ctrlDragMove;
    } else {
        if (first) first->createUndo("resize", 0, false, false);
        c->controlFlags |= k_handleEdges[handle];
    }
    return true;
}

void QV_trackEditModeDrag(QV_ViewControl* c, const QV_Point& point)
{
    QV_ViewMan* vm = c->getViewManager();
    QV_ViewControl* first = vm ? vm->getFirstSelected() : nullptr;
    if (!first) return;
    // d is the whole offset of the pointer since the press.
    const QV_Point d{point.x - c->mouseDownPoint.x, point.y - c->mouseDownPoint.y};
    const QV_Rect& b = c->boundsAtMouseDown;
    const int32_t mode = c->controlFlags;
    if (mode & k_ctrlDragMove) {
        // For example, with b.x = 100, d.x = 13 and a snap offset of -3, the target is 110. If
        // bounds.x is now 105, the selection moves by 5.
        QV_Point target{b.x + d.x, b.y + d.y};
        const QV_Point o = snapOffset(vm, target);
        target.x += o.x;
        target.y += o.y;
        first->setPosition(target.x - c->bounds.x, target.y - c->bounds.y, false, true);
    }
    // The left edge follows the snapped x of the dragged top-left corner. resizeBy takes how far
    // the edge moves outward: with bounds.x = 100 and x = 90 the amount is 10.
    if (mode & k_ctrlDragLeft) {
        const QV_Point t{b.x + d.x, b.y + d.y};
        const float x = t.x + snapOffset(vm, t).x;
        first->resizeBy(c->bounds.x - x, 0.0f, 0.0f, 0.0f, true);
    }
    if (mode & k_ctrlDragTop) {
        const QV_Point t{b.x + d.x, b.y + d.y};
        const float y = t.y + snapOffset(vm, t).y;
        first->resizeBy(0.0f, c->bounds.y - y, 0.0f, 0.0f, true);
    }
    // The right and bottom edges follow the dragged bottom-right corner. The amount is the new
    // edge minus the current one.
    if (mode & k_ctrlDragRight) {
        const QV_Point t{b.x + b.width + d.x, b.y + b.height + d.y};
        const float x = t.x + snapOffset(vm, t).x;
        first->resizeBy(0.0f, 0.0f, x - (c->bounds.x + c->bounds.width), 0.0f, true);
    }
    if (mode & k_ctrlDragBottom) {
        const QV_Point t{b.x + b.width + d.x, b.y + b.height + d.y};
        const float y = t.y + snapOffset(vm, t).y;
        first->resizeBy(0.0f, 0.0f, 0.0f, y - (c->bounds.y + c->bounds.height), true);
    }
    // Feedback record 1 shows the live bounds while dragging.
    if (QV_FeedbackRecord* fb = vm->getFeedbackRecord(1)) {
        fb->source = c;
        QV_STD::copyText(fb->tag, sizeof fb->tag, "Bounds");
        // As showBoundsHint writes them: halves away from zero.
        std::snprintf(fb->text, sizeof fb->text, "x/y %.0f/%.0f h/w %.0fx%.0f", std::round(double(c->bounds.x)),
                      std::round(double(c->bounds.y)), std::round(double(c->bounds.width)),
                      std::round(double(c->bounds.height)));
        vm->publishFeedback(1, 1);
    }
}


// ---------------------------------------------------------------------------
// Edit overlay
// ---------------------------------------------------------------------------

void QV_drawEditOverlay(QV_ViewControl* c, QV_Context* context)
{
    if (!c || !context) return;
    // Frame colours (RRGGBBAA) by kind of control (rows) and by state:
    // plain, selected, inside a selection, both.
    static const uint32_t k_frameColours[3][4] = {
        {0x80ff8040u, 0x00ff00ffu, 0x80ff80a0u, 0x00ff00a0u}, // widgets of the third kind
        {0x80ffff40u, 0x00ffffffu, 0x8080ffa0u, 0x00ffffa0u}, // widgets of the first two kinds
        {0x8080ff40u, 0xff0000ffu, 0x8080ffa0u, 0xff0000a0u}, // other controls
    };
    const int32_t objectFlags = c->getFlags();
    // WidgetC is tested first, so a control with both the C and A flags takes row 0.
    const int32_t row = (objectFlags & k_guiFlagWidgetC)                        ? 0
                        : (objectFlags & (k_guiFlagWidgetA | k_guiFlagWidgetB)) ? 1
                                                                                : 2;
    const bool selected = (c->controlFlags & k_ctrlSelected) != 0;
    const bool inside = (c->controlFlags & k_ctrlInsideSelected) != 0;
    // The column adds 1 for selected and 2 for inside a selection; a control that is both uses
    // column 3.
    const uint32_t colour = k_frameColours[row][(selected ? 1 : 0) + (inside ? 2 : 0)];
    const QV_Rect& b = c->bounds;
    // Moving the frame in by half a unit and shrinking it by one keeps the one-unit frame inside
    // the bounds.
    const QV_Rect frame{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f};
    context->setColourPacked(colour);
    context->frameRect(frame, 1.0f);

    QV_ViewMan* vm = c->getViewManager();
    // Handles are drawn only for a selected control that is not inside a selection, not locked,
    // not marked unlockable and not move-only, with live scale on.
    if (selected && !inside && !(c->controlFlags & (k_ctrlPositionLocked | k_ctrlNotLockable | k_ctrlMoveOnly)) && vm &&
        vm->isLiveScaleOn()) {
        const float left = b.x;
        const float top = b.y;
        // The 5-unit squares on the right and bottom sides are pulled in by 5, and the middle ones
        // are pulled back by 2, so every square lies inside the bounds.
        const float right = b.x + b.width - 5.0f;
        const float bottom = b.y + b.height - 5.0f;
        const float midX = b.x + b.width / 2.0f - 2.0f;
        const float midY = b.y + b.height / 2.0f - 2.0f;
        // The squares go clockwise from the top-left, in the same order as k_handleEdges.
        const QV_Point squares[8] = {{left, top},     {midX, top},    {right, top},   {right, midY},
                                     {right, bottom}, {midX, bottom}, {left, bottom}, {left, midY}};
        for (const QV_Point& p : squares) context->fillRect(QV_Rect{p.x, p.y, 5.0f, 5.0f});
    }
    if (objectFlags & (k_guiFlagWidgetA | k_guiFlagWidgetB | k_guiFlagWidgetC)) {
        // The font size is put back after the 10-unit label.
        const float oldSize = context->getFontSize();
        context->setFontSize(10.0f);
        context->drawText(c->getName(), frame, 1, 1);
        context->setFontSize(oldSize);
    }
}

// ---------------------------------------------------------------------------
// Renaming
// ---------------------------------------------------------------------------

void QV_startRename(QV_ViewControl* c)
{
    if (!c) return;
    QV_STD::debugPrint("QV_EditMenuCmd_RenameControl, ok\n");
    // The old name is kept so that a refused name can be restored.
    copyNameBounded(renameOldName, sizeof renameOldName, c->getName());
    renameTarget = c;
    // The text input edits c->name in place; handleRenameMessage then checks the result.
    if (QV_ViewMan* vm = c->getViewManager()) vm->startTextInput(c, k_guiNameSize, c->name, c->name, false);
}

void QV_ViewControl::handleRenameMessage(QV_Object* /*sender*/, int32_t /*value*/, void* /*data*/)
{
    // Only the control that started the rename, and only in edit mode, handles the message.
    if (renameTarget != this || !isInEditMode()) return;
    renameTarget = nullptr;
    if (std::strcmp(name, renameOldName) == 0) return;
    // Names shorter than three characters are refused.
    if (std::strlen(name) < 3) {
        setName(renameOldName);
    } else if (!checkSetupValue("control name", name)) {
        // A name the setup file cannot carry would not read back.
        setName(renameOldName);
    } else {
        copyNameBounded(renameNewName, sizeof renameNewName, name);
        // The control is renamed for a moment so that findByName below cannot find this control
        // under its new name. For example, renaming "knob1" to "knob2" while another "knob2"
        // exists puts back "knob1".
        setName("###");
        QV_ViewMan* vm = getViewManager();
        QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
        if (root && root->findByName(renameNewName)) {
            QV_STD::debugPrint("A Control called %s already exists!\n", renameNewName);
            setName(renameOldName);
        } else {
            setName(renameNewName);
        }
    }
    invalidate();
}

// ---------------------------------------------------------------------------
// Prototypes
// ---------------------------------------------------------------------------

void QV_ViewControl::handlePrototypeResize(QV_Object* /*sender*/, int32_t /*value*/, void* data)
{
    if (!data) return;
    // The data holds an int followed by four floats. Copying it with memcpy asks nothing of the
    // alignment of data.
    struct Amounts
    {
        int32_t zero;
        float left;
        float top;
        float right;
        float bottom;
    } amounts{};
    std::memcpy(&amounts, data, sizeof amounts);
    // Applies the same four edge amounts the prototype was resized by.
    resizeBy(amounts.left, amounts.top, amounts.right, amounts.bottom, false);
}

// ---------------------------------------------------------------------------
// Inspector
// ---------------------------------------------------------------------------

namespace {

constexpr float k_rowHeight = 20.0f;
// These layer masks are given to inspector rows that are shown and hidden.
constexpr int32_t k_layerShown = 1;
constexpr int32_t k_layerHidden = 4;

QV_ViewControl* findRow(QV_ViewControl* root, const char* format, int32_t index)
{
    char rowName[k_guiNameSize];
    QV_STD::Snprintf(rowName, sizeof rowName, format, index);
    return root ? dynamic_cast<QV_ViewControl*>(root->findByName(rowName)) : nullptr;
}

// A missing row is a clone of the previous one, placed below it.
QV_ViewControl* cloneRow(QV_ViewControl* previous, const char* format, int32_t index, float dy, const char* logLine)
{
    // No clone can be made without a previous row that has a creator.
    if (!previous || !previous->creator) return nullptr;
    QV_STD::debugPrint("%s", logLine);
    // The clone is placed dy below the previous row.
    QV_ViewControl* row = previous->clone(false, nullptr, 0.0f, dy);
    if (!row) return nullptr;
    char rowName[k_guiNameSize];
    QV_STD::Snprintf(rowName, sizeof rowName, format, index);
    row->setName(rowName);
    // The clone keeps no prototype link, so it does not follow later resizes of the row it came
    // from.
    row->setPrototype(nullptr);
    return row;
}

void showRow(QV_ViewControl* row, int32_t mask)
{
    // The same mask is used as the layer mask and for visibility.
    row->setLayerMask(mask);
    row->setVisible(true, mask, false);
    row->invalidate();
}

void sizeInspector(QV_ViewControl* root, const char* paneName, const char* riderName, int32_t rows)
{
    QV_ViewControl* pane = root ? dynamic_cast<QV_ViewControl*>(root->findByName(paneName)) : nullptr;
    if (!pane) {
        QV_STD::debugPrint("sizeInsopector inPane NULL");
        return;
    }
    QV_STD::debugPrint("sizeInsopector inPane %s", paneName);
    pane->invalidate();
    // The pane is one row per entry; for example, 3 rows gives a height of 60.
    pane->bounds.height = static_cast<float>(rows) * k_rowHeight;
    QV_ViewControl* rider = dynamic_cast<QV_ViewControl*>(root->findByName(riderName));
    if (!rider) {
        QV_STD::debugPrint("Rider NULL");
        pane->boundsChanged();
        return;
    }
    // A rider on layer 1 is one row tall. Otherwise it covers its own row plus the pane, unless
    // the pane's layer is named "-": 3 rows gives 80.
    if (rider->getCurrentLayer() == 1) {
        rider->bounds.height = k_rowHeight;
    } else {
        const char* layerName = pane->getLayerName(pane->getCurrentLayer());
        rider->bounds.height = (layerName && std::strcmp(layerName, "-") == 0)
                                   ? k_rowHeight
                                   : static_cast<float>(rows) * k_rowHeight + k_rowHeight;
        if (rider->isVisible(false)) pane->setVisible(true, k_allLayers, false);
    }
    rider->boundsChanged();
    // The pane is placed just below the rider's first row.
    pane->moveTo(QV_Point{pane->bounds.x, rider->bounds.y + k_rowHeight}, false);
    pane->boundsChanged();
}

// Colour or graphic rows: one bound row per slot, the rest unbound and
// hidden (row 0 stays). Answers the number of rows shown.
int32_t fillSlotRows(QV_ViewControl* c, QV_ViewControl* root, const char* rowFormat, int32_t count,
                     const char* cloneLog, bool colours)
{
    const auto slotKind = colours ? QV_View_IInspectorRow::k_colourSlot : QV_View_IInspectorRow::k_graphicSlot;
    QV_ViewControl* previous = nullptr;
    QV_ViewControl* previousCompanion = nullptr;
    // Handles at most 32 slot rows.
    for (int32_t i = 0; i < 32; ++i) {
        QV_ViewControl* row = findRow(root, rowFormat, i);
        // Companion rows are numbered from 1, and slot rows from 0.
        QV_ViewControl* companion = colours ? findRow(root, "*i*Ctrl_Co%d", i + 1) : nullptr;
        if (i < count) {
            if (!row) row = cloneRow(previous, rowFormat, i, k_rowHeight, cloneLog);
            if (row) {
                if (auto* widget = dynamic_cast<QV_View_IInspectorRow*>(row)) widget->bindSlot(c, i, slotKind);
                showRow(row, k_layerShown);
                previous = row;
            }
            if (colours) {
                if (!companion) companion = cloneRow(previousCompanion, "*i*Ctrl_Co%d", i + 1, k_rowHeight, cloneLog);
                if (companion) {
                    QV_STD::debugPrint("UpdateInspector Colour on existing View");
                    companion->receiveMessage(c, k_msgInspectColour, i, c->getColour(i));
                    showRow(companion, k_layerShown);
                    previousCompanion = companion;
                }
            }
            continue;
        }
        // Past the control's slots, the walk stops at the first index where both rows are missing.
        if (!row && !companion) break;
        if (row) {
            if (auto* widget = dynamic_cast<QV_View_IInspectorRow*>(row)) widget->bindSlot(nullptr, i, slotKind);
            // Row 0 is never hidden; it stays on the shown layer, unbound.
            row->setLayerMask(i == 0 ? k_layerShown : k_layerHidden);
            row->invalidate();
        }
        if (companion) {
            companion->receiveMessage(c, k_msgInspectColour, i, nullptr);
            companion->setLayerMask(k_layerHidden);
            companion->invalidate();
        }
    }
    // Answers the slot count, whether or not every row was found or cloned.
    return count;
}

} // namespace

void QV_ViewControl::updateInspector()
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    if (!root) return;

    QV_STD::debugPrint("COLOURS");
    const int32_t colourRows = fillSlotRows(this, root, "*i*CtrlColour%d", numColours, "creating clone!", true);
    QV_STD::debugPrint("/COLOURS");
    sizeInspector(root, "*i*CtrlColours", "*i*ColoursRider", colourRows);

    const int32_t graphicRows =
        fillSlotRows(this, root, "*i*CtrlGraphic%d", numGraphics, "creating clone for graphics!", false);
    sizeInspector(root, "*i*CtrlGraphics", "*i*GraphicsRider", graphicRows);

    // Parameter rows: one per port.
    QV_ViewControl* previous = nullptr;
    // Handles at most 64 parameter rows.
    for (int32_t i = 0; i < 64; ++i) {
        QV_ViewControl* row = findRow(root, "*i*CtrlParam%d", i);
        if (i < numPorts) {
            if (!row) row = cloneRow(previous, "*i*CtrlParam%d", i, k_rowHeight, "creating clone for params!");
            // A row that cannot be cloned is skipped, and previous stays the last real row for the
            // next clone.
            if (!row) continue;
            if (auto* widget = dynamic_cast<QV_View_IInspectorRow*>(row)) widget->bindPort(this, i);
            showRow(row, k_layerShown);
            previous = row;
            continue;
        }
        if (!row) break;
        if (auto* widget = dynamic_cast<QV_View_IInspectorRow*>(row)) widget->bindPort(nullptr, i);
        row->setLayerMask(i == 0 ? k_layerShown : k_layerHidden);
        row->invalidate();
    }
    sizeInspector(root, "*i*CtrlParams", "*i*ParamsRider", numPorts);

    // Properties: the name row, then one row per property descriptor.
    int32_t propertyRows = 0;
    // Without the name row, no property rows are bound and propertyRows stays 0.
    if (QV_ViewControl* nameRow = dynamic_cast<QV_ViewControl*>(root->findByName("*i*CtrlName"))) {
        if (auto* widget = dynamic_cast<QV_View_IInspectorRow*>(nameRow))
            widget->bindName(this, name, k_guiNameSize, "Control");
        showRow(nameRow, k_layerShown);
        propertyRows = 1;
        QV_PropertyDescriptor list[k_maxPropertyDescriptors];
        const int32_t count = getPropertyDescriptors(list);
        int32_t i = 0;
        for (; i < count && i < k_maxPropertyDescriptors; ++i) {
            QV_ViewControl* row = findRow(root, "*i*CtrlProperty%d", i);
            if (!row) {
                // Property rows are cloned from the name row, moved down by i + 1 rows; property 2
                // sits 3 rows below it.
                row = cloneRow(nameRow, "*i*CtrlProperty%d", i, k_rowHeight * static_cast<float>(i + 1),
                               "creating clone for props!");
                if (!row) continue;
            }
            if (auto* widget = dynamic_cast<QV_View_IInspectorRow*>(row)) widget->bindProperty(this, list[i]);
            showRow(row, k_layerShown);
            ++propertyRows;
        }
        // Leftover property rows, up to index 99, are hidden, stopping at the first index that has
        // no row.
        for (; i < 100; ++i) {
            QV_ViewControl* row = findRow(root, "*i*CtrlProperty%d", i);
            if (!row) break;
            row->setLayerMask(k_layerHidden);
            row->invalidate();
        }
    }
    sizeInspector(root, "*i*CtrlProps", "*i*CtrlRider", propertyRows);
}
