// What each vector shape draws, and the outline routines. Every outline is
// built in a fixed array on the stack: nothing here allocates.
#include <algorithm>
#include <cmath>

#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Shape.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

// Truncation towards zero that setup-text values cannot push out of range
// (NaN gives 0).
int32_t toInt(double v)
{
    // A NaN compares unequal to itself, so this test catches it before the cast, which would be
    // undefined for a value that does not fit an int32_t.
    if (!(v == v)) return 0;
    // Capping at a billion either way keeps the cast in range; 3e12 becomes 1000000000.
    if (v > 1e9) return 1000000000;
    if (v < -1e9) return -1000000000;
    return static_cast<int32_t>(v);
}

// A border or radius of the rounded rectangles, halved to fit the height and
// then the width.
float fitInto(float v, float h, float w)
{
    // For example v = 30 in a 40 by 50 rectangle: 60 > 40 gives 20, and 40 is not above 50, so 20
    // stays; were the width 30, 40 > 30 would give 15.
    if (2.0f * v > h) v = h / 2.0f;
    if (2.0f * v > w) v = w / 2.0f;
    return v;
}

// Parameters and bounds read from setup texts are not clamped. Geometry
// beyond this many units from the origin lies off any editor and is not
// handed to the contexts, whose device arithmetic is integer.
constexpr float kReach = 1e7f;

bool inReach(float v) { return v >= -kReach && v <= kReach; } // false for NaN

bool isDrawable(const QV_Rect& r) { return inReach(r.x) && inReach(r.y) && inReach(r.width) && inReach(r.height); }

// Both sides move in by the amount, so {0, 0, 100, 50} inset by 5 gives {5, 5, 90, 40}; an amount
// above half a side leaves a negative size.
QV_Rect inset(const QV_Rect& r, float by) { return QV_Rect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by}; }

bool isDrawable(const QV_Point* points, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!inReach(points[i].x) || !inReach(points[i].y)) return false;
    return true;
}

void fillPoints(QV_Context* context, const QV_Point* points, int32_t count)
{
    // No colour is set here: the polygon takes whatever paint the caller last gave the context, as
    // the tick ring does with setColourAt.
    if (count >= 3 && isDrawable(points, count)) context->fillPolygon(points, count, nullptr);
}

void fill(QV_Context* context, QV_Colour* colour, const QV_Point* points, int32_t count)
{
    // A null colour draws nothing, and so does an outline of fewer than 3 points or with a
    // coordinate out of reach.
    if (!colour || count < 3 || !isDrawable(points, count)) return;
    context->setPaintColour(colour);
    context->fillPolygon(points, count, nullptr);
}

void stroke(QV_Context* context, QV_Colour* colour, const QV_Point* points, int32_t count, float width, bool closed)
{
    // A polyline needs only 2 points, and the width goes through the same reach test as the
    // points.
    if (!colour || count < 2 || !inReach(width) || !isDrawable(points, count)) return;
    context->setPaintColour(colour);
    context->drawPolyline(points, count, width, closed);
}

// Point at angle (degrees, twelve o'clock clockwise) and distance r.
QV_Point clockPoint(double cx, double cy, double angle, double r)
{
    const double a = radians(angle);
    // Screen y grows downward, so the cosine is subtracted: angle 0 gives (cx, cy - r), straight
    // up, and 90 gives (cx + r, cy).
    return QV_Point{static_cast<float>(cx + std::sin(a) * r), static_cast<float>(cy - std::cos(a) * r)};
}

} // namespace

// ---------------------------------------------------------------------------
// Outline routines

int32_t roundRectOutline(const QV_Rect& rect, float r, QV_Point* out, int32_t capacity)
{
    // Below 4 points there is not even a plain rectangle to write.
    if (!out || capacity < 4) return 0;
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // Points per corner: int(r) clamped to 2..63, then limited to a quarter of the capacity; r =
    // 10 gives 10, r = 100 gives 63, and r = 10 with capacity 20 gives 5.
    const int32_t n = std::min(std::clamp(toInt(r), 2, 63), capacity / 4);
    // The negated test also sends a NaN radius to the plain corners; n < 2 happens when capacity
    // is 4 to 7.
    if (!(r >= 2.0f) || n < 2) {
        out[0] = QV_Point{x, y};
        out[1] = QV_Point{x, y + h};
        out[2] = QV_Point{x + w, y + h};
        out[3] = QV_Point{x + w, y};
        return 4;
    }
    // The divisor n - 1 puts the first and last points at both ends of the quarter arc; n = 10
    // gives steps of 10 degrees.
    const double step = (kPi / 2.0) / static_cast<double>(n - 1);
    for (int32_t k = 0; k < n; ++k) {
        const double t = k * step;
        const float c = static_cast<float>(std::cos(t) * r);
        const float s = static_cast<float>(std::sin(t) * r);
        // The corners go top-left, top-right, bottom-right, bottom-left, each from one edge to the
        // next, clockwise on screen; top-left runs from (x, y + r) to (x + r, y), and top-right
        // ends at (x + w, y + r).
        out[k] = QV_Point{x + r - c, y + r - s};
        out[n + k] = QV_Point{x + w - r + s, y + r - c};
        out[2 * n + k] = QV_Point{x + w - r + c, y + h - r + s};
        out[3 * n + k] = QV_Point{x + r - s, y + h - r + c};
    }
    return 4 * n;
}

int32_t tickOutline(QV_Point centre, float angle, float innerRadius, float outerRadius, float width, int32_t shape,
                    QV_Point* out, int32_t capacity)
{
    if (!out) return 0;
    const double a = radians(angle);
    // The direction vector uses the twelve o'clock clockwise convention on a downward y axis:
    // angle 0 gives (0, -1).
    const double sx = std::sin(a), cy = -std::cos(a); // direction from the centre
    const double ix = centre.x + sx * innerRadius, iy = centre.y + cy * innerRadius;
    if (shape == 0) {
        if (capacity < 4) return 0;
        const double ox = centre.x + sx * outerRadius, oy = centre.y + cy * outerRadius;
        // (-cy, sx) is perpendicular to the direction (sx, cy); it is scaled to half the width so
        // the bar spans the full width across its centre line.
        const double nx = -cy * width * 0.5, ny = sx * width * 0.5; // normal, half the width
        // The four corners go inner side +, outer side +, outer side -, inner side -, so the quad
        // does not cross itself.
        out[0] = QV_Point{static_cast<float>(ix + nx), static_cast<float>(iy + ny)};
        out[1] = QV_Point{static_cast<float>(ox + nx), static_cast<float>(oy + ny)};
        out[2] = QV_Point{static_cast<float>(ox - nx), static_cast<float>(oy - ny)};
        out[3] = QV_Point{static_cast<float>(ix - nx), static_cast<float>(iy - ny)};
        return 4;
    }
    if (shape == 1) {
        // The dot's point count is twice the radius, clamped to 5..30 and then to the capacity;
        // radius 6 gives 12 points, 1 gives 5, 20 gives 30.
        const int32_t n = std::min(std::clamp(toInt(2.0 * outerRadius), 5, k_tickMaxPoints), capacity);
        if (n < 3) return 0;
        for (int32_t k = 0; k < n; ++k) {
            // The dot is centred on the inner point, not between the radii, and outerRadius is its
            // own radius.
            const double t = 2.0 * kPi * k / n;
            out[k] = QV_Point{static_cast<float>(ix + std::cos(t) * outerRadius),
                              static_cast<float>(iy + std::sin(t) * outerRadius)};
        }
        return n;
    }
    return 0;
}

int32_t starOutline(QV_Point centre, float R, int32_t n, float corner, float bow, float a0, QV_Point* out,
                    int32_t capacity)
{
    if (!out || n < 3 || capacity < n) return 0;
    const double cx = centre.x, cy = centre.y;
    const double step = 2.0 * kPi / n;
    // The exterior angle of a regular n-gon, which equals step; for n = 5 both are 72 degrees.
    const double exterior = kPi - (n - 2) * kPi / n;
    // Points per rounded corner are int(corner x bow), at most 10; corner 4.5 with bow 1 gives 4.
    // Zero or negative values fall to the plain polygon below.
    const int32_t m = std::min(toInt(static_cast<double>(corner) * bow), 10);
    // With fewer than 2 points there is no arc to sweep, so each vertex is a single point at
    // radius R.
    if (m < 2) {
        for (int32_t i = 0; i < n; ++i) {
            const double a = a0 + i * step;
            out[i] = QV_Point{static_cast<float>(cx + R * std::cos(a)), static_cast<float>(cy + R * std::sin(a))};
        }
        return n;
    }
    const bool bowed = bow > 1.0f;
    // Bowed edges add a second arc of m points per vertex; n = 23 and m = 10 need 460 points.
    if (capacity < n * m * (bowed ? 2 : 1)) return 0;
    // Each corner arc sweeps the exterior angle scaled by bow; gap is what is left of the vertex
    // step.
    const double span = exterior * bow;
    const double gap = step - span;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double base = a0 + i * step;
        // The corner circle's centre is drawn in by the corner radius, so its outermost point
        // still lies at R.
        const double ccx = cx + (R - corner) * std::cos(base), ccy = cy + (R - corner) * std::sin(base);
        for (int32_t j = 0; j < m; ++j) {
            // j runs from base - span/2 to base + span/2; m is at least 2 here, so m - 1 never
            // divides by zero.
            const double a = base - span / 2 + j * span / (m - 1);
            out[count++] = QV_Point{static_cast<float>(ccx + corner * std::cos(a)),
                                    static_cast<float>(ccy + corner * std::sin(a))};
        }
        // With straight edges the polygon joins each corner arc directly to the next.
        if (!bowed) continue;
        // The edge is an arc through the corner's last point whose centre
        // lies on the edge's mid direction.
        const QV_Point P = out[count - 1];
        const double phi = base + span / 2, psi = base + step / 2;
        // This is sin(phi - psi); it vanishes when the two directions are parallel and no crossing
        // exists, so that edge gets no arc.
        const double denom = std::sin(phi) * std::cos(psi) - std::cos(phi) * std::sin(psi);
        if (std::fabs(denom) < 1e-9) continue;
        // W is solved so that Q = P + W(cos phi, sin phi) lies on the line from the centre along
        // psi; |W| is then Q's distance from P, the arc's radius.
        const double W = ((P.x - cx) * std::sin(psi) - (P.y - cy) * std::cos(psi)) / denom;
        const double qx = P.x + W * std::cos(phi), qy = P.y + W * std::sin(phi);
        for (int32_t j = 0; j < m; ++j) {
            // The edge arc is centred on the direction opposite the mid direction, measured from
            // Q, and sweeps gap radians.
            const double a = a0 + kPi + (i + 0.5) * step - gap / 2 + j * gap / (m - 1);
            out[count++] = QV_Point{static_cast<float>(qx + W * std::cos(a)), static_cast<float>(qy + W * std::sin(a))};
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// Rotate tri

int32_t QV_ShapeRotateTri::getOutline(QV_Point* points, const QV_Rect& rect, float value, float, int32_t capacity)
{
    if (!points || capacity < 3) return 0;
    // The radius follows the width only, while the centre's y uses the height, so a rectangle that
    // is not square keeps the arrow centred.
    const double R = rect.width / 2.0;
    const double cx = rect.x + R, cy = rect.y + rect.height / 2.0;
    // Radii are percent of half the width: width 100, outerRadius 80 and innerRadius 20 give a tip
    // 40 pixels out and sides 30 long.
    const double outer = R * outerRadius / 100.0;
    const double length = outer - R * innerRadius / 100.0;
    // Value 0..1 moves between minAngle and maxAngle; the -90 turns the twelve o'clock convention
    // into cos/sin angles. For example, angles -135..135 at value 0.5 give -90, straight up.
    const double a = radians(minAngle + (maxAngle - minAngle) * static_cast<double>(value) - 90.0);
    const double half = radians(arrowAngle / 2.0);
    const double tx = cx + outer * std::cos(a), ty = cy + outer * std::sin(a);
    const QV_Point tip{static_cast<float>(tx), static_cast<float>(ty)};
    // The base points step back from the tip along directions half the arrow angle to either side,
    // so both sides have the given length.
    const QV_Point minus{static_cast<float>(tx - length * std::cos(a - half)),
                         static_cast<float>(ty - length * std::sin(a - half))};
    const QV_Point plus{static_cast<float>(tx - length * std::cos(a + half)),
                        static_cast<float>(ty - length * std::sin(a + half))};
    points[0] = minus;
    points[1] = tip;
    points[2] = plus;
    // The copy of base right is written only when the caller has room for it; the count stays 3
    // either way.
    if (capacity >= 4) points[3] = plus;
    return 3;
}

void QV_ShapeRotateTri::drawFrame(QV_Context* context, const QV_Rect& rect, float value, float, float,
                                  QV_Colour* colourA, QV_Colour*)
{
    QV_Colour* colour = colourOr(colourA, 0);
    if (!context || !colour) return;
    QV_Point points[4];
    const int32_t count = getOutline(points, rect, value, 0.0f, 4);
    fill(context, colour, points, count);
}

// ---------------------------------------------------------------------------
// Tick ring

int32_t QV_ShapeTickRing::getTickCount() const
{
    // Computed in 64 bits and clamped afterwards: 11 ticks with 4 divisions give 10 x 5 + 1 = 51,
    // while 0 ticks give 1 - (divisions + 1) and clamp to 1.
    const int64_t ticks = std::clamp(toInt(numTicks), 0, k_maxTicks);
    const int64_t divs = std::clamp(toInt(numDivs), 0, k_maxTicks);
    const int64_t count = (ticks - 1) * (divs + 1) + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(count, 1, k_maxTicks));
}

void QV_ShapeTickRing::drawFrame(QV_Context* context, const QV_Rect& rect, float, float, float, QV_Colour* colourA,
                                 QV_Colour*)
{
    QV_Colour* colour = colourOr(colourA, 0);
    if (!context || !colour) return;
    const float R = rect.width / 2.0f;
    const QV_Point centre{rect.x + R, rect.y + rect.height / 2.0f};
    const int32_t count = getTickCount();
    // Every period-th tick is a main one; with 4 divisions, ticks 0, 5, 10 and so on are main.
    const int32_t period = std::clamp(toInt(numDivs), 0, k_maxTicks) + 1;
    // The step spreads the ticks from minAngle to maxAngle, both included; a single tick sits at
    // minAngle.
    const double step = count > 1 ? (static_cast<double>(maxAngle) - minAngle) / (count - 1) : 0.0;
    const float inner = R * innerRadius / 100.0f;
    const float mainOuter = R * outerRadius / 100.0f;
    const float mainWidth = R * tickWidth / 100.0f;
    const int32_t kind = toInt(shape);
    QV_Point points[k_tickMaxPoints];
    for (int32_t i = 0; i < count; ++i) {
        const bool main = i % period == 0;
        // Minor ticks take divLen and divWidth as percent of a main tick's length and width.
        const float outer = main ? mainOuter : mainOuter * divLen / 100.0f;
        const float width = main ? mainWidth : mainWidth * divWidth / 100.0f;
        const float angle = static_cast<float>(minAngle + i * step);
        const int32_t n = tickOutline(centre, angle, inner, outer, width, kind, points, k_tickMaxPoints);
        // Each tick gets its position along the ring, from 0 at the first tick to 1 at the last;
        // fillPoints then fills with it.
        context->setColourAt(colour, count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f);
        fillPoints(context, points, n);
    }
    // The paint colour is set back to the slot colour after the per-tick colours.
    context->setPaintColour(colour);
}

// ---------------------------------------------------------------------------
// Rounded kinds

float QV_RoundedShape::borderWithin(float height, float width) const { return fitInto(border * 25.0f, height, width); }

// The radius is scaled by 100 and the border by 25; radius 0.1 gives 10 pixels, which a 16 pixel
// high rectangle cuts to 8.
float QV_RoundedShape::radiusWithin(float height, float width) const { return fitInto(radius * 100.0f, height, width); }

// ---------------------------------------------------------------------------
// Lolli rect

void QV_LolliRect::drawFrame(QV_Context* context, const QV_Rect& rect, float, float, float, QV_Colour*, QV_Colour*)
{
    if (!context) return;
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // The shadow exists only when both sides are at least 16 pixels, at int(shadowSize x 10)
    // pixels; shadowSize 0.6 gives 6.
    float s = (w >= 16.0f && h >= 16.0f) ? static_cast<float>(toInt(shadowSize * 10.0)) : 0.0f;
    // A shadow never outgrows the rectangle (nor makes the loop below long).
    s = std::clamp(s, 0.0f, std::floor(std::min(w, h)));
    // The body gives up the shadow's size in each direction so that body and shadow share the
    // rectangle.
    const float bw = w - s, bh = h - s;
    const float r = radiusWithin(bh, bw);
    const float b = borderWithin(bh, bw);
    QV_Point points[k_roundRectMaxPoints];

    // A shadow is drawn only when slot 2 holds a colour; the colour arguments are not used by this
    // kind.
    if (s != 0.0f && colourSlots[2]) {
        const QV_Colour* shade = colourSlots[2];
        // The shadow starts 1.5 x s in and s smaller than the body; with x 0, width 100 and s 6 it
        // spans 9 to 97.
        QV_Rect box{x + 1.5f * s, y + 1.5f * s, bw - s, bh - s};
        context->setColour(shade->red, shade->green, shade->blue, shadowAlpha);
        int32_t n = roundRectOutline(box, r, points, k_roundRectMaxPoints);
        fillPoints(context, points, n);
        float a = shadowAlpha;
        // Rings run while k < s/2 (two rings for s = 6). Each grows the box 1 pixel per side at
        // radius r + 1 and scales alpha by 0.707, which halves it every two rings.
        for (int32_t k = 1; static_cast<float>(k) < s / 2.0f; ++k) {
            box.x -= 1.0f;
            box.y -= 1.0f;
            box.width += 2.0f;
            box.height += 2.0f;
            a *= 0.707f;
            context->setColour(shade->red, shade->green, shade->blue, a);
            n = roundRectOutline(box, r + 1.0f, points, k_roundRectMaxPoints);
            fillPoints(context, points, n);
        }
    }
    // The outline lies half a border inside the body, so a stroke b wide centred on it stays
    // within bw by bh.
    const QV_Rect body{x + b / 2, y + b / 2, bw - b, bh - b};
    const int32_t n = roundRectOutline(body, r - b / 2, points, k_roundRectMaxPoints);
    fill(context, colourSlots[0], points, n);
    stroke(context, colourSlots[1], points, n, b, true);
}

// ---------------------------------------------------------------------------
// Circ

void QV_ShapeCirc::rampColour(float v, float* rgba) const
{
    // Below 0.5 the colour blends slot 0 into slot 1, from 0.5 slot 1 into slot 2, with t rescaled
    // to 0..1; v = 0.75 blends slots 1 and 2 at t = 0.5.
    const QV_Colour* first = v < 0.5f ? colourSlots[0] : colourSlots[1];
    const QV_Colour* second = v < 0.5f ? colourSlots[1] : colourSlots[2];
    const float t = v < 0.5f ? 2.0f * v : 2.0f * (v - 0.5f);
    // A missing first colour falls back to the second, so no blend shows; with both missing the
    // result is 0, 0, 0 with alpha 1.
    const QV_Colour* start = first ? first : second;
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (start) {
        c[0] = start->red;
        c[1] = start->green;
        c[2] = start->blue;
        c[3] = start->alpha;
    }
    if (second) {
        c[0] += (second->red - c[0]) * t;
        c[1] += (second->green - c[1]) * t;
        c[2] += (second->blue - c[2]) * t;
        c[3] += (second->alpha - c[3]) * t;
    }
    for (int32_t i = 0; i < 4; ++i) rgba[i] = c[i];
}

void QV_ShapeCirc::drawFrame(QV_Context* context, const QV_Rect& rect, float v, float, float, QV_Colour*, QV_Colour*)
{
    if (!context) return;
    // centreX and centreY are fractions of the rectangle, and the radii are fractions of its
    // smaller side.
    const float cx = rect.x + rect.width * centreX, cy = rect.y + rect.height * centreY;
    const float size = std::min(rect.width, rect.height);
    // Each of the four values blends its value-0 entry (0..3) with its value-1 entry (4..7);
    // params[2] 0.3 and params[6] 0.4 at v = 0.5 on a 100 pixel side give 35 pixels.
    const float inner = (params[2] + (params[6] - params[2]) * v) * size;
    const float outer = (params[3] + (params[7] - params[3]) * v) * size;
    float rgba[4];
    rampColour(v, rgba);
    context->setColourRgba(rgba);
    const float start = params[0] + (params[4] - params[0]) * v;
    // The arc length may be negative, so the arc is drawn from the smaller of start and end to the
    // larger.
    const float end = start + params[1] + (params[5] - params[1]) * v;
    const QV_Point centre{cx, cy};
    if (!isDrawable(&centre, 1) || !inReach(inner) || !inReach(outer) || !inReach(start) || !inReach(end)) return;
    context->drawArc(centre, inner, outer, std::min(start, end), std::max(start, end), 1);
    // Slot 3 adds a one-pixel line across the ring at the end angle, placed with the twelve
    // o'clock convention.
    if (colourSlots[3]) {
        const QV_Point line[2] = {clockPoint(cx, cy, end, inner), clockPoint(cx, cy, end, outer)};
        if (!isDrawable(line, 2)) return;
        context->setPaintColour(colourSlots[3]);
        context->drawLine(line[0], line[1], 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Rounded rect

void QV_RoundRect::drawFrame(QV_Context* context, const QV_Rect& rect, float, float, float, QV_Colour* colourA,
                             QV_Colour* colourB)
{
    if (!context) return;
    QV_Colour* fillColour = colourOr(colourA, 0);
    QV_Colour* borderColour = colourOr(colourB, 1);
    const float r = radiusWithin(rect.height, rect.width);
    const float b = borderWithin(rect.height, rect.width);
    if (!isDrawable(rect) || !inReach(r) || !inReach(b)) return;
    // A radius under 1 pixel truncates to 0 and takes the plain rectangle path below; a radius
    // from 1 up to 2 still goes through the outline, which then has four corner points.
    if (toInt(r) != 0) {
        QV_Point points[k_roundRectMaxPoints];
        // The outline is inset half a border with radius r - b/2, so a b wide stroke reaches the
        // rectangle's edge: 100 by 50 with b = 4 and r = 10 gives an outline from 2 to 98 by 2 to
        // 48 with radius 8.
        const int32_t n = roundRectOutline(inset(rect, b / 2), r - b / 2, points, k_roundRectMaxPoints);
        fill(context, fillColour, points, n);
        stroke(context, borderColour, points, n, b, true);
        return;
    }
    if (fillColour) {
        context->setPaintColour(fillColour);
        // The fill stops inside the border, and the frame is centred half a border in, b wide.
        context->fillRect(inset(rect, b));
    }
    if (borderColour) {
        context->setPaintColour(borderColour);
        context->frameRect(inset(rect, b / 2), b);
    }
}

// ---------------------------------------------------------------------------
// Star

int32_t QV_ShapeStar::getEdgeCount() const { return std::clamp(toInt(numEdges), 3, 23); }

int32_t QV_ShapeStar::buildOutline(QV_Point* out, const QV_Rect& rect, float value, bool plain) const
{
    const float R = rect.width / 2.0f;
    const QV_Point centre{rect.x + R, rect.y + rect.height / 2.0f};
    const int32_t n = getEdgeCount();
    // The plain outline has no corner radius and bow 0, which gives starOutline zero corner points
    // and so the bare polygon.
    const float corner = plain ? 0.0f : R * cornerRadius / 100.0f;
    // Bow grows with the edge count: edgeBow 50 with 5 edges gives 1.5, and edgeBow 0 gives 1,
    // straight edges.
    const float bow = plain ? 0.0f : edgeBow * 0.002f * static_cast<float>(n) + 1.0f;
    // Unlike the arrow head there is no -90 offset, so angle 0 points to three o'clock.
    const float a0 = static_cast<float>(radians(minAngle + (maxAngle - minAngle) * static_cast<double>(value)));
    // At most 23 edges x 10 points x 2 arcs = 460 points are asked for, which fits the 600-point
    // array.
    return starOutline(centre, R, n, corner, bow, a0, out, k_starMaxPoints);
}

int32_t QV_ShapeStar::getOutline(QV_Point* points, const QV_Rect& rect, float value, float, int32_t capacity)
{
    const int32_t n = getEdgeCount();
    if (!points || capacity < n) return 0;
    QV_Point outline[k_starMaxPoints];
    int32_t count = buildOutline(outline, rect, value, false);
    // An outline that reaches the capacity is replaced by the plain polygon, whose numEdges points
    // always fit after the check above.
    if (count >= capacity) count = buildOutline(outline, rect, value, true);
    std::copy(outline, outline + count, points);
    return count;
}

void QV_ShapeStar::drawFrame(QV_Context* context, const QV_Rect& rect, float value, float, float, QV_Colour* colourA,
                             QV_Colour*)
{
    if (!context) return;
    QV_Point outline[k_starMaxPoints];
    const int32_t count = buildOutline(outline, rect, value, false);
    fill(context, colourOr(colourA, 0), outline, count);
    // The fill takes the override or slot 0, while the outline always takes slot 1, outlineWidth
    // pixels wide.
    stroke(context, colourSlots[1], outline, count, outlineWidth, true);
}

// ---------------------------------------------------------------------------
// Captioned rect

void QV_CaptionRect::drawFrame(QV_Context* context, const QV_Rect& rect, float, float, float, QV_Colour* colourA,
                               QV_Colour* colourB)
{
    if (!context) return;
    QV_Colour* body = colourOr(colourA, 0);
    QV_Colour* band = colourOr(colourB, 1);
    QV_Colour* edge = colourSlots[2];
    QV_Colour* lowerEdge = colourSlots[3];
    const float h = rect.height;
    const float r = radiusWithin(rect.height, rect.width);
    const float b = borderWithin(rect.height, rect.width);
    // e is the radius of the inset outline, and also how far the top corners reach down the sides.
    const float e = r - b / 2;
    if (!isDrawable(rect) || !inReach(e) || !inReach(b) || !inReach(caption)) return;

    QV_Point outline[k_roundRectMaxPoints];
    int32_t N = 0;
    if (toInt(r) != 0) N = roundRectOutline(inset(rect, b / 2), e, outline, k_roundRectMaxPoints);
    // A corner radius under 2 pixels gives a plain four-point outline, which
    // has no top half to split: such a rectangle is drawn square.
    if (N > 4) {
        // The first half of the outline is the two top corners; outline[0] ends the left side at
        // the top and outline[half - 1] ends the right side at the top.
        const int32_t half = N / 2;
        if (body || band) {
            // The band reaches caption - e below the top corners, at least 1 pixel and no more
            // than h - e; caption 20, e 8 and h 50 give 12.
            const float bandHeight = std::max(1.0f, std::min(caption - e, h - e));
            const QV_Point A{outline[half - 1].x, outline[half - 1].y + bandHeight};
            const QV_Point B{outline[0].x, outline[0].y + bandHeight};
            QV_Point points[k_roundRectMaxPoints / 2 + 2];
            int32_t n = 0;
            // The band is the top corners closed by A (right) and B (left); the body starts at B
            // and A and then follows the bottom corners.
            for (int32_t i = 0; i < half; ++i) points[n++] = outline[i];
            points[n++] = A;
            points[n++] = B;
            fill(context, band, points, n);
            n = 0;
            points[n++] = B;
            points[n++] = A;
            for (int32_t i = half; i < N; ++i) points[n++] = outline[i];
            fill(context, body, points, n);
        }
        if (edge) {
            if (!lowerEdge) {
                stroke(context, edge, outline, N, b, true);
                return;
            }
            // Left and top half in the border colour, right and bottom half in
            // the lower border colour, split in the middle of the bottom-left
            // and top-right corners.
            const int32_t q = N / 8;
            QV_Point points[k_roundRectMaxPoints / 2 + 1];
            for (int32_t j = 0; j <= half; ++j) points[j] = outline[(N - q + j) % N];
            stroke(context, edge, points, half + 1, b, false);
            for (int32_t j = 0; j <= half; ++j) points[j] = outline[(half - q + j) % N];
            stroke(context, lowerEdge, points, half + 1, b, false);
        }
        return;
    }

    const QV_Rect innerRect = inset(rect, b);
    // In the square path the band is caption pixels tall, cut to the inner height, and the body
    // fills whatever remains below it.
    const float top = std::min(innerRect.height, caption);
    if (band) {
        context->setPaintColour(band);
        context->fillRect(QV_Rect{innerRect.x, innerRect.y, innerRect.width, top});
    }
    if (body && innerRect.height - top > 0.0f) {
        context->setPaintColour(body);
        context->fillRect(QV_Rect{innerRect.x, innerRect.y + top, innerRect.width, innerRect.height - top});
    }
    if (!edge) return;
    const QV_Rect frame = inset(rect, b / 2);
    if (lowerEdge) {
        // The frame splits at its bottom-left and top-right corners: left and top in the border
        // colour, bottom and right in the lower border colour.
        const QV_Point bl{frame.x, frame.y + frame.height}, tl{frame.x, frame.y};
        const QV_Point tr{frame.x + frame.width, frame.y}, br{frame.x + frame.width, frame.y + frame.height};
        const QV_Point upper[3] = {bl, tl, tr};
        const QV_Point lower[3] = {bl, br, tr};
        stroke(context, edge, upper, 3, b, false);
        stroke(context, lowerEdge, lower, 3, b, false);
        return;
    }
    context->setPaintColour(edge);
    context->frameRect(frame, b);
}
