// One multi-stage envelope as its editor keeps it: the 560-byte block that
// the envelope parameter holds (a chain of up to 33 points with a loop range
// and per-segment curve shapes, plus a settings word of the editor), and the
// operations on it that need no view: decoding the settings, inserting and
// deleting points with the loop following, snapping, the whole-envelope
// commands of the editor's menu and the curve of one segment.
//
// Blocks arrive from presets and hosts, so a received block is checked: the
// segment count and the loop points are brought into range before any
// operation indexes the points.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "render/QV_Rect.h"

// One point of the chain: position in envelope units (0..128, not
// decreasing along the chain), level 0..1, and the two shape values of the
// segment that starts here (each -1..+1).
struct QV_MSEGPoint
{
    float x;
    float level;
    float shapeA;
    float shapeB;
};
static_assert(sizeof(QV_MSEGPoint) == 16, "point records are 16 bytes");

// The envelope block in host byte order (the plug-in runs on little-endian
// machines only). Words 0 and 5-7 belong to the engine: the editor carries
// them untouched.
struct QV_MSEGBlock
{
    int32_t word0;
    int32_t numSegments; // points 0..numSegments are in use
    int32_t loopStart;
    int32_t loopEnd;
    int32_t settings; // bits 0-2 drag mode, 8-14 unit snap, 16-22 value snap
    int32_t words5to7[3];
    QV_MSEGPoint points[33];
};
static_assert(sizeof(QV_MSEGBlock) == 560, "the envelope block is 560 bytes");
static_assert(std::endian::native == std::endian::little, "blocks are stored little-endian");

// The cubic curve of one segment in polynomial form, per coordinate:
// B(t) = ((c3 t + c2) t + c1) t + p0.
struct QV_MSEGCurve
{
    QV_Point p0;
    QV_Point c1;
    QV_Point c2;
    QV_Point c3;

    QV_Point at(float t) const;
};

class QV_MultiStageEnvelope
{
public:
    static constexpr int32_t k_blockSize = 560;
    static constexpr int32_t k_maxSegments = 32;
    static constexpr int32_t k_numPoints = 33;
    static constexpr float k_maxX = 128.0f;

    QV_MultiStageEnvelope() { setDefaults(); }

    // n = 16, loop 4..12, points 0..31 at x = k, level 0, shapes 0 and -0.3
    // (point 32 all zero).
    void setDefaults();

    // Takes the first min(size, 560) bytes of a received block (the rest of
    // the block keeps what it held), then checks it (checkCounts).
    void load(const void* bytes, size_t size, int32_t envelopeIndex);
    // Brings the segment count into 0..32 and the loop points into 0..n in
    // order (a start after the end moves to the end), logging what it
    // changed; answers whether anything was changed.
    bool checkCounts(int32_t envelopeIndex);

    int32_t numSegments() const { return block.numSegments; }
    QV_MSEGPoint& point(int32_t k) { return block.points[k]; }
    const QV_MSEGPoint& point(int32_t k) const { return block.points[k]; }

    // The settings word, decoded: a drag mode above 2 reads as 2.
    static int32_t dragModeOf(int32_t settings);
    static int32_t unitSnapOf(int32_t settings) { return (settings >> 8) & 0x7f; }
    static int32_t valueSnapOf(int32_t settings) { return (settings >> 16) & 0x7f; }
    void storeSettings(int32_t dragMode, int32_t unitSnap, int32_t valueSnap);

    // A unit snap u > 0 puts x on the nearest 1/u (at most 128); a value
    // snap v > 0 puts a level on the nearest 1/v (at most 1); 0 leaves the
    // value as it is.
    static float snapX(float x, int32_t unitSnap);
    static float snapLevel(float level, int32_t valueSnap);

    // Inserts a point after the last point at or left of x (x limited to
    // 0..128, level to 0..1); the new point takes the shapes of the point
    // before it and the loop points at or after it move up. Answers the new
    // index, or -1 when the chain is full.
    int32_t insertPoint(float x, float level);
    // Deletes point index (never point 0, and never below two segments);
    // the loop points follow. Answers whether a point went.
    bool deletePoint(int32_t index);

    // The whole-envelope commands of the editor's menu.
    void halfSize();
    void doubleSize();
    void upsideDown();
    void quantise(int32_t unitSnap, int32_t valueSnap);
    void unitSpacing();
    // Spreads points 0..n evenly up to the last point's x; answers false
    // (nothing done) with fewer than two segments.
    bool evenSpacing();

    // The curve of segment k in units (k in 0..n-1).
    QV_MSEGCurve segmentCurve(int32_t k) const;
    // The curve from (x0, y0) to (x1, y1) bent by the two shapes: the
    // control points start at the thirds of the chord and are pulled toward
    // a corner by the shape of larger magnitude (B when equal).
    static QV_MSEGCurve buildSegmentCurve(QV_Point from, QV_Point to, float shapeA, float shapeB);

    QV_MSEGBlock block;
};
