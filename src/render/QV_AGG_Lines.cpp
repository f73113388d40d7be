// Many short lines in one call (patch-cable tubes draw hundreds per cable).
// Drawn one by one, each line costs AGG a cell list, a sort per row, a
// scanline and a clipped span per row: for a line two or three pixels wide
// that is far more than its pixels. Here AGG's own cell rasteriser computes
// every cell of a line as drawLine's rasteriser does, but the cells are added
// up in a small dense band as soon as AGG leaves them, and the band is swept
// row by row with AGG's coverage rule and blended with AGG's pixel format.
// Every pixel gets the coverage and the blend it gets from drawLine, in the
// same order.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "agg_basics.h"
#include "agg_rasterizer_cells_aa.h"
#include "agg_rasterizer_sl_clip.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_AGG_Context_Shared.h"

namespace {

// A line whose band would hold more cells than this is drawn by drawLine.
constexpr int64_t k_maxBandCells = int64_t{1} << 18;
// A stroked line with butt caps has four corners; anything longer goes to
// drawLine as well.
constexpr int32_t k_maxStrokeVertices = 16;
// Points beyond this many device pixels are left to drawLine (AGG's fixed
// point holds 2^23 pixels; the band would be refused long before).
constexpr double k_maxDeviceCoordinate = 1 << 20;
// A cell no line reaches: moving the rasteriser there hands over its last
// cell.
constexpr int k_farAway = -(1 << 28);

struct Band;

// AGG's cell. AGG asks whether the next cell differs before it stores the
// finished one; the answer hands the finished cell to the band and empties
// it, so AGG's own list never grows and is never sorted.
struct BandCell
{
    int x;
    int y;
    mutable int cover;
    mutable int area;
    Band* band;

    void initial()
    {
        x = INT_MAX;
        y = INT_MAX;
        cover = 0;
        area = 0;
        band = nullptr;
    }
    void style(const BandCell& other) { band = other.band; }
    int not_equal(int ex, int ey, const BandCell&) const;
};

// The cells of one line within the clip box, as cover and area sums per
// cell (what AGG's sweep adds up for a cell met more than once). Cells left
// of the box are folded into the column just left of it: only their cover
// reaches the pixels in the box. Cells above and below it reach none, cells
// right of it only tell the sweep to go on to its edge. Every cell is zero
// between lines.
struct Band
{
    int32_t left = 0, top = 0, right = -1, bottom = -1; // cells, inclusive
    int32_t stride = 0;
    // Cell (x, y) at y * stride + x + origin of each. Cover and area sums lie
    // apart: side by side the compiler reads a cell's two just-written sums as
    // one word, which stalls on every cell.
    ptrdiff_t origin = 0;
    int32_t* covers = nullptr; // rows x stride
    int32_t* areas = nullptr;
    int32_t* rowMin = nullptr;
    int32_t* rowMax = nullptr;
    std::vector<int32_t> coverStore;
    std::vector<int32_t> areaStore;
    std::vector<int32_t> rowStore;

    void place(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
        stride = r - l + 1;
        const size_t rows = static_cast<size_t>(b - t + 1);
        const size_t cells = rows * static_cast<size_t>(stride);
        if (coverStore.size() < cells) {
            coverStore.resize(cells, 0);
            areaStore.resize(cells, 0);
        }
        if (rowStore.size() < 2 * rows) rowStore.resize(2 * rows);
        origin = -(static_cast<ptrdiff_t>(t) * stride + l);
        covers = coverStore.data();
        areas = areaStore.data();
        rowMin = rowStore.data();
        rowMax = rowStore.data() + rows;
        std::fill_n(rowMin, rows, INT32_MAX);
        std::fill_n(rowMax, rows, INT32_MIN);
    }

    void add(int x, int y, int c, int a)
    {
        if (y < top || y > bottom) return;
        const int32_t row = y - top;
        if (x > right) {
            // The pixels up to the box's edge lie before this cell: the
            // sweep goes on to there.
            rowMin[row] = std::min(rowMin[row], right);
            rowMax[row] = right;
            return;
        }
        x = std::max(x, left);
        const ptrdiff_t i = static_cast<ptrdiff_t>(y) * stride + x + origin;
        covers[i] += c;
        areas[i] += a;
        rowMin[row] = std::min(rowMin[row], x);
        rowMax[row] = std::max(rowMax[row], x);
    }
};

inline int BandCell::not_equal(int ex, int ey, const BandCell&) const
{
    const unsigned differs =
        (static_cast<unsigned>(ex) - static_cast<unsigned>(x)) | (static_cast<unsigned>(ey) - static_cast<unsigned>(y));
    if (differs && (cover | area)) {
        band->add(x, y, cover, area);
        cover = 0;
        area = 0;
    }
    return differs != 0;
}

typedef int32_t Lanes __attribute__((vector_size(16)));

// AGG's blend of a straight colour into a pixel at alpha a, all four bytes
// at once: each colour byte is lerp(p, q, a) and the alpha byte
// prelerp(p, a, a), which is the same as lerp(p, 255, a) (both round
// p * a / 255, and that is never half-way), so one formula serves all four.
inline void blendPixel(agg::int8u* p, const Lanes& q, unsigned a)
{
    // One word read and one written: byte by byte, the next blend of the
    // same pixel would wait for the bytes just stored.
    uint32_t word;
    std::memcpy(&word, p, 4);
    const Lanes pixel{static_cast<int32_t>(word & 0xffu), static_cast<int32_t>((word >> 8) & 0xffu),
                      static_cast<int32_t>((word >> 16) & 0xffu), static_cast<int32_t>(word >> 24)};
    constexpr int32_t half = agg::rgba8::base_MSB, shift = agg::rgba8::base_shift;
    const Lanes t = (q - pixel) * static_cast<int32_t>(a) + half + (pixel > q);
    const Lanes out = pixel + (((t >> shift) + t) >> shift);
    word = static_cast<uint32_t>(out[0]) | (static_cast<uint32_t>(out[1]) << 8) |
           (static_cast<uint32_t>(out[2]) << 16) | (static_cast<uint32_t>(out[3]) << 24);
    std::memcpy(p, &word, 4);
}

struct Vertex
{
    int x;
    int y;
    unsigned cmd;
};

} // namespace

struct QV_AGG_LineWork
{
    agg::rasterizer_cells_aa<BandCell> cells;
    agg::rasterizer_sl_clip_int clipper;
    Band band;

    QV_AGG_LineWork()
    {
        BandCell style;
        style.initial();
        style.band = &band;
        cells.style(style);
    }
};

void QV_AGG_LineWorkDeleter::operator()(QV_AGG_LineWork* work) const { delete work; }

void QV_AGG_Context::drawLines(const QV_ColouredLine* lines, int32_t count, float lineWidth)
{
    if (!lines || count <= 0) return;
    if (!toDeviceRect(clipRect)) {
        // Nothing shows; the colours are set as drawing would set them.
        for (int32_t i = 0; i < count; ++i) setPaintColour(lines[i].colour);
        return;
    }
    if (!lineWork) lineWork.reset(new QV_AGG_LineWork());
    QV_AGG_LineWork& work = *lineWork;
    Band& band = work.band;
    const agg::rect_i box = agg->renb.clip_box();
    const double s = scale;
    Vertex v[k_maxStrokeVertices];
    for (int32_t i = 0; i < count; ++i) {
        const QV_ColouredLine& line = lines[i];
        if (i == 0 || line.colour != lines[i - 1].colour) setPaintColour(line.colour);
        // The outline drawLine's rasteriser gets: the stroked segment.
        agg->path.remove_all();
        agg->path.move_to(s * (line.from.x - viewport.x), s * (line.from.y - viewport.y));
        agg->path.line_to(s * (line.to.x - viewport.x), s * (line.to.y - viewport.y));
        agg->stroke.width(lineWidth * s);
        agg->stroke.rewind(0);
        int32_t n = 0;
        bool alone = false;
        double x = 0, y = 0;
        for (unsigned cmd; !agg::is_stop(cmd = agg->stroke.vertex(&x, &y));) {
            if (n == k_maxStrokeVertices || !(std::fabs(x) < k_maxDeviceCoordinate) ||
                !(std::fabs(y) < k_maxDeviceCoordinate)) {
                alone = true;
                break;
            }
            v[n++] = Vertex{agg::ras_conv_int::upscale(x), agg::ras_conv_int::upscale(y), cmd};
        }
        int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
        for (int32_t k = 0; k < n && !alone; ++k)
            if (agg::is_vertex(v[k].cmd)) {
                minX = std::min(minX, v[k].x >> agg::poly_subpixel_shift);
                maxX = std::max(maxX, v[k].x >> agg::poly_subpixel_shift);
                minY = std::min(minY, v[k].y >> agg::poly_subpixel_shift);
                maxY = std::max(maxY, v[k].y >> agg::poly_subpixel_shift);
            }
        if (!alone && minX > maxX) continue; // no outline: nothing drawn
        const int32_t left = std::max(minX, box.x1 - 1), right = std::min(maxX, box.x2);
        const int32_t top = std::max(minY, box.y1), bottom = std::min(maxY, box.y2);
        if (!alone && (left > right || top > bottom)) continue; // nothing in the clip box
        if (alone || int64_t{right - left + 1} * int64_t{bottom - top + 1} > k_maxBandCells) {
            drawLine(line.from, line.to, lineWidth);
            continue;
        }
        band.place(left, top, right, bottom);

        // The vertices as the rasteriser's add_path takes them: a move
        // closes the open polygon, a close command closes it, and the last
        // polygon is closed when the cells are swept.
        enum { initial, moved, lined, closed } status = initial;
        int startX = 0, startY = 0;
        for (int32_t k = 0; k < n; ++k) {
            const Vertex& p = v[k];
            if (agg::is_move_to(p.cmd)) {
                if (status == lined) work.clipper.line_to(work.cells, startX, startY);
                work.clipper.move_to(startX = p.x, startY = p.y);
                status = moved;
            } else if (agg::is_vertex(p.cmd)) {
                work.clipper.line_to(work.cells, p.x, p.y);
                status = lined;
            } else if (agg::is_close(p.cmd) && status == lined) {
                work.clipper.line_to(work.cells, startX, startY);
                status = closed;
            }
        }
        if (status == lined) work.clipper.line_to(work.cells, startX, startY);
        work.cells.line(k_farAway, k_farAway, k_farAway, k_farAway);

        // The sweep of AGG's rasteriser over each row's cells, each cover
        // blended as its pixel format blends it (a cover of 0 leaves the
        // pixel as it is, as does a transparent colour).
        const agg::rgba8 colour(agg::rgba(drawColour[0], drawColour[1], drawColour[2], drawColour[3]));
        using Order = PixelFormat::order_type;
        const bool shows = !colour.is_transparent(), opaque = colour.is_opaque();
        Lanes target{};
        target[Order::R] = colour.r;
        target[Order::G] = colour.g;
        target[Order::B] = colour.b;
        target[Order::A] = static_cast<int32_t>(agg::rgba8::base_mask);
        for (int32_t y = top; y <= bottom; ++y) {
            const int32_t from = band.rowMin[y - top], to = band.rowMax[y - top];
            if (from > to) continue;
            const ptrdiff_t row = static_cast<ptrdiff_t>(y - top) * band.stride - left;
            int32_t* covers = band.covers + row;
            int32_t* areas = band.areas + row;
            agg::int8u* pixels = agg->rbuf.row_ptr(y);
            int acc = 0;
            for (int32_t cx = from; cx <= to; ++cx) {
                acc += covers[cx];
                const int a = areas[cx];
                covers[cx] = 0;
                areas[cx] = 0;
                if (cx < box.x1 || !shows) continue;
                const unsigned cover = agg->ras.calculate_alpha((acc << (agg::poly_subpixel_shift + 1)) - a);
                if (cover == 0) continue;
                agg::int8u* p = pixels + 4 * static_cast<ptrdiff_t>(cx);
                if (opaque && cover == agg::cover_mask) {
                    p[Order::R] = colour.r;
                    p[Order::G] = colour.g;
                    p[Order::B] = colour.b;
                    p[Order::A] = colour.a;
                } else
                    blendPixel(p, target, agg::rgba8::mult_cover(colour.a, static_cast<agg::cover_type>(cover)));
            }
        }
    }
}
