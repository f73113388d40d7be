// Input dispatch: mouse, double click, wheel, drag and drop and keys from the
// window to the controls; focus, the skin editor's selection and edit mode,
// its keyboard commands and the arrow-key focus navigation.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_ITreeView.h"
#include "view/QV_View_Interface.h"

namespace {

// Set while a mouse drag is being handled, in every editor of the process.
bool s_inDrag = false;

// Inclusive on all four edges: a rectangle at x 10 with width 20 contains both x 10 and x 30, so a
// point on the border counts as inside.
bool pointInRect(const QV_Point& p, const QV_Rect& r)
{
    return r.x <= p.x && p.x <= r.x + r.width && r.y <= p.y && p.y <= r.y + r.height;
}

// Clears a flag when the handler leaves, however it leaves.
struct FlagGuard
{
    bool& flag;
    // The guard also raises the flag, so a handler that checks the flag and then builds a guard
    // refuses any re-entry until it returns, whichever return it takes.
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// Navigation axes.
enum : int32_t { k_navNone = 0, k_navLeft = 1, k_navUp = 2, k_navRight = 3, k_navDown = 4 };

// The view is initialised: skin-editor panels bind their fields.

enum : int32_t { k_keyLeft = 28, k_keyRight = 29, k_keyUp = 30, k_keyDown = 31 };

} // namespace

// Removes the window offset, undoes the GUI scale through inverseScale and rounds to the nearest
// whole unit. Example: window x 130, offset 10, scale 1.2 gives 120 × 0.8333 = 100. Halves round
// up, so 2.5 becomes 3 and -2.5 becomes -2.
QV_Point QV_ViewMan::convertPoint(const QV_Point& window) const
{
    QV_Point p{window.x - windowOffsetX, window.y - windowOffsetY};
    if (scale != 1.0f) {
        p.x *= inverseScale;
        p.y *= inverseScale;
    }
    p.x = std::floor(p.x + 0.5f);
    p.y = std::floor(p.y + 0.5f);
    return p;
}

bool QV_ViewMan::isExcluded(const QV_Point& p) const
{
    // A width of zero or less switches the exclusion off, whatever the other fields hold.
    return excludedRect.width > 0.0f && pointInRect(p, excludedRect);
}

// Unlike convertPoint, no window offset is removed here: the point is only scaled and rounded.
// Null comes back when the point lies in the excluded rectangle or there is no root pane.
QV_ViewControl* QV_ViewMan::getControlAt(const QV_Point& point)
{
    QV_Point p = point;
    if (scale != 1.0f) {
        p.x *= inverseScale;
        p.y *= inverseScale;
    }
    p.x = std::floor(p.x + 0.5f);
    p.y = std::floor(p.y + 0.5f);
    if (isExcluded(p) || !rootPane) return nullptr;
    return rootPane->getControlInPoint(p, false, nullptr);
}

void QV_ViewMan::endWheelGesture()
{
    // Both fields are cleared before endParameterEdit runs, so anything that call reaches finds no
    // gesture open.
    QV_ViewControl* c = wheelGestureControl;
    wheelGestureTicks = 0;
    wheelGestureControl = nullptr;
    if (c) c->endParameterEdit();
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_ViewMan::handleMouseDown(const QV_Point& point, int32_t modifiers)
{
    // Mouse down, double click, wheel and key events share eventInProgress, so none of them starts
    // while another is being handled.
    if (eventInProgress) {
        QV_STD::debugPrint("not taking handleMouseDown Event");
        return false;
    }
    FlagGuard busy(eventInProgress);
    lastModifiers = modifiers;
    const QV_Point p = convertPoint(point);

    // A click ends any running wheel gesture, so that gesture's edit closes before a new one can
    // begin.
    if (wheelGestureControl) endWheelGesture();
    if (isExcluded(p)) return false;
    // A theme index of 0 or more is set by scheduleTheme and cleared by idle once the theme is
    // loaded; until then the tree is about to be replaced, so clicks are refused.
    if (pendingThemeIndex >= 0) {
        QV_STD::debugPrint("omg... handleMouseDown during timed setup");
        return false;
    }
    if (noDrawing) {
        QV_STD::debugPrint("omg... handleMouseDown during absolutelyNoDrawing");
        return false;
    }
    // The focus control receives the mouse up of an earlier drag that never got one, before the
    // new press is handled.
    if (mouseTracking && focusControl) {
        QV_STD::debugPrint("dragging was interrupted. sending mouse up");
        focusControl->mouseUp(p, modifiers);
    }
    mouseTracking = false;
    dragSelectActive = false;

    if (rootPane) {
        // A click ends any arrow-key navigation run, so the next arrow press starts a new run from
        // the clicked control.
        navigationAxis = k_navNone;
        setFocusControl(rootPane->getControlInPoint(p, false, nullptr));
    }
    QV_ViewControl* f = focusControl;
    if (!f) return false;

    // The host may take a click on an automatable parameter for itself.
    if (!f->isInEditMode() && f->getNumPorts() > 0) {
        // Only the parameter on port 0 is offered to the host. When the host takes the click,
        // false is returned, so no tracking starts and no drag follows.
        const params_Info* param = f->getPort(0) ? f->getPort(0)->parameter : nullptr;
        if (param && (param->flags & k_automatable) && editorInterface &&
            editorInterface->handleParameterRequest(param->ParamID, modifiers)) {
            return false;
        }
    }

    // With the secondary modifier held, an edit-mode control skips selection handling and receives
    // the click like a control outside edit mode.
    if (f->isInEditMode() && !(modifiers & k_modSecondary)) {
        QV_RootView* root = rootView;
        if (modifiers & k_modShift) {
            // Shift-click flips the clicked control's selected flag; the root view cannot be
            // toggled this way.
            if (f == root) return false;
            f->setControlFlags(f->getControlFlags() ^ k_ctrlSelected);
            f->invalidate();
            rebuildSelection(nullptr, false);
            if (f->isSelected()) f->updateInspector();
            dragSelectActive = true;
            // The drag-select target is the state the clicked control now has, so the siblings
            // passed by the drag are set to that same state.
            dragSelectTarget = f->isSelected();
            // The drags that follow extend the selection.
            mouseTracking = true;
            return true;
        }
        bool newlySelected = false;
        if (!f->isSelected()) {
            // An unselected control replaces the whole selection. Clicking the root view clears
            // the selection and selects nothing.
            rebuildSelection(f == root ? nullptr : f, true);
            if (rootPane) {
                QV_ViewControl* tree = static_cast<QV_ViewControl*>(rootPane->findByName("*i*TreeView"));
                QV_ViewControl* parent = f->getParentControl();
                // The tree view turns to the level the selected control
                // lies in.
                if (tree && parent) {
                    if (auto* treeView = dynamic_cast<QV_View_ITreeView*>(tree)) treeView->showChildrenOf(parent);
                    tree->invalidate();
                }
            }
            newlySelected = true;
        } else {
            while ((f->getControlFlags() & k_ctrlInsideSelected) && f->getParentControl()) f = f->getParentControl();
            focusControl = f;
        }
        // Control with a selection clones the selection head. cloneWithControl is true only during
        // that clone call, when Alt is held. The copy then becomes the focus and receives
        // beginMouseChange below.
        if ((modifiers & k_modControl) && firstSelected) {
            cloneWithControl = (modifiers & k_modAlt) != 0;
            QV_ViewControl* copy = firstSelected->clone(false, nullptr, 0.0f, 0.0f);
            cloneWithControl = false;
            rebuildSelection(nullptr, false);
            if (copy) {
                f = copy;
                focusControl = copy;
            }
        } else if (newlySelected && firstClick) {
            dragSelectActive = true;
            dragSelectTarget = true;
            mouseTracking = true;
            return true;
        }
    }

    // The control's answer decides whether drag and mouse-up events are routed to it.
    mouseTracking = f->beginMouseChange(p, modifiers);
    if (f->getNumPorts() > 0 && f->getPort(0) && f->getPort(0)->parameter) {
        lastClickedParameter = f->getPort(0)->parameter;
        // The count rises on every click on a control with a bound parameter, including repeated
        // clicks on the same parameter.
        ++lastClickedCount;
    }
    return mouseTracking;
}

void QV_ViewMan::handleMouseDrag(const QV_Point& point)
{
    if (!mouseTracking) return;
    // s_inDrag is shared by every editor of the process, so a drag handled inside another drag is
    // dropped.
    if (s_inDrag) {
        QV_STD::debugPrint("MOUSE DRAGS TWICE");
        return;
    }
    FlagGuard guard(s_inDrag);
    const QV_Point p = convertPoint(point);
    // A drag-select flips each control under the pointer that shares the focus control's parent
    // and differs from the target state. Controls under other parents are ignored, so the drag
    // only selects among siblings.
    if (dragSelectActive) {
        QV_ViewControl* under = rootPane ? rootPane->getControlInPoint(p, false, nullptr) : nullptr;
        if (!under) QV_STD::debugPrint("nControl = NULL");
        if (under && focusControl && under != focusControl &&
            under->getParentControl() == focusControl->getParentControl() && under->isSelected() != dragSelectTarget) {
            under->setControlFlags(under->getControlFlags() ^ k_ctrlSelected);
            under->invalidate();
            rebuildSelection(nullptr, false);
        }
        return;
    }
    if (focusControl) focusControl->trackMouseDrag(p, lastModifiers);
}

void QV_ViewMan::handleMouseUp(const QV_Point& point)
{
    // Without tracking, the mouse up is not passed on to any control.
    if (!mouseTracking) {
        eventInProgress = false;
        QV_STD::debugPrint("MouseUp Without Tracking\n");
        return;
    }
    const QV_Point p = convertPoint(point);
    if (focusControl) focusControl->trackMouseUp(p, lastModifiers);
    // An undo step opened by the drag is validated when the mouse is released.
    if (openUndoStep) validateUndo();
    mouseTracking = false;
    eventInProgress = false;
}

void QV_ViewMan::handleDoubleClick(const QV_Point& point, int32_t modifiers)
{
    if (eventInProgress) {
        QV_STD::debugPrint("not taking handleDoubleClick Event");
        return;
    }
    FlagGuard busy(eventInProgress);
    QV_STD::debugPrint("QV_ViewMan::handleDoubleClick");
    lastModifiers = modifiers;
    const QV_Point p = convertPoint(point);
    QV_ViewControl* c = rootPane ? rootPane->getControlInPoint(p, false, nullptr) : nullptr;
    if (c) {
        // Labels and meta ranges use the edit-mode double click themselves
        // (the caption; the slot number to bind), so they are not renamed.
        const ControlTypeInfo* type = c->getControlTypeInfo();
        // Only the Label and MetaRange types are exempt; every other control in edit mode is
        // renamed through text input seeded with its current name.
        const bool ownsEditDoubleClick =
            type && (std::strcmp(type->typeName, "Label") == 0 || std::strcmp(type->typeName, "MetaRange") == 0);
        if (c->isInEditMode() && !ownsEditDoubleClick) {
            startTextInput(c, 32, c->name, nullptr, false);
        } else {
            c->mouseDoubleClick(p, modifiers);
        }
    }
    // A step left open by the double click or the rename is validated at once.
    if (openUndoStep) validateUndo();
}

void QV_ViewMan::handleMouseWheel(const QV_Point& point, int32_t modifiers, int32_t direction)
{
    // A wheel event arriving while another event is handled is dropped silently.
    if (eventInProgress) return;
    FlagGuard busy(eventInProgress);
    lastModifiers = modifiers;
    const QV_Point p = convertPoint(point);
    if (isExcluded(p)) return;
    const int32_t dir = direction;

    bool handled = false;
    if (wheelGestureControl) {
        QV_ViewControl* c = wheelGestureControl;
        // While the pointer stays inside the gesture control, the wheel keeps going to it and the
        // gesture restarts at 20 ticks. idle counts these ticks down on its 25 ms timer, so the
        // gesture ends about 500 ms after the last wheel step.
        if (pointInRect(p, c->bounds)) {
            c->mouseWheel(dir, modifiers);
            if (c->usesGestures() || c->holdsWheel()) wheelGestureTicks = 20;
            handled = true;
        } else {
            // Leaving the gesture control's bounds ends its gesture, and the control now under the
            // pointer gets the event below.
            endWheelGesture();
        }
    }
    if (!handled && rootPane) {
        if (QV_ViewControl* c = rootPane->getControlInPoint(p, false, nullptr)) {
            // A control newly reached by the wheel opens its change first. A gesture is kept
            // running only for controls that use gestures or hold the wheel.
            c->beginWheelChange();
            c->mouseWheel(dir, modifiers);
            if (c->usesGestures() || c->holdsWheel()) startWheelGesture(c);
        }
    }
    // An open step is validated at once unless a wheel step is still open.
    if (openUndoStep && !wheelStepOpen) validateUndo();
}

// Any earlier gesture is not ended here; handleMouseWheel calls this only after ending the
// previous gesture or when none is running.
void QV_ViewMan::startWheelGesture(QV_ViewControl* control)
{
    wheelGestureControl = control;
    wheelGestureTicks = 20;
}

// ---------------------------------------------------------------------------
// Drag and drop from outside
// ---------------------------------------------------------------------------

void* QV_ViewMan::handleDragOver(const QV_Point& point, int32_t modifiers, int32_t dragType)
{
    // The focus moves straight to the control under the pointer, without going through
    // setFocusControl, so open undo steps and hints are left as they are. The control left behind
    // receives dragLeave.
    const QV_Point p = convertPoint(point);
    QV_STD::debugPrint("handle drag over type %d (%f;%f)", dragType, p.x, p.y);
    QV_ViewControl* under = rootPane ? rootPane->getControlInPoint(p, false, nullptr) : nullptr;
    if (focusControl && focusControl != under) focusControl->dragLeave();
    focusControl = under;
    // The result is the dragEnter answer of the control under the pointer, or null over empty
    // space.
    return under ? under->dragEnter(p, modifiers, dragType) : nullptr;
}

// The focus is not changed by a drop. The answer is the control's dragLeave result after it has
// received the data.
void* QV_ViewMan::handleDrop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data)
{
    const QV_Point p = convertPoint(point);
    QV_ViewControl* under = rootPane ? rootPane->getControlInPoint(p, false, nullptr) : nullptr;
    if (!under) return nullptr;
    under->drop(p, modifiers, dragType, size, data);
    return under->dragLeave();
}

// ---------------------------------------------------------------------------
// Focus, selection, edit mode, offset
// ---------------------------------------------------------------------------

void QV_ViewMan::setFocusControl(QV_ViewControl* control)
{
    // The order matters. The focus is cleared first, then open key-move or wheel steps are
    // validated, then any other open step is deleted. Only then is the new focus set, and only
    // when a root pane exists.
    QV_ViewControl* old = focusControl;
    focusControl = nullptr;
    if (keyMoveStepOpen || wheelStepOpen) validateUndo();
    if (openUndoStep) {
        // A step still open here belongs to the control losing the focus.
        QV_UndoObject* step = openUndoStep;
        openUndoStep = nullptr;
        delete step;
    }
    if (rootPane) focusControl = control;
    // The old control redraws only when it draws a focus mark and really loses the focus.
    if (old && old != control && old->isFocusDrawn()) old->invalidate();
    // Hints are shown only when the focus was actually taken, which needs both a root pane and a
    // non-null control.
    if (control && focusControl == control) {
        if (isKeyControlEnabled() && !control->isInEditMode()) control->showValueHint();
        control->showBoundsHint();
    }
}

QV_ViewControl* QV_ViewMan::getFocusControl() { return focusControl; }

void QV_ViewMan::rebuildSelection(QV_ViewControl* selected, bool clearFirst)
{
    // The head is reset before the root view check, so without a root view the selection reads as
    // empty.
    firstSelected = nullptr;
    if (!rootView) return;
    // The pass links the selected controls through their next-selected
    // fields in tree order; the head is the first of them in that order.
    rootView->setSelected(nullptr, selected, false, clearFirst);
    firstSelected = findFirstSelected(rootView);
}

void QV_ViewMan::selectControl(QV_ViewControl* control, bool select)
{
    if (control) {
        // Immutable controls are refused and the selection is left untouched.
        if (!control->isMutable()) {
            QV_STD::debugPrint("Can't select immutable control");
            return;
        }
        // Locked controls, controls that cannot be locked and the root view keep their flag, but
        // the selection is still rebuilt. Passing null clears the whole selection.
        if (!(control->getControlFlags() & (k_ctrlPositionLocked | k_ctrlNotLockable)) && control != rootView) {
            const int32_t flags = control->getControlFlags();
            control->setControlFlags(select ? flags | k_ctrlSelected : flags & ~k_ctrlSelected);
            control->invalidate();
        }
        rebuildSelection(nullptr, false);
    } else {
        rebuildSelection(nullptr, true);
    }
}

QV_ViewControl* QV_ViewMan::getFirstSelected() { return firstSelected; }

// True when the head links to a further selected control, meaning two or more controls are
// selected.
bool QV_ViewMan::hasMultipleSelection() { return firstSelected && firstSelected->getNextSelected(); }

void QV_ViewMan::setEditMode(bool on)
{
    if (!rootView) return;
    QV_ViewControl* first = rootView->getFirstChildControl();
    // Edit mode follows the skin's top control and changes only when its state differs from the
    // request. The timer chain update and the redraw happen in every case.
    if (first) {
        if (first->isInEditMode() && !on) {
            editMode = false;
            first->setEditMode(false);
        } else if (!first->isInEditMode() && on) {
            editMode = true;
            first->setEditMode(true);
        }
    }
    updateTimerChain();
    rootView->invalidate();
}

bool QV_ViewMan::isEditMode() { return editMode; }

void QV_ViewMan::setWindowOffset(float x, float y)
{
    if (rootPane) {
        // The offset is stored relative to the root pane's position. With x 50 and the pane at x
        // 0, a window point at 60 converts to 10.
        windowOffsetX = x - rootPane->bounds.x;
        windowOffsetY = y - rootPane->bounds.y;
    }
    // The drawing context's origin takes the raw window position, even when there is no root pane.
    if (QV_Context* context = getContext()) context->setOrigin(x, y);
}

// The first control of the tree (depth first) that heads the selection list.
QV_ViewControl* QV_ViewMan::findFirstSelected(QV_ViewControl* from)
{
    for (QV_ViewControl* c = from; c; c = c->getNextSiblingControl()) {
        const int32_t flags = c->getControlFlags();
        // A selected control flagged as inside another selection is skipped, but its children are
        // still searched, as are the children of unselected controls.
        if ((flags & k_ctrlSelected) && !(flags & k_ctrlInsideSelected)) return c;
        if (QV_ViewControl* inner = findFirstSelected(c->getFirstChildControl())) return inner;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

bool QV_ViewMan::passKeyToPrimaryControl(int32_t code, int32_t modifiers)
{
    // Without a primary control the key is reported as not taken.
    return primaryControl ? primaryControl->handleKeyDown(code, modifiers) : false;
}

bool QV_ViewMan::handleKeyEvent(int32_t code, int32_t modifiers)
{
    if (eventInProgress) {
        QV_STD::debugPrint("not taking Key Event");
        return false;
    }
    QV_STD::debugPrint("QV_ViewMan::handleKeyEvent");
    FlagGuard busy(eventInProgress);
    lastModifiers = modifiers;
    // While an excluded rectangle is set, every key is refused, not only keys aimed at points
    // inside it.
    if (excludedRect.width > 0.0f) return false;
    if (mouseTracking) {
        QV_STD::debugPrint("no key events while mousing please!\n");
        return false;
    }
    // Alt with r or u redoes or undoes before any control or skin-editor command sees the key.
    if (modifiers & k_modAlt) {
        if (code == 'r') {
            redo();
            return true;
        }
        if (code == 'u') {
            undo();
            return true;
        }
    }
    // In builds with the skin editor, every key goes through skinEditorCommand. Arrow navigation
    // and the primary control never receive keys there.
    if (pluginInfo.skinEditor) {
        bool handled = false;
        const bool closes = skinEditorCommand(code, modifiers, &handled);
        if (closes) {
            // A key-move step stays open across arrow presses and is validated later; any other
            // open step is validated after the command.
            if (openUndoStep && !keyMoveStepOpen) validateUndo();
            if (dirty) draw(nullptr);
        }
        return handled;
    }

    if (!focusControl) return passKeyToPrimaryControl(code, modifiers);
    if (focusControl->handleKeyDown(code, modifiers)) return true;
    // Arrow codes the focus control does not take move the focus and always count as handled.
    if (code >= k_keyLeft && code <= k_keyDown) {
        navigate(code, modifiers);
        return true;
    }
    // Any other untaken key ends the navigation run, so the next arrow press starts afresh from
    // the current focus.
    navigationAxis = k_navNone;
    return passKeyToPrimaryControl(code, modifiers);
}

// Shows a hidden skin-editor pane on top of its siblings, or hides a shown
// one. False when the pane does not exist.
bool QV_ViewMan::togglePane(const char* paneName)
{
    QV_ViewControl* pane = rootPane ? static_cast<QV_ViewControl*>(rootPane->findByName(paneName)) : nullptr;
    if (!pane) return false;
    // A shown pane is invalidated before it hides, so the area it covered redraws.
    if (pane->isVisible(true)) {
        pane->invalidate();
        pane->setVisible(false, k_allLayers, false);
    } else {
        pane->moveToLast();
        pane->setVisible(true, k_allLayers, false);
        pane->setLevel(100);
        pane->invalidate();
    }
    return true;
}

// The inspector and the transform tools come up with their fields bound.
bool QV_ViewMan::togglePanelWithInit(const char* paneName)
{
    QV_ViewControl* pane = rootPane ? static_cast<QV_ViewControl*>(rootPane->findByName(paneName)) : nullptr;
    if (!pane) return false;
    // The level is raised to at least 100 both when showing and when hiding the pane.
    if (pane->getLevel() < 100) pane->setLevel(100);
    if (!pane->isVisible(true)) {
        pane->moveToLast();
        pane->setVisible(true, k_allLayers, false);
        // On showing, the root view receives the initialised message with the address of
        // previousEditorOpenCount.
        if (rootView) rootView->receiveMessage(this, k_msgViewInitialized, 0, &previousEditorOpenCount);
        pane->invalidate();
    } else {
        pane->invalidate();
        pane->setVisible(false, k_allLayers, false);
    }
    return true;
}

// One skin-editor command; answers whether the closing steps apply (not after
// "f"), with *handled telling whether the key was taken.
bool QV_ViewMan::skinEditorCommand(int32_t code, int32_t modifiers, bool* handled)
{
    *handled = false;
    // The answer tells the caller whether to run its closing steps. Only the 'f' key answers
    // false; unhandled codes still answer true.
    switch (code) {
    case 8:
        // The selection head is deleted, then the whole selection is cleared. An open key-move
        // step is validated before the delete.
        if (firstSelected) {
            if (keyMoveStepOpen) validateUndo();
            firstSelected->deleteControl();
            selectControl(nullptr, false);
            *handled = true;
        }
        return true;
    case 9: {
        // With no selection or with several controls selected, code 9 does nothing, but the caller
        // still runs its closing steps.
        if (!firstSelected || firstSelected->getNextSelected()) return true;
        QV_ViewControl* selected = firstSelected;
        QV_ViewControl* c = selected->getNextSiblingControl();
        QV_ViewControl* found = nullptr;
        // The search walks the siblings after the selected control, wraps to the parent's first
        // child, and stops on the first visible control or when it comes back to the selected one.
        // For siblings A, B (selected), C (hidden), D, the result is D; without D it is A.
        for (;;) {
            if (!c) {
                QV_ViewControl* parent = selected->getParentControl();
                c = parent ? parent->getFirstChildControl() : nullptr;
                if (!c) break;
            }
            if (c == selected) break;
            if (c->isVisible(true)) {
                found = c;
                break;
            }
            c = c->getNextSiblingControl();
        }
        if (found && found != selected) {
            selectControl(selected, false);
            selectControl(found, true);
            found->updateInspector();
        }
        *handled = true;
        return true;
    }
    case 27:
        setEditMode(!isEditMode());
        *handled = true;
        return true;
    case k_keyLeft:
    case k_keyRight:
    case k_keyUp:
    case k_keyDown:
        if (firstSelected) {
            // The first arrow press opens one "move" step. Later presses extend that step until it
            // is validated, such as on a focus change or a delete.
            if (!keyMoveStepOpen) {
                firstSelected->createUndo("move", 1, false, false);
                keyMoveStepOpen = true;
            }
            const float dx = code == k_keyLeft ? -1.0f : code == k_keyRight ? 1.0f : 0.0f;
            const float dy = code == k_keyUp ? -1.0f : code == k_keyDown ? 1.0f : 0.0f;
            // setPosition takes offsets here, so each press moves the selection head by one unit.
            firstSelected->setPosition(dx, dy, false, true);
            *handled = true;
        }
        return true;
    case 'C':
        QV_STD::debugPrint("opening Colours Panel!");
        *handled = togglePane("*i*Colours");
        if (!*handled) QV_STD::debugPrint("no ColoursPane detected!\n");
        return true;
    case 'L':
        QV_STD::debugPrint("opening Composite Layer!");
        *handled = togglePane("*i*CompLayerPane");
        if (!*handled) QV_STD::debugPrint("no CompositeLab detected!\n");
        return true;
    case 'c':
        QV_STD::debugPrint("opening ColourLab!");
        *handled = togglePane("*i*GradientLab");
        if (!*handled) QV_STD::debugPrint("no colourlab detected!\n");
        return true;
    case 'f':
        setFirstClick(!isFirstClickOn());
        *handled = true;
        // Only this command answers false, so toggling first-click mode neither validates an open
        // step nor draws.
        return false;
    case 'g':
        if (rootView) rootView->receiveMessage(this, k_msgRootView, 0, nullptr);
        *handled = true;
        return true;
    case 'h':
        constructionHistory = !constructionHistory;
        *handled = true;
        return true;
    case 'i': *handled = togglePanelWithInit("*i*Inspector"); return true;
    case 'l':
        QV_STD::debugPrint("opening Layers!");
        *handled = togglePane("*i*CompLayerMan");
        if (!*handled) QV_STD::debugPrint("no CompositeLayers detected!\n");
        return true;
    case 's': *handled = togglePane("editShapeLabPane"); return true;
    case 't':
        QV_STD::debugPrint("opening Tree View!");
        *handled = togglePane("*i*TreeViewPane");
        if (!*handled) QV_STD::debugPrint("no TreeViewPane detected!\n");
        return true;
    case 'x':
        *handled = togglePanelWithInit("*i*XFormTools");
        if (!*handled) QV_STD::debugPrint("no XForms tool available");
        return true;
    default: *handled = focusControl ? focusControl->handleKeyDown(code, modifiers) : false; return true;
    }
}

// Arrow-key focus navigation: the nearest control that takes the keyboard in
// a band beside the run's first control.
void QV_ViewMan::navigate(int32_t code, int32_t modifiers)
{
    QV_ViewControl* f = focusControl;
    if (!f) return;
    // The origin stays fixed through a run of presses on one axis. Switching between horizontal
    // and vertical restarts the run from the current focus.
    if (!navigationOrigin) navigationOrigin = f;
    const int32_t axis = code == k_keyLeft    ? k_navLeft
                         : code == k_keyUp    ? k_navUp
                         : code == k_keyRight ? k_navRight
                                              : k_navDown;
    const bool horizontal = axis == k_navLeft || axis == k_navRight;
    const bool currentHorizontal = navigationAxis == k_navLeft || navigationAxis == k_navRight;
    const bool currentVertical = navigationAxis == k_navUp || navigationAxis == k_navDown;
    if ((horizontal && !currentHorizontal) || (!horizontal && !currentVertical)) {
        navigationOrigin = f;
        navigationAxis = axis;
    }
    const QV_Rect& fb = f->bounds;
    QV_Rect band = navigationOrigin->bounds;
    if (horizontal) {
        // The band reaches 1000 units beyond the focus control's edge. Its cross extent comes from
        // the run's origin, widened by a quarter on each side: an origin at y 100 with height 40
        // gives a band from y 90 to 150. A horizontal run therefore stays on the first control's
        // row.
        band.x = axis == k_navLeft ? fb.x - 1000.0f : fb.x + fb.width;
        band.width = 1000.0f;
        band.y -= band.height / 4.0f;
        band.height *= 1.5f;
    } else {
        band.y = axis == k_navUp ? fb.y - 1000.0f : fb.y + fb.height;
        band.height = 1000.0f;
        band.x -= band.width / 4.0f;
        band.width *= 1.5f;
    }
    const QV_Point centre{fb.x + fb.width / 2.0f, fb.y + fb.height / 2.0f};
    QV_ViewControl* best = nullptr;
    float bestDistance = 0.0f;
    findNearest(rootPane, f, band, centre, &best, &bestDistance);
    if (!best) {
        // When no candidate lies in the band, the arrow key goes to the primary control instead.
        passKeyToPrimaryControl(code, modifiers);
        return;
    }
    const QV_Point target{best->bounds.x + best->bounds.width / 2.0f, best->bounds.y + best->bounds.height / 2.0f};
    // The focus goes to the control hit at the nearest candidate's centre, which can differ from
    // the candidate itself when controls overlap.
    QV_ViewControl* hit = rootPane->getControlInPoint(target, false, nullptr);
    if (!hit) return;
    QV_STD::debugPrint("nearest is %s", hit->name);
    // The newly reached control's parameter is sent its own current value through
    // setParameterFromView.
    if (hit->getNumPorts() > 0 && hit->getPort(0) && hit->getPort(0)->parameter && editorInterface) {
        const int32_t index = hit->getPort(0)->parameter->ParamID;
        if (void* value = editorInterface->getParameterValue(index))
            editorInterface->setParameterFromView(index, value);
    }
    setFocusControl(hit);
    hit->invalidate();
}

void QV_ViewMan::findNearest(QV_ViewControl* from, QV_ViewControl* focus, const QV_Rect& band, const QV_Point& centre,
                             QV_ViewControl** best, float* bestDistance)
{
    // Candidates must be visible, accept the key focus and have their centre in the band. Children
    // are searched only under visible controls.
    for (QV_ViewControl* c = from; c; c = c->getNextSiblingControl()) {
        const bool shown = c->isVisible(true);
        if (shown && c != focus && c->acceptsKeyFocus()) {
            const QV_Point m{c->bounds.x + c->bounds.width / 2.0f, c->bounds.y + c->bounds.height / 2.0f};
            if (pointInRect(m, band)) {
                const float d = std::hypot(m.x - centre.x, m.y - centre.y);
                // Distances are measured between centres. On a tie the control found first in tree
                // order wins, because only a strictly shorter distance replaces it.
                if (!*best || d < *bestDistance) {
                    *best = c;
                    *bestDistance = d;
                }
            }
        }
        if (shown) findNearest(c->getFirstChildControl(), focus, band, centre, best, bestDistance);
    }
}

// This is the port-0 parameter of the last control clicked that had one; handleMouseDown sets it.
params_Info* QV_ViewMan::getLastClickedParameter() { return lastClickedParameter; }

bool QV_ViewMan::isLiveScaleOn() { return liveScale; }

bool QV_ViewMan::isFirstClickOn() { return firstClick; }

void QV_ViewMan::setLiveScale(bool on) { liveScale = on; }

// handleMouseDown reads this flag, and the skin editor's 'f' key toggles it.
void QV_ViewMan::setFirstClick(bool on) { firstClick = on; }

// This is true only while handleMouseDown clones the selection head with Alt held.
bool QV_ViewMan::isCloneWithControl() { return cloneWithControl; }

int32_t QV_ViewMan::getCloneMode() { return cloneMode; }

void QV_ViewMan::setCloneMode(int32_t mode) { cloneMode = mode; }
