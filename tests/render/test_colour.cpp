/*
 * Checks QV_Colour naming through a shared counter, gradient evaluation across child stops, stop
 * indexing, the text written by writeSkinLines, packing and premultiplied output with clamping,
 * HSV round trips, tinting and unpremultiplying. skinText captures writeSkinLines output in a
 * memory stream. stop builds a heap colour with the stop flag set, which the tests hand to
 * addChild and never delete.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "FakeGuiOwner.h"
#include "render/QV_Colour.h"

namespace {

// open_memstream sets buffer and size only once the stream is closed, so both are read after
// fclose. The buffer is then released with free.
std::string skinText(QV_Colour& c)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    c.writeSkinLines(f);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

QV_Colour* stop(float r, float g, float b, float a, float loc)
{
    auto* c = new QV_Colour();
    c->setColour(r, g, b, a);
    c->setLocation(loc);
    c->setStopFlag(true);
    return c;
}

TEST(ColourTest, ConstructorsAndSharedCounter)
{
    FakeGuiOwner owner;
    // Resetting the counter to 0 makes the names predictable. Every named or anonymous colour
    // built with an owner advances the counter, so after "Text" takes 2, the next gradient is
    // "Gradient 3" and the anonymous colour is "Colour 4".
    QV_Colour::setNameCounter(0);
    QV_Colour g0(&owner, "GRADIENT"), g1(&owner, "GRADIENT");
    QV_Colour named(&owner, "Text"); // counts too
    QV_Colour g3(&owner, "GRADIENT");
    QV_Colour anon(&owner, nullptr, 0x11223344);
    QV_Colour packedGradient(&owner, "GRADIENT", 0xff); // no special case here
    EXPECT_STREQ(g0.getName(), "Gradient 0");
    EXPECT_STREQ(g1.getName(), "Gradient 1");
    EXPECT_STREQ(named.getName(), "Text");
    EXPECT_STREQ(g3.getName(), "Gradient 3");
    EXPECT_STREQ(anon.getName(), "Colour 4");
    EXPECT_STREQ(packedGradient.getName(), "GRADIENT");
    // The 0x2000 bit is set on a colour named GRADIENT and is clear on a default-constructed
    // colour.
    EXPECT_EQ(g0.getFlags() & 0x2000, 0x2000);
    EXPECT_EQ(QV_Colour().getFlags() & 0x2000, 0);
    // The packed value is read with red in the top byte and alpha in the bottom byte, so 0x11 is
    // red and 0x44 is alpha.
    EXPECT_FLOAT_EQ(anon.getRed(), 0x11 / 255.0f);
    EXPECT_FLOAT_EQ(anon.getAlpha(), 0x44 / 255.0f);
    EXPECT_FLOAT_EQ(QV_Colour().getAlpha(), 1.0f);
    QV_Colour longName(&owner, std::string(40, 'c').c_str());
    // A 40-character name is cut to 31 characters.
    EXPECT_EQ(std::string(longName.getName()).size(), 31u);
}

TEST(ColourTest, EvaluateAtCases)
{
    QV_Colour grad;
    grad.setColour(0, 0, 0, 1);
    grad.addChild(stop(1, 1, 1, 1, 1.0f));
    struct Case
    {
        float x, grey;
    };
    // The base is black at 0 and the white stop is at 1, so x = 0.25 gives grey 0.25. Positions
    // outside 0 to 1 give the end colours.
    for (const Case& c : {Case{0.25f, 0.25f}, Case{-1, 0}, Case{2, 1}, Case{0, 0}, Case{1, 1}}) {
        QV_Colour out;
        out.evaluateAt(&grad, c.x);
        EXPECT_FLOAT_EQ(out.getRed(), c.grey) << "at " << c.x;
        EXPECT_FLOAT_EQ(out.getAlpha(), 1.0f);
    }

    // First colour at 0.5, one stop at 1: below it the first colour.
    QV_Colour late;
    late.setColour(1, 0, 0, 1);
    late.setLocation(0.5f);
    late.addChild(stop(0, 0, 1, 1, 1.0f));
    QV_Colour out;
    // Below the first colour's own location of 0.5, the first colour is returned unchanged.
    out.evaluateAt(&late, 0.2f);
    EXPECT_FLOAT_EQ(out.getRed(), 1);
    EXPECT_FLOAT_EQ(out.getBlue(), 0);

    // S at 0, A and B both at 0.5.
    QV_Colour s;
    s.setColour(0, 0, 0, 1);
    s.addChild(stop(1, 0, 0, 1, 0.5f)); // A
    s.addChild(stop(0, 1, 0, 1, 0.5f)); // B
    out.evaluateAt(&s, 0.5f);
    EXPECT_FLOAT_EQ(out.getGreen(), 1) << "exactly at equal stops: the last (B)";
    out.evaluateAt(&s, 0.4f);
    // At 0.4 the result interpolates from S toward B, the later of the two equal stops: green is
    // 0.4 / 0.5 = 0.8, and red stays 0.
    EXPECT_FLOAT_EQ(out.getGreen(), 0.8f);
    EXPECT_FLOAT_EQ(out.getRed(), 0.0f);
    out.evaluateAt(&s, 0.6f);
    EXPECT_FLOAT_EQ(out.getRed(), 1) << "above all stops: the first of equal stops (A)";

    // A colour can be evaluated into itself.
    QV_Colour self;
    self.setColour(0, 0, 0, 1);
    self.addChild(stop(1, 1, 1, 1, 1));
    // Evaluating into itself must read the stops before overwriting the colour, which gives grey
    // 0.5 halfway to white.
    self.evaluateAt(&self, 0.5f);
    EXPECT_FLOAT_EQ(self.getRed(), 0.5f);
}

TEST(ColourTest, Stops)
{
    QV_Colour c;
    // Stop 0 is the colour itself, so getNumStops counts it: two children give 3 stops. An index
    // past the end returns null.
    EXPECT_EQ(c.getStop(0), &c);
    EXPECT_FALSE(c.hasStops());
    QV_Colour* a = stop(1, 0, 0, 1, 0.3f);
    QV_Colour* b = stop(0, 1, 0, 1, 0.6f);
    c.addChild(a);
    c.addChild(b);
    EXPECT_EQ(c.getNumStops(), 3);
    EXPECT_EQ(c.getStop(1), a);
    EXPECT_EQ(c.getStop(2), b);
    EXPECT_EQ(c.getStop(5), nullptr);
}

TEST(ColourTest, GoldenSkinLines)
{
    FakeGuiOwner owner;
    QV_Colour text(&owner, "Text");
    // Output starts with two newlines. A default opaque black packs to 0x000000ff and is printed
    // in hex without leading zeros, as 'ff'.
    EXPECT_EQ(skinText(text), "\n\nCOLOUR name='Text' rgba='ff'");
    QV_Colour loc(&owner, "Loc", 0x80402010);
    loc.setLocation(0.25f);
    EXPECT_EQ(skinText(loc), "\n\nCOLOUR name='Loc' rgba='80402010' location='0.250000'");
    auto* element = new QV_Colour(&owner, "Stop", 0xffffffff);
    element->setLocation(0.5f);
    element->setStopFlag(true);
    loc.addChild(element);
    // A colour with the stop flag writes COL_ELEMENT and names its parent.
    EXPECT_EQ(skinText(*element), "\n\nCOL_ELEMENT name='Stop' parent='Loc' rgba='ffffffff' location='0.500000'");
    // Writing twice gives the same length, so writing does not change what is written next.
    EXPECT_EQ(skinText(text).size(), skinText(text).size());
    text.writeSkinLines(nullptr); // nothing without a stream
}

TEST(ColourTest, ImmutableColoursWriteNothingOnMessage29)
{
    FakeGuiOwner owner;
    QV_Colour c(&owner, "Fixed");
    c.setEditorFlags(true, true, false);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    // With these editor flags, message 29 writes nothing to the stream it is given.
    c.receiveMessage(nullptr, 29, 0, f);
    std::fclose(f);
    EXPECT_EQ(size, 0u);
    std::free(buffer);
}

TEST(ColourTest, PackingClampsOutOfRangeChannels)
{
    QV_Colour c;
    struct Case
    {
        float r, g, b, a;
        uint32_t packed;
    };
    const Case cases[] = {
        {1, 0.5f, 0, 1, 0xff7f00ff},  {1.5f, 0, 0, 1, 0xff0000ff}, // would spill into the next byte up
        {0, -0.5f, 0, 1, 0x000000ff},                              // would borrow from the byte above
        {0, 0, 2.0f, -1, 0x0000ff00}, {NAN, 0, 0, 1, 0x000000ff},
    };
    for (const Case& k : cases) {
        c.setColour(k.r, k.g, k.b, k.a);
        EXPECT_EQ(c.getPacked(), k.packed) << k.r << " " << k.g << " " << k.b << " " << k.a;
    }
}

TEST(ColourTest, PremultipliedPixel)
{
    QV_Colour c;
    c.setColour(1, 0.5f, 0, 0.5f);
    uint8_t px[4];
    c.getPremultipliedPixel(px, 0);
    // Red 1 * 0.5 * 255 = 127.5 gives 127, and green 0.5 * 0.5 * 255 = 63.75 gives 63, so the
    // fractions are dropped.
    EXPECT_EQ(px[0], 127);
    EXPECT_EQ(px[1], 63);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 127);
    c.setColour(2, -1, 0.5f, 3); // out of range: clamped, never wrapped
    c.getPremultipliedPixel(px, 0);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 255);
}

TEST(ColourTest, HsvRoundTripAndEdgeCases)
{
    QV_Colour c;
    c.setColour(0.5f, 0.5f, 0.5f, 1);
    c.computeHsv();
    EXPECT_FLOAT_EQ(c.hue, 0);
    EXPECT_FLOAT_EQ(c.saturation, 0);
    EXPECT_FLOAT_EQ(c.value, 0.5f);
    c.setColour(0, 0, 0, 1);
    c.computeHsv();
    EXPECT_FLOAT_EQ(c.value, 0);
    const float samples[][3] = {
        {1, 0, 0}, {0.2f, 0.8f, 0.4f}, {0.1f, 0.3f, 0.9f}, {0.9f, 0.1f, 0.7f}, {0.6f, 0.6f, 0.1f}};
    for (const auto& s : samples) {
        c.setColour(s[0], s[1], s[2], 0.7f);
        c.computeHsv();
        c.setColour(0, 0, 0, 0.7f);
        c.applyHsv();
        EXPECT_NEAR(c.getRed(), s[0], 1e-5);
        EXPECT_NEAR(c.getGreen(), s[1], 1e-5);
        EXPECT_NEAR(c.getBlue(), s[2], 1e-5);
        EXPECT_FLOAT_EQ(c.getAlpha(), 0.7f);
    }
    c.hue = 350;
    c.saturation = 0.5f;
    c.value = 0.9f;
    // Hue 350 + 20 wraps to 10. Saturation and value are both pushed past 1 and clamp to 1.
    c.shiftHsv(20, 3, 2);
    EXPECT_FLOAT_EQ(c.hue, 10);
    EXPECT_FLOAT_EQ(c.saturation, 1);
    EXPECT_FLOAT_EQ(c.value, 1);
    // Hue 10 - 30 = -20 wraps to 340.
    c.shiftHsv(-30, 1, 1);
    EXPECT_FLOAT_EQ(c.hue, 340);
}

TEST(ColourTest, TintAndUnpremultiply)
{
    QV_Colour c, tint;
    c.setColour(0.5f, 0.5f, 0.5f, 0.8f);
    tint.setColour(1, 0, 0, 1);
    c.tintWith(&tint); // the tint's hue at this colour's brightness
    EXPECT_NEAR(c.getRed(), std::sqrt(0.75f), 1e-6);
    EXPECT_FLOAT_EQ(c.getGreen(), 0);
    EXPECT_FLOAT_EQ(c.getAlpha(), 0.8f);
    QV_Colour wild;
    wild.setColour(1, 1, 1, 2); // alpha above 1: m negative
    QV_Colour d;
    d.setColour(1, 0.2f, 0, 1);
    d.tintWith(&wild);
    EXPECT_GE(d.getGreen(), 0);
    EXPECT_LE(d.getRed(), 1);

    QV_Colour p;
    p.setRgba(64, 32, 0, 128);
    // Red 64 over alpha 128 gives 64 / 128 = 0.5.
    p.unpremultiply();
    EXPECT_NEAR(p.getRed(), 0.5f, 1e-6);
    p.setRgba(10, 20, 30, 0);
    // With zero alpha every channel comes back 0 instead of a division by zero.
    p.unpremultiply();
    EXPECT_EQ(p.getRed(), 0);
    EXPECT_EQ(p.getGreen(), 0);
    EXPECT_EQ(p.getAlpha(), 0);
    EXPECT_FALSE(std::isnan(p.getBlue()));
    p.setRgba(0x1ff, 0, 0, 0xff); // only the low 8 bits count
    EXPECT_FLOAT_EQ(p.getRed(), 1.0f);
}

} // namespace
