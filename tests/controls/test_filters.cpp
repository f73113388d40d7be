// The image-effect controls on small contexts: each StandardFilter step, the
// bump on flat areas, the shadow's direction, strengths and determinism, the
// noise child, edit mode, and one round-trip table over the effect controls'
// properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../render/RenderTestUtil.h"
#include "ViewManFixture.h"
#include "controls/QV_ViewGraphicControl.h"
#include "controls/QV_ViewLight.h"
#include "controls/QV_ViewPrimitive.h"
#include "controls/QV_View_BumpFilter.h"
#include "controls/QV_View_PNoise.h"
#include "controls/QV_View_Shadow.h"
#include "controls/QV_View_StandardFilter.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"
#include "support/LogCapture.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;
using namespace render_test;

namespace {

class FilterTest : public ViewManFixture
{
public:
    template <typename T>
    T* make(const char* type, const QV_Rect& r, QV_ViewControl* parent = nullptr)
    {
        // Adds the control and checks its type, naming the type on failure. The result can be
        // null, and callers then stop at their first use of it.
        auto* c = dynamic_cast<T*>(addControl(type, r, parent));
        EXPECT_NE(c, nullptr) << type;
        return c;
    }
};

// An 8 x 8 picture with some variety in colour and alpha.
void paintSample(QV_Context& c)
{
    // Sets the size first, then fills every pixel.
    c.resize(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // The last two rows are half transparent. Each colour channel is held at or below
            // alpha, so at x = 7 the red of 210 becomes 128 in rows 6 and 7.
            const uint32_t a = y < 6 ? 255 : 128;
            c.setPixel(x, y, rgba(std::min(a, 30u * x), std::min(a, 20u * y + 10), std::min(a, 100u), a));
        }
}

// Lists pixels row by row, so two contexts compare equal only with the same size and the same
// pixels.
std::vector<uint32_t> pixelsOf(const QV_Context& c)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x) out.push_back(pixelAt(c, x, y));
    return out;
}

// Reads the value through the descriptor's pointer by type. Any other type reads as 0, so text
// properties always compare equal here.
double valueOf(const QV_PropertyDescriptor& d)
{
    switch (d.type) {
    case QV_PROPERTY_FLOAT: return *static_cast<float*>(d.value);
    case QV_PROPERTY_INT: return *static_cast<int32_t*>(d.value);
    case QV_PROPERTY_FLAG: return *static_cast<uint8_t*>(d.value);
    default: return 0;
    }
}

void setValue(const QV_PropertyDescriptor& d, double v)
{
    if (d.type == QV_PROPERTY_FLOAT) *static_cast<float*>(d.value) = static_cast<float>(v);
    if (d.type == QV_PROPERTY_INT) *static_cast<int32_t*>(d.value) = static_cast<int32_t>(v);
    // A flag is stored as 0 or 1, whatever non-zero value is given.
    if (d.type == QV_PROPERTY_FLAG) *static_cast<uint8_t*>(d.value) = v != 0;
}

// What the setup writer keeps and the loader applies: values at the default
// are left out, a control made from a setup line starts from the defaults.
void roundTrip(QV_ViewControl* from, QV_ViewControl* to)
{
    // Both controls must list the same number of descriptors, in matching order, for index i to
    // pair them.
    QV_PropertyDescriptor written[k_maxPropertyDescriptors], read[k_maxPropertyDescriptors];
    const int32_t n = from->getPropertyDescriptors(written);
    const int32_t m = to->getPropertyDescriptors(read);
    ASSERT_EQ(n, m);
    // read starts at the defaults, like a control built from a setup line, before only the values
    // to be written are applied.
    applyPropertyDefaults(read, m);
    for (int32_t i = 0; i < n; ++i) {
        if (!isPropertyToBeWritten(written[i])) continue;
        char text[260];
        formatPropertyValue(written[i], text, sizeof(text));
        // Each written value passes through its text form, with id 0.
        to->setProperty(written[i].name, 0, text);
    }
    // Every descriptor is compared within 1e-6. A value left out as default passes only if it
    // really equals the default that read holds.
    for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(valueOf(read[i]), valueOf(written[i]), 1e-6)
            << from->getControlTypeInfo()->typeName << " " << written[i].name;
}

} // namespace

TEST_F(FilterTest, StandardFilterStepsMatchTheContextFilters)
{
    auto* f = make<QV_View_StandardFilter>("StandardFilter", {3, 2, 8, 8});
    {
        QV_Context q, before;
        paintSample(q);
        paintSample(before);
        f->blendMode = 9; // without an Overlay colour the mode does nothing
        // With the constructor values, applying the filter must leave the sample untouched.
        f->applyTo(&q);
        EXPECT_EQ(pixelsOf(q), pixelsOf(before)) << "constructor values change nothing";
        f->blendMode = QV_BLEND_OVERLAY;
    }
    struct Step
    {
        const char* name;
        std::function<void(QV_View_StandardFilter*)> set;
        std::function<void(QV_Context&)> expected;
    };
    // Each step sets one field and names the context call expected to give the same picture. For
    // hsv, hue 0.25 turns into 0.25 * 360 = 90 degrees, saturation -0.5 into a factor of 0.5 and
    // value 0.1 into 1.1.
    const Step steps[] = {
        {"brightness", [](auto* s) { s->brightness = 0.3f; },
         [](QV_Context& c) { c.adjustBrightnessContrast(0.3f, 0); }},
        {"contrast", [](auto* s) { s->contrast = -0.4f; }, [](QV_Context& c) { c.adjustBrightnessContrast(0, -0.4f); }},
        {"gamma", [](auto* s) { s->gamma = 1.6f; }, [](QV_Context& c) { c.applyGamma(1.6f); }},
        {"blur", [](auto* s) { s->blurRadius = 2.5f; }, [](QV_Context& c) { c.gaussianBlur(2.5f); }},
        {"noise", [](auto* s) { s->noise = 0.5f; }, [](QV_Context& c) { c.addNoise(0.5f, 2 * 1000 + 3); }},
        {"hsv", [](auto* s) { s->hue = 0.25f, s->saturation = -0.5f, s->value = 0.1f; },
         [](QV_Context& c) { c.adjustHsv(90, 0.5f, 1.1f); }},
        {"opacity", [](auto* s) { s->opacity = 0.5f; }, [](QV_Context& c) { c.multiplyAlpha(0.5f); }},
    };
    for (const Step& step : steps) {
        // A fresh filter per step, so only the step's own setting differs from the defaults.
        auto* s = make<QV_View_StandardFilter>("StandardFilter", {3, 2, 8, 8});
        step.set(s);
        QV_Context q, expected, before;
        paintSample(q);
        paintSample(expected);
        paintSample(before);
        s->applyTo(&q);
        step.expected(expected);
        EXPECT_EQ(pixelsOf(q), pixelsOf(expected)) << step.name;
        // The picture must also change, so a filter and an expectation that both do nothing cannot
        // pass together.
        EXPECT_NE(pixelsOf(q), pixelsOf(before)) << step.name << " changes the picture";
    }
}

TEST_F(FilterTest, OverlayIsLaidOverTheParentsAreaOnBothContextFamilies)
{
    QV_ViewControl* pane = addControl("Pane", {0, 0, 8, 8});
    // The filter is a 4 x 4 child of an 8 x 8 pane; the overlay covers the parent's area.
    auto* f = make<QV_View_StandardFilter>("StandardFilter", {0, 0, 4, 4}, pane);
    QV_Colour overlayColour;
    overlayColour.setColour(0.5f, 0.5f, 0.5f, 1);
    f->setColour(&overlayColour, 0);
    f->blendMode = QV_BLEND_MULTIPLY;
    QV_Context plain;
    paintSample(plain);
    std::unique_ptr<QV_Context> window(viewMan->createOffscreenContext({0, 0, 8, 8}));
    ASSERT_TRUE(window && window->getPixels());
    window->clear();
    // The window context receives the same sample, pixel by pixel.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) window->setPixel(x, y, pixelAt(plain, x, y));
    for (QV_Context* q : {&plain, window.get()}) {
        q->setBlendMode(QV_BLEND_NORMAL);
        f->applyTo(q);
        // Each context's blend mode is set to normal first, and must be normal again after the
        // filter.
        EXPECT_EQ(q->getBlendMode(), QV_BLEND_NORMAL) << "the mode is restored";
    }
    // The plain context's polygon fill paints the colour over as it is; the
    // window family's draws nothing, so the filter lays the colour over the
    // parent's area itself, with its blend mode.
    EXPECT_EQ(pixelAt(plain, 4, 4), rgba(127, 127, 127, 255));
    // The sample at (4, 4) is (30 * 4, 20 * 4 + 10, 100) = (120, 90, 100), multiplied here with
    // the grey.
    uint32_t expected = rgba(120, 90, 100, 255);
    blendPixel(&expected, rgba(127, 127, 127, 255), QV_BLEND_MULTIPLY);
    // The window context is written out for inspection.
    qv_test::dumpContext(*window, "filter_overlay_multiply");
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) ASSERT_LE(red(pixelAt(*window, x, y)), red(pixelAt(plain, x, y)) + 1);
    EXPECT_EQ(pixelAt(*window, 4, 4), expected);
    EXPECT_LT(red(pixelAt(*window, 4, 4)), 120u) << "multiply darkens";
}

TEST_F(FilterTest, BumpLeavesFlatAreasAndLightsEdges)
{
    auto* b = make<QV_View_BumpFilter>("BumpFilter", {0, 0, 8, 8});
    // One opaque fill and one fully transparent fill are used, and both must stay unchanged.
    for (uint32_t fill : {rgba(10, 200, 30, 255), 0u}) {
        QV_Context c;
        c.resize(8, 8);
        fillAll(c, fill);
        // A flat area away from the buffer's border.
        b->applyBump(&c);
        // Only the interior 1..6 is checked, where every neighbour lies inside the buffer.
        for (int32_t y = 1; y < 7; ++y)
            for (int32_t x = 1; x < 7; ++x) ASSERT_EQ(pixelAt(c, x, y), fill) << x << "," << y;
    }
    QV_Context c;
    c.resize(8, 8);
    fillAll(c, 0);
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 2; x < 6; ++x) c.setPixel(x, y, rgba(100, 100, 100, 255));
    b->applyBump(&c);
    EXPECT_GT(red(pixelAt(c, 2, 2)), 100u) << "the top-left edge is lit";
    EXPECT_LT(red(pixelAt(c, 5, 5)), 100u) << "the bottom-right edge is shaded";
    QV_Context none;
    LogCapture log;
    // An empty context is refused with a log line rather than filtered.
    b->applyBump(&none);
    EXPECT_TRUE(LogCapture::has("Bump on NULL"));
}

TEST_F(FilterTest, ShadowFallsBelowAtAngleZeroAndIsDeterministic)
{
    auto* s = make<QV_View_Shadow>("Shadow", {0, 0, 16, 16});
    s->angle = 0;
    // With shadowPlain's formula, angle 0 and distance 3 give dx = 0 and dy = -3. The pixel in row
    // y reads the shape's alpha from row y - 3, so the shadow lies 3 rows lower.
    s->distance = 3;
    auto shape = [](QV_Context& c) {
        c.resize(16, 16);
        fillAll(c, 0);
        for (int32_t y = 5; y < 10; ++y)
            for (int32_t x = 5; x < 10; ++x) c.setPixel(x, y, rgba(200, 50, 50, 255));
    };
    QV_Context first, second;
    shape(first);
    shape(second);
    {
        LogCapture log;
        s->paintShadow(&first, {0, 0, 16, 16});
        EXPECT_TRUE(LogCapture::has("painting Shadow 0 -3"));
    }
    s->paintShadow(&second, {0, 0, 16, 16});
    qv_test::dumpContext(first, "shadow_angle0");
    EXPECT_EQ(pixelsOf(first), pixelsOf(second)) << "two renders are equal";
    // Row 11 reads row 8, inside the shape rows 5..9, while row 3 reads row 0, which is empty.
    EXPECT_GT(alpha(pixelAt(first, 7, 11)), alpha(pixelAt(first, 7, 3))) << "the shadow falls below";
    EXPECT_GT(alpha(pixelAt(first, 7, 11)), 0u);
    EXPECT_EQ(red(pixelAt(first, 7, 11)), 0u) << "black laid under";
    // The opaque shape itself is unchanged, since alpha 255 cannot rise.
    EXPECT_EQ(pixelAt(first, 7, 7), rgba(200, 50, 50, 255));
}

TEST_F(FilterTest, ShadowHighlightCountsWholeUnitsOnly)
{
    auto* s = make<QV_View_Shadow>("Shadow", {0, 0, 16, 16});
    // Alpha 0 turns the drop shadow off, so only the edge passes can change pixels.
    s->alpha = 0;
    s->depth = 1;
    s->softness = 0;
    auto shape = [](QV_Context& c) {
        c.resize(16, 16);
        fillAll(c, 0);
        for (int32_t y = 4; y < 12; ++y)
            for (int32_t x = 4; x < 12; ++x) c.setPixel(x, y, rgba(60, 60, 60, 255));
    };
    QV_Context half, whole, before;
    shape(half);
    shape(whole);
    shape(before);
    // highLight is truncated to an integer before being scaled by 255, so 0.5 gives a strength of
    // 0.
    s->highLight = 0.5f;
    s->paintShadow(&half, {0, 0, 16, 16});
    EXPECT_EQ(pixelsOf(half), pixelsOf(before)) << "0.5 truncates to 0";
    s->highLight = 1;
    s->paintShadow(&whole, {0, 0, 16, 16});
    EXPECT_NE(pixelsOf(whole), pixelsOf(before));
    s->highLight = 0;
    s->shade = 1;
    QV_Context shaded;
    shape(shaded);
    s->paintShadow(&shaded, {0, 0, 16, 16});
    EXPECT_NE(pixelsOf(shaded), pixelsOf(before));
    QV_Context none;
    LogCapture log;
    s->paintShadow(&none, {0, 0, 1, 1});
    EXPECT_TRUE(LogCapture::has("QV_View_Shadow::paintShadow without OffScreenContext"));
}

TEST_F(FilterTest, EditModeDrawsChildrenButLeavesPixels)
{
    QV_ViewControl* pane = addControl("Pane", {0, 0, 8, 8});
    auto* f = make<QV_View_StandardFilter>("StandardFilter", {0, 0, 4, 4}, pane);
    auto* n = make<QV_View_PNoise>("PNoise", {0, 0, 4, 4}, pane);
    (void)n;
    f->brightness = 0.5f;
    QV_Context drawn, before;
    paintSample(drawn);
    paintSample(before);
    f->controlFlags |= 0x10000;
    // While this control flag bit is set, drawing the tree leaves the pixels as they were.
    f->drawTree(&drawn, {0, 0, 8, 8}, true, false, false);
    EXPECT_EQ(pixelsOf(drawn), pixelsOf(before));
    f->controlFlags &= ~0x10000;
    f->drawTree(&drawn, {0, 0, 8, 8}, true, false, false);
    EXPECT_NE(pixelsOf(drawn), pixelsOf(before)) << "the drawn context has the parent's size";
    // The noise works only on the parent's off-screen context: a plain
    // placeholder pane has none.
    LogCapture log;
    QV_Context other;
    paintSample(other);
    n->drawTree(&other, {0, 0, 8, 8}, true, false, false);
    // A placeholder pane has no off-screen context, so the noise child never starts.
    EXPECT_FALSE(LogCapture::has("start perlin"));
}

TEST_F(FilterTest, EffectControlsRoundTripTheirProperties)
{
    const char* types[] = {"StandardFilter", "BumpFilter", "Shadow",        "PNoise",
                           "ViewPrimitive",  "ViewLight",  "GraphicControl"};
    for (const char* type : types) {
        QV_ViewControl* original = addControl(type, {0, 0, 32, 32});
        ASSERT_NE(original, nullptr) << type;
        // A factory must be present, so the type is a real control and not a placeholder.
        ASSERT_NE(original->getControlTypeInfo()->factory, nullptr) << type << " is no placeholder";
        // The first trip is taken at the defaults, where nothing should be written.
        roundTrip(original, addControl(type, {0, 0, 32, 32}));
        // Every value moved one step off its default.
        QV_PropertyDescriptor list[k_maxPropertyDescriptors];
        const int32_t n = original->getPropertyDescriptors(list);
        for (int32_t i = 0; i < n; ++i) {
            // Each value moves one step above its default, or one step below when that would pass
            // the maximum. A flag with default 0, step 1 and maximum 1 becomes 1.
            const double moved = list[i].defaultValue + list[i].step;
            setValue(list[i], moved <= list[i].maximum ? moved : list[i].defaultValue - list[i].step);
        }
        roundTrip(original, addControl(type, {0, 0, 32, 32}));
    }
}

namespace {

// A picture with shapes of every alpha, sized so that rows and columns do
// not fill whole groups of eight.
void paintShapes(QV_Context& c, int32_t w, int32_t h)
{
    // 29 x 19 leaves a part group of eight at the end of each row and column.
    c.resize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Blocks of 4 x 3 pixels cycle through alpha 0 and other values. At (0, 0) alpha is 0;
            // at (4, 0), 148 is even, so alpha is 212; at (5, 0), 185 is odd, so alpha is 255.
            const uint32_t a = (x / 4 + y / 3) % 3 == 0 ? 0 : (x * 37 + y * 11) % 2 ? 255 : (x * 53 + y * 29) % 256;
            // Each colour channel is a fraction of alpha, so none exceeds it.
            c.setPixel(x, y, rgba(a * 3 / 4, a / 2, a / ((x % 3) + 1), a));
        }
}

// The shadow's passes written one line at a time: each row or column run
// from its start with a fresh running value.
void shadowPlain(const QV_View_Shadow& s, QV_Context& c)
{
    const int32_t w = c.getWidth(), h = c.getHeight();
    // One work byte per pixel, in the same row-major order as the pixels.
    std::vector<uint8_t> work(static_cast<size_t>(w) * h);
    // Pixels are read as 32-bit words with alpha in the top byte, hence px >> 24.
    auto* px = reinterpret_cast<uint32_t*>(c.getPixels());
    // Walks n entries from start by step. The running value r starts at 0 for each line, and f
    // turns r and the current byte into the stored byte.
    auto line = [&](int32_t start, int32_t n, int32_t step, auto f) {
        float r = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t& x = work[static_cast<size_t>(start + i * step)];
            x = f(r, x);
        }
    };
    auto passes = [&](bool rows, bool forward, auto f) {
        // A row pass has h lines of w entries with step 1; a column pass has w lines of h entries
        // with step w.
        const int32_t lines = rows ? h : w, n = rows ? w : h, step = rows ? 1 : w;
        for (int32_t l = 0; l < lines; ++l) {
            const int32_t first = rows ? l * w : l;
            // A backward pass starts at the line's last entry and walks with the negated step.
            // Column l of a 29 x 19 picture starts at l + 18 * 29.
            line(forward ? first : first + (n - 1) * step, n, forward ? step : -step, f);
        }
    };
    auto edges = [&](float turn) {
        // Reloads the alpha channel so each edge pass smears the picture's own alpha.
        for (size_t i = 0; i < work.size(); ++i) work[i] = static_cast<uint8_t>(px[i] >> 24);
        // turn is a fraction of a full circle, so the horizontal and vertical parts are 2 sin and
        // 2 cos of its angle.
        const float hh = 2 * std::sin(2 * 3.14159265358979f * turn), v = 2 * std::cos(2 * 3.14159265358979f * turn);
        auto smear = [&](float d) {
            // k follows rising values and k2 = k * softness follows falling ones. Since |d| is
            // capped at 1, depth 0.6 gives k = 0.4.
            const float k = 1 - std::min(std::fabs(d), 1.0f) * s.depth, k2 = k * s.softness;
            return [k, k2](float& r, uint8_t x) {
                // A transparent pixel resets the running value to 0, so a smear never crosses an
                // empty gap.
                r = x == 0 ? 0 : r + (x - r) * (x >= r ? k : k2);
                return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
            };
        };
        // The sign of each part picks the pass direction, and a part of exactly 0 skips that pass:
        // at angle 0, only the column pass runs.
        if (hh != 0) passes(true, hh > 0, smear(hh));
        if (v != 0) passes(false, v > 0, smear(v));
    };
    // Truncates the strength to an integer, multiplies by 255 and wraps to 16 bits: 0.5 gives 0, 1
    // gives 255 and 2 gives 510.
    auto strength = [](float g) { return static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int32_t>(g) * 255)); };
    if (s.highLight > 0) {
        edges(s.angle / 360);
        const uint32_t g = strength(s.highLight);
        for (size_t i = 0; i < work.size(); ++i) {
            // A pixel whose smeared alpha is 255 gets no highlight.
            if (work[i] == 255) continue;
            const uint32_t o = std::min(255u, ((((255 - work[i]) * alpha(px[i])) >> 8) * g) >> 8);
            // With o = 255, c8 = (65025 + 255) >> 8 = 255, and the screen step below turns every
            // channel, alpha included, to 255.
            const uint32_t c8 = (255 * o + 255) >> 8; // white at opacity o
            if (c8 == 0) continue;
            uint32_t out = 0;
            for (int32_t ch = 0; ch < 4; ++ch) {
                const uint32_t b = (px[i] >> (8 * ch)) & 0xff;
                out |= (b + c8 - ((b * c8 + 255) >> 8)) << (8 * ch);
            }
            px[i] = out;
        }
    }
    if (s.shade > 0) {
        // The shade smears from the opposite direction, half a turn further on.
        edges(s.angle / 360 + 0.5f);
        const uint32_t g = strength(s.shade);
        for (size_t i = 0; i < work.size(); ++i) {
            if (work[i] == 255) continue;
            const uint32_t a = alpha(px[i]), k = std::min(255u, ((((255 - work[i]) * a) >> 8) * g) >> 8);
            if (k == 0) continue;
            uint32_t out = 0;
            for (int32_t ch = 0; ch < 3; ++ch)
                out |= ((((px[i] >> (8 * ch)) & 0xff) * (255 - k) + 255) >> 8) << (8 * ch);
            // The colour channels are scaled by 255 - k, while alpha is raised toward 255 by k.
            px[i] = out | ((a + k - ((k * a + 255) >> 8)) << 24);
        }
    }
    if (s.alpha > 0) {
        const float a = s.angle / 360 * 2 * 3.14159265358979f;
        // At angle 90 with distance 40, dx = -40, so every sx falls left of the picture and the
        // work bytes stay 0.
        const int32_t dx = static_cast<int32_t>(-std::sin(a) * s.distance);
        const int32_t dy = static_cast<int32_t>(-std::cos(a) * s.distance);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t sx = x + dx, sy = y + dy;
                work[static_cast<size_t>(y) * w + x] =
                    sx >= 0 && sy >= 0 && sx < w && sy < h ? static_cast<uint8_t>(px[sy * w + sx] >> 24) : 0;
            }
        // Each blur step moves the running value by 1 - blur of the gap, and the stored byte is
        // scaled by the shadow's alpha.
        const float k = 1 - s.blur, gain = s.alpha;
        auto blur = [k, gain](float& r, uint8_t x) {
            r += (x - r) * k;
            return static_cast<uint8_t>(std::clamp(r * gain, 0.0f, 255.0f));
        };
        // Rows forward and back, then columns forward and back, each line starting from 0.
        passes(true, true, blur);
        passes(true, false, blur);
        passes(false, true, blur);
        passes(false, false, blur);
        for (size_t i = 0; i < work.size(); ++i) {
            // The shadow only adds alpha under what is there: na = pa + work * (255 - pa) / 255,
            // and the colour bits are kept.
            const uint32_t pa = alpha(px[i]), na = pa + ((work[i] * (255 - pa) + 255) >> 8);
            px[i] = (px[i] & 0x00FFFFFFu) | (std::min(255u, na) << 24);
        }
    }
}

// The bump pixel by pixel through getPixel/setPixel, every neighbourhood
// worked out in full.
void bumpPlain(QV_Context& c, float highLight, float shade)
{
    // The eight triangles cover the 3 x 3 neighbourhood, indexed k = (dy + 1) * 3 + (dx + 1), and
    // every one uses the centre, 4.
    static const int32_t tris[8][3] = {{0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2},
                                       {3, 6, 7}, {3, 7, 4}, {4, 7, 8}, {4, 8, 5}};
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x) {
            QV_Point3 pts[9];
            for (int32_t k = 0; k < 9; ++k) {
                const int32_t dx = k % 3 - 1, dy = k / 3 - 1;
                // Each neighbour becomes a point whose height is its alpha divided by 255.
                pts[k] = {static_cast<float>(dx), static_cast<float>(dy),
                          static_cast<float>(alpha(pixelAt(c, x + dx, y + dy))) / 255.0f};
            }
            QV_Point3 sum{0, 0, 0};
            for (const auto& t : tris) sum = sum + normalize(-cross(pts[t[0]] - pts[t[1]], pts[t[1]] - pts[t[2]]));
            const QV_Point3 n = normalize(sum);
            // The projection of the normal on the up-left diagonal. It is positive where the
            // surface faces up and left, and 0 on a flat area, where n = (0, 0, 1).
            const float i = -(n.x + n.y) / std::sqrt(2.0f);
            const uint32_t raw = pixelAt(c, x, y);
            // Strength is capped at 1, so highLight 8 saturates once i reaches 1/8.
            const uint32_t k = static_cast<uint32_t>(std::min(1.0f, i >= 0 ? i * highLight : -i * shade) * 255.0f);
            uint32_t out = 0;
            for (int32_t ch = 0; ch < 4; ++ch) {
                const uint32_t v = (raw >> (8 * ch)) & 0xFF, scaled = (v * (255 - k) + 255) >> 8;
                // A lit pixel is pulled toward white in all four channels. A shaded pixel has its
                // colours scaled down and its alpha raised by k. With k = 0, v = 100 gives (25500
                // + 255) >> 8 = 100, so flat areas keep their values.
                out |= (i >= 0 || ch == 3 ? k + scaled : scaled) << (8 * ch);
            }
            c.setPixel(x, y, out);
        }
}

} // namespace

TEST_F(FilterTest, BumpMatchesItsPixelByPixelForm)
{
    // Pairs of highLight and shade: equal, shade-heavy, and a highLight large enough to saturate.
    const float strengths[][2] = {{1, 1}, {0.5f, 3}, {8, 0.2f}};
    for (const auto& k : strengths) {
        auto* b = make<QV_View_BumpFilter>("BumpFilter", {0, 0, 16, 16});
        b->highLight = k[0];
        b->shade = k[1];
        QV_Context fast, plain;
        paintShapes(fast, 29, 19);
        paintShapes(plain, 29, 19);
        b->applyBump(&fast);
        bumpPlain(plain, k[0], k[1]);
        EXPECT_EQ(pixelsOf(fast), pixelsOf(plain)) << "highLight " << k[0] << " shade " << k[1];
    }
}

TEST_F(FilterTest, ShadowPassesMatchTheirLineByLineForm)
{
    // Angles whose edge passes run each way along rows and columns, and one
    // with a drop shadow offset past the picture.
    const float cases[][3] = {{45, 3, 0.5f}, {200, 5, 0.3f}, {0, 2, 0.9f}, {90, 40, 0.5f}, {300, 7, 0.7f}};
    for (const auto& k : cases) {
        auto* s = make<QV_View_Shadow>("Shadow", {0, 0, 16, 16});
        s->angle = k[0];
        s->distance = k[1];
        s->blur = k[2];
        s->highLight = 1;
        s->shade = 2;
        s->depth = 0.6f;
        s->softness = 0.4f;
        QV_Context fast, plain;
        paintShapes(fast, 29, 19);
        paintShapes(plain, 29, 19);
        s->paintShadow(&fast, {0, 0, 29, 19});
        shadowPlain(*s, plain);
        EXPECT_EQ(pixelsOf(fast), pixelsOf(plain)) << "angle " << k[0];
    }
}

TEST_F(FilterTest, FilterResultsAreReusedOnlyForTheSamePixelsAndSettings)
{
    auto* standard = make<QV_View_StandardFilter>("StandardFilter", {3, 2, 8, 8});
    standard->blurRadius = 2;
    standard->noise = 0.3f;
    standard->hue = 0.2f;
    auto* shadow = make<QV_View_Shadow>("Shadow", {0, 0, 16, 16});
    shadow->highLight = 1;
    shadow->shade = 1;
    auto* bump = make<QV_View_BumpFilter>("BumpFilter", {0, 0, 16, 16});
    bump->highLight = 2;
    struct Effect
    {
        const char* name;
        // run reuses the one filter every time, so any result kept from an earlier call is
        // exercised.
        std::function<void(QV_Context&)> run;    // the filter under test, run again and again
        // fresh copies the settings when it runs, so after changeSetting it matches the changed
        // value.
        std::function<void(QV_Context&)> fresh;  // a new filter with the same settings
        std::function<void(bool)> changeSetting; // true: change, false: restore
    };
    const Effect effects[] = {
        {"standard", [&](QV_Context& c) { standard->applyTo(&c); },
         [&](QV_Context& c) {
             QV_View_StandardFilter f(nullptr, standard->bounds);
             f.blurRadius = standard->blurRadius;
             f.noise = standard->noise;
             f.hue = standard->hue;
             f.applyTo(&c);
         },
         [&](bool change) { standard->noise = change ? 0.6f : 0.3f; }},
        {"shadow",
         [&](QV_Context& c) {
             shadow->paintShadow(&c, {0, 0, 29, 19});
         },
         [&](QV_Context& c) {
             QV_View_Shadow f(nullptr, shadow->bounds);
             f.highLight = shadow->highLight;
             f.shade = shadow->shade;
             f.angle = shadow->angle;
             f.paintShadow(&c, {0, 0, 29, 19});
         },
         [&](bool change) { shadow->angle = change ? 135.0f : 45.0f; }},
        {"bump", [&](QV_Context& c) { bump->applyBump(&c); },
         [&](QV_Context& c) {
             QV_View_BumpFilter f(nullptr, bump->bounds);
             f.highLight = bump->highLight;
             f.shade = bump->shade;
             f.applyBump(&c);
         },
         [&](bool change) { bump->shade = change ? 3.0f : 1.0f; }},
    };
    for (const Effect& e : effects) {
        // Paints two equal contexts, runs the reused filter on one and a fresh filter on the
        // other, and requires equal pixels.
        auto check = [&](const char* step, const std::function<void(QV_Context&)>& paint) {
            QV_Context used, expected;
            paint(used);
            paint(expected);
            e.run(used);
            e.fresh(expected);
            EXPECT_EQ(pixelsOf(used), pixelsOf(expected)) << e.name << ": " << step;
        };
        auto shapes = [](QV_Context& c) { paintShapes(c, 29, 19); };
        auto touched = [](QV_Context& c) {
            paintShapes(c, 29, 19);
            // Only the very last pixel differs, so a comparison that stops early would miss it.
            c.setPixel(28, 18, rgba(10, 200, 30, 255)); // the last pixel only
        };
        // One column fewer changes the size while most of the bytes stay alike.
        auto smaller = [](QV_Context& c) { paintShapes(c, 28, 19); };
        check("first run", shapes);
        check("same pixels again", shapes);
        check("one pixel changed", touched);
        check("back to the first pixels", shapes);
        check("another size", smaller);
        e.changeSetting(true);
        // A changed setting must not reuse the result made before the change, nor the first
        // restore reuse the changed one.
        check("a setting changed", shapes);
        e.changeSetting(false);
        check("the setting restored", shapes);
    }
}
