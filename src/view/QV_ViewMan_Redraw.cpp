// Redraw: the dirty-rectangle store and its merging, the drawing pass
// (snapping to device pixels, the bands around the excluded rectangle, the
// top layer), the GUI scale, the top-layer list and the chains.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Context.h"
#include "view/QV_ViewControl_Tree.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_dirtySlots = k_numDirtySlots;
// A union that adds less than this many square units is cheaper than a
// second drawing pass.
constexpr float k_mergeSlack = 500.0f;

float areaOf(const QV_Rect& r) { return r.width * r.height; }
bool isEmptySlot(const QV_Rect& r) { return areaOf(r) < 1.0f; }

bool meets(const QV_Rect& a, const QV_Rect& b)
{
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Cuts r to the root pane's bounds; false when less than one unit remains
// in either direction.
bool clipToRoot(QV_Rect* r, const QV_Rect& root)
{
    if (r->x < root.x) {
        r->width -= root.x - r->x;
        r->x = root.x;
    }
    if (r->y < root.y) {
        r->height -= root.y - r->y;
        r->y = root.y;
    }
    const float overX = (r->x + r->width) - (root.x + root.width);
    if (overX > 0) r->width -= overX;
    const float overY = (r->y + r->height) - (root.y + root.height);
    if (overY > 0) r->height -= overY;
    return r->width >= 1.0f && r->height >= 1.0f;
}

// One look at the eight slots for r. True when a slot was taken out and r
// (possibly grown) must be placed again.
bool placeDirtyRect(QV_Rect* slots, QV_Rect* r)
{
    const float A = areaOf(*r);
    int32_t cheapest = -1;
    float cheapestExtra = std::numeric_limits<float>::infinity();
    int32_t freeSlot = -1;
    for (int32_t i = 0; i < k_dirtySlots; ++i) {
        const QV_Rect S = slots[i];
        const float aS = areaOf(S);
        if (aS < 1.0f) {
            if (freeSlot < 0) freeSlot = i;
            continue;
        }
        QV_Rect U = S;
        U.unite(*r);
        const float aU = areaOf(U);
        if (aU == aS) return false; // already dirty
        if (aU == A) {              // r swallows the slot
            slots[i] = QV_Rect{};
            return true;
        }
        if (aU < A + aS + k_mergeSlack) { // the union costs little extra area
            slots[i] = QV_Rect{};
            *r = U;
            return true;
        }
        const float extra = aU - aS;
        if (extra < cheapestExtra) {
            cheapestExtra = extra;
            cheapest = i;
        }
    }
    if (cheapest < 0 || cheapestExtra > A) {
        if (freeSlot >= 0)
            slots[freeSlot] = *r;
        else if (cheapest >= 0)
            slots[cheapest].unite(*r);
        return false;
    }
    r->unite(slots[cheapest]);
    slots[cheapest] = QV_Rect{};
    return true;
}

// Grows r by one device pixel on each side, snapped to whole device pixels
// and cut to the editor (right and bottom at most the root's edge times s).
QV_Rect snapToDevice(const QV_Rect& r, float s, const QV_Rect& root)
{
    const float inv = 1.0f / s;
    float left = std::floor(r.x * s) - 1.0f;
    float top = std::floor(r.y * s) - 1.0f;
    float right = std::ceil((r.x + r.width) * s) + 1.0f;
    float bottom = std::ceil((r.y + r.height) * s) + 1.0f;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    const float maxRight = std::ceil((root.x + root.width) * s);
    const float maxBottom = std::ceil((root.y + root.height) * s);
    if (right > maxRight) right = maxRight;
    if (bottom > maxBottom) bottom = maxBottom;
    return QV_Rect{left * inv, top * inv, (right - left) * inv, (bottom - top) * inv};
}

// How a drawn area treats the top layer: not at all (bands of the dirty
// store), controls meeting the area plus those in edit mode (an area drawn at
// once), controls meeting the area each drawn on a fresh clip (the dirty
// store).
enum : int32_t { k_topLayerNone, k_topLayerWithEditing, k_topLayerReclip };

// The top-layer list and its scratch array: 1024 bytes each.
constexpr size_t k_topLayerBytes = 1024;

// The tree and, unless suppressed, the top layer into one area; then the
// area goes to the window.
void drawArea(QV_ViewMan& vm, QV_Context* context, const QV_Rect& area, int32_t topLayerMode)
{
    QV_ViewControl* root = vm.getRootPane();
    context->clipTo(area);
    root->drawTree(context, area, true, true, true);
    if (vm.topLayer && vm.topLayerSuppression == 0 && topLayerMode != k_topLayerNone) {
        for (int32_t i = 0; i < vm.topLayerCount; ++i) {
            QV_ViewControl* control = vm.topLayer[i];
            if (!control) continue;
            QV_Rect r;
            control->getTopLayerRect(&r);
            const bool editing = topLayerMode == k_topLayerWithEditing && control->isInEditMode();
            if (!meets(r, area) && !editing) continue;
            if (topLayerMode == k_topLayerReclip) context->clipTo(area);
            control->drawTopLayer(context, &area);
        }
    }
    context->blitToWindow(area, false);
}

// Draws r around the excluded rectangle: the bands above, below, left and
// right of it, each on its own clip, so the excluded area is never painted.
void drawAroundExcluded(QV_ViewMan& vm, QV_Context* context, const QV_Rect& r, int32_t topLayerMode)
{
    const QV_Rect& E = vm.excludedRect;
    const float s = vm.scale;
    // The last logical position of a band that ends before the edge e.
    auto nearEdge = [s](float e) { return (std::floor(e * s) - 1) / s; };
    QV_Rect partial = r;
    auto band = [&](const QV_Rect& b) {
        if (b.width <= 0 || b.height <= 0) return;
        context->pushClip();
        drawArea(vm, context, b, topLayerMode);
        context->popClip();
    };
    if (partial.y < E.y) {
        float nh = E.y - partial.y;
        if (nh > partial.height) {
            QV_STD::debugPrint("nh > partial.h");
            nh = partial.height;
        }
        // The window context's clip includes its far edge: the band stops
        // one device pixel before the excluded rectangle.
        band(QV_Rect{partial.x, partial.y, partial.width, nearEdge(E.y) - partial.y});
        partial.y += nh;
        partial.height -= nh;
    }
    if (partial.height > 0 && partial.y + partial.height > E.y + E.height) {
        float nh = partial.y + partial.height - (E.y + E.height);
        if (nh > partial.height) {
            QV_STD::debugPrint("nh > partial.h 2");
            nh = partial.height;
        }
        band(QV_Rect{partial.x, partial.y + partial.height - nh, partial.width, nh});
        partial.height -= nh;
    }
    if (partial.height <= 0) return;
    if (partial.x < E.x) {
        float nw = E.x - partial.x;
        if (nw > partial.width) {
            QV_STD::debugPrint("nw > partial.w");
            nw = partial.width;
        }
        band(QV_Rect{partial.x, partial.y, nearEdge(E.x) - partial.x, partial.height});
        partial.x += nw;
        partial.width -= nw;
    }
    if (partial.width > 0 && partial.x + partial.width > E.x + E.width) {
        float nw = partial.x + partial.width - (E.x + E.width);
        if (nw > partial.width) {
            QV_STD::debugPrint("nw > partial.h 2");
            nw = partial.width;
        }
        band(QV_Rect{partial.x + partial.width - nw, partial.y, nw, partial.height});
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Dirty rectangles
// ---------------------------------------------------------------------------

void QV_ViewMan::invalidateRect(const QV_Rect* rect)
{
    QV_ViewControl* root = getRootPane();
    if (!root) return; // nothing to draw into yet
    QV_Rect r = rect ? *rect : root->bounds;
    if (!clipToRoot(&r, root->bounds)) return;
    if (invalidateClip.width > 0) {
        r.intersect(invalidateClip);
        if (r.width <= 0 || r.height <= 0) return;
    }
    if (!dirty) {
        *dirtyRects[0] = r;
        dirty = true;
        return;
    }
    QV_Rect slots[k_dirtySlots];
    for (int32_t i = 0; i < k_dirtySlots; ++i) slots[i] = *dirtyRects[i];
    while (placeDirtyRect(slots, &r)) {}
    for (int32_t i = 0; i < k_dirtySlots; ++i) *dirtyRects[i] = slots[i];
}

void QV_ViewMan::setInvalidateClip(const QV_Rect* rect) { invalidateClip = rect ? *rect : QV_Rect{}; }

void QV_ViewMan::setExcludedRect(const QV_Rect* rect) { excludedRect = rect ? *rect : QV_Rect{}; }

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_ViewMan::draw(const QV_Rect* rect)
{
    const auto sinceStart = [this] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopWatchStart).count();
    };
    if (firstDrawTiming) QV_STD::debugPrint("time since ViewMan started %f", sinceStart());
    QV_Context* context = getContext();
    QV_ViewControl* root = getRootPane();
    if (!context || !root) return;
    const char* antialiasing = getStringPreference("AllViews", "Text Antialiasing", 0, "YES", 0);
    context->setTextOversampling(antialiasing && std::strcmp(antialiasing, "YES") == 0);
    context->beginPaint();
    const bool excluding = excludedRect.width > 0;
    if (rect) {
        if (!excluding || !meets(excludedRect, *rect))
            drawArea(*this, context, snapToDevice(*rect, scale, root->bounds), k_topLayerWithEditing);
        else
            drawAroundExcluded(*this, context, *rect, k_topLayerWithEditing);
    } else {
        int32_t drawn = 0;
        int32_t looked = 0;
        int32_t slot = nextDirtyToDraw;
        while (looked < k_dirtySlots && drawn < k_dirtySlots) {
            const QV_Rect r = *dirtyRects[slot];
            *dirtyRects[slot] = QV_Rect{};
            slot = (slot + 1) % k_dirtySlots;
            ++looked;
            if (isEmptySlot(r)) continue;
            if (!excluding || !meets(excludedRect, r)) {
                context->pushClip();
                drawArea(*this, context, snapToDevice(r, scale, root->bounds), k_topLayerReclip);
                context->popClip();
            } else {
                drawAroundExcluded(*this, context, r, k_topLayerNone);
            }
            ++drawn;
        }
        nextDirtyToDraw = slot;
    }
    context->endPaint();
    if (firstDrawTiming) {
        QV_STD::debugPrint("first draw time since ViewMan started %f", sinceStart());
        firstDrawTiming = false;
    }
}

void QV_ViewMan::redrawAll()
{
    if (QV_ViewControl* root = getRootPane()) {
        const QV_Rect whole = root->bounds;
        draw(&whole);
    }
}

// ---------------------------------------------------------------------------
// Scale
// ---------------------------------------------------------------------------

void QV_ViewMan::setScale(float newScale)
{
    if (!(newScale > 0) || !std::isfinite(newScale)) {
        QV_STD::debugPrint("setScale: scale %f refused", newScale);
        return;
    }
    scale = newScale;
    inverseScale = 1.0f / newScale;
    QV_ViewControl* root = getRootPane();
    const float w = root ? std::floor(root->bounds.width * newScale) : 0;
    const float h = root ? std::floor(root->bounds.height * newScale) : 0;
    if (QV_Context* context = getContext()) context->setScale(newScale, w, h);
    if (editorInterface) editorInterface->resizeEditor(static_cast<int32_t>(w), static_cast<int32_t>(h));
    sendMessage(0, k_msgScaleChanged, 0, nullptr);
    redrawAll();
}

float QV_ViewMan::getScale() { return scale; }

float QV_ViewMan::getInverseScale() { return inverseScale; }

// ---------------------------------------------------------------------------
// Top layer
// ---------------------------------------------------------------------------

int32_t QV_ViewMan::getTopLayerIndex(QV_ViewControl* control)
{
    if (!topLayer || !control) return -1;
    for (int32_t i = 0; i < topLayerCount; ++i)
        if (topLayer[i] == control) return i;
    return -1;
}

bool QV_ViewMan::removeTopLayerControl(QV_ViewControl* control)
{
    const int32_t at = getTopLayerIndex(control);
    if (at < 0) return false;
    for (int32_t i = at; i + 1 < topLayerCount; ++i) topLayer[i] = topLayer[i + 1];
    topLayer[--topLayerCount] = nullptr;
    return true;
}

void QV_ViewMan::setTopLayerControl(QV_ViewControl* control, bool on, int32_t argument)
{
    if (!control) return;
    if (!topLayer) {
        // Freed by the destructor with delete[].
        topLayer = new QV_ViewControl*[k_topLayerBytes / sizeof(QV_ViewControl*)]();
        topLayerScratch = new char[k_topLayerBytes]();
        topLayerCount = 0;
    }
    if (!topLayer) return;
    removeTopLayerControl(control);
    if (on) {
        if (topLayerCount >= k_maxTopLayer) {
            QV_STD::debugPrint("top layer full (%d controls): %s not listed", k_maxTopLayer, control->name);
            on = false;
        } else {
            const int32_t level = control->getLevel();
            int32_t at = 0;
            while (at < topLayerCount && topLayer[at]->getLevel() <= level) ++at;
            for (int32_t i = topLayerCount; i > at; --i) topLayer[i] = topLayer[i - 1];
            topLayer[at] = control;
            ++topLayerCount;
        }
    }
    control->topLayerChanged(topLayer, topLayerScratch, on, argument);
}

void QV_ViewMan::suspendTopLayer(bool suspend)
{
    const int32_t before = topLayerSuppression;
    if (suspend)
        ++topLayerSuppression;
    else if (topLayerSuppression > 0)
        --topLayerSuppression;
    if ((before == 0) != (topLayerSuppression == 0)) redrawAll();
}

// ---------------------------------------------------------------------------
// Chains
// ---------------------------------------------------------------------------

void QV_ViewMan::updateTimerChain()
{
    timerChain = nullptr;
    if (QV_ViewControl* root = getRootPane()) collectTimerChain(root, nullptr, &timerChain);
}

void QV_ViewMan::updateDisplayChain()
{
    displayChain = nullptr;
    if (QV_ViewControl* root = getRootPane()) collectDisplayChain(root, nullptr, &displayChain);
}

void QV_ViewMan::requestTimerChainUpdate() { timerChainUpdatePending = true; }
