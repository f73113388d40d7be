// The data graph: its three sources and their block checks, the meter split,
// the trail modes' pixel rules, the mode menu and the timer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "WidgetFixture.h"
#include "editors/QV_View_DataGraph.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Adds block parameters of several capacities and two meter parameters to the fixture. It also
// provides helpers that write raw bytes into a parameter's value block and count coloured pixels
// in a graph's trace picture.
class DataGraphTest : public WidgetFixture
{
public:
    // For the block rows, the sixth field matches the byte capacity the tests rely on: 520, 128,
    // 512, 100, 8200 and 64.
    std::vector<FakeParameter> extraParameters() const override
    {
        // The base rows come first, so the fixture's own parameters stay in place and these rows
        // are appended after them.
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        rows.insert(rows.end(), {
                                    {"WMod", "Plot520", "Plot", k_complexBinary, 0, 520, 0},
                                    {"WMod", "Plot128", "EqPlot", k_complexBinary, 0, 128, 0},
                                    {"WMod", "Scope", "Scope", k_complexBinary, 0, 512, 0},
                                    {"WMod", "Scope100", "ShortScope", k_complexBinary, 0, 100, 0},
                                    {"WMod", "Spec", "Spectrum", k_complex, 0, 8200, 0},
                                    {"WMod", "Spec64", "SmallSpectrum", k_complex, 0, 64, 0},
                                    {"WMod", "Level", "Level", k_meter, -140, 40, -24},
                                    {"WMod", "Update", "Update", k_meter, 0, 1, 1},
                                });
        return rows;
    }

protected:
    // Every graph sits at y 10, and x defaults to 10. The label test depends on that x, because it
    // treats columns 10 up to 10 + width as the graph.
    QV_View_DataGraph* addGraph(float width = 128, float height = 128, float x = 10)
    {
        return static_cast<QV_View_DataGraph*>(addControl("DataGraph", {x, 10, width, height}));
    }
    // Returns the fake host's storage for the parameter. Writes go straight into it and notify
    // nothing, so the graph only sees them on its next render or timer tick.
    uint8_t* block(const char* shortName) { return static_cast<uint8_t*>(fake->getParameterValue(param(shortName))); }
    // The header is two 32-bit words, the curve count and then the points per curve, and the
    // floats follow from byte 8. For example, {0.2, 0.8} with 1 and 2 writes 16 bytes. Nothing
    // checks the capacity, so callers keep 8 + 4 × floats within the block.
    void writeWords(const char* shortName, const std::vector<float>& floats, int32_t c, int32_t n)
    {
        uint8_t* b = block(shortName);
        std::memcpy(b, &c, 4);
        std::memcpy(b + 4, &n, 4);
        if (!floats.empty()) std::memcpy(b + 8, floats.data(), floats.size() * 4);
    }
    // The header holds the FFT size as an integer and then the sample rate as a float.
    void writeSpectrum(int32_t size, float rate)
    {
        uint8_t* b = block("Spec");
        std::memset(b, 0, 8200);
        std::memcpy(b, &size, 4);
        std::memcpy(b + 4, &rate, 4);
        // Words 2 to 2049 fill bytes 8 to 8199, so with the header the whole 8200-byte block is
        // written.
        for (int32_t w = 2; w < 2050; ++w) {
            const float v = 2048.0f * 0.1f;
            std::memcpy(b + 4 * w, &v, 4);
        }
    }
    // Pixels of the trace picture whose red or green byte dominates.
    static void countColours(QV_AGG_Context* picture, int* reds, int* greens)
    {
        *reds = *greens = 0;
        // Pixels are 4 bytes each, and the stride is counted in pixels, hence 4 × (y × stride +
        // x).
        for (int32_t y = 0; y < picture->getHeight(); ++y)
            for (int32_t x = 0; x < picture->getWidth(); ++x) {
                const uint8_t* px = picture->getPixels() + 4 * (y * picture->getStride() + x);
                // Pixels with alpha below 64 are skipped as too faint to count.
                if (px[3] < 64) continue;
                // Byte 0 is red and byte 1 green. A pixel with equal red and green counts as
                // neither.
                if (px[0] > px[1]) ++*reds;
                if (px[1] > px[0]) ++*greens;
            }
    }
};

// Each case renders twice. This checks both the accepted point count and that a refused block logs
// once, not once per render.
TEST_F(DataGraphTest, CurvesBlocksAreCheckedBeforeTheyAreRead)
{
    struct Case
    {
        const char* parameter;
        // Both counts go into the header words. An accepted block gives curves × perCurve points,
        // for example 2 × 15 = 30.
        int32_t curves, perCurve;
        int32_t points; // 0: rejected
    };
    // In the last case the product, 65536 × 65536, wraps to 0 in 32-bit arithmetic.
    const Case cases[] = {
        {"Plot520", 2, 64, 128},  // the voice filter's magnitude and phase
        {"Plot520", 1, 2, 2},     // the smallest curve
        {"Plot520", 2, 65, 0},    // 8 + 520 bytes overrun the capacity
        {"Plot520", 1, 1, 0},     // one point divides by n - 1
        {"Plot520", 1000, 2, 0},  // more than 1024 points
        {"Plot520", 0, 10, 0},    // no curve
        {"Plot520", -1, -600, 0}, // negative counts whose product looks fine
        {"Plot128", 2, 15, 30},   // the equalisers' 128 bytes hold 30 floats
        {"Plot128", 2, 16, 0},    // 32 floats do not fit: nothing drawn
        {"Plot520", 1 << 16, 1 << 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " " + std::to_string(c.curves) + " x " + std::to_string(c.perCurve));
        QV_View_DataGraph* graph = addGraph();
        ASSERT_TRUE(bind(graph, "DataGraph Value", c.parameter));
        // At most 128 floats are written, because 8 + 128 × 4 = 520 fills Plot520. Rejected cases
        // write no floats, only the header.
        writeWords(c.parameter, std::vector<float>(size_t(std::max(0, std::min(c.points, 128))), 0.5f), c.curves,
                   c.perCurve);
        // A capture is made per case, so the log count covers only this case's two renders.
        LogCapture log;
        graph->renderTrace();
        graph->renderTrace();
        EXPECT_EQ(graph->numPoints, c.points);
        EXPECT_EQ(LogCapture::count("curves block"), c.points ? 0 : 1) << "a failing block logs once";
        // Rejected blocks are drawn too, so drawing a graph with no points goes through the window
        // context as well.
        QV_Context* window = viewMan->getContext();
        graph->draw(window);
    }
}

// The generator is seeded, so the same 300 mutations repeat on every run. Each round overwrites
// one random byte of the 520, and every point must stay within the count limit and the 100-pixel
// height.
TEST_F(DataGraphTest, MutatedCurvesBlocksNeverReadOrDrawOutsideTheirBounds)
{
    QV_View_DataGraph* graph = addGraph(200, 100);
    ASSERT_TRUE(bind(graph, "DataGraph Value", "Plot520"));
    QV_Colour value(nullptr, "v", 0xff0000ffu), value2(nullptr, "v2", 0x00ff00ffu);
    graph->setColour(&value, QV_View_DataGraph::k_value);
    graph->setColour(&value2, QV_View_DataGraph::k_value2);
    std::mt19937 random(59);
    uint8_t* b = block("Plot520");
    // 2 curves × 64 points is 128 floats, which fills 8 + 512 = 520 bytes.
    const int32_t header[2] = {2, 64};
    std::memcpy(b, header, 8);
    for (int round = 0; round < 300; ++round) {
        const int32_t at = int32_t(random() % 520);
        b[at] = uint8_t(random());
        // Every 50th round the valid header is restored after that round's mutation, so
        // well-formed headers with garbage floats are rendered too.
        if (round % 50 == 0) std::memcpy(b, header, 8);
        graph->renderTrace();
        ASSERT_LE(graph->numPoints, QV_View_DataGraph::k_maxPoints);
        for (int32_t i = 0; i < graph->numPoints; ++i) {
            ASSERT_TRUE(graph->points[i].y >= 0.0f && graph->points[i].y <= 100.0f) << "point " << i;
        }
    }
}

TEST_F(DataGraphTest, MeterSplitsTheCurveIntoItsTwoColours)
{
    struct Case
    {
        float level;
        int32_t split;
        bool red, green;
    };
    // min dB -24, range 48: the level's place on that scale splits 64 points.
    const Case cases[] = {{-24.0f, 0, false, true}, {0.0f, 32, true, true}, {24.0f, 64, true, false}};
    // Points before the split draw in value (red), and the rest in value2 (green). At 0 dB, (0 +
    // 24) / 48 × 64 = 32 points of each colour.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        QV_View_DataGraph* graph = addGraph(128, 64);
        QV_Colour value(nullptr, "v", 0xff0000ffu), value2(nullptr, "v2", 0x00ff00ffu);
        graph->setColour(&value, QV_View_DataGraph::k_value);
        graph->setColour(&value2, QV_View_DataGraph::k_value2);
        ASSERT_TRUE(bind(graph, "DataGraph Value", "Plot520"));
        ASSERT_TRUE(bind(graph, "Meter Value", "Level"));
        std::vector<float> ramp(64);
        // The ramp runs from 0 to 1, so every point has its own height.
        for (int32_t k = 0; k < 64; ++k) ramp[size_t(k)] = float(k) / 63.0f;
        writeWords("Plot520", ramp, 1, 64);
        fake->setFloatSilently(param("Level"), c.level);
        // The timer runs first so that the level just set reaches the graph before the trace is
        // rendered.
        graph->timer();
        graph->renderTrace();
        EXPECT_EQ(graph->meterSplit, c.split);
        int reds = 0, greens = 0;
        ASSERT_NE(graph->tracePicture, nullptr);
        countColours(graph->tracePicture, &reds, &greens);
        EXPECT_EQ(reds > 0, c.red);
        EXPECT_EQ(greens > 0, c.green);
        // The colours are locals of this loop body, so the graph's pointers to them are cleared
        // before they go out of scope.
        graph->setColour(nullptr, QV_View_DataGraph::k_value);
        graph->setColour(nullptr, QV_View_DataGraph::k_value2);
    }
}

TEST_F(DataGraphTest, DoUpdateAtZeroFreezesTheTraceWhileTheMeterStillCounts)
{
    QV_View_DataGraph* graph = addGraph(64, 64);
    QV_Colour value(nullptr, "v", 0xff0000ffu);
    graph->setColour(&value, QV_View_DataGraph::k_value);
    ASSERT_TRUE(bind(graph, "DataGraph Value", "Plot520"));
    ASSERT_TRUE(bind(graph, "DoUpdate", "Update"));
    ASSERT_TRUE(bind(graph, "Meter Value", "Level"));
    writeWords("Plot520", {0.2f, 0.2f}, 1, 2);
    // With Update at 1, one timer tick is enough to render the trace, which is why the points are
    // read straight after.
    fake->setFloatSilently(param("Update"), 1.0f);
    graph->timer();
    ASSERT_EQ(graph->numPoints, 2);
    const float yBefore = graph->points[0].y;

    fake->setFloatSilently(param("Update"), 0.0f);
    writeWords("Plot520", {0.9f, 0.9f}, 1, 2);
    fake->setFloatSilently(param("Level"), 12.0f);
    // Four ticks with Update at 0 show that the freeze lasts and is not a one-tick skip.
    for (int i = 0; i < 4; ++i) graph->timer();
    EXPECT_EQ(graph->points[0].y, yBefore) << "the trace stands still";
    EXPECT_FLOAT_EQ(graph->meterLevel, 12.0f) << "the meter is still followed";

    fake->setFloatSilently(param("Update"), 1.0f);
    graph->timer();
    EXPECT_NE(graph->points[0].y, yBefore);
}

// Scope100 holds 100 bytes, fewer than the 512 samples read, so it is refused and logged.
TEST_F(DataGraphTest, OscilloscopeNeedsItsFullBlock)
{
    QV_View_DataGraph* graph = addGraph(132, 255);
    ASSERT_TRUE(bind(graph, "Oscilloscope", "Scope100"));
    LogCapture log;
    graph->renderTrace();
    EXPECT_EQ(graph->numPoints, 0);
    EXPECT_EQ(LogCapture::count("oscilloscope block"), 1);

    // The graph is 515 wide. Point i lands at x 2 + i, so the 512 points span x 2 to 513.
    QV_View_DataGraph* good = addGraph(515, 255);
    ASSERT_TRUE(bind(good, "Oscilloscope", "Scope"));
    // Sample 255 maps to the top row (y 0), and sample 0 maps to the bottom (y 255) of this
    // 255-pixel-high graph.
    block("Scope")[0] = 255;
    block("Scope")[511] = 0;
    good->renderTrace();
    ASSERT_EQ(good->numPoints, 512);
    EXPECT_FLOAT_EQ(good->points[0].x, 2.0f);
    EXPECT_FLOAT_EQ(good->points[0].y, 0.0f);
    EXPECT_NEAR(good->points[511].x, 2.0f + 511.0f, 1e-3f);
    EXPECT_FLOAT_EQ(good->points[511].y, 255.0f);
}

TEST_F(DataGraphTest, SpectrumMarksRangeAndFallbacks)
{
    {
        SCOPED_TRACE("marks: one per 23 pixels");
        // Marks come one per 23 pixels with a cap of 32. A width of 128 gives 5, 736 gives 32, and
        // 2000 would give 86, so it gets the cap of 32.
        for (auto [width, marks] : {std::pair{128.0f, 5}, std::pair{736.0f, 32}, std::pair{2000.0f, 32}}) {
            QV_View_DataGraph* graph = addGraph(width, 100);
            ASSERT_TRUE(bind(graph, "Plain Spectrum", "Spec"));
            writeSpectrum(2048, 44100.0f);
            graph->renderTrace();
            EXPECT_EQ(graph->numMarks, marks) << width;
            EXPECT_EQ(graph->numPoints, std::min(int32_t(width), 1024));
        }
    }
    {
        // 32000 Hz brings highestHz down to 16000, half the rate. A later 48000 Hz block does not
        // raise it again.
        SCOPED_TRACE("a 32000 Hz block lowers the top for good");
        QV_View_DataGraph* graph = addGraph(128, 100);
        ASSERT_TRUE(bind(graph, "Plain Spectrum", "Spec"));
        writeSpectrum(2048, 32000.0f);
        graph->renderTrace();
        EXPECT_FLOAT_EQ(graph->highestHz, 16000.0f);
        writeSpectrum(2048, 48000.0f);
        graph->renderTrace();
        EXPECT_FLOAT_EQ(graph->highestHz, 16000.0f);
    }
    {
        // Each bad size logs once over two renders and is drawn flat.
        SCOPED_TRACE("FFT sizes that are no power of two up to 2048 fall back to a flat spectrum");
        for (int32_t size : {0, 3, 4096, -2048}) {
            QV_View_DataGraph* graph = addGraph(128, 100);
            ASSERT_TRUE(bind(graph, "Plain Spectrum", "Spec"));
            writeSpectrum(size, 44100.0f);
            LogCapture log;
            graph->renderTrace();
            graph->renderTrace();
            EXPECT_EQ(LogCapture::count("FFT size"), 1) << size;
            ASSERT_EQ(graph->numPoints, 128);
            // powerToDb(0.5) is about -6.04, so point 64 sits at about 91 / 48 × 30.04 - 9 ≈
            // 47.95.
            const float flat = QV_View_DataGraph::powerToDb(0.5f);
            const float s = (100.0f - 9.0f) / 48.0f;
            EXPECT_NEAR(graph->points[64].y, s * (-24.0f + 48.0f - flat) - 9.0f, 1e-3f);
        }
    }
    {
        SCOPED_TRACE("a spectrum parameter of another capacity is refused");
        QV_View_DataGraph* graph = addGraph();
        LogCapture log;
        EXPECT_FALSE(bind(graph, "Plain Spectrum", "Spec64"));
        EXPECT_TRUE(LogCapture::has("Param 3 / SmallSpectrum is wrong type"));
    }
}

TEST_F(DataGraphTest, FrequencyLabelsStayOnTheGraph)
{
    QV_Colour marks(nullptr, "marks", 0xffffffffu);
    // A width of 60 is narrower than the labels would need. Only columns are checked; rows outside
    // the graph are not.
    for (float width : {60.0f, 128.0f, 200.0f, 300.0f, 736.0f}) {
        QV_View_DataGraph* graph = addGraph(width, 100);
        ASSERT_TRUE(bind(graph, "Plain Spectrum", "Spec"));
        graph->setColour(&marks, QV_View_DataGraph::k_marks);
        writeSpectrum(2048, 44100.0f);
        graph->renderTrace();
        // The offscreen context is owned by the unique_ptr and is freed at the end of each width.
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 800, 140}));
        context->clear();
        graph->drawScale(context.get());
        int32_t outside = 0;
        for (int32_t y = 0; y < 140; ++y)
            for (int32_t x = 0; x < 800; ++x) {
                if (x >= 10 && x < 10 + int32_t(width)) continue;
                uint32_t pixel = 0;
                if (*context->getPixel(&pixel, x, y) != 0) ++outside;
            }
        EXPECT_EQ(outside, 0) << width;
        // The graph holds a pointer to the colour, so it is cleared before the test ends and the
        // colour is destroyed.
        graph->setColour(nullptr, QV_View_DataGraph::k_marks);
    }
}

// The scale's labels round to the nearest hertz, tenth of a kilohertz and
// decibel, as the value readouts do.
TEST_F(DataGraphTest, ScaleLabelsRoundToTheNearest)
{
    // Records the texts drawn; text is one pixel per character wide.
    struct Texts : QV_Context
    {
        // Taking one pixel per character makes label fitting depend only on the text length.
        float getTextWidth(const char* text) override { return float(std::strlen(text)); }
        // Only the label strings are recorded, in the order they are drawn.
        void drawText(const char* text, const QV_Rect&, int32_t, int32_t) override { drawn.emplace_back(text); }
        std::vector<std::string> drawn;
    };
    QV_Colour marks(nullptr, "marks", 0xffffffffu);
    QV_View_DataGraph* graph = addGraph(400, 300);
    ASSERT_TRUE(bind(graph, "Plain Spectrum", "Spec"));
    graph->setColour(&marks, QV_View_DataGraph::k_marks);
    struct Mark
    {
        float hz;
        const char* label;
    };
    const Mark cases[] = {{487.6f, "488"},   {487.4f, "487"},   {999.7f, "1.0k"},   {1987.0f, "2.0k"},
                          {1250.0f, "1.3k"}, {1240.0f, "1.2k"}, {12960.0f, "13.0k"}};
    // The marks are set by hand, without rendering, so exact frequencies can be chosen.
    graph->numMarks = 0;
    for (const Mark& m : cases) {
        // The columns are 0, 20, 40 and so on, 20 pixels apart.
        graph->markColumns[graph->numMarks] = 20 * graph->numMarks;
        graph->markFrequencies[graph->numMarks++] = m.hz;
    }
    // The labels are drawn top down: +22.5 gives "+23" and -7.5 gives "-8", so halves round away
    // from zero. The frequency labels come before the dB labels.
    graph->rangeDb = 60.0f; // lines every 7.5 dB
    Texts texts;
    graph->drawScale(&texts);
    std::vector<std::string> expected;
    for (const Mark& m : cases) expected.emplace_back(m.label);
    for (const char* db : {"+30", "+23", "+15", "+8", "0", "-8", "-15", "-23"}) expected.emplace_back(db);
    EXPECT_EQ(texts.drawn, expected);
}

TEST(DataGraphLevels, DbFollowsTheFastLogarithm)
{
    struct Case
    {
        float power, log2;
    };
    // The second field is the expected result divided by 6.0377364. It is exact at powers of four
    // (4 gives 1, 2^20 gives 10) but not at 2, where 0.4951 × 6.0377364 ≈ 2.99.
    const Case cases[] = {{1.0f, 0.0f}, {4.0f, 1.0f}, {0.25f, -1.0f}, {1024.0f * 1024.0f, 10.0f}, {2.0f, 0.4951f}};
    for (const Case& c : cases)
        EXPECT_NEAR(QV_View_DataGraph::powerToDb(c.power), 6.0377364f * c.log2, 1e-3f) << c.power;
    // Tiny powers, zero and NaN all floor at -120 dB.
    EXPECT_EQ(QV_View_DataGraph::powerToDb(1e-12f), -120.0f);
    EXPECT_EQ(QV_View_DataGraph::powerToDb(0.0f), -120.0f);
    EXPECT_EQ(QV_View_DataGraph::powerToDb(std::nanf("")), -120.0f);
}

TEST(DataGraphTrails, EachModeRewritesPixelsByItsRule)
{
    struct Case
    {
        int32_t mode;
        int32_t x, y;       // the pixel looked at
        uint8_t r, g, b, a; // what it becomes
    };
    // Every pixel starts as R 200, G 160, B 40, A 255 (a 4 x 4 picture, so that
    // "wind" has a pixel two up and two left of another).
    const Case cases[] = {
        {2, 1, 1, 224, 100, 28, 224}, // glow: A 255 x 225 >> 8
        {3, 1, 1, 229, 112, 28, 229}, // fire: A 255 x 230 >> 8, G 160 x 180 >> 8
        {4, 2, 0, 179, 125, 0, 229},  // wind: from (0, 2)
        {4, 1, 0, 0, 0, 0, 0},        // wind: nothing left of column 0
        {4, 0, 1, 0, 0, 0, 0},        // wind: the left column is cleared
        {4, 2, 3, 0, 0, 0, 0},        // wind: the bottom row is cleared
        {4, 3, 0, 200, 160, 40, 255}, // wind: the right column stays
        {1, 1, 1, 200, 160, 40, 255}, // fast: no rule (the picture is cleared instead)
    };
    // Each case starts from a fresh picture filled with one colour, so only the mode under test
    // changes the pixel looked at.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        QV_AGG_Context picture(4, 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                uint8_t* px = picture.getPixels() + 4 * (y * picture.getStride() + x);
                px[0] = 200, px[1] = 160, px[2] = 40, px[3] = 255;
            }
        QV_View_DataGraph::applyTrailPixels(&picture, c.mode);
        const uint8_t* px = picture.getPixels() + 4 * (c.y * picture.getStride() + c.x);
        // The bytes are compared as ints, so a failure prints numbers and not characters.
        EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{c.r, c.g, c.b, c.a}));
    }
}

// Every pixel of "wind" comes from the picture as it was, two columns left
// and two rows down, whatever order the pixels are rewritten in.
TEST(DataGraphTrails, WindReadsThePictureAsItWas)
{
    // Each pixel gets a distinct value, so a read from an already rewritten pixel would not match
    // the copy kept in before.
    constexpr int32_t w = 7, h = 6;
    QV_AGG_Context picture(w, h);
    const auto at = [&](int32_t x, int32_t y) { return picture.getPixels() + 4 * (y * picture.getStride() + x); };
    std::vector<uint8_t> before;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // For example, pixel (3, 1) starts as {31, 193, 3, 245}.
            const uint8_t v[4] = {uint8_t(10 * x + y), uint8_t(200 - 7 * y), uint8_t(x), uint8_t(255 - 3 * x - y)};
            std::memcpy(at(x, y), v, 4);
            before.insert(before.end(), v, v + 4);
        }
    QV_View_DataGraph::applyTrailPixels(&picture, 4);
    // Rows 0 to 3 read rows 2 to 5. Columns 2 to 5 read columns 0 to 3, and the right column,
    // which stays unchanged, is left out.
    for (int32_t y = 0; y <= h - 3; ++y)
        for (int32_t x = 2; x <= w - 2; ++x) {
            // before is packed at w pixels per row, while the picture is addressed through its
            // stride.
            const uint8_t* from = &before[size_t(4 * ((y + 2) * w + x - 2))];
            const uint8_t* px = at(x, y);
            // The expected pixel is R × 230 >> 8, G × 200 >> 8, B 0 and A × 230 >> 8, as in the
            // wind case above.
            EXPECT_EQ(std::vector<int>(px, px + 4),
                      (std::vector<int>{(from[0] * 230) >> 8, (from[1] * 200) >> 8, 0, (from[3] * 230) >> 8}))
                << x << "," << y;
        }
}

// A graph with an opaque background repaints it without clearing its
// picture first: after a resize it still draws what a new graph draws.
TEST_F(DataGraphTest, OpaqueBackgroundAfterAResizeDrawsAsANewGraph)
{
    QV_Colour grey(nullptr, "grey", 0x404040ffu);
    QV_Colour white(nullptr, "white", 0xffffffffu);
    writeWords("Plot520", {0.2f, 0.8f}, 1, 2);
    // Draws twice and returns every byte of the context: stride × height pixels of 4 bytes.
    const auto drawn = [&](QV_View_DataGraph* graph) {
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 200}));
        context->clear();
        graph->draw(context.get()); // the first draw makes the pictures
        context->clear();
        graph->draw(context.get());
        return std::vector<uint8_t>(context->getPixels(),
                                    context->getPixels() + 4 * context->getStride() * context->getHeight());
    };
    QV_View_DataGraph* resized = addGraph(128, 100);
    QV_View_DataGraph* fresh = addGraph(96, 80);
    for (QV_View_DataGraph* graph : {resized, fresh}) {
        graph->colours[QV_View_DataGraph::k_background] = &grey;
        graph->colours[QV_View_DataGraph::k_value] = &white;
        ASSERT_TRUE(bind(graph, "DataGraph Value", "Plot520"));
    }
    // The first draw builds the resized graph's pictures at 128 × 100, before its bounds shrink to
    // match the fresh graph.
    drawn(resized);
    *resized->getBounds() = *fresh->getBounds();
    // The bounds are written directly through the pointer, so boundsChanged must be called for the
    // graph to see the new size.
    resized->boundsChanged();
    EXPECT_EQ(drawn(resized), drawn(fresh));
    for (QV_View_DataGraph* graph : {resized, fresh}) graph->colours[0] = graph->colours[2] = nullptr;
}

TEST_F(DataGraphTest, ModeMenuOffersTrailsOnlyWithTheOscilloscope)
{
    QV_View_DataGraph* plain = addGraph();
    ASSERT_TRUE(bind(plain, "DataGraph Value", "Plot520"));
    menus.wanted = "eco";
    // A secondary press opens the mode menu, and menus.wanted chooses the entry.
    plain->mouseDown({50, 50}, k_modSecondary);
    ASSERT_EQ(menus.entries().size(), 3u);
    EXPECT_EQ(menus.entries()[2].text, "glow");
    EXPECT_EQ(QV_View_DataGraph::graphMode, 0);
    EXPECT_STREQ(viewMan->getPreference("DataGraph", "Graph Mode", 0), "eco");

    QV_View_DataGraph* scope = addGraph(128, 128, 200);
    ASSERT_TRUE(bind(scope, "Oscilloscope", "Scope"));
    menus.wanted = "wind";
    scope->mouseDown({250, 50}, k_modSecondary);
    ASSERT_EQ(menus.entries().size(), 5u);
    EXPECT_TRUE(menus.entries()[0].checked) << "the current mode is checked";
    // Choosing wind sets mode 4, the same number the trail rules use for wind.
    EXPECT_EQ(QV_View_DataGraph::graphMode, 4);
    // graphMode is a static shared by every graph, so it is set back to glow, mode 2, together
    // with the stored preference.
    QV_View_DataGraph::graphMode = 2;
    viewMan->setPreference("DataGraph", "Graph Mode", "glow", 0, 0, false);
}

} // namespace
