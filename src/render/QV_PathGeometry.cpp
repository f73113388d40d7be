/*
 * Computes the geometry of stroked polylines. segmentIntersection classifies where two lines meet
 * and drives strokeOutline. That function offsets a polyline by half the width on each side and
 * joins the offsets at each vertex. It writes both sides into one caller-supplied buffer whose
 * size it reads from *count and whose point count it writes back there. buildOutlinePath makes a
 * simpler band with round ends, and the other functions measure distances to segments, find the
 * segments at the nearest vertex and thin out a point list in place.
 */
#include "render/QV_PathGeometry.h"

#include <cmath>

#include "core/QV_STD.h"

namespace {

QV_Point add(const QV_Point& a, const QV_Point& b) { return QV_Point{a.x + b.x, a.y + b.y}; }
QV_Point sub(const QV_Point& a, const QV_Point& b) { return QV_Point{a.x - b.x, a.y - b.y}; }
QV_Point mul(const QV_Point& a, float k) { return QV_Point{a.x * k, a.y * k}; }
float length(const QV_Point& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
bool same(const QV_Point& a, const QV_Point& b) { return a.x == b.x && a.y == b.y; }
// Unit vector; a zero vector stays zero (no NaN).
QV_Point unit(const QV_Point& a)
{
    const float l = length(a);
    return l > 0.0f ? QV_Point{a.x / l, a.y / l} : QV_Point{0.0f, 0.0f};
}
// (-dy, dx) / length.
QV_Point leftNormal(const QV_Point& d) { return unit(QV_Point{-d.y, d.x}); }

// Follows the closed left ring of a closed outline and comes before the right ring.
constexpr QV_Point kSeparator{k_pointSeparator, k_pointSeparator};

// The polyline without consecutive duplicates, seen through an index; a
// closed polyline also sees its second point once more at the end.
struct DistinctPath
{
    const QV_Point* points;
    int32_t numPoints;
    int32_t distinct = 0;
    bool closed = false;

    // Index of the k-th distinct point is found by walking; callers walk in
    // order, so a cursor keeps this linear.
    int32_t cursorIndex = 0;
    int32_t cursorK = 0;

    DistinctPath(const QV_Point* p, int32_t n) : points(p), numPoints(n)
    {
        for (int32_t i = 0; i < n; ++i)
            if (i == 0 || !same(p[i], p[i - 1])) ++distinct;
        // Example: P0, P1, P2, P0 has four distinct points and is closed, so size is 5 and at(4)
        // is P1; strokeOutline then joins at P1, at P2 and at P0 between P2 and P1.
        closed = distinct >= 3 && same(p[0], p[n - 1]);
    }
    int32_t size() const { return closed ? distinct + 1 : distinct; }
    QV_Point at(int32_t k)
    {
        if (closed && k == distinct) k = 1;
        // Asking for an earlier index restarts the walk from point 0; each step past the cursor
        // skips any run of repeated points.
        if (k < cursorK) {
            cursorIndex = 0;
            cursorK = 0;
        }
        while (cursorK < k) {
            ++cursorIndex;
            while (same(points[cursorIndex], points[cursorIndex - 1])) ++cursorIndex;
            ++cursorK;
        }
        return points[cursorIndex];
    }
};

} // namespace

int32_t segmentIntersection(const QV_Point& p1, const QV_Point& p2, const QV_Point& p3, const QV_Point& p4,
                            QV_Point* out)
{
    // ua and ub are the numerators of the parameters along p1p2 and p3p4, and den is their common
    // denominator.
    const float ua = (p1.y - p3.y) * (p4.x - p3.x) - (p1.x - p3.x) * (p4.y - p3.y);
    const float ub = (p1.y - p3.y) * (p2.x - p1.x) - (p1.x - p3.x) * (p2.y - p1.y);
    const float den = (p4.y - p3.y) * (p2.x - p1.x) - (p4.x - p3.x) * (p2.y - p1.y);
    QV_Point result{0.0f, 0.0f};
    int32_t kind = 0;
    // All three near zero means the segments lie on one line: the answer is the midpoint of p1p2
    // with kind 0. den near zero alone means parallel lines: (0, 0) with kind 0.
    if (std::fabs(ua) < 1e-5f && std::fabs(ub) < 1e-5f && std::fabs(den) < 1e-5f)
        result = QV_Point{(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f};
    else if (std::fabs(den) >= 1e-5f) {
        const float t = ua / den, s = ub / den;
        result = QV_Point{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y)};
        // Kind 1 when the crossing lies within both segments, 2 when only the infinite lines
        // cross. Example: (0,0)-(2,0) and (1,-1)-(1,1) give ua 2, ub 2 and den 4, so t = s = 0.5,
        // the point (1, 0) and kind 1.
        kind = (t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f) ? 1 : 2;
    }
    if (out) *out = result;
    return kind;
}

// Example: 5 points give 40 slots; a negative count still gives 10.
int32_t strokeOutlineCapacity(int32_t count)
{
    // Per side at most three points per vertex, two ends, a repeated first
    // point and the separator.
    return count < 0 ? 10 : 6 * count + 10;
}

void strokeOutline(const QV_Point* points, int32_t numPoints, float hw, QV_Point* out, int32_t* count)
{
    if (!count) return;
    // *count is the buffer size on entry; it is zeroed at once, so every early return and an
    // overflow leave 0 points.
    const int32_t m = *count;
    *count = 0;
    if (!points || !out || numPoints < 2 || m <= 0) return;
    DistinctPath path(points, numPoints);
    const int32_t n = path.size();
    if (n < 2) return;
    int32_t left = 0;      // next left slot, forward
    // The left side fills from the front and the right side from the back, so neither needs the
    // other's length in advance. The right side ends up stored in reverse, running from the end of
    // the path back to the start.
    int32_t right = m - 1; // next right slot, backward
    bool overflow = false;
    auto putLeft = [&](const QV_Point& p) {
        if (left > right)
            overflow = true;
        else
            out[left++] = p;
    };
    auto putRight = [&](const QV_Point& p) {
        if (right < left)
            overflow = true;
        else
            out[right--] = p;
    };
    // Both offset ends lie hw from the vertex, so their gap is 2·hw·sin(θ/2) for a turn of θ; the
    // limit √3·hw keeps a mitre up to a 120-degree turn and bevels sharper ones.
    const float limit = std::sqrt(3.0f) * hw;

    if (!path.closed) {
        const QV_Point p0 = path.at(0), p1 = path.at(1);
        // An open path starts with a flat end: one point hw to each side of the first point.
        const QV_Point nrm = mul(leftNormal(sub(p1, p0)), hw);
        putLeft(add(p0, nrm));
        putRight(sub(p0, nrm));
    }
    for (int32_t i = 1; i + 1 < n && !overflow; ++i) {
        const QV_Point u = path.at(i - 1), v = path.at(i), w = path.at(i + 1);
        for (int side = 0; side < 2; ++side) {
            const float h = side == 0 ? hw : -hw;
            const QV_Point n1 = mul(leftNormal(sub(v, u)), h);
            const QV_Point n2 = mul(leftNormal(sub(w, v)), h);
            const QV_Point a0 = add(u, n1), a1 = add(v, n1), b0 = add(v, n2), b1 = add(w, n2);
            QV_Point x;
            const int32_t kind = segmentIntersection(a0, a1, b0, b1, &x);
            auto put = [&](const QV_Point& p) { side == 0 ? putLeft(p) : putRight(p); };
            // Kind 1 (the offsets cross on the inner side of the turn) and a short mitre add the
            // crossing point. A long mitre adds the end of the first offset, a point hw from the
            // vertex towards the mitre point, and the start of the second offset. Kind 0 (parallel
            // offsets) adds nothing.
            if (kind == 1 || (kind == 2 && length(sub(a1, b0)) <= limit))
                put(x);
            else if (kind == 2) {
                put(a1);
                put(add(v, mul(unit(sub(x, v)), hw)));
                put(b0);
            }
        }
    }
    if (!path.closed) {
        const QV_Point a = path.at(n - 2), b = path.at(n - 1);
        const QV_Point nrm = mul(leftNormal(sub(b, a)), hw);
        putLeft(add(b, nrm));
        putRight(sub(b, nrm));
    } else if (left > 0 && right < m - 1) {
        putLeft(out[0]);
        putLeft(kSeparator);
        putRight(out[m - 1]);
    }
    if (overflow) {
        QV_STD::debugPrint("too many points in outline! capacity %d", m);
        return;
    }
    // The right side follows the left side.
    const int32_t rightCount = m - 1 - right;
    // Moving the right block down to follow the left is a forward copy whose destination never
    // passes its source, so the overlapping ranges copy correctly.
    for (int32_t k = 0; k < rightCount; ++k) out[left + k] = out[right + 1 + k];
    *count = left + rightCount;
}

void buildOutlinePath(const QV_Point* s, int32_t n, float hw, QV_Point* out, int32_t* count)
{
    if (!count) return;
    const int32_t capacity = *count;
    *count = 0;
    if (!s || !out || n < 2) return;
    // The full 2n + 6 slots are needed up front and nothing is written otherwise; n = 2 needs 10.
    if (capacity < 2 * n + 6) {
        QV_STD::debugPrint("too many points in outline path!");
        return;
    }
    auto onCircle = [hw](const QV_Point& centre, const QV_Point& a, const QV_Point& b) {
        // Half way round the circle between two points at distance hw.
        return add(centre, mul(unit(add(sub(a, centre), sub(b, centre))), hw));
    };
    // t0 and t1 are the tips hw beyond each end along the end segments; l0 and ln sit hw to the
    // left of the ends, and r0 and rn mirror them through the end points.
    const QV_Point t0 = sub(s[0], mul(unit(sub(s[1], s[0])), hw));
    const QV_Point l0 = add(s[0], mul(leftNormal(sub(s[1], t0)), hw));
    const QV_Point t1 = add(s[n - 1], mul(unit(sub(s[n - 1], s[n - 2])), hw));
    const QV_Point ln = add(s[n - 1], mul(leftNormal(sub(t1, s[n - 2])), hw));
    const QV_Point rn = sub(s[n - 1], sub(ln, s[n - 1]));
    const QV_Point r0 = sub(s[0], sub(l0, s[0]));
    out[0] = t0;
    out[1] = onCircle(s[0], t0, l0);
    out[2] = l0;
    // Interior points are offset by hw along the normal of the chord from the previous to the next
    // point, with no mitre, so the band is not widened at corners.
    for (int32_t i = 1; i <= n - 2; ++i) out[2 + i] = add(s[i], mul(leftNormal(sub(s[i + 1], s[i - 1])), hw));
    out[n + 1] = ln;
    out[n + 2] = onCircle(s[n - 1], ln, t1);
    out[n + 3] = t1;
    out[n + 4] = onCircle(s[n - 1], t1, rn);
    out[n + 5] = rn;
    for (int32_t i = n - 2, k = n + 6; i >= 1; --i, ++k)
        out[k] = sub(s[i], mul(leftNormal(sub(s[i + 1], s[i - 1])), hw));
    out[2 * n + 4] = r0;
    // Each end becomes a half circle of five points at 45-degree steps (side, midpoint, tip,
    // midpoint, side). The ring runs from the start tip along the left side, round the end cap,
    // back along the right side and round the start cap to the tip.
    out[2 * n + 5] = onCircle(s[0], r0, t0);
    *count = 2 * n + 6;
}

QV_Point vectorToSegment(const QV_Point& p, const QV_Point& a, const QV_Point& b)
{
    const QV_Point ab = sub(b, a);
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    QV_Point nearest;
    // A zero-length segment measures from a.
    if (len2 == 0.0f)
        nearest = a;
    else {
        const float t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2;
        // t is the projection of p onto ab as a fraction of its length, clamped to the ends.
        // Example: p (1,1), a (0,0) and b (2,0) give t 0.5, nearest (1,0) and the answer (0,1).
        if (t < 0.0f)
            nearest = a;
        else if (t > 1.0f)
            nearest = b;
        else
            nearest = add(a, mul(ab, t));
    }
    return sub(p, nearest);
}

void QV_Point::nearestPathSegment(const QV_Point* path, int32_t count, QV_Point out[4], int32_t* segmentCount) const
{
    if (segmentCount) *segmentCount = 0;
    if (!path) {
        QV_STD::debugPrint("NULL? Why would you do that??"
                           "?!");
        count = 0;
    } else if (count == 0)
        QV_STD::debugPrint("numberOfPointsInPath = 0? Why would you do that??"
                           "?!");
    int32_t a = -1;
    float best = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float d = length(sub(path[i], *this));
        // The strict < keeps the first of several equally near points; a negative count leaves a
        // at -1, like an empty path.
        if (a < 0 || d < best) {
            a = i;
            best = d;
        }
    }
    if (a < 0) {
        QV_STD::debugPrint("no points in path found!");
        return;
    }
    if (count == 1) {
        // One point makes no segment.
        out[0] = path[0];
        out[1] = path[0];
        if (segmentCount) *segmentCount = 1;
        return;
    }
    // At an end vertex one segment is written with the vertex first; at an interior vertex two are
    // written, each ending at the vertex, so out needs four slots.
    int32_t segments = 1;
    if (a == 0) {
        out[0] = path[0];
        out[1] = path[1];
    } else if (a == count - 1) {
        out[0] = path[count - 1];
        out[1] = path[count - 2];
    } else {
        out[0] = path[a - 1];
        out[1] = path[a];
        out[2] = path[a + 1];
        out[3] = path[a];
        segments = 2;
    }
    if (segmentCount) *segmentCount = segments;
}

int32_t simplifyPath(QV_Point* p, int32_t n, float minDistance, float minDeviation)
{
    // Two points or fewer come back as they are, and a negative n gives 0.
    if (!p || n <= 2) return n < 0 ? 0 : n;
    int32_t kept = 1; // point 0 stays
    for (int32_t k = 1; k <= n - 2; ++k) {
        const QV_Point& last = p[kept - 1];
        // A middle point stays when it is at least minDistance from the last kept point and at
        // least minDeviation from the segment from that point to the next original point. Writes
        // go to p[kept] with kept ≤ k, so p[k + 1] is still unread when used. Example: (0,0),
        // (1,0.01), (2,0) with minDeviation 0.1 lose the middle point.
        if (length(sub(p[k], last)) >= minDistance && length(vectorToSegment(p[k], last, p[k + 1])) >= minDeviation)
            p[kept++] = p[k];
    }
    const QV_Point end = p[n - 1];
    // The last point always ends the result unless it repeats the last kept point.
    if (!same(end, p[kept - 1])) p[kept++] = end;
    return kept;
}
