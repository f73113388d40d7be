// The editor's preferences: access to the edition's store, the view
// manager's own preferences and the audio preferences it forwards.
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "RecordingGraphic.h"
#include "core/QV_STD.h"
#include "ViewManFixture.h"
#include "files/QV_GuiPreferences.h"
#include "support/LogCapture.h"

using namespace qv_test;

namespace {

// Keeps each notification as one "name=value" string in arrival order, so a test can compare
// everything heard with a single vector.
struct RecordingListener : QV_PreferenceChangeListener
{
    void notifyPreferenceChanged(const char* name, const char* value) override
    {
        heard.push_back(std::string(name) + "=" + value);
    }
    std::vector<std::string> heard;
};

// A graphic that counts its reloads.
struct ReloadCounter : RecordingGraphic
{
    // The counter belongs to the test body and must outlive this graphic; only the pointer is
    // kept.
    explicit ReloadCounter(int* count) : RecordingGraphic(nullptr, "gfx"), count(count) {}
    bool reload() override
    {
        // Counts before delegating, so a reload is counted whatever the base reload returns.
        ++*count;
        return RecordingGraphic::reload();
    }
    int* count;
};

class GuiPrefsTest : public ViewManFixture
{
protected:
    // Counts files with the edition's preference file name anywhere under the fixture's folder, so
    // 0 means nothing has been written yet and 1 means one write happened.
    int preferenceFiles()
    {
        const std::string wanted = "com.tessik.VellumcrestTest.Preferences.txt";
        int n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folderRoot.path()))
            if (entry.path().filename() == wanted) ++n;
        return n;
    }
    std::vector<FakeViewInterface::ComCall> comsWithSubject(const char* subject)
    {
        std::vector<FakeViewInterface::ComCall> out;
        for (const auto& c : fake->comCalls)
            if (c.subject == subject) out.push_back(c);
        return out;
    }
    // Turns a missing preference into "(none)" so that EXPECT_EQ can compare plain strings even
    // when getPreference returns null.
    std::string pref(const char* section, const char* name)
    {
        const char* v = viewMan->getPreference(section, name, 0);
        return v ? v : "(none)";
    }
};

} // namespace

TEST_F(GuiPrefsTest, AFreshStoreGetsEveryDefaultAndTheEngineIsAskedForItsAudioPreferences)
{
    // Registering fills a fresh store with every fixed default and asks the engine for its audio
    // values.
    viewMan->registerPreferences();

    int32_t count = 0;
    const QV_PreferenceDefinition* fixed = getFixedGuiPreferenceDefinitions(&count);
    // For every fixed definition, both the stored value and the number of value names on its setup
    // node must match the definition.
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(fixed[i].name);
        EXPECT_EQ(pref(fixed[i].section, fixed[i].name), fixed[i].defaultValue);
        // The menus can offer the value names.
        QV_Preference* node = viewMan->getPreferencesView()->getSetupPreferences(fixed[i].section, fixed[i].name, 0);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->uiInfo.numValues, fixed[i].valueCount);
    }
    const auto requests = comsWithSubject("COM_REQUEST_AUDIO_PREF");
    // Exactly two requests go to AudioMan, BaseLatencyBuffer16 first and then SmoothMidiCtrls.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].addressees, "AudioMan");
    EXPECT_EQ(requests[0].text, "BaseLatencyBuffer16");
    EXPECT_EQ(requests[1].text, "SmoothMidiCtrls");
    EXPECT_EQ(preferenceFiles(), 0); // defaults are not written at once

    // One known skin: nothing to choose, no "DefaultSkin" record.
    viewMan->addSkin("Main.txt", "Main", 0, 0);
    std::vector<const QV_PreferenceDefinition*> list;
    viewMan->getPreferenceDefinitions(list);
    // With one skin the list has 7 definitions; with three skins the next test gets 8, because
    // DefaultSkin is put first.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_STREQ(list[0]->name, "BaseLatencyBuffer16");
}

TEST_F(GuiPrefsTest, AudioPreferenceChangesGoToTheEngineAndItsReportsAreStored)
{
    viewMan->registerPreferences();
    // Clears the calls recorded during registration, so only this test's forwards are counted.
    fake->comCalls.clear();
    // The preferences menu sets values through the storage interface.
    viewMan->setPreference("AudioPrefs", "SmoothMidiCtrls", "SMOOTH", 0, 3, true);
    const auto sets = comsWithSubject("COM_SET_AUDIO_PREF");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].addressees, "AudioMan");
    // The forwarded text is the preference name and its value joined by a colon.
    EXPECT_EQ(sets[0].text, "SmoothMidiCtrls:SMOOTH");

    // A GUI preference nobody forwards sends nothing.
    viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 1, false);
    EXPECT_EQ(comsWithSubject("COM_SET_AUDIO_PREF").size(), 1u);

    // The engine's report is kept without echoing it back.
    viewMan->receiveCom("COM_AUDIO_PREF_STATE_REPORT", "BaseLatencyBuffer16:NO");
    EXPECT_EQ(pref("AudioPrefs", "BaseLatencyBuffer16"), "NO");
    EXPECT_EQ(comsWithSubject("COM_SET_AUDIO_PREF").size(), 1u);
}

TEST_F(GuiPrefsTest, KeyControlIsOnOnlyForAnExactYes)
{
    struct Case
    {
        const char* stored;
        bool enabled;
    };
    // Only the exact string "YES" enables key control; a lowercase value or a trailing space
    // counts as off.
    for (const Case c : {Case{"YES", true}, Case{"yes", false}, Case{"NO", false}, Case{"YES ", false}}) {
        viewMan->storePreference("AllViews", "KeyControl", c.stored, 0, 1, false);
        EXPECT_EQ(viewMan->isKeyControlEnabled(), c.enabled) << c.stored;
    }
    viewMan->setKeyControlEnabled(true);
    EXPECT_TRUE(viewMan->isKeyControlEnabled());
    viewMan->setKeyControlEnabled(false);
    // Switching off stores the text "NO" rather than removing the preference.
    EXPECT_EQ(pref("AllViews", "KeyControl"), "NO");
}

TEST_F(GuiPrefsTest, GammaLevelsStoreTheirNamesAndReloadGraphicsOnlyOnAChange)
{
    int reloads = 0;
    viewMan->addGraphic(new ReloadCounter(&reloads));
    LogCapture log;

    // Nothing stored yet reads as neutral.
    EXPECT_EQ(viewMan->getGraphicsGamma(), 2);
    EXPECT_EQ(log.count("QV_ViewMan::getGraphicsGamma() value undefined"), 1);

    // Level 7 is logged, stored as "neutral" and still reloads once, so reloads goes from 0 to 1.
    viewMan->setGraphicsGamma(7);
    EXPECT_EQ(log.count("inGamma 7"), 1);
    EXPECT_EQ(pref("AllViews", "Graphics Gamma"), "neutral");
    EXPECT_EQ(reloads, 1);

    // Setting the level already shown adds no stored preference and reloads nothing, so reloads
    // stays at 1.
    const size_t stores = viewMan->storedPreferences.size();
    viewMan->setGraphicsGamma(2);
    EXPECT_EQ(log.count("inGamma == graphicsGamma - 2"), 1);
    EXPECT_EQ(viewMan->storedPreferences.size(), stores);
    EXPECT_EQ(reloads, 1);

    viewMan->setGraphicsGamma(4);
    EXPECT_EQ(viewMan->getGraphicsGamma(), 4);
    EXPECT_EQ(pref("AllViews", "Graphics Gamma"), "darker");

    // A name that is no known level reads as 2 with a log line; storing it this way reloads
    // nothing.
    viewMan->storePreference("AllViews", "Graphics Gamma", "sepia", 0, 1, false);
    EXPECT_EQ(viewMan->getGraphicsGamma(), 2);
    EXPECT_EQ(log.count("QV_ViewMan::getGraphicsGamma() undefined value"), 1);

    // Chosen in the menu, the change reaches the graphics through the listener.
    viewMan->registerPreferences();
    viewMan->setPreference("AllViews", "Graphics Gamma", "bright", 0, 1, false);
    // Trace of reloads: 1 after level 7, unchanged after level 2, 2 after level 4, 3 after
    // "bright" arrives through the listener.
    EXPECT_EQ(reloads, 3);
}

// Another editor of the process stores its gamma without telling this one:
// the next idle tick decodes the images with the stored level, once.
TEST_F(GuiPrefsTest, AGammaStoredWithoutTellingThisEditorIsAppliedAtTheNextIdleTick)
{
    int reloads = 0;
    viewMan->addGraphic(new ReloadCounter(&reloads));
    // Sets and settles a known level first, so the baseline taken next excludes start-up reloads.
    viewMan->setGraphicsGamma(2);
    viewMan->idle();
    const int before = reloads;
    // storePreference bypasses the listeners; only the next idle tick notices the new value and
    // turns "darker" into loader level 4.
    viewMan->storePreference("AllViews", "Graphics Gamma", "darker", 0, 1, false);
    viewMan->idle();
    EXPECT_EQ(viewMan->getLoaderGammaLevel(), 4);
    EXPECT_EQ(reloads, before + 1);
    viewMan->idle();
    EXPECT_EQ(reloads, before + 1) << "an unchanged level reloads nothing";
}

// Each editor that opens reads the preference file, and the open editors of
// its edition hear every value read: their images reload for a level another
// copy stored, once, and not for the level they show.
TEST_F(GuiPrefsTest, AnEditorOpeningReloadsTheImagesOfAnOpenOneOnlyForAnotherLevel)
{
    int reloads = 0;
    viewMan->addGraphic(new ReloadCounter(&reloads));
    viewMan->registerPreferences();
    viewMan->idle();
    // A separate store instance sets the level and writes the file, then is destroyed; an ASSERT
    // failing here returns from the lambda only.
    const auto storedElsewhere = [&](const char* level) {
        QV_PreferencesView* other = QV_PreferencesView::getInstance("GuiPrefsOtherCopy");
        ASSERT_NE(other, nullptr);
        other->setPreference("AllViews", "Graphics Gamma", level, 0, 1, &pluginInfo, true, false);
        EXPECT_TRUE(other->storePreferences(&pluginInfo, nullptr));
        QV_PreferencesView::destroy(other);
    };
    QV_Rect rect{0, 0, 690, 464};
    const int before = reloads;

    // "neutral" is the level already shown, so the new editor reading the file causes no reload.
    storedElsewhere("neutral");
    openEditor(pluginInfo)->viewMan->initialize(&rect);
    EXPECT_EQ(reloads, before) << "the level shown";

    // "dark" differs, so the file read by the opening editor moves the loader to level 3 with one
    // reload, and the idle tick after it adds none.
    storedElsewhere("dark");
    openEditor(pluginInfo)->viewMan->initialize(&rect);
    EXPECT_EQ(viewMan->getLoaderGammaLevel(), 3);
    EXPECT_EQ(reloads, before + 1);
    viewMan->idle();
    EXPECT_EQ(reloads, before + 1);
}

TEST_F(GuiPrefsTest, DefaultSkinIsOfferedFromTwoSkinsAndOneChosenElsewhereIsForLaterEditors)
{
    viewMan->addSkin("Main.txt", "Main", 0, 0);
    viewMan->addSkin("/themes/Dark/Scripts/Dark.txt", "Dark", 1, 0);
    viewMan->addSkin("/themes/Large/Scripts/Large.txt", "Large", 2, 0);
    std::vector<const QV_PreferenceDefinition*> list;
    viewMan->getPreferenceDefinitions(list);
    // Three skins give 8 definitions; DefaultSkin comes first with one value name per skin and the
    // first skin as its default.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_STREQ(list[0]->name, "DefaultSkin");
    EXPECT_EQ(list[0]->valueCount, 3);
    EXPECT_STREQ(list[0]->defaultValue, "Main");

    viewMan->registerPreferences();
    EXPECT_NE(viewMan->getPreference("AllViews", "DefaultSkin", 0), nullptr);
    // Clears the recorded parameter sets and resets the pending theme, so the loop's checks see
    // only what setPreference does.
    fake->clearRecords();
    viewMan->pendingThemeIndex = -1;

    // A value read from the file (another copy's choice) neither switches
    // the open editor nor writes its skin parameter.
    for (const char* value : {"Dark", "Gone"}) {
        SCOPED_TRACE(value);
        viewMan->setPreference("AllViews", "DefaultSkin", value, 0, 1, false);
        EXPECT_EQ(pref("AllViews", "DefaultSkin"), value);
        EXPECT_EQ(viewMan->pendingThemeIndex, -1);
        EXPECT_TRUE(fake->setCallsOf(fake->indexOf("PCore", "GFile")).empty());
    }
}

// Without a default the user chose, the derived one is the built-in skin:
// never the skin one instance's state names, which would become every new
// editor's skin.
TEST_F(GuiPrefsTest, ADerivedDefaultSkinIsNotTheSkinGFileChose)
{
    viewMan->addSkin("VellumcrestTest.txt", "Built-in", 0, 0);
    viewMan->addSkin("/skins/Alt.txt", "Alt", 0, 0); // a built-in alternative
    viewMan->addSkin("/themes/Dark/Scripts/Dark.txt", "Dark", 1, 0);
    // A 256-byte zeroed buffer; the 5 copied bytes include the terminator of "Dark".
    std::vector<char> text(256, 0);
    std::memcpy(text.data(), "Dark", 5);
    fake->setParameterFromView(fake->indexOf("PCore", "GFile"), text.data());
    viewMan->registerPreferences();
    // The derived default is the skin registered first, not the one the GFile parameter names.
    EXPECT_EQ(pref("AllViews", "DefaultSkin"), "Built-in");
}

TEST_F(GuiPrefsTest, ADefaultLineTellsListenersWithoutWritingAndAStoreTellsNobody)
{
    // A value is stored before the listener registers, so the later calls are changes.
    viewMan->storePreference("AllViews", "KeyControl", "NO", 0, 1, false);
    RecordingListener listener;
    viewMan->registerPreferenceListener("AllViews", "KeyControl", 0, &listener);

    // This call notifies the listener but writes no file, since its last argument is false.
    viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 2, false);
    EXPECT_EQ(listener.heard, std::vector<std::string>{"KeyControl=YES"});
    EXPECT_EQ(preferenceFiles(), 0);

    // storePreference changes the value without telling any listener.
    viewMan->storePreference("AllViews", "KeyControl", "NO", 0, 1, false);
    EXPECT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(pref("AllViews", "KeyControl"), "NO");

    viewMan->unregisterPreferenceListener("AllViews", "KeyControl", 0, &listener);
    viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 1, true);
    EXPECT_EQ(listener.heard.size(), 1u);
    // With the last argument true the file is written; the listener removed at the line before
    // hears nothing.
    EXPECT_EQ(preferenceFiles(), 1); // a store with the flag writes the file
}

TEST_F(GuiPrefsTest, TypedGettersStoreTheirDefaultWhenMissing)
{
    // A missing int preference is stored as the text "1".
    EXPECT_EQ(viewMan->getIntPreference("AllViews", "KeyControl", 0, 1, 1), 1);
    EXPECT_EQ(pref("AllViews", "KeyControl"), "1");
    viewMan->storePreference("AllViews", "Count", "42", 0, 1, false);
    EXPECT_EQ(viewMan->getIntPreference("AllViews", "Count", 0, 7, 1), 42);
    viewMan->storePreference("AllViews", "Count", "many", 0, 1, false);
    // A stored value that does not parse as an int returns the default, here 7.
    EXPECT_EQ(viewMan->getIntPreference("AllViews", "Count", 0, 7, 1), 7); // not a number: the default

    EXPECT_FLOAT_EQ(viewMan->getFloatPreference("AllViews", "Zoom", 0, 1.5f, 1), 1.5f);
    // The first call stored 1.5, so the second returns 1.5 and ignores its own default of 9.0.
    EXPECT_FLOAT_EQ(viewMan->getFloatPreference("AllViews", "Zoom", 0, 9.0f, 1), 1.5f);

    EXPECT_STREQ(viewMan->getStringPreference("AllViews", "Graphics Gamma", 0, "neutral", 1), "neutral");
    EXPECT_EQ(pref("AllViews", "Graphics Gamma"), "neutral");
}

TEST_F(GuiPrefsTest, PreferencesAreWrittenAndReadBackThroughTheEditionFile)
{
    viewMan->setPreference("AllViews", "DefaultUISize", "150%", 0, 1, true);
    ASSERT_EQ(preferenceFiles(), 1);
    // Overwrites the value in memory only; loadDefaults then reads the written file and restores
    // "150%".
    viewMan->storePreference("AllViews", "DefaultUISize", "70%", 0, 1, false);
    EXPECT_TRUE(viewMan->loadDefaults());
    EXPECT_EQ(pref("AllViews", "DefaultUISize"), "150%");
}

TEST_F(GuiPrefsTest, WithoutAnInstanceRecordEveryAccessIsRefused)
{
    FakeViewInterface other;
    QV_PluginInfo info = makeTestPluginInfo("VellumcrestOther");
    // A view manager with its own fake interface and a different edition, so no instance record
    // backs it.
    TestViewMan fresh(&other);
    fresh.setPluginInfo(&info);
    LogCapture log;
    EXPECT_EQ(fresh.getPreference("AllViews", "KeyControl", 0), nullptr);
    EXPECT_EQ(log.count("no Inst rec to provide for prefs"), 1);
    fresh.setPreferenceGUIInfo("AllViews", "KeyControl", 0, findGuiPreferenceDefinition("KeyControl"));
    EXPECT_EQ(log.count("no Inst rec to provide for prefs"), 2);
    EXPECT_FALSE(fresh.isKeyControlEnabled());
    // The main editor's store still lacks the preference, so neither refused call reached it.
    EXPECT_EQ(viewMan->getPreference("AllViews", "KeyControl", 0), nullptr); // nothing reached any store
}

TEST_F(GuiPrefsTest, AClosedEditorStopsListeningToTheSharedStore)
{
    viewMan->registerPreferences();
    Editor* second = openEditor(pluginInfo);
    second->viewMan->addSkin("Main.txt", "Main", 0, 0);
    second->viewMan->addSkin("Alt.txt", "Alt", 0, 0);
    second->viewMan->registerPreferences();
    QV_Preference* node = viewMan->getPreferencesView()->getSetupPreferences("AudioPrefs", "SmoothMidiCtrls", 0);
    ASSERT_NE(node, nullptr);
    // Both registered editors listen on the shared node.
    EXPECT_EQ(node->uiInfo.listeners.size(), 2u);

    closeEditor(second);
    EXPECT_EQ(node->uiInfo.listeners.size(), 1u);
    // The closed editor was the only one offering a skin choice.
    QV_Preference* skin = viewMan->getPreferencesView()->getSetupPreferences("AllViews", "DefaultSkin", 0);
    ASSERT_NE(skin, nullptr);
    // The closed editor was the only one with two skins, so no listener is left on DefaultSkin.
    EXPECT_TRUE(skin->uiInfo.listeners.empty());

    // Only the open editor hears the change (the closed one would be freed memory).
    fake->comCalls.clear();
    viewMan->setPreference("AudioPrefs", "SmoothMidiCtrls", "OFF", 0, 3, false);
    viewMan->setPreference("AllViews", "DefaultSkin", "Alt", 0, 1, false);
    // Only the open editor forwards, so exactly one set call is recorded.
    EXPECT_EQ(comsWithSubject("COM_SET_AUDIO_PREF").size(), 1u);
}
