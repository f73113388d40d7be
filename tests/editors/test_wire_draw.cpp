// Patch-cable drawing: the tube of lines, the polylines, the span near the
// redraw rectangle, the flat and shaded body and the shader's lighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editors/QV_WireDraw.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "support/gui/PngDump.h"

namespace {

// A context that records what the cable drawing asks of it, with the paint
// colour of each call; it draws nothing.
class RecordingContext : public QV_Context
{
public:
    struct Call
    {
        enum Kind { line, circle, polyline, fill } kind;
        float rgba[4];
        float width;
        std::vector<QV_Point> points;
        float radius;
        bool closed;
        bool shaded;
    };
    std::vector<Call> calls;

    void drawLine(QV_Point from, QV_Point to, float w) override { record(Call::line, {from, to}, w); }
    void strokeCircle(QV_Point centre, float radius, float w) override
    {
        record(Call::circle, {centre}, w).radius = radius;
    }
    void drawPolyline(const QV_Point* points, int32_t count, float w, bool closed) override
    {
        record(Call::polyline, std::vector<QV_Point>(points, points + count), w).closed = closed;
    }
    int32_t fillPolygon(const QV_Point* points, int32_t count, QV_PixelCallback* callback) override
    {
        record(Call::fill, std::vector<QV_Point>(points, points + count), 0).shaded = callback != nullptr;
        return 1;
    }
    std::vector<const Call*> of(Call::Kind kind) const
    {
        std::vector<const Call*> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(&c);
        return out;
    }

private:
    Call& record(Call::Kind kind, std::vector<QV_Point> points, float w)
    {
        const QV_Colour* p = getPaintColour();
        Call c{kind, {p->red, p->green, p->blue, p->alpha}, w, std::move(points), 0, false, false};
        calls.push_back(c);
        return calls.back();
    }
};

// A gentle curve of n points from (20, 20), 10 units apart in x.
std::vector<QV_Point> curve(int32_t n)
{
    std::vector<QV_Point> p;
    for (int32_t i = 0; i < n; ++i) p.push_back({20.0f + 10.0f * i, 20.0f + 0.2f * i * i});
    return p;
}

class WireDrawTest : public ::testing::Test
{
protected:
    void SetUp() override { resetWireDrawing(); }
    void TearDown() override { resetWireDrawing(); }

    QV_Colour orange{nullptr, "orange", 0xff8800ffu};
    const QV_Rect everywhere{0, 0, 1000, 1000};
};

bool finite(const QV_Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

TEST_F(WireDrawTest, ThickTubeIsNineLinesWithNineCapsAtEachEndFadingFromTheCableColourToBlack)
{
    struct Case
    {
        int32_t transparency;
        float width;
        float centreAlpha;
        float edgeAlpha;
    };
    // The colour is opaque, so "solid" keeps alpha 1 for both.
    for (const Case& k :
         {Case{k_wireSeeThru, 1, 0.5f, 0.5f}, Case{k_wireSolid, 2, 1.0f, 1.0f}, Case{k_wireGhosted, 1, 0.2f, 0.2f}}) {
        SCOPED_TRACE(k.transparency);
        resetWireDrawing();
        setWireWeight(k_wireThick);
        setWireTransparency(k.transparency);
        const std::vector<QV_Point> p = curve(4);
        RecordingContext ctx;
        drawCableTube(everywhere, &ctx, p.data(), 4, &orange);

        const auto circles = ctx.of(RecordingContext::Call::circle);
        ASSERT_EQ(circles.size(), 18u);
        int atStart = 0;
        for (const auto* c : circles) {
            atStart += c->points[0].x == p[0].x && c->points[0].y == p[0].y;
            EXPECT_EQ(c->width, k.width);
        }
        EXPECT_EQ(atStart, 9);
        // Line j of the caps has radius (j + 0.5) / 9 x 4.5.
        EXPECT_FLOAT_EQ(circles[0]->radius, 0.25f);
        EXPECT_FLOAT_EQ(circles[16]->radius, 4.25f);

        const auto lines = ctx.of(RecordingContext::Call::line);
        ASSERT_EQ(lines.size(), 27u); // 9 lines x 3 segments
        for (const auto* l : lines) EXPECT_EQ(l->width, k.width);
        const auto* centre = lines[4];
        EXPECT_FLOAT_EQ(centre->rgba[0], 1.0f);
        EXPECT_NEAR(centre->rgba[1], 0x88 / 255.0f, 1e-6);
        EXPECT_FLOAT_EQ(centre->rgba[2], 0.0f);
        EXPECT_FLOAT_EQ(centre->rgba[3], k.centreAlpha);
        // The outermost lines are 8/9 of the way to black.
        EXPECT_NEAR(lines[0]->rgba[0], 1.0f / 9.0f, 1e-6);
        EXPECT_NEAR(lines[8]->rgba[0], 1.0f / 9.0f, 1e-6);
        EXPECT_NEAR(lines[0]->rgba[3], k.edgeAlpha, 1e-6);
        // The centre line runs along the path.
        EXPECT_NEAR(centre->points[0].x, p[0].x, 1e-4);
        EXPECT_NEAR(centre->points[0].y, p[0].y, 1e-4);
        EXPECT_NEAR(centre->points[1].x, p[1].x, 1e-4);
    }
    // "solid" after another transparency, drawn without colour, takes the last
    // colour's own alpha again.
    setWireTransparency(k_wireSolid);
    const std::vector<QV_Point> p = curve(4);
    RecordingContext again;
    drawCableTube(everywhere, &again, p.data(), 4, nullptr);
    EXPECT_FLOAT_EQ(again.of(RecordingContext::Call::line)[4]->rgba[3], 1.0f);
}

TEST_F(WireDrawTest, SlimIsSevenLinesAndLineIsOnePolylineOfWidthThree)
{
    const std::vector<QV_Point> p = curve(3);
    RecordingContext slim;
    setWireWeight(k_wireSlim);
    drawCableTube(everywhere, &slim, p.data(), 3, &orange);
    EXPECT_EQ(slim.of(RecordingContext::Call::line).size(), 14u);
    EXPECT_EQ(slim.of(RecordingContext::Call::circle).size(), 14u);

    RecordingContext line;
    setWireWeight(k_wireLine);
    drawCableTube(everywhere, &line, p.data(), 3, &orange);
    ASSERT_EQ(line.calls.size(), 1u);
    EXPECT_EQ(line.calls[0].kind, RecordingContext::Call::polyline);
    EXPECT_EQ(line.calls[0].width, 3.0f);
    EXPECT_FALSE(line.calls[0].closed);
    EXPECT_EQ(line.calls[0].points.size(), 3u);
    EXPECT_FLOAT_EQ(line.calls[0].rgba[3], 0.5f);
}

TEST_F(WireDrawTest, HairRaisesAlphaToItsSquareRootOnTinyContext)
{
    setWireWeight(k_wireHair);
    const QV_Point p[2] = {{0, 2.5f}, {8, 2.5f}};
    QV_Context ctx;
    ctx.resize(8, 5);
    ctx.clear();
    drawCableTube(everywhere, &ctx, p, 2, &orange);
    qv_test::dumpContext(ctx, "wire_hair");
    uint32_t raw = 0;
    ctx.getPixel(&raw, 4, 2);
    // alpha 0.5 ("see thru") raised to 0.707: 180 of 255, the line one pixel high.
    EXPECT_EQ(raw >> 24, 180u);
    EXPECT_EQ(raw & 0xffu, 180u); // red 1, premultiplied
    ctx.getPixel(&raw, 4, 1);
    EXPECT_EQ(raw, 0u);

    // Drawn again without colour, the last colour is used and not raised twice.
    RecordingContext again;
    drawCableTube(everywhere, &again, p, 2, nullptr);
    drawCableTube(everywhere, &again, p, 2, nullptr);
    ASSERT_EQ(again.calls.size(), 2u);
    EXPECT_NEAR(again.calls[1].rgba[3], std::sqrt(0.5f), 1e-6);
    EXPECT_FLOAT_EQ(again.calls[1].rgba[0], 1.0f);
}

TEST_F(WireDrawTest, SpanCoversTheSegmentsNearTheRectangleAndCapsOnlyTheEndsItReaches)
{
    // 40 points along y = 100, 10 units apart from x = 0.
    std::vector<QV_Point> p;
    for (int32_t i = 0; i < 40; ++i) p.push_back({10.0f * i, 100.0f});
    struct Case
    {
        QV_Rect rect;
        bool found;
        int32_t first, last;
    };
    for (const Case& k : {Case{{200, 95, 10, 10}, true, 16, 24},   // the middle: grown by 20, one more segment each way
                          Case{{0, 95, 40, 10}, true, 0, 7},       // the start end
                          Case{{350, 95, 40, 10}, true, 31, 39},   // the end: the last point
                          Case{{200, 130, 10, 10}, false, 0, 0},   // away from the cable
                          Case{{100, 60, 20, 20}, true, 6, 15}}) { // 20 above: touching counts
        SCOPED_TRACE(k.rect.x);
        int32_t f = -1, l = -1;
        EXPECT_EQ(findPathSpanNearRect(k.rect, p.data(), 40, &f, &l), k.found);
        if (!k.found) continue;
        EXPECT_EQ(f, k.first);
        EXPECT_EQ(l, k.last);
    }
    // A span under five segments is the whole path.
    int32_t f = -1, l = -1;
    EXPECT_TRUE(findPathSpanNearRect({0, 95, 10, 10}, p.data(), 5, &f, &l));
    EXPECT_EQ(f, 0);
    EXPECT_EQ(l, 4);

    setWireWeight(k_wireThick);
    RecordingContext middle;
    drawCableTube({200, 95, 10, 10}, &middle, p.data(), 40, &orange);
    EXPECT_TRUE(middle.of(RecordingContext::Call::circle).empty());
    const auto lines = middle.of(RecordingContext::Call::line);
    ASSERT_EQ(lines.size(), 8u * 9u);
    EXPECT_NEAR(lines[4]->points[0].x, 160.0f, 1e-4); // starts at the first segment of the span

    RecordingContext start;
    drawCableTube({0, 95, 40, 10}, &start, p.data(), 40, &orange);
    const auto caps = start.of(RecordingContext::Call::circle);
    ASSERT_EQ(caps.size(), 9u);
    for (const auto* c : caps) EXPECT_EQ(c->points[0].x, 0.0f);
}

TEST_F(WireDrawTest, RepeatedPointsTakeTheNeighbouringDirection)
{
    setWireWeight(k_wireThick);
    const QV_Point p[6] = {{10, 10}, {10, 10}, {20, 10}, {20, 10}, {20, 10}, {30, 10}};
    RecordingContext ctx;
    drawCableTube(everywhere, &ctx, p, 6, &orange);
    const auto lines = ctx.of(RecordingContext::Call::line);
    ASSERT_EQ(lines.size(), 45u);
    for (const auto* l : lines)
        for (const QV_Point& q : l->points) {
            ASSERT_TRUE(finite(q));
            // Every line lies across the horizontal cable, within its half width.
            EXPECT_LE(std::fabs(q.y - 10.0f), 4.5f);
        }
    // The outermost line of the first segment is offset, not collapsed.
    EXPECT_NEAR(std::fabs(lines[0]->points[0].y - 10.0f), 4.0f, 1e-4);

    // A path of one repeated point draws a dot, still without NaN.
    const QV_Point dot[3] = {{5, 5}, {5, 5}, {5, 5}};
    RecordingContext still;
    drawCableTube(everywhere, &still, dot, 3, &orange);
    for (const auto& c : still.calls)
        for (const QV_Point& q : c.points) EXPECT_TRUE(finite(q));

    // The shaded body over repeated points paints the tube.
    QV_Context pixels;
    pixels.resize(40, 20);
    pixels.clear();
    drawCableBody(everywhere, &pixels, p, 6, &orange, true, 3);
    uint32_t raw = 0;
    pixels.getPixel(&raw, 20, 10);
    EXPECT_GT(raw >> 24, 0u);
}

TEST_F(WireDrawTest, FlatBodyIsThreeLayersAndShadedBodyOneShadedFill)
{
    const std::vector<QV_Point> p = curve(5);
    setWireTransparency(k_wireXRay);
    RecordingContext flat;
    drawCableBody(everywhere, &flat, p.data(), 5, &orange, false, 3);
    ASSERT_EQ(flat.calls.size(), 3u);
    const auto& dark = flat.calls[0];
    const auto& mid = flat.calls[1];
    const auto& rim = flat.calls[2];
    EXPECT_EQ(dark.kind, RecordingContext::Call::fill);
    EXPECT_EQ(dark.points.size(), 16u); // 2n + 6
    EXPECT_FLOAT_EQ(dark.rgba[0], 0.4f);
    EXPECT_FLOAT_EQ(dark.rgba[3], 0.35f);
    EXPECT_EQ(mid.kind, RecordingContext::Call::fill);
    EXPECT_FLOAT_EQ(mid.rgba[0], 0.8f);
    // The highlight layer sits half a unit up and left: its start tip is at
    // the first point less its half width, moved.
    EXPECT_NEAR(mid.points[0].x, p[0].x - 1.2f * std::cos(std::atan2(p[1].y - p[0].y, 10.0f)) - 0.5f, 1e-3);
    EXPECT_EQ(rim.kind, RecordingContext::Call::polyline);
    EXPECT_TRUE(rim.closed);
    EXPECT_FLOAT_EQ(rim.width, 0.39f);
    EXPECT_NEAR(rim.rgba[0], 0.08f, 1e-6);
    EXPECT_NEAR(rim.rgba[3], 0.8f * 0.35f, 1e-6);

    RecordingContext shaded;
    setWireTransparency(k_wireSolid);
    drawCableBody(everywhere, &shaded, p.data(), 5, &orange, true, 3);
    ASSERT_EQ(shaded.calls.size(), 1u);
    EXPECT_TRUE(shaded.calls[0].shaded);
    EXPECT_FLOAT_EQ(shaded.calls[0].rgba[3], 1.0f);
    // The context's own paint colour comes back.
    EXPECT_EQ(shaded.getPaintColour(), shaded.getSolidColour());
}

TEST_F(WireDrawTest, NaturalWeightDrawsTheFlatBodyDirectly)
{
    setWireWeight(k_wireNatural);
    const std::vector<QV_Point> p = curve(4);
    RecordingContext ctx;
    drawCableTube(everywhere, &ctx, p.data(), 4, &orange);
    ASSERT_EQ(ctx.calls.size(), 3u);
    EXPECT_FALSE(ctx.calls[0].shaded);
    EXPECT_EQ(ctx.calls[0].points.size(), 14u);
}

// The shading of one pixel from the documented formula, for a pixel at
// distance d from a path whose nearest vector is v.
float expectedShade(float channel, float d, QV_Point v, QV_Point P, float W)
{
    const float pi = 3.14159265358979f;
    QV_Point L{P.x - 500, P.y - 1240};
    const float ll = std::hypot(L.x, L.y);
    L = {L.x / ll, L.y / ll};
    if (v.x == 0 && v.y == 0) v = L;
    const float vl = std::hypot(v.x, v.y);
    const QV_Point N{v.x / vl, v.y / vl};
    const float t = std::hypot((N.x + L.x) / 2, (N.y + L.y) / 2);
    const float r = std::clamp(1 - std::min(d, W) / W, 0.0f, 1.0f);
    const float u = std::sin(r * pi / 2);
    const float c = std::max(0.0f, std::cos((1 - r) * pi * (1 - t)));
    const float s6 = std::pow(c, 6.0f);
    float spec = std::pow(s6, 6.0f) * t * t * t;
    if (spec < 0.45f) spec = 0;
    float light = (s6 * 0.35f + u * 0.35f) * 0.95f;
    light = std::min(light, 0.95f) + 0.05f;
    return std::min(channel * light + 0.18f * 0.4f * spec, 1.0f);
}

TEST_F(WireDrawTest, ShaderLightsTheCentreLineGoldenAndDarkensTowardsTheOutline)
{
    const QV_Point path[3] = {{0, 100}, {50, 100}, {100, 100}};
    WireShader shader(path, 3, 2.82f, getWireShading());

    // On the centre line: light = 0.7 x 0.95 + 0.05, high = 0.18 x 0.4.
    QV_Colour c;
    c.setColour(0.5f, 1.0f, 0.0f, 0.6f);
    const QV_Point centre{40, 100};
    shader.processPixel(&centre, &c);
    EXPECT_NEAR(c.red, 0.5f * 0.715f + 0.072f, 1e-5);
    EXPECT_NEAR(c.green, 0.787f, 1e-5);
    EXPECT_NEAR(c.blue, 0.072f, 1e-5);
    EXPECT_FLOAT_EQ(c.alpha, 0.6f);

    struct Case
    {
        QV_Point P;
        float d;
        QV_Point v;
    };
    for (const Case& k : {Case{{40, 101}, 1, {0, 1}},           // inside, below the centre
                          Case{{40, 97}, 3, {0, -3}},           // beyond the outline: u = 0
                          Case{{103, 97}, 4.2426f, {3, -3}}}) { // past the end, across the diagonal
        SCOPED_TRACE(k.P.y);
        c.setColour(0.5f, 0.5f, 0.5f, 1);
        shader.processPixel(&k.P, &c);
        EXPECT_NEAR(c.red, expectedShade(0.5f, k.d, k.v, k.P, 2.82f), 1e-5);
    }
    // A pixel whose vector merely sums to zero is not lit as the centre line.
    c.setColour(0.5f, 0.5f, 0.5f, 1);
    const QV_Point diagonal{103, 97};
    shader.processPixel(&diagonal, &c);
    EXPECT_LT(c.red, 0.2f); // lit as the centre line it would be 0.26

    // Device pixels at scale 2 map back to the path's units.
    WireShader twice(path, 3, 2.82f, getWireShading(), 2.0f);
    c.setColour(0.5f, 1.0f, 0.0f, 1);
    const QV_Point device{80, 200};
    twice.processPixel(&device, &c);
    EXPECT_NEAR(c.red, 0.4295f, 1e-5);
}

TEST_F(WireDrawTest, ShadingValuesAreFourPropertiesWrittenOnlyWhenChanged)
{
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t n = addWireShadingDescriptors(list, 3);
    ASSERT_EQ(n, 7);
    const char* names[4] = {"AmbientLightOffset", "Roundness", "LightNShadow", "HighLight"};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(list[3 + i].name, names[i]);
        EXPECT_EQ(list[3 + i].type, QV_PROPERTY_FLOAT);
        EXPECT_FALSE(isPropertyToBeWritten(list[3 + i]));
    }
    EXPECT_TRUE(applyPropertyText(list + 3, 4, "Roundness", "0.5"));
    EXPECT_FLOAT_EQ(getWireShading().roundness, 0.5f);
    EXPECT_TRUE(isPropertyToBeWritten(list[4]));
    char text[32];
    formatPropertyValue(list[4], text, sizeof text);
    EXPECT_STREQ(text, "0.50");
    // A full list takes no more.
    EXPECT_EQ(addWireShadingDescriptors(list, k_maxPropertyDescriptors - 2), k_maxPropertyDescriptors - 2);
}

} // namespace
