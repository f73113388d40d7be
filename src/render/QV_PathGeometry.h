// Two-dimensional routines on point lists: segment intersection, the outline
// polygon of a stroked polyline, rounded outlines of cables, distances to
// segments and path thinning. None of them allocates; outputs go to the
// caller's arrays, whose capacity is always passed in and never written past.
#pragma once

#include <cstdint>

#include "render/QV_Rect.h"

// 1: the segments cross (out = the crossing); 2: the lines cross outside at
// least one segment (out = the crossing on P1-P2's line); 0: parallel
// (out = (0, 0)) or collinear (out = the midpoint of P1-P2).
int32_t segmentIntersection(const QV_Point& p1, const QV_Point& p2, const QV_Point& p3, const QV_Point& p4,
                            QV_Point* out);

// Room strokeOutline needs at most for a polyline of count points.
int32_t strokeOutlineCapacity(int32_t count);

// The outline polygon of the polyline at the half width: the left side
// forward, then the right side backward; a closed polyline (first point equal
// to the last) gives two contours separated by (-10000, -10000). Consecutive
// equal points are skipped (they have no direction). `count` holds the
// output capacity in and the number of points written out; too small a
// capacity writes nothing and reports 0.
void strokeOutline(const QV_Point* points, int32_t numPoints, float halfWidth, QV_Point* out, int32_t* count);

// The closed outline with rounded ends around a polyline of at least two
// points: exactly 2n + 6 points, or count 0 (and a log line) when the
// capacity in `count` is smaller.
void buildOutlinePath(const QV_Point* points, int32_t numPoints, float halfWidth, QV_Point* out, int32_t* count);

// The vector from the nearest point of segment A-B to P.
QV_Point vectorToSegment(const QV_Point& p, const QV_Point& a, const QV_Point& b);

// Thins a polyline in place (minimum distance between kept points, minimum
// deviation from the straight line); answers the new count.
int32_t simplifyPath(QV_Point* points, int32_t numPoints, float minDistance, float minDeviation);
