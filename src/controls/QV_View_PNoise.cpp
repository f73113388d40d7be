/*
 * Draws a noise texture into the off-screen context that the standard filter helpers supply, then
 * lets the base class draw the rest of the tree. The noise settings (octaves, alpha, beta and the
 * two zoom factors) are editable properties with fixed ranges. The ParentBounds flag makes the
 * paint area the parent's rectangle instead of the control's own. When the control's first colour
 * slot holds a colour, the noise is mapped through it; otherwise plain noise is written.
 */
#include "controls/QV_View_PNoise.h"

#include "controls/QV_View_StandardFilter.h"
#include "core/QV_STD.h"
#include "render/QV_Noise.h"

namespace {
const char k_noiseColourSlots[1][32] = {"NoiseGradient"};
} // namespace

const ControlTypeInfo QV_View_PNoise::typeInfo = {"PNoise", 128, 32, 0, &QV_View_PNoise::create, nullptr, 0};

QV_ViewControl* QV_View_PNoise::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_PNoise(viewMan, bounds);
}

QV_View_PNoise::QV_View_PNoise(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), octaves(8), alpha(2), beta(2), zoomX(1), zoomY(1), parentBounds(1)
{
    char noiseName[k_guiNameSize];
    QV_STD::Snprintf(noiseName, sizeof(noiseName), "PNoise %d", instanceNumber);
    setName(noiseName);
    creator = &QV_View_PNoise::create;
    // Declares one colour slot, the "NoiseGradient" entry, which drawTree reads back as
    // colours[0].
    initControl(0x8000, 0, nullptr, 0, nullptr, 1, k_noiseColourSlots, 0, nullptr, false);
}

const ControlTypeInfo* QV_View_PNoise::getControlTypeInfo() const { return &typeInfo; }

QV_Rect QV_View_PNoise::getPaintBounds()
{
    QV_ViewControl* parentControl = getParentControl();
    // The parent's rectangle is used only when the flag is set and a parent exists; a control
    // without a parent falls back to its own bounds even with the flag on.
    return parentBounds && parentControl ? *parentControl->getBounds() : bounds;
}

int32_t QV_View_PNoise::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_ViewControl::getPropertyDescriptors(list);
    // The numbers read as minimum, maximum, default and step; the defaults match the constructor's
    // values (8, 2, 2, 1, 1, 1). The entries are appended after the base's, and n ends as the
    // total count.
    list[n++] = makePropertyDescriptor(QV_PROPERTY_INT, "Octaves", &octaves, 1, 9, 8, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "Alpha", &alpha, 0, 9, 2, 0.1f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "Beta", &beta, 0, 9, 2, 0.1f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "zoomX", &zoomX, 0, 100, 1, 0.1f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "zoomY", &zoomY, 0, 100, 1, 0.1f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "ParentBounds", &parentBounds, 0, 1, 1, 1);
    return n;
}

void QV_View_PNoise::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings)
{
    // Noise is drawn only when the filter helper runs for this dirty rectangle and yields a
    // context with pixels. The base drawTree below runs in every case, so the children still draw.
    if (QV_View_filterRuns(this, dirty))
        if (QV_Context* q = QV_View_filterContext(this, context, false)) {
            if (q->getPixels()) {
                QV_STD::debugPrint("start perlin");
                // The count check guards the read of colours[0]; an empty first slot also falls
                // through to plain noise.
                if (QV_Colour* gradient = numColours > 0 ? colours[0] : nullptr)
                    fillPerlinGradient(q, zoomX, zoomY, alpha, beta, octaves, gradient);
                else
                    fillPerlinNoise(q, zoomX, zoomY, alpha, beta, octaves);
                QV_STD::debugPrint("finish perlin");
            } else {
                QV_STD::debugPrint("Perlin on NULL");
            }
        }
    QV_ViewControl::drawTree(context, dirty, drawIt, overlay, withSiblings);
}
