// Work storage of a context's fills, stroker and filters. Every array grows
// to the largest request seen and is kept, so steady-state drawing does not
// allocate; nothing is written past what was reserved.
#pragma once

#include <cstdint>
#include <vector>

#include "render/QV_Rect.h"

// A pixel position farther out than any buffer reaches.
inline constexpr int32_t k_farPixel = 1 << 24;

// A device coordinate as an integer, clamped into lo..hi first: converting a
// float beyond the integer range (huge, infinite, NaN) is undefined. Values
// past either end, infinities included, land on that end and NaN on lo;
// values inside are truncated towards zero like a plain conversion. Callers
// pick ends at or outside the pixels they touch, so a clamped value draws
// what the unclamped one would have.
inline int32_t clampToPixel(double v, int32_t lo, int32_t hi)
{
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int32_t>(v);
}

struct QV_FillEdge
{
    float x0, y0, x1, y1;
    float direction; // +1 ran downwards in the input, -1 upwards
    uint8_t retired;
};

struct QV_Crossing
{
    float x;
    float direction;
};

// A solid polygon fill kept while the context remembers fills: everything
// the fill read besides the pixels (points, scale, origin, clip, size,
// colour), and the source pixel it blended into each pixel it touched, by
// runs of (row, first column, length).
struct QV_RememberedFill
{
    std::vector<QV_Point> points;
    float state[13];
    std::vector<int32_t> runs;
    std::vector<uint32_t> sources;
    int32_t rowsDrawn = 0;
    uint32_t generation = 0;
};

// A stroked circle kept beside the fills: its centre and radius, line width,
// points and outline polygon.
struct QV_RememberedStroke
{
    float key[3];
    float lineWidth;
    std::vector<QV_Point> circle;
    std::vector<QV_Point> outline;
    uint32_t generation = 0;
};

struct QV_ContextWork
{
    std::vector<QV_Point> points;   // the polygon with its closing separator
    std::vector<QV_FillEdge> edges; // edge table (plus sentinels)
    std::vector<QV_FillEdge> sortTmp;
    std::vector<float> coverage;     // one pixel row
    std::vector<float> partial;      // P row of the accumulation fill
    std::vector<float> whole;        // Q row
    std::vector<int32_t> cells;      // columns that received crossings
    std::vector<int32_t> spans;      // [begin, end) pairs of covered columns of a row
    std::vector<int32_t> lastSpans;  // the spans of the row before, for a row that repeats it
    std::vector<float> lastCoverage; // that row's coverage over its spans, span after span
    std::vector<float> edgeEnds;     // the edges' start and end rows, sorted
    std::vector<QV_Crossing> crossings;
    std::vector<QV_Crossing> crossingTmp;
    std::vector<QV_Point> polyline;   // closed copy of a polyline, thinned
    std::vector<QV_Point> outline;    // stroker output
    std::vector<uint32_t> barRow;     // a translucent bar's row as it was
    std::vector<uint32_t> imageCopy;  // the gaussian blur's vertical source
    std::vector<float> rowFloats;     // filter running values
    std::vector<float> columnWeights; // cubic resampling weights
    std::vector<int32_t> columnIndex;
    std::vector<QV_RememberedFill> fills; // while remembering fills
    std::vector<QV_RememberedStroke> strokes;
    uint32_t fillGeneration = 0;
    bool rememberingFills = false;

    template <class T>
    static T* reserve(std::vector<T>& v, size_t n)
    {
        if (v.size() < n) v.resize(n);
        return v.data();
    }
};
