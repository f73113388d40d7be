// Reading state texts back into the parameter manager: round trips of what
// the writer produces (values, texts, binary blocks, locks, meta texts), the
// reset of unnamed parameters, value names, source maps, line reading rules,
// one-module texts, nesting, and damaged input that must only be logged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/QV_PluginInfo.h"
#include "module/QV_CircuitObject.h"
#include "params/QV_ParaMan.h"
#include "params/test_state_support.h"
#include "support/FakeOwner.h"
#include "support/TestModules.h"
#include "support/ParaManOwner.h"

using statetest::LogCapture;

namespace {

class ReaderOwner : public qv_test::ParaManOwner
{
public:
    ReaderOwner()
    {
        std::memset(&info, 0, sizeof info);
        std::strcpy(info.pluginName, "VellumcrestTest");
    }
    QV_PluginInfo* getPluginInfo() override { return &info; }

    QV_PluginInfo info;
};

struct Listener : QV_Object
{
    std::vector<std::pair<int32_t, int32_t>> got; // message, value
    void receiveMessage(QV_Object* from, int32_t message, int32_t value, void* data) override
    {
        got.emplace_back(message, value);
        QV_Object::receiveMessage(from, message, value, data);
    }
};

// The manager, the parameter test module, a sub-circuit holding a gain
// module and two modulation sources (named "Lfo1" and "Env1").
struct Rig
{
    Rig()
    {
        pm = new QV_ParaMan(&owner, 0, 0, 0);
        owner.addModule(pm);
        owner.addModule(new TestParamModule(&owner));
        sub = static_cast<QV_CircuitObject*>(owner.addModule(new QV_CircuitObject(&owner, "Sub1: Sub Circuit", 2, 0)));
        sub->addChild(new TestGainModule(&owner, "Env1: Env One"));
        owner.addModule(new TestModSourceModule(&owner, "LFO1: Lfo1"));
        owner.addModule(new TestModSourceModule(&owner, "EnvA: Env1"));
        owner.build();
        pm->buildParameterTable(owner.getProcessBlock());
        owner.objectHost().registerObject(&listener);
    }
    ~Rig() { owner.objectHost().unregisterObject(&listener); }

    int32_t id(const char* module, const char* shortName) { return owner.findParameter(module, shortName); }
    int32_t core(int32_t c) { return pm->getCoreParamID(c); }
    void set(int32_t paramID, float v) { pm->setParameter(paramID, v, 44100.0f, true); }
    float value(int32_t paramID) { return pm->getParameterValue(paramID, false); }
    float value(const char* module, const char* shortName) { return value(id(module, shortName)); }
    std::string state()
    {
        int32_t size = 0;
        const char* s = pm->getState(&size, 1, nullptr);
        return s ? std::string(s, static_cast<size_t>(size)) : std::string();
    }
    void read(const std::string& text, int32_t mode)
    {
        pm->setState(text.data(), static_cast<int32_t>(text.size()), mode);
    }
    std::string meta(int i) { return pm->getMetaText(i) ? pm->getMetaText(i) : ""; }
    const char* bytes(const char* module, const char* shortName)
    {
        return static_cast<const char*>(pm->getParameterValuePointer(id(module, shortName)));
    }
    int32_t source(const char* name)
    {
        for (int32_t s = 0; s < pm->getNumModSourcesTotal(); ++s)
            if (std::strcmp(pm->getModSources()[s].name, name) == 0) return s;
        return -1;
    }
    bool hostTold(int32_t paramID)
    {
        for (auto& c : owner.hostCalls)
            if (c.opcode == k_hostParameterChanged && c.value == paramID) return true;
        return false;
    }

    ReaderOwner owner;
    QV_ParaMan* pm = nullptr;
    QV_CircuitObject* sub = nullptr;
    Listener listener;
};

const uint8_t k_bin[16] = {1, 2, 3, 4, 0, 0, 0, 0, 255, 255, 255, 255, 9, 9, 9, 9};

void makeInteresting(Rig& rig)
{
    rig.set(rig.id("TPar", "Int"), 7);
    rig.set(rig.id("TPar", "Flt"), 0.25f);
    rig.set(rig.id("TPar", "Smo"), 12.5f);
    rig.set(rig.id("TPar", "Mode"), 2);
    rig.set(rig.id("TPar", "Ref"), static_cast<float>(rig.id("Env1", "Gain")));
    rig.set(rig.id("TPar", "Src"), static_cast<float>(rig.source("Env1")));
    rig.set(rig.id("Env1", "Bias"), -0.5f);
    rig.set(rig.core(k_coreChannelLayout), 3);
    rig.pm->setParameterValueComplex(rig.id("TPar", "Text"), "hello", 0);
    rig.pm->setParameterValueComplex(rig.id("TPar", "Bin"), k_bin, 16);
    rig.pm->receiveCom("lock Parameter", std::to_string(rig.id("TPar", "Flt")).c_str());
    rig.pm->setParameterValueComplex(rig.core(k_coreMetaA), "Ann O'Neil \\", 0);
    rig.pm->setParameterValueComplex(rig.core(k_coreMetaD), "Warm\tpad \"two\"\nlines", 0);
}

} // namespace

TEST(StateReader, WrittenStateReadsBackIntoAFreshEngine)
{
    for (int format = 1; format <= 2; ++format) {
        Rig from;
        makeInteresting(from);
        from.set(from.core(k_corePatchFormat), static_cast<float>(format));
        const std::string state = from.state();
        ASSERT_NE(state.find("$$$$"), std::string::npos);

        Rig to;
        LogCapture log;
        to.read(state, 1);
        SCOPED_TRACE(format);
        for (auto [m, p] : std::vector<std::pair<const char*, const char*>>{
                 {"TPar", "Int"}, {"TPar", "Flt"}, {"TPar", "Mode"}, {"Env1", "Bias"}, {"PCore", "ChLay"}})
            EXPECT_EQ(to.value(m, p), from.value(m, p)) << m << ":" << p;
        EXPECT_NEAR(to.value("TPar", "Smo"), 12.5f, 0.01f);
        EXPECT_EQ(to.value("TPar", "Ref"), static_cast<float>(to.id("Env1", "Gain")));
        EXPECT_EQ(to.value("TPar", "Src"), static_cast<float>(to.source("Env1")));
        EXPECT_STREQ(to.bytes("TPar", "Text"), "hello");
        EXPECT_EQ(std::memcmp(to.bytes("TPar", "Bin"), k_bin, 16), 0);
        EXPECT_TRUE(to.pm->getParamInfo(to.id("TPar", "Flt"))->flags & k_locked);
        EXPECT_EQ(to.meta(0), "Ann O'Neil \\");
        EXPECT_EQ(to.meta(1), "Warm\tpad \"two\"\nlines");
        EXPECT_EQ(to.meta(2), "");
        EXPECT_FALSE(log.has("CHUNK")) << log.text();
        EXPECT_FALSE(log.has("Deadbeef")) << log.text();
        EXPECT_EQ(to.pm->getStateInfoLevel(), 0);
        EXPECT_EQ(to.pm->getParamMemory()->queueLength, -1);
        // Reading announces itself and ends with the revision.
        std::vector<int32_t> loading;
        for (auto& g : to.listener.got)
            if (g.first == 74) loading.push_back(g.second);
        EXPECT_EQ(loading, (std::vector<int32_t>{0, k_paraManRevision}));
    }
}

// Whatever a user types into the author, description and usage fields
// comes back byte for byte, and saving again gives the same text.
TEST(StateReader, MetaTextsRoundTripExactly)
{
    const char* const texts[][3] = {
        {"Ann", "line1\nline2", "windows\r\nbreak\rold mac"},
        {"C:\\dir\\", "tab\there \"quoted\" and 'single'", "a */ b /* c */"},
        {"O'Neil \\n", "typed \\n and \\' and \\\\", "ends in *"},
        {"*/", "Usage: 'not a keyword'", "Author:'x' Description:"},
        {"", "\\", "'"},
    };
    for (const auto& t : texts) {
        Rig from;
        for (int i = 0; i < 3; ++i) from.pm->setParameterValueComplex(from.core(k_coreMetaA + i), t[i], 0);
        const std::string first = from.state();
        Rig to;
        to.read(first, 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(to.meta(i), t[i]) << i << "\n" << first;
        EXPECT_EQ(to.state(), first);
    }
}

// Texts written by hand or by older writers keep their old reading: in the
// description and usage text \n, \r, \t and \" are escapes (a line break
// is "\r\n") and a backslash before anything else stands alone; the author
// keeps backslashes that escape nothing.
TEST(StateReader, OlderMetaEscapesKeepTheirReading)
{
    const struct
    {
        const char* block;
        const char* author;
        const char* description;
    } cases[] = {
        {"Author: 'C:\\dir'", "C:\\dir", ""},
        {"Description: 'a\\nb\\r\\nc\\td\\\"e\\\"'", "", "a\r\nb\r\nc\td\"e\""},
        {"Description: 'x\\qy'", "", "x\\y"},
        {"Author: 'it\\'s' Description: 'back\\\\slash'", "it's", "back\\slash"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.read(std::string("/*@meta\n") + c.block + "\n*/\n#defaults=no\n", 0);
        EXPECT_EQ(rig.meta(0), c.author) << c.block;
        EXPECT_EQ(rig.meta(1), c.description) << c.block;
    }
}

TEST(StateReader, UnnamedParametersFallBackToDefaultsUnlessToldNot)
{
    struct Case
    {
        const char* text;
        int32_t mode;
        float intValue, fltValue, biasValue, layout;
    };
    // Before reading: Int 7, Flt 0.25, Bias -0.5, ChLay 3.
    const Case cases[] = {
        {"#cm=TPar\nInt=5\n", 0, 5, 0, 0, 3},                       // Flt, Bias reset; full-state setting kept
        {"#defaults=no\n#cm=TPar\nInt=5\n", 0, 5, 0.25f, -0.5f, 3}, // only what is named changes
        {"#cm=PCore\nChLay=1\n#cm=TPar\nInt=5\n", 0, 5, 0, 0, 3},   // full-state setting ignored in a preset
        {"#cm=PCore\nChLay=1\n#cm=TPar\nInt=5\n", 1, 5, 0, 0, 1},   // ... and applied in a host state
        {"#defaults=yes\n#cm=Nowhere\nInt=5\n", 0, 3, 0, 0, 3},     // a section of no module is ignored
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(rig.id("TPar", "Int"), 7);
        rig.set(rig.id("TPar", "Flt"), 0.25f);
        rig.set(rig.id("Env1", "Bias"), -0.5f);
        rig.set(rig.core(k_coreChannelLayout), 3);
        rig.owner.hostCalls.clear();
        rig.read(c.text, c.mode);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rig.value("TPar", "Int"), c.intValue);
        EXPECT_EQ(rig.value("TPar", "Flt"), c.fltValue);
        EXPECT_EQ(rig.value("Env1", "Bias"), c.biasValue);
        EXPECT_EQ(rig.value(rig.core(k_coreChannelLayout)), c.layout);
        EXPECT_EQ(rig.hostTold(rig.id("Env1", "Bias")), c.biasValue == 0);
        for (int32_t j = 0; j < rig.pm->getNumParams(); ++j)
            EXPECT_EQ(rig.pm->getParamInfos()[j].flags & k_pendingMark, 0u) << j;
    }
}

TEST(StateReader, ValueKindsAndTheirSpecialForms)
{
    Rig rig;
    const int32_t gain = rig.id("Env1", "Gain");
    rig.read("#defaults=no\n#cm=TPar\nMode='Mid'\nRef=Env1:Gain\n", 0);
    EXPECT_EQ(rig.value("TPar", "Mode"), 1);
    EXPECT_EQ(rig.value("TPar", "Ref"), static_cast<float>(gain));
    // An unknown value name gives 0; an unknown target keeps the reference.
    rig.read("#defaults=no\n#cm=TPar\nMode='Loud'\nRef=Nope:Gain\nInt=abc\n", 0);
    EXPECT_EQ(rig.value("TPar", "Mode"), 0);
    EXPECT_EQ(rig.value("TPar", "Ref"), static_cast<float>(gain));
    EXPECT_EQ(rig.value("TPar", "Int"), 3);
    rig.read("#defaults=no\n#cm=TPar\nRef=none:assigned\n", 0);
    EXPECT_EQ(rig.value("TPar", "Ref"), -1);

    // Control parameters only through one module's text; display-only never.
    rig.read("#defaults=no\n#cm=TPar\nCtl=1\nDisp=1\n", 0);
    EXPECT_EQ(rig.value("TPar", "Ctl"), 0);
    rig.read("#cm=TPar\nCtl=1\nDisp=1\n", 2);
    EXPECT_EQ(rig.value("TPar", "Ctl"), 1);
    EXPECT_EQ(rig.value("TPar", "Disp"), 0);

    // A revision above 100 is what the end of loading announces.
    LogCapture log;
    rig.listener.got.clear();
    rig.read("#defaults=no\n#cm=PCore\nRev=4000\n", 0);
    ASSERT_FALSE(rig.listener.got.empty());
    EXPECT_EQ(rig.listener.got.back(), std::make_pair(74, 4000));
}

TEST(StateReader, SavedSourcesMapOntoTheCurrentOnes)
{
    Rig rig;
    const int32_t env = rig.source("Env1"), lfo = rig.source("Lfo1");
    ASSERT_GT(env, 0);
    ASSERT_GT(lfo, 0);
    LogCapture log;
    const std::string head = "#nm=4\n#ms=none\n#ms=ADSR 1\n#ms=Ghost\n#ms=L fo1\n#defaults=no\n#cm=TPar\n";
    rig.read(head + "Src=1\n", 0);
    EXPECT_EQ(rig.value("TPar", "Src"), env);
    EXPECT_TRUE(log.has("Can't find 'Ghost'")) << log.text();
    rig.read(head + "Src=3\n", 0);
    EXPECT_EQ(rig.value("TPar", "Src"), lfo);
    for (const char* v : {"Src=2\n", "Src=9\n", "Src=-1\n"}) {
        rig.set(rig.id("TPar", "Src"), static_cast<float>(env));
        rig.read(head + v, 0);
        EXPECT_EQ(rig.value("TPar", "Src"), 0) << v;
    }
}

TEST(StateReader, LineReadingRules)
{
    Rig rig;
    LogCapture log;
    // Spaces outside quotes, comments, carriage returns and "$" are dropped.
    rig.read("#defaults=no\r\n#cm=TPar // the params\r\n/* Int=9\n */ Int = 4$\r\n// Flt=1\nSm$o=20\n", 0);
    EXPECT_EQ(rig.value("TPar", "Int"), 4);
    EXPECT_EQ(rig.value("TPar", "Flt"), 0);
    EXPECT_EQ(rig.value("TPar", "Smo"), 20);
    // "$$" and two more characters end the text; reading resumes after a
    // script block.
    rig.read("#defaults=no\n#cm=TPar\nInt=6\n<? float x = 0.25; Lfo1.Level = x; ?>Flt=0.5\n$$ab\nSmo=70\n", 0);
    EXPECT_EQ(rig.value("TPar", "Int"), 6);
    EXPECT_EQ(rig.value("TPar", "Flt"), 0.5f);
    EXPECT_EQ(rig.value("TPar", "Smo"), 20);
    EXPECT_TRUE(log.has("start Compile in line 4")) << log.text();
    EXPECT_EQ(rig.value("LFO1", "Level"), 0.25f);

    // A line is cut after 251 characters; the next one is lost and the rest
    // makes a line of its own (here "Int=8").
    std::string longLine = "#cm=TPar\nFlt=0." + std::string(245, '1') + "X";
    ASSERT_EQ(longLine.size() - 9, 251u + 1);
    rig.read("#defaults=no\n" + longLine + "Int=8\n", 0);
    EXPECT_NEAR(rig.value("TPar", "Flt"), 0.111111f, 1e-5f);
    EXPECT_EQ(rig.value("TPar", "Int"), 8);
}

TEST(StateReader, OneModuleTextAppliesOnlyInsideTheSelection)
{
    Rig rig;
    // Save the sub-circuit alone: its sections lose their numbers.
    rig.set(rig.core(k_coreSelectModule), static_cast<float>(rig.sub->getModuleIndex()));
    rig.set(rig.id("Env1", "Gain"), 1.5f);
    std::string text = rig.state();
    text = text.substr(0, text.find('\0'));
    ASSERT_NE(text.find("#cm=Env\n"), std::string::npos) << text;
    rig.set(rig.core(k_coreSelectModule), 0);
    rig.set(rig.id("Env1", "Gain"), 0.25f);
    rig.set(rig.id("TPar", "Int"), 7);

    rig.pm->receiveMessage(nullptr, k_msgApplyModuleSetting, rig.sub->getModuleIndex(),
                           const_cast<char*>(text.c_str()));
    EXPECT_EQ(rig.value("Env1", "Gain"), 1.5f);
    EXPECT_EQ(rig.value("TPar", "Int"), 7); // nothing outside was reset
    EXPECT_EQ(rig.value(rig.core(k_coreSelectModule)), 0);

    // A section of a module outside the selection ends the text.
    const std::string other = "#cm=Env\nGain=0.5\n#cm=TPar\nInt=2\n#cm=Env\nBias=0.5\n";
    rig.pm->receiveMessage(nullptr, k_msgApplyModuleSetting, rig.sub->getModuleIndex(),
                           const_cast<char*>(other.c_str()));
    EXPECT_EQ(rig.value("Env1", "Gain"), 0.5f);
    EXPECT_EQ(rig.value("TPar", "Int"), 7);
    EXPECT_EQ(rig.value("Env1", "Bias"), 0);
}

TEST(StateReader, NestingBeyondTheDeepestLevelSharesItsBufferAndUnwinds)
{
    Rig rig;
    Rig from;
    makeInteresting(from);
    const std::string state = from.state();
    LogCapture log;
    rig.pm->setStateInfoLevel(8);
    rig.read(state, 1);
    EXPECT_TRUE(log.has("stateInfoLevel exceeds limit"));
    EXPECT_EQ(rig.pm->getStateInfoLevel(), 8);
    EXPECT_EQ(std::memcmp(rig.bytes("TPar", "Bin"), k_bin, 16), 0);
    EXPECT_TRUE(log.has("stateInfoLevel level back to 8"));
    rig.pm->setStateInfoLevel(0);
}

TEST(StateReader, ChunksWrittenInTheOtherByteOrderAreTurned)
{
    Rig rig;
    // Two chunks as a machine of the other byte order writes them.
    auto be32 = [](std::vector<unsigned char>& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
    };
    std::vector<unsigned char> data;
    be32(data, 0x51566263u), be32(data, 4), be32(data, 0), be32(data, 0), be32(data, 0x01020304u);
    be32(data, 0x51566263u), be32(data, 4), be32(data, 0), be32(data, 0);
    for (unsigned char b : {1, 2, 3, 4}) data.push_back(b);

    int32_t size = 0;
    auto* words = static_cast<uint32_t*>(rig.pm->findBinaryChunk(data.data(), 0, &size, false, 40));
    ASSERT_TRUE(words);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(*words, 0x01020304u);
    auto* bytes = static_cast<unsigned char*>(rig.pm->findBinaryChunk(data.data(), 1, &size, true, 40));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);

    LogCapture log;
    EXPECT_EQ(rig.pm->findBinaryChunk(data.data(), 2, &size, false, 40), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(log.has("FOUND INVALID BINARY CHUNK #2"));
    EXPECT_EQ(rig.pm->findBinaryChunk(nullptr, 0, &size, false), nullptr);
    EXPECT_TRUE(log.has("Binary Chunks are NULL!"));
}

TEST(StateReader, DamagedTextsAreLoggedNeverFatal)
{
    Rig from;
    makeInteresting(from);
    const std::string state = from.state();
    const size_t mark = state.find("$$$$");
    ASSERT_NE(mark, std::string::npos);

    struct Case
    {
        std::string text;
        const char* logLine;
    };
    std::string corrupt = state;
    corrupt[mark + 40] = corrupt[mark + 40] == 'a' ? 'b' : 'a';
    const Case cases[] = {
        {state.substr(0, mark) + "$$$$0\n" + std::string(60, 'x'), "couldn't determine max size"},
        {state.substr(0, mark) + "$$$$99999999\n" + std::string(60, 'x'),
         "Horribly big number for binary chunk: 99999999"},
        {corrupt, "CHUNK IS NULL"},
        {"/*@meta\nAuthor:\n'never closed", nullptr},
        {"/*@meta\nAuthor:\n'Al'\n#cm=TPar\nInt=9\n", nullptr}, // a meta block without its end leaves nothing
        {"#cm=TPar\nText=zz\n", "CHUNK INDEX UNDEFINED - 'zz'"},
    };
    for (const Case& c : cases) {
        Rig rig;
        LogCapture log;
        rig.read(c.text, 0);
        if (c.logLine) {
            EXPECT_TRUE(log.has(c.logLine)) << c.logLine << "\n" << log.text();
        }
        EXPECT_EQ(rig.pm->getStateInfoLevel(), 0);
        EXPECT_NE(rig.value("TPar", "Int"), 9);
    }

    // Every cut of a real state reads without harm, the cut bounding the read.
    Rig rig;
    for (size_t cut = 0; cut < state.size(); cut += 7) {
        std::vector<char> copy(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(cut));
        rig.pm->setState(copy.empty() ? "" : copy.data(), static_cast<int32_t>(copy.size()), 1);
    }
    // So does a state with one of the reader's marks put in anywhere.
    for (size_t p = 0; p < state.size(); p += 5) {
        std::string bent = state;
        bent[p] = "$='/<\0"[p % 6];
        rig.pm->setState(bent.data(), static_cast<int32_t>(bent.size()), 1);
    }
    EXPECT_EQ(rig.pm->getStateInfoLevel(), 0);
}
