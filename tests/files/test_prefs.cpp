#include "files/QV_PreferencesView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/QV_OsFiles.h"
#include "support/OrdinaryUser.h"
#include "support/FilesFixture.h"
#include "support/HeldFile.h"

using namespace prefs_test;
using qv_test::inAnotherProcess;

namespace {

// The comment a store writes behind each value it stores: the moment the
// value was chosen, in 19 digits.
const std::regex& momentComment()
{
    static const std::regex moment(" // chosen [0-9]{19}\n");
    return moment;
}
std::string withoutMoments(const std::string& text) { return std::regex_replace(text, momentComment(), "\n"); }
std::string withMoment(std::string line) { return line.insert(line.size() - 1, " // chosen " + std::string(19, '0')); }

std::vector<std::string> words(const QV_PropertyLine& line)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < line.totalWords(); ++i) out.push_back(line.wordStarts[i]);
    return out;
}

std::vector<std::string> tokenize(const std::string& text)
{
    QV_PropertyLine line;
    int32_t cursor = 0;
    tokenizePropertyLine(text.c_str(), static_cast<int32_t>(text.size()), &cursor, &line);
    return words(line);
}

// Records what the reader delivers.
struct RecordingStorage : QV_IPreferencesStorage
{
    struct Entry
    {
        std::string section, name, value;
        int32_t id, type;
        bool store;
    };
    void setPreference(const char* s, const char* n, const char* v, int32_t id, int32_t type, bool store) override
    {
        entries.push_back({s, n, v, id, type, store});
    }
    const char* getPreference(const char*, const char*, int32_t) override { return nullptr; }
    void setAuthor(const char* a) override { author = a; }
    std::vector<Entry> entries;
    std::string author;
};

// Delivers into a registry, as the editor's view manager does.
struct RegistryStorage : QV_IPreferencesStorage
{
    RegistryStorage(QV_PreferencesView* view, const QV_PluginInfo* info) : view(view), info(info) {}
    void setPreference(const char* s, const char* n, const char* v, int32_t id, int32_t type, bool store) override
    {
        view->setPreference(s, n, v, id, type, info, store, true);
    }
    const char* getPreference(const char* s, const char* n, int32_t id) override
    {
        return view->getPreferenceValue(s, n, id);
    }
    void setAuthor(const char* a) override { QV_PreferencesView::setAuthorText(a); }
    QV_PreferencesView* view;
    const QV_PluginInfo* info;
};

struct Listener : QV_PreferenceChangeListener
{
    Listener(std::vector<std::string>* calls, const char* tag) : calls(calls), tag(tag) {}
    void notifyPreferenceChanged(const char* name, const char* value) override
    {
        calls->push_back(tag + std::string(":") + name + "=" + value);
    }
    std::vector<std::string>* calls;
    std::string tag;
};

QV_PluginInfo makeInfo(const char* pluginName)
{
    QV_PluginInfo info;
    std::memset(&info, 0, sizeof(info));
    std::strcpy(info.makerCode, "tessik");
    std::strcpy(info.componentName, "Vellumcrest");
    std::strcpy(info.pluginName, pluginName);
    return info;
}

class PreferenceFiles : public TempRootTest
{
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        info = makeInfo("Vellumcrest EQ");
        view = QV_PreferencesView::getInstance("PrefFilesTest");
        ASSERT_NE(view, nullptr);
        QV_PreferencesView::setAuthorText("");
    }
    void TearDown() override
    {
        QV_PreferencesView::destroy(view);
        TempRootTest::TearDown();
    }
    std::string prefsPath() const { return support + "/com.tessik.Vellumcrest EQ.Preferences.txt"; }
    std::string olderPath() const { return support + "/com.tessik.Vellumcrest EQ.UIprefs.txt"; }

    QV_PluginInfo info;
    QV_PreferencesView* view = nullptr;
};

class PreferencesConcurrency : public PreferenceFiles
{};

} // namespace

TEST(PropertyTokenizer, SplitsQuotesAndComments)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"V_PROPERTY name='Preference' id='0' value='a:b:c'",
         {"V_PROPERTY", "name", "Preference", "id", "0", "value", "a:b:c"}},
        {"  \tKEY  a=b", {"KEY", "a", "b"}},
        {"KEY v='x y\tz=w'", {"KEY", "v", "x y z w"}}, // separators inside quotes become blanks
        {"KEY v=''", {"KEY", "v", ""}},                // an empty quoted value is a word
        {"KEY a ", {"KEY", "a", ""}},                  // a trailing separator starts an empty word
        {"KEY a // b c", {"KEY", "a", ""}},
        {"// whole line", {}},
        {"KEY /* gone */a b", {"KEY", "a", "b"}},
        {"KEY a/b c", {"KEY", "a/b", "c"}},
        {"KEY ab'cd ef'gh", {"KEY", "abcd efgh"}},
        {"KEY /* never closed a b", {"KEY", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokenize(c.text), c.expected);
    }
}

TEST(PropertyTokenizer, CursorWalksLinesAndCommentsSpanThem)
{
    const std::string text = "A 1\r\nB /* x\ny */ 2\nC";
    QV_PropertyLine line;
    int32_t cursor = 0;
    const int32_t length = static_cast<int32_t>(text.size());
    std::vector<std::vector<std::string>> lines;
    while (cursor < length) {
        tokenizePropertyLine(text.c_str(), length, &cursor, &line);
        lines.push_back(words(line));
    }
    const std::vector<std::vector<std::string>> expected = {{"A", "1"}, {}, {"B", "2"}, {"C"}};
    EXPECT_EQ(lines, expected);
}

TEST(PropertyTokenizer, LimitsWordsAndBuffer)
{
    std::string many = "K";
    for (int i = 0; i < 40; ++i) many += " w" + std::to_string(i);
    QV_PropertyLine line;
    int32_t cursor = 0;
    EXPECT_EQ(tokenizePropertyLine(many.c_str(), static_cast<int32_t>(many.size()), &cursor, &line), 33);
    EXPECT_EQ(line.numWords, 32);
    EXPECT_STREQ(line.wordStarts[32], "w31");
    EXPECT_EQ(cursor, static_cast<int32_t>(many.size()));

    const std::string longLine = "K " + std::string(3000, 'x');
    cursor = 0;
    tokenizePropertyLine(longLine.c_str(), static_cast<int32_t>(longLine.size()), &cursor, &line);
    EXPECT_EQ(std::strlen(line.wordStarts[1]), 1023u - 2u);
}

TEST(PropertyTokenizer, PropertyValueKinds)
{
    QV_PropertyLine line;
    const std::string text = "CONTROL bounds='1 2.5 -3' rgba='ff00ff80' id='-12' name='knob'";
    int32_t cursor = 0;
    tokenizePropertyLine(text.c_str(), static_cast<int32_t>(text.size()), &cursor, &line);
    int32_t count = 0;
    ASSERT_NE(getPropertyValue(&line, "bounds", k_propFloat, &count), nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_FLOAT_EQ(line.floats[1], 2.5f);
    EXPECT_FLOAT_EQ(line.floats[2], -3.0f);
    getPropertyValue(&line, "rgba", k_propHex, &count);
    EXPECT_EQ(line.hex[0], 0xff00ff80u);
    getPropertyValue(&line, "id", k_propDecimal, &count);
    EXPECT_EQ(line.ints[0], -12);
    EXPECT_STREQ(getPropertyValue(&line, "name", k_propText, &count), "knob");
    EXPECT_EQ(getPropertyValue(&line, "missing", k_propText, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(PreferenceFiles, DecodeTable)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char *section, *name, *value;
        int32_t type;
    };
    const Case cases[] = {
        {"AudioPrefs:BaseLatencyBuffer16:YES", true, "AudioPrefs", "BaseLatencyBuffer16", "YES", 3},
        {"AllViews:Skin:Dark", true, "AllViews", "Skin", "Dark", 0},
        {"AllViews:Folder:C\\:\\\\x", true, "AllViews", "Folder", "C:\\x", 0}, // escaped ':' and '\'
        {"A:B:C\\D", true, "A", "B", "C\\D", 0},                               // a lone backslash stays
        {"A:B:it\\x27s \\x3d\\x09", true, "A", "B", "it's =\t", 0},            // bytes by number
        {"A\\x3AB:C:D", true, "A:B", "C", "D", 0},                             // a ':' by number does not split
        {"A:B:\\x00\\xZ1\\x4", true, "A", "B", "\\x00\\xZ1\\x4", 0},           // no byte: stays
        {"A:B::", false, "", "", "", 0},
        {"A:B", false, "", "", "", 0},
        {"A\\:B:C", false, "", "", "", 0},
        {"", false, "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingStorage storage;
        EXPECT_EQ(decodePreferenceValue(7, c.text, &storage), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(storage.entries.empty());
            continue;
        }
        ASSERT_EQ(storage.entries.size(), 1u);
        EXPECT_EQ(storage.entries[0].section, c.section);
        EXPECT_EQ(storage.entries[0].name, c.name);
        EXPECT_EQ(storage.entries[0].value, c.value);
        EXPECT_EQ(storage.entries[0].type, c.type);
        EXPECT_EQ(storage.entries[0].id, 7);
        EXPECT_FALSE(storage.entries[0].store);
    }
    EXPECT_EQ(countInLog("Detected strange number of strings for prefs property 'A:B'"), 1);
}

TEST_F(PreferenceFiles, LinesFromText)
{
    RecordingStorage storage;
    const char* lines[] = {
        "V_PROPERTY name='Preference' id='0' value='AudioPrefs:BaseLatencyBuffer16:YES' // note",
        "V_PROPERTY name='Author' id='0' value='Somebody Else'",
        "// a comment line",
        "y */ V_PROPERTY name='Preference' id='1' value='a:b:c'",
        "V_PROPERTY name='Preference' id='2'",
        "V_PROPERTY name='Other' id='3' value='a:b:c'",
    };
    for (const char* l : lines) setPreferencesFromText(l, static_cast<int32_t>(std::strlen(l)), &storage);
    ASSERT_EQ(storage.entries.size(), 1u);
    EXPECT_EQ(storage.entries[0].value, "YES");
    EXPECT_EQ(storage.entries[0].type, 3);
    EXPECT_EQ(storage.author, "Somebody Else");
    EXPECT_EQ(countInLog("setPreferencesFromText error: expecting \"V_PROPERTY\" got \"y\""), 1);
}

TEST(PreferenceRegistry, SharedByNameAndLimitedTo32)
{
    QV_PreferencesView* a = QV_PreferencesView::getInstance("RegistryA");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(QV_PreferencesView::getInstance("RegistryA"), a);
    std::vector<QV_PreferencesView*> made{a};
    for (int i = 1; i < QV_PreferencesView::k_maxInstances; ++i) {
        QV_PreferencesView* v = QV_PreferencesView::getInstance(("Registry" + std::to_string(i)).c_str());
        ASSERT_NE(v, nullptr);
        made.push_back(v);
    }
    EXPECT_EQ(QV_PreferencesView::getInstance("OneTooMany"), nullptr);
    EXPECT_EQ(QV_PreferencesView::getInstance("RegistryA"), a) << "known names are still found";
    for (QV_PreferencesView* v : made) QV_PreferencesView::destroy(v);
    QV_PreferencesView* again = QV_PreferencesView::getInstance("OneTooMany");
    EXPECT_NE(again, nullptr);
    QV_PreferencesView::destroy(again);
}

TEST(PreferenceRegistry, ListsLookupsAndListeners)
{
    QV_PreferencesView* view = QV_PreferencesView::getInstance("ListsTest");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getPreferenceValue("AllViews", "Missing", 0), nullptr);

    view->setPreference("AllViews", "Skin", "Dark", 0, 1, nullptr, false, true);
    view->setPreference("AllViews", "Zoom", "100", 0, 0, nullptr, false, true);
    view->setPreference("AllViews", "Hint", "On", 0, 2, nullptr, false, true); // a default
    ASSERT_EQ(view->getNumPreferences(), 2);
    EXPECT_STREQ(view->getPreferenceAt(0)->name, "Zoom"); // new nodes go first
    EXPECT_EQ(view->getPreferenceAt(2), nullptr);
    EXPECT_STREQ(view->getPreferenceValue("AllViews", "Hint", 0), "On");
    EXPECT_EQ(view->getPreferenceValue("AllViews", "Skin", 1), nullptr) << "ids tell preferences apart";

    std::vector<std::string> calls;
    Listener first(&calls, "first"), second(&calls, "second"), third(&calls, "third");
    QV_Preference* skin = view->getSetupPreferences("AllViews", "Skin", 0);
    view->registerListenerToPreference(skin, &first);
    view->registerListenerToPreference(skin, &second);
    view->registerListenerToPreference(skin, &third);
    view->registerListenerToPreference(skin, &first); // once only
    view->setPreference("AllViews", "Skin", "Light", 0, 1, nullptr, false, true);
    view->unregisterListenerToPreference(skin, &second);
    view->setPreference("AllViews", "Skin", "Blue", 0, 1, nullptr, false, false); // no notification
    view->setPreference("AllViews", "Skin", "Red", 0, 1, nullptr, false, true);
    const std::vector<std::string> expected = {"first:Skin=Light", "second:Skin=Light", "third:Skin=Light",
                                               "first:Skin=Red", "third:Skin=Red"};
    EXPECT_EQ(calls, expected);
    view->registerListenerToPreference(nullptr, &first); // logged, ignored

    static const char names[2][32] = {"Dark", "Light"};
    QV_PreferenceDefinition def;
    std::memset(&def, 0, sizeof(def));
    std::strcpy(def.name, "Skin");
    def.valueNames = names;
    def.valueCount = 2;
    view->setPreferenceUIInf(skin, &def);
    EXPECT_EQ(skin->uiInfo.kind, 2);
    ASSERT_EQ(skin->uiInfo.numValues, 2);
    EXPECT_STREQ(skin->uiInfo.valueNames[1], "Light");
    view->setPreferenceUIInf(nullptr, &def); // logged, nothing attached
    QV_PreferencesView::destroy(view);
}

TEST_F(PreferenceFiles, WritesTheDefaultsBlock)
{
    QV_PreferencesView* defaults = QV_PreferencesView::getInstance("DefaultsTest");
    ASSERT_NE(defaults, nullptr);
    defaults->setPreference("AllViews", "A", "1", 0, 4, nullptr, false, false);
    defaults->setPreference("Knob", "B", "x y", 2, 5, nullptr, false, false);
    std::FILE* f = std::fopen((root + "/defaults.txt").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    defaults->writeDefaults(f);
    std::rewind(f);
    char buffer[2048] = {0};
    const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
    std::fclose(f);
    const std::string expected = std::string("\n\n/") + std::string(56, '*') + "\n*" + std::string(55, ' ') + "*" +
                                 "\n*\t\t\t\t\t   Default/Pref Properties           *" + "\n*" + std::string(55, ' ') +
                                 "*" + "\n" + std::string(56, '*') + "/" +
                                 "\n\nDEFAULT type='Knob' property='B' id='2' value='x y'" +
                                 "\n\nDEFAULT type='AllViews' property='A' id='0' value='1'";
    EXPECT_EQ(std::string(buffer, n), expected);
    QV_PreferencesView::destroy(defaults);
}

TEST_F(PreferenceFiles, StoreAndReloadKeepsColonsAndReversesOrder)
{
    QV_PreferencesView::setAuthorText("Me");
    view->setPreference("AllViews", "Skin", "Dark", 0, 1, &info, true, false);
    view->setPreference("AllViews", "Folder", "C:\\Music:x", 1, 1, &info, true, false);
    view->setPreference("AudioPrefs", "SmoothMidiCtrls", "SMOOTH", 0, 3, &info, true, false);
    // Each value goes in with the moment it was chosen, a comment to readers.
    const std::string text = readAll(prefsPath());
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), momentComment()), std::sregex_iterator()), 3)
        << text;
    EXPECT_EQ(withoutMoments(text), "V_PROPERTY name='Author' id='0' value='Me'\n"
                                    "V_PROPERTY name='Preference' id='0' value='AllViews:Skin:Dark'\n"
                                    "V_PROPERTY name='Preference' id='1' value='AllViews:Folder:C\\:\\\\Music\\:x'\n"
                                    "V_PROPERTY name='Preference' id='0' value='AudioPrefs:SmoothMidiCtrls:SMOOTH'\n");

    QV_PreferencesView* fresh = QV_PreferencesView::getInstance("PrefFilesReload");
    ASSERT_NE(fresh, nullptr);
    RegistryStorage storage(fresh, &info);
    ASSERT_TRUE(readPreferences(&info, &storage));
    EXPECT_FALSE(QV_PreferencesView::isLoading());
    EXPECT_STREQ(fresh->getPreferenceValue("AllViews", "Folder", 1), "C:\\Music:x");
    EXPECT_STREQ(fresh->getPreferenceValue("AudioPrefs", "SmoothMidiCtrls", 0), "SMOOTH");
    EXPECT_EQ(fresh->getSetupPreferences("AudioPrefs", "SmoothMidiCtrls", 0)->type, 3);
    ASSERT_EQ(fresh->getNumPreferences(), 3);
    EXPECT_STREQ(fresh->getPreferenceAt(0)->name, "SmoothMidiCtrls"); // read last, so first now
    char author[128];
    QV_PreferencesView::getAuthorText(author, sizeof(author));
    EXPECT_STREQ(author, "Me");
    QV_PreferencesView::destroy(fresh);
}

TEST_F(PreferenceFiles, FallsBackToTheOlderFile)
{
    RecordingStorage storage;
    EXPECT_FALSE(readPreferences(&info, &storage)) << "neither file";

    writeAll(olderPath(), "V_PROPERTY name='Preference' id='0' value='AllViews:Skin:Old'\n");
    ASSERT_TRUE(readPreferences(&info, &storage));
    ASSERT_EQ(storage.entries.size(), 1u);
    EXPECT_EQ(storage.entries[0].value, "Old");

    writeAll(prefsPath(), ""); // empty: the older file is still read
    storage.entries.clear();
    ASSERT_TRUE(readPreferences(&info, &storage));
    ASSERT_EQ(storage.entries.size(), 1u);

    writeAll(prefsPath(), "junk line\nV_PROPERTY name='Preference' id='0' value='AllViews:Skin:New'\n");
    storage.entries.clear();
    ASSERT_TRUE(readPreferences(&info, &storage));
    ASSERT_EQ(storage.entries.size(), 1u);
    EXPECT_EQ(storage.entries[0].value, "New");
}

// Another process holds the preference file. After a short hold the read
// goes through; after a long one the read fails. A value the user sets while
// the file stays held is kept in memory and not written; a read of the file
// meanwhile (an editor opening) does not replace it; the store after the hold
// writes it into what the file holds then, and takes the file's other values.
TEST_F(PreferenceFiles, APreferenceSetWhileTheFileIsHeldIsStoredWhenItIsFree)
{
    const std::string stored = "V_PROPERTY name='Author' id='0' value=''\n"
                               "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n"
                               "V_PROPERTY name='Preference' id='1' value='Wire In:WireWeight:thick'\n";
    writeAll(prefsPath(), stored);
    for (const qv_test::HeldFile::Mode mode :
         {qv_test::HeldFile::k_exclusive, qv_test::HeldFile::k_exclusiveOnAndOff}) {
        qv_test::HeldFile other(prefsPath(), mode, 500);
        ASSERT_TRUE(other.held());
        RecordingStorage storage;
        QV_PrefsFileRead outcome = k_prefsFileUnreadable;
        ASSERT_TRUE(readPreferences(&info, &storage, &outcome));
        EXPECT_EQ(outcome, k_prefsFileRead);
        EXPECT_EQ(storage.entries.size(), 2u);
    }

    // Registered defaults, as an editor does before it reads the file.
    view->setPreference("AllViews", "DefaultUISize", "100%", 0, 1, &info, false, false);
    view->setPreference("AllViews", "GraphicsGamma", "neutral", 0, 1, &info, false, false);
    {
        qv_test::HeldFile writer(prefsPath(), qv_test::HeldFile::k_exclusive, 60000);
        ASSERT_TRUE(writer.held());
        RegistryStorage storage(view, &info);
        QV_PrefsFileRead outcome = k_prefsFileRead;
        EXPECT_FALSE(readPreferences(&info, &storage, &outcome));
        EXPECT_EQ(outcome, k_prefsFileUnreadable);
        EXPECT_TRUE(view->storePreferences(&info, "")) << "nothing the user set: nothing to write";
        view->setPreference("AllViews", "GraphicsGamma", "dark", 0, 1, &info, true, false);
        EXPECT_FALSE(view->storePreferences(&info, ""));
        EXPECT_EQ(readAll(prefsPath()), stored);
        EXPECT_STREQ(view->getPreferenceValue("AllViews", "GraphicsGamma", 0), "dark");
        EXPECT_GE(countInLog("in use by another process"), 1);
        EXPECT_GE(countInLog("not stored"), 1);
        EXPECT_GE(countInLog("AllViews:GraphicsGamma:dark"), 1) << "the log names what was not stored";
        EXPECT_EQ(countInLog("file permissions"), 0);
    }
    // Another copy of the plug-in stored before this change (its hold was
    // that store); an editor of this copy then reads the file: the user's
    // unstored value stays, and the store puts it over the older one.
    writeAll(prefsPath(), stored + "V_PROPERTY name='Preference' id='0' value='AllViews:GraphicsGamma:bright'\n" +
                              "V_PROPERTY name='Preference' id='0' value='AllViews:Smooth Text:On'\n");
    std::filesystem::last_write_time(prefsPath(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    RegistryStorage storage(view, &info);
    ASSERT_TRUE(readPreferences(&info, &storage));
    EXPECT_STREQ(view->getPreferenceValue("AllViews", "GraphicsGamma", 0), "dark");
    EXPECT_STREQ(view->getPreferenceValue("AllViews", "DefaultUISize", 0), "150%");

    EXPECT_TRUE(view->storePreferences(&info, ""));
    const std::string now = readAll(prefsPath());
    for (const char* kept : {"AllViews:DefaultUISize:150%", "Wire In:WireWeight:thick", "AllViews:Smooth Text:On",
                             "AllViews:GraphicsGamma:dark"})
        EXPECT_NE(now.find(kept), std::string::npos) << kept << " in\n" << now;
    EXPECT_EQ(now.find("GraphicsGamma:bright"), std::string::npos) << now;
    EXPECT_FALSE(view->hasUnstoredChanges());
}

// A value set while the file stays held for the rest of the instance's life
// is named as never stored when the store goes away, and no log line before
// promises a store that does not come. With no engine running that is the
// editors' end; with one (a retrier), the store outlives its editors and the
// edition's last engine tries once more before it lets the store go.
TEST_F(PreferenceFiles, AValueNeverStoredIsNamedAtTeardown)
{
    writeAll(prefsPath(), "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n");
    qv_test::HeldFile writer(prefsPath(), qv_test::HeldFile::k_exclusive, 60000);
    ASSERT_TRUE(writer.held());
    for (const bool engineRuns : {false, true}) {
        SCOPED_TRACE(engineRuns ? "an engine runs" : "no engine");
        const int before = countInLog("never stored");
        auto retries = engineRuns ? std::make_unique<QV_PreferenceStoreRetries>(info) : nullptr;
        QV_PreferencesView* store = QV_PreferencesView::getInstance(info.pluginName);
        ASSERT_NE(store, nullptr);
        {
            QV_OsFiles::WaitBudget briefly(50);
            store->setPreference("AllViews", "DefaultUISize", "130%", 0, 1, &info, true, false);
        }
        QV_PreferencesView::destroy(store);
        if (engineRuns) {
            EXPECT_EQ(countInLog("never stored"), before) << "kept for the engine's tries";
            EXPECT_GE(countInLog("tries again every 2 seconds"), 1);
            retries.reset();
        }
        EXPECT_EQ(countInLog("never stored"), before + 1);
    }
    EXPECT_GE(countInLog("AllViews:DefaultUISize:130%"), 4) << capturedLog();
    EXPECT_EQ(countInLog("with the next store"), 0) << capturedLog();
    EXPECT_EQ(countInLog("for a later store"), 0) << capturedLog();
}

// A value set while another process holds the file is not stored then. An
// engine's timer stores it once the file is free (as storeAgain does here),
// with the editor open or closed: the store outlives its editors until the
// value is in. When another copy of the plug-in stores the same preference
// after the change, its value stays and the change goes (a log line says
// so); a value stored before the change is replaced. Each copy stores once
// more as it quits.
TEST_F(PreferenceFiles, AValueSetWhileTheFileIsHeldGoesInLaterButNeverOverANewerOne)
{
    struct Case
    {
        const char* what;
        bool retried;      // the timer's tries store it (else only the stores at quitting)
        bool editorCloses; // the store is let go before the file is free
        const char* other; // the other copy's value (null: it sets none)
        bool otherFirst;   // it stored before the change, else after the hold
        bool otherProcess;
        const char* expected;
        int givenUp; // log lines of a change given up for a newer value
    };
    const Case cases[] = {
        {"retried, editor open", true, false, nullptr, false, false, "120%", 0},
        {"retried, editor closed", true, true, nullptr, false, false, "120%", 0},
        {"another copy stores after the hold", false, false, "170%", false, false, "170%", 1},
        {"another process stores after the hold", false, false, "170%", false, true, "170%", 1},
        {"another copy stored before the change", false, false, "170%", true, false, "120%", 0},
    };
    const std::string initial = "V_PROPERTY name='Author' id='0' value=''\n"
                                "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:100%'\n";
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(prefsPath(), initial);
        const int givenUpBefore = countInLog("that value stays");
        QV_PreferenceStoreRetries retries(info);
        QV_PreferencesView* here = QV_PreferencesView::getInstance(info.pluginName);
        QV_PreferencesView* there =
            QV_PreferencesView::getInstance(("PrefOtherCopy" + std::to_string(serial++)).c_str());
        for (QV_PreferencesView* copy : {here, there}) {
            ASSERT_NE(copy, nullptr);
            RegistryStorage storage(copy, &info);
            ASSERT_TRUE(readPreferences(&info, &storage));
        }
        auto otherStores = [&] {
            auto act = [&] {
                there->setPreference("AllViews", "DefaultUISize", c.other, 0, 1, &info, true, false);
                return !there->hasUnstoredChanges();
            };
            EXPECT_TRUE(c.otherProcess ? inAnotherProcess(act) : act());
        };
        if (c.other && c.otherFirst) otherStores();
        {
            qv_test::HeldFile holder(prefsPath(), qv_test::HeldFile::k_exclusive, 60000);
            ASSERT_TRUE(holder.held());
            QV_OsFiles::WaitBudget briefly(50);
            here->setPreference("AllViews", "DefaultUISize", "120%", 0, 1, &info, true, false);
            EXPECT_TRUE(here->hasUnstoredChanges());
        }
        if (c.editorCloses) {
            QV_PreferencesView::destroy(here);
            here = nullptr;
        }
        EXPECT_EQ(readAll(prefsPath()).find("DefaultUISize:120%"), std::string::npos) << "not stored in the hold";
        if (c.other && !c.otherFirst) {
            // Clearly later than the change, also for a file system's coarse clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            otherStores();
        }
        if (c.retried) {
            // As the engine's timer thread calls it, a tick every 50 ms.
            bool stored = false;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(stored = QV_PreferencesView::storeAgain(&info)) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(stored);
            EXPECT_NE(readAll(prefsPath()).find("DefaultUISize:" + std::string(c.expected)), std::string::npos)
                << "stored with no further change";
        }
        for (QV_PreferencesView* copy : {here, there}) {
            if (copy) {
                EXPECT_TRUE(copy->storePreferences(&info, ""));
            }
        }
        const std::string now = readAll(prefsPath());
        EXPECT_NE(now.find("value='AllViews:DefaultUISize:" + std::string(c.expected) + "'"), std::string::npos) << now;
        EXPECT_EQ(now.find("DefaultUISize:100%"), std::string::npos) << now;
        EXPECT_EQ(countInLog("that value stays") - givenUpBefore, c.givenUp);
        if (here) {
            EXPECT_STREQ(here->getPreferenceValue("AllViews", "DefaultUISize", 0), c.expected);
            QV_PreferencesView::destroy(here);
        } else {
            // The store let go went once its value was in.
            QV_PreferencesView* fresh = QV_PreferencesView::getInstance(info.pluginName);
            EXPECT_EQ(fresh->getPreferenceValue("AllViews", "DefaultUISize", 0), nullptr);
            QV_PreferencesView::destroy(fresh);
        }
        QV_PreferencesView::destroy(there);
    }
}

namespace {

// A copy of the store over the test's file, driven by text commands: a
// registry of this process, or one in a child process (another host) that
// keeps its registry from one command to the next. start() may leave a
// command running (a store that waits for a lock) while the test goes on;
// finish() waits for its outcome.
//   read [ms]            an editor opening: defaults, then the file
//   set <value> [ms]     the user sets DefaultUISize ("smooth": Smooth Text)
//   store                a store with nothing set (an editor closing)
//   retry                the engine's timer thread, until nothing is left
class StoreCopy
{
public:
    StoreCopy(const std::string& registryName, const QV_PluginInfo& info, bool inChild) : info(info)
    {
        if (!inChild) {
            view = QV_PreferencesView::getInstance(registryName.c_str());
            return;
        }
        int commands[2], replies[2];
        if (::pipe(commands) != 0 || ::pipe(replies) != 0) return;
        std::fflush(nullptr);
        child = ::fork();
        if (child == 0) {
            ::close(commands[1]);
            ::close(replies[0]);
            QV_PreferencesView* own = QV_PreferencesView::getInstance(registryName.c_str());
            std::string command;
            char c = 0;
            while (::read(commands[0], &c, 1) == 1) {
                if (c != '\n') {
                    command += c;
                    continue;
                }
                const char answer = execute(own, command) ? '1' : '0';
                command.clear();
                if (::write(replies[1], &answer, 1) != 1) break;
            }
            ::_exit(0);
        }
        ::close(commands[0]);
        ::close(replies[1]);
        commandFd = commands[1];
        replyFd = replies[0];
    }
    ~StoreCopy()
    {
        if (running.joinable()) running.join();
        if (child > 0) {
            ::close(commandFd);
            ::close(replyFd);
            int status = 0;
            ::waitpid(child, &status, 0);
        } else if (view) {
            QV_PreferencesView::destroy(view);
        }
    }
    StoreCopy(const StoreCopy&) = delete;
    StoreCopy& operator=(const StoreCopy&) = delete;

    void start(const std::string& command, bool pending = false)
    {
        if (child > 0) {
            const std::string line = command + "\n";
            outcomeSet = ::write(commandFd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            return;
        }
        // A command left running, and the engine's timer, on threads of
        // their own; the others on the caller's (the editor's).
        if (pending || command.rfind("retry", 0) == 0)
            running = std::thread([this, command] { outcome = execute(view, command); });
        else
            outcome = execute(view, command);
    }
    bool finish()
    {
        if (child > 0) {
            char answer = 0;
            return outcomeSet && ::read(replyFd, &answer, 1) == 1 && answer == '1';
        }
        if (running.joinable()) running.join();
        return outcome;
    }

    QV_PreferencesView* view = nullptr; // in this process only

private:
    bool execute(QV_PreferencesView* copy, const std::string& command)
    {
        std::istringstream in(command);
        std::string verb, value;
        int waitMs = 2000;
        in >> verb;
        if (verb == "set") in >> value;
        in >> waitMs;
        QV_OsFiles::WaitBudget wait(waitMs);
        if (verb == "read") {
            copy->setPreference("AllViews", "DefaultUISize", "100%", 0, 1, &info, false, false);
            // (Quietly: the listener hears what the stores tell.)
            struct QuietStorage : RegistryStorage
            {
                using RegistryStorage::RegistryStorage;
                void setPreference(const char* s, const char* n, const char* v, int32_t id, int32_t type,
                                   bool store) override
                {
                    view->setPreference(s, n, v, id, type, info, store, false);
                }
            } storage(copy, &info);
            return readPreferences(&info, &storage);
        }
        if (verb == "set") {
            if (value == "smooth")
                copy->setPreference("AllViews", "Smooth Text", "On", 0, 1, &info, true, false);
            else
                copy->setPreference("AllViews", "DefaultUISize", value.c_str(), 0, 1, &info, true, false);
            return !copy->hasUnstoredChanges();
        }
        if (verb == "store") return copy->storePreferences(&info, "");
        if (verb == "retry") {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!QV_PreferencesView::storeAgain(&info))
                if (std::chrono::steady_clock::now() > end)
                    return false;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        }
        return false;
    }

    QV_PluginInfo info;
    pid_t child = -1;
    int commandFd = -1, replyFd = -1;
    bool outcomeSet = false;
    std::thread running;
    bool outcome = false;
};

// Keeps what a preference's listener heard, and whether it was ever called
// off the thread that made it (an editor's).
struct ThreadListener : QV_PreferenceChangeListener
{
    void notifyPreferenceChanged(const char*, const char* value) override
    {
        heard = value;
        offThread = offThread || std::this_thread::get_id() != owner;
    }
    std::string heard;
    bool offThread = false;
    std::thread::id owner = std::this_thread::get_id();
};

} // namespace

// Copies of the store over one file set one preference; whatever order their
// stores come in (holds, retries, a store of another preference between a
// change and its retry, a third copy's store they both wait for) and
// whatever the file's date says (set ahead or behind, as a file server's
// clock or a restored file does), the value the user chose last is the one
// that stays. A change that gives way to it leaves no trace: the registry
// and every listener of the preference get the value that stays, on the
// editor's thread also when the engine's timer thread made the store, and
// the log line says a later choice stays. A (this process, the edition's
// registry, a listener on DefaultUISize) and B (this process, or a child).
TEST_F(PreferenceFiles, TheValueChosenLastStaysWhateverOrderTheStoresComeIn)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> steps; // "A ...", "B ..." (a trailing '&': left running), or the test's own
        const char* file;               // DefaultUISize in the file at the end
        const char* registry;           // in A's registry then (null: not asked)
        const char* heard;              // what A's listener last heard ("": nothing)
        int givenUp;                    // log lines of A's (and B's, in this process) changes given up
    };
    const Case cases[] = {
        {"in a hold, the earlier choice is stored first",
         {"A read", "B read", "hold", "A set 120% 50", "sleep 5", "B set 170% 50", "release", "A store", "B store"},
         "170%",
         nullptr,
         "",
         0},
        {"in a hold, the later choice is stored first",
         {"A read", "B read", "hold", "A set 120% 50", "sleep 5", "B set 170% 50", "release", "B store", "A store"},
         "170%",
         "170%",
         "170%",
         1},
        {"another copy stores another preference between the change and its retry",
         {"A read", "B read", "B set 170% 50", "sleep 5", "hold", "A set 120% 50", "release", "B set smooth",
          "A store"},
         "120%",
         "120%",
         "",
         0},
        {"two choices 0.3 s apart wait for a third copy's store",
         {"A read", "B read", "hold 700", "B set 120% 2000 &", "sleep 300", "A set 170% 2000", "B wait"},
         "170%",
         "170%",
         "",
         0},
        {"an editor whose first read failed",
         {"B read", "hold", "A read 50", "A set 120% 50", "release", "sleep 20", "B set smooth", "A store"},
         "120%",
         "120%",
         "",
         0},
        {"the file dated a minute ahead",
         {"A read", "B read", "B set 170% 50", "date +60", "sleep 5", "A set 120% 50"},
         "120%",
         "120%",
         "",
         0},
        {"the file dated ten minutes ahead",
         {"A read", "B read", "B set 170% 50", "date +600", "sleep 5", "A set 120% 50"},
         "120%",
         "120%",
         "",
         0},
        {"the file dated ten minutes behind",
         {"A read", "B read", "hold", "A set 120% 50", "release", "sleep 5", "B set 170% 50", "date -600", "A store"},
         "170%",
         "170%",
         "170%",
         1},
        {"the engine's timer retries a change another copy chose after",
         {"A read", "B read", "hold", "A set 120% 50", "release", "sleep 5", "B set 170% 50", "A retry"},
         "170%",
         "170%",
         "170%",
         1},
        {"a value recorded ten minutes ahead of the clock (a file from elsewhere)",
         {"ahead 170%", "A read", "B read", "A set 120% 50"},
         "120%",
         "120%",
         "",
         0},
        {"one copy changes a preference twice across a hold",
         {"A read", "A set 110% 50", "hold", "A set 130% 50", "release", "A store"},
         "130%",
         "130%",
         "",
         0},
    };
    const std::string initial = "V_PROPERTY name='Author' id='0' value=''\n"
                                "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:100%'\n"
                                "V_PROPERTY name='Preference' id='0' value='AllViews:Smooth Text:Off'\n";
    int serial = 0;
    for (const bool childProcess : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (childProcess ? ", B in a child process" : ", B in this process"));
            writeAll(prefsPath(), initial);
            const int givenUpBefore = countInLog("that value stays");
            StoreCopy a(info.pluginName, info, false);
            StoreCopy b("PrefOrderB" + std::to_string(serial++), info, childProcess);
            ASSERT_NE(a.view, nullptr);
            a.view->setPreference("AllViews", "DefaultUISize", "100%", 0, 1, &info, false, false);
            ThreadListener listener;
            a.view->registerListenerToPreference(a.view->getSetupPreferences("AllViews", "DefaultUISize", 0),
                                                 &listener);
            std::unique_ptr<qv_test::HeldFile> hold;
            for (const std::string& step : c.steps) {
                SCOPED_TRACE(step);
                std::istringstream in(step);
                std::string first, rest;
                in >> first;
                std::getline(in >> std::ws, rest);
                if (first == "A" || first == "B") {
                    StoreCopy& copy = first == "A" ? a : b;
                    if (rest == "wait")
                        copy.finish();
                    else if (!rest.empty() && rest.back() == '&')
                        copy.start(rest.substr(0, rest.size() - 1), true);
                    else {
                        copy.start(rest);
                        copy.finish();
                    }
                } else if (first == "hold") {
                    hold = std::make_unique<qv_test::HeldFile>(prefsPath(), qv_test::HeldFile::k_exclusive,
                                                               rest.empty() ? 60000 : std::stoi(rest));
                    ASSERT_TRUE(hold->held());
                } else if (first == "release") {
                    hold.reset();
                } else if (first == "sleep") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
                } else if (first == "date") {
                    timeval times[2];
                    ::gettimeofday(&times[0], nullptr);
                    times[0].tv_sec += std::stoi(rest);
                    times[1] = times[0];
                    ASSERT_EQ(::utimes(prefsPath().c_str(), times), 0);
                } else if (first == "ahead") {
                    const auto ahead = std::chrono::system_clock::now() + std::chrono::minutes(10);
                    writeAll(prefsPath(),
                             initial + "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:" + rest +
                                 "' // chosen " +
                                 std::to_string(
                                     std::chrono::duration_cast<std::chrono::nanoseconds>(ahead.time_since_epoch())
                                         .count()) +
                                 "\n");
                }
            }
            hold.reset();
            // The editor's tick.
            a.view->tellKeptValues();

            RecordingStorage stored;
            ASSERT_TRUE(readPreferences(&info, &stored));
            std::string inFile;
            for (const auto& e : stored.entries)
                if (e.name == "DefaultUISize") inFile = e.value;
            EXPECT_EQ(inFile, c.file) << readAll(prefsPath());
            if (c.registry) {
                EXPECT_STREQ(a.view->getPreferenceValue("AllViews", "DefaultUISize", 0), c.registry);
            }
            if (c.heard) {
                EXPECT_EQ(listener.heard, c.heard);
            }
            EXPECT_FALSE(listener.offThread) << "told on the editor's thread only";
            if (c.givenUp >= 0 && !childProcess) {
                EXPECT_EQ(countInLog("that value stays") - givenUpBefore, c.givenUp) << capturedLog();
            }
            a.view->unregisterListenerToPreference(a.view->getSetupPreferences("AllViews", "DefaultUISize", 0),
                                                   &listener);
        }
    }
}

// Values, sections and names with what a preference line or its reader
// would otherwise take apart (quotes, '=', tabs, comments, line ends) read
// back as they were set: from a fresh read, and after another copy's store
// of another preference kept their lines. Each takes one line. One that
// could not be read back whole from its line is refused where it is set.
TEST_F(PreferenceFiles, AnyTextReadsBackAsItWasSet)
{
    struct Case
    {
        std::string section, name, value;
        bool refused;
    };
    const std::string quotes(31, '\'');
    const Case cases[] = {
        {"AllViews", "Skin", "it's", false},
        {"AllViews", "Skin2", "a=b", false},
        {"AllViews", "Tab", "a\tb", false},
        {"AllViews", "Url", "http://host", false},
        {"AllViews", "Comment", "a/*b*/c", false},
        {"AllViews", "Quotes", "''", false},
        {"AllViews", "Empty", "", false},
        {"AllViews", "Lines", "one\ntwo\r\nthree", false},
        {"AllViews", "Path", "C:\\x41\\", false},
        {"AllViews", "Slash", "a/b/", false},
        {"a=b", "it's", "x", false},
        {"Layer//Pane", "de'fault", "back/*", false},
        {"AllViews", " spaced ", " both ", false},
        {quotes, quotes, quotes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + ":" + c.name + ":" + c.value);
        view->setPreference(c.section.c_str(), c.name.c_str(), c.value.c_str(), 0, 1, &info, true, false);
        if (c.refused) {
            EXPECT_EQ(view->getSetupPreferences(c.section.c_str(), c.name.c_str(), 0), nullptr);
            EXPECT_EQ(countInLog("more than the 255 the file's reader takes"), 1);
        }
    }
    const std::string written = readAll(prefsPath());
    int lines = 0;
    for (const char ch : written) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 1 + static_cast<int>(std::size(cases)) - 1) << written;

    // Another copy stores another preference: every line stays as it was.
    QV_PreferencesView* other = QV_PreferencesView::getInstance("PrefTextOther");
    RegistryStorage otherStorage(other, &info);
    ASSERT_TRUE(readPreferences(&info, &otherStorage));
    other->setPreference("AllViews", "Smooth Text", "On", 0, 1, &info, true, false);
    EXPECT_EQ(readAll(prefsPath()).rfind(written.substr(written.find('\n') + 1), std::string::npos),
              written.find('\n') + 1);

    QV_PreferencesView* fresh = QV_PreferencesView::getInstance("PrefTextFresh");
    RegistryStorage storage(fresh, &info);
    ASSERT_TRUE(readPreferences(&info, &storage));
    for (QV_PreferencesView* reader : {fresh, other}) {
        for (const Case& c : cases) {
            if (c.refused) continue;
            SCOPED_TRACE(c.section + ":" + c.name + ":" + c.value);
            const char* value = reader->getPreferenceValue(c.section.c_str(), c.name.c_str(), 0);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::string(value), c.value);
        }
    }
    QV_PreferencesView::destroy(fresh);
    QV_PreferencesView::destroy(other);
}

// A section, name or value longer than a preference holds (31 bytes) is
// refused wherever it is set, with a log line, never cut: a text at the limit
// reads back whole (a character ending at the limit too), one that ends
// inside a character or two names alike in their first 31 bytes never
// become a cut text or one preference. Each case is set as a default first
// (as the code and a skin's DEFAULT lines do), then by the user; what stays
// reads back exactly in another copy that merges the file and in a fresh
// read.
TEST_F(PreferenceFiles, ATextLongerThanItsFieldIsRefusedWhereItIsSetNeverCut)
{
    const std::string twin(31, 'T'); // a name of its own, and the start of two longer ones
    struct Case
    {
        std::string section, name, value;
        bool refused;
    };
    const Case cases[] = {
        {std::string(31, 's'), "AtTheLimit", "x", false},
        {"AllViews", std::string(28, 'n') + "\xE2\x82\xAC", "euro ends at 31", false},
        {"AllViews", "Value31", std::string(29, 'v') + "\xC3\xA9", false},
        {"AllViews", twin, "own", false},
        {"AllViews", std::string(32, 'n'), "one over", true},
        {"AllViews", "Straddle", std::string(30, 'v') + "\xC3\xA9", true},
        {"AllViews", twin + "A", "first twin", true},
        {"AllViews", twin + "B", "second twin", true},
        {std::string(40, 'S'), "LongSection", "x", true},
        {"AllViews", "LongValue", std::string(60, 'w'), true},
    };
    const std::string refusal = "more than the 31 a preference's section, name or value holds";
    int refused = 0;
    for (const bool store : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.section + ":" + c.name + ":" + c.value + (store ? " (user)" : " (default)"));
            view->setPreference(c.section.c_str(), c.name.c_str(), c.value.c_str(), 0, 1, &info, store, false);
            const char* value = view->getPreferenceValue(c.section.c_str(), c.name.c_str(), 0);
            if (c.refused) {
                EXPECT_EQ(value, nullptr);
                EXPECT_EQ(countInLog(refusal), ++refused);
            } else {
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(std::string(value), c.value);
            }
        }
    }
    EXPECT_STREQ(view->getPreferenceValue("AllViews", twin.c_str(), 0), "own") << "no twin reached it";
    EXPECT_FALSE(view->hasUnstoredChanges());

    // Another copy that read the file before the last change merges it when
    // it stores, and a fresh copy reads it: both hold each text exactly.
    QV_PreferencesView* other = QV_PreferencesView::getInstance("PrefLongOther");
    RegistryStorage otherStorage(other, &info);
    ASSERT_TRUE(readPreferences(&info, &otherStorage));
    view->setPreference("AllViews", "Value31", (std::string(28, 'w') + "\xE2\x82\xAC").c_str(), 0, 1, &info, true,
                        false);
    other->setPreference("AllViews", "Smooth Text", "On", 0, 1, &info, true, false);
    EXPECT_FALSE(other->hasUnstoredChanges());
    QV_PreferencesView* fresh = QV_PreferencesView::getInstance("PrefLongFresh");
    RegistryStorage freshStorage(fresh, &info);
    ASSERT_TRUE(readPreferences(&info, &freshStorage));
    for (QV_PreferencesView* reader : {other, fresh}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.section + ":" + c.name + ":" + c.value);
            const char* value = reader->getPreferenceValue(c.section.c_str(), c.name.c_str(), 0);
            if (c.refused) {
                EXPECT_EQ(value, nullptr);
                continue;
            }
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::string(value), c.name == "Value31" ? std::string(28, 'w') + "\xE2\x82\xAC" : c.value);
        }
        EXPECT_EQ(reader->getNumPreferences(), 5);
    }
    EXPECT_EQ(countInLog(refusal), refused) << "nothing over-long reached the file";
    QV_PreferencesView::destroy(fresh);
    QV_PreferencesView::destroy(other);
}

// A file line whose section, name or value is longer than a preference holds,
// or that is longer than the reader's line, is not read (a log line each),
// never cut: two long names never become one preference, nor the one of
// their first 31 bytes. A store leaves each such line as it is, byte for
// byte.
TEST_F(PreferenceFiles, AFileLineWithATextLongerThanItsFieldIsNotReadAndStaysAsItIs)
{
    const std::string twin(31, 'T');
    std::string quotes; // 31 quotes, escaped
    for (int i = 0; i < 31; ++i) quotes += "\\x27";
    const std::string longLines =
        "V_PROPERTY name='Preference' id='0' value='AllViews:" + twin + "A:first'\n" +
        "V_PROPERTY name='Preference' id='0' value='AllViews:" + twin + "B:second'\n" +
        "V_PROPERTY name='Preference' id='0' value='" + std::string(40, 'S') + ":Name:x'\n" +
        "V_PROPERTY name='Preference' id='0' value='AllViews:Straddle:" + std::string(30, 'v') + "\xC3\xA9'\n" +
        // Fields that fit, but written out past the reader's 255 bytes: cut
        // there, the value would read as its first 19 quotes and a backslash and an x.
        "V_PROPERTY name='Preference' id='0' value='AllViews:" + quotes + ":" + quotes + "'\n";
    const std::string fitting = "V_PROPERTY name='Preference' id='0' value='AllViews:" + twin + ":own'\n";
    writeAll(prefsPath(), "V_PROPERTY name='Author' id='0' value=''\n" + fitting + longLines);

    RegistryStorage storage(view, &info);
    ASSERT_TRUE(readPreferences(&info, &storage));
    EXPECT_EQ(view->getNumPreferences(), 1);
    EXPECT_STREQ(view->getPreferenceValue("AllViews", twin.c_str(), 0), "own");
    EXPECT_EQ(view->getPreferenceValue("AllViews", (twin + "A").c_str(), 0), nullptr);
    EXPECT_EQ(view->getPreferenceValue("AllViews", std::string(31, '\'').c_str(), 0), nullptr);
    EXPECT_EQ(countInLog("not read: its "), 4) << capturedLog();
    EXPECT_EQ(countInLog("longer than the 255 bytes the file's reader takes"), 1) << capturedLog();

    view->setPreference("AllViews", "Smooth Text", "On", 0, 1, &info, true, false);
    EXPECT_FALSE(view->hasUnstoredChanges());
    const std::string stored = readAll(prefsPath());
    EXPECT_NE(stored.find(fitting + longLines), std::string::npos) << stored;
    EXPECT_EQ(view->getNumPreferences(), 2);
}

// A file far larger than any preference file (a foreign or damaged one) is
// neither read nor written: the editor starts with its defaults, a value the
// user sets works but stays unstored, the log says why, and the file stays.
// No store makes such a file of one the reader takes.
TEST_F(PreferenceFiles, AFileLargerThanTheLimitIsNeitherReadNorWritten)
{
    writeAll(prefsPath(), "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n");
    const auto size = static_cast<uintmax_t>(QV_PreferencesView::k_maxFileBytes) + 1;
    std::filesystem::resize_file(prefsPath(), size);
    RecordingStorage storage;
    QV_PrefsFileRead outcome = k_prefsFileRead;
    EXPECT_FALSE(readPreferences(&info, &storage, &outcome));
    EXPECT_EQ(outcome, k_prefsFileUnreadable);
    EXPECT_TRUE(storage.entries.empty());
    EXPECT_EQ(countInLog("larger than 16 MB"), 1);

    view->setPreference("AllViews", "DefaultUISize", "130%", 0, 1, &info, true, false);
    EXPECT_TRUE(view->hasUnstoredChanges());
    EXPECT_STREQ(view->getPreferenceValue("AllViews", "DefaultUISize", 0), "130%");
    EXPECT_EQ(countInLog("larger than 16 MB"), 2);
    EXPECT_EQ(std::filesystem::file_size(prefsPath()), size);
    EXPECT_EQ(readAll(prefsPath()).rfind("V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'", 0),
              0u);

    // A file within the limit that a store would take past it: the store is
    // refused as for a file over it (the file stays readable, the value
    // stays set and unstored, the log says why). One the store takes just to
    // the limit is stored.
    const std::string head = "V_PROPERTY name='Author' id='0' value=''\n"
                             "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n";
    // The stored line carries the moment the value was chosen: 19 digits.
    const std::string addedValue = "V_PROPERTY name='Preference' id='0' value='AllViews:Smooth Text:On'\n";
    const std::string added = withMoment(addedValue);
    struct Case
    {
        const char* what;
        int64_t beyond; // what the stored file would hold beyond the limit
    };
    int serial = 0;
    for (const Case& c : {Case{"one byte past the limit", 1}, Case{"at the limit", 0}}) {
        SCOPED_TRACE(c.what);
        std::string text = head;
        const size_t fileSize = static_cast<size_t>(QV_PreferencesView::k_maxFileBytes + c.beyond) - added.size();
        const size_t comment = 100;
        while (fileSize - text.size() >= 2 * comment) text += "//" + std::string(comment - 3, 'x') + "\n";
        text += "//" + std::string(fileSize - text.size() - 3, 'y') + "\n";
        writeAll(prefsPath(), text);
        QV_PreferencesView* copy = QV_PreferencesView::getInstance(("PrefLimit" + std::to_string(serial++)).c_str());
        ASSERT_NE(copy, nullptr);
        RegistryStorage storage(copy, &info);
        ASSERT_TRUE(readPreferences(&info, &storage));
        const int refusedBefore = countInLog("would be larger than 16 MB");
        copy->setPreference("AllViews", "Smooth Text", "On", 0, 1, &info, true, false);
        const bool stored = c.beyond <= 0;
        EXPECT_EQ(copy->hasUnstoredChanges(), !stored);
        EXPECT_STREQ(copy->getPreferenceValue("AllViews", "Smooth Text", 0), "On");
        EXPECT_EQ(countInLog("would be larger than 16 MB") - refusedBefore, stored ? 0 : 1);
        const std::string now = readAll(prefsPath());
        EXPECT_EQ(now.size(), stored ? text.size() + added.size() : text.size());
        EXPECT_TRUE(withoutMoments(now) == (stored ? text + addedValue : text)) << now.size() << " bytes";
        RecordingStorage check;
        EXPECT_TRUE(readPreferences(&info, &check)) << "the file stays readable";
        EXPECT_EQ(check.entries.size(), stored ? 2u : 1u);
        QV_PreferencesView::destroy(copy);
    }
}

// A store killed between an in-place write and its cut leaves blank lines at
// the file's end, and every store killed so adds to them. A store drops the
// run of blank lines at the end, before the values the file lacks; every
// other line stays: blank lines elsewhere, comments, other programs' lines.
TEST_F(PreferenceFiles, AStoreDropsTheBlankLinesAtTheFilesEndAndKeepsEveryOtherLine)
{
    const std::string author = "V_PROPERTY name='Author' id='0' value=''\n";
    const std::string smooth = "V_PROPERTY name='Preference' id='0' value='AllViews:Smooth Text:Off'\n";
    const std::string size150 = "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n";
    const std::string size130 = "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:130%'\n";
    const std::string middle = "\n// the user's own note\n  \t\nOther:Program:line\n\n";
    const std::string padding(40, '\n');
    auto crlf = [](std::string line) { return line.insert(line.size() - 1, "\r"); };
    struct Case
    {
        const char* what;
        std::string file, stored; // stored: after DefaultUISize is set to 130%
    };
    const Case cases[] = {
        {"padding after the changed value's line", author + smooth + size150 + padding, author + smooth + size130},
        {"padding before a value the file lacks", author + smooth + padding, author + smooth + size130},
        {"blank lines, a comment and other lines in the middle", author + smooth + middle + size150 + padding,
         author + smooth + middle + size130},
        {"CR LF lines, blank ones too, then padding",
         crlf(author) + crlf(smooth) + "\r\n" + crlf(size150) + "\r\n\r\n" + padding,
         author + crlf(smooth) + "\r\n" + size130},
        {"only padding", padding, author + size130},
        {"no padding", author + smooth + middle + size150, author + smooth + middle + size130},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(prefsPath(), c.file);
        QV_PreferencesView* copy = QV_PreferencesView::getInstance(("PrefPadding" + std::to_string(serial++)).c_str());
        ASSERT_NE(copy, nullptr);
        RegistryStorage storage(copy, &info);
        ASSERT_TRUE(readPreferences(&info, &storage));
        copy->setPreference("AllViews", "DefaultUISize", "130%", 0, 1, &info, true, false);
        EXPECT_FALSE(copy->hasUnstoredChanges());
        EXPECT_EQ(withoutMoments(readAll(prefsPath())), c.stored);
        QV_PreferencesView::destroy(copy);
    }
}

// Two copies of the store over one file (two hosts, or the two formats'
// libraries in one host), each having read the file at its start, change
// values in turn. Each store writes only what its user changed into what the
// file holds then; a copy that changed nothing since writes nothing.
TEST_F(PreferenceFiles, TwoCopiesOfTheStoreKeepEachOthersChanges)
{
    struct Step
    {
        char copy;         // 'A' or 'B'
        const char* name;  // in "AllViews"
        const char* value; // null: a store with nothing set (an editor closing, a host quitting)
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"different values",
         {{'A', "Smooth Text", "On"}, {'B', "DefaultUISize", "130%"}, {'A', nullptr, nullptr}, {'B', nullptr, nullptr}},
         {"Smooth Text:On", "DefaultUISize:130%", "MouseWheel Raster:NO"}},
        {"the same value in turn",
         {{'B', "Smooth Text", "On"}, {'A', nullptr, nullptr}, {'A', "Smooth Text", "Off"}, {'B', nullptr, nullptr}},
         {"Smooth Text:Off", "DefaultUISize:150%", "MouseWheel Raster:NO"}},
        {"a value each, then the first copy's again",
         {{'A', "DefaultUISize", "130%"}, {'B', "MouseWheel Raster", "YES"}, {'A', "Smooth Text", "On"}},
         {"DefaultUISize:130%", "MouseWheel Raster:YES", "Smooth Text:On"}},
    };
    const std::string initial = "V_PROPERTY name='Author' id='0' value=''\n"
                                "// the user's own note\n"
                                "V_PROPERTY name='Preference' id='0' value='AllViews:Smooth Text:Off'\n"
                                "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n"
                                "V_PROPERTY name='Preference' id='0' value='AllViews:MouseWheel Raster:NO'\n";
    int serial = 0;
    for (const bool twoProcesses : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (twoProcesses ? ", two processes" : ", one process"));
            writeAll(prefsPath(), initial);
            QV_PreferencesView* copies[2] = {
                QV_PreferencesView::getInstance(("PrefCopyA" + std::to_string(serial)).c_str()),
                QV_PreferencesView::getInstance(("PrefCopyB" + std::to_string(serial++)).c_str())};
            for (QV_PreferencesView* copy : copies) {
                ASSERT_NE(copy, nullptr);
                RegistryStorage storage(copy, &info);
                ASSERT_TRUE(readPreferences(&info, &storage));
            }
            for (const Step& step : c.steps) {
                QV_PreferencesView* copy = copies[step.copy == 'A' ? 0 : 1];
                auto act = [&] {
                    if (!step.value) return copy->storePreferences(&info, "");
                    copy->setPreference("AllViews", step.name, step.value, 0, 1, &info, true, false);
                    return !copy->hasUnstoredChanges();
                };
                if (twoProcesses && step.copy == 'B')
                    EXPECT_TRUE(inAnotherProcess(act));
                else
                    EXPECT_TRUE(act());
            }
            const std::string now = readAll(prefsPath());
            for (const std::string& value : c.expected)
                EXPECT_NE(now.find("value='AllViews:" + value + "'"), std::string::npos) << value << " in\n" << now;
            EXPECT_NE(now.find("// the user's own note"), std::string::npos) << now;
            if (!twoProcesses && c.steps[1].copy == 'B' && c.steps[1].value) {
                // The copy that stored after the other took the other's value.
                EXPECT_STREQ(copies[1]->getPreferenceValue("AllViews", c.steps[0].name, 0), c.steps[0].value);
            }
            for (QV_PreferencesView* copy : copies) QV_PreferencesView::destroy(copy);
        }
    }
}

// A value another copy chose reaches this copy's registry when this copy
// next stores, and its listeners hear it then, once, as they hear what a
// read brings: what an editor shows and applies is the value in effect.
TEST_F(PreferenceFiles, AValueAnotherCopyChoseIsToldToTheListenersWhenAStoreTakesIt)
{
    writeAll(prefsPath(), "V_PROPERTY name='Author' id='0' value=''\n"
                          "V_PROPERTY name='Preference' id='0' value='AllViews:Smooth Text:Off'\n"
                          "V_PROPERTY name='Preference' id='0' value='AllViews:Graph Gamma:1.0'\n");
    {
        RegistryStorage storage(view, &info);
        ASSERT_TRUE(readPreferences(&info, &storage));
    }
    std::vector<std::string> calls;
    Listener smooth(&calls, "smooth"), gamma(&calls, "gamma");
    view->registerListenerToPreference(view->getSetupPreferences("AllViews", "Smooth Text", 0), &smooth);
    view->registerListenerToPreference(view->getSetupPreferences("AllViews", "Graph Gamma", 0), &gamma);
    EXPECT_TRUE(inAnotherProcess([&] {
        QV_PreferencesView* other = QV_PreferencesView::getInstance("PrefToldOther");
        RegistryStorage storage(other, &info);
        readPreferences(&info, &storage);
        other->setPreference("AllViews", "Smooth Text", "On", 0, 1, &info, true, false);
        return !other->hasUnstoredChanges();
    }));
    EXPECT_TRUE(calls.empty()) << "nothing read yet";
    view->setPreference("AllViews", "DefaultUISize", "130%", 0, 1, &info, true, false);
    EXPECT_EQ(calls, std::vector<std::string>{"smooth:Smooth Text=On"}) << "the changed value only";
    EXPECT_STREQ(view->getPreferenceValue("AllViews", "Smooth Text", 0), "On");
    EXPECT_EQ(view->tellKeptValues(), 0) << "told once";
}

// The file is replaced in one step: a reader that opens it while a store is
// under way finds the old content or the new, never an empty or cut file;
// the file keeps the permissions the user gave it.
TEST_F(PreferenceFiles, StoresReplaceTheFileWholeAndKeepItsMode)
{
    view->setPreference("AllViews", "DefaultUISize", "150%", 0, 1, &info, true, false);
    ASSERT_EQ(::chmod(prefsPath().c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        while (!done) {
            const std::string text = readAll(prefsPath());
            if (text.empty() || text.back() != '\n' || text.find("AllViews:DefaultUISize:") == std::string::npos)
                ++partial;
        }
    });
    for (int i = 0; i < 300; ++i)
        view->setPreference("AllViews", "DefaultUISize", i % 2 ? "150%" : "200%", 0, 1, &info, true, false);
    done = true;
    reader.join();
    EXPECT_EQ(partial.load(), 0);
    struct stat st
    {};
    ASSERT_EQ(::stat(prefsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PreferenceFiles, StorageRunsWithoutTheFileLock)
{
    // The storage may take other locks (an engine starting takes its
    // instance-record lock before this one), so it must not run under the
    // file lock, or two threads could wait on each other.
    struct LockProbe : RecordingStorage
    {
        void setPreference(const char* s, const char* n, const char* v, int32_t id, int32_t type, bool store) override
        {
            std::unique_lock<std::mutex> probe(QV_PreferencesView::preferencesMutex(), std::try_to_lock);
            fileLockFree = fileLockFree && probe.owns_lock();
            RecordingStorage::setPreference(s, n, v, id, type, store);
        }
        bool fileLockFree = true;
    } storage;
    writeAll(prefsPath(), "V_PROPERTY name='Preference' id='0' value='AllViews:Skin:Dark'\n");
    ASSERT_TRUE(readPreferences(&info, &storage));
    ASSERT_EQ(storage.entries.size(), 1u);
    EXPECT_TRUE(storage.fileLockFree);
}

TEST_F(PreferenceFiles, SettingWhileLoadingDoesNotWrite)
{
    view->setPreference("AllViews", "Skin", "Dark", 0, 1, &info, false, false);
    QV_PreferencesView::setLoading(true);
    view->setPreference("AllViews", "Skin", "Light", 0, 1, &info, true, false);
    QV_PreferencesView::setLoading(false);
    EXPECT_STREQ(view->getPreferenceValue("AllViews", "Skin", 0), "Light");
    EXPECT_FALSE(std::filesystem::exists(prefsPath()));
    view->setPreference("AllViews", "Skin", "Blue", 0, 1, &info, true, false);
    EXPECT_TRUE(std::filesystem::exists(prefsPath()));
}

// Hosts create instances on several threads; editors set and store
// preferences while others read them.
TEST_F(PreferencesConcurrency, RegistryAndStoresFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::vector<QV_PreferencesView*> seen(6, nullptr);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            QV_PreferencesView* shared = QV_PreferencesView::getInstance("PrefFilesTest");
            seen[t] = shared;
            for (int i = 0; i < 40; ++i) {
                const std::string name = "P" + std::to_string(i % 7);
                shared->setPreference("AllViews", name.c_str(), std::to_string(t).c_str(), 0, 1, &info, i % 10 == 0,
                                      true);
                shared->getPreferenceValue("AllViews", name.c_str(), 0);
                shared->getNumPreferences();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (QV_PreferencesView* v : seen) EXPECT_EQ(v, view);
    EXPECT_EQ(view->getNumPreferences(), 7);

    QV_PreferencesView* reread = QV_PreferencesView::getInstance("PrefConcurrencyReread");
    RegistryStorage storage(reread, &info);
    ASSERT_TRUE(readPreferences(&info, &storage));
    // The file holds the values set with a store: P0, P3, P6 and P2.
    EXPECT_FALSE(view->hasUnstoredChanges());
    EXPECT_EQ(reread->getNumPreferences(), 4);
    for (const char* name : {"P0", "P2", "P3", "P6"})
        EXPECT_NE(reread->getPreferenceValue("AllViews", name, 0), nullptr) << name;
    QV_PreferencesView::destroy(reread);
}
