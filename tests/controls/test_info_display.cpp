// The information display: which hints it shows (mask, the mute after a
// preset change), the rest page (preset or plug-in name, sizes), its own
// copy of the preset name, wheel turns and setup text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "WidgetFixture.h"
#include "controls/QV_View_InfoDisplay.h"
#include "render/QV_AGG_Context.h"

using namespace qv_test;

namespace {

class InfoDisplayTest : public WidgetFixture
{
protected:
    QV_View_InfoDisplay* makeInfo()
    {
        auto* info = dynamic_cast<QV_View_InfoDisplay*>(addControl("InfoDisplay", {100, 100, 200, 24}));
        EXPECT_NE(info, nullptr);
        if (info) info->setEditMode(false);
        return info;
    }
    void publish(QV_View_InfoDisplay* info, int32_t n)
    {
        info->displayTime = 0;
        info->receiveMessage(nullptr, k_msgFeedback, n, viewMan->getHintRecord(n));
    }
};

TEST_F(InfoDisplayTest, HintsFollowTheMaskAndTheMuteAfterAPresetChange)
{
    QV_View_InfoDisplay* info = makeInfo();
    ASSERT_NE(info, nullptr);
    info->muteCountdown = 0;
    const struct
    {
        uint32_t mask;
        int32_t mute;
        int32_t hint;
        bool shown;
    } cases[] = {{0xffff, 0, 0, true}, {0xfffe, 0, 0, false}, {0xffff, 5, 0, false},
                 {0xffff, 5, 1, true}, {0xfffd, 5, 1, false}, {0xffff, 0, 40, false}};
    for (const auto& c : cases) {
        info->hintMask = c.mask;
        info->muteCountdown = c.mute;
        publish(info, c.hint);
        EXPECT_EQ(info->displayTime > 0, c.shown) << std::hex << c.mask << " " << c.mute << " " << c.hint;
    }
    // A preset change mutes edit hints for 10 ticks.
    char name[] = "Warm Pad";
    info->receiveMessage(nullptr, k_msgPresetName, 0, name);
    EXPECT_EQ(info->displayTime, 0);
    info->hintMask = 0xffff;
    pumpIdle(9);
    publish(info, 0);
    EXPECT_EQ(info->displayTime, 0);
    pumpIdle(1);
    publish(info, 0);
    EXPECT_EQ(info->displayTime, QV_View_InfoDisplay::k_hintTicks);
    pumpIdle(QV_View_InfoDisplay::k_hintTicks);
    EXPECT_EQ(info->displayTime, 0) << "the hint goes after its time";
}

TEST_F(InfoDisplayTest, RestPageShowsPresetOrPluginNameAtItsSize)
{
    QV_View_InfoDisplay* info = makeInfo();
    ASSERT_NE(info, nullptr);
    const struct
    {
        const char* name;
        bool plugin;
        float sizeFactor; // of big scale x font size
    } cases[] = {{"initialize", true, 1.0f},
                 {"-- INIT --", true, 1.0f},
                 {"Warm Pad", false, 1.0f},
                 {"Twenty Characters!!!", false, 2.0f / 3.0f}};
    for (const auto& c : cases) {
        // The sender's buffer goes away right after the message.
        auto buffer = std::make_unique<char[]>(std::strlen(c.name) + 1);
        std::strcpy(buffer.get(), c.name);
        info->receiveMessage(nullptr, k_msgPresetName, 0, buffer.get());
        buffer.reset();
        EXPECT_EQ(info->showsPluginName(), c.plugin) << c.name;
        EXPECT_STREQ(info->presetName, c.name);
        if (!c.plugin) {
            EXPECT_FLOAT_EQ(info->presetNameSize(), info->bigFontScale * info->FontSize * c.sizeFactor);
        }
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 400, 200}));
        info->draw(context.get());
    }
    EXPECT_STREQ(info->pluginName, viewMan->getPluginInfo().title);
}

TEST_F(InfoDisplayTest, WheelStopsHereAndSetupTextRoundTrips)
{
    QV_View_InfoDisplay* info = makeInfo();
    ASSERT_NE(info, nullptr);
    clearRecords();
    wheel(150, 110, 1);
    EXPECT_TRUE(undoNames().empty());
    info->hintMask = 0xfffe;
    info->channelInfo = 1;
    const std::string lines = propertyLines(info);
    EXPECT_NE(lines.find("name='infodisplaytype' id='0' value='FFFE'"), std::string::npos) << lines;
    EXPECT_NE(lines.find("name='channel' id='0' value='YES'"), std::string::npos);
    QV_View_InfoDisplay* copy = makeInfo();
    ASSERT_NE(copy, nullptr);
    copy->setProperty("infodisplaytype", 0, "FFFE");
    copy->setProperty("channel", 0, "whatever");
    EXPECT_EQ(copy->hintMask, 0xfffeu);
    EXPECT_EQ(copy->channelInfo, 1);
}

} // namespace
