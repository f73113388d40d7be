/*
 * Holds the root view's edit-mode drawing, grid snapping, inspector binding and message handling,
 * and two view-manager methods that depend on it. QV_ViewMan::snapToGrid zeroes the offset and
 * then asks the current root view. QV_ViewMan::createRootView first drops every view-manager
 * pointer that could reach into the old tree, then announces, detaches and deletes the old root.
 * After that it places a fresh root first in the root pane. The inspector fields keep the
 * addresses of this view's int fields, so the destructor unbinds them before those fields go.
 */
#include "view/QV_RootView.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Context.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_IEditMenus.h"

namespace {

// The single value type shared by the five typed preference ports below.
const int32_t k_integerTypes[] = {k_int};

// Preference ports the root view listens to.
const QV_PortDefinition k_rootListeners[] = {
    {0, "Gamma", 1, k_integerTypes},        {1, "FontGamma", 1, k_integerTypes}, {2, "FontWeight", 1, k_integerTypes},
    {3, "FontRenderer", 1, k_integerTypes}, {4, "FontFace", 1, k_integerTypes},  {5, "GridSize", 0, nullptr},
};

constexpr int32_t k_msgGridSwitch = 52;
constexpr int32_t k_msgWriteProperties = 30;

// Snapping reaches this far past a grid line.
constexpr int32_t k_snapReach = 8;

// The offset that brings one coordinate onto the grid line it lies just
// past (away from 0), or 0.
bool snapCoordinate(float v, int32_t spacing, float* offset)
{
    // Remainder past the nearest grid line toward 0; for example v = 47, spacing 20 gives
    // trunc(2.35) = 2 and r = 7, so the offset is -7 (onto 40), while v = -47 gives r = -7 and
    // offset 7 (onto -40). With v = 49, r = 9 does not snap.
    const float r = v - std::trunc(v / static_cast<float>(spacing)) * static_cast<float>(spacing);
    if (std::fabs(r) < static_cast<float>(k_snapReach)) {
        *offset = -r;
        return true;
    }
    return false;
}

// Walks up the parent chain from control, so the subtree's root itself counts and a null control
// answers false.
bool isInside(QV_ViewControl* control, QV_ViewControl* subtree)
{
    for (QV_ViewControl* c = control; c; c = c->getParentControl()) {
        if (c == subtree) return true;
    }
    return false;
}

// Indexed by gridShown (0 or 1) for the grid switch field.
const char k_gridSwitchNames[2][32] = {"off", "on"};

} // namespace

// The order gives each cloningMode value its name; the menu's Cloning submenu lists them in this
// order.
const char QV_RootView::k_cloningNames[k_numCloningModes][32] = {
    "empty instance", "Param +1",  "Param +2",  "Param +3",  "Param +4",  "Param +5",
    "Param +6",       "Param +7",  "Param +8",  "Param +9",  "Param +10", "Param +11",
    "Param +12",      "Param +13", "Param +14", "Param +15", "Param +16", "next Module"};

QV_RootView::QV_RootView(QV_ViewMan* vm, const QV_Rect& rect)
    : QV_ViewControl(vm, rect), gridSpacing(20), gridShown(0), cloningMode(0), cloneArrayCount(8), transformX(0),
      transformY(0), transformWidth(100), transformHeight(100)
{
    // The 6 is the number of rows in k_rootListeners.
    initControl(0, 0, nullptr, 6, k_rootListeners, 0, nullptr, 0, nullptr, false);
    setName("root");
    container = true;
    controlFlags |= k_ctrlEditMode | k_ctrlPositionLocked | k_ctrlMoveOnly;
}

QV_RootView::~QV_RootView()
{
    // The inspector's fields hold addresses of the fields below.
    QV_unbindEditMenus(getHost(), this);
}

void QV_RootView::bindInspectorFields()
{
    // A name that is not found, or that names a widget of another type, is skipped without notice.
    const auto bind = [this](const char* fieldName, const char* title, int32_t* value, const char(*names)[32],
                             int32_t minimum, int32_t maximum) {
        if (auto* field = dynamic_cast<QV_View_IEditMenus*>(findByName(fieldName)))
            field->editValue(this, title, value, names, minimum, maximum);
    };
    // These bounds match setGridSpacing's clamp and the menu's 8px..32px list.
    bind("*i*GridMenu", "Grid px", &gridSpacing, nullptr, 8, 32);
    bind("*i*GridSwitch", "show Grid", &gridShown, k_gridSwitchNames, 0, 1);
    bind("*i*TF_x", nullptr, &transformX, nullptr, -100, 100);
    bind("*i*TF_y", nullptr, &transformY, nullptr, -100, 100);
    bind("*i*TF_w", nullptr, &transformWidth, nullptr, 25, 400);
    bind("*i*TF_h", nullptr, &transformHeight, nullptr, 25, 400);
    bind("*i*CloneMode", nullptr, &cloningMode, k_cloningNames, 0, k_numCloningModes - 1);
    bind("*i*CloneArray", nullptr, &cloneArrayCount, nullptr, 2, 16);
}

void QV_RootView::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    QV_ViewMan* vm = getViewManager();
    // Outside edit mode the property lines are written to the FILE* in data; the base class still
    // gets the message afterwards.
    if (message == k_msgWriteProperties && !(controlFlags & k_ctrlEditMode) && data) {
        writePropertyLines(static_cast<FILE*>(data));
        QV_STD::debugPrint("RootControl outputs properties anyway :-p");
    } else if (message == k_msgGridSwitch) {
        // Toggles and reports through feedback record 0, for example tag "Grid ON" and text "pix:
        // 20".
        setGridShown(!isGridShown());
        if (QV_FeedbackRecord* fb = vm ? vm->getFeedbackRecord(0) : nullptr) {
            fb->source = this;
            QV_STD::copyText(fb->tag, sizeof fb->tag, isGridShown() ? "Grid ON" : "Grid OFF");
            std::snprintf(fb->text, sizeof fb->text, "pix: %.0f", static_cast<double>(gridSpacing));
            vm->publishFeedback(0, 0);
        }
    } else if (message == k_msgViewInitialized) {
        // The fields are looked up by name when this message arrives, so binding waits for it.
        bindInspectorFields();
    } else if (message == k_msgFieldEdited) {
        // A field wrote the cloning mode or the grid: the view manager and
        // the drawing follow.
        if (vm && vm->getCloneMode() != cloningMode) vm->setCloneMode(cloningMode);
        // Redraw after any field edit, since the grid or transform fields may have changed.
        invalidate();
    }
    // Every message, handled above or not, still reaches the base class.
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

void QV_RootView::colourChanged(int32_t /*listener*/, const void* /*value*/) { invalidate(); }

void QV_RootView::drawOverlay(QV_Context* context)
{
    if (!context || !(controlFlags & k_ctrlEditMode)) return;
    // The half-unit inset and one-unit shrink keep the one-unit frame on pixel centres inside the
    // bounds.
    const QV_Rect r{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f};
    context->setColourPacked(0xe0e0e0ffu);
    context->fillRect(r);
    context->setColourPacked(0x0000ff60u);
    context->frameRect(r, 1.0f);
}

void QV_RootView::drawLockIndicator(QV_Context* context)
{
    // Requiring spacing of at least 1 keeps the divisions below from dividing by zero.
    if (!context || !(controlFlags & k_ctrlEditMode) || !gridShown || gridSpacing < 1) return;
    const float s = static_cast<float>(gridSpacing);
    // For example, width 300 at spacing 20 gives 15 columns; lines are drawn for i = 1..14, so
    // neither edge gets one, and every fourth line takes a different colour.
    const int32_t columns = static_cast<int32_t>(bounds.width / s);
    const int32_t rows = static_cast<int32_t>(bounds.height / s);
    for (int32_t i = 1; i < columns; ++i) {
        context->setColourPacked(i % 4 == 0 ? 0xa080ff80u : 0xa080ff30u);
        const float x = bounds.x + 0.5f + static_cast<float>(i) * s;
        context->drawLine(QV_Point{x, bounds.y}, QV_Point{x, bounds.y + bounds.height}, 1.0f);
    }
    for (int32_t i = 1; i < rows; ++i) {
        context->setColourPacked(i % 4 == 0 ? 0xa080ff80u : 0xa080ff30u);
        const float y = bounds.y + 0.5f + static_cast<float>(i) * s;
        context->drawLine(QV_Point{bounds.x, y}, QV_Point{bounds.x + bounds.width, y}, 1.0f);
    }
}

bool QV_RootView::snapToGrid(const QV_Point& point, QV_Point* offset)
{
    // Offsets are not cleared here, so an axis that does not snap keeps what the caller stored;
    // the view manager zeroes both first.
    if (!gridShown || gridSpacing < 1 || !offset) return false;
    // Both axes are evaluated, without short-circuiting, so each snaps on its own.
    const bool sx = snapCoordinate(point.x, gridSpacing, &offset->x);
    const bool sy = snapCoordinate(point.y, gridSpacing, &offset->y);
    return sx || sy;
}

int32_t QV_RootView::getCloningMode() const { return cloningMode; }

void QV_RootView::setGridShown(bool on)
{
    gridShown = on ? 1 : 0;
    invalidate();
}

void QV_RootView::setGridSpacing(int32_t spacing)
{
    // Clamps into 8..32, so 40 becomes 32 and 3 becomes 8; a hidden grid needs no redraw.
    if (spacing < 8) spacing = 8;
    if (spacing > 32) spacing = 32;
    gridSpacing = spacing;
    if (gridShown) invalidate();
}

void QV_RootView::setCloningMode(int32_t mode)
{
    // Modes outside 0..17 are ignored; a valid one is also handed to the view manager.
    if (mode < 0 || mode >= k_numCloningModes) return;
    cloningMode = mode;
    if (QV_ViewMan* vm = getViewManager()) vm->setCloneMode(mode);
}

// ---------------------------------------------------------------------------
// The view manager's side
// ---------------------------------------------------------------------------

void QV_ViewMan::snapToGrid(const QV_Point& point, QV_Point* offset)
{
    // Zeroing first means that a missing root view or a hidden grid yields (0, 0).
    if (!offset) return;
    *offset = QV_Point{0.0f, 0.0f};
    if (rootView) rootView->snapToGrid(point, offset);
}

void QV_ViewMan::createRootView()
{
    // rootView still points at the old tree while the pointers into it are cleared below.
    QV_RootView* old = rootView;
    // Nothing may keep pointing into the tree about to go: a wheel gesture
    // still open ends now (the host sees its gesture closed), text input
    // stops, and the controls the events and the idle tick would reach next
    // are forgotten.
    if (wheelGestureControl) {
        // The field is cleared before the call so it no longer names the control while its edit
        // ends.
        QV_ViewControl* c = wheelGestureControl;
        wheelGestureControl = nullptr;
        wheelGestureTicks = 0;
        c->endParameterEdit();
    }
    if (textInputControl || openTextInputs > 0) abortTextInput();
    if (undoHistory || openUndoStep) flushUndo();
    timerChain = nullptr;
    updateDisplayChain();
    // The top layer's readers walk the list to its first null, and its
    // scratch names controls by address: neither may keep the old tree's.
    if (topLayer)
        for (int32_t i = 0; i < k_maxTopLayer; ++i) topLayer[i] = nullptr;
    // The scratch is a raw array of k_maxTopLayer pointers, cleared bytewise.
    if (topLayerScratch) std::memset(topLayerScratch, 0, k_maxTopLayer * sizeof(QV_ViewControl*));
    topLayerCount = 0;
    mouseTracking = false;
    dragSelectActive = false;
    firstSelected = nullptr;
    navigationOrigin = nullptr;
    if (old) {
        // Only pointers into the old subtree are dropped; null pointers and controls elsewhere,
        // such as in the root pane, are kept.
        if (isInside(focusControl, old)) focusControl = nullptr;
        if (isInside(primaryControl, old)) primaryControl = nullptr;
        if (isInside(menuOwner, old)) menuOwner = nullptr;
        if (isInside(textInputControl, old)) textInputControl = nullptr;
        // Cleared before the teardown calls, so anything asking during them finds no root view;
        // snapToGrid then answers a zero offset.
        rootView = nullptr;
        old->announceGoing();
        old->detach();
        delete old;
    }
    // The error pane went with the tree, and its colours go with it.
    dropErrorPaneColours();
    // receiveMessage stores the root view as a feedback source, so both records could name the
    // deleted view.
    feedback[0].source = nullptr;
    feedback[1].source = nullptr;
    // A new skin starts without problems, and without the pane that listed them.
    skinProblems.clear();
    skinProblemTexts.clear();
    skinProblemsListed = 0;
    errorPaneShown = false;
    {
        // The two image-fault lists are cleared under the lock that guards them.
        std::lock_guard<std::mutex> lock(imageFaultLock);
        imageFaultsNoted.clear();
        imageFaultsPending.clear();
    }
    // Without a root pane the manager is left with no root view.
    if (!rootPane) return;
    auto* view = new QV_RootView(this, QV_Rect{0.0f, 0.0f, rootPane->bounds.width, rootPane->bounds.height});
    // The new root joins every layer and is moved first among the pane's children.
    rootPane->addChildControl(view, k_allLayers, true);
    view->moveToFirst();
    rootView = view;
    // The display chain is rebuilt now that the new tree is in place, and a timer chain update is
    // requested.
    updateDisplayChain();
    requestTimerChainUpdate();
}
