/*
 * Exercises QV_PreferencesAudio: reading and setting its two enumerated preferences, loading them
 * from a preferences file through AudioPreferenceExtractor, splitting intercom message text,
 * pooling instances by plugin name, and handling the MIDI assign messages. The fixture builds on
 * ProviderTempRootTest and uses its temporary support folder, parameter provider, filesystem and
 * log-count helpers. Each fixture test takes a pooled instance in SetUp and returns it with
 * destroy in TearDown. Assign messages are posted into a local QV_InterComObject and read back
 * with drain, so each check sees only the messages from the call before it.
 */
#include "engine/QV_PreferencesAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/QV_InterComObject.h"
#include "params/MidiAssignMap.h"
#include "support/FakeParameterProvider.h"

using namespace prefs_test;

namespace {

// Zeroing the struct first ends every copied string and clears the other fields. The maker code
// and plugin name reappear in the file names the tests expect, such as com.tessik.AudioPrefsTest.
QV_PluginInfo makeInfo(const char* pluginName)
{
    QV_PluginInfo info;
    std::memset(&info, 0, sizeof(info));
    std::strcpy(info.makerCode, "tessik");
    std::strcpy(info.componentName, "Vellumcrest");
    std::strcpy(info.pluginName, pluginName);
    return info;
}

// Pops queued messages until fetchMessage returns null, which empties the queue for the next
// check.
std::vector<std::string> drain(QV_InterComObject& messenger)
{
    std::vector<std::string> out;
    while (const char* m = messenger.fetchMessage()) out.push_back(m);
    return out;
}

// Builds the expected broadcast: one MIDI_ASSIGN_MAP_CHANGED message for each of three receivers,
// all carrying the same write count. For example, a count of 7 ends each message in "\\+7".
std::vector<std::string> updates(uint32_t count)
{
    const std::string n = std::to_string(count);
    return {"\\@Preferences\\#MIDI_ASSIGN_MAP_CHANGED\\+" + n, "\\@MidiLearnPane\\#MIDI_ASSIGN_MAP_CHANGED\\+" + n,
            "\\@MidiAssignMenu\\#MIDI_ASSIGN_MAP_CHANGED\\+" + n};
}

class AudioPrefs : public ProviderTempRootTest
{
protected:
    void SetUp() override
    {
        ProviderTempRootTest::SetUp();
        info = makeInfo("AudioPrefsTest");
        // Instances are pooled by plugin name, as the AudioPrefsPool test checks.
        prefs = QV_PreferencesAudio::getPoolInstance(&info);
        ASSERT_NE(prefs, nullptr);
    }
    void TearDown() override
    {
        QV_PreferencesAudio::destroy(prefs);
        ProviderTempRootTest::TearDown();
    }
    std::string mapFile() const { return support + "/com.tessik.AudioPrefsTest.midiassign.txt"; }

    QV_PluginInfo info;
    QV_PreferencesAudio* prefs = nullptr;
    // Collects what receiveCom and sendUpdateMessage post.
    QV_InterComObject messenger{nullptr, "iCom", 64, 512};
};

} // namespace

TEST_F(AudioPrefs, DefaultsAndSettingValues)
{
    char text[64];
    // Before anything is set, the defaults are LIGHT and YES, and the text has the form
    // "name:value".
    ASSERT_TRUE(prefs->getPreferenceText(text, sizeof(text), "SmoothMidiCtrls"));
    EXPECT_STREQ(text, "SmoothMidiCtrls:LIGHT");
    ASSERT_TRUE(prefs->getPreferenceText(text, sizeof(text), "BaseLatencyBuffer16"));
    EXPECT_STREQ(text, "BaseLatencyBuffer16:YES");
    // An unknown preference name gives false.
    EXPECT_FALSE(prefs->getPreferenceText(text, sizeof(text), "Colour"));

    struct Case
    {
        const char *name, *value;
        const AudioPrefEnum* result;
        int logged;
    };
    // A refused value returns null and logs one "didn't find matching preference value" line.
    // LIGHT is refused for BaseLatencyBuffer16 because values are matched only against that
    // preference's own list. An unknown name is refused without that log line.
    const Case cases[] = {
        {"SmoothMidiCtrls", "SMOOTH", MidiControlSmoothing::SMOOTH(), 0},
        {"BaseLatencyBuffer16", "NO", BaseLatency::NO(), 0},
        {"BaseLatencyBuffer16", "MAYBE", nullptr, 1},
        {"BaseLatencyBuffer16", "LIGHT", nullptr, 1}, // a value of the other preference
        {"Colour", "YES", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const int before = countInLog("didn't find matching preference value");
        EXPECT_EQ(prefs->setPreference(c.name, c.value), c.result);
        EXPECT_EQ(countInLog("didn't find matching preference value") - before, c.logged);
    }
    // Only NO was accepted, so the later MAYBE and LIGHT attempts left it in place.
    EXPECT_EQ(prefs->getCurrentValue("BaseLatencyBuffer16"), BaseLatency::NO()) << "refused values change nothing";
    // number and getPreferenceIndex are separate values: YES has number 1, while NO has index 1
    // and SMOOTH has index 4.
    EXPECT_EQ(BaseLatency::YES()->number, 1);
    EXPECT_EQ(MidiControlSmoothing::SMOOTH()->getPreferenceIndex(), 4);
    EXPECT_EQ(BaseLatency::NO()->getPreferenceIndex(), 1);
    EXPECT_EQ(MidiControlSmoothing::OFF()->valueList->size(), 3u);
}

TEST_F(AudioPrefs, ExtractorReadsThePreferenceFile)
{
    // Of these three lines, only the first changes a value. The NOPE value is rejected, and the
    // AllViews line must not override the SMOOTH read from the AudioPrefs line.
    writeAll(support + "/com.tessik.AudioPrefsTest.Preferences.txt",
             "V_PROPERTY name='Preference' id='0' value='AudioPrefs:SmoothMidiCtrls:SMOOTH'\n"
             "V_PROPERTY name='Preference' id='0' value='AudioPrefs:BaseLatencyBuffer16:NOPE'\n"
             "V_PROPERTY name='Preference' id='0' value='AllViews:SmoothMidiCtrls:OFF'\n");
    AudioPreferenceExtractor extractor(prefs->getCurrentValues());
    ASSERT_TRUE(readPreferences(&info, &extractor));
    EXPECT_EQ(prefs->getCurrentValue("SmoothMidiCtrls"), MidiControlSmoothing::SMOOTH());
    // A rejected value is logged twice, once for the value and once for the preference name, and
    // the default stays in place.
    EXPECT_EQ(prefs->getCurrentValue("BaseLatencyBuffer16"), BaseLatency::YES()) << "unknown value keeps the default";
    EXPECT_EQ(countInLog("didn't find matching preference value for \"NOPE\""), 1);
    EXPECT_EQ(countInLog("didn't find matching preference for \"BaseLatencyBuffer16\""), 1);

    // An unknown name passed straight to the extractor is logged too.
    extractor.setPreference("AudioPrefs", "Colour", "YES", 0, 3, false);
    EXPECT_EQ(countInLog("didn't find matching preference for \"Colour\""), 1);
}

TEST(AudioPrefsMessages, DecodeSplitsAtTheFirstColon)
{
    char name[32], value[32];
    // Only the first colon splits the text, so "A:B" stays whole as the value.
    ASSERT_TRUE(QV_PreferencesAudio::decodeIntercomMessage("SmoothMidiCtrls:A:B", name, value, sizeof(name)));
    EXPECT_STREQ(name, "SmoothMidiCtrls");
    EXPECT_STREQ(value, "A:B");
    EXPECT_FALSE(
        QV_PreferencesAudio::decodeAudioPreferenceStateIntercomMessage("no delimiter", name, value, sizeof(name)));
    // A name longer than the buffer is cut to size minus one characters: 31 for a 32-byte buffer.
    ASSERT_TRUE(QV_PreferencesAudio::decodeAudioPreferenceStateIntercomMessage(
        "ThisNameIsMuchLongerThanTheBuffersHold:YES", name, value, sizeof(name)));
    EXPECT_EQ(std::strlen(name), 31u);
}

TEST(AudioPrefsPool, SharedByPluginName)
{
    QV_PluginInfo a = makeInfo("PoolA"), b = makeInfo("PoolB");
    // Asking twice with the same name returns one instance and one assign map. first and second
    // are that same instance, so it is destroyed once, and the other instance once.
    QV_PreferencesAudio* first = QV_PreferencesAudio::getPoolInstance(&a);
    QV_PreferencesAudio* second = QV_PreferencesAudio::getPoolInstance(&a);
    QV_PreferencesAudio* other = QV_PreferencesAudio::getPoolInstance(&b);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->getMidiAssignMap(), second->getMidiAssignMap());
    EXPECT_NE(other->getMidiAssignMap(), first->getMidiAssignMap());
    QV_PreferencesAudio::destroy(first);
    QV_PreferencesAudio::destroy(other);
}

TEST_F(AudioPrefs, AssignMessagesWriteTheFileAndPostUpdates)
{
    // The write count is global, so expectations are taken relative to its value at the start.
    const uint32_t start = MidiAssignMap::getWriteCount();
    prefs->receiveCom("ADD_MIDI_ASSIGN", "1:74=EQ1:Gain, normal, 0, Continuous7bit, No", &messenger, &provider,
                      filesystem.get());
    EXPECT_EQ(drain(messenger), updates(start + 1));
    prefs->receiveCom("ADD_MIDI_ASSIGN", "2:10=none, page, 3, Encoder64, Yes", &messenger, &provider, filesystem.get());
    EXPECT_EQ(drain(messenger), updates(start + 2));
    // The file starts with a header and then holds one line per assign. Each line ends with a
    // comment naming the provider's parameter, or "no parameter" for none.
    EXPECT_EQ(readAll(mapFile()), "// Global MidiCC Map\n\n\n"
                                  "1:74=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain\n"
                                  "2:10=none, page, 3, Encoder64, Yes //no parameter\n");

    // "0->…" replaces assign 0 in place. The new target LongName:Mix resolves to parameter 2, and
    // "fine" sets k_assignFine.
    prefs->receiveCom("SINGLE_MIDI_ASSIGN_CHANGED", "0->5:7=LongName:Mix, fine, 0, Continuous14bit, No", &messenger,
                      &provider, filesystem.get());
    EXPECT_EQ(drain(messenger), updates(start + 3));
    MidiAssignMap* map = prefs->getMidiAssignMap();
    EXPECT_EQ(map->getAssigns()[0].parameter, 2);
    EXPECT_EQ(map->getAssigns()[0].mode, k_assignFine);

    prefs->receiveCom("SINGLE_MIDI_ASSIGN_DELETED", "0", &messenger, &provider, filesystem.get());
    EXPECT_EQ(drain(messenger), updates(start + 4));
    // Deleting index 0 leaves only the second assign in the file.
    EXPECT_EQ(readAll(mapFile()), "// Global MidiCC Map\n\n\n2:10=none, page, 3, Encoder64, Yes //no parameter\n");

    MidiAssignMap reloaded;
    // Reading the file back proves it parses again, with the page mode kept.
    ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), prefs->getMidiAssignFileName().c_str(), &reloaded, &provider));
    ASSERT_EQ(reloaded.getNumberOfMIDIassigns(), 1);
    EXPECT_EQ(reloaded.getAssigns()[0].mode, k_assignPage);
}

TEST_F(AudioPrefs, RefusedAssignMessagesChangeNothing)
{
    prefs->receiveCom("ADD_MIDI_ASSIGN", "1:74=EQ1:Gain, normal, 0, Continuous7bit, No", &messenger, &provider,
                      filesystem.get());
    drain(messenger);
    // After the single accepted add, every refused case below must leave the write count, message
    // queue, map and file unchanged.
    const uint32_t count = MidiAssignMap::getWriteCount();
    const std::string file = readAll(mapFile());

    struct Case
    {
        const char *subject, *text;
        bool withProvider;
        const char* logged;
    };
    // Index 1 is out of range because only index 0 exists. EQ1:Nothing names no provider
    // parameter. A delete without a provider, a non-numeric index and an unknown subject are
    // refused without a checked log line.
    const Case cases[] = {
        {"SINGLE_MIDI_ASSIGN_CHANGED", "0 5:7=none, fine, 0, Encoder64, No", true, "no delimiter '->' found"},
        {"SINGLE_MIDI_ASSIGN_CHANGED", "1->5:7=none, fine, 0, Encoder64, No", true, "wtf are you sending me?"},
        {"SINGLE_MIDI_ASSIGN_CHANGED", "0->5:7=none, fine, 0, Encoder64, No", false, "no parameter provider set"},
        {"SINGLE_MIDI_ASSIGN_CHANGED", "0->garbage", true, "was not able to parse line"},
        {"ADD_MIDI_ASSIGN", "1:2=EQ1:Nothing, fine, 0, Encoder64, No", true, "was not able to parse line"},
        {"ADD_MIDI_ASSIGN", "1:2=none, fine, 0, Encoder64, No", false, "no parameter provider set"},
        {"SINGLE_MIDI_ASSIGN_DELETED", "1", true, nullptr},
        {"SINGLE_MIDI_ASSIGN_DELETED", "x", true, nullptr},
        {"SINGLE_MIDI_ASSIGN_DELETED", "0", false, nullptr},
        {"SOMETHING_ELSE", "0", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subject) + " " + c.text);
        const int before = c.logged ? countInLog(c.logged) : 0;
        prefs->receiveCom(c.subject, c.text, &messenger, c.withProvider ? &provider : nullptr, filesystem.get());
        if (c.logged) {
            EXPECT_EQ(countInLog(c.logged), before + 1);
        }
        EXPECT_TRUE(drain(messenger).empty());
        EXPECT_EQ(MidiAssignMap::getWriteCount(), count);
        ASSERT_EQ(prefs->getMidiAssignMap()->getNumberOfMIDIassigns(), 1);
        // Parameter 0 is the EQ1:Gain target from the first add.
        EXPECT_EQ(prefs->getMidiAssignMap()->getAssigns()[0].parameter, 0);
    }
    EXPECT_EQ(readAll(mapFile()), file);

    // With no intercom, the update is logged instead of posted.
    prefs->sendUpdateMessage(nullptr);
    EXPECT_EQ(countInLog("can't send message because intercom pointer is NULL!"), 1);
}
