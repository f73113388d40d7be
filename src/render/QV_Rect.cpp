/*
 * Implements QV_Rect's member operations, plus the bounding box of a point list and the closest
 * approach of two 3D lines. Rectangles stay in x/y/width/height form. Operations that combine or
 * round them first convert to left/top/right/bottom edges, work there, and convert back, so a
 * negative width in the input passes through without being normalised. hitResizeHandle maps a
 * point to one of eight handle squares of the editor's resize frame.
 */
#include "render/QV_Rect.h"

#include <algorithm>
#include <cmath>

#include "core/QV_STD.h"

void QV_Rect::print(const char* label) const
{
    QV_STD::debugPrint("%s: %f %f %f %f", label ? label : "", x, y, width, height);
}

void QV_Rect::setFromPoints(const QV_Point& a, const QV_Point& b)
{
    x = std::min(a.x, b.x);
    // fabs keeps the size non-negative whichever point lies further right or lower.
    width = std::fabs(b.x - a.x);
    y = std::min(a.y, b.y);
    height = std::fabs(b.y - a.y);
}

void QV_Rect::round()
{
    // floor(v + 0.5) rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
    x = std::floor(x + 0.5f);
    y = std::floor(y + 0.5f);
    width = std::floor(width + 0.5f);
    height = std::floor(height + 0.5f);
}

float* QV_Rect::toLTRB(float* out) const
{
    out[0] = x;
    out[1] = y;
    out[2] = x + width;
    out[3] = y + height;
    return out;
}

QV_Rect* QV_Rect::fromLTRB(QV_Rect* out) const
{
    // The edges are copied to locals first, so out may be this rectangle. {10, 20, 50, 60} becomes
    // x 10, y 20, width 40, height 40.
    const float l = x, t = y, r = width, b = height;
    out->x = l;
    out->y = t;
    out->width = r - l;
    out->height = b - t;
    return out;
}

QV_Rect* QV_Rect::roundOutward(QV_Rect* out) const
{
    // Edges are floored or ceiled outward: x 1.2 with width 3.5 gives left 1, right ceil(4.7) = 5,
    // width 4.
    const float l = std::floor(x), t = std::floor(y);
    const float r = std::ceil(x + width), b = std::ceil(y + height);
    out->x = l;
    out->y = t;
    out->width = r - l;
    out->height = b - t;
    return out;
}

void QV_Rect::alignTo(const QV_Rect& r, int32_t code)
{
    if (code < 0) return;
    // For example, code 19 centres horizontally (19 / 6 = 3) and places the rectangle just above
    // the reference (19 % 6 = 1).
    switch (code / 6) {
    case 1: x = r.x - width; break;
    case 2: x = r.x; break;
    // With reference x 0, reference width 100 and own width 20, x becomes 40.
    case 3: x = r.x + (r.width - width) * 0.5f; break;
    case 4: x = r.x + r.width - width; break;
    case 5: x = r.x + r.width; break;
    default: break;
    }
    switch (code % 6) {
    case 1: y = r.y - height; break;
    case 2: y = r.y; break;
    case 3: y = r.y + (r.height - height) * 0.5f; break;
    case 4: y = r.y + r.height - height; break;
    case 5: y = r.y + r.height; break;
    default: break;
    }
}

void QV_Rect::unite(const QV_Rect& o)
{
    const float nx = std::min(x, o.x), ny = std::min(y, o.y);
    const float r = std::max(x + width, o.x + o.width), b = std::max(y + height, o.y + o.height);
    x = nx;
    y = ny;
    width = r - nx;
    height = b - ny;
}

void QV_Rect::intersect(const QV_Rect& o)
{
    // The comparisons are inclusive, so rectangles that share an edge count as overlapping and get
    // a zero width or height.
    const bool overlap = o.x <= x + width && o.x + o.width >= x && o.y <= y + height && o.y + o.height >= y;
    if (!overlap) {
        width = 0;
        height = 0;
        return;
    }
    const float nx = std::max(x, o.x), ny = std::max(y, o.y);
    const float r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    x = nx;
    y = ny;
    width = r - nx;
    height = b - ny;
}

void QV_Rect::extendToPoint(const QV_Point& p)
{
    const float l = std::min(x, p.x), t = std::min(y, p.y);
    const float r = std::max(x + width, p.x), b = std::max(y + height, p.y);
    x = l;
    y = t;
    width = r - l;
    height = b - t;
}

int32_t QV_Rect::hitResizeHandle(const QV_Point& p) const
{
    // Handles are 7 units square on rectangles larger than 14 in both sizes, otherwise 5. The
    // middle handles start c before the centre line: width 100 from x 0 gives a middle column of
    // 47..54.
    const float s = (width > 14 && height > 14) ? 7.0f : 5.0f;
    const float c = (s == 7.0f) ? 3.0f : 2.0f;
    auto in = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    const bool colL = in(p.x, x, x + s);
    const float mx = x + width * 0.5f - c;
    const bool colM = in(p.x, mx, mx + s);
    const bool colR = in(p.x, x + width - s, x + width);
    const bool rowT = in(p.y, y, y + s);
    const float my = y + height * 0.5f - c;
    const bool rowM = in(p.y, my, my + s);
    const bool rowB = in(p.y, y + height - s, y + height);
    // A point inside the frame, inset by one handle size, hits nothing.
    if (in(p.x, x + s, x + width - s) && in(p.y, y + s, y + height - s)) return -1;
    // The middle handles are tested before the corners. On a small rectangle the columns overlap:
    // with width and height 8 and s 5, the point (4, 0) lies in all three columns and returns 1.
    if (colM && rowB) return 5;
    if (colR && rowM) return 3;
    if (colL && rowM) return 7;
    if (colM && rowT) return 1;
    if (colL && rowT) return 0;
    if (colR && rowT) return 2;
    if (colL && rowB) return 6;
    if (colR && rowB) return 4;
    return -1;
}

void boundingRectOfPoints(QV_Rect* out, const QV_Point* pts, int32_t n)
{
    if (!out || !pts || n < 2) return;
    // The box is seeded from the first two points, so those two are never checked as separators.
    float l = std::min(pts[0].x, pts[1].x), r = std::max(pts[0].x, pts[1].x);
    float t = std::min(pts[0].y, pts[1].y), b = std::max(pts[0].y, pts[1].y);
    for (int32_t i = 2; i < n; ++i) {
        if (isSeparator(pts[i])) continue;
        l = std::min(l, pts[i].x);
        r = std::max(r, pts[i].x);
        t = std::min(t, pts[i].y);
        b = std::max(b, pts[i].y);
    }
    out->x = l;
    out->y = t;
    out->width = r - l;
    out->height = b - t;
}

static float dot3(const QV_Vec3& a, const QV_Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float closestApproach(const QV_Vec3& P, const QV_Vec3& v, const QV_Vec3& Q, const QV_Vec3& u, float* tOut, float* sOut)
{
    const QV_Vec3 w{P.x - Q.x, P.y - Q.y, P.z - Q.z};
    // g and h are the squared lengths of the directions and l their dot product, so m = g h - l²
    // is zero for parallel lines. Below 0.001 the system is treated as singular.
    const float g = dot3(u, u), h = dot3(v, v), l = dot3(u, v), e = dot3(u, w), d = dot3(v, w);
    const float m = g * h - l * l;
    float t = 0, s = 0;
    if (m >= 0.001f) {
        t = (e * l - d * g) / m;
        s = (e * h - d * l) / m;
    } else if (g < l)
        s = d / l;
    else if (g != 0)
        s = e / g; // a zero direction of line B leaves s at 0 instead of 0/0
    if (tOut) *tOut = t;
    if (sOut) *sOut = s;
    // The distance between the two points the parameters chose.
    const float dx = P.x + t * v.x - (Q.x + s * u.x);
    const float dy = P.y + t * v.y - (Q.y + s * u.y);
    const float dz = P.z + t * v.z - (Q.z + s * u.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
