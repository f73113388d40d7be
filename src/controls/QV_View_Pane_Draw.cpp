// Pane drawing: the background, the tree with its off-screen composition
// (surfaces, image workers, lights), the second pass of panes above level 0
// and the edit-mode caption.
//
// A pane that composes off-screen paints its children once into an image of
// its own and copies that image while nothing changes. Children placed after
// the last image worker are drawn straight into the window on every redraw,
// so often-changing controls belong there.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/QV_ContextPlacement.h"
#include "controls/QV_View_Pane.h"
#include "controls/QV_View_Surface.h"
#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_Shape.h"
#include "view/QV_ViewMan.h"

namespace {

// Object flags of image workers among a pane's children.
constexpr int32_t k_imageFilterFlag = 0x8000;
constexpr int32_t k_lightingFlag = 0x10000;
// The edit-mode caption of a pane.
constexpr float k_captionSize = 10.0f;

// The comparisons are inclusive, so rectangles that only touch count as overlapping: a at x 0
// width 10 and b at x 10 pass, because 0 <= 20 and 10 <= 10.
bool overlaps(const QV_Rect& a, const QV_Rect& b)
{
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Either flag makes a child a worker. composite counts workers to find the last one, and the
// children after it are drawn straight into the window.
bool isWorker(const QV_ViewControl* c) { return (c->getFlagWord() & (k_imageFilterFlag | k_lightingFlag)) != 0; }

// An empty string stands in for a missing type, so the strcmp calls in composite never get null.
const char* typeNameOf(const QV_ViewControl* c)
{
    const ControlTypeInfo* type = c->getControlTypeInfo();
    return type ? type->typeName : "";
}

} // namespace

QV_Context* QV_View_Pane::getOffscreenContext() { return offscreen; }

// The new image is made before the old one is deleted, so a failed creation leaves the existing
// image, if any, in place. boundsChanged at the end only places the image again, because offscreen
// is now set.
void QV_View_Pane::addOffscreenContext()
{
    QV_STD::debugPrint("%s adding OffscreenContext", name);
    if (offscreen) QV_STD::debugPrint("ALERT! - There's a context already");
    QV_ViewMan* vm = getViewManager();
    QV_Context* made = vm ? vm->createOffscreenContext(bounds) : nullptr;
    if (!made) return;
    delete offscreen;
    offscreen = made;
    qvPlaceImage(offscreen, bounds, qvGuiScaleOf(this));
    QV_STD::copyText(offscreen->name, sizeof offscreen->name, name);
    boundsChanged();
}

// Only panes with useOffscreen keep an image. The first call creates it; later calls re-place it,
// and when qvPlaceImage returns true the cache is dropped so the next composite repaints the
// image.
void QV_View_Pane::boundsChanged()
{
    if (!useOffscreen) return;
    if (!offscreen) {
        addOffscreenContext();
        return;
    }
    if (qvPlaceImage(offscreen, bounds, qvGuiScaleOf(this))) cached = 0;
}

// A collapsed pane draws nothing. The inset shrinks every side: inset 2 on a 100 by 50 pane gives
// a 96 by 46 rectangle moved 2 right and 2 down.
void QV_View_Pane::draw(QV_Context* context)
{
    if (collapsed || !context) return;
    QV_Rect r = bounds;
    if (inset > 0) r = QV_Rect{r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset};
    QV_Colour* background = getColour(k_colourBackground);
    QV_Colour* border = getColour(k_colourBorder);
    QV_Colour* highlight = getColour(k_colourBackHighlight);
    QV_Graphic* layerGraphic = getLayerGraphic(currentLayer);
    QV_Graphic* baseGraphic = getLayerGraphic(0);
    const bool highlighted = highlightedLayer < k_noHighlight;

    // A highlight counts only while highlightedLayer is below k_noHighlight. On a square pane it
    // fills the rectangle in place of the background; a rounded pane gets the outline further
    // down.
    if (highlight && highlighted && radius == 0) {
        context->setPaintColour(highlight);
        context->fillRect(r);
    } else if (background && !baseGraphic && !layerGraphic) {
        context->setPaintColour(background);
        context->fillRect(r);
    }
    // The current layer's graphic replaces layer 0's graphic. The border is drawn only when there
    // is no layer-0 graphic, and the half-pixel offset puts its 1-wide line on pixel centres.
    if (layerGraphic) {
        layerGraphic->drawFrame(context, r, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    } else {
        if (baseGraphic) baseGraphic->drawFrame(context, r, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
        if (!baseGraphic && border) {
            context->setPaintColour(border);
            context->frameRect(QV_Rect{r.x + 0.5f, r.y + 0.5f, r.width - 1, r.height - 1}, 1.0f);
        }
    }
    // The rounded highlight is a closed 2-wide outline, 1 unit inside the rectangle. It is drawn
    // only when roundRectOutline yields points.
    if (highlight && highlighted && radius > 0) {
        QV_Point outline[k_roundRectMaxPoints];
        const int32_t n = roundRectOutline(QV_Rect{r.x + 1, r.y + 1, r.width - 2, r.height - 2}, radius, outline,
                                           k_roundRectMaxPoints);
        context->setPaintColour(highlight);
        if (n > 0) context->drawPolyline(outline, n, 2.0f, true);
    }
}

void QV_View_Pane::drawOverlay(QV_Context* context)
{
    QV_ViewControl::drawOverlay(context);
    if (!context || !isInEditMode()) return;
    char caption[80];
    // Layers are shown counted from 1, so currentLayer 0 reads as "Layer 1".
    std::snprintf(caption, sizeof caption, "%s - Layer %d", name, currentLayer + 1);
    // Light text on a dark plate of its own reads on any skin; the plate
    // sits in the pane's lower right corner, away from the captions and
    // titles skins put along the top. The size is the context's, for
    // whatever draws after the overlay.
    const float oldSize = context->getFontSize();
    context->setFontSize(k_captionSize);
    // A zero or negative scale is treated as 1. The measured text width is divided by the scale to
    // get pane units: 60 at scale 2 gives a plate 30 + 8 = 38 wide, capped at the pane's width and
    // height.
    const float scale = context->getScale() > 0.0f ? context->getScale() : 1.0f;
    const float width = std::min(bounds.width, std::ceil(context->getTextWidth(caption) / scale) + 8.0f);
    const float height = std::min(bounds.height, k_captionSize + 5.0f);
    const QV_Rect plate{bounds.x + bounds.width - width, bounds.y + bounds.height - height, width, height};
    context->setColourPacked(0x000000c0u);
    context->fillRect(plate);
    context->setColourPacked(0xffffffffu);
    context->drawText(caption, plate, 1, 1);
    context->setFontSize(oldSize);
}

// drawingAsOverlay lets drawTree draw a pane whose level is above 0 during this pass. In edit mode
// the pane draws over its whole bounds with its siblings, then its first child's tree is drawn
// over the dirty rectangle; otherwise only the dirty rectangle is drawn, without siblings.
void QV_View_Pane::drawTopLayer(QV_Context* context, const QV_Rect* dirty)
{
    if (!context) return;
    drawingAsOverlay = 1;
    const QV_Rect r = dirty ? *dirty : bounds;
    if (isInEditMode()) {
        drawTree(context, bounds, true, true, true);
        if (QV_ViewControl* child = getFirstChildControl()) child->drawTree(context, r, true, true, true);
    } else {
        drawTree(context, r, true, true, false);
    }
    // Cleared so that ordinary drawTree calls at a level above 0 skip the pane again.
    drawingAsOverlay = 0;
}

void QV_View_Pane::drawTree(QV_Context* window, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings)
{
    if (!window) return;
    QV_ViewMan* vm = getViewManager();
    // The top-layer registration changes only when the level changes. At level 0 or below the pane
    // leaves the top layer and invalidates itself; above 0 the view manager draws it through
    // drawTopLayer.
    if (level != lastLevel) {
        if (level <= 0) {
            if (vm) vm->removeTopLayerControl(this);
            invalidate();
        } else if (vm) {
            vm->setTopLayerControl(this, true, 0);
        }
        lastLevel = static_cast<int8_t>(level);
    }

    // An empty pane shows nothing, its children neither: they would draw
    // outside it, unclipped.
    const bool empty = !(bounds.width > 0) || !(bounds.height > 0);
    // Outside the top-layer pass, only level-0 panes draw here. An empty pane draws only in edit
    // mode.
    if ((level == 0 || drawingAsOverlay) && (!empty || isInEditMode())) {
        const int32_t savedMode = window->getBlendMode();
        // Only blend modes 1 to 10 are applied to the window. The window's previous mode is
        // restored after the children are drawn.
        if (blendMode >= 1 && blendMode <= 10) window->setBlendMode(blendMode);
        if (!offscreen && useOffscreen) {
            addOffscreenContext();
            cached = 0;
        }
        // Without an image, or in edit mode, children draw straight into the window. The cache is
        // dropped so the next composite repaints the image.
        if (!offscreen || isInEditMode()) {
            cached = 0;
            QV_ViewControl::drawTree(window, dirty, drawIt, overlay, false);
        } else if (visible && overlaps(bounds, dirty)) {
            composite(window, dirty, drawIt, overlay);
        }
        window->setBlendMode(savedMode);
    }

    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->drawTree(window, dirty, drawIt, overlay, true);
}

// The dirty rectangle is unused: the children are always drawn over the pane's bounds.
void QV_View_Pane::composite(QV_Context* window, const QV_Rect& /*dirty*/, bool drawIt, bool overlay)
{
    QV_Context* image = offscreen;
    if (qvPlaceImage(image, bounds, qvGuiScaleOf(this))) cached = 0;
    // Lights and primitives are rebuilt on every pass: first the window's lights, then the
    // lighting workers whose type is ViewLight or ViewPrimitive.
    image->clearLights();
    image->clearPrimitives();
    for (int32_t i = 0; i < window->getNumLights(); ++i) image->addLight(window->getLight(i));

    int32_t workers = 0;
    for (QV_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl()) {
        if (!isWorker(c)) continue;
        ++workers;
        if (!(c->getFlagWord() & k_lightingFlag)) continue;
        const char* type = typeNameOf(c);
        if (std::strcmp(type, "ViewLight") == 0) {
            if (auto* light = dynamic_cast<QV_ContextLight*>(c)) image->addLight(light);
            QV_STD::debugPrint("%s adds Light %s", name, c->name);
        } else if (std::strcmp(type, "ViewPrimitive") == 0) {
            if (auto* primitive = dynamic_cast<QV_ContextPrimitive*>(c)) image->addPrimitive(primitive);
            QV_STD::debugPrint("%s adds Primitive %s", name, c->name);
        }
    }

    // wasCached tells whether the image from the previous pass is still valid. Without
    // filtersOnBackground, the background goes to the window on every pass; with it, the
    // background is painted into the image, and only when the image is repainted.
    const bool wasCached = cached != 0;
    if (!filtersOnBackground && drawIt) draw(window);
    if (!wasCached) {
        image->clear();
        image->setBlendMode(QV_BLEND_NORMAL);
        if (filtersOnBackground && drawIt) draw(image);
    }

    // While cached, target is null, so children before the last worker are not redrawn and the
    // kept image is reused.
    QV_Context* target = wasCached ? nullptr : image;
    bool blended = false; // the image went into the window
    bool switchedToWindow = false;
    QV_View_Surface* openRegion = nullptr;

    // Copies the image into the window at most once per pass.
    auto blendImage = [&]() {
        if (blended) return;
        qvBlendImage(image, window, bounds, 0);
        blended = true;
    };
    // A closed region goes into the window when the pass is cached or has already switched to the
    // window; otherwise it goes into the image. A kept surface is marked done so later cached
    // passes skip repainting it.
    auto closeRegion = [&]() {
        if (!openRegion) return;
        if (QV_Context* region = openRegion->getOffscreenContext()) {
            QV_Context* into = (wasCached || switchedToWindow) ? window : image;
            qvBlendImage(region, into, bounds, openRegion->blendMode);
            if (openRegion->keep) openRegion->done = 1;
        }
        openRegion = nullptr;
    };

    for (QV_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl()) {
        auto* surface =
            (c->getFlagWord() & QV_View_Surface::k_surfaceFlag) ? dynamic_cast<QV_View_Surface*>(c) : nullptr;
        // A surface first closes any open region, then decides where it and the following children
        // are drawn.
        if (surface) {
            closeRegion();
            switch (surface->compositing) {
            case QV_View_Surface::k_switchBlendMode:
                // When cached, drawing stops until something changes target, because the image
                // already holds these children.
                if (!wasCached && !switchedToWindow) {
                    image->setBlendMode(surface->blendMode);
                    target = image;
                } else if (wasCached) {
                    target = nullptr;
                }
                break;
            case QV_View_Surface::k_offscreenBuffer: {
                // A region is created on first use with done reset. Without a region, the children
                // are skipped.
                if (!surface->getOffscreenContext()) {
                    surface->addOffScreenContext();
                    surface->done = 0;
                }
                QV_Context* region = surface->getOffscreenContext();
                if (!region) {
                    target = nullptr;
                    break;
                }
                // A kept, already painted region is not redrawn on a cached pass, but it stays
                // open so closeRegion still blends it.
                if (surface->keep && surface->done && wasCached) {
                    target = nullptr;
                } else {
                    qvPlaceImage(region, bounds, qvGuiScaleOf(this));
                    region->clear();
                    region->setBlendMode(QV_BLEND_NORMAL);
                    target = region;
                }
                openRegion = surface;
                break;
            }
            case QV_View_Surface::k_liveDrawing:
            default:
                // Live drawing first copies the image, then draws the surface and the children
                // after it straight into the window with the surface's blend mode.
                blendImage();
                window->setBlendMode(surface->blendMode);
                switchedToWindow = true;
                target = window;
                break;
            }
        }
        if (target) c->drawTree(target, bounds, drawIt, overlay, false);
        // The last worker drawn into the pane's own destination switches drawing to the window.
        // With 2 workers, the first brings the count to 1 and the second triggers the switch, so
        // children after it draw into the window on every pass.
        if (isWorker(c)) {
            const bool ownDestination = target == (wasCached ? nullptr : image);
            if (workers == 1 && ownDestination && !blended) {
                blendImage();
                switchedToWindow = true;
                target = window;
            }
            --workers;
        }
    }
    closeRegion();
    blendImage();

    // The cache holds only with keepOffscreenCached; otherwise the next pass repaints the image.
    if (keepOffscreenCached) cached = 1;
    if (overlay) drawLockIndicator(window);
}
