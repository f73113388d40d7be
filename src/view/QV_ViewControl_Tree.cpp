// The control tree: children, visibility by layer, redraw rectangles, tree
// drawing, the three hit tests, outlines, the timer and display chains and
// the collection of the controls' GUI preferences.
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_ViewControl_Tree.h"
#include "view/QV_View_ControlsRegistrar.h"

namespace {

// Edges count as inside: the rect {10, 10, 20, 20} contains both (10, 10) and (30, 30).
bool containsPoint(const QV_Rect& r, const QV_Point& p)
{
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// No width or no height (or a negative one).
bool isEmptyArea(const QV_Rect& r) { return !(r.width > 0) || !(r.height > 0); }

// Touching rectangles overlap.
bool overlaps(const QV_Rect& a, const QV_Rect& b)
{
    // Edges that touch count as overlap: {0, 0, 10, 10} and {10, 0, 5, 5} overlap because 10 <= 10
    // + 0 and 10 <= 0 + 10.
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// The section a preference definition of the control is stored under, or
// null when the definition is skipped.
const char* preferenceSection(QV_ViewControl* control, const QV_PreferenceDefinition* definition)
{
    // Type 0 is stored under the control's own name, so each instance has its own value. Type 1 is
    // stored under the type name, so all controls of that type share the value. Any other type, or
    // a control without type info, is skipped.
    if (definition->type == 0) return control->name;
    if (definition->type == 1) {
        const ControlTypeInfo* type = control->getControlTypeInfo();
        return type ? type->typeName : nullptr;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Children and visibility
// ---------------------------------------------------------------------------

void QV_ViewControl::addChildControl(QV_ViewControl* child, int32_t mask, bool relative)
{
    if (!child) return;
    addChild(child);
    // With relative, the child's bounds are taken from this control's top-left: with the parent at
    // (100, 50), a child at (5, 5) moves by (100, 50).
    if (relative) child->moveBy(QV_Point{bounds.x, bounds.y});
    child->setLayerMask(mask);
    // The child is registered with the view manager before its visibility is set. Without a view
    // manager it is only linked into the tree.
    if (QV_ViewMan* vm = getViewManager()) vm->registerControl(child, true);
    // The child takes this control's visibility on every layer, together with its own subtree but
    // not its siblings.
    child->setVisible(visible, k_allLayers, false);
}

void QV_ViewControl::setVisible(bool show, int32_t mask, bool withSiblings)
{
    // Only a control whose layer mask shares a bit with mask changes. The sibling walk and the
    // final invalidate still run for one that does not.
    if ((mask & layerMask) != 0) {
        // Invalidate returns early once visible is false, so a control being hidden marks its old
        // area here, before the flag drops.
        if (visible && !show) invalidate();
        controlFlags &= ~k_ctrlSelected;
        visible = show;
        // The first child is passed withSiblings, so the whole subtree follows on all layers,
        // whatever the children's own masks.
        if (QV_ViewControl* child = getFirstChildControl()) child->setVisible(show, k_allLayers, true);
    }
    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->setVisible(show, mask, true);
    // After a show this marks the new area. After a hide it does nothing, because the control is
    // no longer visible.
    invalidate();
}

bool QV_ViewControl::isVisible(bool forHitTest) const
{
    // A control flagged hidden-from-hits is still drawn; only hit tests that pass forHitTest skip
    // it.
    if (forHitTest && (controlFlags & k_ctrlHiddenFromHits)) return false;
    return visible;
}

// ---------------------------------------------------------------------------
// Redraw rectangles
// ---------------------------------------------------------------------------

void QV_ViewControl::getRedrawRect(QV_Rect* out)
{
    // In edit mode the area also covers every descendant's bounds, so child handles that lie
    // outside this control are repainted too.
    if (isInEditMode()) {
        *out = bounds;
        if (QV_ViewControl* child = getFirstChildControl()) {
            QV_Rect children = bounds;
            child->getTotalBounds(&children, true);
            out->unite(children);
        }
        return;
    }
    QV_ViewControl* parent = getParentControl();
    if (!parent) {
        *out = bounds;
        return;
    }
    // Clipping to a container parent: with the parent at {0, 0, 100, 100} and r at {-10, 20, 30,
    // 30}, the clipped rect is {0, 20, 20, 30}. If nothing is left, the result is a zero-size rect
    // at the control's origin.
    QV_Rect r = getPaintBounds();
    if (parent->isContainer()) {
        const QV_Rect& p = parent->bounds;
        if (r.x < p.x) {
            r.width -= p.x - r.x;
            r.x = p.x;
        }
        if (r.y < p.y) {
            r.height -= p.y - r.y;
            r.y = p.y;
        }
        if (r.x + r.width > p.x + p.width) r.width = p.x + p.width - r.x;
        if (r.y + r.height > p.y + p.height) r.height = p.y + p.height - r.y;
        if (r.width <= 0 || r.height <= 0) r = QV_Rect{bounds.x, bounds.y, 0, 0};
    }
    *out = r;
}

void QV_ViewControl::invalidate()
{
    // Hidden controls and controls without a view manager never request a repaint.
    if (!visible) return;
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    QV_Rect r;
    getRedrawRect(&r);
    // Outside edit mode an empty redraw rect is dropped. In edit mode it is always passed on.
    if (isInEditMode() || (r.width > 0 && r.height > 0)) vm->invalidateRect(&r);
}

void QV_ViewControl::getTotalBounds(QV_Rect* out, bool accumulate)
{
    // Without accumulate, out is reset to the own bounds and siblings are not walked. With
    // accumulate, the bounds are added to out and every later sibling adds its own.
    if (!accumulate)
        *out = bounds;
    else
        out->unite(bounds);
    // Children are included only when this control reports edit mode.
    if (isInEditMode())
        if (QV_ViewControl* child = getFirstChildControl()) child->getTotalBounds(out, true);
    if (accumulate)
        if (QV_ViewControl* next = getNextSiblingControl()) next->getTotalBounds(out, true);
}

void QV_ViewControl::getTopLayerRect(QV_Rect* out) { *out = bounds; }

void QV_ViewControl::mouseWheel(int32_t direction, int32_t modifiers)
{
    // The wheel bubbles up the parent chain, and a root control drops it.
    if (QV_ViewControl* parent = getParentControl()) parent->mouseWheel(direction, modifiers);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_ViewControl::drawOutline(QV_Context* context, bool fill, QV_Colour* strokeColour, QV_Colour* fillColour)
{
    if (!context) return;
    // The outline is inset by one pixel on each side; the frame and circle are drawn with width 2.
    const QV_Rect r{bounds.x + 1, bounds.y + 1, bounds.width - 2, bounds.height - 2};
    if (hasRoundOutline()) {
        // The radius is half the inset rect's smaller side, minus one: bounds of 40 by 30 give an
        // inset rect of 38 by 28, and 28 / 2 - 1 = 13.
        const float radius = (r.width < r.height ? r.width : r.height) / 2 - 1;
        const QV_Point centre{r.x + r.width / 2, r.y + r.height / 2};
        if (fill) {
            if (fillColour) context->setPaintColour(fillColour);
            // The fill is a full 0 to 360 degree arc from radius 0, drawn before the stroke so the
            // ring stays visible on top.
            context->drawArc(centre, 0, radius, 0, 360, 0);
        }
        if (strokeColour) context->setPaintColour(strokeColour);
        context->strokeCircle(centre, radius, 2);
        return;
    }
    if (fill) {
        if (fillColour) context->setPaintColour(fillColour);
        context->fillRect(r);
    }
    if (strokeColour) context->setPaintColour(strokeColour);
    context->frameRect(r, 2);
}

void QV_ViewControl::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings)
{
    QV_ViewControl* c = this;
    if (c->isContainer() && isEmptyArea(c->bounds) && !c->isInEditMode()) {
        // An empty container shows nothing: its children would draw
        // outside it, unclipped.
    } else if (c->isVisible(true) && overlaps(c->bounds, dirty)) {
        // A control may push a clip for its children in draw and pop it
        // in drawLockIndicator; a pass without overlays never calls the
        // second, so the walk closes what the control left open.
        const int32_t clipDepth = context->getClipDepth();
        // A null font is set before draw and again before the lock indicator, so neither draws
        // with whatever font the previous control or a child left set.
        context->setFont(nullptr);
        // drawIt and overlay select the passes: content only, edit overlay only, or both.
        if (drawIt) c->draw(context);
        if (overlay) c->drawOverlay(context);
        // Children draw after the control and its overlay but before the lock indicator, which
        // therefore lies on top of them.
        if (QV_ViewControl* child = c->getFirstChildControl()) child->drawTree(context, dirty, drawIt, overlay, true);
        context->setFont(nullptr);
        if (overlay) c->drawLockIndicator(context);
        while (context->getClipDepth() > clipDepth) context->popClip();
    } else if (c->visible && (c->isInEditMode() || !c->isContainer())) {
        // Children may lie outside a non-container's bounds.
        if (QV_ViewControl* child = c->getFirstChildControl()) child->drawTree(context, dirty, drawIt, overlay, true);
    }
    // Only the call that receives withSiblings walks the siblings, and each sibling it reaches is
    // called with false, so none walks the chain again.
    if (!withSiblings) return;
    // Each later sibling draws through its own drawTree (panes with
    // off-screen images or levels, filters), one after the other rather than
    // nested, so long sibling chains do not deepen the stack.
    for (QV_ViewControl* next = getNextSiblingControl(); next; next = next->getNextSiblingControl())
        next->drawTree(context, dirty, drawIt, overlay, false);
}

void QV_ViewControl::drawAll(QV_Context* context, bool withSiblings)
{
    // Unlike drawTree, this draws every control, with no visibility, empty-container or dirty-rect
    // test. The clip depth is still restored per control.
    for (QV_ViewControl* c = this; c; c = withSiblings ? c->getNextSiblingControl() : nullptr) {
        const int32_t clipDepth = context->getClipDepth();
        c->draw(context);
        if (QV_ViewControl* child = c->getFirstChildControl()) child->drawAll(context, true);
        while (context->getClipDepth() > clipDepth) context->popClip();
        if (!withSiblings) break;
    }
}

// ---------------------------------------------------------------------------
// Hit tests
// ---------------------------------------------------------------------------

QV_ViewControl* QV_ViewControl::getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best)
{
    QV_ViewMan* vm = getViewManager();
    // A missing view manager or a null control ranks -1, so any real control wins a tie against no
    // best.
    auto topIndex = [vm](QV_ViewControl* c) { return (vm && c) ? vm->getTopLayerIndex(c) : -1; };
    const bool inside = containsPoint(bounds, point);
    // B is the level of the best match from earlier siblings; 0 when there is none.
    const int32_t B = best ? best->getLevel() : 0;
    const int32_t myLevel = getLevel();

    if (QV_ViewControl* next = getNextSiblingControl()) {
        // A later sibling is drawn over this one, so the last match wins,
        // except that a control of a higher level beats those below it. A
        // control of level 0 takes over only from a best of level 0: an
        // earlier control of a higher level keeps winning.
        QV_ViewControl* candidate = best;
        // Example: with a best of level 2, a control of level 1 is not taken. A level-2 control is
        // taken only if the view manager gives it a higher top-layer index than the best.
        if (isVisible(true) && inside &&
            ((myLevel == 0 && B == 0) || myLevel > B ||
             (myLevel == B && myLevel != 0 && topIndex(this) > topIndex(best))))
            candidate = this;
        // A hit from any later sibling is final. This control tests itself and its children only
        // when all later siblings miss, and then against the original best rather than the
        // candidate.
        if (QV_ViewControl* found = next->getControlInPoint(point, relative, candidate)) return found;
    }
    // A control hidden from hits hides its whole subtree from this test.
    if (!isVisible(true)) return nullptr;
    // relative only prints a debug line; the point is compared with bounds unchanged.
    if (relative) QV_STD::debugPrint("getControlInPoint RELATIVE");
    QV_ViewControl* child = getFirstChildControl();
    // A point outside the bounds still reaches the children in edit mode, since children may lie
    // outside their parent there.
    if (!inside && (!child || !isInEditMode())) return nullptr;
    // A control of higher level that does not beat the best yields nothing, outside edit mode.
    if (myLevel != 0 && myLevel <= B && !(myLevel == B && topIndex(this) > topIndex(best)) && !isInEditMode())
        return nullptr;
    QV_ViewControl* result = nullptr;
    if (child) {
        // Children are searched from scratch, with no best.
        result = child->getControlInPoint(point, relative, nullptr);
    } else if (myLevel == 0) {
        QV_ViewControl* parent = getParentControl();
        const int32_t parentLevel = parent ? parent->getLevel() : 0;
        if (parentLevel < B || (parentLevel == B && best && topIndex(best) > topIndex(parent))) result = best;
    }
    // When nothing deeper wins, the control itself is the hit if it contains the point.
    if (!result && inside) result = this;
    return result;
}

QV_ViewControl* QV_ViewControl::findSiblingInPoint(const QV_Point& point)
{
    // The walk starts at the previous sibling and moves forward, so it checks that sibling, this
    // control and all later ones. It answers the first visible one containing the point, and null
    // when there is no previous sibling.
    QV_Tree* previous = prevSibling;
    if (!previous) return nullptr;
    for (QV_Tree* node = previous; node; node = node->nextSibling) {
        // Tree nodes that are not controls are skipped.
        auto* c = dynamic_cast<QV_ViewControl*>(node);
        if (c && c->isVisible(true) && containsPoint(c->bounds, point)) return c;
    }
    return nullptr;
}

QV_ViewControl* QV_ViewControl::getControlBelow(const QV_Point& point)
{
    // Only earlier siblings, the ones drawn beneath, are walked, nearest first. isVisible(false)
    // keeps controls that are hidden from hits.
    for (QV_Tree* node = prevSibling; node; node = node->prevSibling) {
        auto* c = dynamic_cast<QV_ViewControl*>(node);
        if (c && c->isVisible(false) && containsPoint(c->bounds, point)) return c;
    }
    return nullptr;
}

QV_ViewControl* QV_ViewControl::getControlInRect(const QV_Rect& rect, bool relative)
{
    for (QV_ViewControl* c = this; c; c = c->getNextSiblingControl()) {
        if (!c->isVisible(true)) continue;
        QV_Rect mine = c->bounds;
        // In edit mode the test area grows to include the children's bounds, but not the
        // siblings'.
        if (c->isInEditMode()) c->getTotalBounds(&mine, false);
        if (relative) QV_STD::debugPrint("getControlInRect RELATIVE");
        if (!overlaps(mine, rect)) continue;
        // The deepest overlapping descendant is preferred. If no child overlaps, the control
        // itself is answered.
        if (QV_ViewControl* child = c->getFirstChildControl())
            if (QV_ViewControl* deeper = child->getControlInRect(rect, relative)) return deeper;
        return c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Timer and display chains
// ---------------------------------------------------------------------------

bool QV_ViewControl::isTimerActive() const { return (getFlags() & k_guiFlagTimerChain) != 0; }

void QV_ViewControl::setTimerActive(bool on)
{
    // The view manager is asked to update the timer chain only when the state really changes.
    const bool active = isTimerActive();
    if (on == active) return;
    if (on)
        messageMask |= k_guiFlagTimerChain;
    else
        messageMask &= ~k_guiFlagTimerChain;
    if (QV_ViewMan* vm = getViewManager()) vm->requestTimerChainUpdate();
}

// ---------------------------------------------------------------------------
// Preferences
// ---------------------------------------------------------------------------

void QV_ViewControl::collectPreferences(bool withSiblings, std::vector<const QV_PreferenceDefinition*>& list)
{
    // With withSiblings, every later sibling and its subtree are visited. Controls without a view
    // manager contribute nothing.
    for (QV_ViewControl* c = this; c; c = withSiblings ? c->getNextSiblingControl() : nullptr) {
        QV_ViewMan* vm = c->getViewManager();
        std::vector<const QV_PreferenceDefinition*> own;
        c->getPreferenceDefinitions(own);
        for (const QV_PreferenceDefinition* d : own) {
            if (!d || !vm) continue;
            const char* section = preferenceSection(c, d);
            if (!section) continue;
            // A preference with no stored value gets its definition's default before the GUI info
            // and the listener are set up.
            if (!vm->getPreference(section, d->name, d->id))
                vm->setPreference(section, d->name, d->defaultValue, d->id, d->type, false);
            bool listed = false;
            // Duplicates are found by pointer, so a definition shared by many controls is listed
            // once. Two distinct definitions with the same name both appear.
            for (const QV_PreferenceDefinition* e : list) listed = listed || e == d;
            if (!listed) list.push_back(d);
            vm->setPreferenceGUIInfo(section, d->name, d->id, d);
            // Only controls that report handling the name are registered for its changes.
            if (c->isPreferenceHandled(d->name)) vm->registerPreferenceListener(section, d->name, d->id, c);
        }
        if (QV_ViewControl* child = c->getFirstChildControl()) child->collectPreferences(withSiblings, list);
        if (!withSiblings) break;
    }
}

// The mirror of collectPreferences: it removes only the listeners, and stored values and GUI info
// stay.
void QV_ViewControl::unregisterFromPreferences(bool withSiblings)
{
    for (QV_ViewControl* c = this; c; c = withSiblings ? c->getNextSiblingControl() : nullptr) {
        QV_ViewMan* vm = c->getViewManager();
        std::vector<const QV_PreferenceDefinition*> own;
        c->getPreferenceDefinitions(own);
        for (const QV_PreferenceDefinition* d : own) {
            if (!d || !vm) continue;
            const char* section = preferenceSection(c, d);
            if (!section || !c->isPreferenceHandled(d->name)) continue;
            QV_STD::debugPrint("unregister %s from prefs", c->name);
            vm->unregisterPreferenceListener(section, d->name, d->id, c);
        }
        if (QV_ViewControl* child = c->getFirstChildControl()) child->unregisterFromPreferences(withSiblings);
        if (!withSiblings) break;
    }
}

// ---------------------------------------------------------------------------
// Tree helpers
// ---------------------------------------------------------------------------

QV_ViewControl* findParentRack(QV_ViewControl* control)
{
    // The search starts at the parent and stops with null at the first ancestor without type info,
    // even if a rack lies above it.
    for (QV_ViewControl* p = control ? control->getParentControl() : nullptr; p; p = p->getParentControl()) {
        const ControlTypeInfo* type = p->getControlTypeInfo();
        if (!type) return nullptr;
        if (std::strcmp(type->typeName, "Rack") == 0) return p;
    }
    return nullptr;
}

void collectControlsOnTop(QV_ViewControl* control, std::vector<QV_ViewControl*>& list, int32_t level)
{
    if (!control) return;
    QV_ViewMan* vm = control->getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    // A control counts when it is visible, its level is at most the given level, and the root's
    // hit test at its centre answers the control itself. Bounds of {10, 20, 40, 30} are tested at
    // (30, 35).
    if (root && control->isVisible() && control->getLevel() <= level) {
        const QV_Rect& b = control->bounds;
        const QV_Point centre{b.x + b.width / 2, b.y + b.height / 2};
        if (root->getControlInPoint(centre, false, nullptr) == control) list.push_back(control);
    }
    // The subtree is walked whether or not the control itself was listed.
    for (QV_ViewControl* child = control->getFirstChildControl(); child; child = child->getNextSiblingControl())
        collectControlsOnTop(child, list, level);
}

namespace {

// Threads the controls that `wanted` takes through their `link` field, depth
// first from start; answers the new tail.
QV_ViewControl* collectChain(QV_ViewControl* start, QV_ViewControl* tail, QV_ViewControl** head,
                             QV_ViewControl* QV_ViewControl::*link, bool (*wanted)(QV_ViewControl*))
{
    // The order is depth first, with a parent before its children. The tail is threaded through
    // the calls, so one chain grows across the whole tree.
    for (QV_ViewControl* c = start; c; c = c->getNextSiblingControl()) {
        if (wanted(c)) {
            // Each taken control's link is cleared before it is appended, so the last one ends the
            // chain with null.
            c->*link = nullptr;
            // head is written only for the first control taken, when no tail was passed in.
            if (tail)
                tail->*link = c;
            else
                *head = c;
            tail = c;
        }
        if (QV_ViewControl* child = c->getFirstChildControl()) tail = collectChain(child, tail, head, link, wanted);
    }
    return tail;
}

// Controls in edit mode are left out of the timer chain, even when they carry the timer flag.
bool wantsTimer(QV_ViewControl* c) { return !c->isInEditMode() && (c->getFlags() & k_guiFlagTimerChain); }

bool wantsDisplay(QV_ViewControl* c) { return (c->getFlags() & k_guiFlagDisplayChain) != 0; }

} // namespace

QV_ViewControl* collectTimerChain(QV_ViewControl* start, QV_ViewControl* tail, QV_ViewControl** head)
{
    return collectChain(start, tail, head, &QV_ViewControl::nextInTimerChain, &wantsTimer);
}

QV_ViewControl* collectDisplayChain(QV_ViewControl* start, QV_ViewControl* tail, QV_ViewControl** head)
{
    return collectChain(start, tail, head, &QV_ViewControl::nextInDisplayChain, &wantsDisplay);
}

void runTimerChain(QV_ViewControl* head)
{
    QV_ViewControl* c = head;
    if (!c) return;
    // inTimerCall stays set until the rest of the chain has run. A chain that leads back to a
    // control, or a timer that runs a chain holding its own control, stops there with a message.
    if (c->inTimerCall) {
        QV_STD::debugPrint("circular timer!");
        return;
    }
    c->inTimerCall = true;
    c->timer();
    // The recursion uses one stack frame per control in the chain.
    runTimerChain(c->nextInTimerChain);
    c->inTimerCall = false;
}
