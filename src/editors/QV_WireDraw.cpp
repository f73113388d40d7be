#include "editors/QV_WireDraw.h"

#include "render/QV_Colour.h"

namespace {
int32_t g_weight = k_wireSlim;
int32_t g_transparency = k_wireSeeThru;
QV_WireShading g_shading;
} // namespace

int32_t getWireWeight() { return g_weight; }
void setWireWeight(int32_t index)
{
    if (index >= 0 && index < k_numWireWeights) g_weight = index;
}
int32_t getWireTransparency() { return g_transparency; }
void setWireTransparency(int32_t index)
{
    if (index >= 0 && index < k_numWireTransparencies) g_transparency = index;
}
QV_WireShading& getWireShading() { return g_shading; }
void resetWireDrawing()
{
    g_weight = k_wireSlim;
    g_transparency = k_wireSeeThru;
    g_shading = QV_WireShading{};
}
float getWireThickness(int32_t weight)
{
    static constexpr float k_thickness[k_numWireWeights] = {9, 7, 3, 1, 3};
    return weight >= 0 && weight < k_numWireWeights ? k_thickness[weight] : 3.0f;
}
int32_t addWireShadingDescriptors(QV_PropertyDescriptor*, int32_t count) { return count; }
QV_WireStyle makeWireStyle(const QV_Colour*) { return QV_WireStyle{}; }
QV_Rect getPathBounds(const QV_Point*, int32_t) { return QV_Rect{0, 0, 0, 0}; }
QV_Rect getCableRedrawRect(const QV_Point*, int32_t) { return QV_Rect{0, 0, 0, 0}; }
bool findPathSpanNearRect(const QV_Rect&, const QV_Point*, int32_t, int32_t*, int32_t*) { return false; }
void drawCableTube(const QV_Rect&, QV_Context*, const QV_Point*, int32_t, const QV_Colour*) {}
void drawCableBody(const QV_Rect&, QV_Context*, const QV_Point*, int32_t, const QV_Colour*, bool, float) {}
void drawCableBody(const QV_Rect&, QV_Context*, const QV_Point*, int32_t, const QV_WireStyle&, bool, float) {}
WireShader::WireShader(const QV_Point* p, int32_t count, float w, const QV_WireShading& s, float sc)
    : points(p), numPoints(count), width(w), shading(s), scale(sc)
{}
void WireShader::processPixel(const QV_Point*, QV_Colour*) {}
