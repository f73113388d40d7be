// The undo steps controls record, and QV_ViewControl::createUndo.
#include "view/QV_ViewControl_Undo.h"

#include <cstring>

#include "core/QV_STD.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// The low byte of a parameter's type decides what a step copies: kind 4 keeps a block of maxValue
// bytes, kind 3 keeps nothing, and any other kind keeps one float.
constexpr int32_t k_kindComplex = 4;
constexpr int32_t k_kindMeter = 3;

// Null without a view manager, so each step method checks a single pointer before it touches the
// editor.
QV_View_Interface* interfaceOf(QV_ViewMan* viewMan) { return viewMan ? viewMan->getEditorInterface() : nullptr; }

bool isInSubtree(const QV_ViewControl* candidate, const QV_ViewControl* root)
{
    // Walks from the candidate up through its parents, so a control counts as inside its own
    // subtree.
    for (const QV_Tree* node = candidate; node; node = node->parent)
        if (node == root) return true;
    return false;
}

// Removes the control and all of its descendants from the top-layer list. The starting call passes
// false so the control's own siblings stay, while each child list passes true to cover every
// child; e.g. root R with children A and B removes R, then A and, through A's sibling step, B,
// each with their own children.
void removeFromTopLayer(QV_ViewMan* viewMan, QV_ViewControl* control, bool withSiblings)
{
    for (; control; control = withSiblings ? control->getNextSiblingControl() : nullptr) {
        viewMan->removeTopLayerControl(control);
        removeFromTopLayer(viewMan, control->getFirstChildControl(), true);
    }
}

// A control leaving the tree must not stay reachable from the view manager:
// once its step is deleted the control is freed, and a later key, wheel tick
// or redraw would reach freed memory.
void forgetControl(QV_ViewMan* viewMan, QV_ViewControl* control)
{
    if (!viewMan || !control) return;
    // Only pointers that land on the control or one of its descendants are cleared; pointers
    // elsewhere in the tree stay.
    for (QV_ViewControl** link : {&viewMan->focusControl, &viewMan->primaryControl, &viewMan->firstSelected,
                                  &viewMan->navigationOrigin, &viewMan->wheelGestureControl, &viewMan->menuOwner})
        if (*link && isInSubtree(*link, control)) *link = nullptr;
    // A running text entry inside the subtree is aborted through the view manager rather than only
    // losing its pointer.
    if (viewMan->textInputControl && isInSubtree(viewMan->textInputControl, control)) viewMan->abortTextInput();
    removeFromTopLayer(viewMan, control, false);
    // The timer chain may still link controls of the subtree, so it is rebuilt.
    viewMan->requestTimerChainUpdate();
}

} // namespace

// ===========================================================================
// One parameter
// ===========================================================================

QV_ViewControl_ParameterUndo::QV_ViewControl_ParameterUndo(QV_ViewMan* viewMan, const char* stepName,
                                                           params_Info* parameter, QV_ViewControl* control)
    : QV_UndoObject(stepName), stepViewMan(viewMan), parameter(parameter), control(control)
{
    // The old value is read here, so the step has to be created before the edit changes the
    // parameter. Without an interface, a parameter or a readable value, oldValue stays 0 and no
    // block is copied.
    QV_View_Interface* editorInterface = interfaceOf(viewMan);
    if (!editorInterface || !parameter) return;
    const void* current = editorInterface->getParameterValue(parameter->ParamID);
    if (!current) return;
    // If the block allocation fails, oldBlock stays null and a later undo sends nothing for the
    // parameter.
    if (kind() == k_kindComplex) {
        if (blockSize() < 1) return;
        oldBlock = static_cast<uint8_t*>(QV_MALLOC(static_cast<size_t>(blockSize()), 16));
        if (oldBlock) std::memcpy(oldBlock, current, static_cast<size_t>(blockSize()));
    } else if (kind() != k_kindMeter) {
        // Four bytes only: every kind other than complex and meter is read as one float.
        std::memcpy(&oldValue, current, sizeof(float));
    }
}

QV_ViewControl_ParameterUndo::~QV_ViewControl_ParameterUndo()
{
    if (oldBlock) QV_FREE(oldBlock);
    if (newBlock) QV_FREE(newBlock);
}

// -1 without a parameter: end() then reports nothing to capture, and send() skips the parameter.
int32_t QV_ViewControl_ParameterUndo::kind() const { return parameter ? (parameter->type & 0xFF) : -1; }

int32_t QV_ViewControl_ParameterUndo::blockSize() const
{
    // The block size of a complex parameter is its maxValue cut to an integer; e.g. maxValue 256.0
    // gives 256 bytes.
    return parameter ? static_cast<int32_t>(parameter->maxValue) : 0;
}

// Answers false when the value could not be read or did not change. It answers true when the value
// changed, and also for meters and kinds outside 0..5, which hold nothing to capture.
bool QV_ViewControl_ParameterUndo::end(bool)
{
    QV_View_Interface* editorInterface = interfaceOf(stepViewMan);
    const int32_t k = kind();
    if (k == k_kindMeter || k < 0 || k > 5) return true; // nothing to capture
    if (!editorInterface) return false;
    const void* current = editorInterface->getParameterValue(parameter->ParamID);
    if (!current) return false;
    if (k == k_kindComplex) {
        const int32_t size = blockSize();
        if (size < 1) return false;
        // If the old copy failed to allocate, the comparison is skipped and any readable block
        // counts as a change.
        if (oldBlock && std::memcmp(oldBlock, current, static_cast<size_t>(size)) == 0) return false;
        // newBlock is allocated once and reused, so a second end() overwrites it with the latest
        // block.
        if (!newBlock) newBlock = static_cast<uint8_t*>(QV_MALLOC(static_cast<size_t>(size), 16));
        if (!newBlock) return false;
        std::memcpy(newBlock, current, static_cast<size_t>(size));
        return true;
    }
    std::memcpy(&newValue, current, sizeof(float));
    // Exact float comparison: 0.5 against 0.5 answers false, while a NaN on either side always
    // counts as a change.
    return newValue != oldValue;
}

// Kind 4 sends the block and kinds 0, 1, 2 and 5 send a pointer to the float; other kinds send
// nothing. The hidden-layer message below goes out in every case.
void QV_ViewControl_ParameterUndo::send(float value, const uint8_t* block)
{
    QV_View_Interface* editorInterface = interfaceOf(stepViewMan);
    const int32_t k = kind();
    if (editorInterface && parameter) {
        if (k == k_kindComplex) {
            if (block) editorInterface->setParameterFromView(parameter->ParamID, block);
        } else if (k == 0 || k == 1 || k == 2 || k == 5) {
            editorInterface->setParameterFromView(parameter->ParamID, &value);
        }
    }
    // A control on a hidden layer: its container may bring the layer into view.
    if (control && !control->isVisible(false))
        if (QV_ViewControl* parentControl = control->getParentControl())
            parentControl->receiveMessage(control, k_msgShowHiddenControl, 0, nullptr);
}

// Undo and redo differ only in which value and block they send.
void QV_ViewControl_ParameterUndo::undo() { send(oldValue, oldBlock); }

void QV_ViewControl_ParameterUndo::redo() { send(newValue, newBlock); }

// ===========================================================================
// The whole state
// ===========================================================================

QV_ViewControl_StateUndo::QV_ViewControl_StateUndo(QV_ViewMan* viewMan, const char* stepName, QV_ViewControl* control)
    : QV_UndoObject(stepName), stepViewMan(viewMan), control(control)
{
    QV_STD::debugPrint("QV_ViewControl_StateUndo");
    if (!viewMan) {
        QV_STD::debugPrint(" ViewMan == NULL");
        return;
    }
    // The state is captured at construction, before the change. Without a view manager both texts
    // stay null, and undo and redo do nothing.
    capture(oldState);
    QV_STD::debugPrint("oldValue.stateInfoSize %d", oldState.size);
}

QV_ViewControl_StateUndo::~QV_ViewControl_StateUndo()
{
    if (oldState.text) QV_FREE(oldState.text);
    if (newState.text) QV_FREE(newState.text);
}

void QV_ViewControl_StateUndo::capture(StateText& target)
{
    // An earlier capture is freed first, so capturing twice does not leak. The target is left
    // empty if any later step fails.
    if (target.text) QV_FREE(target.text);
    target.text = nullptr;
    target.size = 0;
    QV_View_Interface* editorInterface = interfaceOf(stepViewMan);
    if (!editorInterface) return;
    int32_t size = 0;
    // The interface answers a block of its own that this step frees.
    char* text = editorInterface->getStateInfo(nullptr, &size);
    if (!text) return;
    // 32 zeroed bytes follow the copied text, so it ends in a zero even if the interface's block
    // does not. For example, size 100 allocates 132 bytes, copies 100, and bytes 100 to 131 are
    // zero. A negative size leaves the target empty.
    if (size >= 0) target.text = static_cast<char*>(QV_MALLOC(static_cast<size_t>(size) + 32, 16));
    if (target.text) {
        std::memset(target.text, 0, static_cast<size_t>(size) + 32);
        std::memcpy(target.text, text, static_cast<size_t>(size));
        target.size = size;
    }
    // Freed whether or not the copy succeeded.
    QV_FREE(text);
}

void QV_ViewControl_StateUndo::apply(const StateText& source)
{
    QV_View_Interface* editorInterface = interfaceOf(stepViewMan);
    if (!editorInterface || !source.text) return;
    // A state change can touch any parameter, so a refresh of all controls follows.
    editorInterface->setStateInfo(source.text, source.size, nullptr, nullptr);
    stepViewMan->requestRefreshAll();
}

bool QV_ViewControl_StateUndo::end(bool)
{
    QV_STD::debugPrint("QV_ViewControl_StateUndo::end()");
    if (!stepViewMan) return false;
    capture(newState);
    // Unlike the parameter step, this does not compare with the old state: any non-empty capture
    // counts, even an identical one.
    return newState.text && newState.size != 0;
}

void QV_ViewControl_StateUndo::undo() { apply(oldState); }

void QV_ViewControl_StateUndo::redo() { apply(newState); }

// ===========================================================================
// Bounds
// ===========================================================================

QV_ViewControl_BoundsUndo::QV_ViewControl_BoundsUndo(QV_ViewControl* control, const char* stepName, int32_t resize)
    : QV_UndoObject(stepName), control(control), resize(resize)
{
    // Without a control both rectangles keep their defaults, and end() answers false.
    if (control) oldBounds = control->bounds;
    newBounds = oldBounds;
}

bool QV_ViewControl_BoundsUndo::end(bool)
{
    if (!control) return false;
    newBounds = control->bounds;
    return newBounds.x != oldBounds.x || newBounds.y != oldBounds.y || newBounds.width != oldBounds.width ||
           newBounds.height != oldBounds.height;
}

void QV_ViewControl_BoundsUndo::restore(const QV_Rect& target)
{
    if (!control) return;
    const QV_Rect& now = control->bounds;
    // The offsets are taken from the control's current bounds rather than the other stored
    // rectangle. For example, now (10,10,100,50) and target (5,10,120,50) give dx -5 and dy 0, so
    // resizeBy gets 5, 0, 15 and 0.
    const float dx = target.x - now.x;
    const float dy = target.y - now.y;
    if (resize)
        // Moving the left and top edges changes the size too: the right and
        // bottom amounts make up for it, so all four values come back.
        control->resizeBy(-dx, -dy, target.width - now.width + dx, target.height - now.height + dy, false);
    else
        control->setPosition(dx, dy, false, false); // children move along
}

void QV_ViewControl_BoundsUndo::undo() { restore(oldBounds); }

void QV_ViewControl_BoundsUndo::redo() { restore(newBounds); }

// ===========================================================================
// Deletion
// ===========================================================================

QV_ViewControl_DeleteUndo::QV_ViewControl_DeleteUndo(QV_ViewControl* control, const char* stepName)
    : QV_UndoObject(stepName), control(control), parent(nullptr), previousSibling(nullptr), out(false)
{
    // The parent and previous sibling are recorded now, so undo can put the control back at the
    // same place. previousSibling is null when the previous node is not a QV_ViewControl.
    if (!control) return;
    parent = control->getParentControl();
    previousSibling = dynamic_cast<QV_ViewControl*>(control->prevSibling);
}

QV_ViewControl_DeleteUndo::~QV_ViewControl_DeleteUndo()
{
    // Only a control this step took out of the tree belongs to it: a step
    // flushed while still open leaves its control where it is.
    if (control && out) delete control;
    control = nullptr;
}

void QV_ViewControl_DeleteUndo::takeOut()
{
    // Guarded by out, so end() followed by redo(), or two redos, take the control out only once.
    if (!control || out) return;
    // Holders drop their pointers while the subtree is still in place; a
    // parked control counts as gone until undo brings it back.
    control->announceGoing();
    forgetControl(control->getViewManager(), control);
    control->detach();
    control->setDisposed(true, false);
    out = true;
    // The parent recorded at construction is redrawn where the control used to be.
    if (parent) parent->invalidate();
}

bool QV_ViewControl_DeleteUndo::end(bool)
{
    takeOut();
    // Closing the step performs the deletion, and the step is always kept.
    return true;
}

void QV_ViewControl_DeleteUndo::undo()
{
    // Does nothing unless this step took the control out.
    if (!control || !out) return;
    // Reinserts after the recorded sibling; else before the parent's current first child; else as
    // the parent's only child. With no parent, the control is not linked anywhere but is still
    // marked as back.
    if (previousSibling)
        control->insertAfter(previousSibling);
    else if (parent && parent->firstChild)
        control->insertBefore(parent->firstChild);
    else if (parent)
        parent->addChild(control);
    out = false;
    control->setDisposed(false, false);
    control->announceBack();
    control->invalidate();
    // The restored subtree may want timer calls again.
    if (QV_ViewMan* viewMan = control->getViewManager()) viewMan->requestTimerChainUpdate();
}

void QV_ViewControl_DeleteUndo::redo() { takeOut(); }

// ===========================================================================
// Creating steps
// ===========================================================================

QV_UndoObject* QV_ViewControl::createUndo(const char* stepName, int32_t kind, bool withChildren, bool withSiblings)
{
    // Kinds other than resize, move and delete make no step here and answer null, but the
    // recursion below still runs.
    QV_UndoObject* step = nullptr;
    switch (kind) {
    case k_undoResize: step = new QV_ViewControl_BoundsUndo(this, stepName, 1); break;
    case k_undoMove: step = new QV_ViewControl_BoundsUndo(this, stepName, 0); break;
    case k_undoDelete: step = new QV_ViewControl_DeleteUndo(this, stepName); break;
    default: break;
    }
    // A registered step belongs to the view manager's history; without a view manager the step is
    // deleted at once.
    if (step) {
        if (QV_ViewMan* viewMan = getViewManager())
            viewMan->addUndoObject(step);
        else {
            delete step; // nobody would own it
            step = nullptr;
        }
    }
    // The first child passes true for siblings, so every child and, recursively, every descendant
    // gets a step.
    if (withChildren)
        if (QV_ViewControl* child = getFirstChildControl()) child->createUndo(stepName, kind, true, true);
    // The next sibling carries withChildren on and passes siblings on, chaining the steps through
    // the rest of the sibling list.
    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->createUndo(stepName, kind, withChildren, true);
    // Follows the selection chain one control at a time, without children or siblings. Only this
    // control's own step is returned.
    if (QV_ViewControl* selected = getNextSelected()) selected->createUndo(stepName, kind, false, false);
    return step;
}

// Gives code outside this file access to forgetControl.
void QV_forgetControl(QV_ViewMan* viewMan, QV_ViewControl* control) { forgetControl(viewMan, control); }
