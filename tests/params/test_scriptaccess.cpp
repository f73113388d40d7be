// Script access to modules and parameters: resolving dotted names into
// accessors, reading and writing through them with run-time indices, and the
// direct name-based reads and writes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "params/ParamKeyWords.h"
#include "params/QV_ParaMan.h"
#include "script/QV_PScript.h"
#include "support/FakeOwner.h"
#include "support/TestModules.h"
#include "test_state_support.h"
#include "support/ParaManOwner.h"

namespace {

using statetest::LogCapture;

using SAOwner = qv_test::ParaManOwner;

params_Info rec(const char* name, int32_t type, float mn, float mx, float def, uint32_t flags = 0)
{
    params_Info r{};
    initParamInfo(&r, "x", name, type, mn, mx, def)->withFlags(flags, &r);
    return r;
}

// A module built from a list of records, with storage for every parameter.
class RecModule : public QV_AudioObject
{
public:
    // Passes the record count to setupCounts and zeroes every storage slot, so a parameter the
    // test never writes reads back as 0.
    RecModule(QV_ModuleOwner* o, const char* name, std::vector<params_Info> recs)
        : QV_AudioObject(o, name), records(std::move(recs))
    {
        setupCounts(0, static_cast<int32_t>(records.size()), 1, 0, 0);
        std::memset(storage, 0, sizeof storage);
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    // Gives the record at local position l, or null for any position outside the list. The
    // resolver therefore finds nothing there.
    const params_Info* getParameterInfo(int32_t l) override
    {
        return l >= 0 && l < static_cast<int32_t>(records.size()) ? &records[static_cast<size_t>(l)] : nullptr;
    }
    // Each local position owns one 16-byte slot of storage. Tests write floats straight into a
    // slot to stand in for a value the module itself would produce, such as a meter reading.
    void* getParameterPointer(int32_t l) override
    {
        return l >= 0 && l < static_cast<int32_t>(records.size()) ? storage[l] : nullptr;
    }
    std::vector<params_Info> records;
    // 32 slots of 16 bytes, aligned to 16. Slot l belongs to local parameter l.
    alignas(16) char storage[32][16];
};

// Local positions in the equaliser-like module.
enum { k_gainScale = 0, k_band1GainM = 1, k_loopStart = 13, k_locked = 14, k_env11 = 15, k_env12, k_env21, k_env22 };

// Lays out 19 records: Gain Scale at 0, then four bands of three (GainM, Freq, Q) at 1 to 12, Loop
// Start at 13, Lock at 14 and the four envelope stages at 15 to 18. For example, Band2 GainM sits
// at 1 + 3 = 4, which is why tests write storage[k_band1GainM + 3]. Band4 Q sits at 1 + 2 + 9 =
// 12.
std::vector<params_Info> eqRecords()
{
    std::vector<params_Info> r;
    r.push_back(rec("Gain Scale", k_float, 0, 100, 50));
    for (int b = 1; b <= 4; ++b) {
        const std::string n = "Band" + std::to_string(b);
        r.push_back(rec((n + " GainM").c_str(), k_meter, -24, 24, 0));
        r.push_back(rec((n + " Freq").c_str(), k_float, 20, 20000, 1000));
        r.push_back(rec((n + " Q").c_str(), k_float, 0.1f, 10, 1));
    }
    r.push_back(rec("Loop Start", k_int, 0, 10, 0));
    r.push_back(rec("Lock", k_float, 0, 1, 0, k_control));
    r.push_back(rec("Env1 Stage1", k_float, 0, 1, 0.11f));
    r.push_back(rec("Env1 Stage2", k_float, 0, 1, 0.12f));
    r.push_back(rec("Env2 Stage1", k_float, 0, 1, 0.21f));
    r.push_back(rec("Env2 Stage2", k_float, 0, 1, 0.22f));
    return r;
}

// Builds a manager, the equaliser, three oscillators (the third lacking "Level") and a modulation
// source. The owner is built and the parameter table is filled from its process block before the
// resolver is made over the manager.
struct Rig
{
    Rig()
    {
        pm = new QV_ParaMan(&owner, 0, 0, 0);
        owner.addModule(pm);
        eq = static_cast<RecModule*>(owner.addModule(new RecModule(&owner, "EQ1: Equalizer1", eqRecords())));
        osc1 = static_cast<RecModule*>(
            owner.addModule(new RecModule(&owner, "OS1: Osc1", {rec("Level", k_float, 0, 1, 0.25f)})));
        osc2 = static_cast<RecModule*>(
            owner.addModule(new RecModule(&owner, "OS2: Osc2", {rec("Level", k_float, 0, 1, 0.75f)})));
        osc3 = static_cast<RecModule*>(
            owner.addModule(new RecModule(&owner, "OS3: Osc3", {rec("Other", k_float, 0, 1, 0.5f)})));
        owner.addModule(new TestModSourceModule(&owner, "LFO1: Lfo1"));
        owner.build();
        pm->buildParameterTable(owner.getProcessBlock());
        kw = new ParamKeyWords(pm);
    }
    ~Rig() { delete kw; }
    // Global parameter id of an equaliser parameter: the module's first global index plus the
    // local position from the enum.
    int32_t eqId(int32_t local) { return eq->getFirstParameterIndex() + local; }
    float value(int32_t id) { return pm->getParameterValue(id, false); }
    // Resolves a dotted name and copies up to eight run-time indices into the accessor. Extra
    // indices are dropped, and a null result is returned without touching anything.
    QVM_ObjectProperty* resolve(const char* name, std::vector<int16_t> idx = {})
    {
        QVM_ObjectProperty* a = kw->resolveObject(name);
        if (a)
            for (size_t k = 0; k < idx.size() && k < 8; ++k) a->indices[k] = idx[k];
        return a;
    }

    SAOwner owner;
    QV_ParaMan* pm = nullptr;
    RecModule* eq = nullptr;
    RecModule* osc1 = nullptr;
    RecModule* osc2 = nullptr;
    RecModule* osc3 = nullptr;
    ParamKeyWords* kw = nullptr;
};

// ============================================================================
// Resolving and reading
// ============================================================================

TEST(ScriptAccessResolve, NamesReadTheRightElementWithTheRightType)
{
    // Index convention traced by the cases: indices[0] belongs to the module part ("Osc@" or
    // "Module@"; 0 when the module is named). Each later entry belongs to the next "@" in order.
    // In {0, 2, 1} for "Env@.Stage@", for example, Env2 Stage1 is read.
    Rig rig;
    *reinterpret_cast<float*>(rig.eq->storage[k_band1GainM + 3]) = 0.5f; // Band2 GainM
    *reinterpret_cast<float*>(rig.eq->storage[k_band1GainM]) = -3.0f;    // Band1 GainM
    const int32_t gainId = rig.eqId(k_gainScale);
    struct Case
    {
        const char* name;
        std::vector<int16_t> indices;
        int32_t valueType;
        float expected;
    };
    // Bad positions read 0 rather than failing: Band5, Osc3 without "Level", Osc4, Parameter99 and
    // global ids 30000 and -1. Index 0 selects the first element, so Band0 reads Band1's -3.
    const std::vector<Case> cases = {
        {"Equalizer1.Gain.Scale", {}, k_scriptFloat, 50.0f},
        {"Equalizer1.Gain.Scale.max", {}, k_scriptFloat, 100.0f},
        {"Equalizer1.Gain.Scale.id", {}, k_scriptInt, static_cast<float>(gainId)},
        {"Equalizer1.Gain.Scale.type", {}, k_scriptInt, static_cast<float>(k_float)},
        {"Equalizer1.Loop.Start", {}, k_scriptInt, 0.0f},
        {"Equalizer1.Band@.GainM", {0, 2}, k_scriptFloat, 0.5f},
        {"Equalizer1.Band@.GainM", {0, 0}, k_scriptFloat, -3.0f}, // 0 means the first
        {"Equalizer1.Band@.GainM", {0, 5}, k_scriptFloat, 0.0f},  // past the fourth
        {"Equalizer1.Band@.Freq.min", {0, 3}, k_scriptFloat, 20.0f},
        {"Equalizer1.Band@.Q.id", {0, 4}, k_scriptInt, static_cast<float>(rig.eqId(k_band1GainM + 2 + 9))},
        {"Equalizer1.Env@.Stage@", {0, 2, 1}, k_scriptFloat, 0.21f},
        {"Equalizer1.Env@.Stage@", {0, 2, 2}, k_scriptFloat, 0.22f},
        {"Equalizer1.Env1.Stage@", {0, 0, 2}, k_scriptFloat, 0.12f},
        {"Osc@.Level", {2}, k_scriptFloat, 0.75f},
        {"Osc@.Level", {1}, k_scriptFloat, 0.25f},
        {"Osc@.Level", {3}, k_scriptFloat, 0.0f}, // Osc3 has no "Level"
        {"Osc@.Level", {4}, k_scriptFloat, 0.0f},
        {"Equalizer1.Parameter@", {0, k_loopStart + 2}, k_scriptFloat, 0.11f},
        {"Equalizer1.Parameter@.max", {0, 0}, k_scriptFloat, 100.0f},
        {"Equalizer1.Parameter@", {0, 99}, k_scriptFloat, 0.0f},
        {"Module@.Parameter@", {static_cast<int16_t>(rig.osc1->getModuleIndex()), 0}, k_scriptFloat, 0.25f},
        {"Global.Parameter@.id", {0, static_cast<int16_t>(gainId)}, k_scriptInt, static_cast<float>(gainId)},
        {"Global.Parameter@", {0, static_cast<int16_t>(gainId)}, k_scriptFloat, 50.0f},
        {"Global.Parameter@", {0, 30000}, k_scriptFloat, 0.0f}, // outside the table
        {"Global.Parameter@", {0, -1}, k_scriptFloat, 0.0f},
        {"Equalizer1.id", {}, k_scriptInt, static_cast<float>(rig.eq->getModuleIndex())},
        {"Equalizer1.numParameters", {}, k_scriptInt, 19.0f},
        {"Osc@.id", {2}, k_scriptInt, static_cast<float>(rig.osc2->getModuleIndex())},
        {"Module@.id", {3}, k_scriptInt, 3.0f},
        {"Global.numModules", {}, k_scriptInt, static_cast<float>(rig.owner.getNumModules())},
        {"Global.numParameters", {}, k_scriptInt, static_cast<float>(rig.pm->getNumParams())},
    };
    // Each case checks the declared value type, the float read, and that the integer read equals
    // the truncated float.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVM_ObjectProperty* a = rig.resolve(c.name, c.indices);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->valueType, c.valueType);
        EXPECT_FLOAT_EQ(a->getFloat(), c.expected);
        EXPECT_EQ(a->getInt(), static_cast<int32_t>(c.expected));
        // Every successful resolve puts its accessor at the head of the resolver's list, so the
        // newest one is always first.
        EXPECT_EQ(rig.kw->accessors, a); // added to the front of the list
    }
    // "active" reads 1 or 0 according to whether the module is enabled.
    EXPECT_EQ(rig.resolve("Equalizer1.active")->getInt(), rig.eq->isEnabled(-1) ? 1 : 0);
}

// Names fail when they use the part before the colon ("EQ1"), stop short of a full parameter
// ("Gain"), have an unknown property or too many parts, or combine "Module@" or "Parameter@" with
// a parameter name.
TEST(ScriptAccessResolve, NamesThatDoNotResolveGiveNull)
{
    Rig rig;
    for (const char* name : {"EQ1.Gain.Scale", "Equalizer1.Gain", "Equalizer1.Nope.Thing", "Nope.active",
                             "Equalizer1.Gain.Scale.bogus", "Equalizer1.a.b.c.d", "Module@.Gain.Scale.max",
                             "Equalizer1.Parameter@.Gain.max", "Equalizer1.Parameter@.bogus", "Global.Parameter@.bogus",
                             "Module@.Gain", "Nope@.active", "Equalizer1.Band@.Nope"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.kw->resolveObject(name), nullptr);
    }
    // A failed resolve leaves no accessor behind.
    EXPECT_EQ(rig.kw->accessors, nullptr);
}

// A module index outside the table still resolves, but reads 0 and logs the missing index.
TEST(ScriptAccessResolve, AnyModuleOutsideTheTableReadsZeroAndSaysSo)
{
    Rig rig;
    LogCapture log;
    QVM_ObjectProperty* a = rig.resolve("Module@.numParameters", {99});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getInt(), 0);
    EXPECT_TRUE(LogCapture::has("NO MODULE FOUND! 99"));
}

TEST(ScriptAccessSplit, PartsAreCutAtDotsAndAtMostEight)
{
    Rig rig;
    LogCapture log;
    // Returns the number of parts. The parts themselves are left in kw->parts for the resolver.
    EXPECT_EQ(splitObjectName(rig.kw, "Equalizer1.Band@.GainM.max"), 4);
    EXPECT_STREQ(rig.kw->parts[1], "Band@");
    EXPECT_STREQ(rig.kw->parts[3], "max");
    EXPECT_FALSE(LogCapture::has("Eeeek"));
    // Nine pieces still count as eight and log the warning; the last slot ends up holding the
    // final piece "i".
    EXPECT_EQ(splitObjectName(rig.kw, "a.b.c.d.e.f.g.h.i"), 8);
    EXPECT_STREQ(rig.kw->parts[7], "i");
    EXPECT_TRUE(LogCapture::has("Eeeek, more than 7 dots in an Object. That doesn't work here/n"));
    // A part longer than 31 characters is cut, not overrun.
    EXPECT_EQ(splitObjectName(rig.kw, (std::string(40, 'x') + ".y").c_str()), 2);
    EXPECT_EQ(std::strlen(rig.kw->parts[0]), 31u);
    EXPECT_STREQ(rig.kw->parts[1], "y");
    // An index mark that runs into the next piece also ends its part.
    EXPECT_EQ(splitObjectName(rig.kw, "Equalizer1.Band@GainM"), 3);
    EXPECT_STREQ(rig.kw->parts[2], "GainM");
    // Property kinds are looked up by exact spelling: "modSource" gives 6, while "Max" with a
    // capital letter is not known.
    EXPECT_EQ(getPropertyKind("modSource"), 6);
    EXPECT_EQ(getPropertyKind("Max"), -1);
}

// ============================================================================
// Writing through accessors
// ============================================================================

TEST(ScriptAccessWrite, OnlyPlainValuesOfWritableParametersChange)
{
    Rig rig;
    QVM_ObjectProperty* loop = rig.resolve("Equalizer1.Loop.Start");
    ASSERT_NE(loop, nullptr);
    // The integer setter receives 3 because the cast truncates 3.7 before the call.
    loop->setInt(static_cast<int32_t>(3.7f)); // an int name: the script truncates first
    EXPECT_EQ(loop->getInt(), 3);

    QVM_ObjectProperty* gain = rig.resolve("Equalizer1.Gain.Scale");
    // 150 is clamped to the record's maximum of 100 and is visible through the manager at once.
    gain->setFloat(150.0f); // through the manager's clamp, at once
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_gainScale)), 100.0f);

    // Writing a property such as .max changes neither the value nor the stored maximum.
    rig.resolve("Equalizer1.Gain.Scale.max")->setFloat(5.0f);
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_gainScale)), 100.0f);
    EXPECT_FLOAT_EQ(rig.pm->getParamInfo(rig.eqId(k_gainScale))->maxValue, 100.0f);

    *reinterpret_cast<float*>(rig.eq->storage[k_band1GainM + 3]) = 0.5f;
    // Writes to a meter are ignored: the read still returns the 0.5 placed in storage.
    QVM_ObjectProperty* meter = rig.resolve("Equalizer1.Band@.GainM", {0, 2});
    meter->setFloat(7.0f);
    EXPECT_FLOAT_EQ(meter->getFloat(), 0.5f);

    // Writing to a parameter with the control flag leaves its value at 0.
    rig.resolve("Equalizer1.Lock")->setFloat(1.0f); // control flag
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_locked)), 0.0f);

    QVM_ObjectProperty* any = rig.resolve("Equalizer1.Parameter@", {0, k_env11});
    any->setFloat(0.9f);
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_env11)), 0.9f);
    // Position 500 names no equaliser parameter, so this write must be dropped without touching
    // storage.
    any->indices[1] = 500; // no element: ignored
    any->setFloat(0.1f);

    // A list write touches only the oscillator its index picks. Osc1 keeps 0.25, and Osc3, which
    // has no "Level", keeps its "Other" at 0.5.
    QVM_ObjectProperty* list = rig.resolve("Osc@.Level", {2});
    list->setFloat(0.5f);
    EXPECT_FLOAT_EQ(rig.value(rig.osc2->getFirstParameterIndex()), 0.5f);
    EXPECT_FLOAT_EQ(rig.value(rig.osc1->getFirstParameterIndex()), 0.25f);
    list->indices[0] = 3; // Osc3 lacks the element
    list->setFloat(0.0f);
    EXPECT_FLOAT_EQ(rig.value(rig.osc3->getFirstParameterIndex()), 0.5f);

    // Counts are read-only, so setInt leaves the module count as it was.
    QVM_ObjectProperty* count = rig.resolve("Global.numModules");
    const int32_t before = count->getInt();
    count->setInt(1);
    EXPECT_EQ(count->getInt(), before);
}

// ============================================================================
// Direct reading, writing and method calls
// ============================================================================

TEST(ScriptAccessDirect, ReadsByName)
{
    // Direct reads use the full parameter name with its space ("Gain Scale") instead of dotted
    // words. A failed read returns false and leaves the output at the -1 it started with.
    Rig rig;
    const int32_t gainId = rig.eqId(k_gainScale);
    // "Parameter" followed by a global id reads that parameter. "Parameter0" is expected to fail,
    // because global id 0 is not an equaliser parameter here.
    const std::string byId = "Equalizer1.Parameter" + std::to_string(gainId);
    struct Case
    {
        std::string name;
        bool ok;
        float expected;
    };
    const std::vector<Case> cases = {
        {"Equalizer1.Gain Scale", true, 50.0f},
        {"Equalizer1.Gain Scale.max", true, 100.0f},
        {"Equalizer1.Gain Scale.id", true, static_cast<float>(gainId)},
        {"Equalizer1.Band1 GainM", true, 0.0f},
        {"Equalizer1.id", true, static_cast<float>(rig.eq->getModuleIndex())},
        {"Equalizer1.NumParameters", true, 19.0f},
        {byId, true, 50.0f},
        {"Equalizer1.Parameter0", false, -1.0f},
        {"Nothing.here", true, 1.0f},
        {"Modulator.count", true, static_cast<float>(rig.pm->getNumModSourcesTotal())},
        {"Modulator.NoSuchSource", false, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float v = -1.0f;
        EXPECT_EQ(rig.kw->readValue(c.name.c_str(), v), c.ok);
        EXPECT_FLOAT_EQ(v, c.expected);
    }
    // Reading a modulation source by name gives 1 for the source at position 1 of the manager's
    // list.
    ASSERT_GT(rig.pm->getNumModSourcesTotal(), 1);
    float pos = -1.0f;
    EXPECT_TRUE(rig.kw->readValue((std::string("Modulator.") + rig.pm->getModSources()[1].name).c_str(), pos));
    EXPECT_FLOAT_EQ(pos, 1.0f);
}

TEST(ScriptAccessDirect, WritesByName)
{
    Rig rig;
    LogCapture log;
    // An integer parameter takes 3.7 as 3.
    EXPECT_TRUE(rig.kw->writeValue("Equalizer1.Loop Start", 3.7f));
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_loopStart)), 3.0f);
    EXPECT_TRUE(rig.kw->writeValue("Equalizer1.Gain Scale", 12.5f));
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_gainScale)), 12.5f);

    // Meters refuse numeric writes with a logged error. The message has two spaces before the
    // name.
    EXPECT_FALSE(rig.kw->writeValue("Equalizer1.Band1 GainM", 1.0f));
    EXPECT_TRUE(LogCapture::has("ERROR: Can't write numerical value to  Equalizer1.Band1 GainM"));
    EXPECT_FALSE(rig.kw->writeValue("Equalizer1.Parameter0", 1.0f));
    EXPECT_TRUE(rig.kw->writeValue("Nothing.here", 1.0f));
    // A missing parameter in a known module still returns true, but logs an error.
    EXPECT_TRUE(rig.kw->writeValue("Equalizer1.Missing", 1.0f));
    EXPECT_TRUE(LogCapture::has("ERROR: Can't find writable Parameter Missing in Module Equalizer1"));
    // Writing a property returns true and logs an error, while Gain Scale keeps 12.5.
    EXPECT_TRUE(rig.kw->writeValue("Equalizer1.Gain Scale.max", 1.0f));
    EXPECT_TRUE(LogCapture::has("ERROR: Can't write to Equalizer1.Gain Scale.max"));
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_gainScale)), 12.5f);

    // Unknown methods return 0 and log which part failed, and creating a method object for an
    // unknown method gives null.
    EXPECT_EQ(rig.kw->callMethod("Equalizer1.Gain Scale.doIt", 1, 2, 3), 0);
    EXPECT_TRUE(LogCapture::has("ERROR: No method for Equalizer1.Gain Scale.doIt"));
    EXPECT_EQ(rig.kw->callMethod("Equalizer1.Nope.doIt", 1, 2, 3), 0);
    EXPECT_TRUE(LogCapture::has("ERROR: Can't find method for Nope in Module Equalizer1"));
    EXPECT_EQ(rig.kw->createObjectMethod("Equalizer1.doIt"), nullptr);

    // The read position is stored in the manager and read back through both objects.
    rig.kw->setReadPosition(42);
    EXPECT_EQ(rig.pm->getReadPosition(), 42);
    EXPECT_EQ(rig.kw->getReadPosition(), 42);
}

// ============================================================================
// Scripts through the manager's own resolver
// ============================================================================

TEST(ScriptAccessProgram, ScriptsReadAndWriteParametersByName)
{
    // Uses the manager's own resolver, which must point back at this manager, instead of the rig's
    // separate one.
    Rig rig;
    ParamKeyWords* kw = rig.pm->getKeyWords();
    ASSERT_NE(kw, nullptr);
    EXPECT_EQ(kw->paraMan, rig.pm);
    *reinterpret_cast<float*>(rig.eq->storage[k_band1GainM + 3]) = 0.5f; // Band2 GainM

    auto program = std::make_unique<QV_PScript>(kw);
    // Traced through the script: i = 2. Loop Start gets 3.7 truncated to 3. Gain Scale = Band2
    // GainM 0.5 * 10 = 5. The meter write of 9 and the write to .max are ignored. "Band[i]" is the
    // script form of "Band@" with i as its index.
    std::string text = "int i = 2; Equalizer1.Loop.Start = 3.7; "
                       "Equalizer1.Gain.Scale = Equalizer1.Band[i].GainM * 10; "
                       "Equalizer1.Band[i].GainM = 9; Equalizer1.Gain.Scale.max = 1; ";
    program->compileAndRun(text.data(), 1, static_cast<int32_t>(text.size()));
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_loopStart)), 3.0f);
    EXPECT_FLOAT_EQ(rig.value(rig.eqId(k_gainScale)), 5.0f);
    EXPECT_FLOAT_EQ(*reinterpret_cast<float*>(rig.eq->storage[k_band1GainM + 3]), 0.5f);
    EXPECT_FLOAT_EQ(rig.pm->getParamInfo(rig.eqId(k_gainScale))->maxValue, 100.0f);
    // Compiling the script created accessors on the manager's resolver.
    EXPECT_NE(kw->accessors, nullptr);

    // dumpVariables empties the resolver's accessor list, so the next script starts with none.
    program->dumpVariables();
    EXPECT_EQ(kw->accessors, nullptr); // the manager's resolver carries nothing over
}

} // namespace
