#include "render/QV_AGG_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "agg_basics.h"
#include "agg_conv_stroke.h"
#include "agg_path_storage.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_primitives.h"
#include "agg_renderer_scanline.h"
#include "agg_rendering_buffer.h"
#include "agg_scanline_p.h"
#include "agg_scanline_u.h"
#include "agg_span_allocator.h"
#include "agg_span_converter.h"
#include "agg_span_image_filter_rgba.h"
#include "agg_span_interpolator_linear.h"
#include "agg_trans_affine.h"
#include "core/QV_STD.h"
#include "render/QV_ContextWork.h"
#include "render/QV_AGG_Context_Shared.h"
#include "render/QV_BlendInline.h"
#include "render/QV_Graphic.h"
#include "render/QV_ImageLock.h"

namespace {

constexpr double k_pi = 3.14159265358979323846;

char g_fontFolder[QV_AGG_Context::k_fontFolderSize] = {0};

uint8_t toByte(double c)
{
    if (!(c > 0.0)) return 0;
    if (c >= 1.0) return 255;
    return static_cast<uint8_t>(std::lround(c * 255.0));
}

// Multiplies the alpha of generated image spans by a constant (0..255).
class SpanOpacity
{
public:
    explicit SpanOpacity(unsigned amount) : k(amount) {}
    void prepare() {}
    void generate(agg::rgba8* span, int, int, unsigned len)
    {
        for (unsigned i = 0; i < len; ++i) span[i].a = agg::rgba8::mult_cover(span[i].a, static_cast<agg::int8u>(k));
    }

private:
    unsigned k;
};

// The decoded pixels of an image graphic; false (logged) when there are none.
bool imageOf(QV_Graphic* graphic, QV_ImageView& view)
{
    auto* png = dynamic_cast<QV_PngGraphic*>(graphic);
    if (!png || !png->getImage(&view) || !view.bits || view.width <= 0 || view.height <= 0) {
        QV_STD::debugPrint("Graphic is NULL");
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

QV_AGG_Context::QV_AGG_Context(int32_t newWidth, int32_t newHeight)
    : viewport{0, 0, static_cast<float>(newWidth), static_cast<float>(newHeight)}, surface(nullptr), window(nullptr),
      agg(std::make_unique<QV_AGG_State>())
{
    initDefaults();
    clipStack[0] = viewport;
    clipRect = viewport;
    resize(newWidth, newHeight);
}

QV_AGG_Context::QV_AGG_Context(QV_NativeWindow*)
    : viewport{0, 0, 0, 0}, surface(nullptr), window(nullptr), agg(std::make_unique<QV_AGG_State>())
{
    initDefaults();
    clipStack[0] = viewport;
    clipRect = viewport;
}

void QV_AGG_Context::initDefaults()
{
    drawColour[0] = drawColour[1] = drawColour[2] = 0.0;
    drawColour[3] = 1.0;
    setColourPacked(0x000000FF);
    kerningOn = 1;
    hintingOn = 1;
    glyphGamma = 1.0f;
    glyphWeight = 0.0f;
    textValue = 0.0f;
    textFlag = 0;
}

QV_AGG_Context::~QV_AGG_Context()
{
    // The buffer belongs to the pixel map, not to the base class.
    pixels = nullptr;
    pixelMap.reset();
    if (surface && window) window->releaseSurface(surface);
    surface = nullptr;
}

// ---------------------------------------------------------------------------
// Viewport, scale, painting

void QV_AGG_Context::setViewport(const QV_Rect& rect)
{
    // Sizes come from skins: beyond any pixel map they are refused below, and
    // they must not overflow on the way there.
    const int32_t w = clampToPixel(rect.width, 0, INT32_MAX);
    const int32_t h = clampToPixel(rect.height, 0, INT32_MAX);
    if (!pixelMap || static_cast<uint32_t>(w) != pixelMap->width() || static_cast<uint32_t>(h) != pixelMap->height()) {
        pixels = nullptr;
        pixelMap.reset();
        auto map = std::make_unique<QV_PixelMap>();
        if (map->create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 255))
            pixelMap = std::move(map);
        else
            QV_STD::debugPrint("QV_AGG_Context::setViewport: no pixel map for %d x %d", w, h);
        if (pixelMap)
            agg->rbuf.attach(pixelMap->buf(), pixelMap->width(), pixelMap->height(),
                             static_cast<int>(pixelMap->rowBytes()));
        else
            agg->rbuf.attach(nullptr, 0, 0, 0);
        agg->renb.reset_clipping(true);
    }
    width = pixelMap ? w : 0;
    stride = width;
    height = pixelMap ? h : 0;
    pixels = pixelMap ? pixelMap->buf() : nullptr;
    // The picture is the pixel map's whole pixels: a fractional size (a
    // window reopened at 110 %) would make every full copy reach past it.
    viewport = QV_Rect{rect.x, rect.y, static_cast<float>(w), static_cast<float>(h)};
    clipStack[0] = QV_Rect{rect.x, rect.y, viewport.width / scale, viewport.height / scale};
    clipRect = clipStack[0];
    if (pixelMap) std::memset(pixelMap->buf(), 0, pixelMap->imageSize());
    // The surface is taken again by the next beginPaint.
    if (surface && window) window->releaseSurface(surface);
    surface = nullptr;
}

QV_Point QV_AGG_Context::getViewportOrigin() const { return QV_Point{viewport.x, viewport.y}; }

void QV_AGG_Context::moveViewport(float x, float y)
{
    viewport.x = x;
    viewport.y = y;
    const QV_Rect whole{0, 0, static_cast<float>(width) / scale, static_cast<float>(height) / scale};
    if (!clipStack.empty()) clipStack[0] = whole;
    clipDepth = 0;
    clipRect = whole;
}

void QV_AGG_Context::resize(int32_t newWidth, int32_t newHeight)
{
    setViewport(QV_Rect{viewport.x, viewport.y, static_cast<float>(newWidth), static_cast<float>(newHeight)});
}

void QV_AGG_Context::setScale(float newScale, float newWidth, float newHeight)
{
    scale = newScale;
    if (newWidth != 0.0f && newHeight != 0.0f)
        resize(clampToPixel(std::ceil(newWidth), 0, INT32_MAX), clampToPixel(std::ceil(newHeight), 0, INT32_MAX));
}

void QV_AGG_Context::setWindow(QV_NativeWindow* newWindow)
{
    if (surface && window && newWindow != window) {
        window->releaseSurface(surface);
        surface = nullptr;
    }
    window = newWindow;
}

void QV_AGG_Context::beginPaint()
{
    if (!surface && window) surface = window->acquireSurface();
    clipDepth = 0;
    const float bw = pixelMap ? static_cast<float>(pixelMap->width()) : 0.0f;
    const float bh = pixelMap ? static_cast<float>(pixelMap->height()) : 0.0f;
    clipStack[0] = QV_Rect{-viewport.x, -viewport.y, bw / scale, bh / scale};
    clipRect = clipStack[0];
}

bool QV_AGG_Context::toDeviceRect(const QV_Rect& rect)
{
    if (!pixelMap) return false;
    const float left = rect.x * scale, top = rect.y * scale;
    const float right = std::ceil((rect.x + rect.width) * scale), bottom = std::ceil((rect.y + rect.height) * scale);
    // Clamped to one pixel beyond the buffer before the conversion.
    const int32_t w = static_cast<int32_t>(pixelMap->width()), h = static_cast<int32_t>(pixelMap->height());
    int32_t x1 = clampToPixel(left, -1, w);
    int32_t y1 = clampToPixel(top, -1, h);
    int32_t x2 = clampToPixel(right, -1, w);
    int32_t y2 = clampToPixel(bottom, -1, h);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // A rectangle without width or height (the emptied clip after an
    // unmatched pop), or one that is not a number, lets nothing through.
    const bool empty = x1 == x2 || y1 == y2 || std::isnan(left + top + right + bottom);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, w - 1);
    y2 = std::min(y2, h - 1);
    if (empty || x1 > x2 || y1 > y2) {
        agg->renb.clip_box(-1, -1, -1, -1); // leaves an empty box
        return false;
    }
    agg->renb.clip_box(x1, y1, x2, y2);
    return true;
}

// ---------------------------------------------------------------------------
// Colour and the slots that stay empty here

QV_Colour* QV_AGG_Context::setColour(float r, float g, float b, float a)
{
    QV_Colour* result = QV_Context::setColour(r, g, b, a);
    drawColour[0] = r;
    drawColour[1] = g;
    drawColour[2] = b;
    drawColour[3] = a;
    return result;
}

int32_t QV_AGG_Context::fillPolygonWith(const QV_Point*, int32_t, QV_Colour*) { return 0; }

int32_t QV_AGG_Context::fillPolygon(const QV_Point* points, int32_t count, QV_PixelCallback* callback)
{
    if (viewport.x == 0.0f && viewport.y == 0.0f) return QV_Context::fillPolygon(points, count, callback);
    const float savedX = originX, savedY = originY;
    originX -= viewport.x * scale;
    originY -= viewport.y * scale;
    const int32_t rows = QV_Context::fillPolygon(points, count, callback);
    originX = savedX;
    originY = savedY;
    return rows;
}

void QV_AGG_Context::drawPolylineWith(const QV_Point*, int32_t, float, bool, QV_Colour*) {}

void QV_AGG_Context::frameRect(const QV_Rect& rect, float lineWidth)
{
    if (paintColour && paintColour->hasStops()) {
        // The base hands a gradient frame to drawPolylineWith, which draws
        // nothing here: draw the same closed outline with the gradient.
        const QV_Point outline[5] = {{rect.x, rect.y},
                                     {rect.x, rect.y + rect.height},
                                     {rect.x + rect.width, rect.y + rect.height},
                                     {rect.x + rect.width, rect.y},
                                     {rect.x, rect.y}};
        drawPolyline(outline, 5, lineWidth, true);
        return;
    }
    QV_Context::frameRect(rect, lineWidth);
}

void QV_AGG_Context::drawContext(QV_Context* target, const QV_Rect& rect, int32_t mode)
{
    if (!pixels || !target) return;
    const float s = target->getScale();
    const QV_Rect moved{(rect.x - viewport.x) * s, (rect.y - viewport.y) * s, rect.width * s, rect.height * s};
    QV_Context::drawContext(target, moved, mode);
}

// ---------------------------------------------------------------------------
// Rectangles, lines, arcs

namespace {

// The rectangle's edges in device pixels as integers, truncated towards zero
// and clamped to two pixels beyond the clip box: an edge outside the box
// stays outside, also when it was huge or infinite. False when an edge is
// not a number.
bool deviceEdges(const QV_Rect& rect, const QV_Rect& viewport, float s, const agg::rect_i& box, int32_t edges[4])
{
    const float left = s * (rect.x - viewport.x), top = s * (rect.y - viewport.y);
    const float right = s * (rect.x - viewport.x + rect.width), bottom = s * (rect.y - viewport.y + rect.height);
    if (std::isnan(left + top + right + bottom)) return false;
    edges[0] = clampToPixel(left, box.x1 - 2, box.x2 + 2);
    edges[1] = clampToPixel(top, box.y1 - 2, box.y2 + 2);
    edges[2] = clampToPixel(right, box.x1 - 2, box.x2 + 2);
    edges[3] = clampToPixel(bottom, box.y1 - 2, box.y2 + 2);
    return true;
}

// Cuts the segment x0,y0 - x1,y1 to the box (Liang-Barsky); false when no
// part of it lies inside. AGG's rasteriser turns coordinates into 24.8
// fixed-point integers before it clips, so a far end (a skin length of 1e9,
// a curve point of a huge band value) must be brought in first; the part
// inside the box keeps its exact direction.
bool cutSegment(double& x0, double& y0, double& x1, double& y1, double left, double top, double right, double bottom)
{
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    const double sx = x0, sy = y0;
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
    return true;
}

} // namespace

bool QV_AGG_Context::barOf(const QV_Rect& rect, int32_t bar[4])
{
    int32_t e[4];
    if (!toDeviceRect(clipRect) || !deviceEdges(rect, viewport, scale, agg->renb.clip_box(), e)) return false;
    const int32_t x1 = e[0], y1 = e[1], x2 = e[2] - 1, y2 = e[3] - 1;
    if (x2 < x1 || y2 < y1) return false; // the bar x1..x2, y1..y2 holds no pixel
    const agg::rect_i& box = agg->renb.clip_box();
    bar[0] = std::max(x1, box.x1);
    bar[1] = std::max(y1, box.y1);
    bar[2] = std::min(x2, box.x2);
    bar[3] = std::min(y2, box.y2);
    return bar[0] <= bar[2] && bar[1] <= bar[3];
}

void QV_AGG_Context::fillRect(const QV_Rect& rect)
{
    int32_t bar[4];
    if (!barOf(rect, bar)) return;
    const int32_t left = bar[0], top = bar[1], right = bar[2], bottom = bar[3];
    const agg::rgba8 colour(toByte(drawColour[0]), toByte(drawColour[1]), toByte(drawColour[2]), toByte(drawColour[3]));
    if (colour.a == 255) {
        // An opaque bar replaces its pixels: whole rows of one word, which
        // is what the blending bar stores pixel by pixel.
        const uint8_t bytes[4] = {colour.r, colour.g, colour.b, colour.a};
        uint32_t word;
        std::memcpy(&word, bytes, 4);
        for (int32_t y = top; y <= bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(agg->rbuf.row_ptr(y)) + left;
            qv_blend::fillRow(row, word, right - left + 1);
        }
        return;
    }
    if (colour.a == 0) return;
    // A translucent bar blends every pixel with the one colour, so equal
    // pixels come out equal: a run of equal words (a cleared or flat area)
    // is blended once, by the blender itself, and its result repeated; a row
    // as the one above was is given that row's result.
    const size_t rowBytes = static_cast<size_t>(right - left + 1) * 4;
    uint32_t* above = QV_ContextWork::reserve(getWork().barRow, static_cast<size_t>(right - left + 1));
    for (int32_t y = top; y <= bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(agg->rbuf.row_ptr(y));
        if (y > top && std::memcmp(row + left, above, rowBytes) == 0) {
            std::memcpy(row + left, reinterpret_cast<uint32_t*>(agg->rbuf.row_ptr(y - 1)) + left, rowBytes);
            continue;
        }
        std::memcpy(above, row + left, rowBytes);
        // Pixels that differ from their neighbours are blended a stretch at
        // a time, as the blender blends a bar's row.
        int32_t varied = left;
        for (int32_t x = left; x <= right;) {
            int32_t end = x + 1;
            while (end <= right && row[end] == row[x]) ++end;
            if (end - x < 4) {
                x = end;
                continue;
            }
            if (varied < x)
                agg->pixf.blend_hline(varied, y, static_cast<unsigned>(x - varied), colour, agg::cover_full);
            agg->pixf.blend_hline(x, y, 1, colour, agg::cover_full);
            std::fill(row + x + 1, row + end, row[x]);
            x = varied = end;
        }
        if (varied <= right)
            agg->pixf.blend_hline(varied, y, static_cast<unsigned>(right + 1 - varied), colour, agg::cover_full);
    }
}

void QV_AGG_Context::clearAndFillRect(const QV_Rect& rect)
{
    if (!pixelMap) return;
    int32_t bar[4];
    const agg::rgba8 colour(toByte(drawColour[0]), toByte(drawColour[1]), toByte(drawColour[2]), toByte(drawColour[3]));
    if (!barOf(rect, bar) || colour.a == 0) {
        clear();
        return;
    }
    const int32_t left = bar[0], top = bar[1], right = bar[2], bottom = bar[3];
    // Every pixel of the bar is the colour blended over a cleared pixel:
    // one is blended by the blender, the others given its word, in the one
    // pass that clears the rest.
    auto* corner = reinterpret_cast<uint32_t*>(agg->rbuf.row_ptr(top)) + left;
    *corner = 0;
    agg->pixf.blend_hline(left, top, 1, colour, agg::cover_full);
    const uint32_t word = *corner;
    const int32_t w = static_cast<int32_t>(agg->rbuf.width()), h = static_cast<int32_t>(agg->rbuf.height());
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(agg->rbuf.row_ptr(y));
        if (y < top || y > bottom) {
            std::fill_n(row, w, 0u);
            continue;
        }
        std::fill_n(row, left, 0u);
        std::fill_n(row + left, right - left + 1, word);
        std::fill_n(row + right + 1, w - right - 1, 0u);
    }
}

void QV_AGG_Context::frameRectPixel(const QV_Rect& rect)
{
    // The frame's lines end a pixel short of or beyond their corners: the
    // two-pixel margin keeps a clamped edge's line outside the clip.
    int32_t e[4];
    if (!toDeviceRect(clipRect) || !deviceEdges(rect, viewport, scale, agg->renb.clip_box(), e)) return;
    agg->prim.line_color(
        agg::rgba8(toByte(drawColour[0]), toByte(drawColour[1]), toByte(drawColour[2]), toByte(drawColour[3])));
    agg->prim.rectangle(e[0], e[1], e[2], e[3]);
}

void QV_AGG_Context::drawLine(QV_Point from, QV_Point to, float lineWidth)
{
    if (!toDeviceRect(clipRect)) return;
    const double s = scale;
    double x0 = s * (from.x - viewport.x), y0 = s * (from.y - viewport.y);
    double x1 = s * (to.x - viewport.x), y1 = s * (to.y - viewport.y);
    double width = lineWidth * s;
    if (!std::isfinite(x0 + y0 + x1 + y1 + width)) return;
    constexpr double k_near = 1 << 20; // far inside AGG's integer range
    if (!(std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)}) < k_near &&
          std::fabs(width) < k_near)) {
        // Only what can reach the clip box is stroked: a line wider than the
        // box covers it whole anyway, and the ends are cut a stroke's width
        // outside it.
        const agg::rect_i& box = agg->renb.clip_box();
        const double reach = double(std::max(box.x2 - box.x1, box.y2 - box.y1)) + 4.0;
        width = std::min(std::fabs(width), 2.0 * reach);
        const double margin = width + 2.0;
        if (!cutSegment(x0, y0, x1, y1, box.x1 - margin, box.y1 - margin, box.x2 + 1 + margin, box.y2 + 1 + margin))
            return;
    }
    agg->path.remove_all();
    agg->path.move_to(x0, y0);
    agg->path.line_to(x1, y1);
    agg->stroke.width(width);
    agg->ras.reset();
    agg->ras.add_path(agg->stroke);
    agg->renAA.color(agg::rgba8(agg::rgba(drawColour[0], drawColour[1], drawColour[2], drawColour[3])));
    agg::render_scanlines(agg->ras, agg->slP, agg->renAA);
}

int32_t QV_AGG_Context::buildArcPolygon(double cx, double cy, double r1, double r2, double a0, double a1, double* out,
                                        int32_t max)
{
    int32_t count = 0;
    auto put = [&](double angleRadians, double r) {
        if (count >= max) return;
        out[2 * count] = cx + std::sin(angleRadians) * r;
        out[2 * count + 1] = cy - std::cos(angleRadians) * r;
        ++count;
    };
    const int32_t n = static_cast<int32_t>(std::fabs(a1 - a0) * 0.5);
    const double start = a0 * k_pi / 180.0;
    const double end = a1 * k_pi / 180.0;
    if (n <= 1) {
        put(start, r1);
        put(start, r2);
        put(end, r1);
        return count;
    }
    const double step = (start - end) / n;
    put(start, r1);
    put(start, r2);
    for (int32_t k = 1; k <= n - 1; ++k) put(start - k * step, r2);
    put(end, r1);
    const double last = start - (n - 1) * step;
    for (int32_t k = 1; k <= n - 1; ++k) put(last + k * step, r1);
    return count;
}

void QV_AGG_Context::drawArc(QV_Point centre, float innerRadius, float outerRadius, float startAngle, float endAngle,
                             int32_t)
{
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle) || !toDeviceRect(clipRect)) return;
    const double s = scale;
    const double cx = (centre.x - viewport.x) * s;
    const double cy = (centre.y - viewport.y) * s;
    const agg::rgba8 colour(agg::rgba(drawColour[0], drawColour[1], drawColour[2], drawColour[3]));
    // The outline's points must stay inside the rasteriser's fixed-point
    // range (and the integer circle's squares inside int): an arc placed or
    // sized beyond that, or not a number, is not drawn.
    constexpr double k_maxExtent = 1 << 21;
    if (!(std::fabs(cx) < k_maxExtent && std::fabs(cy) < k_maxExtent && std::fabs(innerRadius * s) < k_maxExtent &&
          std::fabs(outerRadius * s) < k_maxExtent))
        return;
    if (innerRadius == 0.0f && std::fabs(startAngle - endAngle) >= 359.6f && std::fabs(outerRadius * s) < 16384.0) {
        const int r = static_cast<int>(outerRadius * s);
        agg->prim.fill_color(colour);
        agg->prim.solid_ellipse(static_cast<int>(cx), static_cast<int>(cy), r, r);
        return;
    }
    // At most one point per 2 degrees on each radius: 180 per turn, and any
    // span a caller may pass stays bounded.
    constexpr int32_t k_maxPoints = 2 * 2048 + 4;
    double xy[2 * k_maxPoints];
    const double span = std::min<double>(std::fabs(static_cast<double>(endAngle) - startAngle), 4094.0);
    const double end = endAngle >= startAngle ? startAngle + span : startAngle - span;
    const int32_t count = buildArcPolygon(cx, cy, innerRadius * s, outerRadius * s, startAngle, end, xy, k_maxPoints);
    agg->ras.reset();
    agg->ras.move_to_d(xy[0], xy[1]);
    for (int32_t i = 1; i < count; ++i) agg->ras.line_to_d(xy[2 * i], xy[2 * i + 1]);
    agg->ras.close_polygon();
    agg->renAA.color(colour);
    agg::render_scanlines(agg->ras, agg->slP, agg->renAA);
}

// ---------------------------------------------------------------------------
// Images

void QV_AGG_Context::widenToClip(double x, double y, double w, double h, double* box) const
{
    const double s = scale;
    const QV_Rect& c = clipRect;
    box[0] = x >= c.x * s ? x : c.x * s - 1;
    box[1] = y >= c.y * s ? y : c.y * s - 1;
    box[2] = std::min(x + w, (c.x + c.width) * s + 1) + 1;
    box[3] = std::min(y + h, (c.y + c.height) * s + 1) + 1;
}

void QV_AGG_Context::drawImage(const uint8_t* bits, int32_t iw, int32_t ih, int32_t rowBytes, const double* m, double l,
                               double t, double r, double b, uint8_t grey, float opacity)
{
    if (!(opacity > 0.0f) || r <= l || b <= t) return;
    const unsigned amount = opacity >= 1.0f ? 255u : static_cast<unsigned>(std::lround(opacity * 255.0f));
    if (m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0 && m[4] == std::floor(m[4]) &&
        m[5] == std::floor(m[5]) && l == std::floor(l) && t == std::floor(t) && r == std::floor(r) &&
        b == std::floor(b)) {
        // One image pixel per device pixel on whole-pixel positions: the
        // bilinear samples fall exactly on image pixels and every pixel of the
        // rectangle is fully covered, so the result is the image's pixels
        // blended as they are (and nothing outside the image).
        const agg::rect_i& box = agg->renb.clip_box();
        const int32_t dx = static_cast<int32_t>(m[4]), dy = static_cast<int32_t>(m[5]);
        const int32_t x0 = std::max({static_cast<int32_t>(l), box.x1, -dx});
        const int32_t x1 = std::min({static_cast<int32_t>(r), box.x2 + 1, iw - dx});
        const int32_t y0 = std::max({static_cast<int32_t>(t), box.y1, -dy});
        const int32_t y1 = std::min({static_cast<int32_t>(b), box.y2 + 1, ih - dy});
        for (int32_t y = y0; y < y1 && x0 < x1; ++y) {
            const auto* row =
                reinterpret_cast<const agg::rgba8*>(bits + static_cast<size_t>(y + dy) * rowBytes) + (x0 + dx);
            agg->pixf.blend_color_hspan(x0, y, static_cast<unsigned>(x1 - x0), row, nullptr,
                                        static_cast<agg::int8u>(amount));
        }
        return;
    }
    // The rectangle is cut to the clip first: the rasterizer would otherwise
    // sample every row of a rectangle far larger than the context (an image
    // drawn 250000 pixels tall into 64), only for the renderer to drop them.
    // Inside the clip the same pixels are drawn.
    {
        const agg::rect_i& box = agg->renb.clip_box();
        l = std::max(l, double(box.x1));
        t = std::max(t, double(box.y1));
        r = std::min(r, double(box.x2) + 1.0);
        b = std::min(b, double(box.y2) + 1.0);
        if (!(r > l) || !(b > t)) return;
    }
    agg::rendering_buffer imageBuffer(const_cast<uint8_t*>(bits), static_cast<unsigned>(iw), static_cast<unsigned>(ih),
                                      rowBytes);
    PixelFormat imagePixels(imageBuffer);
    agg::trans_affine deviceToImage(m[0], m[1], m[2], m[3], m[4], m[5]);
    using Interpolator = agg::span_interpolator_linear<>;
    Interpolator interpolator(deviceToImage);
    using Sampler = agg::span_image_filter_rgba_bilinear_clip<PixelFormat, Interpolator>;
    Sampler sampler(imagePixels, agg::rgba8(grey, grey, grey, 0), interpolator);
    agg::span_allocator<agg::rgba8> allocator;

    agg->ras.reset();
    agg->ras.move_to_d(l, t);
    agg->ras.line_to_d(r, t);
    agg->ras.line_to_d(r, b);
    agg->ras.line_to_d(l, b);
    agg->ras.close_polygon();
    if (opacity >= 1.0f) {
        agg::render_scanlines_aa(agg->ras, agg->slU, agg->renb, allocator, sampler);
        return;
    }
    SpanOpacity fade(amount);
    agg::span_converter<Sampler, SpanOpacity> faded(sampler, fade);
    agg::render_scanlines_aa(agg->ras, agg->slU, agg->renb, allocator, faded);
}

void QV_AGG_Context::drawGraphicScaled(QV_Graphic* graphic, const QV_Rect& rect)
{
    QV_ImageLockGuard lock(QV_imageLock());
    QV_ImageView image;
    if (!imageOf(graphic, image) || !toDeviceRect(clipRect)) return;
    const float s = scale;
    QV_Rect d{(rect.x - viewport.x) * s, (rect.y - viewport.y) * s, rect.width * s, rect.height * s};
    d.round();
    if (d.width <= 0 || d.height <= 0) return;
    agg::trans_affine m = agg::trans_affine_translation(-d.x, -d.y);
    m *= agg::trans_affine_scaling(image.width / double(d.width), image.height / double(d.height));
    const double values[6] = {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty};
    // Only the part inside the clip (and a pixel around it) is worked: an
    // image stretched far beyond the context costs what shows.
    const QV_Rect& c = clipRect;
    const double l = std::max<double>(d.x, std::floor(c.x * s) - 1);
    const double t = std::max<double>(d.y, std::floor(c.y * s) - 1);
    const double r = std::min<double>(d.x + d.width, std::ceil((c.x + c.width) * s) + 1);
    const double b = std::min<double>(d.y + d.height, std::ceil((c.y + c.height) * s) + 1);
    drawImage(image.bits, image.width, image.height, image.rowBytes, values, l, t, r, b, 255, 1.0f);
}

void QV_AGG_Context::drawGraphicRotated(QV_Graphic* graphic, const QV_Rect& rect, float angle, float opacity)
{
    QV_ImageLockGuard lock(QV_imageLock());
    QV_ImageView image;
    if (!imageOf(graphic, image) || !toDeviceRect(clipRect)) return;
    const double s = scale;
    const double x = (rect.x - viewport.x) * s, y = (rect.y - viewport.y) * s;
    const double w = rect.width * s, h = rect.height * s;
    if (!(w > 0) || !(h > 0)) return;
    agg::trans_affine m = agg::trans_affine_translation(-(x + w / 2), -(y + h / 2));
    m *= agg::trans_affine_scaling(image.width / w, image.height / h);
    m *= agg::trans_affine_rotation(angle * k_pi / 180.0);
    m *= agg::trans_affine_translation(image.width / 2.0, image.height / 2.0);
    const double values[6] = {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty};
    double box[4];
    widenToClip(x, y, w, h, box);
    const float g = std::clamp(opacity, 0.0f, 1.0f);
    drawImage(image.bits, image.width, image.height, image.rowBytes, values, box[0], box[1], box[2], box[3], toByte(g),
              g);
}

void QV_AGG_Context::drawGraphicUnscaled(QV_Graphic* graphic, const QV_Rect& rect)
{
    QV_ImageLockGuard lock(QV_imageLock());
    QV_ImageView image;
    if (!imageOf(graphic, image) || !toDeviceRect(clipRect)) return;
    const double s = scale;
    const double x = (rect.x - viewport.x) * s, y = (rect.y - viewport.y) * s;
    const double values[6] = {1, 0, 0, 1, -x, -y};
    double box[4];
    widenToClip(x, y, rect.width * s, rect.height * s, box);
    drawImage(image.bits, image.width, image.height, image.rowBytes, values, box[0], box[1], box[2], box[3], 255, 1.0f);
}

void QV_AGG_Context::drawPixmapScaled(const QV_PixelMap* map, const QV_Rect& rect)
{
    if (!map || !map->buf()) {
        QV_STD::debugPrint("Graphic is NULL");
        return;
    }
    if (!toDeviceRect(clipRect)) return;
    const double s = scale;
    const double x = (rect.x - viewport.x) * s, y = (rect.y - viewport.y) * s;
    const double w = rect.width * s, h = rect.height * s;
    if (!(w > 0) || !(h > 0)) return;
    agg::trans_affine m = agg::trans_affine_translation(-x, -y);
    m *= agg::trans_affine_scaling(map->width() / w, map->height() / h);
    const double values[6] = {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty};
    double box[4];
    widenToClip(x, y, w, h, box);
    drawImage(map->buf(), static_cast<int32_t>(map->width()), static_cast<int32_t>(map->height()),
              static_cast<int32_t>(map->rowBytes()), values, box[0], box[1], box[2], box[3], 255, 1.0f);
}

// Unblended copies, enlarged numerator / denominator times with nearest
// sampling. The enlarged copies count their destination rows upward from the
// bottom of the viewport.
void QV_AGG_Context::copyGraphic(QV_Graphic* graphic, const QV_Rect& rect, int32_t numerator, int32_t denominator,
                                 bool upward)
{
    QV_ImageLockGuard lock(QV_imageLock());
    QV_ImageView image;
    if (!imageOf(graphic, image) || !toDeviceRect(clipRect)) return;
    const agg::rect_i& box = agg->renb.clip_box();
    // Far beyond any buffer a position only has to stay far: clamped, the
    // sums below cannot overflow.
    const int32_t x0 = clampToPixel(rect.x, -k_farPixel, k_farPixel);
    const int32_t y0 = clampToPixel(rect.y, -k_farPixel, k_farPixel);
    const int32_t outW = image.width * numerator / denominator;
    const int32_t outH = image.height * numerator / denominator;
    const int32_t viewportHeight = static_cast<int32_t>(viewport.height);
    for (int32_t row = 0; row < outH; ++row) {
        const int32_t destRow = upward ? viewportHeight - 1 - (y0 + row) : y0 + row;
        if (destRow < box.y1 || destRow > box.y2) continue;
        const uint8_t* src = image.bits + static_cast<size_t>(row * denominator / numerator) * image.rowBytes;
        uint8_t* dst = pixels + static_cast<size_t>(destRow) * width * 4;
        for (int32_t col = 0; col < outW; ++col) {
            const int32_t destCol = x0 + col;
            if (destCol < box.x1 || destCol > box.x2) continue;
            std::memcpy(dst + 4 * static_cast<size_t>(destCol),
                        src + 4 * static_cast<size_t>(col * denominator / numerator), 4);
        }
    }
}

void QV_AGG_Context::copyGraphic1x(QV_Graphic* graphic, const QV_Rect& rect)
{
    copyGraphic(graphic, rect, 1, 1, false);
}

void QV_AGG_Context::copyGraphic2x(QV_Graphic* graphic, const QV_Rect& rect) { copyGraphic(graphic, rect, 2, 1, true); }

void QV_AGG_Context::copyGraphic2_5x(QV_Graphic* graphic, const QV_Rect& rect)
{
    copyGraphic(graphic, rect, 5, 2, true);
}

// ---------------------------------------------------------------------------
// The copy to the window

void QV_AGG_Context::blitToWindow(const QV_Rect& rect, bool raw)
{
    if (!surface) return;
    if (!pixelMap || pixelMap->buf() != pixels) {
        QV_STD::debugPrint("ALERT! bitmapData != pixel_map->buf()");
        if (!pixelMap) return;
    }
    const float s = scale;
    QV_Rect t{rect.x * s, rect.y * s, rect.width * s, rect.height * s};
    if (t.x < 0) t.x = 0;
    if (t.y < 0) t.y = 0;
    if (t.x + t.width > viewport.width) t.width = viewport.width - t.x;
    if (t.y + t.height > viewport.height) t.height = viewport.height - t.y;
    if (t.height > viewport.height - 1) t.height = viewport.height;
    if (t.width > viewport.width - 1) t.width = viewport.width;
    // Nothing of the window lies there (also for a rectangle that is not a
    // number): no integer is made of it.
    if (!(t.x < viewport.width && t.y < viewport.height && t.width > 0 && t.height > 0)) return;

    const int32_t X = static_cast<int32_t>(t.x), Y = static_cast<int32_t>(t.y);
    const int32_t W = static_cast<int32_t>(t.width), H = static_cast<int32_t>(t.height);
    const int32_t VX = static_cast<int32_t>(viewport.x), VY = static_cast<int32_t>(viewport.y);
    const int32_t VH = static_cast<int32_t>(viewport.height);
    const int32_t top = std::max(0, Y - VY);
    const QV_PixelRect device{X, top + VY, X + W, top + VY + H};
    QV_PixelRect bitmap{X - VX, VH - H - top, X - VX + W, VH - top};
    if (VH - H - top < 0) bitmap = QV_PixelRect{X - VX, 0, X - VX + W, H};

    const float mapHeight = static_cast<float>(pixelMap->height());
    const float mapWidth = static_cast<float>(pixelMap->width());
    if (!raw && t.y + t.height > mapHeight)
        QV_STD::debugPrint("Warning: The target rect is too big for the pixmap, this shouldn't happen. Clipping for "
                           "now but that's not cool, right? targetRect.h %f + targetRect.y %f < "
                           "pixel_map->height() %d",
                           t.height, t.y, static_cast<int32_t>(pixelMap->height()));
    if (t.x + t.width > mapWidth)
        QV_STD::debugPrint("Warning: blitToWindow: targetRect.w %f + targetRect.x %f > pixel_map->width() %d; "
                           "the copy is cut",
                           t.width, t.x, static_cast<int32_t>(pixelMap->width()));
    // The pixel map converts into the surface's own staging buffer (unless
    // raw): the context's bytes stay as drawn.
    pixelMap->draw(surface, device, bitmap, !raw);
}

// ---------------------------------------------------------------------------
// Text settings

void QV_AGG_Context::setFontFolder(const char* path)
{
    std::memset(g_fontFolder, 0, sizeof(g_fontFolder));
    if (path) std::strncpy(g_fontFolder, path, sizeof(g_fontFolder) - 1);
}

const char* QV_AGG_Context::getFontFolder() { return g_fontFolder; }

void QV_AGG_Context::setTextRendering(float gamma, float weight, float value, int32_t flag)
{
    glyphGamma = gamma;
    glyphWeight = weight;
    textValue = value;
    textFlag = flag;
}
