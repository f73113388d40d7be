// The composite view: contexts, layers, compose, effects, the mouse and the
// published graphic. Its editor side is in QV_CompositeView_Edit.cpp.
#include "controls/QV_CompositeView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/QV_ContextPlacement.h"
#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Facet.h"
#include "view/QV_ViewMan.h"

// Each name table ends with an empty string, where findName stops scanning; findName returns a
// name's position in its table.
const char QV_CompositeView::blendModeNames[12][32] = {"selected",   "normal",     "multiply", "screen",
                                                       "overlay",    "darken",     "lighten",  "colourdodge",
                                                       "colourburn", "difference", "colour",   ""};
const char QV_CompositeView::maskModeNames[k_numMaskModes + 1][32] = {"normal",    "masked",  "behind", "mask only",
                                                                      "intersect", "cut out", ""};
const char QV_CompositeView::effectNames[k_numEffects + 1][32] = {"none", "shadow", "blur", "sharpen", "noise",
                                                                  "tint", "HSV",    "bump", ""};
// This table has exactly k_numEnableFlags entries and no empty end entry.
const char QV_CompositeView::enableFlagNames[k_numEnableFlags][32] = {
    "enable_baseplane_shadow", "enable_diffuse",    "enable_specular",
    "enable_opacity",          "enable_reflection", "enable_cast_object_shadow"};
// Holds one entry per effect type, in the order of effectNames: how many parameters the type uses
// and their names. These match the effectParam slots 0 to 3 that applyLayerEffects passes to each
// effect.
const QV_CompositeView::EffectInfo QV_CompositeView::effectInfo[k_numEffects] = {
    {"none", 0, {}},
    {"shadow", 4, {"size", "offset-x", "offset-y", "alpha"}},
    {"blur", 2, {"blur", "direction"}},
    {"sharpen", 1, {"sharpen"}},
    {"noise", 1, {"strength"}},
    {"tint", 3, {"hue", "saturation", "value"}},
    {"HSV", 3, {"hue", "saturation", "value"}},
    {"bump", 3, {"blur", "curve", "alpha"}},
};


namespace {

// The view's single input port, named Anim, accepts two value types, int and float.
const int32_t k_animTypes[] = {k_int, k_float};
const QV_PortDefinition k_compositePorts[] = {{0, "Anim", 2, k_animTypes}};
// These colour and graphic slot names are handed to initControl. applyBump reads k_colourHighlight
// as its light colour.
const char k_compositeColours[3][32] = {"CompositeViewBackground", "Text", "Highlight"};
const char k_compositeGraphics[2][32] = {"Alpha", "Shape"};

constexpr int32_t k_maskAllControls = 0x800;

// Gives a layer's bit in a child's layer mask, taking the index modulo 32. Layer 2 gives 0x4, and
// layer 33 gives 0x2, the same as layer 1.
int32_t layerBit(int32_t layer) { return static_cast<int32_t>(1u << (layer & 31)); }

// An effect parameter (0..100) as 0..1.
float param01(int32_t value) { return std::clamp(static_cast<float>(value) / 100.0f, 0.0f, 1.0f); }

// Places a context over the editor point (x, y) at pixel (0, 0), keeping its
// size: children draw in editor coordinates.
void placeAt(QV_Context* context, float x, float y)
{
    const float w = static_cast<float>(context->getWidth()), h = static_cast<float>(context->getHeight());
    // An AGG context is moved through its viewport, which is only set when the position differs.
    // Any other context is shifted by a negative origin instead.
    if (auto* agg = dynamic_cast<QV_AGG_Context*>(context)) {
        const QV_Rect& v = agg->getViewport();
        if (v.x != x || v.y != y) agg->setViewport(QV_Rect{x, y, w, h});
    } else {
        context->setOrigin(-x, -y);
    }
    // The clip is kept in device pixels: the whole context, wherever it is
    // placed (a viewport away from the origin would otherwise cut off the
    // top-left part).
    const float s = context->getScale() > 0.0f ? context->getScale() : 1.0f;
    // The clip is in unscaled units: a 200-pixel-wide context at scale 2 gets a clip 100 wide. A
    // scale of 0 or less counts as 1.
    const QV_Rect whole{0, 0, w / s, h / s};
    // The base of the clip stack is reset and the depth zeroed, so clips left from an earlier draw
    // no longer apply.
    if (!context->clipStack.empty()) context->clipStack[0] = whole;
    context->clipDepth = 0;
    context->setClipRect(whole);
}

// Truncates toward zero and maps zero or negative sizes to 0: 99.7 gives 99, and -3 gives 0.
int32_t wholePixels(float v) { return v > 0.0f ? static_cast<int32_t>(v) : 0; }

// One-pole smoothing of each row, forward then backward, with the running
// value starting at 0 for each pass. Eight rows run side by side: their
// chains are independent.
void smoothRows(float* s, int32_t w, int32_t h, float k)
{
    // Eight rows are smoothed at once. Rows left over when h is not a multiple of eight go through
    // the single-row loop below, which computes the same values.
    constexpr int32_t group = 8;
    int32_t y = 0;
    for (; y + group <= h; y += group) {
        float* rows = s + static_cast<size_t>(y) * w;
        float t[group] = {};
        for (int32_t x = 0; x < w; ++x)
            for (int32_t j = 0; j < group; ++j) {
                float& v = rows[static_cast<size_t>(j) * w + x];
                // Each step moves the running value a fraction k toward the sample. For a row 10,
                // 0 with k 0.5, the forward pass gives 5, 2.5 and the backward pass gives 3.125,
                // 1.25. With k 1 a row is unchanged; with k 0 it becomes all zero.
                t[j] += (v - t[j]) * k;
                v = t[j];
            }
        // The backward pass restarts from 0 rather than carrying on from the forward pass's last
        // value.
        for (float& v : t) v = 0.0f;
        for (int32_t x = w - 1; x >= 0; --x)
            for (int32_t j = 0; j < group; ++j) {
                float& v = rows[static_cast<size_t>(j) * w + x];
                t[j] += (v - t[j]) * k;
                v = t[j];
            }
    }
    for (; y < h; ++y) {
        float* row = s + static_cast<size_t>(y) * w;
        float t = 0.0f;
        for (int32_t x = 0; x < w; ++x) row[x] = t += (row[x] - t) * k;
        t = 0.0f;
        for (int32_t x = w - 1; x >= 0; --x) row[x] = t += (row[x] - t) * k;
    }
}

} // namespace

// Registers the type name and create as the factory for this control type.
const ControlTypeInfo QV_CompositeView::typeInfo = {"CompositeView",           128,     128, 0,
                                                    &QV_CompositeView::create, nullptr, 0};

QV_CompositeView::QV_CompositeView(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), compositeContext(nullptr), layerContext(nullptr), scratchContext(nullptr),
      maskContext(nullptr), bumpBuffer(nullptr), bumpBufferSize(0), layers{}, compositeGraphicName{},
      compositeGraphic(nullptr), shadow(false), forwardingMouse(false), drawn(false)
{
    char controlName[k_guiNameSize];
    QV_STD::Snprintf(controlName, sizeof(controlName), "CompositeView %d", instanceNumber);
    setName(controlName);
    container = true;
    initControl(0, 1, k_compositePorts, 0, nullptr, 3, k_compositeColours, 2, k_compositeGraphics, true);
    // Sets the text colour to black when none is set and a view manager exists to look black up.
    if (!getColour(k_colourText) && viewMan) setColour(viewMan->findColour("black"), k_colourText);
    numLayers = 1;
    currentLayer = 0;

    // All four contexts are made at the view's bounds. Without a view manager they stay null, and
    // compose and draw return early.
    if (viewMan) {
        compositeContext = viewMan->createOffscreenContext(bounds);
        layerContext = viewMan->createOffscreenContext(bounds);
        scratchContext = viewMan->createOffscreenContext(bounds);
        maskContext = viewMan->createOffscreenContext(bounds);
    }
    // This must come after the contexts are made, because it reads the composite context's size.
    resizeBumpBuffer();
    if (compositeContext) {
        const float w = static_cast<float>(compositeContext->getWidth());
        const float h = static_cast<float>(compositeContext->getHeight());
        compositeContext->setColour(0.5f, 0.5f, 0.5f, 1.0f);
        compositeContext->setFontSize(40.0f);
        // Placeholder text is shown until compose first clears the composite context.
        compositeContext->drawText("Hello World", QV_Rect{0, 0, w, h}, 1, 1);
    }
    initLayers();
}

QV_CompositeView::~QV_CompositeView()
{
    unbindInspector();
    if (compositeGraphic) {
        QV_CompositeGraphic* graphic = compositeGraphic;
        // The graphic pointer is cleared before setView(nullptr), so the graphic finds no link
        // back while it lets go of this view. The graphic itself is not deleted here.
        compositeGraphic = nullptr;
        graphic->setView(nullptr);
    }
    // The view owns the four contexts and the bump buffer.
    delete compositeContext;
    delete layerContext;
    delete scratchContext;
    delete maskContext;
    std::free(bumpBuffer);
}

QV_ViewControl* QV_CompositeView::create(QV_ViewMan* viewMan, const QV_Rect& rect)
{
    auto* view = new QV_CompositeView(viewMan, rect);
    view->creator = &QV_CompositeView::create;
    return view;
}

void QV_CompositeView::initLayers()
{
    // Zeroing sets every record's hidden flag, mask mode, blend mode and effect types to zero.
    // Each record is then named Layer 1 onwards and made fully opaque.
    std::memset(layers, 0, sizeof(layers));
    for (int32_t i = 0; i < k_maxLayers; ++i) {
        QV_STD::Snprintf(layers[i].name, sizeof(layers[i].name), "Layer %d", i + 1);
        layers[i].alpha = 100;
    }
}

void QV_CompositeView::resizeBumpBuffer()
{
    const int32_t w = compositeContext ? compositeContext->getWidth() : 0;
    const int32_t h = compositeContext ? compositeContext->getHeight() : 0;
    // For a 128 x 128 composite this is 128 x 129 = 16,512 floats.
    const int32_t needed = w * (h + 1); // the edge map and one row of running values
    // The buffer only grows. A failed allocation leaves it null with size 0, which applyBump
    // checks.
    if (needed <= bumpBufferSize && bumpBuffer) return;
    std::free(bumpBuffer);
    bumpBuffer = needed > 0 ? static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(needed))) : nullptr;
    bumpBufferSize = bumpBuffer ? needed : 0;
}

void QV_CompositeView::resizeContexts(int32_t w, int32_t h)
{
    // All four contexts are resized together, so the layer, scratch, mask and composite contexts
    // stay the same size.
    for (QV_Context* c : {compositeContext, layerContext, scratchContext, maskContext})
        if (c) c->resize(w, h);
    resizeBumpBuffer();
}

// ---------------------------------------------------------------------------
// Messages and input
// ---------------------------------------------------------------------------

void QV_CompositeView::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // This fires when a closed text input reports the name buffer itself as its data. A graphic is
    // then found or created, but only while none is attached.
    if (message == k_msgTextInputClosed && data == compositeGraphicName && !compositeGraphic) {
        QV_STD::debugPrint("we gotta create a CompositeGrphic!");
        attachCompositeGraphic();
    } else if (message == k_msgReapplyLayer) {
        // Re-applies the current layer, which resends the layer-changed message and refreshes the
        // inspector.
        setLayer(currentLayer);
    }
    // Every message also goes to the base class, whether or not it was handled here.
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

const ControlTypeInfo* QV_CompositeView::getControlTypeInfo() const { return &typeInfo; }

bool QV_CompositeView::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewControl* parent = getParentControl();
    // Presses go to the parent control. The drag and release that follow go to it only if it
    // accepted the press.
    forwardingMouse = parent && parent->mouseDown(point, modifiers);
    return forwardingMouse;
}

void QV_CompositeView::mouseDrag(const QV_Point& point, int32_t modifiers)
{
    if (!forwardingMouse) return;
    if (QV_ViewControl* parent = getParentControl()) parent->mouseDrag(point, modifiers);
}

void QV_CompositeView::mouseUp(const QV_Point& point, int32_t modifiers)
{
    if (!forwardingMouse) return;
    // The flag is cleared before forwarding, so a release always ends the forwarding.
    forwardingMouse = false;
    if (QV_ViewControl* parent = getParentControl()) parent->mouseUp(point, modifiers);
}

void QV_CompositeView::mouseDoubleClick(const QV_Point&, int32_t) { QV_STD::debugPrint("YEAH... doubleclick!!!\n"); }

void QV_CompositeView::setParameterValue(int32_t, const void*) {}

bool QV_CompositeView::handleKeyDown(int32_t, int32_t) { return false; }

void QV_CompositeView::timer()
{
    // draw sets the drawn flag. Each draw leads to at most one redraw message for the published
    // graphic, sent on a later timer tick.
    if (!drawn) return;
    drawn = false;
    if (compositeGraphic) sendMessage(k_maskAllControls, k_msgRedrawGraphic, 0, compositeGraphic);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_CompositeView::draw(QV_Context* context)
{
    if (!context || !compositeContext) return;
    // Copies the composed picture to the target at the view's bounds.
    qvBlendImage(compositeContext, context, bounds, compositeContext->getBlendMode());
    drawn = true;
}

void QV_CompositeView::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings)
{
    if (!context) return;
    // Edges count as touching, so a dirty rect that only meets the view's border still triggers
    // compose.
    const bool touches = bounds.x <= dirty.x + dirty.width && dirty.x <= bounds.x + bounds.width &&
                         bounds.y <= dirty.y + dirty.height && dirty.y <= bounds.y + bounds.height;
    QV_ViewControl* child = getFirstChildControl();
    if (isVisible(true) && touches) {
        // The layers are composed afresh on every tree draw that reaches the view.
        compose();
        context->setFont(nullptr);
        if (drawIt) draw(context);
        if (overlay) drawOverlay(context);
        // The children are seen through the layers only: their overlays remain.
        if (child) child->drawTree(context, dirty, false, overlay, true);
        context->setFont(nullptr);
        if (overlay) drawLockIndicator(context);
    } else if (!touches && isInEditMode() && child) {
        child->drawTree(context, dirty, drawIt, overlay, true);
    }
    // Siblings are drawn along the next-sibling chain, and each one passes withSiblings true in
    // turn.
    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->drawTree(context, dirty, drawIt, overlay, true);
}

QV_Context* QV_CompositeView::getOffscreenContext() { return compositeContext; }

void QV_CompositeView::boundsChanged()
{
    QV_ViewControl::boundsChanged();
    if (!compositeContext) return;
    const int32_t w = wholePixels(bounds.width), h = wholePixels(bounds.height);
    // Only a change in whole-pixel size resizes the contexts and refreshes the graphic's size.
    // Going from 120.4 to 120.9 wide does nothing.
    if (w == compositeContext->getWidth() && h == compositeContext->getHeight()) return;
    resizeContexts(w, h);
    attachCompositeGraphic();
}

void QV_CompositeView::compose()
{
    if (!compositeContext) return;
    // Children draw in editor coordinates: the view's top-left corner lands on
    // pixel (0, 0) of every context.
    const float ox = bounds.x, oy = bounds.y;
    placeAt(compositeContext, ox, oy);
    // The composite and mask are cleared once per compose, so the mask builds up across layers.
    // The layer and scratch contexts are cleared for each layer.
    compositeContext->clear();
    if (maskContext) {
        placeAt(maskContext, ox, oy);
        maskContext->clear();
    }
    // If any helper context is missing, the composite stays cleared and no layer is drawn.
    if (!layerContext || !scratchContext || !maskContext) return;
    // numLayers is capped at k_maxLayers, so a larger stored count cannot index past the records.
    const int32_t count = std::min<int32_t>(numLayers, k_maxLayers);
    for (int32_t i = 0; i < count; ++i) {
        // A hidden layer adds nothing to either the composite or the mask.
        if (layers[i].hidden) continue;
        placeAt(layerContext, ox, oy);
        layerContext->clear();
        placeAt(scratchContext, ox, oy);
        scratchContext->clear();
        renderLayer(i);
    }
}

void QV_CompositeView::renderLayer(int32_t layer)
{
    if (layer < 0 || layer >= k_maxLayers || !compositeContext || !layerContext || !maskContext) return;
    const LayerRecord& record = layers[layer];
    // A layer at alpha 0 adds nothing, not even to the mask that later layers use.
    if (record.alpha == 0) return;
    float a = static_cast<float>(record.alpha) / 100.0f;
    const int32_t m = record.maskMode;

    // Only children whose layer mask holds this layer's bit draw here, in sibling order.
    for (QV_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl())
        if (c->getLayerMask() & layerBit(layer)) c->drawAll(layerContext, false);

    // Intersect and cut-out apply the mask of the earlier layers before the effects run, at this
    // layer's alpha.
    if (m == k_maskIntersect) layerContext->maskWith(maskContext, a, false);
    if (m == k_maskCutOut) layerContext->maskWith(maskContext, a, true);

    applyLayerEffects(layer);

    // Alpha and the masked and behind modes are applied after the effects, so an effect such as
    // the shadow sees the layer at full opacity.
    if (record.alpha != 100 || m > 0) {
        // A negative alpha drops the layer before it reaches the composite or the mask. An alpha
        // above 100 is capped at 1.
        if (a < 0.0f) return;
        a = std::min(a, 1.0f);
        // Normal layers, and layer 0 in any mode, are faded by alpha: alpha 50 multiplies by 0.5.
        if ((m == k_maskNormal || layer == 0) && a < 1.0f) layerContext->multiplyAlpha(a);
        // Masked and behind work against the mask built by earlier layers, so they are never
        // applied on layer 0.
        if (layer > 0) {
            if (m == k_maskMasked) layerContext->maskWith(maskContext, a, false);
            if (m == k_maskBehind) layerContext->maskWith(maskContext, a, true);
        }
    }
    // Normal and mask-only layers write their alpha into the mask context as grey for later
    // layers. Mask-only layers are not blended into the composite.
    if (m == k_maskNormal || m == k_maskOnly) maskContext->alphaToGrey(layerContext);
    if (m != k_maskOnly) qvBlendImage(layerContext, compositeContext, bounds, record.blendMode);
}

void QV_CompositeView::applyLayerEffects(int32_t layer)
{
    if (layer < 0 || layer >= k_maxLayers || !layerContext) return;
    const LayerRecord& record = layers[layer];
    // The slots run in order, each working on the layer as the previous slot left it.
    for (int32_t slot = 0; slot < k_numEffectSlots; ++slot) {
        const int32_t type = record.effectType[slot];
        if (type == k_fxNone) continue;
        const float p1 = param01(record.effectParam[slot][0]);
        const float p2 = param01(record.effectParam[slot][1]);
        const float p3 = param01(record.effectParam[slot][2]);
        const float p4 = param01(record.effectParam[slot][3]);
        switch (type) {
        case k_fxShadow: applyShadow(p1, p2, p3, p4); break;
        case k_fxBlur: layerContext->blur(p1, p2); break;
        case k_fxSharpen: layerContext->sharpen(p1); break;
        case k_fxNoise: layerContext->addNoise(p1, p2); break;
        // Hue parameters span 0 to 360 degrees, so 25 gives 90. HSV saturation and value span 0 to
        // 2, so 50 gives 1.0.
        case k_fxTint: layerContext->tint(p1 * 360.0f, p2); break;
        case k_fxHsv: layerContext->adjustHsv(p1 * 360.0f, p2 * 2.0f, p3 * 2.0f); break;
        case k_fxBump: applyBump(p1, p2, p3); break;
        default: break; // an unknown type from a setup text does nothing
        }
    }
}

void QV_CompositeView::applyShadow(float size, float offsetX, float offsetY, float alpha)
{
    if (!scratchContext || !compositeContext) return;
    scratchContext->clear();
    // Offsets run from 0 to 10 pixels and only grow x and y, because the parameters are clamped to
    // 0..1. An offset-x of 0.3 moves the copy 3 pixels.
    const QV_Rect moved{bounds.x + offsetX * 10.0f, bounds.y + offsetY * 10.0f, bounds.width, bounds.height};
    qvBlendImage(layerContext, scratchContext, moved, 0);
    uint8_t* p = scratchContext->getPixels();
    if (!p) return;
    const int32_t w = scratchContext->getWidth(), h = scratchContext->getHeight(), stride = scratchContext->getStride();
    for (int32_t y = 0; y < h; ++y) {
        // Stride counts pixels, so each row advances stride times four bytes.
        uint8_t* row = p + static_cast<size_t>(y) * stride * 4;
        // Colour is zeroed and alpha kept, leaving a black silhouette of the layer.
        for (int32_t x = 0; x < w; ++x) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
    }
    scratchContext->blur(size, 0.0f);
    scratchContext->multiplyAlpha(alpha);
    // The shadow is masked against the layer the same way as cut-out mode, then blended into the
    // composite. This happens before renderLayer blends the layer itself, so the shadow lies
    // underneath.
    scratchContext->maskWith(layerContext, 1.0f, true);
    qvBlendImage(scratchContext, compositeContext, bounds, scratchContext->getBlendMode());
}

void QV_CompositeView::applyBump(float blurAmount, float curve, float strength)
{
    uint8_t* pixels = layerContext->getPixels();
    const int32_t w = layerContext->getWidth(), h = layerContext->getHeight(), stride = layerContext->getStride();
    if (!pixels || w <= 0 || h <= 0) return;
    // The buffer must hold the w x h edge map plus one row of running column values; otherwise the
    // effect does nothing.
    resizeBumpBuffer();
    if (!bumpBuffer || bumpBufferSize < w * (h + 1)) return;

    // Light colour as premultiplied bytes.
    uint32_t light[4] = {255, 255, 128, 255};
    // Without a highlight colour the light is 255, 255, 128 at full alpha. With one, each colour
    // byte is scaled by the colour's alpha.
    if (const QV_Colour* c = getColour(k_colourHighlight)) {
        light[0] = static_cast<uint32_t>(std::clamp(c->red * 255.0f * c->alpha, 0.0f, 255.0f));
        light[1] = static_cast<uint32_t>(std::clamp(c->green * 255.0f * c->alpha, 0.0f, 255.0f));
        light[2] = static_cast<uint32_t>(std::clamp(c->blue * 255.0f * c->alpha, 0.0f, 255.0f));
        light[3] = static_cast<uint32_t>(std::clamp(c->alpha * 255.0f, 0.0f, 255.0f));
    }

    // Edges of the alpha, lit from the top left: rising edges add, falling
    // edges subtract.
    float* s = bumpBuffer;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride * 4;
        const uint8_t* above = y > 0 ? row - static_cast<size_t>(stride) * 4 : nullptr;
        const uint8_t* below = y + 1 < h ? row + static_cast<size_t>(stride) * 4 : nullptr;
        float* out = s + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t A = row[x * 4 + 3];
            // Neighbours outside the layer count as transparent.
            const int32_t upperLeft = above && x > 0 ? above[(x - 1) * 4 + 3] : 0;
            const int32_t lowerRight = below && x + 1 < w ? below[(x + 1) * 4 + 3] : 0;
            int32_t v = 0;
            // A pixel more opaque than its upper-left neighbour adds the difference. One more
            // opaque than its lower-right neighbour subtracts that difference, but only away from
            // the top row and left column. For A 200, upper-left 0 and lower-right 50, the value
            // is 200 - 150 = 50.
            if (A > upperLeft) v += A - upperLeft;
            if (lowerRight < A && x > 0 && y > 0) v += lowerRight - A;
            out[x] = static_cast<float>(v);
        }
    }

    // Smoothing: each row forward then backward, then each column the same
    // (the columns run side by side, row after row).
    const float k = 1.0f - blurAmount;
    // k is 1 minus the blur amount. Blur 0 leaves the map unchanged, and blur 1 zeroes it, which
    // ends the effect at the check below.
    smoothRows(s, w, h, k);
    float* running = s + static_cast<size_t>(w) * h; // one row of running values past the map
    std::fill(running, running + w, 0.0f);
    // Columns are smoothed top to bottom, with each column keeping its own running value in the
    // extra row.
    for (int32_t y = 0; y < h; ++y) {
        float* row = s + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) row[x] = running[x] += (row[x] - running[x]) * k;
    }
    std::fill(running, running + w, 0.0f);
    // lo and hi start at 0, so hi is never negative and lo never positive. Both are taken from the
    // final pass only.
    float lo = 0.0f, hi = 0.0f;
    for (int32_t y = h - 1; y >= 0; --y) {
        float* row = s + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const float v = running[x] += (row[x] - running[x]) * k;
            row[x] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // A layer without rising edges has no highlight side, one without falling
    // edges no shade side: nothing is divided by zero.
    if (hi <= 0.0f && lo >= 0.0f) return;

    // Curve 0 gives a steepness of 1 and curve 1 gives 11. The larger it is, the sooner tanh
    // saturates, so weak edges come closer to strong ones.
    const float steep = curve * 10.0f + 1.0f;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float v = s[static_cast<size_t>(y) * w + x];
            uint8_t* p = pixels + (static_cast<size_t>(y) * stride + x) * 4;
            const uint32_t O = p[3];
            if (O == 0) continue; // the light and the shade are scaled by the alpha
            if (v > 0.0f && hi > 0.0f) {
                // Highlight values are scaled so the strongest rising edge maps to 255. Values
                // that scale below 1 are skipped.
                const float scaled = v * 255.0f / hi;
                if (static_cast<int32_t>(scaled) < 1) continue;
                const float e = std::tanh(steep * scaled / 255.0f);
                // At curve 0 and strength 1, the strongest edge gives tanh(1) times 255, about
                // 194.
                const uint32_t P = static_cast<uint32_t>(e * 255.0f * strength);
                uint32_t l[4];
                // The light is scaled by P and then by the pixel's alpha, each step adding 255
                // before the shift by 8.
                for (int ch = 0; ch < 4; ++ch) l[ch] = ((((light[ch] * P + 255) >> 8) * O) + 255) >> 8;
                if (l[3] == 0) continue;
                for (int ch = 0; ch < 4; ++ch) {
                    const uint32_t c = p[ch];
                    // Each byte gets a screen blend, c + l - (l*c + 255)/256, capped at 255. With
                    // l 100 on c 100 this gives 100 + 100 - 40 = 160.
                    p[ch] = static_cast<uint8_t>(std::min<uint32_t>(c + l[ch] - ((l[ch] * c + 255) >> 8), 255));
                }
            } else if (v < 0.0f && lo < 0.0f) {
                // With no rising edge at all every falling edge counts.
                if (hi > 0.0f && static_cast<int32_t>(v * 255.0f / hi) >= 0) continue;
                // The shade grows with v relative to the deepest falling edge lo. When v equals
                // lo, the shade is tanh of the steepness, times 255 and the strength.
                const float e = std::tanh((-255.0f / lo) * v * steep / 255.0f);
                const uint32_t shadeByte = static_cast<uint8_t>(std::clamp(-e * 255.0f * strength, 0.0f, 255.0f));
                // D is the shade scaled by the pixel's alpha. A D of 0 leaves the pixel unchanged.
                const uint32_t D = (shadeByte * O + 255) >> 8;
                if (255 - D > 254) continue;
                // Colour is darkened by (255 - D)/256, and alpha becomes O + D - (D*O + 255)/256.
                // With O 255 and shade 128, D is 128, colour is multiplied by 127/256, and alpha
                // stays 255.
                for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>((p[ch] * (255 - D) + 255) >> 8);
                p[3] = static_cast<uint8_t>(O + D - ((D * O + 255) >> 8));
            }
        }
}

void QV_CompositeView::renderCone(float radiusFraction, float heightFraction)
{
    renderShadedCone(layerContext, radiusFraction, heightFraction);
}

// ---------------------------------------------------------------------------
// Layers and children
// ---------------------------------------------------------------------------

void QV_CompositeView::addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative)
{
    if (!child) return;
    // Asking for all layers means the current layer only: with layer 2 current, the child gets
    // mask 0x4.
    if (layerMask == k_allLayers) layerMask = layerBit(currentLayer);
    QV_ViewControl::addChildControl(child, layerMask, relative);
    // A child added to a hidden view starts hidden too.
    if (!visible) child->setVisible(false, k_allLayers, false);
}

void QV_CompositeView::setLayer(int32_t layer)
{
    // The current layer indexes the records.
    layer = std::clamp(layer, 0, k_maxLayers - 1);
    currentLayer = static_cast<uint8_t>(layer);
    // All controls are told the new index, then the inspector and the view are refreshed.
    sendMessage(k_maskAllControls, k_msgLayerChanged, layer, nullptr);
    updateInspector();
    invalidate();
}

const char* QV_CompositeView::getLayerName(int32_t layer)
{
    // An out-of-range layer gives null rather than a name.
    return layer >= 0 && layer < k_maxLayers ? layers[layer].name : nullptr;
}

void QV_CompositeView::addLayer()
{
    // When every record is in use, the request is logged and ignored.
    if (numLayers >= k_maxLayers) {
        QV_STD::debugPrint("%s: all %d layers are in use, no layer added", name, k_maxLayers);
        return;
    }
    // The new layer takes the next record, keeps whatever name and settings that record already
    // holds, and becomes current.
    ++numLayers;
    setLayer(numLayers - 1);
    updateInspector();
}

QV_ViewControl* QV_CompositeView::duplicate(bool withSiblings, QV_ViewControl* newParent)
{
    // A duplicate is a clone at zero offset.
    return clone(withSiblings, newParent, 0.0f, 0.0f);
}

// ---------------------------------------------------------------------------
// The published graphic
// ---------------------------------------------------------------------------

void QV_CompositeView::attachCompositeGraphic()
{
    QV_ViewMan* vm = getViewManager();
    // An attached graphic is reused as it is; only its name, view and size are refreshed below.
    if (!compositeGraphic) {
        if (!vm) return;
        QV_Graphic* found = vm->findGraphic(compositeGraphicName);
        if (found) {
            // A graphic already registered under the name is adopted if it is a composite graphic.
            compositeGraphic = dynamic_cast<QV_CompositeGraphic*>(found);
            if (!compositeGraphic) {
                // Another kind of graphic owns the name: it is left alone.
                QV_STD::debugPrint("%s: graphic %s is not a composite graphic", name, compositeGraphicName);
                return;
            }
        } else {
            // Otherwise a new graphic is made and registered with the view manager.
            compositeGraphic = new QV_CompositeGraphic(vm, 0);
            vm->addGraphic(compositeGraphic);
        }
    }
    compositeGraphic->setName(compositeGraphicName);
    compositeGraphic->setView(this);
    // The graphic's size follows the view's bounds, so boundsChanged calls this again after a
    // resize.
    compositeGraphic->setWidth(bounds.width);
    compositeGraphic->setHeight(bounds.height);
}

// Only forgets the graphic; nothing is freed or notified.
void QV_CompositeView::detachCompositeGraphic() { compositeGraphic = nullptr; }

QV_CompositeView::LayerRecord* QV_CompositeView::getLayerRecord(int32_t layer)
{
    return layer >= 0 && layer < k_maxLayers ? &layers[layer] : nullptr;
}

int32_t QV_CompositeView::findName(const char (*table)[32], const char* wanted)
{
    if (!table || !wanted) return -1;
    // Scans until the table's empty entry. With maskModeNames, behind gives 2, and an unknown name
    // gives -1.
    for (int32_t i = 0; table[i][0]; ++i)
        if (std::strcmp(table[i], wanted) == 0) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// QV_CompositeGraphic
// ---------------------------------------------------------------------------

QV_CompositeGraphic::QV_CompositeGraphic(QV_GuiOwner* owner, int32_t kind) : QV_Graphic(owner, kind), view(nullptr) {}

QV_CompositeGraphic::~QV_CompositeGraphic()
{
    if (QV_CompositeView* shown = view) {
        // The link is cleared before the view is told, so the view's detach cannot reach back into
        // this graphic.
        view = nullptr;
        shown->detachCompositeGraphic();
    }
}

QV_Graphic* QV_CompositeGraphic::create(QV_ViewMan* viewMan, int32_t kind)
{
    return new QV_CompositeGraphic(viewMan, kind);
}

const char* QV_CompositeGraphic::getTypeName() const { return "comp"; }

void QV_CompositeGraphic::drawFrame(QV_Context* context, const QV_Rect& rect, float, float, float, QV_Colour*,
                                    QV_Colour*)
{
    if (!context || !view) return;
    // Draws the view's current composite into rect; the remaining arguments are not used.
    QV_Context* picture = view->getOffscreenContext();
    if (picture) qvBlendImage(picture, context, rect, picture->getBlendMode());
}

void QV_CompositeGraphic::setView(QV_CompositeView* newView)
{
    // A graphic shows one view: a view it showed before lets go of it.
    if (view && view != newView && view->getCompositeGraphic() == this) view->detachCompositeGraphic();
    view = newView;
}
