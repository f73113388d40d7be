// Points and rectangles in logical (drawing) units, and the small geometry the
// editor relies on: alignment, union, intersection, bounding boxes of point
// lists, the skin editor's resize handles.
#pragma once

#include <cstdint>

struct QV_Point
{
    float x;
    float y;

    // The segment, or the two segments, of a path next to the path point
    // nearest to this point: [p0, p1] (one segment) at either end of the
    // path, else [p(a-1), p(a), p(a+1), p(a)] (two segments, both ending at
    // the nearest point). The segment count (0, 1 or 2) goes to
    // segmentCount.
    void nearestPathSegment(const QV_Point* path, int32_t count, QV_Point out[4], int32_t* segmentCount) const;
};
static_assert(sizeof(QV_Point) == 8, "QV_Point is two floats");

// A point of a polygon with both coordinates at this value separates contours.
inline constexpr float k_pointSeparator = -10000.0f;
inline bool isSeparator(const QV_Point& p) { return p.x == k_pointSeparator && p.y == k_pointSeparator; }

struct QV_Vec3
{
    float x;
    float y;
    float z;
};
static_assert(sizeof(QV_Vec3) == 12, "QV_Vec3 is three floats");

// No invariant: width and height may be zero or negative; nothing normalises
// them unless it says so.
struct QV_Rect
{
    float x;
    float y;
    float width;
    float height;

    // "label: x y width height" to the debug log.
    void print(const char* label) const;
    // Non-negative width and height spanning the two points.
    void setFromPoints(const QV_Point& a, const QV_Point& b);
    // Each field becomes floor(value + 0.5).
    void round();
    // left, top, right, bottom into out; returns out.
    float* toLTRB(float* out) const;
    // Reads this rectangle's fields as left, top, right, bottom and writes
    // the x/y/width/height form into out; returns out.
    QV_Rect* fromLTRB(QV_Rect* out) const;
    // Smallest whole-unit rectangle containing this one.
    QV_Rect* roundOutward(QV_Rect* out) const;
    // Placement relative to the reference: code / 6 horizontal, code % 6
    // vertical (0 unchanged, 1 outside before, 2 start, 3 centre, 4 end,
    // 5 outside after).
    void alignTo(const QV_Rect& reference, int32_t code);
    void unite(const QV_Rect& other);
    // Touching rectangles overlap with a zero size; apart ones keep x and y
    // and get width and height 0.
    void intersect(const QV_Rect& other);
    void extendToPoint(const QV_Point& p);
    // 0..7 clockwise from the top-left corner, -1 for none.
    int32_t hitResizeHandle(const QV_Point& p) const;
};
static_assert(sizeof(QV_Rect) == 16, "QV_Rect is four floats");

// Bounding box of a point list; separators after the first two points are
// skipped. Fewer than two points (or no array) write nothing.
void boundingRectOfPoints(QV_Rect* out, const QV_Point* points, int32_t count);

// Distance between the closest points of the lines P + t v and Q + s u;
// writes t and s. A zero direction gives parameter 0 on that line.
float closestApproach(const QV_Vec3& P, const QV_Vec3& v, const QV_Vec3& Q, const QV_Vec3& u, float* tOut, float* sOut);
