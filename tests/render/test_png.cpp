#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeGuiOwner.h"
#include "GuiLogCapture.h"
#include "PngDump.h"
#include "PngFixture.h"
#include "core/QV_ObjectHost.h"
#include "platform/window/QV_PixelMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_AGG_Graphic.h"
#include "support/TempFolder.h"

namespace {

using qv_test::PngKind;
using qv_test::PngSpec;

std::vector<uint8_t> imageBytes(QV_AGG_Graphic& g)
{
    QV_ImageView view{};
    if (!g.getImage(&view)) return {};
    return std::vector<uint8_t>(view.bits, view.bits + size_t(view.rowBytes) * view.height);
}

class PngTest : public testing::Test
{
protected:
    // A fixture file in the temporary folder; answers its path.
    std::string fixture(const std::string& name, const PngSpec& spec, std::vector<uint8_t>* expected = nullptr)
    {
        const std::string path = folder.file(name);
        EXPECT_TRUE(qv_test::writePngFixture(path, spec, expected)) << name;
        return path;
    }
    // An opaque RGB fixture of the given size.
    std::string rgbFixture(const std::string& name, int32_t width, int32_t height,
                           std::vector<uint8_t>* expected = nullptr)
    {
        PngSpec spec;
        spec.kind = PngKind::rgb;
        spec.width = width;
        spec.height = height;
        return fixture(name, spec, expected);
    }

    qv_test::TempFolder folder{"qv_png_"};
    qv_test::GuiLogCapture log;
    FakeGuiOwner owner;
};

TEST_F(PngTest, EveryKindDecodesToRgbaWithItsTransparency)
{
    struct Case
    {
        PngKind kind;
        bool interlaced;
        bool transparent;
    };
    const Case cases[] = {
        {PngKind::rgb, false, false},        {PngKind::rgba, false, true},       {PngKind::palette, false, false},
        {PngKind::paletteTrns, false, true}, {PngKind::grey, false, false},      {PngKind::grey4, false, false},
        {PngKind::greyAlpha, false, true},   {PngKind::rgb16, false, false},     {PngKind::rgba16, false, true},
        {PngKind::grey16, false, false},     {PngKind::rgbTrns, false, true},    {PngKind::rgba, true, true},
        {PngKind::grey4, true, false},       {PngKind::paletteTrns, true, true}, {PngKind::rgb16, true, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(qv_test::pngKindName(c.kind)) + (c.interlaced ? " interlaced" : "");
        PngSpec spec;
        spec.kind = c.kind;
        spec.interlaced = c.interlaced;
        spec.width = 13; // odd widths reach the packing and interlace edges
        spec.height = 9;
        std::vector<uint8_t> expected;
        const std::string name = label + ".png";
        const std::string path = fixture(name, spec, &expected);
        QV_AGG_Graphic g(&owner, path.c_str(), name.c_str(), 0);
        EXPECT_FALSE(g.isLoaded()) << label;
        EXPECT_TRUE(g.load()) << label;
        EXPECT_FALSE(g.hasLoadFailed()) << label;
        EXPECT_FLOAT_EQ(g.getWidth(), 13) << label;
        EXPECT_FLOAT_EQ(g.getHeight(), 9) << label;
        EXPECT_EQ(imageBytes(g), expected) << label;
        EXPECT_EQ(g.hasTransparency(), c.transparent) << label;
    }
    EXPECT_EQ(getLoadedImageCount(), 0);
}

TEST_F(PngTest, ScreenGammaFollowsTheGammaLevel)
{
    // A mid grey with alpha: colour moves with the screen gamma, alpha never.
    PngSpec spec;
    spec.kind = PngKind::rgba;
    spec.solid = true;
    spec.solidRgba[0] = spec.solidRgba[1] = spec.solidRgba[2] = 128;
    spec.solidRgba[3] = 100;
    const std::string path = fixture("grey.png", spec);
    const struct
    {
        int32_t level;
        float gamma;
    } levels[] = {{0, 2.6f}, {1, 2.4f}, {2, 2.2f}, {3, 2.05f}, {4, 1.9f}, {-1, 2.2f}, {7, 2.2f}};
    int previous = 256;
    for (const auto& l : levels) {
        owner.gammaLevel = l.level;
        QV_AGG_Graphic g(&owner, path.c_str(), "grey.png", 0);
        EXPECT_FLOAT_EQ(g.getScreenGamma(), l.gamma) << l.level;
        ASSERT_TRUE(g.load());
        const std::vector<uint8_t> px = imageBytes(g);
        EXPECT_EQ(px[3], 100) << l.level;
        if (l.gamma == 2.2f)
            EXPECT_EQ(px[0], 128) << l.level;
        else if (l.level <= 4) {
            EXPECT_LT(px[0], previous) << "brighter levels come first: " << l.level;
            previous = px[0];
        }
    }
    QV_AGG_Graphic alone(nullptr, path.c_str(), "grey.png", 0);
    EXPECT_FLOAT_EQ(alone.getScreenGamma(), 2.2f);

    // A linear file (gAMA 1.0) is brightened to the screen's gamma; an sRGB
    // file is taken as the default.
    owner.gammaLevel = 2;
    spec.gamma = 1.0;
    const std::string linear = fixture("linear.png", spec);
    QV_AGG_Graphic g(&owner, linear.c_str(), "linear.png", 0);
    ASSERT_TRUE(g.load());
    EXPECT_NEAR(imageBytes(g)[0], 186, 2); // 255 * (128 / 255)^(1 / 2.2)
    EXPECT_EQ(imageBytes(g)[3], 100);
    spec.gamma = 0.0;
    spec.srgb = true;
    const std::string srgb = fixture("srgb.png", spec);
    QV_AGG_Graphic s(&owner, srgb.c_str(), "srgb.png", 0);
    ASSERT_TRUE(s.load());
    EXPECT_EQ(imageBytes(s)[0], 128);
}

TEST_F(PngTest, OneFileInTwoGraphicsDecodesOnce)
{
    const std::string path = fixture("knob.png", PngSpec{});
    auto a = std::make_unique<QV_AGG_Graphic>(&owner, path.c_str(), "knob.png", 0);
    auto b = std::make_unique<QV_AGG_Graphic>(&owner, path.c_str(), "knob.png", 0);
    ASSERT_TRUE(a->load());
    ASSERT_TRUE(b->load());
    EXPECT_EQ(getLoadedImageCount(), 1);
    EXPECT_EQ(getLoadedImageUsers(path.c_str(), "knob.png"), 2);
    QV_ImageView va{}, vb{};
    a->getImage(&va);
    b->getImage(&vb);
    EXPECT_EQ(va.bits, vb.bits);

    a->unload();
    EXPECT_FALSE(a->isLoaded());
    EXPECT_EQ(getLoadedImageUsers(path.c_str(), "knob.png"), 1);
    const std::vector<uint8_t> kept = imageBytes(*b);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept[0], vb.bits[0]);
    b.reset();
    EXPECT_EQ(getLoadedImageCount(), 0);
    a.reset();

    // The cache keeps whole file names, however long: two names that agree
    // in their first 128 characters stay apart.
    const std::string longA = std::string(140, 'a') + "1.png", longB = std::string(140, 'a') + "2.png";
    PngSpec other;
    other.kind = PngKind::grey;
    const std::string pathA = fixture(longA, PngSpec{}), pathB = fixture(longB, other);
    QV_AGG_Graphic ga(&owner, pathA.c_str(), longA.c_str(), 0), gb(&owner, pathB.c_str(), longB.c_str(), 0);
    ASSERT_TRUE(ga.load());
    ASSERT_TRUE(gb.load());
    EXPECT_EQ(getLoadedImageCount(), 2);
    EXPECT_NE(imageBytes(ga), imageBytes(gb));
}

// Two editors of one process share a file's pixels while they show it at one
// gamma level. One of them switches to another level: its reload decodes
// anew, the other editor keeps the old pixels until it follows, and then the
// old level's pixels, held by nobody, are gone.
TEST_F(PngTest, AReloadAtAnotherGammaLevelDecodesAnewAndTheOldLevelGoesWithItsLastHolder)
{
    PngSpec spec;
    spec.kind = PngKind::rgba;
    spec.solid = true;
    spec.solidRgba[0] = spec.solidRgba[1] = spec.solidRgba[2] = 128;
    spec.solidRgba[3] = 255;
    const std::string path = fixture("grey.png", spec);
    FakeGuiOwner other; // the second editor
    auto a = std::make_unique<QV_AGG_Graphic>(&owner, path.c_str(), "grey.png", 0);
    auto b = std::make_unique<QV_AGG_Graphic>(&other, path.c_str(), "grey.png", 0);
    ASSERT_TRUE(a->load());
    ASSERT_TRUE(b->load());
    const std::vector<uint8_t> neutral = imageBytes(*b);
    ASSERT_EQ(getLoadedImageCount(), 1);

    owner.gammaLevel = 4;
    a->reload();
    const std::vector<uint8_t> darker = imageBytes(*a);
    EXPECT_NE(darker, neutral) << "the reload got back the pixels decoded at the old level";
    EXPECT_EQ(imageBytes(*b), neutral) << "the editor still at the old level keeps its pixels";
    EXPECT_EQ(getLoadedImageCount(), 2);

    other.gammaLevel = 4;
    b->reload();
    EXPECT_EQ(imageBytes(*b), darker);
    EXPECT_EQ(getLoadedImageCount(), 1) << "nobody holds the old level";
    EXPECT_EQ(getLoadedImageUsers(path.c_str(), "grey.png"), 2);
    QV_AGG_Graphic fresh(&owner, path.c_str(), "grey.png", 0);
    ASSERT_TRUE(fresh.load());
    EXPECT_EQ(imageBytes(fresh), darker);

    a.reset();
    b.reset();
    EXPECT_EQ(getLoadedImageUsers(path.c_str(), "grey.png"), 1);
}

TEST_F(PngTest, MissingFileFailsAndIsTriedAgain)
{
    const std::string path = folder.file("late.png");
    QV_AGG_Graphic g(&owner, path.c_str(), "late.png", 0);
    EXPECT_FLOAT_EQ(g.getWidth(), 256); // the stored size
    EXPECT_TRUE(log.has("Can't open '" + path + "'"));
    EXPECT_TRUE(g.hasLoadFailed());
    EXPECT_FALSE(g.isLoaded());
    QV_AGG_Context context(20, 20);
    g.draw(&context, QV_Rect{0, 0, 20, 20});
    EXPECT_TRUE(log.has("Graphic is NULL"));

    PngSpec spec;
    spec.width = 20;
    spec.height = 10;
    fixture("late.png", spec);
    EXPECT_TRUE(g.ensureLoaded());
    EXPECT_FALSE(g.hasLoadFailed());
    EXPECT_FLOAT_EQ(g.getWidth(), 20);
    EXPECT_FLOAT_EQ(g.getHeight(), 10);
}

// A skin image that is a named pipe fails at once with a log line; opening
// it for reading waited for a writer and froze the editor's start.
TEST_F(PngTest, ANamedPipeFailsWithoutWaiting)
{
    const std::string path = folder.file("pipe.png");
    ASSERT_TRUE(qv_test::makeFifo(path));
    std::unique_ptr<QV_PixelMap> decoded;
    ASSERT_TRUE(qv_test::endsPromptly(path, [&] { decoded.reset(decodePngFile(path.c_str(), 2.2)); }));
    EXPECT_EQ(decoded, nullptr);
    EXPECT_TRUE(log.has("Can't open '" + path + "': not a regular file")) << log.text();
}

TEST_F(PngTest, ABrokenFileIsDecodedOnceUntilItChanges)
{
    // Every redraw and loader round asks again; only a changed file is read.
    const std::string path = folder.file("broken.png");
    ASSERT_TRUE(qv_test::writeBytes(path, std::vector<uint8_t>(40, 'x')));
    QV_AGG_Graphic g(&owner, path.c_str(), "broken.png", 0), twin(&owner, path.c_str(), "broken.png", 0);
    g.retain(nullptr);
    QV_AGG_Context context(20, 20);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(g.ensureLoaded());
        g.draw(&context, QV_Rect{0, 0, 20, 20});
        EXPECT_FALSE(twin.load());
    }
    EXPECT_EQ(log.count("problem reading '" + path + "'"), 1);
    EXPECT_TRUE(g.hasLoadFailed());
    // The loader thread counts it as done: its round goes on without it.
    int32_t counter = 0;
    g.receiveMessage(nullptr, k_msgLoadImages, 0, &counter);
    EXPECT_EQ(counter, 0);

    // Another broken content is read (and logged) once more.
    ASSERT_TRUE(qv_test::writeBytes(path, std::vector<uint8_t>(41, 'y')));
    EXPECT_FALSE(g.ensureLoaded());
    EXPECT_FALSE(g.ensureLoaded());
    EXPECT_EQ(log.count("problem reading '" + path + "'"), 2);
    // A good file in its place loads.
    PngSpec spec;
    spec.width = 12;
    spec.height = 7;
    fixture("broken.png", spec);
    EXPECT_TRUE(g.ensureLoaded());
    EXPECT_FLOAT_EQ(g.getWidth(), 12);
}

TEST_F(PngTest, NamesComeFromTheFileName)
{
    const struct
    {
        const char* file;
        const char* name;
    } cases[] = {
        {"panel.png", "panel"},
        {"abcdefghijklmnopqrstuvwxyz1.png", "abcdefghijklmnopqrstuvwxyz1.pn"}, // 31 characters: the first 30
        {"x.pn", "x.pn"},
    };
    for (const auto& c : cases) {
        QV_AGG_Graphic g(&owner, folder.file(c.file).c_str(), c.file, 0);
        EXPECT_STREQ(g.getName(), c.name) << c.file;
        EXPECT_STREQ(g.getFileName(), c.file);
        EXPECT_STREQ(g.getTypeName(), "png");
    }
}

TEST_F(PngTest, ScaledCopiesOnePerWidth)
{
    const std::string path = rgbFixture("wide.png", 50, 30);
    QV_AGG_Graphic g(&owner, path.c_str(), "wide.png", 0);
    EXPECT_EQ(g.getScaledCopy(100.0f), nullptr) << "not loaded yet";
    ASSERT_TRUE(g.load());
    QV_AGG_Context* copy = g.getScaledCopy(100.2f);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getWidth(), 101);
    EXPECT_EQ(copy->getHeight(), 61); // ceil(30 * 101 / 50)
    EXPECT_EQ(g.getScaledCopy(100.9f), copy);
    for (int w = 1; g.getScaledCopyCount() < 16; ++w) ASSERT_NE(g.getScaledCopy(float(w)), nullptr);
    EXPECT_EQ(g.getScaledCopy(77.0f), nullptr) << "the 17th width has no slot";

    // Drawing at that width still draws, straight from the image.
    QV_AGG_Context context(80, 60);
    log.clear();
    g.draw(&context, QV_Rect{0, 0, 77, 46});
    uint32_t p = 0;
    context.getPixel(&p, 40, 20);
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_FALSE(log.has("Graphic is NULL"));

    g.receiveMessage(nullptr, k_msgViewInitialized, 0, nullptr);
    EXPECT_EQ(g.getScaledCopyCount(), 0);
}

TEST_F(PngTest, DrawingMatchesTheImageAtEveryScale)
{
    std::vector<uint8_t> expected;
    const std::string path = rgbFixture("pattern.png", 16, 8, &expected);
    QV_AGG_Graphic g(&owner, path.c_str(), "pattern.png", 0);

    QV_AGG_Context same(16, 8);
    g.draw(&same, QV_Rect{0, 0, 16, 8});
    EXPECT_EQ(std::vector<uint8_t>(same.getPixels(), same.getPixels() + 16 * 8 * 4), expected);
    EXPECT_EQ(g.getScaledCopyCount(), 0);

    // At scale 2 the image goes through a copy twice as wide.
    QV_AGG_Context twice(32, 16);
    twice.setScale(2.0f, 0, 0);
    g.draw(&twice, QV_Rect{0, 0, 16, 8});
    EXPECT_EQ(g.getScaledCopyCount(), 1);
    uint32_t p = 0;
    twice.getPixel(&p, 21, 9); // inside image pixel (10, 4)
    const uint8_t* e = expected.data() + (4 * 16 + 10) * 4;
    EXPECT_NEAR(int(p & 0xff), e[0], 24);
    EXPECT_NEAR(int((p >> 8) & 0xff), e[1], 24);
    EXPECT_EQ(p >> 24, 255u);
    qv_test::dumpContext(twice, "png_scaled_2x");
}

TEST_F(PngTest, EditModeMakesOpaqueImagesTransparent)
{
    PngSpec spec;
    spec.kind = PngKind::rgb;
    const std::string path = fixture("opaque.png", spec);
    owner.editMode = true;
    QV_AGG_Graphic g(&owner, path.c_str(), "opaque.png", 0);
    ASSERT_TRUE(g.load());
    EXPECT_TRUE(g.hasTransparency());
    EXPECT_TRUE(log.has("overriding Alpha - opaque.png"));
    owner.editMode = false;
    QV_AGG_Graphic plain(&owner, folder.file("opaque.png").c_str(), "opaque.png", 1);
    g.unload();
    ASSERT_TRUE(plain.load());
    EXPECT_FALSE(plain.hasTransparency());
}

TEST_F(PngTest, ReloadDecodesAgainAndTellsTheControls)
{
    PngSpec spec;
    spec.kind = PngKind::rgb;
    spec.solid = true;
    spec.solidRgba[0] = spec.solidRgba[1] = spec.solidRgba[2] = 128;
    const std::string path = fixture("reload.png", spec);
    QV_ObjectHost host(10, "ViewHost");
    auto* g = new QV_AGG_Graphic(&owner, path.c_str(), "reload.png", 0);
    g->setHost(&host);
    struct Listener : QV_Object
    {
        Listener() : QV_Object(nullptr) {}
        void receiveMessage(QV_Object*, int32_t message, int32_t, void* data) override
        {
            if (message == k_msgGraphicChanged) senders.push_back(data);
        }
        std::vector<void*> senders;
    } listener;
    listener.messageMask = k_guiFlagControl;
    listener.setHost(&host);

    EXPECT_FALSE(g->reload()) << "an unloaded graphic has nothing to reload";
    EXPECT_TRUE(listener.senders.empty());
    ASSERT_TRUE(g->load());
    EXPECT_EQ(imageBytes(*g)[0], 128);
    // Drawn at twice the size (through a scaled copy) before and after: the
    // new gamma shows there too.
    QV_AGG_Context twice(14, 10);
    twice.setScale(2.0f, 0, 0);
    g->draw(&twice, QV_Rect{0, 0, 7, 5});
    uint32_t before = 0, after = 0;
    twice.getPixel(&before, 6, 4);
    EXPECT_EQ(before & 0xff, 128u);
    owner.gammaLevel = 0;
    EXPECT_FALSE(g->reload());
    EXPECT_GT(imageBytes(*g)[0], 128);
    EXPECT_EQ(listener.senders, std::vector<void*>{g});
    twice.clear();
    g->draw(&twice, QV_Rect{0, 0, 7, 5});
    twice.getPixel(&after, 6, 4);
    EXPECT_EQ(after & 0xff, imageBytes(*g)[0]);

    // A file gone since: the reload fails and says so.
    std::remove(path.c_str());
    EXPECT_TRUE(g->reload());
    EXPECT_FALSE(g->isLoaded());
    listener.setHost(nullptr);
    g->setHost(nullptr);
    delete g;
}

TEST_F(PngTest, LoadRequestsAreCountedPerRound)
{
    const std::string path = fixture("used.png", PngSpec{});
    QV_AGG_Graphic used(&owner, path.c_str(), "used.png", 0), unused(&owner, path.c_str(), "used.png", 0);
    used.retain(nullptr);
    int32_t counter = 0;
    unused.receiveMessage(nullptr, k_msgLoadImages, 0, &counter);
    EXPECT_FALSE(unused.isLoaded());
    counter = 10;
    used.receiveMessage(nullptr, k_msgLoadImages, 0, &counter);
    EXPECT_FALSE(used.isLoaded()) << "the round is full";
    counter = 9;
    used.receiveMessage(nullptr, k_msgLoadImages, 0, &counter);
    EXPECT_TRUE(used.isLoaded());
    EXPECT_EQ(counter, 10);
}

} // namespace

// An image drawn at another size into a context whose viewport lies away
// from (0, 0), as a pane's off-screen image does, lands where it lands when
// drawn straight into the window, at every GUI scale.
TEST_F(PngTest, ScaledImageInAPlacedImageMatchesTheWindow)
{
    const std::string path = rgbFixture("small.png", 8, 8);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        QV_AGG_Graphic g(&owner, path.c_str(), "small.png", 0);
        const int32_t side = static_cast<int32_t>(64 * scale);
        QV_AGG_Context window(side, side);
        window.setScale(scale, 0, 0);
        g.draw(&window, QV_Rect{22, 22, 16, 16});

        // The pane at (20, 20), 40 x 40: its image holds the pane's pixels.
        const int32_t paneSide = static_cast<int32_t>(40 * scale);
        QV_AGG_Context pane(paneSide, paneSide);
        pane.setScale(scale, 0, 0);
        pane.setViewport(QV_Rect{20, 20, float(paneSide), float(paneSide)});
        pane.setClipRect(QV_Rect{0, 0, 40, 40});
        g.draw(&pane, QV_Rect{22, 22, 16, 16});

        int32_t differing = 0, drawn = 0;
        const int32_t offset = static_cast<int32_t>(20 * scale);
        for (int32_t y = 0; y < paneSide; ++y)
            for (int32_t x = 0; x < paneSide; ++x) {
                uint32_t inPane = 0, inWindow = 0;
                pane.getPixel(&inPane, x, y);
                window.getPixel(&inWindow, x + offset, y + offset);
                if (inPane != inWindow) ++differing;
                if (inWindow >> 24) ++drawn;
            }
        EXPECT_EQ(drawn, static_cast<int32_t>(16 * 16 * scale * scale));
        EXPECT_EQ(differing, 0);
    }
}

// Scaled copies are bounded: an image one pixel wide drawn 2000 wide keeps
// its proportions only in a copy of 2000 x 250000, which is not made; the
// drawing still reaches the screen, straight from the image.
TEST_F(PngTest, ScaledCopiesAreBounded)
{
    const std::string path = rgbFixture("tall-1x125.png", 1, 125);
    QV_AGG_Graphic g(&owner, path.c_str(), "tall-1x125.png", 0);
    ASSERT_TRUE(g.load());
    ASSERT_FLOAT_EQ(g.getWidth(), 1);
    EXPECT_EQ(g.getScaledCopy(2000.0f), nullptr);
    EXPECT_EQ(g.getScaledCopy(20000.0f, 10.0f), nullptr) << "wider than any editor";

    QV_AGG_Context window(200, 100);
    window.setScale(2.0f, 0, 0);
    g.draw(&window, QV_Rect{0, 0, 1000, 125000}); // 2000 x 250000 device pixels
    EXPECT_EQ(g.getScaledCopyCount(), 0);
    uint32_t p = 0;
    window.getPixel(&p, 100, 50);
    EXPECT_GT(p >> 24, 0u);

    // Within the bounds a copy is made; one past the pixel budget is not.
    EXPECT_NE(g.getScaledCopy(2000.0f, 125.0f), nullptr);
    EXPECT_EQ(g.getScaledCopy(16384.0f, float(QV_AGG_Graphic::k_maxScaledCopyPixels / 16384)), nullptr);
    EXPECT_EQ(g.getScaledCopyCount(), 1);
}
