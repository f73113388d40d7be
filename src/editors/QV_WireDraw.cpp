/*
 * Draws cables as paths of points in one of several looks picked by a process-wide weight: a plain
 * polyline, a tube of parallel lines fading from the cable colour to an edge colour, or a filled
 * outline body that is either layered flat or shaded per pixel by WireShader. Weight,
 * transparency, shading and the last cable colour are globals shared by all editors; the tube
 * colours are made on first use and deleted by resetWireDrawing. drawCableTube first narrows the
 * path to the span near the redraw rectangle, then calls takeWireTubeLook to refresh the shared
 * colours before reading them. makeWireStyle packs the current globals so drawCableBody can be
 * called with a colour or a ready style.
 */
#include "editors/QV_WireDraw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "render/QV_Colour.h"
#include "render/QV_PathGeometry.h"

namespace {

// Process-wide state: a change through the setters affects the next cable any editor draws.
int32_t g_weight = k_wireSlim;
int32_t g_transparency = k_wireSeeThru;
// Handed out by reference and through property descriptors, so edits there change later shaded
// bodies.
QV_WireShading g_shading;
// The colour of the last cable drawn with one; a draw without colour uses it.
float g_lastRgba[4] = {0.5f, 0.5f, 0.5f, 1.0f};

// Alpha of the cable body by transparency (solid: the colour's own).
constexpr float k_transparencyAlpha[k_numWireTransparencies] = {1.0f, 0.5f, 0.35f, 0.2f};

// The drawing colours of the tube, made on first use and shared by all
// editors: "Wire1" the edge colour, "Wire2" the working cable colour, and one
// paint colour per line of the tube.
struct WireColours
{
    QV_Colour wire1;
    QV_Colour wire2;
    // One colour per tube line; a tube has at most 9 lines because no thickness in the table
    // exceeds 9.
    QV_Colour lines[9];

    // The line colours are filled in per stroke by drawCableTube; only the two named colours get
    // values here.
    WireColours()
    {
        wire1.setName("Wire1");
        wire1.setPacked(0x000000FFu);
        wire2.setName("Wire2");
        wire2.setPacked(0x808080FFu);
    }
};

// Kept apart from wireColours() so resetWireDrawing can delete the object and null the slot; the
// next use then builds a fresh one.
WireColours*& wireColoursSlot()
{
    static WireColours* colours = nullptr;
    return colours;
}

WireColours& wireColours()
{
    WireColours*& slot = wireColoursSlot();
    if (!slot) slot = new WireColours();
    return *slot;
}

// The direction of the cable at point i: from the previous to the next point
// (mirrored beyond the ends). Where that vanishes (repeated points, or a path
// that turns straight back), the nearest segment of non-zero length gives it;
// a path of one repeated point runs along x.
QV_Point cableDirection(const QV_Point* p, int32_t n, int32_t i)
{
    // At the ends the missing neighbour is mirrored, so the difference is twice the end segment;
    // at least two points must be present, since p[1] and p[n−2] are read.
    const QV_Point prev = i > 0 ? p[i - 1] : QV_Point{2 * p[0].x - p[1].x, 2 * p[0].y - p[1].y};
    const QV_Point next = i < n - 1 ? p[i + 1] : QV_Point{2 * p[n - 1].x - p[n - 2].x, 2 * p[n - 1].y - p[n - 2].y};
    const QV_Point d{next.x - prev.x, next.y - prev.y};
    if (d.x != 0.0f || d.y != 0.0f) return d;
    // Search outward for a segment with length: k = 0 tries segments i and i−1, k = 1 tries them
    // the other way round, k = 2 tries i−2 and i+1, and so on.
    for (int32_t k = 0; k < n; ++k)
        for (int32_t seg : {i - k, i + k - 1}) {
            if (seg < 0 || seg + 1 >= n) continue;
            const QV_Point s{p[seg + 1].x - p[seg].x, p[seg + 1].y - p[seg].y};
            if (s.x != 0.0f || s.y != 0.0f) return s;
        }
    return QV_Point{1.0f, 0.0f};
}

// The left and right edge points of the tube at point i.
void edgePoints(const QV_Point* p, int32_t n, int32_t i, float w, QV_Point* left, QV_Point* right)
{
    const QV_Point d = cableDirection(p, n, i);
    // d rotated a quarter turn and scaled to half the width, so left and right lie w apart across
    // the cable.
    const float s = (w * 0.5f) / std::hypot(d.x, d.y);
    *left = QV_Point{p[i].x - s * d.y, p[i].y + s * d.x};
    *right = QV_Point{p[i].x + s * d.y, p[i].y - s * d.x};
}

QV_Point between(const QV_Point& a, const QV_Point& b, float o)
{
    // o = 0 gives a and o = 1 gives b; the tube lines use o between 0 and 1 across the cable.
    return QV_Point{a.x + o * (b.x - a.x), a.y + o * (b.y - a.y)};
}

// The path without consecutive repeated points (they have no direction and
// would pinch the outline); at most `capacity` points are kept.
int32_t distinctPoints(const QV_Point* p, int32_t n, QV_Point* out, int32_t capacity)
{
    // Only back-to-back repeats are dropped; a point that returns later is kept.
    int32_t m = 0;
    for (int32_t i = 0; i < n && m < capacity; ++i)
        if (m == 0 || p[i].x != out[m - 1].x || p[i].y != out[m - 1].y) out[m++] = p[i];
    return m;
}

// With this, the body path holds (2000 − 6) / 2 = 997 points.
constexpr int32_t k_outlineCapacity = 2000;
// Paths of more points than this are cut before their outline is built.
constexpr int32_t k_bodyPathCapacity = (k_outlineCapacity - 6) / 2;

} // namespace

int32_t getWireWeight() { return g_weight; }

void setWireWeight(int32_t index)
{
    // An index out of range is ignored and the weight stays as it was.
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
    g_lastRgba[0] = g_lastRgba[1] = g_lastRgba[2] = 0.5f;
    g_lastRgba[3] = 1.0f;
    // Deleting the colours drops any colour set through takeWireTubeLook; the next draw rebuilds
    // Wire1 and Wire2 from their packed defaults.
    delete wireColoursSlot();
    wireColoursSlot() = nullptr;
}

float getWireThickness(int32_t weight)
{
    // An unknown weight draws 3 wide.
    static constexpr float k_thickness[k_numWireWeights] = {9, 7, 3, 1, 3};
    return weight >= 0 && weight < k_numWireWeights ? k_thickness[weight] : 3.0f;
}

int32_t addWireShadingDescriptors(QV_PropertyDescriptor* list, int32_t count)
{
    // Nothing is added unless all four entries fit; the count comes back unchanged.
    if (!list || count < 0 || count + 4 > k_maxPropertyDescriptors) return count;
    const QV_WireShading defaults;
    QV_WireShading& s = g_shading;
    // Each descriptor points straight at a field of g_shading, so editing a property changes the
    // shading of all later shaded bodies; the range is 0..1 in steps of 0.01.
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "AmbientLightOffset", &s.ambientLightOffset, 0, 1,
                                           defaults.ambientLightOffset, 0.01f);
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "Roundness", &s.roundness, 0, 1, defaults.roundness, 0.01f);
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "LightNShadow", &s.lightNShadow, 0, 1, defaults.lightNShadow, 0.01f);
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "HighLight", &s.highLight, 0, 1, defaults.highLight, 0.01f);
    return count;
}

QV_WireStyle makeWireStyle(const QV_Colour* colour)
{
    QV_WireStyle style;
    // Without a colour the style takes the last colour passed to takeWireTubeLook, or mid grey
    // after a reset.
    if (colour) {
        style.rgba[0] = colour->red;
        style.rgba[1] = colour->green;
        style.rgba[2] = colour->blue;
        style.rgba[3] = colour->alpha;
    } else
        std::copy(g_lastRgba, g_lastRgba + 4, style.rgba);
    style.transparency = g_transparency;
    style.shading = g_shading;
    return style;
}

QV_Rect getPathBounds(const QV_Point* points, int32_t count)
{
    if (!points || count < 1) return QV_Rect{0, 0, 0, 0};
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    // Rounded out to whole pixels. Example: points (1.5, 2.2) and (4.1, 3.0) give x 1, y 2, width
    // 4 and height 1.
    const float x = std::floor(minX), y = std::floor(minY);
    return QV_Rect{x, y, std::ceil(maxX) - x, std::ceil(maxY) - y};
}

QV_Rect getCableRedrawRect(const QV_Point* points, int32_t count)
{
    const QV_Rect b = getPathBounds(points, count);
    // 8 pixels of margin on every side.
    return QV_Rect{b.x - 8, b.y - 8, b.width + 16, b.height + 16};
}

bool findPathSpanNearRect(const QV_Rect& rect, const QV_Point* points, int32_t count, int32_t* first, int32_t* last)
{
    if (!points || count < 2) return false;
    // The rectangle is widened by 20 on every side; a segment counts when its bounding box meets
    // that area.
    const float left = rect.x - 20, top = rect.y - 20;
    const float right = rect.x + rect.width + 20, bottom = rect.y + rect.height + 20;
    int32_t f = -1, l = -1;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const QV_Point& a = points[i];
        const QV_Point& b = points[i + 1];
        if (std::max(a.x, b.x) < left || std::min(a.x, b.x) > right) continue;
        if (std::max(a.y, b.y) < top || std::min(a.y, b.y) > bottom) continue;
        if (f < 0) f = i;
        l = i;
    }
    if (f < 0) return false;
    // f and l are widened by one point each way so the tube has neighbours at its ends, and l
    // becomes the end point of the last segment hit.
    if (f > 0) --f;
    if (l < count - 1) ++l;
    // A short span, such as f 9 and l 13, is given up for the whole path.
    if (l - f < 5) {
        f = 0;
        l = count - 1;
    }
    if (first) *first = f;
    if (last) *last = l;
    return true;
}

QV_WireTubeLook takeWireTubeLook(const QV_Colour* colour)
{
    WireColours& c = wireColours();
    if (colour) {
        // A given colour becomes both the working colour and the last colour, so a later draw
        // without a colour reuses it.
        c.wire2.setColour(colour->red, colour->green, colour->blue, colour->alpha);
        g_lastRgba[0] = colour->red;
        g_lastRgba[1] = colour->green;
        g_lastRgba[2] = colour->blue;
        g_lastRgba[3] = colour->alpha;
    }
    // "solid" keeps the cable's own alpha and leaves the edge alpha as the
    // last other transparency set it.
    const int32_t transparency = g_transparency;
    // Non-solid levels set both the edge and the cable alpha from the table; solid takes the cable
    // alpha from the last colour.
    if (transparency != k_wireSolid) {
        c.wire1.alpha = k_transparencyAlpha[transparency];
        c.wire2.alpha = k_transparencyAlpha[transparency];
    } else
        c.wire2.alpha = g_lastRgba[3];
    QV_WireTubeLook look;
    look.rgba[0] = c.wire2.red;
    look.rgba[1] = c.wire2.green;
    look.rgba[2] = c.wire2.blue;
    look.rgba[3] = c.wire2.alpha;
    look.edgeAlpha = c.wire1.alpha;
    look.weight = g_weight;
    look.transparency = transparency;
    return look;
}

void drawCableTube(const QV_Rect& rect, QV_Context* context, const QV_Point* p, int32_t n, const QV_Colour* colour)
{
    if (!context) return;
    int32_t f = 0, l = 0;
    // Fewer than two points, or no segment near rect, draws nothing; this also covers the mirrored
    // ends read by cableDirection.
    if (!findPathSpanNearRect(rect, p, n, &f, &l)) return;
    const int32_t weight = g_weight;
    // This weight is drawn as an unshaded body instead of a tube.
    if (weight == k_wireNatural) {
        drawCableBody(rect, context, p, n, colour, false, getWireThickness(k_wireNatural));
        return;
    }
    const float w = getWireThickness(weight);
    WireColours& c = wireColours();
    // Called for its side effect as well: it updates c.wire2 and c.wire1, which the drawing below
    // reads. Solid passes 2 to the arcs and lines, the others 1.
    const float m = takeWireTubeLook(colour).transparency == k_wireSolid ? 2.0f : 1.0f;

    if (weight == k_wireLine || weight == k_wireHair) {
        // Example: alpha 0.25 is drawn at 0.5 for a hair line, and the stored alpha is restored
        // after the stroke.
        const float alpha = c.wire2.alpha;
        // The hair line is raised for this stroke only, so that drawing again
        // without colour does not raise it once more.
        if (weight == k_wireHair) c.wire2.alpha = std::sqrt(std::max(0.0f, alpha));
        context->setPaintColour(&c.wire2);
        context->drawPolyline(p, n, w, false);
        c.wire2.alpha = alpha;
        return;
    }

    // A tube of lines: the centre lines in the cable colour, fading to the
    // edge colour outwards.
    const int32_t numLines = static_cast<int32_t>(w);
    for (int32_t j = 0; j < numLines; ++j) {
        const float o = (static_cast<float>(j) + 0.5f) / w;
        const float k = std::fabs(2.0f * o - 1.0f);
        QV_Colour& line = c.lines[j];
        line.setColour(
            c.wire2.red + (c.wire1.red - c.wire2.red) * k, c.wire2.green + (c.wire1.green - c.wire2.green) * k,
            c.wire2.blue + (c.wire1.blue - c.wire2.blue) * k, c.wire2.alpha + (c.wire1.alpha - c.wire2.alpha) * k);
    }
    // Rounded caps are drawn only at a true end of the path inside the span; the radius of line j
    // is (j + 0.5)/2.
    if (f == 0 || l == n - 1)
        for (int32_t j = 0; j < numLines; ++j) {
            const float o = (static_cast<float>(j) + 0.5f) / w;
            context->setPaintColour(&c.lines[j]);
            if (f == 0) context->buildQuarterArc(p[0], o * w * 0.5f, m);
            if (l == n - 1) context->buildQuarterArc(p[n - 1], o * w * 0.5f, m);
        }
    // All lines in one batch: a context draws many short lines faster so.
    thread_local std::vector<QV_ColouredLine> batch;
    // The thread-local batch keeps its allocation between calls; clear() only empties it.
    batch.clear();
    QV_Point prevLeft, prevRight;
    // Edge points are taken on the full path, so directions at f and l use neighbours outside the
    // span.
    edgePoints(p, n, f, w, &prevLeft, &prevRight);
    for (int32_t i = f + 1; i <= l; ++i) {
        QV_Point left, right;
        edgePoints(p, n, i, w, &left, &right);
        for (int32_t j = 0; j < numLines; ++j) {
            const float o = (static_cast<float>(j) + 0.5f) / w;
            batch.push_back(QV_ColouredLine{between(prevLeft, prevRight, o), between(left, right, o), &c.lines[j]});
        }
        prevLeft = left;
        prevRight = right;
    }
    // Each segment of the span adds one short line per tube line, joining the same across-offset
    // at both ends.
    context->drawLines(batch.data(), static_cast<int32_t>(batch.size()), m);
}

void drawCableBody(const QV_Rect& rect, QV_Context* context, const QV_Point* points, int32_t count,
                   const QV_Colour* colour, bool shaded, float thickness)
{
    // Turns the colour into a style that carries the current transparency and shading.
    drawCableBody(rect, context, points, count, makeWireStyle(colour), shaded, thickness);
}

void drawCableBody(const QV_Rect&, QV_Context* context, const QV_Point* points, int32_t count,
                   const QV_WireStyle& style, bool shaded, float w)
{
    // A width that is not positive, or NaN, draws nothing.
    if (!context || !points || count < 2 || !(w > 0.0f)) return;
    // Longer paths are cut to their first 997 distinct points.
    QV_Point path[k_bodyPathCapacity];
    const int32_t n = distinctPoints(points, count, path, k_bodyPathCapacity);
    if (n < 2) return;
    const int32_t transparency = std::clamp(style.transparency, 0, k_numWireTransparencies - 1);
    const float a = k_transparencyAlpha[transparency];
    const float* q = style.rgba;
    QV_Point outline[k_outlineCapacity];
    int32_t outlineCount = 0;
    // The closed outline at the half width, every point moved by (dx, dy).
    auto buildOutline = [&](float halfWidth, float dx, float dy) {
        // The count is reset to the array capacity before each build, because every layer rebuilds
        // the outline into the same array.
        outlineCount = k_outlineCapacity;
        buildOutlinePath(path, n, halfWidth, outline, &outlineCount);
        for (int32_t i = 0; i < outlineCount; ++i) {
            outline[i].x += dx;
            outline[i].y += dy;
        }
        return outlineCount > 0;
    };
    // The first outline is the full body at 94% of the width; if it cannot be built, nothing is
    // drawn.
    if (!buildOutline(0.94f * w, 0, 0)) return;

    // The paint colours live here; the context gets its own colour back.
    QV_Colour* previous = context->getPaintColour();
    QV_Colour paint;
    // Shaded bodies get one fill whose pixels WireShader lights; the paint carries the base colour
    // and the table alpha.
    if (shaded) {
        paint.setColour(q[0], q[1], q[2], a);
        context->setPaintColour(&paint);
        WireShader shader(path, n, 0.94f * w, style.shading, context->getScale());
        context->fillPolygon(outline, outlineCount, &shader);
    } else {
        // Three layers for the flat look: a body at 40% of the colour, then a brighter 80% band at
        // 0.4 width moved half a pixel up and left.
        paint.setColour(0.4f * q[0], 0.4f * q[1], 0.4f * q[2], a);
        context->setPaintColour(&paint);
        context->fillPolygon(outline, outlineCount, nullptr);
        if (buildOutline(0.4f * w, -0.5f, -0.5f)) {
            paint.setColour(0.8f * q[0], 0.8f * q[1], 0.8f * q[2], a);
            context->setPaintColour(&paint);
            context->fillPolygon(outline, outlineCount, nullptr);
        }
        // Last, an outline stroke at 8% of the colour and 0.8 of the alpha, moved 0.2 right.
        if (buildOutline(0.9f * w, 0.2f, 0)) {
            paint.setColour(0.08f * q[0], 0.08f * q[1], 0.08f * q[2], 0.8f * a);
            context->setPaintColour(&paint);
            context->drawPolyline(outline, outlineCount, 0.13f * w, true);
        }
    }
    // paint is a local, so the context must not keep pointing at it; with no earlier colour the
    // context's solid colour is set.
    context->setPaintColour(previous ? previous : context->getSolidColour());
}

// ---------------------------------------------------------------------------

WireShader::WireShader(const QV_Point* newPoints, int32_t count, float newWidth, const QV_WireShading& newShading,
                       float newScale)
    : points(newPoints), numPoints(count), width(newWidth), shading(newShading),
      scale(newScale > 0.0f && std::isfinite(newScale) ? newScale : 1.0f)
{}

void WireShader::processPixel(const QV_Point* pixel, QV_Colour* colour)
{
    // Nothing is changed for a null pixel, a null colour or an empty path.
    if (!pixel || !colour || !points || numPoints < 1) return;
    // The pixel is divided by the scale to bring it into path coordinates.
    const QV_Point P{pixel->x / scale, pixel->y / scale};
    float d = FLT_MAX;
    QV_Point v{0, 0};
    QV_Point around[4];
    int32_t segments = 0;
    // The candidate segments come back as point pairs; the shortest vector from the pixel to one
    // of them gives the distance d and the normal direction.
    P.nearestPathSegment(points, numPoints, around, &segments);
    for (int32_t k = 0; k < segments; ++k) {
        const QV_Point to = vectorToSegment(P, around[2 * k], around[2 * k + 1]);
        const float length = std::hypot(to.x, to.y);
        if (length < d) {
            d = length;
            v = to;
        }
    }
    // The light comes from the fixed point (500, 1240); a pixel right on it gets light pointing
    // up.
    QV_Point L{P.x - 500.0f, P.y - 1240.0f};
    const float lightLength = std::hypot(L.x, L.y);
    L = lightLength > 0.0f ? QV_Point{L.x / lightLength, L.y / lightLength} : QV_Point{0.0f, -1.0f};
    // On the centre line the pixel has no direction of its own: it faces the
    // light.
    if (v.x == 0.0f && v.y == 0.0f) v = L;
    // v is never zero here, so the division is defined.
    const float vLength = std::hypot(v.x, v.y);
    const QV_Point N{v.x / vLength, v.y / vLength};
    const QV_Point H{(N.x + L.x) * 0.5f, (N.y + L.y) * 0.5f};
    // t is the length of the half vector: 1 when the normal faces the light, 0 when it faces away.
    const float t = std::hypot(H.x, H.y);
    // r is 1 on the centre line and falls to 0 at a distance of one width or more.
    const float r = width > 0.0f ? std::clamp(1.0f - std::min(d, width) / width, 0.0f, 1.0f) : 0.0f;
    const float pi = 3.14159265358979f;
    // u rounds the body across its width; spec is c to the 36th times t cubed, and anything below
    // 0.45 is cut so only a narrow highlight remains.
    const float u = std::sin(r * pi * 0.5f);
    const float c = std::max(0.0f, std::cos((1.0f - r) * pi * (1.0f - t)));
    const float s6 = std::pow(c, 6.0f);
    float spec = std::pow(s6, 6.0f) * t * t * t;
    if (spec < 0.45f) spec = 0.0f;
    const float ambient = shading.ambientLightOffset;
    // Light is held to the range ambient..1. Example: on the centre line N equals L, so t = 1, c =
    // 1 and u = 1, which gives (lightNShadow + roundness)·(1 − ambient), capped, plus ambient.
    float light = (s6 * shading.lightNShadow + u * shading.roundness) * (1.0f - ambient);
    light = std::min(light, 1.0f - ambient) + ambient;
    const float high = shading.highLight * 0.4f * spec;
    // The highlight adds white on top of the lit colour; each channel is capped at 1 and alpha is
    // left alone.
    colour->red = std::min(colour->red * light + high, 1.0f);
    colour->green = std::min(colour->green * light + high, 1.0f);
    colour->blue = std::min(colour->blue * light + high, 1.0f);
}
