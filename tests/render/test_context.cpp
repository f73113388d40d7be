/*
 * Checks the defaults of QV_Context and its buffer resizing, bounds-checked and clamped pixel
 * access, blend-mode setting, paint, solid and tint colours, clip stack, light and primitive
 * registries, and font pixel size. TextContext and DrawnLine come from RenderTestUtil. The tests
 * read the recorded lines to check what fitText and drawTextWrapped produce.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GuiLogCapture.h"
#include "RenderTestUtil.h"

using namespace render_test;

namespace {

TEST(ContextTest, ConstructionState)
{
    QV_Context c;
    EXPECT_EQ(c.getPixels(), nullptr);
    EXPECT_EQ(c.getBlendMode(), 1);
    EXPECT_FLOAT_EQ(c.getScale(), 1.0f);
    EXPECT_FLOAT_EQ(c.getFontSize(), 9.0f);
    EXPECT_STREQ(c.getName(), "Context");
    EXPECT_EQ(c.getPaintColour(), nullptr);
    uint32_t p = 5;
    // With no buffer, getPixel writes 0 to the output.
    c.getPixel(&p, 0, 0);
    EXPECT_EQ(p, 0u);
    c.setPixel(0, 0, 1); // nothing without a buffer
    c.clear();
}

TEST(ContextTest, ResizeKeepsOrReplacesTheBuffer)
{
    QV_Context c;
    c.resize(100, 100);
    ASSERT_NE(c.getPixels(), nullptr);
    c.setPixel(3, 0, 0xdeadbeef);
    uint8_t* before = c.getPixels();
    // Shrinking to 50 by 50 keeps the same buffer, so pixel (3,0) survives. The stride and clip
    // width follow the new width. Growing to 200 by 100 gives a buffer in which that pixel reads
    // 0.
    c.resize(50, 50);
    EXPECT_EQ(c.getPixels(), before);
    EXPECT_EQ(pixelAt(c, 3, 0), 0xdeadbeefu);
    EXPECT_EQ(c.getStride(), 50);
    const QV_Rect clip = c.getClipRect();
    EXPECT_FLOAT_EQ(clip.width, 50);
    c.resize(200, 100);
    EXPECT_EQ(pixelAt(c, 3, 0), 0u);
    EXPECT_EQ(c.getWidth(), 200);
    c.resize(0, 0);
    EXPECT_EQ(c.getWidth(), 0);
}

TEST(ContextTest, PixelAccessBounds)
{
    QV_Context c;
    c.resize(4, 3);
    c.setPixel(0, 2, rgba(1, 2, 3, 4));
    c.setPixel(-1, 0, 7);
    c.setPixel(4, 0, 7);
    EXPECT_EQ(pixelAt(c, -1, 0), 0u);
    EXPECT_EQ(pixelAt(c, 4, 0), 0u);
    uint32_t p = 0;
    // Clamped access moves x = -5 to 0 and y = 6 to the last row, 2, so it reads the pixel set at
    // (0,2).
    c.getPixelClamped(&p, -5, 3 + 3);
    EXPECT_EQ(p, rgba(1, 2, 3, 4));
    // Red is the first byte in memory.
    EXPECT_EQ(c.getPixels()[(2 * 4) * 4 + 0], 1);
    EXPECT_EQ(c.getPixels()[(2 * 4) * 4 + 3], 4);
}

TEST(ContextTest, BlendModeZeroIsIgnored)
{
    QV_Context c;
    c.setBlendMode(2);
    // Mode 0 is ignored, so mode 2 stays in force.
    c.setBlendMode(0);
    EXPECT_EQ(c.getBlendMode(), 2);
}

TEST(ContextTest, PaintColourAndTint)
{
    QV_Context c;
    QV_Colour* solid = c.setColour(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(c.getPaintColour(), solid);
    // 0xff000080 gives red 0xff and alpha 0x80 = 128.
    c.setColourPacked(0xff000080);
    EXPECT_FLOAT_EQ(c.getSolidColour()->getRed(), 1.0f);
    EXPECT_NEAR(c.getSolidColour()->getAlpha(), 128 / 255.0f, 1e-6);

    QV_Colour gradient;
    gradient.setColour(1, 0, 0, 1);
    auto* end = new QV_Colour();
    end->setColour(0, 0, 1, 1);
    end->setLocation(1);
    gradient.addChild(end);
    c.setPaintColour(&gradient);
    EXPECT_EQ(c.getPaintColour(), &gradient); // fills use the whole gradient
    // Setting a gradient as the paint colour also loads its first colour, red 1, into the solid
    // colour.
    EXPECT_FLOAT_EQ(c.getSolidColour()->getRed(), 1.0f);
    // setColourAt evaluates the gradient at 0.5, giving blue 0.5, and makes the solid colour the
    // paint colour.
    c.setColourAt(&gradient, 0.5f);
    EXPECT_EQ(c.getPaintColour(), c.getSolidColour());
    EXPECT_FLOAT_EQ(c.getSolidColour()->getBlue(), 0.5f);
    c.setPaintColour(nullptr);
    EXPECT_EQ(c.getPaintColour(), c.getSolidColour());

    QV_Colour grey;
    grey.setColour(0.5f, 0.5f, 0.5f, 1);
    EXPECT_FLOAT_EQ(c.getTintedColour(&grey)->getGreen(), 0.5f);
    QV_Colour tint;
    tint.setColour(0, 1, 0, 1);
    c.setTintColour(&tint);
    // A green tint applied to grey gives red 0, while grey itself keeps red 0.5.
    EXPECT_FLOAT_EQ(c.getTintedColour(&grey)->getRed(), 0.0f);
    EXPECT_FLOAT_EQ(grey.getRed(), 0.5f); // the source is untouched
}

TEST(ContextTest, ClipStackGrowsAndPopAtDepthZeroEmpties)
{
    QV_Context c;
    c.resize(100, 100);
    // Nine clipTo and pushClip pairs. The pops then restore x = 8 down to 0 in reverse order.
    for (int i = 0; i < 9; ++i) {
        c.clipTo(QV_Rect{static_cast<float>(i), 0, 100, 100});
        c.pushClip();
    }
    EXPECT_EQ(c.getClipDepth(), 9);
    for (int i = 8; i >= 0; --i) {
        c.popClip();
        EXPECT_FLOAT_EQ(c.getClipRect().x, static_cast<float>(i)) << "pop " << i;
    }
    EXPECT_EQ(c.getClipDepth(), 0);
    c.popClip(); // without a push: entry 0, empty
    EXPECT_FLOAT_EQ(c.getClipRect().width, 0);
}

TEST(ContextTest, FitText)
{
    TextContext c;
    EXPECT_STREQ(c.fitText("short", 100), "short");
    // 20 characters, width 20: n = trunc(20 * 5.5 / 12) = 9.
    EXPECT_STREQ(c.fitText("abcdefghijklmnopqrst", 5.5f), "abcd...st");
    EXPECT_STREQ(c.fitText("abcdefghijklmnopqrst", 1.0f), "a");
    EXPECT_STREQ(c.fitText("abcdefghijklmnopqrst", 0.1f), "");
    // A 1000-character text stays within the 256-character buffer.
    const std::string longText(1000, 'w');
    // With a width that fits the whole text, the output is still capped at 255 characters.
    EXPECT_EQ(std::strlen(c.fitText(longText.c_str(), 5000)), 255u);
    EXPECT_EQ(std::strlen(c.fitText(longText.c_str(), 900)), 255u);
    const char* cut = c.fitText(longText.c_str(), 100);
    // Width 100 gives exactly 100 characters, including the "..." marker.
    EXPECT_EQ(std::strlen(cut), 100u);
    EXPECT_NE(std::string(cut).find("..."), std::string::npos);
}

TEST(ContextTest, DrawTextWrapped)
{
    struct Case
    {
        std::string text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a b", 2, {"a", "b"}},
        {"one two three", 7, {"one two", "three"}},
        {"x\r\ny\n\rz\nw", 50, {"x", "y", "z", "w"}},
        {"toolong b", 3, {"toolong", " b"}}, // no space: ends before the current character
        {std::string(200, 'q'), 1000, {std::string(127, 'q'), std::string(73, 'q')}},
    };
    for (const Case& k : cases) {
        TextContext c;
        c.resize(10, 10);
        const float used = c.drawTextWrapped(k.text.c_str(), QV_Rect{5, 0, k.width, 1000}, 0, 10);
        std::vector<std::string> drawn;
        for (const DrawnLine& l : c.lines) drawn.push_back(l.text);
        EXPECT_EQ(drawn, k.lines) << k.text;
        // The height used is 10 per drawn line.
        EXPECT_FLOAT_EQ(used, 10.0f * static_cast<float>(k.lines.size())) << k.text;
        EXPECT_EQ(c.getClipDepth(), 0);
    }
    TextContext c;
    EXPECT_FLOAT_EQ(c.drawTextWrapped("", QV_Rect{0, 0, 10, 10}, 0, 5), 0.0f);
    // Lines below the bottom limit are not drawn.
    TextContext d;
    const float used = d.drawTextWrapped("a b c d", QV_Rect{0, 0, 1, 26}, 0, 10);
    EXPECT_EQ(d.lines.size(), 3u); // tops 0, 10, 20 < 26 - 5; then y passes the limit
    EXPECT_FLOAT_EQ(used, 30.0f);
}

struct CountingLight : QV_ContextLight
{
    void prepareLight() override { ++prepared; }
    int prepared = 0;
};
struct CountingPrimitive : QV_ContextPrimitive
{
    void preparePrimitive() override { ++prepared; }
    int prepared = 0;
};

TEST(ContextTest, LightAndPrimitiveRegistries)
{
    QV_Context c;
    // Only 32 lights are kept. addLight prepares each accepted light once, and the 33rd light is
    // neither stored nor prepared.
    CountingLight lights[33];
    for (auto& l : lights) c.addLight(&l);
    EXPECT_EQ(c.getNumLights(), 32);
    EXPECT_EQ(lights[0].prepared, 1);
    EXPECT_EQ(lights[32].prepared, 0);
    EXPECT_EQ(c.getLight(31), &lights[31]);
    EXPECT_EQ(c.getLight(32), nullptr);
    EXPECT_EQ(c.getLight(-1), nullptr);
    c.clearLights();
    EXPECT_EQ(c.getNumLights(), 0);
    EXPECT_EQ(c.getLight(0), nullptr);

    static CountingPrimitive prims[257];
    for (auto& p : prims) c.addPrimitive(&p);
    // Only 256 primitives are kept, and the 257th is never prepared.
    EXPECT_EQ(c.getNumPrimitives(), 256);
    EXPECT_EQ(prims[256].prepared, 0);
    EXPECT_EQ(c.getPrimitive(256), nullptr);
    EXPECT_EQ(c.getPrimitive(255), &prims[255]);
}

TEST(ContextTest, FontState)
{
    QV_Context c;
    c.setFontSize(10.5f);
    c.setScale(2.0f, 0, 0);
    // The pixel size is the font size times the scale: 10.5 * 2 = 21. Next, 10.5 * 1.5 = 15.75
    // comes back as 15, so the product is truncated.
    EXPECT_FLOAT_EQ(c.getFontPixelSize(), 21.0f);
    c.setScale(1.5f, 0, 0);
    EXPECT_FLOAT_EQ(c.getFontPixelSize(), 15.0f);
}

} // namespace
