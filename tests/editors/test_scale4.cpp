// The four-point key and velocity scale curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editors/QV_View_Scale4.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/gui/PngDump.h"
#include "support/view/WidgetFixture.h"

namespace {

using qv_test::FakeParameter;

// Copies the four 32-bit words of a block as 16 raw bytes in memory order, the form in which the
// fake host stores a block's default value.
std::string bytesOf(const QV_ScaleBlock& block) { return std::string(reinterpret_cast<const char*>(&block), 16); }

// Each curve has notes 48, 64, 80 and 96 (bytes 0x30 to 0x60, first point in the high byte) and
// every level at 127.
const QV_ScaleBlock k_default{0x30405060u, 0x7f7f7f7fu, 0x30405060u, 0x7f7f7f7fu};

class Scale4Test : public qv_test::WidgetFixture
{
public:
    // Adds three block parameters of 16, 64 and 8 bytes: the standard block, the standard block
    // followed by 48 'Q' bytes, and a block holding only eight bytes of 0x10.
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        const std::string standard = bytesOf(k_default);
        rows.push_back({"WMod", "Scale", "Scale", 0x304, 0, 16, 0, k_automatable, {}, 0.5f, standard});
        rows.push_back({"WMod",
                        "ScaleBig",
                        "Big Scale",
                        0x304,
                        0,
                        64,
                        0,
                        k_automatable,
                        {},
                        0.5f,
                        standard + std::string(48, 'Q')});
        rows.push_back(
            {"WMod", "ScaleKey", "Key Scale Only", 0x304, 0, 8, 0, k_automatable, {}, 0.5f, std::string(8, '\x10')});
        return rows;
    }

protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        // The control spans 132 by 68 pixels from (100, 100); the tests below expect its plot to
        // start 5 pixels in, at x 105, and to be 122 wide.
        scale = dynamic_cast<QV_View_Scale4*>(addControl("Scale4", {100, 100, 132, 68}));
        ASSERT_NE(scale, nullptr);
        scale->setEditMode(false);
        ASSERT_TRUE(bind(scale, "Scale", "Scale"));
    }

    // Window coordinates of point i of the shown curve.
    int32_t pointX(int32_t i) const { return static_cast<int32_t>(std::lround(scale->pointAt(i).x)); }
    int32_t pointY(int32_t i) const { return static_cast<int32_t>(std::lround(scale->pointAt(i).y)); }
    // Feeds a block to the control as if the host had sent it, so each case starts from known
    // values.
    void receive(const QV_ScaleBlock& block) { scale->setParameterValue(0, &block); }
    // Reads the first 16 bytes the host holds for the named parameter, which is where the
    // control's latest send lands.
    QV_ScaleBlock hostBlock(const char* shortName = "Scale") const
    {
        QV_ScaleBlock b{};
        std::memcpy(&b, fake->getParameterValue(param(shortName)), sizeof b);
        return b;
    }
    // Reads byte i of a packed word; index 0 is the most significant byte, so field(0x30405060, 0)
    // is 48.
    static int32_t field(uint32_t word, int32_t i) { return QV_View_Scale4::field(word, i); }

    QV_View_Scale4* scale = nullptr;
};

TEST_F(Scale4Test, PointsLieWhereTheirValuesSay)
{
    const QV_Rect plot = scale->plotRect();
    EXPECT_FLOAT_EQ(plot.x, 105.0f);
    EXPECT_FLOAT_EQ(plot.width, 122.0f);
    // Key points are (48, 127), (64, 64) and (80, 0); the key x runs over notes 20 to 110, so note
    // 48 lies at (48 - 20) / 90 = 28/90 of the width. Velocity x runs over 0 to 127, so position
    // 0x0a lies at 10/127, and every level maps 127 to the top and 0 to the bottom.
    const QV_ScaleBlock b{0x30405060u, 0x7f40007fu, 0x00400a7fu, 0x7f000000u};
    const struct
    {
        bool velocity;
        int32_t index;
        float x, y; // in parts of the plot
    } cases[] = {
        {false, 0, 28.0f / 90.0f, 0.0f}, // note 48, level 127
        {false, 1, 44.0f / 90.0f, 1.0f - 64.0f / 127.0f},
        {false, 2, 60.0f / 90.0f, 1.0f}, // level 0 at the bottom
        {true, 0, 0.0f, 0.0f},
        {true, 2, 10.0f / 127.0f, 1.0f},
        {true, 3, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const QV_Point p = c.velocity ? scale->velocityPoint(b.velocityPositions, b.velocityLevels, c.index)
                                      : scale->keyPoint(b.keyPositions, b.keyLevels, c.index);
        EXPECT_NEAR(p.x, plot.x + c.x * plot.width, 1e-3f) << c.velocity << " " << c.index;
        EXPECT_NEAR(p.y, plot.y + c.y * plot.height, 1e-3f) << c.velocity << " " << c.index;
    }
    // Notes outside 20..110 stay on the plot.
    EXPECT_FLOAT_EQ(scale->keyPoint(0x05000000u, 0, 0).x, plot.x);
    // Notes 5 and 127 fall outside 20 to 110 and are clamped to the left and right edges.
    EXPECT_FLOAT_EQ(scale->keyPoint(0x7f000000u, 0, 0).x, plot.x + plot.width);
}

TEST_F(Scale4Test, DragsStopAtTheLimits)
{
    // Each case drags one point from the default block far past an edge and checks which slot it
    // ends in and the clamped position and level; key positions stop at 21 and 109, velocity
    // positions at 0 and 127, levels at 0 and 127.
    const struct
    {
        bool velocity;
        int32_t index;
        int32_t toX, toY;
        int32_t wantIndex, wantPosition, wantLevel;
    } cases[] = {
        {false, 0, 0, 0, 0, 21, 127},      // far left: note 21
        {false, 3, 680, 460, 3, 109, 0},   // far right: note 109; bottom: level 0
        {true, 0, 0, 460, 0, 0, 0},        // velocity 0
        {true, 3, 680, 0, 3, 127, 127},    // velocity 127
        {false, 0, 680, 105, 3, 109, 127}, // past every other point
    };
    for (const auto& c : cases) {
        // The secondary flag picks which curve the mouse edits: 0 for the key curve, 1 for the
        // velocity curve.
        scale->secondary = c.velocity ? 1 : 0;
        receive(k_default);
        press(pointX(c.index), pointY(c.index));
        ASSERT_EQ(scale->grabbed, c.index);
        drag(c.toX, c.toY);
        release(c.toX, c.toY);
        const QV_ScaleBlock host = hostBlock();
        const uint32_t positions = c.velocity ? host.velocityPositions : host.keyPositions;
        const uint32_t levels = c.velocity ? host.velocityLevels : host.keyLevels;
        EXPECT_EQ(field(positions, c.wantIndex), c.wantPosition) << c.velocity << " " << c.index;
        EXPECT_EQ(field(levels, c.wantIndex), c.wantLevel) << c.velocity << " " << c.index;
        const uint32_t other = c.velocity ? host.keyPositions : host.velocityPositions;
        // The key and velocity positions are both 0x30405060 by default, so whichever curve was
        // not dragged must still read that value.
        EXPECT_EQ(other, 0x30405060u) << "the other curve stays";
    }
}

TEST_F(Scale4Test, PassingANeighbourSwapsPlaces)
{
    // Levels 127, 112, 96, 80 tell the points apart.
    receive({0x30405060u, 0x7f706050u, 0x30405060u, 0x7f7f7f7fu});
    const int32_t y = pointY(1);
    press(pointX(1), y);
    // The x for note 90 is 105 + 70/90 of the 122-pixel width; it carries point 1 (note 64) past
    // point 2 (note 80), so the grabbed index follows it to slot 2.
    drag(static_cast<int32_t>(105 + 70.0f / 90.0f * 122.0f), y); // about note 90
    EXPECT_EQ(scale->grabbed, 2);
    release(static_cast<int32_t>(105 + 70.0f / 90.0f * 122.0f), y);
    QV_ScaleBlock host = hostBlock();
    EXPECT_EQ(field(host.keyPositions, 0), 48);
    EXPECT_EQ(field(host.keyPositions, 1), 80);
    EXPECT_GT(field(host.keyPositions, 2), 85);
    EXPECT_LT(field(host.keyPositions, 2), 96);
    EXPECT_EQ(field(host.keyPositions, 3), 96);
    // Point 2's old level, 96, now sits in slot 1, while the dragged point keeps level about 112
    // because the drag held its y.
    EXPECT_EQ(field(host.keyLevels, 1), 96) << "point 2's level moved with it";
    EXPECT_NEAR(field(host.keyLevels, 2), 112, 2) << "the dragged values end in the second byte";

    // And back to the far left: before point 0.
    press(pointX(2), pointY(2));
    // Dragging to x 0 clamps to note 21, which puts the point before note 48, so it becomes slot 0
    // and the others shift up one.
    drag(0, pointY(2));
    release(0, pointY(2));
    host = hostBlock();
    EXPECT_EQ(field(host.keyPositions, 0), 21);
    EXPECT_EQ(field(host.keyPositions, 1), 48);
    EXPECT_EQ(field(host.keyPositions, 2), 80);
}

TEST_F(Scale4Test, GrabReachesSevenPixels)
{
    const struct
    {
        int32_t dx, dy;
        bool grabbed;
    } cases[] = {{7, 0, true}, {8, 0, false}, {0, 7, true}, {4, 5, true}, {5, 5, false}};
    // Note 20 at the top: point 0 sits on whole pixels.
    for (const auto& c : cases) {
        // Note 20 with level 127 places point 0 exactly at the plot's top-left corner (105, 105),
        // so rounding does not shift the press.
        receive({0x14405060u, 0x7f7f7f7fu, 0x30405060u, 0x7f7f7f7fu});
        ASSERT_FLOAT_EQ(scale->pointAt(0).x, 105.0f);
        ASSERT_FLOAT_EQ(scale->pointAt(0).y, 105.0f);
        clearRecords();
        press(pointX(0) + c.dx, pointY(0) + c.dy);
        EXPECT_EQ(scale->grabbed >= 0, c.grabbed) << c.dx << "," << c.dy;
        EXPECT_EQ(fake->setCallsOf(param("Scale")).size(), c.grabbed ? 1u : 0u) << "a grab sends at once";
        release(pointX(0) + c.dx, pointY(0) + c.dy);
    }
}

TEST_F(Scale4Test, AClickLeavesThePointAsItWas)
{
    // Values whose drawn place the drag law reads back one step off.
    const QV_ScaleBlock block{0x14304060u, 0x7f403f01u, 0x00307f10u, 0x7f01403fu};
    for (uint8_t velocity : {0, 1}) {
        scale->secondary = velocity;
        for (int32_t i = 0; i < 4; ++i) {
            receive(block);
            clearRecords();
            click(pointX(i), pointY(i));
            ASSERT_EQ(fake->setCallsOf(param("Scale")).size(), 2u) << "the press and the release send";
            const QV_ScaleBlock host = hostBlock();
            EXPECT_EQ(std::memcmp(&host, &block, sizeof block), 0) << "velocity " << int(velocity) << " point " << i;
        }
    }
}

TEST_F(Scale4Test, HintShowsTheGrabbedPoint)
{
    const struct
    {
        bool velocity;
        uint32_t positions, levels;
        const char* tag;
        const char* text;
    } cases[] = {
        {false, 0x3d405060u, 0x647f7f7fu, "Key Scale", "C#2 -> 100"},
        {false, 0x3b405060u, 0x7f7f7f7fu, "Key Scale", "B1 -> 127"},
        {false, 0x15405060u, 0x007f7f7fu, "Key Scale", "A-2 -> 0"},
        {true, 0x1e405060u, 0x407f7f7fu, "Velocity Scale", "Vel30 -> 64"},
    };
    for (const auto& c : cases) {
        scale->secondary = c.velocity ? 1 : 0;
        receive(c.velocity ? QV_ScaleBlock{0x30405060u, 0x7f7f7f7fu, c.positions, c.levels}
                           : QV_ScaleBlock{c.positions, c.levels, 0x30405060u, 0x7f7f7f7fu});
        press(pointX(0), pointY(0));
        EXPECT_EQ(feedbackTag(), c.tag);
        EXPECT_EQ(feedbackText(), c.text);
        release(pointX(0), pointY(0));
    }
}

TEST_F(Scale4Test, SecondaryChoiceAndItsPropertyLine)
{
    // Writes the control's setup text to a temporary file, rewinds it and reads it back in
    // 256-byte chunks.
    auto setupText = [](QV_View_Scale4* control) {
        std::FILE* file = std::tmpfile();
        control->writeSetupText(file);
        std::rewind(file);
        std::string text;
        char buffer[256];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
        return text;
    };
    EXPECT_EQ(setupText(scale).find("scaleVal"), std::string::npos) << "the key curve writes no line";

    menus.wanted = "secondary";
    // The menu is built while the flag is 0, so the item shows unchecked, and choosing it sets the
    // flag to 1; only then does the setup text gain the scaleVal line.
    scale->createMenu({110, 110}, true);
    ASSERT_NE(menus.find("secondary"), nullptr);
    EXPECT_FALSE(menus.find("secondary")->checked);
    EXPECT_EQ(scale->secondary, 1);
    const std::string text = setupText(scale);
    EXPECT_NE(text.find("name='scaleVal' id='0' value='YES'"), std::string::npos) << text;

    const struct
    {
        const char* value;
        uint8_t want;
    } cases[] = {{"YES", 1}, {"yes", 0}, {"NO", 0}, {"1", 0}};
    for (const auto& c : cases) {
        auto* copy = dynamic_cast<QV_View_Scale4*>(addControl("Scale4", {300, 100, 132, 68}));
        copy->setProperty("scaleVal", 0, c.value);
        EXPECT_EQ(copy->secondary, c.want) << c.value;
    }
    // Read back from the line itself.
    auto* copy = dynamic_cast<QV_View_Scale4*>(addControl("Scale4", {300, 100, 132, 68}));
    const size_t at = text.find("PROPERTY control=");
    char key[64] = {};
    char value[64] = {};
    // Parses the name and value straight out of the written line and feeds them back, checking
    // that the line round-trips.
    ASSERT_EQ(
        std::sscanf(text.c_str() + text.find("name='scaleVal'"), "name='%63[^']' id='0' value='%63[^']'", key, value),
        2)
        << at;
    copy->setProperty(key, 0, value);
    EXPECT_EQ(copy->secondary, 1);

    menus.wanted = "secondary";
    scale->createMenu({110, 110}, true);
    EXPECT_TRUE(menus.find("secondary")->checked);
    EXPECT_EQ(scale->secondary, 0);
}

TEST_F(Scale4Test, DrawsTheChainAndItsPoints)
{
    // Registers each colour with the view manager before the control uses it.
    auto colour = [this](uint32_t rgba) {
        auto* c = new QV_Colour(viewMan, "test", rgba);
        viewMan->addColour(c);
        return c;
    };
    scale->setColour(colour(0x20242aff), 0); // Background
    scale->setColour(colour(0xe8c36aff), 3); // Line
    scale->setColour(colour(0xf0f0f0ff), 2); // Dot
    // Point 3 has level 0, so its square sits at the bottom edge and only the pixel above its
    // centre is tested.
    receive({0x30405060u, 0x7f403f00u, 0x30405060u, 0x7f7f7f7fu});
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 320, 220}));
    context->clear();
    scale->draw(context.get());
    qv_test::dumpContext(*context, "scale4-key");
    auto rgbAt = [&](float x, float y) {
        uint32_t raw = 0;
        context->getPixel(&raw, static_cast<int32_t>(x), static_cast<int32_t>(y));
        // Drops the top byte; the background set as 0x20242a is expected back as 0x2a2420, with
        // the channel bytes in the reverse order.
        return raw & 0xffffffu;
    };
    const QV_Point p0 = scale->pointAt(0);
    const QV_Point p3 = scale->pointAt(3);
    EXPECT_EQ(rgbAt(std::trunc(p0.x), std::trunc(p0.y) + 1), 0xf0f0f0u) << "point 0's square";
    EXPECT_EQ(rgbAt(std::trunc(p3.x), std::trunc(p3.y) - 1), 0xf0f0f0u) << "point 3's square at the bottom";
    // Pixels 106 and 226 lie just inside the plot's left and right edges, so the line must reach
    // beyond the first and last points to cover them.
    EXPECT_NE(rgbAt(106, std::trunc(p0.y)), 0x2a2420u) << "the line starts at the plot's left edge";
    EXPECT_NE(rgbAt(226, std::trunc(p3.y)), 0x2a2420u) << "and runs on to its right edge";
    EXPECT_EQ(rgbAt(110, 150), 0x2a2420u) << "background below the curve";
}

TEST_F(Scale4Test, BlocksOfOtherSizes)
{
    ASSERT_TRUE(bind(scale, "Scale", "ScaleBig"));
    press(pointX(0), pointY(0));
    // Moving point 0 ten pixels left lowers its note below 48 in the first 16 bytes of the 64-byte
    // value.
    drag(pointX(0) - 10, pointY(0));
    release(pointX(0) - 10, pointY(0));
    const auto* stored = static_cast<const char*>(fake->getParameterValue(param("ScaleBig")));
    EXPECT_LT(field(hostBlock("ScaleBig").keyPositions, 0), 48);
    // The 48 bytes past the block must come back exactly as the host held them.
    EXPECT_EQ(std::string(stored + 16, 48), std::string(48, 'Q')) << "bytes past the block are carried";

    // A block holding only the key words: the velocity curve keeps its own.
    ASSERT_TRUE(bind(scale, "Scale", "ScaleKey"));
    // The eight 0x10 bytes fill only the key words; the velocity words keep the values from the
    // earlier bind.
    EXPECT_EQ(scale->block.keyPositions, 0x10101010u);
    EXPECT_EQ(scale->block.velocityPositions, 0x30405060u);
    press(pointX(0), pointY(0));
    release(pointX(0), pointY(0));
    // The send to the 8-byte parameter stays 8 bytes long.
    EXPECT_EQ(fake->setCallsOf(param("ScaleKey")).back().bytes.size(), 8u);
}

} // namespace
