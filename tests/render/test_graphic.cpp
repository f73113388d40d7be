/*
 * Tests the graphic classes through test fakes: recording frames append each draw call to a shared
 * log, the image fake counts its decodes, and a log capture catches warnings. Multi-frame strips
 * built by strip() are drawn and their log is compared with the frames, angles and opacities each
 * value should pick. Skin output is read back by skinLines(), which sends message 29 with an
 * in-memory stream as its data. Image loading runs in rounds that fill a counter passed by
 * pointer, first through a host broadcast and then from a second thread while the main thread
 * draws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeImageGraphic.h"
#include "GuiLogCapture.h"
#include "RecordingGraphic.h"
#include "core/QV_ObjectHost.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"

namespace {

// Hands the graphic an open_memstream stream as the data of message 29 and returns whatever it
// wrote; an empty string means the graphic wrote nothing.
std::string skinLines(QV_Graphic& g)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    g.receiveMessage(nullptr, 29, 0, f);
    // The stream is closed before buffer and size are read, because open_memstream only updates
    // them on a flush or close; the text is copied out before the buffer is freed.
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Builds a strip whose frames are recording graphics named f00, f01 and so on, all logging into
// the caller's vector, so the log names the frame that drew. Frames sort by name, and the
// two-digit names keep that order equal to the index order for up to 100 frames. The caller owns
// the returned strip.
QV_MultiFrameGraphic* strip(std::vector<RecordingGraphic::Call>& log, int frames, const char* name)
{
    auto* m = new QV_MultiFrameGraphic(nullptr, 0);
    m->setName(name);
    for (int i = 0; i < frames; ++i) {
        char frameName[32];
        std::snprintf(frameName, sizeof(frameName), "f%02d", i);
        m->addChild(new RecordingGraphic(&log, frameName));
    }
    return m;
}

TEST(GraphicTest, ConstructionAndShapeCounter)
{
    // The counter is reset so that the default names start at "Shape 0"; each new graphic takes
    // the next number.
    QV_Graphic::setShapeCounter(0);
    std::vector<RecordingGraphic::Call> log;
    RecordingGraphic a(&log), b(&log);
    EXPECT_STREQ(a.getName(), "Shape 0");
    EXPECT_STREQ(b.getName(), "Shape 1");
    EXPECT_EQ(a.getFlags() & 0x1000, 0x1000);
    EXPECT_FLOAT_EQ(a.getWidth(), 256);
    EXPECT_TRUE(a.isScalable());
    EXPECT_STREQ(a.getTypeName(), "no type");
}

TEST(GraphicTest, FrameSelection)
{
    // Each case gives the strip name (its suffixes set rotation and LED behaviour, as the next
    // test shows), the frame count, a value stored before drawing, the drawn value and the draw
    // calls expected in order as frame, value, angle and opacity.
    struct Case
    {
        const char* name;
        int frames;
        float storedLed;
        float value;
        std::vector<RecordingGraphic::Call> expected;
    };
    // A 300-degree strip of 10 frames has 9 gaps, so one frame step is 300/9 ≈ 33.33 degrees. At
    // value 0.25 the position is 0.25 × 9 = 2.25: f02 draws turned back by 0.25 of a step (−8.33
    // degrees) at full opacity, and f03 draws turned forward by 0.75 of a step (25 degrees) at
    // opacity 0.25. A plain strip draws one frame: 0.5 × 9 = 4.5 picks f05.
    const float step = 300.0f / 9.0f;
    const std::vector<Case> cases = {
        {"plain", 10, 0, 0.0f, {{"f00", 0, 0, 1}}},
        {"plain", 10, 0, 0.5f, {{"f05", 0, 0, 1}}},
        {"plain", 10, 0, 1.0f, {{"f09", 0, 0, 1}}},
        {"knob_rot300", 10, 0, 0.25f, {{"f02", 0.25f, -step * 0.25f, 1}, {"f03", 0.25f, step * 0.75f, 0.25f}}},
        {"knob_rot300", 10, 0, 1.0f, {{"f09", 0, 0, 1}}},
        {"lamp_LED", 2, 0.5f, 1.0f, {{"f00", 1, 0, 1}, {"f01", 1, 0, 0.5f}}},
        {"lamp_LED", 2, 1.0f, 0.5f, {{"f01", 1, 0, 0.5f}}},
    };
    for (const Case& k : cases) {
        std::vector<RecordingGraphic::Call> log;
        std::unique_ptr<QV_MultiFrameGraphic> m(strip(log, k.frames, k.name));
        // A stored value of 0 means setValue is not called, so a stored value of exactly 0 cannot
        // be expressed by a case.
        if (k.storedLed != 0) m->setValue(k.storedLed);
        m->drawFrame(nullptr, QV_Rect{0, 0, 10, 10}, k.value, 45, 0.3f, nullptr, nullptr);
        // The size is asserted first so the loop below never indexes past the expected calls.
        ASSERT_EQ(log.size(), k.expected.size()) << k.name << " " << k.value;
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].graphic, k.expected[i].graphic) << k.name << " " << k.value;
            EXPECT_NEAR(log[i].value, k.expected[i].value, 1e-5) << k.name;
            EXPECT_NEAR(log[i].angle, k.expected[i].angle, 1e-4) << k.name;
            EXPECT_NEAR(log[i].opacity, k.expected[i].opacity, 1e-5) << k.name;
        }
    }
}

TEST(GraphicTest, NameFlagsOfMultiFrameGraphics)
{
    // The "_rot270" suffix gives a rotation of 270 and "_LED" turns the LED behaviour on;
    // "dial_rot0" gives neither a rotation nor an LED.
    QV_MultiFrameGraphic m(nullptr, 0);
    m.setName("dial_rot270_LED");
    EXPECT_FLOAT_EQ(m.getRotation(), 270);
    EXPECT_TRUE(m.isLed());
    QV_MultiFrameGraphic z(nullptr, 0);
    z.setName("dial_rot0");
    EXPECT_FLOAT_EQ(z.getRotation(), 0);
    EXPECT_FALSE(z.isLed());
}

// addChild places frames in name order and keeps equal names in the order they were added, so the
// second "b" lands after the first.
TEST(GraphicTest, FramesSortByNameAndEqualNamesKeepTheirOrder)
{
    std::vector<RecordingGraphic::Call> log;
    QV_MultiFrameGraphic m(nullptr, 0);
    auto* b = new RecordingGraphic(&log, "b");
    auto* a = new RecordingGraphic(&log, "a");
    auto* c = new RecordingGraphic(&log, "c");
    auto* b2 = new RecordingGraphic(&log, "b", 7);
    m.addChild(b);
    m.addChild(a);
    m.addChild(c);
    m.addChild(b2);
    EXPECT_EQ(m.getNumFrames(), 4);
    char name[32];
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        m.getFrameName(i, name);
        order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "b", "c"}));
    EXPECT_EQ(m.firstChild->nextSibling, b); // the earlier b first
    EXPECT_EQ(m.findFrame("c"), 3);
    EXPECT_EQ(m.findFrame("z"), -1);
    // Index 7 is past the four frames and yet yields the last frame's name, "c"; a strip with no
    // frames yields an empty name.
    m.getFrameName(7, name);
    EXPECT_STREQ(name, "c");
    QV_MultiFrameGraphic empty(nullptr, 0);
    empty.getFrameName(0, name);
    EXPECT_STREQ(name, "");

    // The capture is created before the refused add so its warning is caught.
    qv_test::GuiLogCapture capture;
    QV_Colour notAGraphic;
    // The colour is not a graphic; the frame count staying at 4 shows that it was not taken in.
    m.addChild(&notAGraphic);
    EXPECT_EQ(m.getNumFrames(), 4);
    EXPECT_TRUE(capture.has("TROUBLE in QV_Graphic::add!"));
}

TEST(GraphicTest, RetainFindAndValues)
{
    std::vector<RecordingGraphic::Call> log;
    std::unique_ptr<QV_MultiFrameGraphic> m(strip(log, 3, "strip"));
    auto* frame = static_cast<QV_Graphic*>(m->firstChild);
    frame->setWidth(40);
    frame->setHeight(30);
    // Two retains count twice on the strip but only once on the frame, and the strip reports the
    // first frame's 40 × 30 size as its own.
    m->retain(nullptr);
    m->retain(nullptr);
    EXPECT_EQ(m->getUserCount(), 2);
    EXPECT_EQ(frame->getUserCount(), 1);
    EXPECT_FLOAT_EQ(m->getWidth(), 40);
    EXPECT_FLOAT_EQ(m->getHeight(), 30);
    // findGraphic finds a frame by name and matches the strip's own name too; with 3 as the second
    // argument "f01" is not found.
    EXPECT_EQ(m->findGraphic("f01", 0), m->firstChild->nextSibling);
    EXPECT_EQ(m->findGraphic("f01", 3), nullptr);
    EXPECT_EQ(m->findGraphic("strip", 0), m.get());

    // An LED strip tells the controls and keeps the value; the value goes on
    // to the later graphics of the list.
    QV_ObjectHost host(10, "ViewHost");
    auto* led = new QV_MultiFrameGraphic(nullptr, 0);
    led->setName("x_LED");
    auto* after = new QV_MultiFrameGraphic(nullptr, 0);
    after->setName("y_LED");
    led->addSibling(after);
    led->setHost(&host);
    // Collects the data pointer of each message 44 it receives, so the test sees which graphics
    // announced a value and in what order.
    struct Listener : QV_Object
    {
        void receiveMessage(QV_Object*, int32_t message, int32_t, void* data) override
        {
            if (message == 44) senders.push_back(data);
        }
        std::vector<void*> senders;
    } listener;
    listener.messageMask = 0x800;
    listener.setHost(&host);
    // Setting 0.75 on the first LED strip stores it there and in the later LED strip, and each one
    // sends message 44 with itself as data, the first one first.
    led->setValue(0.75f);
    EXPECT_FLOAT_EQ(led->getStoredValue(), 0.75f);
    EXPECT_FLOAT_EQ(after->getStoredValue(), 0.75f);
    EXPECT_EQ(listener.senders, (std::vector<void*>{led, after}));
    // Both are taken off the host before the listener leaves scope and led is deleted.
    listener.setHost(nullptr);
    led->setHost(nullptr);
    delete led;
}

TEST(GraphicTest, GoldenSkinLines)
{
    std::vector<RecordingGraphic::Call> log;
    std::unique_ptr<QV_MultiFrameGraphic> m(strip(log, 2, "knob"));
    // Before any retain the strip counts as unused and writes no lines.
    EXPECT_EQ(skinLines(*m), ""); // unused: nothing
    // The width set on the first frame becomes the strip's width and is written with two decimals
    // as 48.50; the height keeps its default of 256.
    static_cast<QV_Graphic*>(m->firstChild)->setWidth(48.5f);
    m->retain(nullptr);
    EXPECT_EQ(skinLines(*m), "\n\nGRAPHIC name='knob' path='0' type='multi'"
                             "\nGR_PROPERTY graphic='knob' name='width' id='0' value='48.50'"
                             "\nGR_PROPERTY graphic='knob' name='height' id='0' value='256.00'"
                             "\nGR_PROPERTY graphic='knob' name='scalable' id='0' value='yes'");
    FakeImageGraphic png("panel.png");
    png.retain(nullptr);
    // An image graphic writes no lines even when retained.
    EXPECT_EQ(skinLines(png), "");
    // The second argument true makes the graphic immutable (as the editor-flag test in the gui
    // object tests shows), and an immutable graphic writes nothing.
    m->setEditorFlags(true, true, false);
    EXPECT_EQ(skinLines(*m), ""); // immutable
}

// A graphic with properties of its own, for the property lines.
class PropertyGraphic : public RecordingGraphic
{
public:
    // Adds a float and a flag property after the base graphic's ones, so the write, parse and
    // default paths can be checked on properties of a derived class.
    explicit PropertyGraphic(std::vector<Call>* log) : RecordingGraphic(log, "shape") {}
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override
    {
        // The base descriptors fill the list first; n is where this class's own entries start, and
        // the list must have room for all of them.
        int32_t n = QV_Graphic::getPropertyDescriptors(list);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "corner", &corner, 0, 50, 4, 0.5f);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "filled", &filled, 0, 1, 1, 1);
        return n;
    }
    float corner = 9; // the constructor's value differs from the default 4
    uint8_t filled = 1;
};

TEST(GraphicTest, PropertiesWriteReadAndDefaults)
{
    std::vector<RecordingGraphic::Call> log;
    PropertyGraphic g(&log);
    g.filled = 0;
    const std::string text = skinLines(g);
    // The corner is written as 9.00, the constructor's value, and the cleared flag is written as
    // 'NO'.
    EXPECT_NE(text.find("\nGR_PROPERTY graphic='shape' name='corner' id='0' value='9.00'"), std::string::npos);
    EXPECT_NE(text.find("\nGR_PROPERTY graphic='shape' name='filled' id='0' value='NO'"), std::string::npos);

    // The strings are parsed by setProperty: width 12.5 is taken, height −3 is refused so the
    // height stays 256, "no" clears scalable, and corner 7 is taken.
    g.setProperty("width", 0, "12.5");
    g.setProperty("height", 0, "-3");
    g.setProperty("scalable", 0, "no");
    g.setProperty("corner", 0, "7");
    EXPECT_FLOAT_EQ(g.getWidth(), 12.5f);
    EXPECT_FLOAT_EQ(g.getHeight(), 256);
    EXPECT_FALSE(g.isScalable());
    EXPECT_FLOAT_EQ(g.corner, 7);

    // Reloaded from setup lines that left the default corner out.
    PropertyGraphic reloaded(&log);
    // applyPropertyDefaults replaces the constructor's corner of 9 with the default 4, so a
    // property left out of the setup lines ends up at its default.
    reloaded.applyPropertyDefaults();
    reloaded.setProperty("filled", 0, "NO");
    EXPECT_FLOAT_EQ(reloaded.corner, 4);
    EXPECT_EQ(reloaded.filled, 0);
}

TEST(PngGraphicTest, NamesFromFileNames)
{
    // The name is the file name without ".png"; a file name that does not end in ".png", such as
    // "a.pn", is kept whole.
    FakeImageGraphic panel("panel.png");
    EXPECT_STREQ(panel.getName(), "panel");
    EXPECT_STREQ(panel.getTypeName(), "png");
    EXPECT_EQ(panel.getNumFrames(), 1);
    EXPECT_TRUE(panel.isBitmap());
    FakeImageGraphic tiny("a.pn");
    EXPECT_STREQ(tiny.getName(), "a.pn");
    const std::string forty = std::string(36, 'x') + ".png";
    // With a 40-character file name the name comes from the shape counter instead ("png 42" after
    // the counter is set to 41), while getFileName keeps the whole file name.
    QV_Graphic::setShapeCounter(41);
    FakeImageGraphic longName(forty.c_str());
    EXPECT_STREQ(longName.getName(), "png 42");
    EXPECT_STREQ(longName.getFileName(), forty.c_str());
}

TEST(PngGraphicTest, OverlongFileNameIsCutNeverThrows)
{
    const std::string name300 = std::string(296, 'y') + ".png";
    // A 300-character name is refused by the check, and a 254-character name is accepted.
    EXPECT_FALSE(QV_PngGraphic::isUsablePngFileName(name300.c_str()));
    EXPECT_TRUE(QV_PngGraphic::isUsablePngFileName(std::string(254, 'z').c_str()));
    qv_test::GuiLogCapture log;
    std::unique_ptr<FakeImageGraphic> g;
    // Construction with the overlong name does not throw; it keeps the first 254 characters and
    // logs a warning.
    EXPECT_NO_THROW(g = std::make_unique<FakeImageGraphic>(name300.c_str()));
    EXPECT_EQ(std::string(g->getFileName()).size(), 254u);
    EXPECT_TRUE(log.has("PNG file name too long"));
}

TEST(PngGraphicTest, FindByFileNameWalksTheList)
{
    auto* first = new FakeImageGraphic("one.png");
    auto* other = new QV_MultiFrameGraphic(nullptr, 0);
    auto* second = new FakeImageGraphic("two.png");
    first->addSibling(other);
    first->addSibling(second);
    // Other graphics between the images do not end the walk.
    EXPECT_EQ(first->findByFileName("two.png"), second);
    EXPECT_EQ(first->findByFileName(nullptr), nullptr);
    EXPECT_EQ(second->findByFileName("one.png"), nullptr);
    delete first;
}

// 15 of the 18 images are retained. Each broadcast round loads at most ten used images and reports
// how many it loaded, giving rounds of 10, 5 and then 0; unused images are never decoded and every
// used image is decoded exactly once.
TEST(PngGraphicTest, LoadRoundsLoadAtMostTenUsedImages)
{
    QV_ObjectHost host(100, "ViewHost");
    std::vector<std::unique_ptr<FakeImageGraphic>> graphics;
    for (int i = 0; i < 18; ++i) {
        graphics.push_back(std::make_unique<FakeImageGraphic>(("img" + std::to_string(i) + ".png").c_str()));
        if (i < 15) graphics.back()->retain(nullptr);
        graphics.back()->setHost(&host);
    }
    std::vector<int32_t> rounds;
    // Rounds repeat until one reports that it loaded nothing.
    for (;;) {
        int32_t counter = 0;
        host.broadcast(nullptr, 0x1000, 96, 0, &counter);
        rounds.push_back(counter);
        if (counter == 0) break;
    }
    EXPECT_EQ(rounds, (std::vector<int32_t>{10, 5, 0}));
    for (int i = 0; i < 18; ++i) EXPECT_EQ(graphics[static_cast<size_t>(i)]->decodes.load(), i < 15 ? 1 : 0);
    for (auto& g : graphics) g->setHost(nullptr);
}

TEST(GraphicLoadingConcurrency, LoaderRoundsWhileTheWindowThreadDraws)
{
    std::vector<std::unique_ptr<FakeImageGraphic>> graphics;
    for (int i = 0; i < 40; ++i) {
        graphics.push_back(std::make_unique<FakeImageGraphic>(("c" + std::to_string(i) + ".png").c_str()));
        graphics.back()->retain(nullptr);
    }
    // The loader spins on this flag so it starts only after the drawing context has been built.
    std::atomic<bool> start{false};
    std::thread loader([&] {
        while (!start.load()) std::this_thread::yield();
        for (;;) {
            int32_t counter = 0;
            for (auto& g : graphics) g->receiveMessage(nullptr, 96, 0, &counter);
            if (counter == 0) break;
        }
    });
    QV_Context context;
    start = true;
    float sizes = 0;
    for (int pass = 0; pass < 20; ++pass)
        for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
            (*it)->draw(&context, QV_Rect{0, 0, 16, 8});
            sizes += (*it)->getWidth() + (*it)->getHeight();
        }
    loader.join();
    for (auto& g : graphics) EXPECT_EQ(g->decodes.load(), 1);
    // Each width plus height read comes to 24, so the total is 20 passes × 40 images × 24 = 19200.
    EXPECT_FLOAT_EQ(sizes, 20.0f * 40.0f * 24.0f);
}

} // namespace
