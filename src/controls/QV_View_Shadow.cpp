/*
 * Paints a drop shadow, and optionally highlight and shade edges, into the pixels of an offscreen
 * context that drawTree obtains through the filter helpers. paintShadow keeps two byte buffers the
 * size of the context. work holds each stage's intermediate values in turn, and mask decides which
 * pixels a stage may change. Stages run in order: highlight, shade, then shadow, each reading
 * pixels the one before wrote. The run is keyed on the settings, the premultiplied highlight
 * colour and the mask bytes. When result.reuse reports a match, the stages are skipped and
 * logSteps repeats their log lines.
 */
#include "controls/QV_View_Shadow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "controls/QV_View_StandardFilter.h"
#include "core/QV_STD.h"
#include "view/QV_ViewMan.h"

namespace {
// This single colour slot is read back as colours[0] in paintShadow.
const char k_shadowColourSlots[1][32] = {"Highlight"};
constexpr const char* k_bufferTag = "QV_ViewGraphicFilters";

// Gives byte ch of a packed pixel; ch 3 is the top byte, which the code uses as alpha. For
// example, byteOf(0x11223344, 1) is 0x33.
inline uint32_t byteOf(uint32_t raw, int32_t ch) { return (raw >> (8 * ch)) & 0xFF; }

// One-pole passes over a byte buffer of w x h elements; step (r, x) updates
// the running value r with element x and gives the element's new value.
// Rows run eight at a time so that their independent running values overlap
// in the pipeline; columns run in memory order, one running value per column.
// Each element sees exactly the arithmetic of a plain pass along its line.
template <typename Step>
void rowPasses(uint8_t* buffer, int32_t w, int32_t h, bool forward, Step step)
{
    constexpr int32_t k_lanes = 8;
    // A backward pass starts at the last column and steps by -1.
    const ptrdiff_t dir = forward ? 1 : -1;
    const ptrdiff_t start = forward ? 0 : w - 1;
    int32_t y = 0;
    for (; y + k_lanes <= h; y += k_lanes) {
        // Each line's running value starts at 0.
        float r[k_lanes] = {};
        uint8_t* lane[k_lanes];
        for (int32_t i = 0; i < k_lanes; ++i) lane[i] = buffer + static_cast<size_t>(y + i) * w + start;
        for (int32_t x = 0; x < w; ++x) {
            const ptrdiff_t at = x * dir;
            for (int32_t i = 0; i < k_lanes; ++i) lane[i][at] = step(r[i], lane[i][at]);
        }
    }
    // Rows left over when h is not a multiple of eight run one at a time; with h = 20, rows 0 to
    // 15 go in two batches and rows 16 to 19 singly.
    for (; y < h; ++y) {
        float r = 0;
        uint8_t* p = buffer + static_cast<size_t>(y) * w + start;
        for (int32_t x = 0; x < w; ++x) p[x * dir] = step(r, p[x * dir]);
    }
}

// running must hold w floats. It is zeroed on every call, so each column pass starts from 0.
template <typename Step>
void columnPasses(uint8_t* buffer, int32_t w, int32_t h, bool downwards, float* running, Step step)
{
    std::fill(running, running + w, 0.0f);
    for (int32_t i = 0; i < h; ++i) {
        uint8_t* row = buffer + static_cast<size_t>(downwards ? i : h - 1 - i) * w;
        for (int32_t x = 0; x < w; ++x) row[x] = step(running[x], row[x]);
    }
}
} // namespace

const ControlTypeInfo QV_View_Shadow::typeInfo = {"Shadow", 128, 32, 0, &QV_View_Shadow::create, nullptr, 0};

QV_ViewControl* QV_View_Shadow::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Shadow(viewMan, bounds);
}

// The defaults are a 45-degree angle, distance 3, blur 0.5 and alpha 0.8. The buffers stay null
// until the first paint.
QV_View_Shadow::QV_View_Shadow(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), angle(45), distance(3), blur(0.5f), alpha(0.8f), inside(0), parentBounds(1),
      highLight(0), shade(0), depth(0), softness(0), width(0), height(0), work(nullptr), mask(nullptr)
{
    char filterName[k_guiNameSize];
    QV_STD::Snprintf(filterName, sizeof(filterName), "Shadow %d", instanceNumber);
    setName(filterName);
    creator = &QV_View_Shadow::create;
    initControl(0x8000, 0, nullptr, 0, nullptr, 1, k_shadowColourSlots, 0, nullptr, false);
}

QV_View_Shadow::~QV_View_Shadow() { freeBuffers(); }

// Both pointers are nulled so that paintShadow allocates again.
void QV_View_Shadow::freeBuffers()
{
    if (work) QV_STD::free(work, k_bufferTag, __LINE__);
    if (mask) QV_STD::free(mask, k_bufferTag, __LINE__);
    work = mask = nullptr;
}

const ControlTypeInfo* QV_View_Shadow::getControlTypeInfo() const { return &typeInfo; }

// With the ParentBounds flag set and a parent present, the filter covers the parent's bounds
// instead of its own.
QV_Rect QV_View_Shadow::getPaintBounds()
{
    QV_ViewControl* parentControl = getParentControl();
    return parentBounds && parentControl ? *parentControl->getBounds() : bounds;
}

int32_t QV_View_Shadow::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    // Ten descriptors are appended after the base class's, so list needs room for all of them.
    int32_t n = QV_ViewControl::getPropertyDescriptors(list);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "angle", &angle, 0, 360, 45, 5);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "distance", &distance, 0, 20, 3, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "blur", &blur, 0, 1, 0.5f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "alpha", &alpha, 0, 1, 0.8f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "inside", &inside, 0, 1, 1, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "ParentBounds", &parentBounds, 0, 1, 1, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "highLight", &highLight, 0, 4, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "shade", &shade, 0, 4, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "depth", &depth, 0, 1, 0.5f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "softness", &softness, 0, 1, 0.5f, 0.01f);
    return n;
}

// Copies each pixel's alpha into work, then smears it along the direction given by turn, a
// fraction of a full turn. At turn 0.125, h and v are both about 1.41, so both passes run forward
// and downwards. A component of exactly 0 skips its pass.
void QV_View_Shadow::buildEdgeMap(QV_Context* context, float turn)
{
    const size_t count = static_cast<size_t>(width) * height;
    const auto* pixels = reinterpret_cast<const uint32_t*>(context->getPixels());
    for (size_t i = 0; i < count; ++i) work[i] = static_cast<uint8_t>(pixels[i] >> 24);
    const float h = 2 * std::sin(2 * std::numbers::pi_v<float> * turn);
    const float v = 2 * std::cos(2 * std::numbers::pi_v<float> * turn);
    QV_STD::debugPrint("h/v %f %f", h, v);
    auto smear = [this](float d) {
        // |d| is capped at 1, so k becomes 1 - depth. Rising values follow by k and falling ones
        // by k * softness, and a 0 byte resets the running value. With depth and softness both
        // 0.5, k is 0.5 and k2 is 0.25: input 200 from r = 0 gives 100, and a following 0 gives 0.
        const float k = 1 - std::min(std::fabs(d), 1.0f) * depth;
        const float k2 = k * softness;
        // Written without branches (both sides are computed, one is kept):
        // the data decides each step, which a branch would mispredict.
        return [k, k2](float& r, uint8_t x) {
            const float xf = x;
            const float next = r + (xf - r) * (xf >= r ? k : k2);
            r = x == 0 ? 0.0f : next;
            return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
        };
    };
    if (h != 0) rowPasses(work, width, height, h > 0, smear(h));
    if (v != 0) columnPasses(work, width, height, v > 0, runningValues(), smear(v));
}

void QV_View_Shadow::blurBuffer(float a, float b)
{
    // a is the follow rate and b scales each pass's output. Since four passes each scale by b, a
    // uniform area ends at about b to the fourth power: with alpha 0.8, 255 becomes about 104. A
    // blur of 0 gives a = 1, which scales without smoothing; a blur of 1 gives a = 0, which
    // outputs 0.
    auto step = [a, b](float& r, uint8_t x) {
        r += (x - r) * a;
        return static_cast<uint8_t>(std::clamp(r * b, 0.0f, 255.0f));
    };
    rowPasses(work, width, height, true, step);
    rowPasses(work, width, height, false, step);
    float* running = runningValues();
    columnPasses(work, width, height, true, running, step);
    columnPasses(work, width, height, false, running, step);
}

float* QV_View_Shadow::runningValues()
{
    // The buffer only grows, and the returned pointer holds until the next resize.
    if (running.size() < static_cast<size_t>(width)) running.resize(static_cast<size_t>(width));
    return running.data();
}

void QV_View_Shadow::paintShadow(QV_Context* context, const QV_Rect&)
{
    if (!context || !context->getPixels()) {
        QV_STD::debugPrint("QV_View_Shadow::paintShadow without OffScreenContext");
        return;
    }
    const int32_t w = context->getWidth(), h = context->getHeight();
    if (w <= 0 || h <= 0) return;
    // Buffers are rebuilt when the context size changes. If allocation fails, the size resets to 0
    // so the next call tries again.
    if (w != width || h != height || !work || !mask) {
        width = w;
        height = h;
        freeBuffers();
        const size_t size = static_cast<size_t>(w) * h;
        work = static_cast<uint8_t*>(QV_STD::malloc(size, 16, k_bufferTag, __LINE__));
        mask = static_cast<uint8_t*>(QV_STD::malloc(size, 16, k_bufferTag, __LINE__));
        if (!work || !mask) {
            freeBuffers();
            width = height = 0;
            return;
        }
        // Nothing else writes the mask: cleared, it lets the shadow fall
        // wherever its blurred alpha reaches.
        std::memset(work, 0, size);
        std::memset(mask, 0, size);
    }
    auto* pixels = reinterpret_cast<uint32_t*>(context->getPixels());
    const size_t count = static_cast<size_t>(w) * h;
    // The colour comes from the slot if set, then from the view manager's "white", then from a
    // local white.
    QV_Colour* colour = numColours > 0 ? colours[0] : nullptr;
    QV_ViewMan* vm = getViewManager();
    if (!colour && vm) colour = vm->findColour("white");
    QV_Colour white;
    white.setColour(1, 1, 1, 1);
    if (!colour) colour = &white;
    uint8_t full[4];
    colour->getPremultipliedPixel(full, 0);

    // Everything the result depends on besides the pixels: the settings, the
    // highlight colour and the mask.
    const float settings[9] = {
        angle, distance,  blur,
        alpha, highLight, shade,
        depth, softness,  std::bit_cast<float>(full[0] | full[1] << 8 | full[2] << 16 | uint32_t(full[3]) << 24)};
    key.resize(sizeof(settings) + count);
    std::memcpy(key.data(), settings, sizeof(settings));
    std::memcpy(key.data() + sizeof(settings), mask, count);
    if (result.reuse(reinterpret_cast<uint8_t*>(pixels), count * 4, key.data(), key.size())) {
        logSteps();
        return;
    }
    // The stages below write into pixels, and end at the close of this method stores the finished
    // result under this key.
    result.begin(reinterpret_cast<uint8_t*>(pixels), count * 4, key.data(), key.size());

    if (highLight > 0) {
        buildEdgeMap(context, angle / 360);
        // Whole units only: strengths below 1 paint nothing.
        const uint32_t g = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int32_t>(highLight) * 255));
        // Every pixel is computed and the unchanged ones are written back as
        // they were, so the loop has no branches.
        for (size_t i = 0; i < count; ++i) {
            const uint32_t m = work[i];
            const uint32_t raw = pixels[i];
            // o scales the inverse edge value by the pixel's alpha and the strength. With
            // highLight 1, m 0 and alpha 255, it gives 254 and then 253.
            const uint32_t o = std::min(255u, ((((255 - m) * (raw >> 24)) >> 8) * g) >> 8);
            // The colour at opacity o / 255, screened over the pixel.
            uint32_t out = 0;
            for (int32_t ch = 0; ch < 4; ++ch) {
                const uint32_t c = (full[ch] * o + 255) >> 8, v = byteOf(raw, ch);
                out |= (v + c - ((v * c + 255) >> 8)) << (8 * ch);
            }
            const bool paints = m != 255 && ((full[3] * o + 255) >> 8) != 0;
            pixels[i] = paints ? out : raw;
        }
        QV_STD::debugPrint("done painting Highlight %d %d", width, height);
    }
    if (shade > 0) {
        // The shade uses the opposite direction, half a turn on from the highlight.
        buildEdgeMap(context, angle / 360 + 0.5f);
        const uint32_t g = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int32_t>(shade) * 255));
        for (size_t i = 0; i < count; ++i) {
            const uint32_t m = work[i];
            const uint32_t raw = pixels[i];
            const uint32_t a = raw >> 24;
            const uint32_t hh = std::min(255u, ((((255 - m) * a) >> 8) * g) >> 8);
            uint32_t out = 0;
            // Colour channels are darkened by 255 - hh. Alpha then gets hh screened over it, so
            // the shade can make a pixel more opaque.
            for (int32_t ch = 0; ch < 3; ++ch) out |= ((byteOf(raw, ch) * (255 - hh) + 255) >> 8) << (8 * ch);
            out |= (a + hh - ((hh * a + 255) >> 8)) << 24;
            pixels[i] = m != 255 && hh != 0 ? out : raw;
        }
    }
    if (alpha > 0) {
        const float a = angle / 360 * 2 * std::numbers::pi_v<float>;
        // At 45 degrees and distance 3, both offsets truncate from -2.12 to -2. Each pixel then
        // reads the alpha two pixels up and left, so the shadow falls down and to the right.
        const int32_t dx = static_cast<int32_t>(-std::sin(a) * distance);
        const int32_t dy = static_cast<int32_t>(-std::cos(a) * distance);
        // Each pixel takes the alpha at (x + dx, y + dy), 0 outside.
        const int32_t x0 = std::clamp(-dx, 0, w), x1 = std::clamp(w - dx, x0, w);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* out = work + static_cast<size_t>(y) * w;
            const int32_t sy = y + dy;
            if (sy < 0 || sy >= h) {
                std::memset(out, 0, static_cast<size_t>(w));
                continue;
            }
            const uint32_t* src = pixels + static_cast<size_t>(sy) * w;
            std::memset(out, 0, static_cast<size_t>(x0));
            for (int32_t x = x0; x < x1; ++x) out[x] = static_cast<uint8_t>(src[x + dx] >> 24);
            std::memset(out + x1, 0, static_cast<size_t>(w - x1));
        }
        QV_STD::debugPrint("painting Shadow %d %d", dx, dy);
        blurBuffer(1 - blur, alpha);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t raw = pixels[i];
            const uint32_t pa = raw >> 24;
            // The shadow alpha goes under the existing alpha, adding shadow * (255 - pa) / 255 to
            // it, while the colour bits are kept.
            const uint32_t na = pa + ((work[i] * (255 - pa) + 255) >> 8);
            const uint32_t out = (raw & 0x00FFFFFFu) | (std::min(255u, na) << 24);
            pixels[i] = mask[i] != 255 ? out : raw;
        }
        QV_STD::debugPrint("done painting Shadow %d %d", width, height);
    }
    // The finished pixels are stored under the key given to result.begin.
    result.end(reinterpret_cast<uint8_t*>(pixels), count * 4);
}

void QV_View_Shadow::logSteps() const
{
    // The lines a full run writes, for a result taken from the last run.
    auto logTurn = [](float turn) {
        QV_STD::debugPrint("h/v %f %f", 2 * std::sin(2 * std::numbers::pi_v<float> * turn),
                           2 * std::cos(2 * std::numbers::pi_v<float> * turn));
    };
    if (highLight > 0) {
        logTurn(angle / 360);
        QV_STD::debugPrint("done painting Highlight %d %d", width, height);
    }
    // A full run writes no completion line for the shade stage either.
    if (shade > 0) logTurn(angle / 360 + 0.5f);
    if (alpha > 0) {
        const float a = angle / 360 * 2 * std::numbers::pi_v<float>;
        QV_STD::debugPrint("painting Shadow %d %d", static_cast<int32_t>(-std::sin(a) * distance),
                           static_cast<int32_t>(-std::cos(a) * distance));
        QV_STD::debugPrint("done painting Shadow %d %d", width, height);
    }
}

void QV_View_Shadow::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings)
{
    // The shadow paints only when the filter helper allows it and gives a context. The base
    // drawTree runs afterwards in every case.
    if (QV_View_filterRuns(this, dirty))
        if (QV_Context* q = QV_View_filterContext(this, context, true)) paintShadow(q, dirty);
    QV_ViewControl::drawTree(context, dirty, drawIt, overlay, withSiblings);
}
