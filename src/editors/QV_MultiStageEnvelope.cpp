/*
 * Implements the envelope operations on its block. load and checkCounts bring the segment count
 * and loop points into range, and every loop over points 0..numSegments relies on that.
 * insertPoint and deletePoint shift the points and carry the loop points along. buildSegmentCurve
 * turns a segment's bent control points into the coefficients that QV_MSEGCurve::at evaluates.
 */
#include "editors/QV_MultiStageEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/QV_STD.h"

namespace {

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

QV_Point QV_MSEGCurve::at(float t) const
{
    // Horner form: t = 0 gives p0, and t = 1 gives p0 + c1 + c2 + c3, the end point.
    return {((c3.x * t + c2.x) * t + c1.x) * t + p0.x, ((c3.y * t + c2.y) * t + c1.y) * t + p0.y};
}

void QV_MultiStageEnvelope::setDefaults()
{
    std::memset(&block, 0, sizeof block);
    block.numSegments = 16;
    block.loopStart = 4;
    block.loopEnd = 12;
    for (int32_t k = 0; k < k_numPoints - 1; ++k) block.points[k] = {static_cast<float>(k), 0.0f, 0.0f, -0.3f};
}

void QV_MultiStageEnvelope::load(const void* bytes, size_t size, int32_t envelopeIndex)
{
    // A null block keeps the current content, and a short one overwrites only its leading bytes;
    // either way the counts are checked.
    if (bytes) std::memcpy(&block, bytes, std::min(size, sizeof block));
    checkCounts(envelopeIndex);
}

bool QV_MultiStageEnvelope::checkCounts(int32_t envelopeIndex)
{
    const QV_MSEGBlock before = block;
    block.numSegments = std::clamp(block.numSegments, 0, k_maxSegments);
    const int32_t n = block.numSegments;
    block.loopStart = std::clamp(block.loopStart, 0, n);
    block.loopEnd = std::clamp(block.loopEnd, 0, n);
    // Example: n = 10 with loop 15..8 clamps to 10..8, then the start drops to 8.
    if (block.loopStart > block.loopEnd) block.loopStart = block.loopEnd;
    if (before.numSegments == block.numSegments && before.loopStart == block.loopStart &&
        before.loopEnd == block.loopEnd)
        return false;
    QV_STD::debugPrint("envelope %d: segments %d, loop %d..%d out of range, now %d, loop %d..%d\n", envelopeIndex,
                       before.numSegments, before.loopStart, before.loopEnd, block.numSegments, block.loopStart,
                       block.loopEnd);
    return true;
}

int32_t QV_MultiStageEnvelope::dragModeOf(int32_t settings)
{
    const int32_t mode = settings & 7;
    return mode > 2 ? 2 : mode;
}

void QV_MultiStageEnvelope::storeSettings(int32_t dragMode, int32_t unitSnap, int32_t valueSnap)
{
    // dragMode 1, unitSnap 4 and valueSnap 8 give 1 + 1024 + 524288 = 525313, which the decoders
    // read back as 1, 4 and 8.
    block.settings = dragMode + valueSnap * 65536 + unitSnap * 256;
}

float QV_MultiStageEnvelope::snapX(float x, int32_t unitSnap)
{
    if (unitSnap <= 0) return x;
    const float u = static_cast<float>(unitSnap);
    // Adding 0.5 before truncating rounds to the nearest step: u = 4 and x = 2.6 give trunc(10.9)
    // / 4 = 2.5.
    return std::min(std::trunc(u * x + 0.5f) / u, k_maxX);
}

float QV_MultiStageEnvelope::snapLevel(float level, int32_t valueSnap)
{
    if (valueSnap <= 0) return level;
    const float v = static_cast<float>(valueSnap);
    return std::min(std::trunc(v * level + 0.5f) / v, 1.0f);
}

int32_t QV_MultiStageEnvelope::insertPoint(float x, float level)
{
    const int32_t n = block.numSegments;
    // With 32 segments all 33 points are in use, so there is no slot to shift into.
    if (n >= k_maxSegments || n < 0) return -1;
    x = clampTo(x, 0.0f, k_maxX);
    level = clampTo(level, 0.0f, 1.0f);
    int32_t d = n + 1;
    // Starting at 1 keeps point 0 in place. d is the first point right of x, or n + 1 to append:
    // points at x 0, 1, 2 and x = 1.5 give d = 2.
    for (int32_t k = 1; k <= n; ++k) {
        if (block.points[k].x > x) {
            d = k;
            break;
        }
    }
    // Shifting from the top down means no point is overwritten before it has moved; the highest
    // write is index n + 1, at most 32.
    for (int32_t k = n; k >= d; --k) block.points[k + 1] = block.points[k];
    block.points[d] = block.points[d - 1];
    block.points[d].x = x;
    block.points[d].level = level;
    // Loop points move with the shifted points: loopStart 2 with d = 2 becomes 3, staying on the
    // same point.
    if (block.loopStart >= d) ++block.loopStart;
    if (block.loopEnd >= d) ++block.loopEnd;
    ++block.numSegments;
    return d;
}

bool QV_MultiStageEnvelope::deletePoint(int32_t index)
{
    const int32_t n = block.numSegments;
    if (index <= 0 || index > n || n < 2) return false;
    // The swaps carry the deleted point up to index n, which leaves use when the count drops.
    for (int32_t k = index; k < n; ++k) std::swap(block.points[k], block.points[k + 1]);
    // Example: with loop 3..3, deleting point 3 keeps the start at 3 and moves the end to 2, and
    // the next check pulls the start to 2.
    if (index < block.loopStart) --block.loopStart;
    if (block.loopEnd >= index) --block.loopEnd;
    if (block.loopEnd < block.loopStart) block.loopStart = block.loopEnd;
    --block.numSegments;
    return true;
}

void QV_MultiStageEnvelope::halfSize()
{
    for (int32_t k = 0; k <= block.numSegments; ++k) block.points[k].x *= 0.5f;
}

void QV_MultiStageEnvelope::doubleSize()
{
    for (int32_t k = 0; k <= block.numSegments; ++k) block.points[k].x *= 2.0f;
}

void QV_MultiStageEnvelope::upsideDown()
{
    for (int32_t k = 0; k <= block.numSegments; ++k) block.points[k].level = 1.0f - block.points[k].level;
}

void QV_MultiStageEnvelope::quantise(int32_t unitSnap, int32_t valueSnap)
{
    for (int32_t k = 0; k <= block.numSegments; ++k) {
        QV_MSEGPoint& p = block.points[k];
        p.x = clampTo(snapX(p.x, unitSnap), 0.0f, k_maxX);
        p.level = clampTo(snapLevel(p.level, valueSnap), 0.0f, 1.0f);
    }
}

void QV_MultiStageEnvelope::unitSpacing()
{
    for (int32_t k = 0; k <= block.numSegments; ++k) block.points[k].x = static_cast<float>(k);
}

bool QV_MultiStageEnvelope::evenSpacing()
{
    const int32_t n = block.numSegments;
    if (n < 2) return false;
    // n = 4 with the last x at 10 gives 0, 2.5, 5, 7.5, 10. Because x accumulates by addition, the
    // last point can move slightly through rounding.
    const float step = block.points[n].x / static_cast<float>(n);
    float x = 0.0f;
    for (int32_t k = 0; k <= n; ++k) {
        block.points[k].x = x;
        x += step;
    }
    return true;
}

QV_MSEGCurve QV_MultiStageEnvelope::segmentCurve(int32_t k) const
{
    const QV_MSEGPoint& a = block.points[k];
    const QV_MSEGPoint& b = block.points[k + 1];
    return buildSegmentCurve({a.x, a.level}, {b.x, b.level}, a.shapeA, a.shapeB);
}

QV_MSEGCurve QV_MultiStageEnvelope::buildSegmentCurve(QV_Point from, QV_Point to, float shapeA, float shapeB)
{
    const QV_Point p0 = from;
    const QV_Point p3 = to;
    // With no pull the control points sit on the chord's thirds, and the curve is the straight
    // segment.
    QV_Point p1{p0.x + 0.33333f * (p3.x - p0.x), p0.y + 0.33333f * (p3.y - p0.y)};
    QV_Point p2{p0.x + 0.66667f * (p3.x - p0.x), p0.y + 0.66667f * (p3.y - p0.y)};

    // The dominant shape picks the corners the control points lean to.
    const bool useA = std::fabs(shapeA) > std::fabs(shapeB);
    const float s = useA ? shapeA : shapeB;
    const QV_Point startCorner{p0.x, p3.y}; // (x0, y1)
    const QV_Point endCorner{p3.x, p0.y};   // (x1, y0)
    QV_Point corner1;
    QV_Point corner2;
    // With A dominant, the control points go to opposite corners; with B dominant, both go to one
    // corner. Example: from (0, 0) to (1, 1) with shapeB 0.5, both head for (1, 0), so p1 becomes
    // (0.667, 0.167) and p2 becomes (0.833, 0.333).
    if (useA) {
        corner1 = s >= 0.0f ? startCorner : endCorner;
        corner2 = s >= 0.0f ? endCorner : startCorner;
    } else {
        corner1 = s >= 0.0f ? endCorner : startCorner;
        corner2 = corner1;
    }
    const float pull = std::fabs(s);
    p1 = {p1.x + (corner1.x - p1.x) * pull, p1.y + (corner1.y - p1.y) * pull};
    p2 = {p2.x + (corner2.x - p2.x) * pull, p2.y + (corner2.y - p2.y) * pull};

    QV_MSEGCurve curve;
    curve.p0 = p0;
    // Power basis: c1 = 3(p1 - p0) and c2 = 3(p2 - 2 p1 + p0), with c3 the remainder so that c1 +
    // c2 + c3 = p3 - p0.
    curve.c1 = {3.0f * (p1.x - p0.x), 3.0f * (p1.y - p0.y)};
    curve.c2 = {3.0f * (p2.x - p1.x) - curve.c1.x, 3.0f * (p2.y - p1.y) - curve.c1.y};
    curve.c3 = {p3.x - p0.x - curve.c1.x - curve.c2.x, p3.y - p0.y - curve.c1.y - curve.c2.y};
    return curve;
}
