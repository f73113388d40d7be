// The information display: which hints it shows (mask, the mute after a
// preset change), the rest page (preset or plug-in name, sizes), its own
// copy of the preset name, wheel turns, setup text and its popup (presets,
// MIDI-learn settings, channel layouts, modes).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "GuiLogCapture.h"
#include "WidgetFixture.h"
#include "controls/QV_View_InfoDisplay.h"
#include "files/QV_FileObject.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "render/QV_AGG_Context.h"

using namespace qv_test;

namespace {

class InfoDisplayTest : public WidgetFixture
{
public:
    // Five PCore parameters are added to the fixture's own. The value names of MidiL and MidiT are
    // the texts of the MIDI submenu entries. The defaults ChLay 2 and SurrO 1 are what leave
    // "stereo 1+2" and "no lfe" checked in the right-press test.
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        const uint32_t plain = 0;
        rows.insert(rows.end(),
                    {
                        {"PCore", "MidiL", "MIDI Learn Mode", k_int, 0, 2, 0, plain, {"off", "learn", "forget"}},
                        {"PCore", "MidiT", "MIDI Learn Type", k_int, 0, 1, 1, plain, {"CC", "NRPN"}},
                        {"PCore", "PagesOn", "Display Pages", k_int, 0, 1, 0, plain},
                        {"PCore", "ChLay", "Channel Layout", k_int, 0, 8, 2, plain},
                        {"PCore", "SurrO", "Surround Output", k_int, 0, 2, 1, plain},
                    });
        return rows;
    }

protected:
    // The display spans 100..300 by 100..124, so the clicks at (150, 110) in the tests land on it.
    QV_View_InfoDisplay* makeInfo()
    {
        auto* info = dynamic_cast<QV_View_InfoDisplay*>(addControl("InfoDisplay", {100, 100, 200, 24}));
        EXPECT_NE(info, nullptr);
        if (info) info->setEditMode(false);
        return info;
    }
    void publish(QV_View_InfoDisplay* info, int32_t n)
    {
        // displayTime is reset first. A positive value afterwards can only mean that this
        // message's hint was accepted.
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
    // A preset name clears any hint on show and starts the mute. After 9 idle ticks hint 0 is
    // still refused, and after the 10th tick it stays for k_hintTicks.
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
        // The buffer is freed before presetName is compared. The match therefore shows that the
        // display keeps its own copy of the name.
        buffer.reset();
        EXPECT_EQ(info->showsPluginName(), c.plugin) << c.name;
        EXPECT_STREQ(info->presetName, c.name);
        if (!c.plugin) {
            EXPECT_FLOAT_EQ(info->presetNameSize(), info->bigFontScale * info->FontSize * c.sizeFactor);
        }
        // Each case is also drawn into a 400 x 200 offscreen context, so drawing runs with the
        // name state each message leaves.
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
    // A wheel turn over the display records no undo step.
    wheel(150, 110, 1);
    EXPECT_TRUE(undoNames().empty());
    info->hintMask = 0xfffe;
    info->channelInfo = 1;
    // The mask is written as uppercase hex, and channelInfo 1 is written as YES.
    const std::string lines = propertyLines(info);
    EXPECT_NE(lines.find("name='infodisplaytype' id='0' value='FFFE'"), std::string::npos) << lines;
    EXPECT_NE(lines.find("name='channel' id='0' value='YES'"), std::string::npos);
    QV_View_InfoDisplay* copy = makeInfo();
    ASSERT_NE(copy, nullptr);
    copy->setProperty("infodisplaytype", 0, "FFFE");
    // Reading back, even a value other than YES sets channelInfo to 1.
    copy->setProperty("channel", 0, "whatever");
    EXPECT_EQ(copy->hintMask, 0xfffeu);
    EXPECT_EQ(copy->channelInfo, 1);
}

// The popup lists the presets of the open folder; the current preset of
// the current folder is checked and highlighted, and a choice loads its
// preset as one undoable step.
TEST_F(InfoDisplayTest, PresetPopupChecksTheCurrentPresetAndLoadsWithAnUndoStep)
{
    fake->addModulePresetList("Presets", 0);
    PresetFolder* root = fake->getPresetRootFolder(nullptr);
    ASSERT_NE(root, nullptr);
    const std::filesystem::path base = root->directory->nativePath();
    // The files are written on disk and then rescanned. This gives two folders, A and B, that each
    // hold a "Warm" preset.
    for (const char* file : {"A/Warm.h2p", "A/Cold.h2p", "B/Warm.h2p"}) {
        std::filesystem::create_directories((base / file).parent_path());
        std::ofstream(base / file) << "state";
    }
    fake->rescanPresetFolder(nullptr);
    PresetFolder* a = fake->getPresetRootFolder(nullptr)->findByName("A");
    PresetFolder* b = fake->getPresetRootFolder(nullptr)->findByName("B");
    ASSERT_TRUE(a && b);
    // The current preset is Warm in folder A. This is what the menu must check and preselect.
    fake->setCurrentPresetFolder(a, nullptr);
    fake->setCurrentPreset("Warm", "h2p", nullptr);
    QV_View_InfoDisplay* info = makeInfo();
    ASSERT_NE(info, nullptr);
    clearRecords();

    // The menu answers with Cold. The click must then cause exactly one load and one undo step
    // named "preset".
    menus.wanted = "Cold";
    click(150, 110);
    const QV_PopupMenu::Entry* warm = menus.find("Warm");
    const QV_PopupMenu::Entry* cold = menus.find("Cold");
    ASSERT_TRUE(warm && cold);
    EXPECT_TRUE(warm->checked);
    EXPECT_FALSE(cold->checked);
    EXPECT_EQ(menus.shown.preselected, warm->command) << "the current preset is highlighted";
    EXPECT_EQ(fake->presetCalls, std::vector<std::string>{"load"});
    EXPECT_EQ(undoNames(), std::vector<std::string>{"preset"});

    // The same name in another folder is another preset.
    for (PresetListItem* item = fake->getFirstPresetItem(nullptr); item; item = item->next)
        if (std::strcmp(item->name, "Warm") == 0) item->folder = b;
    // With no wanted entry the menu picks nothing. Every "Warm" item now belongs to B, so none of
    // them matches the current Warm of A: it is not checked and nothing is preselected.
    menus.wanted.clear();
    click(150, 110);
    ASSERT_NE(menus.find("Warm"), nullptr);
    EXPECT_FALSE(menus.find("Warm")->checked);
    EXPECT_EQ(menus.shown.preselected, 0);
}

// A right press offers the MIDI-learn settings (bound on show) in a
// submenu, the channel layouts with channel info on, and the modes; a left
// press leaves the MIDI settings out and logs why.
TEST_F(InfoDisplayTest, RightPressOffersMidiSettingsLayoutsAndModes)
{
    QV_View_InfoDisplay* info = makeInfo();
    ASSERT_NE(info, nullptr);
    // Showing the display binds its ports. Index 1 holds MidiL and index 3 holds PagesOn.
    info->setVisible(true, k_allLayers, false);
    ASSERT_NE(info->ports[1].parameter, nullptr) << "MidiL is bound on show";
    ASSERT_NE(info->ports[3].parameter, nullptr) << "PagesOn is bound on show";
    info->channelInfo = 1;

    {
        GuiLogCapture log;
        // A plain left click leaves the MIDI submenu empty. The log must hold the failed check on
        // ports[2].
        click(150, 110);
        EXPECT_TRUE(menus.submenu("MIDI Controllers").empty());
        EXPECT_TRUE(log.has("ports[ 2 ].ParamInfo != NULL ) false"));
    }

    menus.wanted = "NRPN";
    // MidiT is set to 0 without notifying, so "CC" is the checked type. Choosing "NRPN" must then
    // set it to 1.
    fake->setFloatSilently(fake->indexOf("PCore", "MidiT"), 0.0f);
    // The extra arguments make this the right press that offers the MIDI submenu.
    click(150, 110, 0, 3);
    const std::vector<QV_PopupMenu::Entry> midi = menus.submenu("MIDI Controllers");
    std::vector<std::string> texts;
    // Each entry is flattened to its text, with a "*" when checked and "-" for a separator, so the
    // whole submenu is compared in one line.
    for (const auto& e : midi) texts.push_back(e.separator ? "-" : e.text + (e.checked ? "*" : ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"off*", "learn", "forget", "-", "CC*", "NRPN", "-", "Show Midi pages"}));
    EXPECT_EQ(fake->floatValue(fake->indexOf("PCore", "MidiT")), 1.0f) << "the chosen type is set";

    // Channel layouts replace the presets; the current one is checked.
    const QV_PopupMenu::Entry* stereo = menus.find("stereo 1+2");
    ASSERT_NE(stereo, nullptr);
    EXPECT_TRUE(stereo->checked);
    ASSERT_NE(menus.find("no lfe"), nullptr);
    EXPECT_TRUE(menus.find("no lfe")->checked);
    // Choosing "mono" writes 6 into ChLay.
    menus.wanted = "mono";
    click(150, 110, 0, 3);
    EXPECT_EQ(fake->floatValue(fake->indexOf("PCore", "ChLay")), 6.0f);
    menus.wanted = "Show Midi pages";
    click(150, 110, 0, 3);
    EXPECT_EQ(fake->floatValue(fake->indexOf("PCore", "PagesOn")), 1.0f);
}

// Long names stay inside the display: nothing is drawn beyond its bounds.
TEST_F(InfoDisplayTest, DrawingStaysInsideTheBounds)
{
    QV_View_InfoDisplay* info = makeInfo();
    ASSERT_NE(info, nullptr);
    char name[] = "A preset name far too long for a display of two hundred pixels";
    info->receiveMessage(nullptr, k_msgPresetName, 0, name);
    info->colours[2] = nullptr;
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 400, 200}));
    context->clear();
    // A 30-point font is taller than the 24-pixel display, so only clipping can keep the drawing
    // inside.
    info->FontSize = 30;
    info->draw(context.get());
    int32_t outside = 0, inside = 0;
    for (int32_t y = 0; y < context->getHeight(); ++y)
        for (int32_t x = 0; x < context->getWidth(); ++x) {
            uint32_t px = 0;
            context->getPixel(&px, x, y);
            // clear() leaves every pixel with zero alpha. Only pixels that drawing touched are
            // counted.
            if (!(px >> 24)) continue;
            // The clip box holds the bounds' far edges too.
            const bool in = x >= 100 && x <= 300 && y >= 100 && y <= 124;
            ++(in ? inside : outside);
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

} // namespace
