// The context's anti-aliased polygon rasteriser and the strokes built on it.
// Coverage is vertical by four sub-scanlines and horizontal by the exact
// crossing position; rows are written once, after their four sub-scanlines,
// with the "normal" formula on premultiplied pixels. Shapes of vertical and
// horizontal edges (frames, bars) skip work that would give the same bytes.
// All work storage lives on the context and only grows, so steady-state
// drawing allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_BlendInline.h"
#include "render/QV_Context.h"
#include "render/QV_ContextWork.h"
#include "render/QV_PathGeometry.h"

namespace {

// The most fills remembered at once.
constexpr size_t k_rememberedFillsMax = 4096;

// Stable merge sort into the context's scratch array (no allocation once
// the scratch has grown).
template <class T, class Less>
void mergeSort(T* a, int32_t n, std::vector<T>& scratch, Less less)
{
    if (n < 2) return;
    if (n <= 16) {
        for (int32_t i = 1; i < n; ++i) {
            T v = a[i];
            int32_t j = i - 1;
            while (j >= 0 && less(v, a[j])) {
                a[j + 1] = a[j];
                --j;
            }
            a[j + 1] = v;
        }
        return;
    }
    T* tmp = QV_ContextWork::reserve(scratch, static_cast<size_t>(n));
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            const int32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            int32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
            while (i < mid) tmp[k++] = a[i++];
            while (j < hi) tmp[k++] = a[j++];
        }
        std::memcpy(a, tmp, sizeof(T) * static_cast<size_t>(n));
    }
}

bool edgeLessByY(const QV_FillEdge& a, const QV_FillEdge& b) { return a.y0 < b.y0 || (a.y0 == b.y0 && a.y1 < b.y1); }

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// coverage[from .. to) += amount, four columns at a time (each lane the same
// addition as one column's).
void addToRun(float* coverage, int32_t from, int32_t to, float amount)
{
    typedef float Floats __attribute__((vector_size(16)));
    const Floats add = {amount, amount, amount, amount};
    int32_t k = from;
    for (; k + 4 <= to; k += 4) {
        Floats v;
        std::memcpy(&v, coverage + k, sizeof v);
        v += add;
        std::memcpy(coverage + k, &v, sizeof v);
    }
    for (; k < to; ++k) coverage[k] += amount;
}

} // namespace

// The source pixel of coverage c (0..4) in one colour: premultiplied bytes,
// 0 where the coverage makes less than one unit of alpha.
inline uint32_t solidSource(float c, float r, float g, float b, float A)
{
    const float V = c * 63.75f * A;
    if (V < 1.0f) return 0;
    const float v = V > 255.0f ? 255.0f : V;
    return static_cast<uint32_t>(r * v) | (static_cast<uint32_t>(g * v) << 8) | (static_cast<uint32_t>(b * v) << 16) |
           (static_cast<uint32_t>(v) << 24);
}

// Resolves the spans of one row of coverage (0..4 per pixel) in one colour
// into the pixels and clears them. Four pixels at a time go through vector
// lanes that do each pixel's arithmetic of solidSource (a source of 0 leaves
// its pixel alone, as skipping it would), so the bytes are the same. With a
// record, each span and its source pixels (0 where nothing was blended) are
// added to it.
static void resolveSolid(uint32_t* line, float* coverage, const int32_t* spans, int32_t numSpans, float red,
                         float green, float blue, float alpha, QV_RememberedFill* record = nullptr, int32_t row = 0)
{
    typedef float Floats __attribute__((vector_size(16)));
    typedef int32_t Ints __attribute__((vector_size(16)));
    const float A = clamp01(alpha);
    const float r = clamp01(red), g = clamp01(green), b = clamp01(blue);
    const Floats zero = {0, 0, 0, 0};
    for (int32_t span = 0; span < numSpans; ++span) {
        int32_t x = spans[2 * span];
        const int32_t end = spans[2 * span + 1];
        // The span's sources, kept[i] for column spans[2 * span] + i.
        uint32_t* kept = nullptr;
        const int32_t spanStart = x;
        if (record) {
            record->runs.insert(record->runs.end(), {row, x, end - x});
            const size_t at = record->sources.size();
            record->sources.resize(at + static_cast<size_t>(end - x), 0u);
            kept = record->sources.data() + at;
        }
        for (; x + 4 <= end; x += 4) {
            Floats c;
            std::memcpy(&c, coverage + x, sizeof c);
            if (!(c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f || c[3] != 0.0f)) continue;
            std::memcpy(coverage + x, &zero, sizeof zero);
            const Floats V = c * 63.75f * A;
            const Floats v = V > 255.0f ? Floats{255.0f, 255.0f, 255.0f, 255.0f} : V;
            const Ints s = __builtin_convertvector(r * v, Ints) | (__builtin_convertvector(g * v, Ints) << 8) |
                           (__builtin_convertvector(b * v, Ints) << 16) | (__builtin_convertvector(v, Ints) << 24);
            const Ints source = V < 1.0f ? Ints{0, 0, 0, 0} : s;
            uint32_t words[4];
            std::memcpy(words, &source, sizeof words);
            qv_blend::normalRow(line + x, words, 4);
            if (kept) std::memcpy(kept + (x - spanStart), words, sizeof words);
        }
        for (; x < end; ++x) {
            const float c = coverage[x];
            if (c == 0.0f) continue;
            coverage[x] = 0.0f;
            const uint32_t source = solidSource(c, r, g, b, A);
            line[x] = qv_blend::normal(line[x], source);
            if (kept) kept[x - spanStart] = source;
        }
    }
}

// Resolves one row of coverage (0..4 per pixel) into the buffer and clears
// it; x runs over [x0, x1).
static void resolveRow(QV_Context& ctx, QV_Colour* paint, float* coverage, int32_t row, const int32_t* spans,
                       int32_t numSpans, float top, float boxHeight, QV_PixelCallback* callback,
                       QV_RememberedFill* record)
{
    uint32_t* line = reinterpret_cast<uint32_t*>(ctx.getPixels()) + static_cast<size_t>(row) * ctx.getStride();
    // A plain colour is the same on every row.
    if (!callback && !paint->hasStops()) {
        resolveSolid(line, coverage, spans, numSpans, paint->red, paint->green, paint->blue, paint->alpha, record, row);
        return;
    }
    QV_Colour colour;
    const float t = boxHeight != 0.0f ? (static_cast<float>(row) - top) / boxHeight : 0.0f;
    colour.evaluateAt(paint, t);
    if (!callback) {
        resolveSolid(line, coverage, spans, numSpans, colour.red, colour.green, colour.blue, colour.alpha);
        return;
    }
    const float A = clamp01(colour.alpha);
    for (int32_t span = 0; span < numSpans; ++span)
        for (int32_t x = spans[2 * span]; x < spans[2 * span + 1]; ++x) {
            const float c = coverage[x];
            if (c == 0.0f) continue;
            coverage[x] = 0.0f;
            const float V = c * 63.75f * A;
            if (V < 1.0f) continue;
            colour.evaluateAt(paint, t);
            const QV_Point centre{static_cast<float>(x) - ctx.getOriginX() + 0.5f,
                                  static_cast<float>(row) - ctx.getOriginY() + 0.5f};
            callback->processPixel(&centre, &colour);
            // The alpha stays the one before the callback, as the test above.
            line[x] = qv_blend::normal(
                line[x], solidSource(c, clamp01(colour.red), clamp01(colour.green), clamp01(colour.blue), A));
        }
}

int32_t QV_Context::fillPolygonWith(const QV_Point* points, int32_t count, QV_Colour* colour)
{
    QV_Colour* previous = paintColour;
    if (colour) paintColour = colour;
    const int32_t rows = fillPolygon(points, count, nullptr);
    paintColour = previous;
    return rows;
}

void QV_Context::drawPolylineWith(const QV_Point* points, int32_t count, float lineWidth, bool closed,
                                  QV_Colour* colour)
{
    QV_Colour* previous = paintColour;
    if (colour) paintColour = colour;
    drawPolyline(points, count, lineWidth, closed);
    paintColour = previous;
}

namespace {

// The outline polygon of a stroke along the points (count >= 2), in the work
// storage; its point count in *outCount, 0 when there is nothing to fill.
const QV_Point* outlineOfStroke(QV_ContextWork& w, const QV_Point* points, int32_t count, float lineWidth, bool closed,
                                int32_t* outCount)
{
    // The caller's points are copied: closing and thinning happen here.
    QV_Point* line = QV_ContextWork::reserve(w.polyline, static_cast<size_t>(count) + 1);
    std::memcpy(line, points, sizeof(QV_Point) * static_cast<size_t>(count));
    int32_t n = count;
    if (closed && (line[0].x != line[n - 1].x || line[0].y != line[n - 1].y)) line[n++] = line[0];
    n = simplifyPath(line, n, 0.3f, 0.05f);
    *outCount = strokeOutlineCapacity(n);
    QV_Point* outline = QV_ContextWork::reserve(w.outline, static_cast<size_t>(*outCount));
    strokeOutline(line, n, lineWidth * 0.5f, outline, outCount);
    return outline;
}

} // namespace

void QV_Context::drawPolyline(const QV_Point* points, int32_t count, float lineWidth, bool closed)
{
    if (!pixels || !points || count < 2) return;
    int32_t outCount = 0;
    const QV_Point* outline = outlineOfStroke(getWork(), points, count, lineWidth, closed, &outCount);
    if (outCount > 0) fillPolygon(outline, outCount, nullptr);
}

namespace {

// A device coordinate on a pixel boundary, small enough for an integer.
bool onWholePixel(float v) { return v >= -16777216.0f && v <= 16777216.0f && v == std::floor(v); }

// d[i] = normal(d[i], s) over n pixels, through the row blend in chunks.
void blendRun(uint32_t* d, uint32_t s, int32_t n)
{
    if (s >> 24 == 255) {
        qv_blend::fillRow(d, s, n);
        return;
    }
    if (s == 0) return;
    uint32_t sources[64];
    std::fill_n(sources, 64, s);
    for (int32_t i = 0; i < n; i += 64) qv_blend::normalRow(d + i, sources, std::min<int32_t>(64, n - i));
}

} // namespace

// The polygon of fillPolygon when every edge lies on whole device pixels,
// vertical or horizontal, in one plain colour: every sub-scanline of a row
// then crosses the same edges at whole columns, so a pixel's coverage is all
// four sub-scanlines or none (the winding at its centre) and the sweep would
// give each covered pixel the full-coverage source. Rows between two edge
// ends are alike, so the spans are found once per band of rows. The pixels
// and the count of rows are those of the sweep.
static int32_t fillWholePixels(QV_Context& ctx, QV_ContextWork& w, QV_FillEdge* edges, int32_t numEdges,
                               int32_t rowBegin, int32_t rowEnd, int32_t W, int32_t from)
{
    const QV_Colour* paint = ctx.getPaintColour();
    const uint32_t source =
        solidSource(4.0f, clamp01(paint->red), clamp01(paint->green), clamp01(paint->blue), clamp01(paint->alpha));
    QV_Crossing* crossings = QV_ContextWork::reserve(w.crossings, static_cast<size_t>(numEdges));
    int32_t* spans = QV_ContextWork::reserve(w.spans, static_cast<size_t>(2 * numEdges + 2));
    const size_t stride = static_cast<size_t>(ctx.getStride());
    uint32_t* pixels = reinterpret_cast<uint32_t*>(ctx.getPixels());
    int32_t rowsDrawn = 0;
    for (int32_t row = rowBegin; row < rowEnd;) {
        // The edges across this row (a sub-scanline y crosses an edge with
        // y0 < y <= y1; both ends are whole rows) and where the band of rows
        // crossing the same edges ends.
        const float y = static_cast<float>(row);
        float bandEnd = static_cast<float>(rowEnd);
        int32_t n = 0;
        int32_t ended = 0;
        for (int32_t i = 0; i < numEdges; ++i) {
            const QV_FillEdge& e = edges[i];
            if (e.y0 > y) {
                bandEnd = std::min(bandEnd, e.y0); // sorted by start: the rest begin later still
                break;
            }
            if (e.y1 <= y) {
                ++ended;
                continue;
            }
            bandEnd = std::min(bandEnd, e.y1);
            crossings[n++] = QV_Crossing{e.x0, e.direction};
        }
        // Edges that ended cross no later row: dropped now and then, in
        // order, so that many short edges do not make every band slow.
        if (ended > 8)
            numEdges = static_cast<int32_t>(
                std::remove_if(edges, edges + numEdges, [y](const QV_FillEdge& e) { return e.y1 <= y; }) - edges);
        const int32_t next = static_cast<int32_t>(bandEnd);
        std::sort(crossings, crossings + n, [](const QV_Crossing& a, const QV_Crossing& b) { return a.x < b.x; });
        // Columns from the first whole-coverage pixel on; crossings right of
        // the row change nothing there, those left of it only the winding.
        const float right = static_cast<float>(W);
        float winding = 0.0f;
        bool touched = false;
        int32_t numSpans = 0;
        for (int32_t i = 0; i < n; ++i) {
            const float x = crossings[i].x;
            if (x >= right) break;
            winding += crossings[i].direction;
            if (x >= 0.0f) touched = true;
            if (winding == 0.0f) continue;
            const float end = i + 1 < n ? std::min(crossings[i + 1].x, right) : right;
            const int32_t b = std::max(static_cast<int32_t>(std::max(x, 0.0f)), from);
            const int32_t e = static_cast<int32_t>(std::max(end, 0.0f));
            if (end > 0.0f && x < end) touched = true;
            if (b >= e) continue;
            if (numSpans > 0 && spans[2 * numSpans - 1] == b) {
                spans[2 * numSpans - 1] = e;
            } else {
                spans[2 * numSpans] = b;
                spans[2 * numSpans + 1] = e;
                ++numSpans;
            }
        }
        if (touched) {
            rowsDrawn += next - row;
            for (int32_t r = row; r < next; ++r) {
                uint32_t* line = pixels + static_cast<size_t>(r) * stride;
                for (int32_t k = 0; k < numSpans; ++k)
                    blendRun(line + spans[2 * k], source, spans[2 * k + 1] - spans[2 * k]);
            }
        }
        row = next;
    }
    return rowsDrawn;
}

int32_t QV_Context::fillPolygon(const QV_Point* input, int32_t count, QV_PixelCallback* callback)
{
    if (!pixels || !input || count < 1) return 0;
    if (!paintColour) {
        QV_STD::debugPrint("PaintColour is NULL");
        setPaintColour(&solidColour);
    }
    QV_ContextWork& w = getWork();
    QV_RememberedFill* record = nullptr;
    if (w.rememberingFills && !callback && !paintColour->hasStops()) {
        const float state[13] = {scale,
                                 originX,
                                 originY,
                                 clipRect.x,
                                 clipRect.y,
                                 clipRect.width,
                                 clipRect.height,
                                 static_cast<float>(width),
                                 static_cast<float>(height),
                                 paintColour->red,
                                 paintColour->green,
                                 paintColour->blue,
                                 paintColour->alpha};
        for (QV_RememberedFill& f : w.fills) {
            if (f.points.size() != static_cast<size_t>(count) || std::memcmp(f.state, state, sizeof state) != 0 ||
                std::memcmp(f.points.data(), input, sizeof(QV_Point) * static_cast<size_t>(count)) != 0)
                continue;
            f.generation = w.fillGeneration;
            const uint32_t* from = f.sources.data();
            for (size_t i = 0; i + 2 < f.runs.size(); i += 3) {
                uint32_t* line = reinterpret_cast<uint32_t*>(pixels) + static_cast<size_t>(f.runs[i]) * stride;
                qv_blend::normalRow(line + f.runs[i + 1], from, f.runs[i + 2]);
                from += f.runs[i + 2];
            }
            return f.rowsDrawn;
        }
        // Kept within bounds should the remembering never be turned off.
        if (w.fills.size() < k_rememberedFillsMax) {
            record = &w.fills.emplace_back();
            record->points.assign(input, input + count);
            std::memcpy(record->state, state, sizeof state);
            record->generation = w.fillGeneration;
        }
    }
    QV_Rect box{0, 0, 0, 0};
    boundingRectOfPoints(&box, input, count);
    const float top = box.y * scale + originY;
    const float boxHeight = box.height * scale;

    // Clamped a pixel beyond the buffer before they become integers.
    const int32_t clipL = clampToPixel(clipRect.x * scale, -1, width + 1);
    const int32_t clipT = clampToPixel(clipRect.y * scale, -1, height + 1);
    const int32_t clipR = clampToPixel(std::ceil((clipRect.x + clipRect.width) * scale), -1, width + 1);
    const int32_t clipB = clampToPixel(std::ceil((clipRect.y + clipRect.height) * scale), -1, height + 1);

    // The polygon with its closing separator, in the context's own storage.
    const bool needsSeparator = !isSeparator(input[count - 1]);
    const int32_t n = count + (needsSeparator ? 1 : 0);
    QV_Point* pts = QV_ContextWork::reserve(w.points, static_cast<size_t>(n));
    std::memcpy(pts, input, sizeof(QV_Point) * static_cast<size_t>(count));
    if (needsSeparator) pts[count] = QV_Point{k_pointSeparator, k_pointSeparator};

    QV_FillEdge* edges = QV_ContextWork::reserve(w.edges, static_cast<size_t>(n));
    int32_t numEdges = 0;
    int32_t contourStart = 0;
    // Whether every edge runs along whole device pixels (frames, bars): then
    // each pixel is covered wholly or not at all and rows need no sweep. A
    // fill being remembered takes the sweep, which keeps what it blends.
    bool wholePixels = !callback && !paintColour->hasStops() && !record;
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (isSeparator(pts[i])) {
            contourStart = i + 1;
            continue;
        }
        const QV_Point& a = pts[i];
        const QV_Point& b = isSeparator(pts[i + 1]) ? pts[contourStart] : pts[i + 1];
        const float ax = a.x * scale + originX, ay = a.y * scale + originY;
        const float bx = b.x * scale + originX, by = b.y * scale + originY;
        // Each point starts one edge, so testing the start tests them all.
        if (wholePixels && (!onWholePixel(ax) || !onWholePixel(ay) || (ax != bx && ay != by))) wholePixels = false;
        if (ay == by) continue;
        // An edge without a place (infinite or not a number) has no column.
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) continue;
        QV_FillEdge& e = edges[numEdges++];
        if (ay < by)
            e = QV_FillEdge{ax, ay, bx, by, 1.0f, 0};
        else
            e = QV_FillEdge{bx, by, ax, ay, -1.0f, 0};
    }
    if (numEdges == 0) return 0;
    mergeSort(edges, numEdges, w.sortTmp, edgeLessByY);

    const int32_t W = std::min(width, clipR);
    const int32_t rowBegin = std::max({clampToPixel(std::floor(top), -1, height + 1), clipT, 0});
    // Down to the last row of the buffer.
    const int32_t rowEnd = std::min({clampToPixel(std::ceil(top + boxHeight), -1, height + 1), clipB, height});
    if (W <= 0 || rowBegin >= rowEnd) return 0;
    if (wholePixels) return fillWholePixels(*this, w, edges, numEdges, rowBegin, rowEnd, W, clipL < 0 ? 0 : clipL);
    float* coverage = QV_ContextWork::reserve(w.coverage, static_cast<size_t>(W));
    float* P = QV_ContextWork::reserve(w.partial, static_cast<size_t>(W));
    float* Q = QV_ContextWork::reserve(w.whole, static_cast<size_t>(W));
    // Only the columns the edges reach (and those between them and the row's
    // ends that they pass) are read or written below: small polygons in a
    // wide buffer clear only their own columns.
    float minX = edges[0].x0, maxX = edges[0].x0;
    for (int32_t i = 0; i < numEdges; ++i) {
        minX = std::min({minX, edges[i].x0, edges[i].x1});
        maxX = std::max({maxX, edges[i].x0, edges[i].x1});
    }
    auto column = [W](float x) { return static_cast<int32_t>(std::clamp(x, -1.0f, static_cast<float>(W))); };
    const int32_t usedFrom = std::max(0, column(minX) - 1), usedTo = std::min(W, column(maxX) + 2);
    std::fill(coverage + usedFrom, coverage + usedTo, 0.0f);
    std::fill(P + usedFrom, P + usedTo, 0.0f);
    std::fill(Q + usedFrom, Q + usedTo, 0.0f);

    int32_t* cellList = w.cells.data();
    int32_t cellRoom = static_cast<int32_t>(w.cells.size());
    int32_t firstActive = 0;
    int32_t retired = 0;
    // A row whose sub-scanlines cross the same edges as the row before's, all
    // of them vertical, gets the same coverage, sum for sum: the row before's
    // is kept and laid down again instead of sweeping (the sides of frames
    // and bars, at any scale). The edges' ends tell where that may change.
    float* ends = QV_ContextWork::reserve(w.edgeEnds, static_cast<size_t>(2 * numEdges));
    for (int32_t i = 0; i < numEdges; ++i) {
        ends[2 * i] = edges[i].y0;
        ends[2 * i + 1] = edges[i].y1;
    }
    std::sort(ends, ends + 2 * numEdges);
    const int32_t numEnds = 2 * numEdges;
    int32_t nextEnd = 0;
    auto subScanline = [](int32_t row, int32_t k) {
        return (4.0f * static_cast<float>(row) + static_cast<float>(k) + 0.5f) / 4.0f;
    };
    // No edge starts or ends from the row before's first sub-scanline up to
    // this row's last one.
    auto repeatsRowBefore = [&](int32_t row) {
        const float from = subScanline(row - 1, 0), to = subScanline(row, 3);
        while (nextEnd < numEnds && ends[nextEnd] < from) ++nextEnd;
        return nextEnd == numEnds || !(ends[nextEnd] <= to);
    };
    bool lastKept = false;    // the row before crossed vertical edges only; its result is kept
    bool lastTouched = false; // it received coverage (its row counts as drawn)
    int32_t lastNumSpans = 0;

    int32_t rowsDrawn = 0;
    for (int32_t row = rowBegin; row < rowEnd; ++row) {
        if (lastKept && repeatsRowBefore(row)) {
            if (!lastTouched) continue;
            ++rowsDrawn;
            if (lastNumSpans == 0) continue;
            const int32_t* kept = w.lastSpans.data();
            const float* keptCoverage = w.lastCoverage.data();
            for (int32_t i = 0; i < lastNumSpans; ++i) {
                const int32_t length = kept[2 * i + 1] - kept[2 * i];
                std::memcpy(coverage + kept[2 * i], keptCoverage, sizeof(float) * static_cast<size_t>(length));
                keptCoverage += length;
            }
            resolveRow(*this, paintColour, coverage, row, kept, lastNumSpans, top, boxHeight, callback, record);
            continue;
        }
        bool allVertical = true;         // every edge crossed in this row
        int32_t rowMin = W, rowMax = -1; // columns that received coverage
        int32_t numSpans = 0;
        // The span and cell lists are used through plain pointers, renewed
        // whenever a list grows.
        int32_t* spanList = w.spans.data();
        int32_t spanRoom = static_cast<int32_t>(w.spans.size());
        auto addSpan = [&](int32_t b, int32_t e) {
            if (numSpans > 0 && spanList[2 * numSpans - 1] == b) {
                spanList[2 * numSpans - 1] = e; // continues the last span
                return;
            }
            if (2 * numSpans + 2 > spanRoom) {
                w.spans.resize(w.spans.size() * 2 + 32);
                spanList = w.spans.data();
                spanRoom = static_cast<int32_t>(w.spans.size());
            }
            spanList[2 * numSpans] = b;
            spanList[2 * numSpans + 1] = e;
            ++numSpans;
        };
        for (int32_t k = 0; k < 4; ++k) {
            const float y = (4.0f * static_cast<float>(row) + static_cast<float>(k) + 0.5f) / 4.0f;
            float winding = 0.0f;
            int32_t numCells = 0;
            for (int32_t g = firstActive; g < numEdges; g += 4) {
                if (edges[g].y0 >= y) break;
                const int32_t gEnd = std::min(g + 4, numEdges);
                for (int32_t i = g; i < gEnd; ++i) {
                    QV_FillEdge& e = edges[i];
                    if (e.retired) continue;
                    if (e.y1 < y) {
                        // Ended above: it can never cross a later sub-scanline.
                        e.retired = 1;
                        ++retired;
                        continue;
                    }
                    // An edge crosses the sub-scanlines after its start
                    // down to its end: of two edges meeting at a point on a
                    // sub-scanline only the one ending there counts it, so
                    // the crossing is not counted twice (which left the
                    // winding unbalanced for the rest of the row).
                    if (!(e.y0 < y)) continue;
                    if (e.x0 != e.x1) allVertical = false;
                    const float x = e.x1 + (e.x0 - e.x1) * (e.y1 - y) / (e.y1 - e.y0);
                    // Right of the row, or left of it (where only the
                    // winding counts); in between, truncating is the floor.
                    if (x >= static_cast<float>(W)) continue;
                    if (x < 0.0f) {
                        winding += e.direction;
                        continue;
                    }
                    const int32_t ei = static_cast<int32_t>(x);
                    const float fe = static_cast<float>(ei);
                    if (P[ei] == 0.0f && Q[ei] == 0.0f) {
                        if (numCells >= cellRoom) {
                            w.cells.resize(w.cells.size() * 2 + 16);
                            cellList = w.cells.data();
                            cellRoom = static_cast<int32_t>(w.cells.size());
                        }
                        cellList[numCells++] = ei;
                    }
                    P[ei] += (1.0f - (x - fe)) * e.direction;
                    Q[ei] += e.direction;
                }
            }
            if (retired > 8) {
                // Move the live edges together; the retired ones can never
                // cross a later sub-scanline.
                int32_t out = firstActive;
                for (int32_t i = firstActive; i < numEdges; ++i)
                    if (!edges[i].retired) edges[out++] = edges[i];
                numEdges = out;
                retired = 0;
            }
            // Between cells with crossings the winding is constant, so the
            // row is accumulated run by run (as a left-to-right sweep over
            // every column would).
            int32_t* cells = cellList;
            for (int32_t i = 1; i < numCells; ++i) {
                const int32_t v = cells[i];
                int32_t j = i - 1;
                while (j >= 0 && cells[j] > v) {
                    cells[j + 1] = cells[j];
                    --j;
                }
                cells[j + 1] = v;
            }
            int32_t x = 0;
            for (int32_t i = 0; i <= numCells; ++i) {
                const int32_t cell = i < numCells ? cells[i] : W;
                const float run = std::min(std::fabs(winding), 1.0f);
                if (run > 0.0f && x < cell) {
                    addToRun(coverage, x, cell, run);
                    rowMin = std::min(rowMin, x);
                    rowMax = std::max(rowMax, cell - 1);
                    addSpan(x, cell);
                }
                if (i == numCells) break;
                if (i > 0 && cells[i - 1] == cell) continue; // listed twice (its sums had returned to 0): done already
                coverage[cell] += std::min(std::fabs(winding + P[cell]), 1.0f);
                winding += Q[cell];
                P[cell] = 0.0f;
                Q[cell] = 0.0f;
                rowMin = std::min(rowMin, cell);
                rowMax = std::max(rowMax, cell);
                addSpan(cell, cell + 1);
                x = cell + 1;
            }
        }
        lastKept = allVertical;
        lastTouched = rowMax >= 0;
        lastNumSpans = 0;
        if (rowMax < 0) continue;
        // The four sub-scanlines' spans, merged, and cut at the clip's left
        // edge (pixels left of it were accumulated for the winding only).
        int32_t* spans = w.spans.data();
        std::sort(reinterpret_cast<std::pair<int32_t, int32_t>*>(spans),
                  reinterpret_cast<std::pair<int32_t, int32_t>*>(spans) + numSpans);
        int32_t merged = 0;
        for (int32_t i = 0; i < numSpans; ++i) {
            const int32_t b = spans[2 * i], e = spans[2 * i + 1];
            if (merged > 0 && b <= spans[2 * merged - 1])
                spans[2 * merged - 1] = std::max(spans[2 * merged - 1], e);
            else {
                spans[2 * merged] = b;
                spans[2 * merged + 1] = e;
                ++merged;
            }
        }
        const int32_t from = clipL < 0 ? 0 : clipL;
        if (from > 0) {
            // Only the part of the row left of the clip (none when the
            // polygon starts right of the clip's left edge).
            const int32_t cut = std::min(from, rowMax + 1);
            if (cut > rowMin) std::fill(coverage + rowMin, coverage + cut, 0.0f);
            int32_t kept = 0;
            for (int32_t i = 0; i < merged; ++i) {
                const int32_t b = std::max(spans[2 * i], from), e = spans[2 * i + 1];
                if (b < e) {
                    spans[2 * kept] = b;
                    spans[2 * kept + 1] = e;
                    ++kept;
                }
            }
            merged = kept;
        }
        if (allVertical && merged > 0) {
            // Kept before resolving, which clears the coverage.
            int32_t* keptSpans = QV_ContextWork::reserve(w.lastSpans, static_cast<size_t>(2 * merged));
            std::memcpy(keptSpans, spans, sizeof(int32_t) * static_cast<size_t>(2 * merged));
            float* keptCoverage = QV_ContextWork::reserve(w.lastCoverage, static_cast<size_t>(W));
            for (int32_t i = 0; i < merged; ++i) {
                const int32_t length = spans[2 * i + 1] - spans[2 * i];
                std::memcpy(keptCoverage, coverage + spans[2 * i], sizeof(float) * static_cast<size_t>(length));
                keptCoverage += length;
            }
            lastNumSpans = merged;
        }
        if (merged > 0) resolveRow(*this, paintColour, coverage, row, spans, merged, top, boxHeight, callback, record);
        ++rowsDrawn;
    }
    if (record) record->rowsDrawn = rowsDrawn;
    return rowsDrawn;
}

void QV_Context::rememberFills(bool on)
{
    QV_ContextWork& w = getWork();
    if (on) {
        ++w.fillGeneration;
    } else {
        std::erase_if(w.fills, [&](const QV_RememberedFill& f) { return f.generation != w.fillGeneration; });
        std::erase_if(w.strokes, [&](const QV_RememberedStroke& s) { return s.generation != w.fillGeneration; });
    }
    w.rememberingFills = on;
}

// ---------------------------------------------------------------------------
// Span fills: one contour, crossings sorted into spans per sub-scanline.

namespace {

void addSpan(float* coverage, float a, float b, int32_t width)
{
    if (b < 0.0f || a >= static_cast<float>(width)) return;
    if (a >= b) {
        QV_STD::debugPrint("out of order or same");
        return;
    }
    const float a0 = std::max(a, 0.0f);
    // Ends beyond the row are cut at its last pixel.
    const bool cut = b >= static_cast<float>(width);
    const float bEnd = cut ? static_cast<float>(width - 1) : b;
    const int32_t start = static_cast<int32_t>(std::floor(a0));
    int32_t firstFull = start;
    if (a0 != std::floor(a0)) {
        coverage[start] += 1.0f - (a0 - std::floor(a0));
        firstFull = start + 1;
    }
    const int32_t last = static_cast<int32_t>(std::floor(bEnd));
    for (int32_t x = firstFull; x <= last; ++x) coverage[x] += 1.0f;
    if (!cut) coverage[last] -= 1.0f - (b - std::floor(b));
}

// Pairs sorted crossings into spans by their winding.
bool addSpans(float* coverage, const QV_Crossing* c, int32_t n, int32_t width)
{
    bool any = false;
    float sum = 0.0f;
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += c[i].direction;
        if (i > start && std::fabs(sum) < 0.1f) {
            addSpan(coverage, c[start].x, c[i].x, width);
            any = true;
            start = i + 1;
            sum = 0.0f;
        }
    }
    if (std::fabs(sum) > 0.9f) QV_STD::debugPrint("Ugh, an uneven number of crossing lines on this");
    return any;
}

} // namespace

static int32_t fillSpans(QV_Context& ctx, QV_ContextWork& w, const QV_Point* points, int32_t count,
                         QV_PixelCallback* callback, bool presorted)
{
    if (!ctx.getPixels() || !points || count < 2) return 0;
    if (!ctx.getPaintColour()) {
        QV_STD::debugPrint("PaintColour is NULL");
        ctx.setPaintColour(ctx.getSolidColour());
    }
    const float scale = ctx.getScale(), ox = ctx.getOriginX(), oy = ctx.getOriginY();
    const int32_t width = ctx.getWidth(), height = ctx.getHeight();
    QV_Rect box{0, 0, 0, 0};
    boundingRectOfPoints(&box, points, count);
    const float top = box.y * scale + oy;
    const float boxHeight = box.height * scale;

    QV_FillEdge* edges = QV_ContextWork::reserve(w.edges, static_cast<size_t>(count));
    int32_t numEdges = 0;
    for (int32_t i = 0; i < count; ++i) {
        const QV_Point& a = points[i];
        const QV_Point& b = points[(i + 1) % count];
        const float ax = a.x * scale + ox, ay = a.y * scale + oy, bx = b.x * scale + ox, by = b.y * scale + oy;
        if (ay == by) continue;
        edges[numEdges++] = ay < by ? QV_FillEdge{ax, ay, bx, by, 1.0f, 0} : QV_FillEdge{bx, by, ax, ay, -1.0f, 0};
    }
    if (presorted)
        mergeSort(edges, numEdges, w.sortTmp,
                  [](const QV_FillEdge& a, const QV_FillEdge& b) { return a.x0 + a.x1 < b.x0 + b.x1; });
    else {
        mergeSort(edges, numEdges, w.sortTmp, edgeLessByY);
        // An edge that occurs twice (once each way) is a bridge between two
        // parts of the outline: the first such pair is removed.
        for (int32_t i = 1; i < numEdges; ++i) {
            const QV_FillEdge& p = edges[i - 1];
            const QV_FillEdge& e = edges[i];
            if (p.x0 == e.x0 && p.y0 == e.y0 && p.x1 == e.x1 && p.y1 == e.y1) {
                QV_STD::debugPrint("found bridge segments");
                std::memmove(&edges[i - 1], &edges[i + 1], sizeof(QV_FillEdge) * static_cast<size_t>(numEdges - i - 1));
                numEdges -= 2;
                break;
            }
        }
    }
    const int32_t rowBegin = std::max(clampToPixel(std::floor(top), -1, height + 1), 0);
    const int32_t rowEnd = std::min(clampToPixel(std::ceil(top + boxHeight), -1, height + 1), height);
    if (numEdges < 2 || rowBegin >= rowEnd || width <= 0) return 0;
    float* coverage = QV_ContextWork::reserve(w.coverage, static_cast<size_t>(width));
    std::fill(coverage, coverage + width, 0.0f);
    QV_Crossing* crossings = QV_ContextWork::reserve(w.crossings, static_cast<size_t>(numEdges));
    int32_t firstUnfinished = 0;
    int32_t rowsDrawn = 0;
    for (int32_t row = rowBegin; row < rowEnd; ++row) {
        bool rowHasSpans = false;
        for (int32_t k = 0; k < 4; ++k) {
            const float y = (4.0f * static_cast<float>(row) + static_cast<float>(k) + 0.5f) / 4.0f;
            int32_t n = 0;
            bool ordered = true;
            for (int32_t i = presorted ? 0 : firstUnfinished; i < numEdges; ++i) {
                const QV_FillEdge& e = edges[i];
                if (!presorted && e.y1 < y && i == firstUnfinished) {
                    ++firstUnfinished;
                    continue;
                }
                if (!presorted && e.y0 >= y) break; // sorted by start: later edges have not begun
                if (!(e.y0 < y) || (e.y0 - y) * (e.y1 - y) > 0.0f) continue;
                const float x = e.x1 + (e.x0 - e.x1) * (e.y1 - y) / (e.y1 - e.y0);
                if (!presorted && (x < -2000.0f || x > static_cast<float>(width) + 2000.0f)) continue;
                if (n > 0 && x < crossings[n - 1].x) ordered = false;
                crossings[n++] = QV_Crossing{x, e.direction};
            }
            if (n < 2) continue;
            if (!ordered)
                mergeSort(crossings, n, w.crossingTmp,
                          [](const QV_Crossing& a, const QV_Crossing& b) { return a.x < b.x; });
            rowHasSpans = addSpans(coverage, crossings, n, width) || rowHasSpans;
        }
        if (!rowHasSpans) continue;
        const int32_t whole[2] = {0, width};
        resolveRow(ctx, ctx.getPaintColour(), coverage, row, whole, 1, top, boxHeight, callback, nullptr);
        ++rowsDrawn;
    }
    return rowsDrawn;
}

int32_t QV_Context::fillPolygonSpans(const QV_Point* points, int32_t count, QV_PixelCallback* callback)
{
    return fillSpans(*this, getWork(), points, count, callback, false);
}

int32_t QV_Context::fillPolygonSpansPresorted(const QV_Point* points, int32_t count, QV_PixelCallback* callback)
{
    return fillSpans(*this, getWork(), points, count, callback, true);
}

void QV_Context::frameRect(const QV_Rect& r, float lineWidth)
{
    const QV_Point outline[5] = {
        {r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}, {r.x, r.y}};
    if (paintColour && paintColour->hasStops()) {
        drawPolylineWith(outline, 4, lineWidth, true, paintColour);
        return;
    }
    // The stroke of a frame with room inside its line is the outer and the
    // inner rectangle, in the order the stroker gives them; built here its
    // corners are exact (the stroker's line intersections are off in the
    // last bits), so a frame on whole pixels stays on them.
    const float h = lineWidth * 0.5f;
    if (pixels && lineWidth > 0.0f && r.width >= 1.0f && r.height >= 1.0f && r.width > lineWidth &&
        r.height > lineWidth && std::isfinite(r.x + r.y + r.width + r.height + lineWidth)) {
        const float left = r.x - h, top = r.y - h, right = r.x + r.width + h, bottom = r.y + r.height + h;
        const float innerLeft = r.x + h, innerTop = r.y + h;
        const float innerRight = r.x + r.width - h, innerBottom = r.y + r.height - h;
        const QV_Point stroke[11] = {{left, bottom},
                                     {right, bottom},
                                     {right, top},
                                     {left, top},
                                     {left, bottom},
                                     {k_pointSeparator, k_pointSeparator},
                                     {innerLeft, innerBottom},
                                     {innerLeft, innerTop},
                                     {innerRight, innerTop},
                                     {innerRight, innerBottom},
                                     {innerLeft, innerBottom}};
        fillPolygon(stroke, 11, nullptr);
        return;
    }
    drawPolyline(outline, 5, lineWidth, true);
}

namespace {
// Points per quarter of a stroked circle: the whole radius, 1 to 64 (a
// radius that is no number counts as 1).
int32_t quarterPoints(float radius)
{
    if (!(radius >= 1.0f)) return 1;
    return radius >= 64.0f ? 64 : static_cast<int32_t>(radius);
}
} // namespace

int32_t QV_Context::buildQuarterArc(QV_Point centre, float radius, float width)
{
    strokeCircle(centre, radius, width);
    return 4 * quarterPoints(radius);
}

void QV_Context::strokeCircle(QV_Point centre, float radius, float lineWidth)
{
    // While fills are remembered, so are circles' points and outlines.
    QV_ContextWork& w = getWork();
    const bool remember = w.rememberingFills && pixels;
    const float key[3] = {centre.x, centre.y, radius};
    if (remember)
        for (QV_RememberedStroke& stroke : w.strokes) {
            if (std::memcmp(stroke.key, key, sizeof key) != 0 || stroke.lineWidth != lineWidth) continue;
            stroke.generation = w.fillGeneration;
            std::copy(stroke.circle.begin(), stroke.circle.end(), pointBuffer);
            if (!stroke.outline.empty())
                fillPolygon(stroke.outline.data(), static_cast<int32_t>(stroke.outline.size()), nullptr);
            return;
        }
    const int32_t d = quarterPoints(radius);
    const float step = 1.5707964f / static_cast<float>(d);
    for (int32_t k = 0; k < d; ++k) {
        const float a = static_cast<float>(k) * step;
        const float s = std::sin(a), c = std::cos(a);
        pointBuffer[k] = QV_Point{centre.x + radius * s, centre.y + radius * c};
        pointBuffer[d + k] = QV_Point{centre.x + radius * c, centre.y - radius * s};
        pointBuffer[2 * d + k] = QV_Point{centre.x - radius * s, centre.y - radius * c};
        pointBuffer[3 * d + k] = QV_Point{centre.x - radius * c, centre.y + radius * s};
    }
    if (remember && w.strokes.size() < k_rememberedFillsMax) {
        // The outline drawPolyline makes, kept.
        QV_RememberedStroke& stroke = w.strokes.emplace_back();
        std::memcpy(stroke.key, key, sizeof key);
        stroke.lineWidth = lineWidth;
        stroke.generation = w.fillGeneration;
        stroke.circle.assign(pointBuffer, pointBuffer + 4 * d);
        int32_t outCount = 0;
        const QV_Point* outline = outlineOfStroke(w, pointBuffer, 4 * d, lineWidth, true, &outCount);
        stroke.outline.assign(outline, outline + std::max(outCount, 0));
        if (outCount > 0) fillPolygon(stroke.outline.data(), outCount, nullptr);
        return;
    }
    drawPolyline(pointBuffer, 4 * d, lineWidth, true);
}
