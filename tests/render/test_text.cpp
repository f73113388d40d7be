#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "GuiLogCapture.h"
#include "PngDump.h"
#include "files/QV_File.h"
#include "files/QV_FileObject.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Font.h"
#include "support/TempFolder.h"

namespace {

constexpr const char* k_dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* k_dejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

bool fileExists(const char* path)
{
    struct stat info;
    return ::stat(path, &info) == 0;
}

struct Ink
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int partial = 0; // pixels whose alpha is neither 0 nor 255
    int full = 0;
    bool any() const { return right >= 0; }
};

Ink inkOf(const QV_Context& c)
{
    Ink ink;
    for (int y = 0; y < c.getHeight(); ++y)
        for (int x = 0; x < c.getWidth(); ++x) {
            uint32_t p = 0;
            c.getPixel(&p, x, y);
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            if (a == 255)
                ++ink.full;
            else
                ++ink.partial;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

class TextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!fileExists(k_dejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
        ::unsetenv("QV_DEFAULT_FONT");
        QV_AGG_Context::resetDefaultFont(nullptr);
    }
    void TearDown() override
    {
        ::unsetenv("QV_DEFAULT_FONT");
        QV_AGG_Context::resetDefaultFont(nullptr);
        QV_AGG_Context(1, 1).setFontFolder(nullptr);
    }

    qv_test::GuiLogCapture log;
};

TEST_F(TextTest, WidthFollowsTheContextsOwnSize)
{
    QV_AGG_Context small(200, 40), large(200, 40);
    small.setFontSize(9);
    large.setFontSize(30);
    EXPECT_FLOAT_EQ(small.getTextWidth(""), 0.0f);
    EXPECT_FLOAT_EQ(small.getTextWidth(nullptr), 0.0f);
    // Each context measures at its own size, whichever was set last.
    const float at9 = small.getTextWidth("Cutoff frequency");
    const float at30 = large.getTextWidth("Cutoff frequency");
    EXPECT_GT(at9, 40.0f);
    EXPECT_NEAR(at30 / at9, 30.0 / 9.0, 0.5);
    EXPECT_FLOAT_EQ(QV_AGG_Context::getLastFontSize(), 30.0f);
    EXPECT_STREQ(QV_AGG_Context::getDefaultFontPath(), k_dejaVu);

    // Device pixels: twice the scale, about twice the width; oversampled
    // outlines measure about the same as hinted glyphs.
    small.setScale(2.0f, 0, 0);
    EXPECT_NEAR(small.getTextWidth("Cutoff frequency") / at9, 2.0, 0.25);
    small.setScale(1.0f, 0, 0);
    small.setTextOversampling(true);
    EXPECT_NEAR(small.getTextWidth("Cutoff frequency") / at9, 1.0, 0.15);
}

TEST_F(TextTest, AlignmentPlacesTheInk)
{
    const QV_Rect box{10, 10, 180, 30};
    const struct
    {
        int32_t alignment;
        const char* name;
    } cases[] = {{0, "left"}, {1, "centre"}, {2, "right"}, {7, "other"}};
    for (const auto& c : cases) {
        QV_AGG_Context context(200, 50);
        context.setFontSize(14);
        context.setColour(0.1f, 0.2f, 0.6f, 1.0f);
        context.drawText("Resonance", box, c.alignment, 1);
        qv_test::dumpContext(context, std::string("text_align_") + c.name);
        const Ink ink = inkOf(context);
        ASSERT_TRUE(ink.any()) << c.name;
        EXPECT_GE(ink.left, 10) << c.name;
        EXPECT_LE(ink.right, 190) << c.name;
        if (c.alignment == 1)
            EXPECT_NEAR((ink.left + ink.right) / 2.0, 100.0, 3.0) << c.name;
        else if (c.alignment == 2)
            EXPECT_NEAR(ink.right, 189, 3) << c.name;
        else
            EXPECT_NEAR(ink.left, 11, 2) << c.name;
    }
}

TEST_F(TextTest, BaselineSitsAtTopPlusSize)
{
    // A capital without descender ends on the baseline: centred in a
    // rectangle as high as the size, and uncentred, both at top + size.
    for (int32_t vertical : {0, 1}) {
        QV_AGG_Context context(100, 60);
        context.setFontSize(20);
        context.drawText("H", QV_Rect{10, 20, 80, 20}, 0, vertical);
        const Ink ink = inkOf(context);
        ASSERT_TRUE(ink.any());
        EXPECT_EQ(ink.bottom, 39) << vertical;
        EXPECT_NEAR(ink.top, 40 - 15, 2) << vertical; // DejaVu's capitals are 0.73 em high
    }
    // Centring in a taller rectangle moves the baseline to the middle of
    // size and height.
    QV_AGG_Context context(100, 80);
    context.setFontSize(20);
    context.drawText("H", QV_Rect{10, 20, 80, 40}, 0, 1);
    EXPECT_EQ(inkOf(context).bottom, 20 + 30 - 1);
}

TEST_F(TextTest, PlainTextIsHintedOversampledTextSmooth)
{
    QV_AGG_Context plain(240, 40), smooth(240, 40);
    for (QV_AGG_Context* c : {&plain, &smooth}) {
        c->setFontSize(9);
        c->setColour(1, 1, 1, 1);
    }
    smooth.setTextOversampling(true);
    const char* label = "Attack 12.5 ms - Release";
    plain.drawText(label, QV_Rect{4, 4, 232, 16}, 0, 1);
    smooth.drawText(label, QV_Rect{4, 4, 232, 16}, 0, 1);
    qv_test::dumpContext(plain, "text_plain_9");
    qv_test::dumpContext(smooth, "text_oversampled_9");
    const Ink a = inkOf(plain), b = inkOf(smooth);
    EXPECT_GT(a.full, 50);
    EXPECT_EQ(a.partial, 0) << "hinted monochrome glyphs cover pixels fully or not at all";
    EXPECT_GT(b.partial, b.full) << "oversampled outlines are anti-aliased";
    EXPECT_NEAR(a.left, b.left, 2);
    EXPECT_NEAR(a.right, b.right, 6);
    EXPECT_FLOAT_EQ(smooth.getGlyphGamma(), 1.3f);
    EXPECT_FLOAT_EQ(smooth.getGlyphWeight(), 0.9f);
}

TEST_F(TextTest, OversampledGlyphsDrawTheSameWhereverAndWheneverDrawn)
{
    // The emboldened outlines are kept per font and size: a second drawing,
    // in another place or after another size, gives the same pixels.
    auto draw = [](QV_AGG_Context& c, float x, float size) {
        c.setFontSize(size);
        c.drawText("Sweep 4.2 kHz", QV_Rect{x, 2, 120, 20}, 0, 1);
    };
    QV_AGG_Context first(140, 24), again(160, 24), other(140, 24);
    for (QV_AGG_Context* c : {&first, &again, &other}) c->setTextOversampling(true);
    draw(first, 0, 11);
    draw(again, 60, 11);
    again.clear();
    draw(again, 20, 15);
    const Ink large = inkOf(again);
    again.clear();
    draw(again, 20, 11);
    draw(other, 0, 11);
    EXPECT_GT(large.bottom - large.top, inkOf(other).bottom - inkOf(other).top);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 140; ++x) {
            uint32_t a = 0, b = 0, c = 0;
            first.getPixel(&a, x, y);
            again.getPixel(&b, x + 20, y);
            other.getPixel(&c, x, y);
            ASSERT_EQ(a, b) << x << "," << y;
            ASSERT_EQ(a, c) << x << "," << y;
        }
}

TEST_F(TextTest, TextIsCutToTheRectangleAndTheClip)
{
    QV_AGG_Context context(200, 40);
    context.setFontSize(12);
    const std::string longText(200, 'W');
    context.drawText(longText.c_str(), QV_Rect{20, 5, 60, 20}, 1, 1);
    Ink ink = inkOf(context);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 95);

    // Wholly outside the clip: nothing loads, nothing is drawn.
    QV_AGG_Context clipped(200, 40);
    clipped.setFontSize(12);
    clipped.clipTo(QV_Rect{0, 0, 50, 40});
    clipped.drawText("far right", QV_Rect{120, 5, 60, 20}, 0, 1);
    EXPECT_FALSE(inkOf(clipped).any());
    // Partly inside: only the clip's part.
    clipped.drawText("Wide text", QV_Rect{20, 5, 150, 20}, 0, 1);
    ink = inkOf(clipped);
    ASSERT_TRUE(ink.any());
    EXPECT_LE(ink.right, 50);

    // Bytes above 127 are characters 128..255.
    QV_AGG_Context latin(60, 30);
    latin.setFontSize(14);
    latin.drawText("\xe9\xfc", QV_Rect{0, 0, 60, 30}, 0, 1);
    EXPECT_TRUE(inkOf(latin).any());
    EXPECT_FALSE(log.has("no glyph"));
}

TEST_F(TextTest, TextFarOffDrawsNothing)
{
    // A skin's label of 47 million pixels centres its text far beyond any
    // context: nothing is drawn, and no position overflows on the way.
    QV_AGG_Context context(64, 32);
    context.setFontSize(12);
    const struct
    {
        QV_Rect rect;
        int32_t alignment;
    } far[] = {{{8, 6, 47483647.0f, 20}, 1}, {{8, 6, 47483647.0f, 20}, 2}, {{-3e9f, 6, 1e9f, 20}, 0},
               {{-3e9f, 6, 1e9f, 20}, 2},    {{8, 2e9f, 50, 20}, 0},       {{8, -2e9f, 50, 20}, 1}};
    for (const auto& f : far) context.drawText("r", f.rect, f.alignment, 1);
    EXPECT_FALSE(inkOf(context).any());
    context.drawText("r", QV_Rect{0, 0, 64, 32}, 0, 1);
    EXPECT_TRUE(inkOf(context).any());
}

TEST_F(TextTest, AFontOfTheListIsDrawnWithItsOwnFile)
{
    if (!fileExists(k_dejaVuSerif)) GTEST_SKIP() << "DejaVu Serif is not installed";
    QV_Font serif("DejaVuSerif", new QV_File(QV_FileObject::fromNative(k_dejaVuSerif)));
    EXPECT_FALSE(serif.hasPathBuffer());
    QV_AGG_Context context(300, 40);
    context.setFontSize(16);
    const float sans = context.getTextWidth("Frequency Response");
    context.setFont(&serif);
    EXPECT_STREQ(serif.getFontPath(), k_dejaVuSerif);
    const float withSerif = context.getTextWidth("Frequency Response");
    EXPECT_GT(withSerif, 0.0f);
    EXPECT_NE(withSerif, sans);
    context.drawText("Frequency Response", QV_Rect{0, 0, 300, 40}, 0, 1);
    qv_test::dumpContext(context, "text_serif_16");
    context.setFont(nullptr);
    EXPECT_FLOAT_EQ(context.getTextWidth("Frequency Response"), sans);

    // A font deleted with its list while the context still holds it: the
    // context falls back to the default font.
    auto* gone = new QV_Font("Gone", new QV_File(QV_FileObject::fromNative(k_dejaVuSerif)));
    context.setFont(gone);
    EXPECT_FLOAT_EQ(context.getTextWidth("Frequency Response"), withSerif);
    delete gone;
    EXPECT_FLOAT_EQ(context.getTextWidth("Frequency Response"), sans);
    EXPECT_EQ(context.getFont(), nullptr);
}

TEST_F(TextTest, DefaultFontIsDecidedOncePerProcess)
{
    qv_test::TempFolder folder("qv_fonts_");
    // The file QV_DEFAULT_FONT names wins when it loads.
    ::setenv("QV_DEFAULT_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 1);
    QV_AGG_Context context(100, 30);
    context.setFontSize(12);
    if (fileExists("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")) {
        const float mono = context.getTextWidth("iiii");
        EXPECT_STREQ(QV_AGG_Context::getDefaultFontPath(), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
        EXPECT_FLOAT_EQ(mono, context.getTextWidth("MMMM")) << "a fixed-width font";
    }
    // One that does not load is passed over for DejaVu Sans.
    QV_AGG_Context::resetDefaultFont(nullptr);
    ::setenv("QV_DEFAULT_FONT", folder.file("missing.ttf").c_str(), 1);
    EXPECT_GT(context.getTextWidth("iiii"), 0.0f);
    EXPECT_STREQ(QV_AGG_Context::getDefaultFontPath(), k_dejaVu);

    // Without either, the font folder's Vera.ttf; without that, no text.
    QV_AGG_Context::resetDefaultFont(folder.file("NoSuchSystemFont.ttf").c_str());
    context.setFontFolder((folder.path() + "/").c_str());
    log.clear();
    EXPECT_FLOAT_EQ(context.getTextWidth("abc"), 0.0f);
    EXPECT_TRUE(log.has("using VERA!"));
    EXPECT_EQ(QV_AGG_Context::getDefaultFontPath(), folder.file("Vera.ttf"));
    context.drawText("abc", QV_Rect{0, 0, 100, 30}, 0, 1);
    EXPECT_TRUE(log.has("No load font, arrrgh!"));
    EXPECT_FALSE(inkOf(context).any());
    EXPECT_EQ(log.count("using VERA!"), 1) << "decided once";
}

// Ten GUI-scale changes take a context through more text sizes, and a skin
// through more font files, than AGG's face and font pools hold; overflowing
// either shifted the pool with an overlapping copy (the sanitizer build
// stops on it). Text drawn afterwards must still match a fresh context.
TEST_F(TextTest, ManySizesAndFacesKeepDrawingTheSame)
{
    qv_test::TempFolder folder("qv_faces_");
    std::vector<std::unique_ptr<QV_Font>> faces;
    for (int i = 0; i < 40; ++i) {
        const std::string link = folder.file("Face" + std::to_string(i) + ".ttf");
        ASSERT_EQ(::symlink(k_dejaVu, link.c_str()), 0);
        faces.push_back(std::make_unique<QV_Font>(("Face" + std::to_string(i)).c_str(),
                                                  new QV_File(QV_FileObject::fromNative(link))));
    }
    for (const bool oversampled : {false, true}) {
        SCOPED_TRACE(oversampled ? "oversampled" : "plain");
        QV_AGG_Context used(200, 40);
        used.setTextOversampling(oversampled);
        used.setColour(1, 1, 1, 1);
        for (int size = 6; size < 60; ++size) {
            used.setFontSize(static_cast<float>(size));
            used.drawText("Gain", QV_Rect{0, 0, 200, 40}, 0, 1);
        }
        for (const auto& face : faces) {
            used.setFont(face.get());
            EXPECT_GT(used.getTextWidth("Gain"), 0.0f);
        }
        QV_AGG_Context fresh(200, 40);
        fresh.setTextOversampling(oversampled);
        for (QV_AGG_Context* c : {&used, &fresh}) {
            c->setFont(faces.front().get());
            c->setFontSize(13);
            c->setColour(1, 1, 1, 1);
            c->clear();
            c->drawText("Band 2 -3.5 dB", QV_Rect{2, 2, 196, 36}, 0, 1);
        }
        EXPECT_FLOAT_EQ(used.getTextWidth("Band 2 -3.5 dB"), fresh.getTextWidth("Band 2 -3.5 dB"));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x) {
                uint32_t a = 0, b = 0;
                used.getPixel(&a, x, y);
                fresh.getPixel(&b, x, y);
                ASSERT_EQ(a, b) << x << "," << y;
            }
    }
}

} // namespace

TEST_F(TextTest, ARedrawnOversampledLineMatchesAFreshDrawing)
{
    // One context draws the same lines again and again (as a redraw does);
    // every step must equal the same call on a context that never drew.
    struct Step
    {
        const char* text;
        float x, y;
        float colour[4];
        QV_Rect clip;
        int32_t alignment;
    };
    const QV_Rect all{0, 0, 200, 40};
    const Step steps[] = {
        {"Band 3 gain -4.5 dB", 3, 2, {0.9f, 0.9f, 0.9f, 1}, all, 0},
        {"Band 3 gain -4.5 dB", 3, 2, {0.9f, 0.9f, 0.9f, 1}, all, 0},            // the same again
        {"Band 3 gain -4.5 dB", 3, 2, {0.2f, 0.6f, 1.0f, 0.5f}, all, 0},         // another colour
        {"Band 3 gain -4.5 dB", 3, 2, {0.9f, 0.9f, 0.9f, 1}, {0, 0, 60, 12}, 0}, // clipped
        {"Band 3 gain -4.5 dB", 3.4f, 2, {0.9f, 0.9f, 0.9f, 1}, all, 0},         // moved by a fraction
        {"Band 3 gain -4.5 dB", 3, 2, {0.9f, 0.9f, 0.9f, 1}, all, 1},            // centred
        {"Band 3 gain -4.0 dB", 3, 2, {0.9f, 0.9f, 0.9f, 1}, all, 0},            // another text
    };
    QV_AGG_Context reused(300, 60);
    reused.setScale(1.5f, 0, 0);
    reused.setTextOversampling(true);
    reused.setFontSize(9);
    for (const Step& s : steps) {
        QV_AGG_Context fresh(300, 60);
        fresh.setScale(1.5f, 0, 0);
        fresh.setTextOversampling(true);
        fresh.setFontSize(9);
        for (QV_AGG_Context* c : {&reused, &fresh}) {
            c->clear();
            c->pushClip();
            c->clipTo(s.clip);
            c->setColour(s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
            c->drawText(s.text, QV_Rect{s.x, s.y, 136, 11}, s.alignment, 1);
            c->popClip();
        }
        int32_t differing = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x) {
                uint32_t a = 0, b = 0;
                reused.getPixel(&a, x, y);
                fresh.getPixel(&b, x, y);
                differing += a != b;
            }
        EXPECT_EQ(differing, 0) << s.text << " at " << s.x << " alignment " << s.alignment;
        EXPECT_TRUE(inkOf(fresh).any());
    }
}
