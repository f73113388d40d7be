/*
 * Embosses a context in place, taking each pixel's alpha as a height. For every pixel, a surface
 * normal built from its 3x3 alpha neighbourhood gives an intensity toward the top left. That
 * intensity either lightens all four channels or darkens the colour while raising alpha. drawTree
 * runs the pass on the filter context before the children draw. For the exact class on rows packed
 * back to back, the pass goes through a result cache keyed by the pixels and both strengths, and
 * intensities per neighbourhood are memoised in a small table.
 */
#include "controls/QV_View_BumpFilter.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "controls/QV_View_StandardFilter.h"
#include "core/QV_STD.h"
#include "render/QV_Facet.h"

const ControlTypeInfo QV_View_BumpFilter::typeInfo = {"BumpFilter", 128, 32, 0, &QV_View_BumpFilter::create,
                                                      nullptr,      0};

QV_ViewControl* QV_View_BumpFilter::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_BumpFilter(viewMan, bounds);
}

QV_View_BumpFilter::QV_View_BumpFilter(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), highLight(1), shade(1)
{
    char filterName[k_guiNameSize];
    QV_STD::Snprintf(filterName, sizeof(filterName), "Bump %d", instanceNumber);
    setName(filterName);
    creator = &QV_View_BumpFilter::create;
    initControl(0x8000, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
}

const ControlTypeInfo* QV_View_BumpFilter::getControlTypeInfo() const { return &typeInfo; }

QV_Rect QV_View_BumpFilter::getPaintBounds() { return QV_View_parentOrOwnBounds(this); }

int32_t QV_View_BumpFilter::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_ViewControl::getPropertyDescriptors(list);
    // Both strengths scale the intensity before it is clamped to 1, so values above 1 reach full
    // white or full shade at gentler slopes.
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "highLight", &highLight, 0, 10, 0.5f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "shade", &shade, 0, 10, 0.5f, 0.01f);
    return n;
}

void QV_View_BumpFilter::applyBump(QV_Context* context)
{
    if (!context) return;
    if (!context->getPixels()) {
        QV_STD::debugPrint("Bump on NULL");
        return;
    }
    QV_STD::debugPrint("start bump");
    const int32_t w = context->getWidth(), h = context->getHeight();
    uint8_t* bytes = context->getPixels();
    const size_t size = static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 4;
    // Only the exact class with stride equal to width takes part in caching: size covers the whole
    // buffer only then, and a derived class may draw something these settings do not describe.
    const bool plain = typeid(*this) == typeid(QV_View_BumpFilter) && context->getStride() == w;
    const float settings[2] = {highLight, shade};
    // When reuse reports a hit, the pass is skipped; otherwise begin and end bracket the pass over
    // the same bytes and settings.
    if (plain && result.reuse(bytes, size, settings, sizeof(settings))) {
        QV_STD::debugPrint("finish bump");
        return;
    }
    if (plain) result.begin(bytes, size, settings, sizeof(settings));
    // The neighbourhood is indexed row by row from 0 to 8, and each of its four 2x2 cells is split
    // into two triangles along the same diagonal.
    static const int32_t tris[8][3] = {{0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2},
                                       {3, 6, 7}, {3, 7, 4}, {4, 7, 8}, {4, 8, 5}};
    const int32_t stride = context->getStride();
    // Stride counts pixels. Neighbours beyond the edge read as height 0, so an opaque edge slopes
    // down to the outside.
    auto alphaAt = [&](int32_t sx, int32_t sy) -> uint32_t {
        return sx >= 0 && sy >= 0 && sx < w && sy < h ? bytes[(static_cast<size_t>(sy) * stride + sx) * 4 + 3] : 0;
    };
    // A flat neighbourhood has the normal (0, 0, 1) exactly, intensity 0
    // and so leaves its pixel as it is (with a finite highlight strength).
    const bool flatKeeps = std::isfinite(highLight);
    struct Remembered
    {
        uint64_t key = 0; // heights 0..7
        uint8_t last = 0; // height 8
        bool valid = false;
        float intensity = 0;
    };
    // These are 4096 direct-mapped slots: a colliding neighbourhood overwrites its slot, and a hit
    // needs all nine heights to match.
    std::vector<Remembered> remembered(4096);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t heights[9];
            bool flat = true;
            for (int32_t k = 0; k < 9; ++k) {
                heights[k] = alphaAt(x + k % 3 - 1, y + k / 3 - 1);
                flat = flat && heights[k] == heights[0];
            }
            // With an infinite highlight, 0 times it is NaN and std::min(1.0f, NaN) returns 1, so
            // a flat pixel would turn white; it may be skipped only while the strength is finite.
            if (flat && flatKeeps) continue;
            // The intensity depends on the nine heights alone; edges repeat
            // their neighbourhoods, so recent ones are remembered.
            uint64_t key = 0;
            for (int32_t k = 0; k < 8; ++k) key |= static_cast<uint64_t>(heights[k]) << (8 * k);
            // Multiplicative hash: the top 12 bits of the 64-bit product, mixed with the ninth
            // height, choose the slot.
            Remembered& slot = remembered[((key * 0x9E3779B97F4A7C15ull >> 52) ^ (heights[8] * 7u)) & 4095u];
            float i;
            if (slot.valid && slot.key == key && slot.last == heights[8]) {
                i = slot.intensity;
            } else {
                QV_Point3 pts[9];
                for (int32_t k = 0; k < 9; ++k)
                    pts[k] = {static_cast<float>(k % 3 - 1), static_cast<float>(k / 3 - 1),
                              static_cast<float>(heights[k]) / 255.0f};
                QV_Point3 sum{0, 0, 0};
                for (const auto& t : tris) {
                    const QV_Point3 A = pts[t[0]] - pts[t[1]], B = pts[t[1]] - pts[t[2]];
                    // For this winding the negated cross product points up (positive z); for the
                    // first triangle it is (0, 0, 1). Each triangle's unit normal counts equally
                    // in the sum.
                    sum = sum + normalize(-cross(A, B));
                }
                const QV_Point3 n = normalize(sum);
                // The intensity is the normal's component along (-1, -1, 0)/sqrt(2), from -1 to 1,
                // and is positive where the surface faces toward smaller x and y.
                i = -(n.x + n.y) / std::sqrt(2.0f);
                slot = {key, static_cast<uint8_t>(heights[8]), true, i};
            }
            uint32_t raw = 0;
            context->getPixel(&raw, x, y);
            uint32_t out = 0;
            if (i >= 0) {
                // This blends toward white: v*(255-c) plus 255, shifted by 8, approximates
                // v*(255-c)/255, and c is added. For example c = 128 and v = 200 give 100 + 128 =
                // 228, and c = 0 returns every byte unchanged.
                const uint32_t c = static_cast<uint32_t>(std::min(1.0f, i * highLight) * 255.0f);
                for (int32_t ch = 0; ch < 4; ++ch) {
                    const uint32_t v = (raw >> (8 * ch)) & 0xFF;
                    out |= (c + ((v * (255 - c) + 255) >> 8)) << (8 * ch);
                }
            } else {
                // This shades: the colour channels scale down by (255-c) while alpha moves toward
                // 255 by the same blend, so a shaded pixel turns darker and more opaque.
                const uint32_t c = static_cast<uint32_t>(std::min(1.0f, -i * shade) * 255.0f);
                for (int32_t ch = 0; ch < 3; ++ch) {
                    const uint32_t v = (raw >> (8 * ch)) & 0xFF;
                    out |= ((v * (255 - c) + 255) >> 8) << (8 * ch);
                }
                const uint32_t a = raw >> 24;
                out |= (c + ((a * (255 - c) + 255) >> 8)) << 24;
            }
            context->setPixel(x, y, out);
        }
    if (plain) result.end(bytes, size);
    QV_STD::debugPrint("finish bump");
}

void QV_View_BumpFilter::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay,
                                  bool withSiblings)
{
    // The bump is applied to the filter context before the base class draws the tree.
    if (QV_View_filterRuns(this, dirty)) applyBump(QV_View_filterContext(this, context, false));
    QV_ViewControl::drawTree(context, dirty, drawIt, overlay, withSiblings);
}
