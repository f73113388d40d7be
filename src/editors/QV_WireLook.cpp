/*
 * Holds the process-wide cable weight and transparency as indices, turns the weight into a stroke
 * thickness and draws a cable as one polyline of it; the picture calls do nothing, and every
 * picture counts as painted.
 */
#include "editors/QV_WireLook.h"

#include "render/QV_Context.h"

namespace {
int32_t s_weight = 1;
int32_t s_transparency = 1;
} // namespace

const char k_cableWeightNames[10][32] = {"thick", "slim", "line", "hair", "natural"};
const char k_cableTransparencyNames[10][32] = {"solid", "see thru", "x-ray", "ghosted"};

int32_t cableWeight() { return s_weight; }
void setCableWeight(int32_t index)
{
    // Out-of-range indices are ignored, so cableThickness can index its table unchecked.
    if (index >= 0 && index < k_numCableWeights) s_weight = index;
}
int32_t cableTransparency() { return s_transparency; }
void setCableTransparency(int32_t index)
{
    if (index >= 0 && index < k_numCableTransparencies) s_transparency = index;
}

float cableThickness()
{
    static const float widths[k_numCableWeights] = {9, 7, 3, 1, 3};
    return widths[s_weight];
}

void drawCable(QV_Context* context, const QV_Rect&, const QV_Point* points, int32_t count, QV_Colour* colour)
{
    // Without colour the context keeps its last paint colour.
    if (!context || !points || count < 2) return;
    if (colour) context->setPaintColour(colour);
    context->drawPolyline(points, count, cableThickness(), false);
}

void dropCablePictures(const QV_View_WireIn*) {}

bool isCablePicturePainted(QV_View_WireIn*) { return true; }
