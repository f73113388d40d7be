// The graphic control: its image drawn unprocessed and centred at the
// constructor values, the menu ids, the wheel's steps and limits, the
// "blendMode" setup line and the cellular seed taken from the float's bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../render/RenderTestUtil.h"
#include "ViewManFixture.h"
#include "controls/QV_ViewGraphicControl.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Graphic.h"
#include "support/LogCapture.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;
using namespace render_test;

namespace {

// An 8 x 6 image of one opaque colour, drawn pixel by pixel.
class SolidImage : public QV_Graphic
{
public:
    // No source and no frames are passed. The image reports a fixed 8 x 6 size and draws without
    // any file.
    SolidImage() : QV_Graphic(nullptr, 0) {}
    float getWidth() override { return 8; }
    float getHeight() override { return 6; }
    // Frame drawing ignores the frame values and colours and draws the single image, so any frame
    // the control asks for gives the same pixels.
    void drawFrame(QV_Context* context, const QV_Rect& rect, float, float, float, QV_Colour*, QV_Colour*) override
    {
        draw(context, rect);
    }
    void draw(QV_Context* context, const QV_Rect& rect) override
    {
        // Writes each pixel with setPixel instead of blending, so the target holds exactly this
        // colour wherever the image lands.
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x)
                context->setPixel(static_cast<int32_t>(rect.x) + x, static_cast<int32_t>(rect.y) + y,
                                  rgba(200, 40, 90, 255));
    }
};

class GraphicControlTest : public ViewManFixture
{
public:
    // addControl builds a control by type name. dynamic_cast yields nullptr if the factory made
    // another type, and EXPECT_NE reports that while the pointer is still returned.
    QV_ViewGraphicControl* make(const QV_Rect& r = {0, 0, 20, 20})
    {
        auto* g = dynamic_cast<QV_ViewGraphicControl*>(addControl("GraphicControl", r));
        EXPECT_NE(g, nullptr);
        return g;
    }
};

std::string setupTextOf(QV_ViewControl* control)
{
    char* buffer = nullptr;
    size_t size = 0;
    // The malloc'd buffer is complete only after fclose. Its contents are copied into the string
    // and the buffer is then freed.
    FILE* f = open_memstream(&buffer, &size);
    control->writeSetupText(f);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

} // namespace

TEST_F(GraphicControlTest, ConstructorValuesDrawTheImageUnprocessedAndCentred)
{
    QV_ViewGraphicControl* g = make();
    SolidImage image;
    g->setGraphic(&image, 1);
    QV_Context target;
    target.resize(20, 20);
    target.clear();
    g->draw(&target);
    qv_test::dumpContext(target, "graphic_control_centred");
    // 8 x 6 centred in 20 x 20: columns 6..13, rows 7..12.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= 6 && x < 14 && y >= 7 && y < 13;
            // Exact equality with the source colour shows that no blending, tint or scaling was
            // applied. Every pixel outside the image stays at the cleared 0.
            ASSERT_EQ(pixelAt(target, x, y), inside ? rgba(200, 40, 90, 255) : 0u) << x << "," << y;
        }
    // Clears the graphic before the local image goes out of scope.
    g->setGraphic(nullptr, 1);
}

TEST_F(GraphicControlTest, WorleySeedIsTheFloatsBitPattern)
{
    QV_ViewGraphicControl* g = make();
    SolidImage image;
    g->setGraphic(&image, 1);
    // Parameter 8 holds the seed as a float. 1.5 is binary 1.1 times 2 to the power 0, so IEEE 754
    // single precision stores exponent 127 (0x3F800000) plus the top mantissa bit (0x400000),
    // which gives 0x3FC00000. The log must show that value as a decimal integer.
    g->parameter(8) = 1.5f;
    QV_Context target;
    target.resize(20, 20);
    LogCapture log;
    g->draw(&target);
    EXPECT_TRUE(LogCapture::has("seed " + std::to_string(0x3FC00000)));
    g->setGraphic(nullptr, 1);
}

TEST_F(GraphicControlTest, MenuIdsPickParameterBlendModeAndScaleAlgorithm)
{
    QV_ViewGraphicControl* g = make();
    // The high 16 bits choose the setting: 50 plus n selects parameter n, 100 plus n sets blend
    // mode n, and 200 plus n sets scale algorithm n. Settings carry over between cases, so
    // blendMode stays 10 through both scale cases.
    const struct
    {
        int32_t id;
        int32_t selected, blendMode, scaleAlgorithm;
    } cases[] = {{(57 << 16) | 5, 7, 1, 2},   {(50 << 16) | 5, 0, 1, 2},   {(102 << 16) | 5, 0, 2, 2},
                 {(110 << 16) | 5, 0, 10, 2}, {(200 << 16) | 5, 0, 10, 0}, {(207 << 16) | 5, 0, 10, 7},
                 {(100 << 16) | 5, 0, 0, 7}};
    for (const auto& k : cases) {
        QV_MenuItem item{"entry", 0, k.id, nullptr, nullptr};
        EXPECT_TRUE(g->performMenu({0, 0}, 0, 1, &item));
        EXPECT_EQ(g->selected, k.selected) << std::hex << k.id;
        EXPECT_EQ(g->blendMode, k.blendMode) << std::hex << k.id;
        EXPECT_EQ(g->scaleAlgorithm, k.scaleAlgorithm) << std::hex << k.id;
    }
    QV_MenuItem own{"entry", 0, 5, nullptr, nullptr};
    // An item with no high part under the marker 0x7FFFFFFF, and a call with no item, are both
    // still reported as handled.
    EXPECT_TRUE(g->performMenu({0, 0}, 0x7FFFFFFF, 1, &own));
    EXPECT_TRUE(g->performMenu({0, 0}, 0, 0, nullptr));
    EXPECT_EQ(setupTextOf(g).find("blendMode"), std::string::npos) << "\"selected\" (0) is not written";
}

TEST_F(GraphicControlTest, WheelStepsAndClamps)
{
    QV_ViewGraphicControl* g = make();
    g->selected = 7; // perlinN, whole octaves 0..8
    // Twelve steps up go past the range, which shows the value stops at 8. One step down gives 7,
    // so the steps are whole numbers.
    for (int32_t i = 0; i < 12; ++i) g->mouseWheel(1, 0);
    EXPECT_EQ(g->parameter(7), 8.0f);
    g->mouseWheel(-1, 0);
    EXPECT_EQ(g->parameter(7), 7.0f);
    for (int32_t i = 0; i < 12; ++i) g->mouseWheel(-1, 0);
    EXPECT_EQ(g->parameter(7), 0.0f);
    g->selected = 0; // scale 0.1..5 by 0.1
    for (int32_t i = 0; i < 20; ++i) g->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(g->parameter(0), 0.1f);
    LogCapture log;
    // Starting from the lower limit 0.1, one step up logs the new value with one decimal.
    g->mouseWheel(1, 0);
    EXPECT_TRUE(LogCapture::has("scale: 0.2"));
}

TEST_F(GraphicControlTest, BlendModeLineRoundTripsAndUnknownNamesKeepTheMode)
{
    QV_ViewGraphicControl* g = make();
    g->setProperty("blendMode", 0, "difference");
    EXPECT_EQ(g->blendMode, QV_BLEND_DIFFERENCE);
    const std::string text = setupTextOf(g);
    EXPECT_NE(text.find("name='blendMode' id='0' value='difference'"), std::string::npos) << text;
    // An unknown name is ignored, and the earlier mode stays.
    g->setProperty("blendMode", 0, "sparkle");
    EXPECT_EQ(g->blendMode, QV_BLEND_DIFFERENCE);
    QV_Context target;
    target.resize(20, 20);
    g->draw(&target); // no image: the background only, nothing to crash on
}
