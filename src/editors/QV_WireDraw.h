// How patch cables look: the direct drawing of every wire weight (a tube of
// lines or one polyline), the body of the "natural" weight (shaded for its
// cached picture, flat while none is ready) and the per-pixel shader.
//
// The weight, the transparency and the four shading values are process-wide
// settings of all editors; they and the two working colours are touched only
// on GUI threads. Whatever the painting thread needs is copied into a
// QV_WireStyle first, so nothing here is shared with it.
#pragma once

#include <cstdint>

#include "render/QV_Context.h"
#include "render/QV_PropertyDescriptor.h"
#include "render/QV_Rect.h"

class QV_Colour;

enum QV_WireWeight : int32_t {
    k_wireThick = 0,
    k_wireSlim = 1,
    k_wireLine = 2,
    k_wireHair = 3,
    k_wireNatural = 4,
};
inline constexpr int32_t k_numWireWeights = 5;

enum QV_WireTransparency : int32_t {
    k_wireSolid = 0,
    k_wireSeeThru = 1,
    k_wireXRay = 2,
    k_wireGhosted = 3,
};
inline constexpr int32_t k_numWireTransparencies = 4;

// The choice names of the two "Wire In" preferences, in index order.
inline constexpr const char* k_wireWeightNames[k_numWireWeights] = {"thick", "slim", "line", "hair", "natural"};
inline constexpr const char* k_wireTransparencyNames[k_numWireTransparencies] = {"solid", "see thru", "x-ray",
                                                                                 "ghosted"};

// The four values of the tube's lighting, each 0..1.
struct QV_WireShading
{
    float ambientLightOffset = 0.05f; // brightness floor
    float roundness = 0.35f;          // weight of the radial (round-tube) term
    float lightNShadow = 0.35f;       // weight of the directional light term
    float highLight = 0.18f;          // strength of the specular highlight
};

// Process-wide settings (GUI threads only). The weight starts at "slim", the
// transparency at "see thru"; indices out of range are ignored.
int32_t getWireWeight();
void setWireWeight(int32_t index);
int32_t getWireTransparency();
void setWireTransparency(int32_t index);
// The shading values every "Wire In" offers as properties (their addresses
// are the descriptors' value pointers).
QV_WireShading& getWireShading();
// Tests: weight, transparency, shading and working colours as at start.
void resetWireDrawing();

// Thickness w of a weight: 9, 7, 3, 1, 3 (out of range: 3).
float getWireThickness(int32_t weight);

// Appends the four shading descriptors ("AmbientLightOffset", "Roundness",
// "LightNShadow", "HighLight": float 0..1, step 0.01) after `count` entries of
// the list; answers the new count (unchanged when they would not fit in
// k_maxPropertyDescriptors).
int32_t addWireShadingDescriptors(QV_PropertyDescriptor* list, int32_t count);

// A cable's look fixed at one moment: its colour, transparency and shading.
// A paint job carries one, so the painting thread reads no shared state.
struct QV_WireStyle
{
    float rgba[4] = {0, 0, 0, 1};
    int32_t transparency = k_wireSeeThru;
    QV_WireShading shading;
};
// The style of a cable of this colour (none: opaque black) under the current
// process-wide settings.
QV_WireStyle makeWireStyle(const QV_Colour* colour);

// The smallest rectangle holding all points, x and y rounded down, width and
// height rounded up to whole units; an empty path gives (0, 0, 0, 0).
QV_Rect getPathBounds(const QV_Point* points, int32_t count);
// A cable's redraw area: the path bounds grown by 8 on every side.
QV_Rect getCableRedrawRect(const QV_Point* points, int32_t count);

// The segments of the path near the rectangle (grown by 20): the first and
// last segment whose bounding box meets it, widened by one segment each way,
// or the whole path when fewer than five segments apart. False (nothing to
// draw) when no segment is near.
bool findPathSpanNearRect(const QV_Rect& rect, const QV_Point* points, int32_t count, int32_t* first, int32_t* last);

// What a tube of the direct weights looks like when drawn now: the working
// cable colour after the transparency, the edge colour's alpha and the line
// width m. Taking it sets the working colours as a draw of this colour does
// (without colour the last colour stays), so a cable stamped from its
// picture leaves them as drawing it would have.
struct QV_WireTubeLook
{
    float rgba[4] = {0, 0, 0, 0};
    float edgeAlpha = 1.0f;
    int32_t weight = k_wireSlim;
    int32_t transparency = k_wireSeeThru;

    bool operator==(const QV_WireTubeLook&) const = default;
};
QV_WireTubeLook takeWireTubeLook(const QV_Colour* colour);

// The direct drawing of a cable in the current weight and transparency: a
// tube of lines with round caps ("thick", "slim"), one polyline ("line",
// "hair") or the flat body ("natural"). Only the span near the redraw
// rectangle is drawn. Without colour the last colour drawn is used again.
void drawCableTube(const QV_Rect& rect, QV_Context* context, const QV_Point* points, int32_t count,
                   const QV_Colour* colour);

// The body of the "natural" weight at thickness w: shaded through a
// WireShader (the cached picture) or flat in three layers. The first form
// reads the current process-wide transparency and shading.
void drawCableBody(const QV_Rect& rect, QV_Context* context, const QV_Point* points, int32_t count,
                   const QV_Colour* colour, bool shaded, float thickness);
void drawCableBody(const QV_Rect& rect, QV_Context* context, const QV_Point* points, int32_t count,
                   const QV_WireStyle& style, bool shaded, float thickness);

// Per-pixel lighting of a round tube along the path: the pixel's distance to
// the path gives its place across the tube, the light comes from (500, 1240).
// Pixels arrive in device pixels; `scale` (the context's) takes them back to
// the path's units. Repeated path points are harmless.
class WireShader : public PathShader
{
public:
    WireShader(const QV_Point* points, int32_t count, float width, const QV_WireShading& shading, float scale = 1.0f);

    void processPixel(const QV_Point* pixel, QV_Colour* colour) override;

private:
    const QV_Point* points;
    int32_t numPoints;
    float width;
    QV_WireShading shading;
    float scale;
};
