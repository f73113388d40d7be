// The parameter manager: table build and memory layout, setting (clamping,
// rounding, smoothing, wrap-around), complex blocks, its own parameters and
// services, and the hand-over of sets between threads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_STD.h"
#include "params/QV_ParaMan.h"
#include "platform/os/QV_Os.h"
#include "support/FakeOwner.h"
#include "support/TestModules.h"
#include "support/ParaManOwner.h"

namespace {

// A global environment that makes one temporary folder root for the whole test program;
// QV_FOLDER_ROOT is set only when mkdtemp succeeds, and TearDown removes the folder only in that
// case.
class FolderRoot : public testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/qv_params_tests_XXXXXX";
        if (char* dir = mkdtemp(pattern)) {
            root = dir;
            setenv("QV_FOLDER_ROOT", dir, 1);
        }
        QV_STD::debugLogReset();
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    std::string root;
};
// Registering during static initialisation makes gtest run SetUp before the first test and
// TearDown after the last; gtest owns the environment from then on.
testing::Environment* const g_root = testing::AddGlobalTestEnvironment(new FolderRoot);

// Shared by every LogCapture, so only one capture should live at a time.
std::mutex g_logMutex;
std::string g_log;
// Appends under the lock because the concurrency tests log from more than one thread.
void logSink(const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += text;
}

// Collects the debug log while it lives.
struct LogCapture
{
    // Clears before installing the sink, so each capture starts empty; the text stays readable
    // after the destructor until the next clear.
    LogCapture()
    {
        clear();
        QV_Os::setDebugOutputSink(logSink);
    }
    ~LogCapture() { QV_Os::setDebugOutputSink(nullptr); }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    static bool has(const std::string& piece)
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_log.find(piece) != std::string::npos;
    }
    static std::string text()
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_log;
    }
};

// The shared fake engine plus what the manager asks of its engine.
class PMOwner : public qv_test::ParaManOwner
{
public:
    // Indices outside 0 to 31 report -1, a value the levels test also uses for channels it leaves
    // unset.
    float getInputMeter(int32_t i) override { return i >= 0 && i < 32 ? inMeters[i] : -1.0f; }
    float getOutputMeter(int32_t i) override { return i >= 0 && i < 32 ? outMeters[i] : -1.0f; }
    float* getDisplayValue(int32_t which) override { return which >= 0 && which < 6 ? &display[which] : nullptr; }
    void removeMidiAssignment(int32_t p) override { midiCalls.push_back("remove " + std::to_string(p)); }
    // Each MIDI call is recorded as text so a test can compare the whole sequence; arming succeeds
    // only for a non-negative parameter.
    bool setMidiLearnParameter(int32_t p) override
    {
        midiCalls.push_back("arm " + std::to_string(p));
        return p >= 0;
    }
    void addMidiLearnParameter(int32_t p) override { midiCalls.push_back("add " + std::to_string(p)); }
    void clearMidiAssignments() override { midiCalls.push_back("clear"); }

    float inMeters[32] = {};
    float outMeters[32] = {};
    float display[6] = {};
    std::vector<std::string> midiCalls;
};

// A module built from records given by the test (publish orders, source
// flags, notification flags), with 64 bytes of storage per parameter.
class RecordModule : public QV_AudioObject
{
public:
    // With source flags given, the module declares itself a modulation source with one source per
    // flag; the record count is passed as the parameter count, and all storage starts zeroed.
    RecordModule(QV_ModuleOwner* o, const char* name, std::vector<params_Info> recs, std::vector<bool> store,
                 std::vector<uint32_t> sources = {})
        : QV_AudioObject(o, name), records(std::move(recs)), hasStorage(std::move(store)),
          sourceFlags(std::move(sources))
    {
        const int32_t n = static_cast<int32_t>(sourceFlags.size());
        setupCounts(n ? k_moduleModSource : 0, static_cast<int32_t>(records.size()), 1, n, n);
        std::memset(storage, 0, sizeof storage);
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    const params_Info* getParameterInfo(int32_t l) override
    {
        return l >= 0 && l < static_cast<int32_t>(records.size()) ? &records[static_cast<size_t>(l)] : nullptr;
    }
    // A record whose hasStorage entry is false gets nullptr, which lets a test check what the
    // manager does with a parameter that has no memory; only 16 rows exist, so at most 16 records
    // may have storage.
    void* getParameterPointer(int32_t l) override
    {
        return l >= 0 && l < static_cast<int32_t>(records.size()) && hasStorage[static_cast<size_t>(l)] ? storage[l]
                                                                                                        : nullptr;
    }
    // Keeps the base name for source n and replaces only its flags with the test's own value.
    void getModSourceName(int32_t n, QV_ModSourceRecord* r) override
    {
        QV_AudioObject::getModSourceName(n, r);
        r->flags = sourceFlags[static_cast<size_t>(n)];
    }
    // Records each notification as an (index, value) pair in call order.
    void parameterChanged(int32_t* l, float* v, float*) override { changes.push_back({*l, *v}); }

    std::vector<params_Info> records;
    std::vector<bool> hasStorage;
    std::vector<uint32_t> sourceFlags;
    alignas(16) char storage[16][64];
    std::vector<std::pair<int32_t, float>> changes;
};

// Built in two steps: initParamInfo and withFlags write into r, then withPublishOrder writes r
// with its publish order into out, which is returned.
params_Info rec(const char* sn, const char* name, int32_t type, float mn, float mx, float def, uint32_t flags,
                uint32_t order = 0)
{
    params_Info r{};
    params_Info out{};
    initParamInfo(&r, sn, name, type, mn, mx, def)->withFlags(flags, &r);
    r.withPublishOrder(order, &out);
    return out;
}

struct MsgListener : QV_Object
{
    struct Msg
    {
        int32_t message, value;
        void* data;
    };
    std::vector<Msg> got;
    // Records the message and still passes it to the base class, so normal handling is kept.
    void receiveMessage(QV_Object* from, int32_t message, int32_t value, void* data) override
    {
        got.push_back({message, value, data});
        QV_Object::receiveMessage(from, message, value, data);
    }
    int count(int32_t message) const
    {
        int n = 0;
        for (const Msg& m : got) n += m.message == message;
        return n;
    }
};

// An engine stand-in with the manager as its first module, then the shared
// parameter test module and a one-source modulation module.
struct Rig
{
    // The manager is added first, then the test parameter module and the LFO; the callback adds
    // any further modules before build, and the parameter table is built last, after every module
    // exists; P, T and R go to the manager unchanged.
    explicit Rig(int32_t P = 0, int32_t T = 0, int32_t R = 0, const std::function<void(Rig&)>& more = {},
                 const char* host = "unknown")
    {
        owner.hostName = host;
        pm = new QV_ParaMan(&owner, P, T, R);
        owner.addModule(pm);
        tp = static_cast<TestParamModule*>(owner.addModule(new TestParamModule(&owner)));
        src = static_cast<TestModSourceModule*>(owner.addModule(new TestModSourceModule(&owner, "LFO1: Lfo1")));
        if (more) more(*this);
        owner.build();
        interval = pm->buildParameterTable(owner.getProcessBlock());
    }
    QV_ProcessBlock* pb() { return owner.getProcessBlock(); }
    int32_t id(const char* module, const char* shortName) { return owner.findParameter(module, shortName); }
    int32_t core(int32_t c) { return pm->getCoreParamID(c); }
    // value reads what the manager reports (the target), while stored reads the module's memory,
    // which moves only as ramps are stepped.
    float value(int32_t i) { return pm->getParameterValue(i, false); }
    float stored(int32_t i) { return *static_cast<float*>(pm->getParameterValuePointer(i)); }
    int32_t storedInt(int32_t i) { return *static_cast<int32_t*>(pm->getParameterValuePointer(i)); }
    // One process call of the manager, with a circuit entry naming it; each call moves every
    // running ramp by one step.
    void step()
    {
        QV_CircuitEntry e{};
        e.module = pm;
        int32_t s = 0, n = 4;
        pm->getProcessFunction(pb())(&s, &n, &e, pb());
    }

    PMOwner owner;
    QV_ParaMan* pm = nullptr;
    TestParamModule* tp = nullptr;
    TestModSourceModule* src = nullptr;
    int32_t interval = 0;
};

// ============================================================================
// Table build
// ============================================================================

TEST(ParaManTable, ParameterMemoryIsLaidOutAlignedInsideItsBlock)
{
    // One rig of each parity: with an odd count the pointer array needs padding.
    bool sawOdd = false, sawEven = false;
    // Two rigs, the second with one extra parameter, so the parameter count takes both parities.
    for (int extra = 0; extra < 2; ++extra) {
        Rig rig(0, 0, 0, [&](Rig& r) {
            if (extra)
                r.owner.addModule(new RecordModule(&r.owner, "One: One", {rec("P", "P", k_float, 0, 1, 0, 0)}, {true}));
        });
        QV_ParaMan* pm = rig.pm;
        const int32_t N = pm->getNumParams();
        (N % 2 ? sawOdd : sawEven) = true;
        QV_ParamMemory* mem = pm->getParamMemory();
        ASSERT_NE(mem, nullptr);
        const char* base = reinterpret_cast<const char*>(mem);
        // The whole parameter memory must lie between base and the manager's voice-data size.
        const char* end = base + pm->getVoiceDataSize();

        EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mem->pointers) % alignof(void*), 0u);
        EXPECT_EQ(mem->count, N);
        EXPECT_EQ(mem->infos, pm->getParamInfos());
        EXPECT_EQ(rig.pb()->paramValues, mem->values);

        struct Span
        {
            const char* what;
            const void* at;
            size_t bytes;
        };
        const size_t M = static_cast<size_t>(pm->getNumModSourcesTotal());
        const auto S = static_cast<size_t>(pm->getNumSmoothed());
        // Each span is an array the manager carves from that block; every span must lie inside it
        // and no two may overlap.
        std::vector<Span> spans = {
            {"header", mem, sizeof(QV_ParamMemory)},
            {"values", mem->values, 4u * N},
            {"pointers", mem->pointers, sizeof(void*) * N},
            {"slotOfParam", mem->slotOfParam, 4u * N},
            {"queue", mem->queue, 4 * S},
            {"slots", mem->slots, sizeof(QV_SmoothingSlot) * S},
            {"marks", mem->marks, 4u * N},
            {"touched", mem->touched, 4u * N},
            {"assignable", mem->assignable, 4u * static_cast<size_t>(pm->getNumAssignable())},
            {"published", mem->published, 4u * N},
            {"sourceFirst", rig.pb()->sourceFirstBuffer, 4 * M},
            {"sourceCount", rig.pb()->sourceBufferCount, 4 * M},
            {"altList", rig.pb()->altSources, 4 * M},
        };
        for (size_t i = 0; i < spans.size(); ++i) {
            const char* a = static_cast<const char*>(spans[i].at);
            EXPECT_GE(a, base) << spans[i].what;
            EXPECT_LE(a + spans[i].bytes, end) << spans[i].what;
            for (size_t k = i + 1; k < spans.size(); ++k) {
                const char* b = static_cast<const char*>(spans[k].at);
                // Two half-open ranges are apart when one ends at or before the other starts.
                const bool apart = a + spans[i].bytes <= b || b + spans[k].bytes <= a;
                EXPECT_TRUE(apart) << spans[i].what << " overlaps " << spans[k].what;
            }
        }
        // Every pointer slot holds what the module hands out.
        const int32_t text = rig.id("TPar", "Text");
        EXPECT_EQ(mem->pointers[text], rig.tp->p()->text);
    }
    // Checks that the loop really saw both parities, so the padding case was exercised.
    EXPECT_TRUE(sawOdd && sawEven);
}

TEST(ParaManTable, OwnRecordsMatchTheCoreTable)
{
    Rig rig;
    struct Golden
    {
        const char* sn;
        const char* name;
        int32_t type;
        float mn, mx, def;
        uint32_t flags;
    };
    // The manager's 37 records in table order, each compared field by field below, with
    // moduleParamIndex equal to the position in this list.
    const Golden golden[] = {
        {"ModU1", "Mod usage1", 3, 1, 2, 1, 0},
        {"ModU2", "Mod usage2", 3, 1, 2, 1, 0},
        {"SBase", "SwingBase", 0, 0, 23, 4, 0},
        {"Swing", "Swing", 1, 0, 100, 0, 0xB},
        {"SLite", "Swing Light", 3, 0, 1, 0, 0},
        {"STrig", "SwingTrigger", 0, 0, 1, 1, 0},
        {"SelMod", "SelectModule", 0, 0, 1000, 0, 0x100},
        {"PForm", "PatchFormat", 0, 0, 2, 1, 0x100},
        {"PComp", "PatchCompression", 0, 0, 1, 0, 0x100},
        {"PName", "PatchNamed", 0, 0, 1, 1, 0x100},
        {"PFold", "PatchFolder", 0x604, 0, 256, 0, 0x8000000},
        {"PFile", "PatchFileName", 0x604, 0, 64, 0, 0x8000080},
        {"GFile", "GUI FileName", 0x604, 0, 64, 0, 0x28008000},
        {"GScale", "GUI Scale", 0, -4, 10, 0, 0x20008000},
        {"MetaA", "MetaA", 0x604, 0, 128, 0, 0x100},
        {"MetaD", "MetaD", 0x604, 0, 512, 0, 0x100},
        {"MetaH", "MetaH", 0x604, 0, 512, 0, 0x100},
        {"ChLay", "Channel Layout", 0, 0, 8, 0, 0x8000},
        {"SurrO", "Surround Options", 0, 0, 2, 1, 0x8000},
        {"Levels", "Levels", 0x104, 0, 16, 1, 0x400},
        {"MidiLed", "Midi Activity", 3, 0, 1, 0, 0},
        {"ChanMet", "ChanMet", 3, 0, 9, 0, 0},
        {"Rev", "Revision", 0, 3898, 3898, 3898, 0},
        {"LED", "LED Colour", 1, 0, 1, 0, 0x1},
        {"PAGE", "PAGE", 0, 0, 128, 0, 0x8080},
        {"MidiL", "MIDI Learn", 0, 0, 7, 1, 0x100},
        {"MidiT", "MIDI Type", 0, 0, 3, 2, 0x100},
        {"MidiC", "MIDI Learn Cmd", 0x004, 0, 8, 1, 0x1180},
        {"PagesOn", "Display PAGES", 0, 0, 1, 0, 0x8000},
        {"inVU", "input VU", 3, -100, 6, 0, 0},
        {"inPeak", "input Peak", 3, -100, 6, 0, 0},
        {"outVU", "output VU", 3, -100, 6, 0, 0},
        {"outPeak", "output Peak", 3, -100, 6, 0, 0},
        {"MidiA", "Midi A param", 0x604, 0, 256, 0, 0},
        {"MidiP", "Midi P param", 0x604, 0, 128, 0, 0},
        {"updCplx", "update complex", 0x004, 0, 4, 0, 0x100},
        {"CPU", "CPU Load", 3, 0, 100, 0, 0},
    };
    ASSERT_EQ(rig.pm->getNumParameters(), 37);
    const int32_t first = rig.pm->getFirstParameterIndex();
    EXPECT_GT(first, 0) << "the root circuit's parameters come first";
    for (int32_t i = 0; i < 37; ++i) {
        const params_Info& r = rig.pm->getParamInfos()[first + i];
        const Golden& g = golden[i];
        SCOPED_TRACE(g.sn);
        EXPECT_STREQ(r.shortName, g.sn);
        EXPECT_STREQ(r.name, g.name);
        EXPECT_EQ(r.type, g.type);
        EXPECT_EQ(r.minValue, g.mn);
        EXPECT_EQ(r.maxValue, g.mx);
        EXPECT_EQ(r.defaultValue, g.def);
        EXPECT_EQ(r.flags, g.flags);
        EXPECT_EQ(r.moduleID, rig.pm->getModuleIndex());
        EXPECT_EQ(r.moduleParamIndex, i);
    }
    // Defaults were applied: the patch name, swing base and revision.
    EXPECT_STREQ(rig.pm->getPatchFileName(), "initialize.h2p");
    EXPECT_EQ(rig.pb()->swingBase, 4);
    EXPECT_EQ(rig.value(rig.core(k_coreRevision)), 3898.0f);
    // The value returned by buildParameterTable; the meter test relies on the same 2048.
    EXPECT_EQ(rig.interval, 2048);
    EXPECT_EQ(rig.owner.finishCalls, 1);
}

TEST(ParaManTable, ChannelLayoutDefaultsToStereoUnderLiveAndNamesItsValues)
{
    // Only a host named exactly "Live" gets the stereo default of 2; "Live 11" keeps 0, so the
    // host name is matched whole, not by prefix.
    Rig live(0, 0, 0, {}, "Live");
    EXPECT_EQ(live.pm->getParamInfos()[live.core(k_coreChannelLayout)].defaultValue, 2.0f);
    EXPECT_EQ(live.pb()->channelLayout, 2);
    Rig other(0, 0, 0, {}, "Live 11");
    EXPECT_EQ(other.pm->getParamInfos()[other.core(k_coreChannelLayout)].defaultValue, 0.0f);

    struct NameCase
    {
        int32_t core;
        int32_t count;
        const char* first;
        const char* last;
    };
    // Value names are packed 32 bytes apart, so the last of n names starts at offset 32 times (n -
    // 1); the GUI scale has no names.
    const NameCase cases[] = {
        {k_coreSwingBase, 24, "1/64", "8/1"},
        {k_corePatchFormat, 3, "native", "h2p extended"},
        {k_corePatchCompression, 2, "all modules", "active only"},
        {k_coreChannelLayout, 9, "auto/surround", "mono-surround"},
        {k_coreSurroundOptions, 3, "all channels", "dry c + lfe"},
        {k_coreMidiLearn, 8, "none", "fineSelected"},
        {k_coreMidiType, 4, "Encoder127", "Continuous14bit"},
        {k_coreGuiScale, 0, nullptr, nullptr},
    };
    for (const NameCase& c : cases) {
        const char* names = nullptr;
        const int32_t n = other.pm->getValueNames(other.core(c.core), &names);
        EXPECT_EQ(n, c.count) << c.core;
        if (n > 0) {
            EXPECT_STREQ(names, c.first);
            EXPECT_STREQ(names + 32 * (n - 1), c.last);
        }
    }
    // Another module's integer parameter is asked of that module.
    const char* modeNames = nullptr;
    EXPECT_EQ(other.pm->getValueNames(other.id("TPar", "Mode"), &modeNames), 3);
}

TEST(ParaManTable, PublishedOrderIsStableByUnsignedKey)
{
    RecordModule* order = nullptr;
    // Keys are 7, 0xFFFFFFF0, 3, and 3 twice; D is not automatable and gets no published index.
    Rig rig(0, 0, 0, [&](Rig& r) {
        std::vector<params_Info> recs = {
            rec("A", "a", k_float, 0, 1, 0, k_automatable, 7),
            rec("B", "b", k_float, 0, 1, 0, k_automatable, 0xFFFFFFF0u),
            rec("C", "c", k_float, 0, 1, 0, k_automatable, 3),
            rec("D", "d", k_float, 0, 1, 0, 0, 3),
            rec("E", "e", k_float, 0, 1, 0, k_automatable, 3),
        };
        order = static_cast<RecordModule*>(
            r.owner.addModule(new RecordModule(&r.owner, "Ord: Order", recs, std::vector<bool>(5, true))));
    });
    // Every other automatable record has key 0 and keeps ParamID order; then
    // C, E (3), A (7) and B (0xFFFFFFF0, last as an unsigned key).
    std::vector<int32_t> expected;
    // Parameters of every other module are expected first, in ParamID order, as they all carry key
    // 0.
    const params_Info* infos = rig.pm->getParamInfos();
    for (int32_t i = 0; i < rig.pm->getNumParams(); ++i)
        if ((infos[i].flags & k_automatable) && infos[i].moduleID != order->getModuleIndex()) expected.push_back(i);
    // Sorted as unsigned keys, B comes last; as signed numbers it would have come first.
    for (const char* n : {"C", "E", "A", "B"}) expected.push_back(rig.id("Ord", n));
    const int32_t* published = rig.pm->getPublishedIndexTable();
    const std::vector<int32_t> got(published, published + rig.pm->getNumPublished());
    EXPECT_EQ(got, expected);
    for (int32_t p = 0; p < rig.pm->getNumPublished(); ++p)
        EXPECT_EQ(rig.pm->getParamInfos()[published[p]].publishedIndex, p);
    EXPECT_EQ(rig.pm->getParamInfos()[rig.id("Ord", "D")].publishedIndex, -1);
    EXPECT_EQ(rig.pm->getParamInfos()[rig.core(k_coreSwingBase)].publishedIndex, -1);
    // The second argument true makes the lookup use a published index, and C sits four from the
    // end of the published list.
    rig.pm->setParam(rig.id("Ord", "C"), 0.75f, 44100.0f, true);
    EXPECT_EQ(rig.pm->getParameterValue(static_cast<int32_t>(expected.size()) - 4, true), 0.75f);
}

struct FakeOrder : QV_PublishedOrderTable
{
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    int32_t getPublishedCount() override { return static_cast<int32_t>(ids.size()); }
    int32_t getInternalIDFromPublished(int32_t i) override { return ids[static_cast<size_t>(i)]; }
    const char* getPublishedName(int32_t i) override { return names[static_cast<size_t>(i)].c_str(); }
};

TEST(ParaManTable, CustomPublishedOrderIsBoundsCheckedAndNamesCut)
{
    Rig rig;
    LogCapture log;
    const int32_t n = rig.pm->getNumPublished();
    ASSERT_GE(n, 4);
    const int32_t mode = rig.id("TPar", "Mode");
    const int32_t before1 = rig.pm->getPublishedIndexTable()[1];
    FakeOrder table;
    // Index 0 renamed with a long name, index 1 names a parameter that does
    // not exist, index 2 none; the table is shorter than the published list.
    table.ids = {mode, 99999, -1};
    table.names = {"A very long published name indeed", "x", ""};
    rig.pm->applyCustomParamTable(&table);
    EXPECT_EQ(rig.pm->getPublishedIndexTable()[0], mode);
    EXPECT_EQ(rig.pm->getParamInfos()[mode].publishedIndex, 0);
    // The long name is kept to its first 22 characters.
    EXPECT_STREQ(rig.pm->getParamInfos()[mode].name, "A very long published ");
    // Index 1 named no parameter, so its earlier entry stays and the refusal is logged.
    EXPECT_EQ(rig.pm->getPublishedIndexTable()[1], before1);
    EXPECT_TRUE(LogCapture::has("names no parameter (99999)"));
    EXPECT_TRUE(LogCapture::has("beyond the table"));
}

TEST(ParaManTable, ModulationSourcesGiveRangesDefaultsAndAlwaysUsedBits)
{
    RecordModule* sources = nullptr;
    RecordModule* users = nullptr;
    Rig rig(0, 0, 0, [&](Rig& r) {
        // Sources 2, 3, 4 (source 1 is the rig's LFO1).
        const std::vector<uint32_t> flags = {0x1u | (2u << 16), k_altSourceList,
                                             k_altSourceList | k_defaultAltSource | k_defaultMarkedSource};
        sources = static_cast<RecordModule*>(r.owner.addModule(
            new RecordModule(&r.owner, "Src: Sources", {rec("L", "Level", k_float, 0, 1, 0, 0)}, {true}, flags)));
        // Each user record selects a source, so its range and default come from the sources, not
        // from the 0 to 0 given here.
        std::vector<params_Info> recs = {
            rec("G", "Grouped", k_int, 0, 0, 0, k_modSource | (2u << 16)),
            rec("Alt", "Alternate", k_int, 0, 0, 0, k_modSource | k_altSourceList | k_defaultAltSource),
            rec("Mk", "Marked", k_int, 0, 0, 0, k_modSource | k_defaultMarkedSource),
        };
        users = static_cast<RecordModule*>(
            r.owner.addModule(new RecordModule(&r.owner, "Use: Users", recs, std::vector<bool>(3, true))));
    });
    const params_Info* infos = rig.pm->getParamInfos();
    const int32_t M = rig.pm->getNumModSourcesTotal();
    ASSERT_GE(M, 5);
    const params_Info& g = infos[rig.id("Use", "G")];
    EXPECT_EQ(g.minValue, 0.0f);
    // A selector ranges over every source index, so 0 to M minus one.
    EXPECT_EQ(g.maxValue, static_cast<float>(M - 1));
    const int32_t s0 = sources->getFirstModSource();
    ASSERT_GT(s0, 0);
    EXPECT_EQ(g.defaultValue, static_cast<float>(s0)); // first source of group 2
    const params_Info& alt = infos[rig.id("Use", "Alt")];
    EXPECT_EQ(alt.maxValue, 1.0f);     // two sources in the alternate list
    // The alternate list holds sources 3 and 4, so positions 0 and 1; the default alternate,
    // source 4, is at position 1.
    EXPECT_EQ(alt.defaultValue, 1.0f); // position of the third source in that list
    EXPECT_EQ(infos[rig.id("Use", "Mk")].defaultValue, static_cast<float>(s0 + 2));
    // The default is written into the module's storage at build, so its first byte already holds
    // s0.
    EXPECT_EQ(users->storage[0][0], static_cast<char>(s0)) << "defaults were set";
    EXPECT_EQ(rig.pm->getNumAltSources(), 2);
    EXPECT_STREQ(rig.pm->getModSources()[0].name, "none");
    // Source 2, flagged 0x1, is marked as always in use from the start.
    EXPECT_NE(rig.pb()->alwaysInUse[0] & (1u << s0), 0u);
    EXPECT_EQ(rig.pb()->altSourceCount, 2);
    // Every source fills one buffer; source n starts at buffer n.
    for (int32_t j = 1; j < M; ++j) EXPECT_EQ(rig.pb()->sourceFirstBuffer[j], j);
    // Value names of a source selector are the source records.
    const char* names = nullptr;
    EXPECT_EQ(rig.pm->getValueNames(rig.id("Use", "Alt"), &names), 2);
    EXPECT_STREQ(names, "Sources 1");
}

// ============================================================================
// Setting values
// ============================================================================

TEST(ParaManSet, RampReachesTargetAfterExactlyFiftySteps)
{
    Rig rig;
    // Every smoothed set ramps over 50 steps: 0 to 10 moves 0.2 a step, reaching 10 exactly only
    // on the 50th.
    const int32_t smo = rig.id("TPar", "Smo");
    rig.pm->setParam(smo, 0.0f, 44100.0f, true);
    ASSERT_EQ(rig.tp->p()->smo, 0.0f);

    rig.pm->setParam(smo, 10.0f, 44100.0f, false);
    EXPECT_EQ(rig.value(smo), 10.0f) << "the target is reported at once";
    EXPECT_EQ(rig.tp->p()->smo, 0.0f) << "storage moves only with the steps";
    for (int k = 1; k <= 49; ++k) {
        rig.step();
        ASSERT_NEAR(rig.tp->p()->smo, 0.2f * k, 1e-4f) << "step " << k;
        ASSERT_NE(rig.tp->p()->smo, 10.0f);
    }
    rig.step();
    EXPECT_EQ(rig.tp->p()->smo, 10.0f);
    EXPECT_EQ(rig.pm->getParamMemory()->queueLength, 0);

    // Same target mid-ramp changes nothing; a new target restarts 50 steps
    // from the value reached.
    rig.pm->setParam(smo, 20.0f, 44100.0f, false);
    for (int k = 0; k < 10; ++k) rig.step();
    const float reached = rig.tp->p()->smo;
    EXPECT_NEAR(reached, 12.0f, 1e-4f);
    rig.pm->setParam(smo, 20.0f, 44100.0f, false);
    rig.step();
    EXPECT_NEAR(rig.tp->p()->smo, 12.2f, 1e-4f);
    // From 12.2 back to 0 the ramp again takes exactly 50 steps, staying above 0 until the last.
    rig.pm->setParam(smo, 0.0f, 44100.0f, false);
    for (int k = 0; k < 49; ++k) rig.step();
    EXPECT_GT(rig.tp->p()->smo, 0.0f);
    rig.step();
    EXPECT_EQ(rig.tp->p()->smo, 0.0f);

    // An immediate set to the running ramp's own target lands there and stays.
    rig.pm->setParam(smo, 20.0f, 44100.0f, false);
    for (int k = 0; k < 10; ++k) rig.step();
    rig.pm->setParam(smo, 20.0f, 44100.0f, true);
    EXPECT_EQ(rig.tp->p()->smo, 20.0f);
    for (int k = 0; k < 3; ++k) {
        rig.step();
        EXPECT_EQ(rig.tp->p()->smo, 20.0f);
    }
}

// A host that stops rendering has the running ramps end at once: values and
// parameter blocks hold the targets, as after the ramps' last steps.
TEST(ParaManSet, EndedRampsLeaveEveryValueAtItsTarget)
{
    Rig rig;
    const int32_t smo = rig.id("TPar", "Smo"), wrap = rig.id("TPar", "Wrap");
    rig.pm->setParam(smo, 0.0f, 44100.0f, true);
    rig.pm->setParam(wrap, 10.0f, 44100.0f, true);
    rig.pm->setParam(smo, 10.0f, 44100.0f, false);
    // From 10 to 350 the short way is 20 degrees down through 0, not 340 up.
    rig.pm->setParam(wrap, 350.0f, 44100.0f, false); // the short way, down through 0
    for (int k = 0; k < 10; ++k) rig.step();
    ASSERT_NEAR(rig.stored(smo), 2.0f, 1e-4f);
    // The new target is set but not yet stepped, so endRamps must take the target, 20, and not the
    // ramp's old end.
    rig.pm->setParam(smo, 20.0f, 44100.0f, false); // a new target mid-ramp, not stepped yet
    rig.pm->endRamps();
    EXPECT_EQ(rig.stored(smo), 20.0f);
    EXPECT_EQ(rig.stored(wrap), 350.0f);
    EXPECT_EQ(rig.value(smo), 20.0f);
    EXPECT_EQ(rig.pm->getParamMemory()->queueLength, 0);
    for (int k = 0; k < 3; ++k) rig.step();
    EXPECT_EQ(rig.stored(smo), 20.0f);
    EXPECT_EQ(rig.stored(wrap), 350.0f);
    // Later edits ramp again from there.
    rig.pm->setParam(smo, 30.0f, 44100.0f, false);
    rig.step();
    EXPECT_NEAR(rig.stored(smo), 20.2f, 1e-4f);
}

TEST(ParaManSet, WrapAroundTakesTheShortWay)
{
    Rig rig;
    const int32_t wrap = rig.id("TPar", "Wrap");
    // From 350 to 10 the short way is 20 degrees up through 360, so each of the 50 steps adds 0.4.
    rig.pm->setParam(wrap, 350.0f, 44100.0f, true);
    rig.pm->setParam(wrap, 10.0f, 44100.0f, false);
    float previous = rig.tp->p()->wrap, travelled = 0.0f;
    bool wrapped = false;
    for (int k = 0; k < 50; ++k) {
        rig.step();
        float now = rig.tp->p()->wrap;
        float d = now - previous;
        // A fall of more than 180 degrees between steps is the wrap from 360 to 0, counted as
        // upward travel.
        if (d < -180.0f) {
            d += 360.0f;
            wrapped = true;
        }
        ASSERT_GT(d, 0.0f) << "moves upwards at step " << k;
        ASSERT_GE(now, 0.0f);
        ASSERT_LE(now, 360.0f);
        travelled += d;
        previous = now;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_NEAR(travelled, 20.0f, 1e-3f);
    EXPECT_EQ(rig.tp->p()->wrap, 10.0f);
}

TEST(ParaManSet, StateReadingAndBypassMakeSetsImmediate)
{
    Rig rig;
    const int32_t smo = rig.id("TPar", "Smo");
    // With state info level 1, as while reading state, sets skip smoothing and reach storage at
    // once.
    rig.pm->setStateInfoLevel(1);
    rig.pm->setParam(smo, 80.0f, 44100.0f, false);
    EXPECT_EQ(rig.tp->p()->smo, 80.0f);
    rig.pm->setStateInfoLevel(0);

    // A queue length of -1 also makes sets immediate, and the next step resets it to 0, so
    // smoothing works again afterwards.
    rig.pm->getParamMemory()->queueLength = -1; // as after a state load
    rig.pm->setParam(smo, 30.0f, 44100.0f, false);
    EXPECT_EQ(rig.tp->p()->smo, 30.0f);
    rig.step();
    EXPECT_EQ(rig.pm->getParamMemory()->queueLength, 0);
    rig.pm->setParam(smo, 40.0f, 44100.0f, false);
    EXPECT_EQ(rig.tp->p()->smo, 30.0f) << "smoothing again after the next step";
}

TEST(ParaManSet, ClampsRoundsAndLogsOutOfRangeValues)
{
    Rig rig;
    LogCapture log;
    const float nan = std::nanf("");
    struct Case
    {
        int32_t id;
        float in;
        float expected;
        const char* logPiece;
    };
    const int32_t intId = rig.id("TPar", "Int"), ref = rig.id("TPar", "Ref"), flt = rig.id("TPar", "Flt");
    // Integers round halves upward: 2.5 gives 3 and -2.5 gives -2. NaN counts as below the minimum
    // and gives 0, out-of-range values are clamped and logged, and an older revision is raised to
    // 3898.
    const Case cases[] = {
        {intId, 2.5f, 3.0f, nullptr},
        {rig.core(k_coreGuiScale), -2.5f, -2.0f, nullptr},
        {intId, nan, 0.0f, "value < params_Info[ id ].minValue Integer"},
        {flt, -7.0f, -1.0f, "value < params_Info[ id ].minValue Float -7.0"},
        {intId, 11.0f, 10.0f, "value > params_Info[ id ].maxValue id="},
        {ref, 2.6f, 3.0f, nullptr},
        {rig.core(k_coreRevision), 3800.0f, 3898.0f, "Preset for rev 3800 loaded into rev 3898"},
    };
    for (const Case& c : cases) {
        LogCapture::clear();
        rig.pm->setParam(c.id, c.in, 44100.0f, true);
        EXPECT_EQ(rig.value(c.id), c.expected) << c.id << " <- " << c.in;
        EXPECT_EQ(rig.pm->getParamMemory()->values[c.id], c.expected);
        if (c.logPiece)
            EXPECT_TRUE(LogCapture::has(c.logPiece)) << LogCapture::text();
        else
            EXPECT_EQ(LogCapture::text(), "");
    }
    // Int's last set was 11, clamped to 10; Ref holds the rounded 3.
    EXPECT_EQ(rig.tp->p()->i, 10);
    EXPECT_EQ(rig.tp->p()->ref, 3);

    // Refused sets leave everything as it was.
    LogCapture::clear();
    const int32_t meter = rig.id("TPar", "Meter");
    // A meter cannot be set: the value reported stays the module's 0.25, and the refusal is
    // logged.
    rig.tp->p()->meter = 0.25f;
    rig.pm->setParam(meter, 0.75f, 44100.0f, true);
    EXPECT_EQ(rig.value(meter), 0.25f);
    EXPECT_TRUE(LogCapture::has("QV_ParaMan::setParam k_meter " + std::to_string(meter) + " Meter"));
    // IDs past the table and negative IDs are refused and logged.
    rig.pm->setParam(99999, 1.0f, 44100.0f, true);
    rig.pm->setParam(-1, 1.0f, 44100.0f, true);
    EXPECT_TRUE(LogCapture::has("Can't set Parmeter with ID 99999"));
    EXPECT_TRUE(LogCapture::has("Can't set Parmeter with ID -1"));
}

TEST(ParaManSet, NotifiesModuleAndEditorAsFlagged)
{
    RecordModule* target = nullptr;
    Rig rig(0, 0, 0, [&](Rig& r) {
        // Plain has no notify flags, Both asks for module and editor notices, and NoSt has no
        // storage.
        std::vector<params_Info> recs = {
            rec("Plain", "Plain", k_float, 0, 1, 0, 0),
            rec("Both", "Both", k_float, 0, 1, 0, k_notifyModule | k_notifyEditor),
            rec("NoSt", "No storage", k_int, 0, 9, 0, 0),
        };
        target = static_cast<RecordModule*>(
            r.owner.addModule(new RecordModule(&r.owner, "Recs: Records", recs, {true, true, false})));
    });
    MsgListener listener;
    listener.setHost(&rig.owner.objectHost());
    target->changes.clear();

    // Without notify flags a parameter that has storage is not reported to its module.
    rig.pm->setParam(rig.id("Recs", "Plain"), 0.5f, 44100.0f, true);
    EXPECT_TRUE(target->changes.empty());
    rig.pm->setParam(rig.id("Recs", "Both"), 0.25f, 44100.0f, true);
    rig.pm->setParam(rig.id("Recs", "NoSt"), 4.4f, 44100.0f, true);
    ASSERT_EQ(target->changes.size(), 2u);
    EXPECT_EQ(target->changes[0], std::make_pair(1, 0.25f));
    // NoSt has no storage, yet its module is told, with the integer 4.4 rounded to 4.
    EXPECT_EQ(target->changes[1], std::make_pair(2, 4.0f));
    // Only Both sends the editor message, carrying its module's index and parameter block.
    ASSERT_EQ(listener.count(k_msgNotifyEditor), 1);
    EXPECT_EQ(listener.got.back().value, target->getModuleIndex());
    EXPECT_EQ(listener.got.back().data, target->getParameterBlock());
    listener.setHost(nullptr);
}

// ============================================================================
// Complex parameters
// ============================================================================

TEST(ParaManComplex, TextBlocksAreCheckedBeforeTheyAreCopied)
{
    Rig rig;
    LogCapture log;
    const int32_t text = rig.id("TPar", "Text");
    // 64 bytes with no terminator do not fit the 64-byte text field, so the block is refused and
    // the text stays empty.
    char full[64];
    std::memset(full, 'x', sizeof full);
    rig.pm->setParameterValueComplex(text, full, 64);
    EXPECT_TRUE(LogCapture::has("ALERT! QV_AudioMan::setParameterValueComplex text too long for Text (64)"));
    EXPECT_EQ(rig.tp->p()->text[0], 0);

    // With a terminator at byte 63 the same block fits, giving 63 characters.
    full[63] = 0;
    rig.pm->setParameterValueComplex(text, full, 64);
    EXPECT_EQ(std::strlen(rig.tp->p()->text), 63u);

    LogCapture::clear();
    // Blocks longer than the field, null data and unknown IDs are all refused and logged.
    rig.pm->setParameterValueComplex(text, full, 65);
    EXPECT_TRUE(LogCapture::has("COMPLEX PARAM TOO BIG"));
    rig.pm->setParameterValueComplex(text, nullptr, 4);
    EXPECT_TRUE(LogCapture::has("QV_ParaMan::setParameterValueComplex with NULL data"));
    rig.pm->setParameterValueComplex(99999, full, 4);
    EXPECT_TRUE(LogCapture::has("WTF? QV_ParaMan::setParameterValueComplex Param 99999 is NULL"));
    rig.pm->setParameterValueComplex(rig.id("TPar", "Flt"), full, 4); // not complex: ignored
    EXPECT_EQ(rig.tp->p()->f, 0.0f);

    // Length 0 means the whole block; a shorter text is read only up to its
    // end (a sanitizer build catches any read past it) and the rest cleared.
    std::unique_ptr<char[]> shortText(new char[4]);
    std::memcpy(shortText.get(), "abc", 4);
    // Length 0 copies the whole field for binary data, but for text only up to the terminator.
    rig.pm->setParameterValueComplex(text, shortText.get(), 0);
    EXPECT_STREQ(rig.tp->p()->text, "abc");
    for (int i = 3; i < 64; ++i) ASSERT_EQ(rig.tp->p()->text[i], 0) << i;
    EXPECT_EQ(std::strlen(rig.tp->p()->text), 3u);

    // A binary block of the full capacity goes in as given.
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    rig.pm->setParameterValueComplex(rig.id("TPar", "Bin"), bytes, 0);
    EXPECT_EQ(std::memcmp(rig.tp->p()->bin, bytes, 16), 0);
}

TEST(ParaManComplex, OwnBlocksReachHostAndMidiLearn)
{
    Rig rig;
    rig.owner.hostCalls.clear();
    // Setting the patch file name stores it and makes one host call, opcode 2 with value 0.
    rig.pm->setParameterValueComplex(rig.core(k_corePatchFileName), "Song.h2p", 0);
    EXPECT_STREQ(rig.pm->getPatchFileName(), "Song.h2p");
    ASSERT_EQ(rig.owner.hostCalls.size(), 1u);
    EXPECT_EQ(rig.owner.hostCalls[0].opcode, 2);
    EXPECT_EQ(rig.owner.hostCalls[0].value, 0);

    const int32_t cmd = rig.core(k_coreMidiLearnCmd);
    // Each block is {parameter, command}: 1 arms, 3 adds, 0 removes, 4 clears, and 2 reaches none
    // of the owner's MIDI calls.
    const int32_t blocks[][2] = {{12, 1}, {-1, 1}, {13, 3}, {12, 0}, {0, 4}, {5, 2}};
    for (const auto& b : blocks) rig.pm->setParameterValueComplex(cmd, b, 8);
    const std::vector<std::string> expected = {"arm 12", "arm -1", "add 13", "remove 12", "clear"};
    EXPECT_EQ(rig.owner.midiCalls, expected);
}

TEST(ParaManComplex, ChangeListIsPoppedInOrderAndOverflowsIntoEntryZero)
{
    Rig rig;
    LogCapture log;
    const int32_t upd = rig.core(k_coreUpdateComplex);
    // Each read of the update parameter pops one scheduled ID, and an empty list gives 0.
    auto pop = [&] { return *static_cast<int32_t*>(rig.pm->getParameterData(upd)); };
    rig.pm->scheduleComplexParamNotification(5);
    // Scheduling 5 twice queues it once, since a second 5 is never popped.
    rig.pm->scheduleComplexParamNotification(5);
    rig.pm->scheduleComplexParamNotification(7);
    EXPECT_TRUE(LogCapture::has("QV_ParaMan::scheduleComplexParamNotification( 5 )"));
    EXPECT_EQ(pop(), 5);
    EXPECT_TRUE(LogCapture::has("QV_ParaMan::getParameterData complexParamUpdateResult 5"));
    // Popping 5 freed entry 0, so 9 takes it and comes out before 7.
    rig.pm->scheduleComplexParamNotification(9); // takes the freed entry 0
    EXPECT_EQ(pop(), 9);
    EXPECT_EQ(pop(), 7);
    EXPECT_EQ(pop(), 0);

    // IDs 100 to 131 fill the list; 500 then overwrites entry 0, so 100 is lost and 101 comes next
    // after 500.
    for (int32_t id = 100; id < 132; ++id) rig.pm->scheduleComplexParamNotification(id);
    rig.pm->scheduleComplexParamNotification(500);
    EXPECT_EQ(pop(), 500);
    EXPECT_EQ(pop(), 101);

    LogCapture::clear();
    // Only some parameters can be read as data; asking for another one gives nullptr and a log
    // line.
    EXPECT_EQ(rig.pm->getParameterData(rig.id("TPar", "Bin")), nullptr);
    EXPECT_TRUE(LogCapture::has("QV_ParaMan::getParameterData ( int id ) wrong id!!!|n"));
}

TEST(ParaManComplex, LevelsPackTwoFourBitCodesPerChannel)
{
    Rig rig;
    struct Case
    {
        float in, out;
        uint8_t byte;
    };
    // Each byte holds the input code in the high nibble and the output code in the low one: input
    // 0.5 gives 8 and output -1 gives 0, so 0x80.
    const Case cases[] = {{0.5f, -1.0f, 0x80}, {2.0f, 0.0005f, 0xF1}, {1.0f, 0.001f, 0xF2}, {-0.1f, 0.0f, 0x01}};
    for (int i = 0; i < 4; ++i) {
        rig.owner.inMeters[i] = cases[i].in;
        rig.owner.outMeters[i] = cases[i].out;
    }
    // Unused channels read -1 on both sides, so their bytes are 0.
    for (int i = 4; i < 16; ++i) rig.owner.inMeters[i] = rig.owner.outMeters[i] = -1.0f;
    const auto* levels = static_cast<const uint8_t*>(rig.pm->getParameterData(rig.core(k_coreLevels)));
    ASSERT_NE(levels, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(levels[i], cases[i].byte) << i;
    EXPECT_EQ(levels[15], 0);
}

// ============================================================================
// Services
// ============================================================================

TEST(ParaManServices, LockCommandsSetAndClearTheLockFlag)
{
    Rig rig;
    LogCapture log;
    const int32_t N = rig.pm->getNumParams();
    auto locked = [&](int32_t i) { return (rig.pm->getParamInfos()[i].flags & k_locked) != 0; };
    // The text names the parameter index; the log line names the parameter.
    rig.pm->receiveCom("lock Parameter", "12");
    EXPECT_TRUE(locked(12));
    EXPECT_TRUE(LogCapture::has(std::string("locked ") + rig.pm->getParamInfos()[12].name));
    rig.pm->receiveCom("unlock Parameter", "12");
    EXPECT_FALSE(locked(12));

    // Empty, non-numeric, negative, one-past-the-end and overflowing indices lock nothing.
    const std::string ignored[] = {"", "abc", "-3", std::to_string(N), "99999999999999999999"};
    for (const std::string& t : ignored) rig.pm->receiveCom("lock Parameter", t.c_str());
    // Subjects are compared case-sensitively, so "lock parameter" is ignored.
    rig.pm->receiveCom("lock parameter", "13"); // subjects compare exactly
    for (int32_t i = 0; i < N; ++i) ASSERT_FALSE(locked(i)) << i;
}

TEST(ParaManServices, FindsModulesAndParametersByName)
{
    Rig rig;
    const int32_t tpar = rig.tp->getModuleIndex();
    // Modules are found by their long names; the search starts at the last hit yet still finds
    // earlier modules.
    EXPECT_EQ(rig.pm->findModule("Test Params"), tpar);
    EXPECT_EQ(rig.pm->findModule("Lfo1"), rig.src->getModuleIndex());
    EXPECT_EQ(rig.pm->findModule("Test Params"), tpar) << "found again from the last hit";
    EXPECT_EQ(rig.pm->findModule("Nope"), -1);
    // "Current" answers the module set by setCurrentModule, while "Selected" follows the
    // SelectModule parameter once it is set.
    rig.pm->setCurrentModule(2);
    EXPECT_EQ(rig.pm->findModule("Current"), 2);
    EXPECT_EQ(rig.pm->findModule("Selected"), 2);
    rig.pm->setParam(rig.core(k_coreSelectModule), 5.0f, 44100.0f, true);
    EXPECT_EQ(rig.pm->findModule("Selected"), 5);

    // Parameters are found by their long names within one module; "Integer" appears twice to show
    // repeated lookups give the same answer.
    const char* names[] = {"Integer", "Float", "Smoothed", "Wrapped", "Text", "Binary", "Integer"};
    for (const char* n : names) {
        const int32_t found = rig.pm->findParameter(tpar, n);
        ASSERT_GE(found, 0) << n;
        EXPECT_STREQ(rig.pm->getParamInfos()[found].name, n);
        EXPECT_EQ(rig.pm->getParamInfos()[found].moduleID, tpar);
    }
    EXPECT_EQ(rig.pm->findParameter(tpar, "Gain"), -1);
    EXPECT_EQ(rig.pm->findParameter(999, "Integer"), -1);
}

TEST(ParaManServices, UsageCountsSetAndClearTheUsageBits)
{
    Rig rig;
    uint32_t* words = rig.pb()->modUsage;
    const int32_t modU1 = rig.pm->getFirstParameterIndex(), modU2 = modU1 + 1;
    // A recount sets the usage words to their base state before each check.
    rig.pm->updateModSourceUsage(false);
    ASSERT_EQ(words[0], 0x3F800000u);

    // Uses are counted: two uses and one release leave source 5 in use, setting bit 4 of word 0,
    // and the last release clears it.
    rig.pm->countModSourceUse(5, true);
    rig.pm->countModSourceUse(5, true);
    rig.pm->countModSourceUse(5, false);
    EXPECT_EQ(words[0], 0x3F800000u | (1u << 4));
    EXPECT_EQ(rig.pm->getUsageCount(5), 1);
    rig.pm->countModSourceUse(5, false);
    EXPECT_EQ(words[0], 0x3F800000u);
    EXPECT_EQ(rig.value(modU1), 1.0f);

    // Marking source 30 sets bit 6 of word 1, and releases from countModSourceUse do not clear a
    // marked source.
    rig.pm->markModSourceUsed(30);
    EXPECT_EQ(words[1], 0x3F800040u);
    rig.pm->countModSourceUse(30, false);
    rig.pm->countModSourceUse(30, false);
    EXPECT_EQ(words[1], 0x3F800040u);
    EXPECT_GT(rig.value(modU2), 1.0f);

    // Sources 0, 65 and -1 lie outside the counted range and change nothing.
    for (int32_t s : {0, 65, -1}) {
        rig.pm->countModSourceUse(s, true);
        rig.pm->markModSourceUsed(s);
    }
    EXPECT_EQ(words[0], 0x3F800000u);
    EXPECT_EQ(words[1], 0x3F800040u);

    // A source selector in a running module counts its source.
    const int32_t src = rig.id("TPar", "Src");
    rig.pm->setParam(src, 1.0f, 44100.0f, true);
    EXPECT_EQ(rig.pm->getUsageCount(1), 1);
    EXPECT_EQ(words[0] & 1u, 1u);
    rig.pm->setParam(src, 0.0f, 44100.0f, true);
    EXPECT_EQ(rig.pm->getUsageCount(1), 0);
    EXPECT_EQ(words[1], 0x3F800040u) << "always-used sources survive a recount";
}

struct Recorder : QV_ParameterChangeListener
{
    std::vector<std::pair<int32_t, float>> got;
    void parameterChanged(int32_t id, float v) override { got.push_back({id, v}); }
};

TEST(ParaManServices, MetersReportChangesOnEveryFourthBlock)
{
    Rig rig;
    Recorder rec;
    rig.pm->setMeterListener(&rec);
    // Each call returns samples gathered since the last report; the fourth 512-sample call reaches
    // 2048, reports and starts again from 0.
    EXPECT_EQ(rig.pm->pollMeters(512), 512);
    EXPECT_EQ(rig.pm->pollMeters(512), 1024);
    EXPECT_EQ(rig.pm->pollMeters(512), 1536);
    EXPECT_TRUE(rec.got.empty());
    EXPECT_EQ(rig.pm->pollMeters(512), 0);
    // The first report lists every meter that differs from 0, so it is cleared before the real
    // check.
    rec.got.clear(); // the first round reports whatever differs from 0

    rig.pm->setCpuLoad(12.5f);
    rig.owner.display[k_displayOutputPeak] = -3.0f;
    for (int k = 0; k < 3; ++k) rig.pm->pollMeters(512);
    EXPECT_TRUE(rec.got.empty());
    rig.pm->pollMeters(512);
    // Only meters that changed are reported, output peak before CPU load.
    const std::vector<std::pair<int32_t, float>> expected = {{rig.core(k_coreOutPeak), -3.0f},
                                                             {rig.core(k_coreCpuLoad), 12.5f}};
    EXPECT_EQ(rec.got, expected);
    for (int k = 0; k < 4; ++k) rig.pm->pollMeters(512);
    EXPECT_EQ(rec.got.size(), 2u) << "unchanged meters are not reported again";
    // A 5000-sample call takes out two lots of 2048, leaving 904.
    EXPECT_EQ(rig.pm->pollMeters(5000), 5000 - 4096);
}

TEST(ParaManServices, SelectingAModuleSendsMessage82Once)
{
    Rig rig;
    MsgListener listener;
    listener.setHost(&rig.owner.objectHost());
    // Selecting the already-selected module again sends no second message; the process block's
    // version follows the selection.
    rig.pm->selectModule(3, false);
    rig.pm->selectModule(3, false);
    EXPECT_EQ(listener.count(k_msgModuleSelected), 1);
    EXPECT_EQ(rig.pb()->version, 3);
    EXPECT_EQ(rig.pm->getSelectedModule(), 3);

    // A selection that arrives as a message is taken over without being sent again.
    listener.sendMessage(0, k_msgModuleSelected, 4, nullptr);
    EXPECT_EQ(rig.pm->getSelectedModule(), 4);
    EXPECT_EQ(rig.pb()->version, 4);
    EXPECT_EQ(listener.count(k_msgModuleSelected), 1) << "the message is not sent again";
    rig.pm->selectModule(4, true);
    EXPECT_EQ(listener.count(k_msgModuleSelected), 1);
    listener.setHost(nullptr);
}

TEST(ParaManServices, XYAxesOffsetTheirTargetsStorage)
{
    // Built with arguments 2, 1 and 0, which put the XY records ahead of ModU1.
    Rig rig(2, 1, 0);
    const params_Info* infos = rig.pm->getParamInfos();
    const int32_t first = rig.pm->getFirstParameterIndex();
    // Axes X1, Y1, then per axis: target, right/up, left/down; ModU1 follows.
    EXPECT_STREQ(infos[first].shortName, "X_1");
    EXPECT_STREQ(infos[first + 2].name, "XY1 TargetX1");
    EXPECT_STREQ(infos[first + 3].name, "XY1 Right1");
    EXPECT_STREQ(infos[first + 4].shortName, "MR11");
    EXPECT_STREQ(infos[first + 5].name, "XY1 TargetY1");
    EXPECT_STREQ(infos[first + 6].name, "XY1 Up1");
    EXPECT_STREQ(infos[first + 8].shortName, "ModU1");
    EXPECT_EQ(rig.pm->getFirstFloatTableParam(), first + 2);
    EXPECT_EQ(infos[first + 2].maxValue, static_cast<float>(rig.pm->getNumParams() - 1));

    const int32_t smo = rig.id("TPar", "Smo");
    // Pointing the first X target at Smo makes the X axis move Smo's storage while its reported
    // value stays unchanged.
    rig.pm->setParam(first + 2, static_cast<float>(smo), 44100.0f, true);
    ASSERT_EQ(rig.pm->getXYTarget(0, 0)->target, smo);
    EXPECT_EQ(infos[first + 3].maxValue, 100.0f);
    rig.pm->setParam(first, 50.0f, 44100.0f, true);
    rig.step();
    // Axis 50 gives 50 plus 50 times 50 percent, so storage reads 75.
    EXPECT_FLOAT_EQ(rig.tp->p()->smo, 75.0f); // 50 + 50 * 50% up
    EXPECT_EQ(rig.value(smo), 50.0f);
    rig.pm->setParam(first, -50.0f, 44100.0f, true);
    rig.step();
    EXPECT_FLOAT_EQ(rig.tp->p()->smo, 25.0f); // down depth -50
    rig.pm->setParam(first, 100.0f, 44100.0f, true);
    rig.step();
    // At axis 100 the offset would pass the range, so storage is clamped to 100.
    EXPECT_EQ(rig.tp->p()->smo, 100.0f) << "modulated storage stays inside the range";

    // Only float parameters can be targets.
    rig.pm->setParam(first + 5, static_cast<float>(rig.id("TPar", "Int")), 44100.0f, true);
    EXPECT_EQ(rig.pm->getXYTarget(1, 0)->target, -1);
    EXPECT_EQ(rig.value(first + 5), -1.0f);
}

TEST(ParaManServices, MatrixSlotsAreNamedAndRefuseBadTargets)
{
    // Built with arguments 0, 0 and 1, which put one matrix slot of five records after ModU1 and
    // ModU2.
    Rig rig(0, 0, 1);
    const params_Info* infos = rig.pm->getParamInfos();
    const int32_t first = rig.pm->getFirstParameterIndex() + 2; // after ModU1, ModU2
    const char* expected[][2] = {{"MMT1", "Matrix1 Target"},
                                 {"MMS1", "Matrix1 Source"},
                                 {"MMD1", "Matrix1 Depth"},
                                 {"MMVS1", "Matrix1 ViaSrc"},
                                 {"MMVD1", "Matrix1 Via"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(infos[first + i].shortName, expected[i][0]);
        EXPECT_STREQ(infos[first + i].name, expected[i][1]);
    }
    EXPECT_STREQ(infos[first + 5].shortName, "SBase");
    // The source record ranges over every source, 0 to M minus one.
    EXPECT_EQ(infos[first + 1].maxValue, static_cast<float>(rig.pm->getNumModSourcesTotal() - 1));

    const int32_t rebuilds = rig.owner.matrixRebuilds;
    // An integer target is refused, reads -1, and still causes one matrix rebuild.
    rig.pm->setParam(first, static_cast<float>(rig.id("TPar", "Int")), 44100.0f, true);
    EXPECT_EQ(rig.value(first), -1.0f) << "an integer parameter is no matrix target";
    EXPECT_EQ(rig.owner.matrixRebuilds, rebuilds + 1);
}

// ============================================================================
// Threads
// ============================================================================

TEST(ParaManQueue, KeepsOrderAndRefusesWhenFull)
{
    auto q = std::make_unique<QV_ParamSetQueue>();
    QV_ParamSetQueue::Item item{};
    EXPECT_TRUE(q->empty());
    EXPECT_FALSE(q->pop(item));
    // Pushes up to the capacity succeed, the next is refused, and pops return items in push order.
    for (uint32_t i = 0; i < QV_ParamSetQueue::k_capacity; ++i)
        ASSERT_TRUE(q->push({static_cast<int32_t>(i), 0.0f, 0.0f, false}));
    EXPECT_FALSE(q->push({-1, 0.0f, 0.0f, false}));
    for (uint32_t i = 0; i < QV_ParamSetQueue::k_capacity; ++i) {
        ASSERT_TRUE(q->pop(item));
        ASSERT_EQ(item.paramID, static_cast<int32_t>(i));
    }
    EXPECT_TRUE(q->empty());
}

TEST(ParaManConcurrency, QueueDeliversEveryItemOfEveryProducerInOrder)
{
    auto q = std::make_unique<QV_ParamSetQueue>();
    // The producer's number travels in paramID and its sequence number in value, so the consumer
    // can check each producer's order.
    constexpr int kProducers = 4, kItems = 20000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i)
                while (!q->push({p, static_cast<float>(i), 0.0f, false})) std::this_thread::yield();
        });
    std::vector<int> next(kProducers, 0);
    int received = 0;
    QV_ParamSetQueue::Item item{};
    while (received < kProducers * kItems) {
        if (!q->pop(item)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(static_cast<int>(item.value), next[static_cast<size_t>(item.paramID)]);
        ++next[static_cast<size_t>(item.paramID)];
        ++received;
    }
    for (std::thread& t : producers) t.join();
    EXPECT_TRUE(q->empty());
}

TEST(ParaManConcurrency, EditorSetsRaceTheProcessStepWithoutLoss)
{
    Rig rig;
    const int32_t smo = rig.id("TPar", "Smo"), flt = rig.id("TPar", "Flt");
    std::atomic<bool> stop{false};
    constexpr int kRounds = 3000;

    // Steps and host sets run on this thread while the editor thread sets Smo, so sets race the
    // process step; its last set of Flt, 0.5, comes after stop.
    std::thread audio([&] {
        int k = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            rig.step();
            // Host automation arrives on the audio thread too.
            rig.pm->setParam(flt, static_cast<float>((k++ % 200) - 100) * 0.01f, 44100.0f, false);
            std::this_thread::sleep_for(std::chrono::microseconds(20)); // a render cadence
        }
        rig.pm->setParam(flt, 0.5f, 44100.0f, false);
    });
    std::thread editor([&] {
        for (int k = 0; k < kRounds; ++k) {
            // Each reported value must stay inside Smo's range of 0 to 100 while the audio thread
            // steps.
            rig.pm->setParam(smo, static_cast<float>(k % 100), 44100.0f, false);
            const float v = rig.pm->getParameterValue(smo, false);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 100.0f);
        }
        rig.pm->setParam(smo, 42.0f, 44100.0f, false);
        stop.store(true);
    });
    editor.join();
    audio.join();

    // 60 steps cover a full 50-step ramp, so both last sets have landed in storage.
    for (int k = 0; k < 60; ++k) rig.step();
    EXPECT_EQ(rig.value(smo), 42.0f);
    EXPECT_EQ(rig.tp->p()->smo, 42.0f);
    EXPECT_EQ(rig.tp->p()->f, 0.5f);
    // No set was dropped, and the queue holds each ramping slot at most once and is empty at the
    // end.
    EXPECT_EQ(rig.pm->getDroppedSets(), 0u);
    // The queue still holds each ramping slot at most once.
    const QV_ParamMemory* mem = rig.pm->getParamMemory();
    EXPECT_LE(mem->queueLength, rig.pm->getNumSmoothed());
    EXPECT_EQ(mem->queueLength, 0);
}

// The audio thread never waits to end the ramps: while another thread holds
// the manager, that thread ends them as it lets go.
TEST(ParaManConcurrency, RampsEndedOnTheAudioThreadEndWhenTheHolderLetsGo)
{
    // Exposes the manager's tryAcquire and release so the test can hold it from another thread.
    struct HeldParaMan : QV_ParaMan
    {
        using QV_ParaMan::QV_ParaMan;
        bool hold() { return tryAcquire(); }
        void letGo() { release(); }
    };
    PMOwner owner;
    auto* pm = new HeldParaMan(&owner, 0, 0, 0);
    owner.addModule(pm);
    owner.addModule(new TestParamModule(&owner));
    owner.build();
    pm->buildParameterTable(owner.getProcessBlock());
    const int32_t smo = owner.findParameter("TPar", "Smo");
    const auto step = [&] {
        QV_CircuitEntry e{};
        e.module = pm;
        int32_t s = 0, n = 4;
        pm->getProcessFunction(owner.getProcessBlock())(&s, &n, &e, owner.getProcessBlock());
    };
    const auto stored = [&] { return *static_cast<float*>(pm->getParameterValuePointer(smo)); };
    pm->setParam(smo, 0.0f, 44100.0f, true);
    pm->setParam(smo, 10.0f, 44100.0f, false);

    // The phases order the two threads: the main thread takes the manager only after the audio
    // thread's first step, and asks for endRamps only while holding it.
    std::atomic<int> phase{0}; // 1: the audio thread has stepped; 2: end asked; 3: it returned
    std::thread audio([&] {
        step(); // the thread that runs the step is the audio thread
        phase.store(1);
        while (phase.load() != 2) std::this_thread::yield();
        pm->endRamps();
        phase.store(3);
    });
    while (phase.load() != 1) std::this_thread::yield();
    // The main thread now holds the manager, so the audio thread's endRamps must return without
    // waiting.
    const bool held = pm->hold();
    EXPECT_TRUE(held);
    phase.store(2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (phase.load() != 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    const bool returned = phase.load() == 3;
    EXPECT_TRUE(returned) << "the audio thread waited for the manager";
    // One step of 10 / 50 has run, and endRamps changed nothing while the manager was held.
    EXPECT_NEAR(stored(), 0.2f, 1e-4f) << "nothing changed under the holder";
    if (held) pm->letGo();
    audio.join();
    // Letting go ends the ramps that endRamps asked for, so storage reaches the target of 10 and
    // the queue is empty.
    EXPECT_EQ(stored(), 10.0f);
    EXPECT_EQ(pm->getParamMemory()->queueLength, 0);
}

} // namespace
