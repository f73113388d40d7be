// The state reader against the real editions: one circuit's module text
// reaching its numbered modules, presets of another product read through the
// engine's adapter, numbers read as the framework scans them, switch lines,
// and damaged binary sections found by fuzzing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editions/EQ_AudioMan.h"
#include "params/QV_ParaMan.h"
#include "params/QV_PresetAdapter.h"
#include "params/test_state_support.h"

using statetest::LogCapture;

namespace {

struct Edition
{
    explicit Edition(int32_t code) : engine(code)
    {
        engine.setHostName("TestHost");
        engine.setApiName("VST3");
        engine.initialize();
    }
    QV_ParaMan* pm() { return engine.getParaMan(); }
    int32_t id(const char* module, const char* parameter)
    {
        const params_Info* p = engine.findParameter(module, parameter);
        EXPECT_NE(p, nullptr) << module << ":" << parameter;
        return p ? p->ParamID : 0;
    }
    float value(const char* module, const char* parameter)
    {
        return engine.getParameterValue(id(module, parameter), false);
    }
    void set(const char* module, const char* parameter, float v)
    {
        engine.setParameter(id(module, parameter), v, false);
    }
    void load(const std::string& text, int32_t mode = 0)
    {
        engine.setStateInfo(text.data(), static_cast<int32_t>(text.size()), mode);
    }
    std::string state()
    {
        int32_t size = 0;
        const char* s = engine.getStateInfo(&size, 1, nullptr);
        return s ? std::string(s, static_cast<size_t>(size)) : std::string();
    }
    int32_t moduleIndex(const char* shortName)
    {
        QV_ModuleEntry* e = engine.findModuleEntry(shortName);
        EXPECT_NE(e, nullptr) << shortName;
        return e ? e->moduleIndex : -1;
    }

    EQ_AudioMan engine;
};

std::string readFixture(const std::string& name)
{
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string readRepro(const char* name) { return readFixture(std::string("state/repro/") + name); }

} // namespace

TEST(StateReaderEdition, CircuitTextReachesEachNumberedModuleInOrder)
{
    Edition kt(EQ_AudioMan::k_codeDEZE);
    struct Setting
    {
        const char* module;
        const char* parameter;
        float saved, meanwhile;
    } settings[] = {
        {"ENV1", "Atk", 11, 50}, {"ENV2", "Atk", 22, 50}, {"ENV3", "Atk", 33, 50},
        {"LFO1", "Rate", 3, 0},  {"LFO2", "Rate", -2, 0}, {"VCF1", "Cut", 77, 150},
    };
    for (const Setting& s : settings) kt.set(s.module, s.parameter, s.saved);
    const int32_t vcc = kt.moduleIndex("VCC");
    kt.set("PCore", "SelMod", static_cast<float>(vcc));
    std::string text = kt.state();
    kt.set("PCore", "SelMod", 0);
    text = text.substr(0, text.find('\0'));
    for (const char* section : {"#cm=ENV\n", "#cm=LFO\n", "#cm=VCF\n"})
        EXPECT_NE(text.find(section), std::string::npos) << section << "\n" << text;

    for (const Setting& s : settings) kt.set(s.module, s.parameter, s.meanwhile);
    kt.pm()->receiveMessage(nullptr, k_msgApplyModuleSetting, vcc, const_cast<char*>(text.c_str()));
    for (const Setting& s : settings) EXPECT_FLOAT_EQ(kt.value(s.module, s.parameter), s.saved) << s.module;

    // A fourth envelope section has no module to go to: it is ignored and
    // the sections after it still arrive.
    const std::string extra = "#cm=ENV\nAtk=5\n#cm=ENV\nAtk=6\n#cm=ENV\nAtk=7\n#cm=ENV\nAtk=8\n#cm=VCF\nCut=9\n";
    kt.pm()->receiveMessage(nullptr, k_msgApplyModuleSetting, vcc, const_cast<char*>(extra.c_str()));
    EXPECT_FLOAT_EQ(kt.value("ENV1", "Atk"), 5);
    EXPECT_FLOAT_EQ(kt.value("ENV2", "Atk"), 6);
    EXPECT_FLOAT_EQ(kt.value("ENV3", "Atk"), 7);
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Cut"), 9);

    // One module's text applies to any module of its kind.
    kt.set("PCore", "SelMod", static_cast<float>(kt.moduleIndex("ENV1")));
    std::string one = kt.state();
    kt.set("PCore", "SelMod", 0);
    one = one.substr(0, one.find('\0'));
    kt.pm()->receiveMessage(nullptr, k_msgApplyModuleSetting, kt.moduleIndex("ENV3"), const_cast<char*>(one.c_str()));
    EXPECT_FLOAT_EQ(kt.value("ENV3", "Atk"), 5);
    EXPECT_FLOAT_EQ(kt.value("ENV2", "Atk"), 6);
}

TEST(StateReaderEdition, PresetOfAnotherProductGoesThroughTheAdapter)
{
    Edition kt(EQ_AudioMan::k_codeDEZE);
    kt.set("VCF1", "Typ", 1);
    kt.set("VCF1", "QMod", 10);
    kt.set("OSCs", "Sym1", 80);
    kt.set("ENV1", "Atk", 44);
    LogCapture log;
    kt.load("#QV=Marrowfen\n#defaults=no\n#cm=VCF0\nCut=33\nAFM=25\n#cm=OSC1\nTune=5\n");
    EXPECT_TRUE(log.has("seeking for a PresetAdapter for 'Marrowfen'")) << log.text();
    EXPECT_TRUE(log.has("FOUND IT"));
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Cut"), 33);
    EXPECT_FLOAT_EQ(kt.value("VCF1", "QMod"), 25); // "AFM" is the other product's name
    EXPECT_FLOAT_EQ(kt.value("OSCs", "Tune"), 5);
    // The rules run after the text: Typ + 3, Sym1 (v - 50) * 0.5 + 50.
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Typ"), 4);
    EXPECT_FLOAT_EQ(kt.value("OSCs", "Sym1"), 65);
    EXPECT_FLOAT_EQ(kt.value("ENV1", "Atk"), 44); // "#defaults=no"

    // The same lines under our own name: no adapter, no renames, no rules.
    log.clear();
    kt.load("#QV=VellumcrestKT\n#defaults=no\n#cm=VCF0\nCut=44\n#cm=VCF1\nAFM=30\nTyp=1\n");
    EXPECT_FALSE(log.has("seeking for a PresetAdapter")) << log.text();
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Cut"), 33);
    EXPECT_FLOAT_EQ(kt.value("VCF1", "QMod"), 25);
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Typ"), 1);

    // A product without an adapter is read as it stands.
    log.clear();
    kt.load("#QV=Elsewhere\n#defaults=no\n#cm=VCF1\nCut=55\n");
    EXPECT_TRUE(log.has("seeking for a PresetAdapter for 'Elsewhere'"));
    EXPECT_FALSE(log.has("FOUND IT"));
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Cut"), 55);

    // Thirteen saved sources mark an old preset of that product even
    // without its name; with defaults the unnamed parameters reset.
    log.clear();
    std::string old = "#nm=13\n";
    for (int i = 0; i < 13; ++i) old += "#ms=none\n";
    kt.load(old + "#cm=VCF0\nCut=66\n");
    EXPECT_TRUE(log.has("importing Marrowfen preset into VellumcrestKT"));
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Cut"), 66);
    EXPECT_FLOAT_EQ(kt.value("ENV1", "Atk"), 1);
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Typ"), 3); // default 0, then + 3

    // The preset's version reaches the adapter; an adapter without defaults
    // keeps what the preset does not name.
    kt.load("#QV=Marrowfen\n#Vers=1A2B\n#defaults=no\n");
    EXPECT_EQ(kt.engine.findPresetAdapter("Marrowfen")->getVersion(), 0x1A2B);
    struct KeepAll : QV_PresetAdapter
    {
        explicit KeepAll(QV_AudioMan* e) : QV_PresetAdapter(e, e, 0, "KeepAll") {}
        bool hasDefaults() override { return false; }
        void begin() override { ++begun; }
        int begun = 0;
    };
    auto* keep = new KeepAll(&kt.engine);
    kt.engine.registerPresetAdapter(keep);
    kt.set("ENV1", "Atk", 44);
    log.clear();
    kt.load("#QV=KeepAll\n#cm=ENV2\nAtk=5\n");
    EXPECT_TRUE(log.has("no defaults")) << log.text();
    EXPECT_GE(keep->begun, 1);
    EXPECT_FLOAT_EQ(kt.value("ENV2", "Atk"), 5);
    EXPECT_FLOAT_EQ(kt.value("ENV1", "Atk"), 44);
}

TEST(StateReaderEdition, NumbersAreReadAsTheFrameworkScansThem)
{
    Edition kt(EQ_AudioMan::k_codeDEZE);
    struct Case
    {
        const char* value;
        float expected; // NAN: the line changes nothing
    } cases[] = {
        {"1,5", 1.5f}, {"2.25", 2.25f}, {"-3.5", 0.0f}, // clamped to the range 0..100
        {"1e2", 1.0f}, {"0x10", 0.0f},  {"7abc", 7.0f}, {"+7", NAN}, {"inf", NAN}, {"nan", NAN}, {"", NAN},
    };
    for (const Case& c : cases) {
        kt.set("ENV1", "Atk", 42);
        kt.load(std::string("#defaults=no\n#cm=ENV1\nAtk=") + c.value + "\n");
        EXPECT_FLOAT_EQ(kt.value("ENV1", "Atk"), std::isnan(c.expected) ? 42.0f : c.expected) << c.value;
    }
    // Integers and hexadecimal versions likewise; what the writer writes
    // reads back exactly.
    kt.set("VCF1", "Typ", 1);
    kt.load("#defaults=no\n#cm=VCF1\nTyp=3,9\n");
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Typ"), 3);
    kt.load("#defaults=no\n#cm=VCF1\nTyp=+2\n");
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Typ"), 3);
    kt.set("ENV1", "Atk", 12.34f);
    kt.set("VCF1", "Cut", 99.99f);
    const std::string saved = kt.state();
    kt.set("ENV1", "Atk", 0);
    kt.set("VCF1", "Cut", 0);
    kt.load(saved);
    EXPECT_FLOAT_EQ(kt.value("ENV1", "Atk"), 12.34f);
    EXPECT_FLOAT_EQ(kt.value("VCF1", "Cut"), 99.99f);
    EXPECT_EQ(kt.state(), saved);
}

TEST(StateReaderEdition, SwitchLinesSetAudioPreferencesOnlyFromTheDefaultPreset)
{
    Edition eq(EQ_AudioMan::k_codeQVEQ);
    struct Case
    {
        const char* line;
        int32_t preference, expected;
    } cases[] = {
        {"!EDITOR=YES", 0, 1},
        {"!DEBUG_SOME_MIDI_NOTE_CASES=YES", 5, 1},
        {"!PRINT_PUBLIC_PARAMS=YES", 2, 1},
        {"!PRINT_BINARY_STATE=YES", 3, 1},
        {"!SMOOTH_MIDI_CTRLS=OFF", 4, 0},
        {"!SMOOTH_MIDI_CTRLS=LIGHT", 4, 1},
        {"!SMOOTH_MIDI_CTRLS=SMOOTH", 4, 2},
    };
    for (const Case& c : cases) {
        for (int32_t p = 0; p < QV_AudioMan::k_numAudioPreferences; ++p) eq.engine.setAudioPreference(p, 7);
        eq.load(std::string("#defaults=no\n") + c.line + "\n"); // not honoured in ordinary texts
        EXPECT_EQ(eq.engine.getAudioPreference(c.preference), 7) << c.line;
        eq.pm()->enableDebugSwitches(true);
        eq.load(std::string("#defaults=no\n") + c.line + "\n");
        eq.pm()->enableDebugSwitches(false);
        EXPECT_EQ(eq.engine.getAudioPreference(c.preference), c.expected) << c.line;
        for (int32_t p = 0; p < QV_AudioMan::k_numAudioPreferences; ++p) {
            if (p == c.preference) continue;
            EXPECT_EQ(eq.engine.getAudioPreference(p), 7) << c.line << " touched " << p;
        }
    }
    // Other values and unknown switches change nothing.
    for (int32_t p = 0; p < QV_AudioMan::k_numAudioPreferences; ++p) eq.engine.setAudioPreference(p, 7);
    eq.pm()->enableDebugSwitches(true);
    eq.load("#defaults=no\n!EDITOR=NO\n!SMOOTH_MIDI_CTRLS=FAST\n!OTHER=YES\n");
    eq.pm()->enableDebugSwitches(false);
    for (int32_t p = 0; p < QV_AudioMan::k_numAudioPreferences; ++p) EXPECT_EQ(eq.engine.getAudioPreference(p), 7);
}

// Chunks of size 0 used to be handed on as "copy the whole block" and read
// far beyond the decoded section; later texts then found the leftovers of
// earlier ones in the tuning table.
TEST(StateReaderEdition, EmptyChunksAndStaleBuffersLeaveTheTuningTableAlone)
{
    const char* const sequences[][2] = {
        {"state-zero-size-chunk-DEZE.txt", nullptr},
        {"state-stale-tuning-1.txt", "state-stale-tuning-2.txt"},
    };
    for (const auto& files : sequences) {
        Edition kt(EQ_AudioMan::k_codeDEZE);
        const int32_t table = kt.id("VCC", "MTunT");
        const auto* data = static_cast<const float*>(kt.pm()->getParameterValuePointer(table));
        ASSERT_NE(data, nullptr);
        std::vector<float> before(data, data + 128);
        LogCapture log;
        for (const char* file : files) {
            if (!file) continue;
            const std::string text = readRepro(file);
            ASSERT_FALSE(text.empty()) << file;
            kt.load(text);
        }
        EXPECT_EQ(std::vector<float>(data, data + 128), before) << files[0] << "\n" << log.text();
        for (int i = 0; i < 128; ++i) EXPECT_TRUE(std::isfinite(data[i])) << i;
    }
}

// The seeds of the state-text fuzzing, one per path of the reader: each
// reads into every edition as a preset, a full state and one module's text,
// and the reader unwinds.
TEST(StateReaderEdition, FuzzSeedsReadEverywhere)
{
    const std::string folder = std::string(QV_FIXTURES_DIR) + "/state/seeds/";
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) seeds.push_back(entry.path().filename());
    ASSERT_GE(seeds.size(), 10u);
    for (int32_t code : {EQ_AudioMan::k_codeQVEQ, EQ_AudioMan::k_codeRID9, EQ_AudioMan::k_codeDEZE}) {
        Edition edition(code);
        for (const std::string& name : seeds) {
            std::ifstream in(folder + name, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            const std::string text = s.str();
            edition.load(text, 0);
            edition.load(text, 1);
            edition.pm()->receiveMessage(nullptr, k_msgApplyModuleSetting, 1, const_cast<char*>(text.c_str()));
            EXPECT_EQ(edition.pm()->getStateInfoLevel(), 0) << name;
        }
    }
    // Junk markers before and after a section leave the section readable.
    Edition eq(EQ_AudioMan::k_codeQVEQ);
    const std::string pinned = readFixture("state/default_QVEQ.h2p");
    eq.set("PCore", "LED", 0.5f);
    LogCapture log;
    eq.load(readFixture("state/seeds/binary-many-markers.txt"), 1);
    EXPECT_FALSE(log.has("CHUNK IS NULL")) << log.text();
    EXPECT_EQ(eq.state(), pinned);
}
