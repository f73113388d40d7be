// Skin-editor editing, the part the control tree needs: the edit-mode flag,
// the selection pass, moving, resizing, scaling and aligning (spread over the
// selection), the disposed flag, the graphic and colour slots and the bounds
// hint. The mouse handling, renaming, the edit overlay and the inspector are
// in QV_ViewControl_SkinEdit.cpp, cloning in QV_ViewControl_Clone.cpp.
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

namespace {

// Data of message 32: what a prototype's resize asks its clones to repeat.
struct ResizeAmounts
{
    // Always 0 where resizeBy fills it in; the four edge amounts follow in the same order as
    // resizeBy's arguments.
    int32_t zero;
    float left;
    float top;
    float right;
    float bottom;
};

// Controls are at least this wide and high after a resize.
constexpr float k_minimumSize = 6.0f;

} // namespace

// Walks this control and every later sibling, recursing into each one's first child. A call on the
// first child of a container therefore covers that container's whole subtree. Only this control is
// invalidated at the end.
void QV_ViewControl::setEditMode(bool on)
{
    for (QV_ViewControl* c = this; c; c = c->getNextSiblingControl()) {
        if (on)
            c->controlFlags |= k_ctrlEditMode;
        else
            c->controlFlags &= ~k_ctrlEditMode;
        if (QV_ViewControl* child = c->getFirstChildControl()) child->setEditMode(on);
    }
    invalidate();
}

// One pass sets or clears the selection flags and rebuilds the nextSelected list in tree order. It
// returns the list's new tail so the caller can continue appending. For example, if A is selected
// and has child B, A is appended and B only gets k_ctrlInsideSelected.
QV_ViewControl* QV_ViewControl::setSelected(QV_ViewControl* listTail, QV_ViewControl* selected, bool insideSelection,
                                            bool clearFirst)
{
    for (QV_ViewControl* c = this; c; c = c->getNextSiblingControl()) {
        // Both flags are dropped before `selected` is marked again below, so with clearFirst only
        // the one control passed in stays selected.
        if (clearFirst && (c->controlFlags & (k_ctrlSelected | k_ctrlInsideSelected))) {
            c->invalidate();
            c->controlFlags &= ~(k_ctrlSelected | k_ctrlInsideSelected);
        }
        if (c == selected) {
            c->controlFlags |= k_ctrlSelected;
            c->invalidate();
            c->updateInspector();
        }
        if (insideSelection) {
            if (!(c->controlFlags & k_ctrlInsideSelected)) {
                c->controlFlags |= k_ctrlInsideSelected;
                c->invalidate();
            }
        } else if (c->controlFlags & k_ctrlInsideSelected) {
            c->controlFlags &= ~k_ctrlInsideSelected;
            c->invalidate();
        }
        // Every visited control loses its old link; only controls appended below get a new one,
        // which keeps stale entries out of the list.
        c->nextSelected = nullptr;
        const bool isSelectedHere = (c->controlFlags & k_ctrlSelected) != 0;
        // A selected control inside a selected ancestor stays off the list. Otherwise a move of
        // the ancestor would move it a second time through the list.
        if (isSelectedHere && !(c->controlFlags & k_ctrlInsideSelected)) {
            // The first control appended to an empty list heads the
            // selection (the caller clears the head before the pass).
            if (listTail)
                listTail->nextSelected = c;
            else if (QV_ViewMan* vm = c->getViewManager())
                vm->firstSelected = c;
            listTail = c;
        }
        // The child pass is told it is inside the selection when this control is selected, and its
        // returned tail becomes the tail for the remaining siblings here.
        if (QV_ViewControl* child = c->getFirstChildControl())
            listTail = child->setSelected(listTail, selected, insideSelection || isSelectedHere, clearFirst);
    }
    return listTail;
}

// Moves by an offset. Children always recurse with their siblings, so the whole subtree follows.
// Selection propagation runs only from the top call, along nextSelected, with siblings off.
void QV_ViewControl::setPosition(float dx, float dy, bool withSiblings, bool withSelection)
{
    const QV_Rect old = bounds;
    bounds.x += dx;
    bounds.y += dy;
    if (QV_ViewControl* child = getFirstChildControl()) child->setPosition(dx, dy, true, false);
    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->setPosition(dx, dy, true, false);
    if (withSelection && isSelected() && nextSelected) nextSelected->setPosition(dx, dy, false, true);
    boundsChanged();
    if (visible) {
        // The old rectangle is invalidated as well so the area the control left is repainted.
        // Empty rectangles are skipped.
        if (old.width > 0 && old.height > 0)
            if (QV_ViewMan* vm = getViewManager()) vm->invalidateRect(&old);
        invalidate();
    }
}

// Turns an absolute target into an offset: bounds.x 10 and point.x 25 give dx 15.
void QV_ViewControl::moveTo(const QV_Point& point, bool withSelection)
{
    setPosition(point.x - bounds.x, point.y - bounds.y, false, withSelection);
}

// Each sibling's new position is then passed to its children as their offset. For example, a
// control ending at (10,20) moves a child at (5,5) to (15,25).
void QV_ViewControl::moveBy(const QV_Point& offset)
{
    for (QV_ViewControl* c = this; c; c = c->getNextSiblingControl()) {
        c->bounds.x += offset.x;
        c->bounds.y += offset.y;
        // Children hold positions relative to this control until now.
        if (QV_ViewControl* child = c->getFirstChildControl()) child->moveBy(QV_Point{c->bounds.x, c->bounds.y});
        c->boundsChanged();
    }
}

// Positive left or top amounts grow the rectangle outward by moving the origin. For example, left
// 4 gives x − 4 and width + 4. Invalidation before and after repaints both the old and the new
// area.
void QV_ViewControl::resizeBy(float left, float top, float right, float bottom, bool withSelection)
{
    if (visible) invalidate();
    bounds.x -= left;
    bounds.y -= top;
    bounds.width += left + right;
    bounds.height += top + bottom;
    // A width of 10 resized with left −3 and right −3 would be 4; it is raised to 6.
    if (bounds.width < k_minimumSize) bounds.width = k_minimumSize;
    if (bounds.height < k_minimumSize) bounds.height = k_minimumSize;
    // Unlike setPosition, this follows nextSelected without checking isSelected.
    if (withSelection && nextSelected) nextSelected->resizeBy(left, top, right, bottom, true);
    if (visible) invalidate();
    QV_ViewMan* vm = getViewManager();
    // With construction history on, the same four amounts go out as message 32 so clones can
    // repeat the resize.
    if (vm && vm->isConstructionHistoryOn()) {
        ResizeAmounts amounts{0, left, top, right, bottom};
        sendMessage(k_guiFlagControl, k_msgPrototypeResize, 0, &amounts);
    }
    boundsChanged();
}

// Only the size is scaled; the origin stays. The children are then spread out from it by the same
// factors.
void QV_ViewControl::scaleBy(float xFactor, float yFactor, bool withSiblings, bool withSelection)
{
    if (visible) invalidate();
    bounds.width *= xFactor;
    bounds.height *= yFactor;
    if (QV_ViewControl* first = getFirstChildControl()) {
        first->scaleBy(xFactor, yFactor, true, false);
        // Each child's distance from this control's origin is multiplied by the factor. With
        // xFactor 2, bounds.x 100 and child.x 130, the child moves by 30 to 160. setPosition
        // carries the child's own subtree along.
        for (QV_ViewControl* child = first; child; child = child->getNextSiblingControl())
            child->setPosition((xFactor - 1) * (child->bounds.x - bounds.x),
                               (yFactor - 1) * (child->bounds.y - bounds.y), false, false);
    }
    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->scaleBy(xFactor, yFactor, true, false);
    if (withSelection && isSelected() && nextSelected) nextSelected->scaleBy(xFactor, yFactor, false, true);
    boundsChanged();
    if (visible) invalidate();
}

void QV_ViewControl::alignTo(const QV_Rect& reference, int32_t alignment, bool withSelection)
{
    QV_Rect target = bounds;
    // QV_Rect::alignTo computes where this control's rectangle should go. The control is then
    // moved there with its subtree, and each selected control aligns to the same reference.
    target.alignTo(reference, alignment);
    setPosition(target.x - bounds.x, target.y - bounds.y, false, false);
    boundsChanged();
    if (withSelection && isSelected() && nextSelected) nextSelected->alignTo(reference, alignment, true);
}

void QV_ViewControl::setDisposed(bool disposed, bool withSiblings)
{
    // When withSiblings is false the update step yields null, so the loop handles only this
    // control. Children are always marked together with their siblings.
    for (QV_ViewControl* c = this; c; c = withSiblings ? c->getNextSiblingControl() : nullptr) {
        if (disposed)
            c->controlFlags |= k_ctrlDisposed;
        else
            c->controlFlags &= ~k_ctrlDisposed;
        if (QV_ViewControl* child = c->getFirstChildControl()) child->setDisposed(disposed, true);
        if (!withSiblings) break;
    }
}

// ---------------------------------------------------------------------------
// Graphic and colour slots
// ---------------------------------------------------------------------------

void QV_ViewControl::setGraphic(QV_Graphic* graphic, int32_t slot)
{
    // An out-of-range slot is ignored without a message.
    if (slot < 0 || slot >= numGraphics) return;
    QV_ViewMan* vm = getViewManager();
    // While selected, the change goes by slot name to the whole selection from its head. Controls
    // whose slots differ in order still receive the graphic in the slot with the matching name.
    if (isSelected() && vm && vm->getFirstSelected()) {
        vm->getFirstSelected()->setGraphicByName(graphic, graphicSlotNames[slot]);
        if (graphic) graphic->retain(this);
        return;
    }
    graphics[slot] = graphic;
    if (graphic) graphic->retain(this);
    invalidate();
    // Clones of this control are told the slot and graphic through the prototype message.
    if (vm && vm->isConstructionHistoryOn()) sendMessage(k_guiFlagControl, k_msgPrototypeGraphic, slot, graphic);
}

// Every slot whose name matches is set. The call then repeats down nextSelected, even when
// slotName is null and nothing here changed.
void QV_ViewControl::setGraphicByName(QV_Graphic* graphic, const char* slotName)
{
    QV_ViewMan* vm = getViewManager();
    for (int32_t i = 0; slotName && i < numGraphics; ++i) {
        if (std::strcmp(graphicSlotNames[i], slotName) != 0) continue;
        graphics[i] = graphic;
        if (graphic) graphic->retain(this);
        invalidate();
        if (vm && vm->isConstructionHistoryOn()) sendMessage(k_guiFlagControl, k_msgPrototypeGraphic, i, graphic);
    }
    if (nextSelected) nextSelected->setGraphicByName(graphic, slotName);
}

void QV_ViewControl::setColour(QV_Colour* colour, int32_t slot)
{
    if (slot < 0 || slot >= numColours) {
        QV_STD::debugPrint("Error! Index out of bounds in QV_ViewControl::setColour(colour*, index). Call will be "
                           "ignored. Still, please fix this!");
        return;
    }
    QV_ViewMan* vm = getViewManager();
    // As in setGraphic, a selected control routes the change through the selection by slot name;
    // no retain is done here.
    if (isSelected() && vm && vm->getFirstSelected()) {
        vm->getFirstSelected()->setColourByName(colour, colourSlotNames[slot]);
        return;
    }
    colours[slot] = colour;
    invalidate();
    if (vm && vm->isConstructionHistoryOn()) sendMessage(k_guiFlagControl, k_msgPrototypeColour, slot, colour);
}

// Sets each slot with a matching name and then recurses down the selection list. No
// construction-history message is sent from this path.
void QV_ViewControl::setColourByName(QV_Colour* colour, const char* slotName)
{
    for (int32_t i = 0; slotName && i < numColours; ++i) {
        if (std::strcmp(colourSlotNames[i], slotName) != 0) continue;
        colours[i] = colour;
        invalidate();
    }
    if (nextSelected) nextSelected->setColourByName(colour, slotName);
}

void QV_ViewControl::showBoundsHint()
{
    // The hint exists only in edit mode and is written to feedback record 1.
    if (!isInEditMode()) return;
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    QV_FeedbackRecord* record = vm->getFeedbackRecord(1);
    if (!record) return;
    record->source = this;
    copyNameBounded(record->tag, sizeof(record->tag), "Bounds");
    // The framework's "%.0f" drops the fraction: the nearest whole numbers.
    QV_STD::Snprintf(record->text, sizeof(record->text), "x/y %.0f/%.0f h/w %.0fx%.0f", std::round(bounds.x),
                     std::round(bounds.y), std::round(bounds.width), std::round(bounds.height));
    vm->publishFeedback(1, 0);
}
