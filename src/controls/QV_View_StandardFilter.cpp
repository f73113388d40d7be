/*
 * Implements a full-surface image filter control. While its painted area intersects the dirty
 * rectangle and it is not in edit mode, it works on the pixels of the parent's image before the
 * normal drawing of the tree. applyTo runs brightness and contrast, gamma, blur, noise and HSV
 * changes in that order, caching the result while neither the pixels nor the settings change. It
 * then lays an optional overlay colour using a chosen blend mode, and finally multiplies alpha by
 * the opacity. The free functions choose whether a filter runs, which context it works on, and the
 * area it covers.
 */
#include "controls/QV_View_StandardFilter.h"

#include <algorithm>
#include <cmath>

#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"

namespace {
const char k_standardColourSlots[1][32] = {"Overlay"};
// The control is set up with this flag and without ports or graphics; its only colour slot is the
// overlay.
constexpr int32_t k_effectFlags = 0x8000;
} // namespace

bool QV_View_filterRuns(QV_ViewControl* filter, const QV_Rect& dirty)
{
    // Touching rectangles count as overlapping, since the comparisons include equality.
    if (!filter->isVisible() || filter->isInEditMode()) return false;
    const QV_Rect paint = filter->getPaintBounds();
    return paint.x <= dirty.x + dirty.width && dirty.x <= paint.x + paint.width && paint.y <= dirty.y + dirty.height &&
           dirty.y <= paint.y + paint.height;
}

QV_Rect QV_View_parentOrOwnBounds(QV_ViewControl* control)
{
    QV_ViewControl* parentControl = control->getParentControl();
    // A filter covers its parent's bounds; a filter without a parent covers its own.
    return parentControl ? *parentControl->getBounds() : control->bounds;
}

QV_Context* QV_View_filterContext(QV_ViewControl* filter, QV_Context* drawn, bool drawnAllowed)
{
    QV_ViewControl* parentControl = filter->getParentControl();
    // The context being drawn is used only when its pixel size matches the covered area. The size
    // is compared after truncation, so a 100.7-wide parent matches 100 pixels.
    if (drawnAllowed && drawn && drawn->getPixels()) {
        const QV_Rect p = QV_View_parentOrOwnBounds(filter);
        if (drawn->getWidth() == static_cast<int32_t>(p.width) && drawn->getHeight() == static_cast<int32_t>(p.height))
            return drawn;
    }
    // Otherwise the filter works on the parent's offscreen image, or returns null without a
    // parent, which applyTo ignores.
    return parentControl ? parentControl->getOffscreenContext() : nullptr;
}

const ControlTypeInfo QV_View_StandardFilter::typeInfo = {"StandardFilter", 128, 32, 0, &QV_View_StandardFilter::create,
                                                          nullptr,          0};

QV_ViewControl* QV_View_StandardFilter::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_StandardFilter(viewMan, bounds);
}

QV_View_StandardFilter::QV_View_StandardFilter(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), opacity(1), brightness(0), contrast(0), gamma(1), noise(0), blurRadius(1), hue(0),
      saturation(0), value(0), blendMode(QV_BLEND_OVERLAY)
{
    char filterName[k_guiNameSize];
    QV_STD::Snprintf(filterName, sizeof(filterName), "Standard Filter %d", instanceNumber);
    setName(filterName);
    creator = &QV_View_StandardFilter::create;
    initControl(k_effectFlags, 0, nullptr, 0, nullptr, 1, k_standardColourSlots, 0, nullptr, false);
}

const ControlTypeInfo* QV_View_StandardFilter::getControlTypeInfo() const { return &typeInfo; }

QV_Rect QV_View_StandardFilter::getPaintBounds() { return QV_View_parentOrOwnBounds(this); }

int32_t QV_View_StandardFilter::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    // The list must have room for the base class's entries plus the ten added here.
    int32_t n = QV_ViewControl::getPropertyDescriptors(list);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "alpha", &opacity, 0, 1, 1, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "brightness", &brightness, -1, 1, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "contrast", &contrast, -1, 1, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "gamma", &gamma, 0, 2, 1, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "noise", &noise, 0, 1, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "gauss", &blurRadius, 1, 10, 1, 0.05f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "hue", &hue, -1, 1, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "saturation", &saturation, -1, 1, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "value", &value, -1, 1, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_INT, "Colour BlendMode", &blendMode, 0, 10, 0, 1, g_blendModeNames);
    return n;
}

void QV_View_StandardFilter::applyTo(QV_Context* q)
{
    if (!q) return;
    if (!q->getPixels()) {
        QV_STD::debugPrint("Standard on NULL");
        return;
    }
    QV_STD::debugPrint("start standard");
    // Each step runs only when its setting differs from its neutral value: 0 for brightness,
    // contrast, noise and HSV, 1 for gamma, and 1 or less for blur.
    const bool tone = brightness != 0 || contrast != 0, curve = gamma != 1, blurs = blurRadius > 1, noisy = noise > 0,
               recolour = hue != 0 || saturation != 0 || value != 0;
    if (tone || curve || blurs || noisy || recolour) {
        // The costly steps reuse their last result while neither the pixels
        // they start from nor their settings changed.
        const float seed = bounds.y * 1000 + bounds.x;
        const float settings[12] = {brightness,
                                    contrast,
                                    gamma,
                                    blurRadius,
                                    noise,
                                    seed,
                                    hue,
                                    saturation,
                                    value,
                                    static_cast<float>(q->getWidth()),
                                    static_cast<float>(q->getHeight()),
                                    static_cast<float>(tone + 2 * curve + 4 * blurs + 8 * noisy + 16 * recolour)};
        uint8_t* pixels = q->getPixels();
        const size_t bytes = static_cast<size_t>(std::max(q->getWidth(), 0)) * std::max(q->getHeight(), 0) * 4;
        const bool keep = q->getStride() == q->getWidth(); // the stored bytes are the whole buffer
        // A cache hit leaves the pixels as they are, and the costly steps are skipped.
        if (!keep || !result.reuse(pixels, bytes, settings, sizeof(settings))) {
            if (keep) result.begin(pixels, bytes, settings, sizeof(settings));
            if (tone) q->adjustBrightnessContrast(brightness, contrast);
            if (curve) q->applyGamma(gamma);
            if (blurs) q->gaussianBlur(blurRadius);
            if (noisy) q->addNoise(noise, seed);
            // Maps hue from -1..1 to -360..360 degrees, and saturation and value from -1..1 to
            // factors of 0..2.
            if (recolour) q->adjustHsv(hue * 360, saturation + 1, value + 1);
            if (keep) result.end(pixels, bytes);
        }
    }
    if (QV_Colour* overlayColour = numColours > 0 ? colours[0] : nullptr) {
        const QV_Rect p = QV_View_parentOrOwnBounds(this);
        const QV_Point corners[5] = {
            {p.x, p.y}, {p.x + p.width, p.y}, {p.x + p.width, p.y + p.height}, {p.x, p.y + p.height}, {p.x, p.y}};
        // The blend mode is set only for the fill and restored afterwards, so later drawing on the
        // context keeps its own mode.
        const int32_t saved = q->getBlendMode();
        q->setBlendMode(blendMode);
        const int32_t rows = q->fillPolygonWith(corners, 5, overlayColour);
        QV_STD::debugPrint("useContext->originX %f", q->getOriginX());
        q->setBlendMode(saved);
        if (rows <= 0 && blendMode >= 0 && blendMode < QV_BLEND_COUNT) {
            // Contexts whose polygon fill draws nothing get the overlay laid
            // over the parent's area pixel by pixel.
            uint8_t px[4];
            overlayColour->getPremultipliedPixel(px, 0);
            // Packs the colour's four bytes into one 32-bit pixel with the first byte lowest, for
            // blendPixel.
            const uint32_t src = px[0] | (px[1] << 8) | (px[2] << 16) | (static_cast<uint32_t>(px[3]) << 24);
            // The selected mode means the mode the context had before.
            const int32_t mode = blendMode == QV_BLEND_SELECTED ? saved : blendMode;
            const float s = q->getScale();
            // Editor coordinates to pixels: a window-kind context (also a
            // pane's image) is placed by its viewport, a plain one by its origin.
            float ox = q->getOriginX(), oy = q->getOriginY();
            if (const auto* agg = dynamic_cast<const QV_AGG_Context*>(q)) {
                const QV_Point v = agg->getViewportOrigin();
                ox -= v.x * s;
                oy -= v.y * s;
            }
            // Clamped to the context's pixel area, so an area partly off-image blends only the
            // visible part.
            const int32_t x0 = std::max(0, static_cast<int32_t>(p.x * s + ox));
            const int32_t y0 = std::max(0, static_cast<int32_t>(p.y * s + oy));
            const int32_t x1 = std::min(q->getWidth(), static_cast<int32_t>((p.x + p.width) * s + ox));
            const int32_t y1 = std::min(q->getHeight(), static_cast<int32_t>((p.y + p.height) * s + oy));
            auto* pixels = reinterpret_cast<uint32_t*>(q->getPixels());
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    blendPixel(&pixels[static_cast<size_t>(y) * q->getWidth() + x], src, mode);
        }
    }
    // Opacity is applied last, to the whole context, after the overlay.
    if (opacity < 1) q->multiplyAlpha(opacity);
    QV_STD::debugPrint("finish standard");
}

void QV_View_StandardFilter::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay,
                                      bool withSiblings)
{
    // The filter changes the image before the normal drawing of the tree, so the drawn children
    // show over the filtered pixels.
    if (QV_View_filterRuns(this, dirty)) applyTo(QV_View_filterContext(this, context, true));
    QV_ViewControl::drawTree(context, dirty, drawIt, overlay, withSiblings);
}
