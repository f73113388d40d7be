// The VST2 effect, driven by the fake host through the binary record only:
// edition from the library file name, host parameter indices, MIDI bytes,
// time information, chunks and the project-load rule, speaker arrangements.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "editions/EQ_AudioMan.h"
#include "engine/QV_InstanceRecs.h"
#include "host/vst2/QV_VST_base.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"
#include "support/host/FakeVst2Host.h"
#include "support/host/ProgramSeven.h"

// Tests the VST2 effect by loading it through FakeVst2Host and checking the record, the dispatcher
// answers and what reaches the engine. SetUp installs test hooks for the library path and the
// clock as function pointers on QV_VST_base, and TearDown removes them along with any engine
// factory. A test that needs to see inside the engine must call setEngineFactory(&makeSpy) before
// host.load. Each effect's engine is then a SpyEngine reachable through g_spy. The spy records
// MIDI calls, transport snapshots, the MXCSR value, input pointers and state-load modes, and
// forwards most calls to EQ_AudioMan so the effect still works normally.
extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

using namespace qvst2;

namespace {

// Edition codes used in the tests. QVEQ is passed as the default, and the cases expect
// editionFromName to refine it to RID9 for an R9 tag or to DEZE, with the instrument flag set, for
// a KT tag.
constexpr int32_t k_QVEQ = qvFourCC('Q', 'V', 'E', 'Q');
constexpr int32_t k_RID9 = qvFourCC('R', 'I', 'D', '9');
constexpr int32_t k_DEZE = qvFourCC('D', 'E', 'Z', 'E');

// The path the effect reads through libraryPath(). Tests assign it before host.load because the
// edition, name and folder are taken from it when the effect is constructed. SetUp resets it
// because earlier tests change it.
std::string g_libraryPath = "/usr/lib/vst/Vellumcrest.so";
std::string libraryPath() { return g_libraryPath; }

// Fake millisecond clock read through testClock. It is never reset between tests, so only the
// amount a test adds matters. That amount decides whether a restore falls inside the first-second
// window of the project-load rule.
uint32_t g_now = 50000;
uint32_t testClock() { return g_now; }

// An edition engine that records what the effect hands it.
struct MidiCall
{
    // For "cc" records the fields are reused: type holds the controller number, v1 holds the value
    // and offset holds the timestamp. The defaulted == lets whole vectors be compared with
    // EXPECT_EQ.
    std::string what;
    int32_t type, channel;
    float v1, v2;
    int32_t offset;
    bool operator==(const MidiCall&) const = default;
};

// Copy of the process block's timing fields, taken on every processBlock call.
struct Transport
{
    double tempo, songPosition, lastHostPosition;
    float quartersPerBar;
    int32_t blockSize;
};

// Every override except handleMidiController records what it received and then forwards to
// EQ_AudioMan, so the effect's output and state stay those of the real engine.
class SpyEngine : public EQ_AudioMan
{
public:
    explicit SpyEngine(int32_t code) : EQ_AudioMan(code) {}
    // The MIDI channel arrives as id and is stored in the channel slot, so expected rows read
    // {"event", kind, channel, v1, v2, offset}.
    void receiveMidiEvent(int32_t type, int32_t id, float v1, float v2, int32_t offset) override
    {
        calls.push_back({"event", type, id, v1, v2, offset});
        EQ_AudioMan::receiveMidiEvent(type, id, v1, v2, offset);
    }
    // Recorded only, never forwarded. The timestamp is narrowed to int32 so it can be compared
    // with the sample offset the host sent.
    void handleMidiController(int32_t channel, int32_t controller, int32_t value, uint32_t timestamp) override
    {
        calls.push_back({"cc", controller, channel, float(value), 0.0f, int32_t(timestamp)});
    }
    // Reads the block before the base processes it. The MXCSR is captured here, inside the
    // effect's process call, so the test can compare it with the value after the call returns. The
    // input pointers let the arrangement test check which host buffer feeds each engine input.
    void processBlock() override
    {
        const QV_ProcessBlock* pb = getProcessBlock();
        seen.push_back({pb->tempo, pb->songPosition, pb->lastHostPosition, pb->quartersPerBar, pb->blockSize});
        csr = _mm_getcsr();
        inputs[0] = pb->inputs[0];
        inputs[1] = pb->inputs[1];
        EQ_AudioMan::processBlock();
    }
    // The mode is recorded for every load. The project-load test expects 1 for a whole-state read
    // and 0 for a preset read.
    void setStateInfo(const char* text, int32_t length, int32_t mode) override
    {
        modes.push_back(mode);
        EQ_AudioMan::setStateInfo(text, length, mode);
    }
    std::vector<MidiCall> calls;
    std::vector<Transport> seen;
    std::vector<int32_t> modes; // of every state load
    const float* inputs[2] = {};
    unsigned int csr = 0;
};

// Points at the engine of the most recently constructed effect. The test never deletes it, and
// TearDown only clears the pointer.
SpyEngine* g_spy = nullptr;
// Each call overwrites g_spy, so with several effects alive it always refers to the newest one.
QV_AudioMan* makeSpy(int32_t code) { return g_spy = new SpyEngine(code); }

class Vst2Effect : public ::testing::Test
{
protected:
    // Restores the default file name and installs the hooks before each test, so every effect
    // built in the test sees the test's path and clock.
    void SetUp() override
    {
        g_libraryPath = "/usr/lib/vst/Vellumcrest.so";
        QV_VST_base::setLibraryPathSource(&libraryPath);
        QV_VST_base::setClockSource(&testClock);
    }
    // Removing the factory makes later tests that do not install it get the regular engine. g_spy
    // is cleared so no stale engine pointer survives into the next test.
    void TearDown() override
    {
        QV_VST_base::setLibraryPathSource(nullptr);
        QV_VST_base::setClockSource(nullptr);
        QV_VST_base::setEngineFactory(nullptr);
        g_spy = nullptr;
    }
    // Recovers the C++ object behind the C record that the host holds. engineOf goes one step
    // further, to the engine, for checks the dispatcher cannot answer.
    static QV_VST_base* object(Effect* e) { return static_cast<QV_VST_base*>(AudioEffect::fromEffect(e)); }
    static QV_AudioMan* engineOf(Effect* e) { return object(e)->getAudioMan(); }
};

} // namespace

// ---- edition from the file name ------------------------------------------------------------

TEST(Vst2EditionName, PositionSumOfTheTags)
{
    // T is the file name from its second character on; a tag counts when the
    // positions of its spellings (-1 when absent) add up to 0 or more.
    struct Case
    {
        const char* rest;
        int32_t code;
        bool instrument;
    };
    // The empty rest has no tags, so the default code and a false flag come back unchanged.
    const Case cases[] = {
        {"ellumcrest.so", k_QVEQ, false},
        {"ellumcrestKT.so", k_DEZE, true},
        {"ellumcrestR9.so", k_RID9, false},
        {"KT.so", k_QVEQ, false},   // "KT" as the file name's 2nd character: -1 -1 +0
        {"yKT.so", k_QVEQ, false},  // 3rd character: sum -1
        {"yzKT.so", k_DEZE, true},  // 4th character: sum 0
        {"tKT.so", k_QVEQ, false},  // "xtKT": only "KT" at 1 counts, -1 - 1 + 1
        {"kt_KT.so", k_DEZE, true}, // "kt" at 0 and "KT" at 3: 2
        {"ellumcrestkt.so", k_DEZE, true},
        {"ellumcrestKt.so", k_DEZE, true},
        {"R9.so", k_QVEQ, false},             // 2nd character: -1 + 0
        {"yR9.so", k_RID9, false},            // 3rd character: 0
        {"r9R9.so", k_RID9, false},           // 0 + 2
        {"ellumcrestKT_R9.so", k_RID9, true}, // both: the six-band code, instrument flag kept
        {"", k_QVEQ, false},
    };
    // The flag is reset before every case, so a true result can only come from the call itself.
    for (const Case& c : cases) {
        bool instrument = false;
        EXPECT_EQ(QV_VST_base::editionFromName(c.rest, k_QVEQ, instrument), c.code) << c.rest;
        EXPECT_EQ(instrument, c.instrument) << c.rest;
    }
    // When RID9 is passed as the default, a KT tag does not replace it. Refinement depends on the
    // default passed in.
    bool instrument = false;
    EXPECT_EQ(QV_VST_base::editionFromName("ellumcrestKT.so", k_RID9, instrument), k_RID9)
        << "only the default code is refined";
}

TEST_F(Vst2Effect, RecordCarriesTheEditionOfTheFileName)
{
    struct Case
    {
        const char* path;
        int32_t code;
        bool synth;
        int32_t inputs;
        int32_t outputs;
    };
    const Case cases[] = {
        {"/home/u/.vst/Vellumcrest.so", k_QVEQ, false, 2, 2},
        {"/home/u/.vst/VellumcrestR9.so", k_RID9, false, 2, 2},
        {"/home/u/.vst/VellumcrestKT.so", k_DEZE, true, 2, 2},
        // A folder holding ".so" in its name is not mistaken for the extension.
        {"/home/u/.sounds/VellumcrestR9.so", k_RID9, false, 2, 2},
        {"/opt/x.so.d/VellumcrestKT_2io.so", k_DEZE, true, 2, 2},
    };
    // Each case builds a fresh host and effect, because the path is read only when the effect is
    // loaded.
    for (const Case& c : cases) {
        g_libraryPath = c.path;
        FakeVst2Host host;
        Effect* e = host.load(&VSTPluginMain);
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->uniqueId, c.code) << c.path;
        EXPECT_EQ((e->flags & k_flagIsSynth) != 0, c.synth) << c.path;
        EXPECT_EQ(host.dispatch(k_effGetPlugCategory), c.synth ? k_categorySynth : k_categoryEffect) << c.path;
        EXPECT_EQ(engineOf(e)->getPluginInfo()->isInstrument, c.code == k_DEZE) << c.path;
        // Replacing processing and program chunks are required for every edition, whatever the
        // file name.
        EXPECT_EQ(e->flags & (k_flagCanReplacing | k_flagProgramChunks), k_flagCanReplacing | k_flagProgramChunks);
        EXPECT_NE(e->flags & k_flagHasEditor, 0) << "the effect declares its editor";
        EXPECT_EQ(e->numInputs, c.inputs);
        EXPECT_EQ(e->numOutputs, c.outputs);
        EXPECT_GT(e->numParams, 0);
        EXPECT_EQ(e->numPrograms, 1);
        EXPECT_EQ(e->initialDelay, engineOf(e)->getPluginInfo()->reportedLatency);
        // Forced stereo follows the "_2io" marker in the path. Even so, every case here reports 2
        // inputs and 2 outputs.
        EXPECT_EQ(object(e)->isForcedStereo(), std::strstr(c.path, "_2io") != nullptr);
        char folder[256];
        object(e)->getDllPath(folder, sizeof folder);
        // The folder ends at the last slash and includes it. For example
        // "/opt/x.so.d/VellumcrestKT_2io.so" gives "/opt/x.so.d/", so ".so" inside a folder name
        // has no effect.
        EXPECT_EQ(std::string(folder), std::string(c.path).substr(0, std::strrchr(c.path, '/') - c.path + 1));
    }
}

TEST_F(Vst2Effect, IdentityTextsAndHostName)
{
    g_libraryPath = "/x/VellumcrestR9.so";
    FakeVst2Host host;
    host.productString = "Ardour";
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    // The effect name is the file name without its folder and ".so" extension.
    EXPECT_EQ(host.text(k_effGetEffectName), "VellumcrestR9");
    EXPECT_EQ(host.text(k_effGetVendorString), "tessik");
    EXPECT_EQ(host.text(k_effGetProductString), "Vellumcrest");
    // The host's product string reaches the engine as its host name.
    EXPECT_STREQ(engineOf(e)->getHostName(), "Ardour");
    EXPECT_STREQ(engineOf(e)->getApiName(), "VST2");
    EXPECT_EQ(host.dispatch(k_effGetVstVersion), 2400);
    EXPECT_EQ(host.dispatch(k_effGetVendorVersion), engineOf(e)->getPluginInfo()->version);

    const char* yes[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                         "2in2out",          "plugAsChannelInsert", "plugAsSend"};
    for (const char* t : yes) EXPECT_EQ(host.dispatch(k_effCanDo, 0, 0, const_cast<char*>(t)), 1) << t;
    // The match is exact: the plural "receiveVstMidiEvents" and the empty string are answered with
    // -1, not 0.
    const char* no[] = {"bypass", "receiveVstMidiEvents", "sendVstEvents", ""};
    for (const char* t : no) EXPECT_EQ(host.dispatch(k_effCanDo, 0, 0, const_cast<char*>(t)), -1) << t;
}

// A host callback that reports version 0 makes the entry point return null instead of a record.
TEST_F(Vst2Effect, EntryRefusesAHostWithoutVersion)
{
    FakeVst2Host host;
    host.version = 0;
    EXPECT_EQ(host.load(&VSTPluginMain), nullptr);
    // "main" run as a program receives argc where the callback belongs.
    EXPECT_EQ(VSTPluginMain(reinterpret_cast<HostCallback>(intptr_t(1))), nullptr);
}

// ---- parameters ----------------------------------------------------------------------------------------

TEST_F(Vst2Effect, HostIndicesBelowTenThousandArePublishedAboveDirect)
{
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    QV_AudioMan* engine = engineOf(e);
    // The published count is what the host sees as numParams. Indices from 10000 up reach the
    // direct numbering, which getNumAllParameters counts.
    ASSERT_EQ(e->numParams, engine->getNumParameters(true));
    ASSERT_GT(e->numParams, 3);

    // Published index 3 and direct index 3 (10003) name different records.
    const params_Info* published = engine->getParameterInfo(3, true);
    const params_Info* direct = engine->getParameterInfo(3, false);
    ASSERT_NE(published, nullptr);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(published->ParamID, direct->ParamID) << "choose an index where the numberings differ";

    // Complex and meter kinds are skipped because they are not checked as a linear range.
    for (const auto& [hostIndex, info] : {std::pair{3, published}, std::pair{10003, direct}}) {
        if (paramKind(info->type) == k_complex || paramKind(info->type) == k_meter) continue;
        host.setParameter(hostIndex, 0.25f);
        const float plain = engine->getParameterValue(info->ParamID, false);
        // Worked example: with min 0, max 10 and 0.25 from the host, the plain value is 2.5. An
        // int parameter rounds that to floor(3.0) = 3. The read-back is then (3-0)/10 = 0.3, which
        // is why it is compared with the plain value and not with 0.25.
        float expected = info->minValue + (info->maxValue - info->minValue) * 0.25f;
        if (paramKind(info->type) == k_int) expected = std::floor(expected + 0.5f);
        EXPECT_NEAR(plain, expected, 1e-4f) << hostIndex;
        if (info->maxValue != info->minValue) {
            EXPECT_NEAR(host.getParameter(hostIndex), (plain - info->minValue) / (info->maxValue - info->minValue),
                        1e-6f);
        }
        // Parameter names must contain ": " and fit the 23 characters that fit in a 24-byte host
        // buffer.
        const std::string name = host.text(k_effGetParamName, hostIndex);
        EXPECT_NE(name.find(": "), std::string::npos) << name;
        EXPECT_LE(name.size(), 23u) << name;
    }
    EXPECT_EQ(host.text(k_effGetParamLabel, 3), "unit");
    EXPECT_EQ(host.dispatch(k_effCanBeAutomated, 0), 1);
}

TEST_F(Vst2Effect, BadHostIndicesAreIgnored)
{
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    const int32_t all = engineOf(e)->getNumAllParameters();
    // The list covers -1, one past the published range, the gap just below 10000, one past the
    // direct range, and both int32 extremes. Each must read 0.0 and give empty texts, and
    // setParameter must change nothing.
    for (int32_t bad : {-1, e->numParams, 9999, 10000 + all, 10000 + all + 7, INT32_MAX, INT32_MIN}) {
        host.setParameter(bad, 0.7f);
        EXPECT_EQ(host.getParameter(bad), 0.0f) << bad;
        EXPECT_EQ(host.text(k_effGetParamName, bad), "") << bad;
        EXPECT_EQ(host.text(k_effGetParamDisplay, bad), "") << bad;
    }
}

TEST_F(Vst2Effect, DisplayShowsValueNamesOrTwoDecimals)
{
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    QV_AudioMan* engine = engineOf(e);
    bool sawNamed = false, sawNumber = false;
    // The loop stops early once both a named value and a number have been seen. Only a number is
    // required, because no named int parameter may exist.
    for (int32_t i = 0; i < e->numParams && !(sawNamed && sawNumber); ++i) {
        const params_Info* info = engine->getParameterInfo(i, true);
        const std::string shown = host.text(k_effGetParamDisplay, i);
        EXPECT_LT(shown.size(), 24u);
        const char* names = nullptr;
        const int32_t count = engine->getParameterValueNames(info->ParamID, &names, false);
        const float offset = engine->getParameterValue(info->ParamID, false) - info->minValue;
        if (paramKind(info->type) == k_int && names && offset >= 0 && offset < count) {
            // Value names sit in 32-byte slots indexed by the offset from the minimum. For
            // example, min 1 and value 3 give offset 2, so the text starts at names+64 and is cut
            // to 23 characters.
            EXPECT_EQ(shown, std::string(names + 32 * int(offset)).substr(0, 23));
            sawNamed = true;
        } else if (paramKind(info->type) == k_float) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%.2f", double(engine->getParameterValue(info->ParamID, false)));
            EXPECT_EQ(shown, expected);
            sawNumber = true;
        }
    }
    EXPECT_TRUE(sawNumber);
}

TEST_F(Vst2Effect, EngineParameterReportUpdatesTheEngineNotTheHost)
{
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    const size_t before = host.automations.size();
    // Kind 1 is a parameter report from the engine. Whether the index is valid, negative or huge,
    // no host automation call results; unknown kind 9 is ignored as well.
    object(e)->audioManCallback(1, 3, nullptr);
    object(e)->audioManCallback(1, -5, nullptr); // no such parameter
    object(e)->audioManCallback(1, 1 << 30, nullptr);
    object(e)->audioManCallback(9, 0, nullptr); // unknown kind
    EXPECT_EQ(host.automations.size(), before);

    // A program change reported by the engine names the program after its preset.
    char name[] = "Custom";
    host.dispatch(k_effSetProgramName, 0, 0, name);
    // Kind 2 replaces the host-set name "Custom" with the preset's name "initialize".
    object(e)->audioManCallback(2, 0, nullptr);
    EXPECT_EQ(host.text(k_effGetProgramName), "initialize");

    const int32_t io = host.ioChangedCalls;
    // Kind 3 carries a latency. It becomes initialDelay and triggers exactly one ioChanged call to
    // the host.
    object(e)->audioManCallback(3, 77, nullptr);
    EXPECT_EQ(e->initialDelay, 77);
    EXPECT_EQ(host.ioChangedCalls, io + 1);
}

// ---- MIDI -----------------------------------------------------------------------------------------------

TEST_F(Vst2Effect, MidiBytesBecomeEngineEvents)
{
    // The factory must be installed before load so the effect's engine is the spy.
    QV_VST_base::setEngineFactory(&makeSpy);
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(g_spy, nullptr);

    struct Case
    {
        FakeVst2Host::Midi in;
        std::vector<MidiCall> out;
    };
    // The status high nibble selects the kind and the low nibble the channel. Pitch bend is
    // (msb<<7|lsb)-8192 over 8192: 0xE0 0,64 gives 8192-8192 = 0, 0,0 gives -1, and 127,127 gives
    // 8191/8192. Pressures scale 127 to 1.0. Note off always carries velocity 0.
    const Case cases[] = {
        {{0x80, 60, 99, 5}, {{"event", 0, 0, 60.0f, 0.0f, 5}}},    // note off: velocity 0
        {{0x92, 61, 100, 6}, {{"event", 0, 2, 61.0f, 100.0f, 6}}}, // note on
        {{0x93, 62, 0, 0}, {{"event", 0, 3, 62.0f, 0.0f, 0}}},     // note on, velocity 0
        {{0xA1, 64, 127, 1}, {{"event", 4, 1, 64.0f, 1.0f, 1}}},   // polyphonic pressure
        {{0xB3, 7, 100, 9}, {{"cc", 7, 3, 100.0f, 0.0f, 9}}},      // controller: channel 3, #7, 100
        {{0xC0, 7, 0, 0}, {}},                                     // program change: queued for the timer
        {{0xDF, 127, 0, 2}, {{"event", 4, 15, -1.0f, 1.0f, 2}}},   // channel pressure
        {{0xE0, 0, 64, 3}, {{"event", 2, 0, 0.0f, 0.0f, 3}}},      // pitch bend centre
        {{0xE1, 0, 0, 3}, {{"event", 2, 1, 0.0f, -1.0f, 3}}},      // lowest
        {{0xE1, 127, 127, 3}, {{"event", 2, 1, 0.0f, 8191.0f / 8192.0f, 3}}},
        {{0xF0, 1, 2, 0}, {}},                                         // system message: dropped
        {{0x90, 0xFF, 0xFF, 0}, {{"event", 0, 0, 127.0f, 127.0f, 0}}}, // data bytes keep 7 bits
        {{0xB0, 64, 127, -4}, {{"cc", 64, 0, 127.0f, 0.0f, 0}}},       // negative offset clamps
    };
    for (const Case& c : cases) {
        g_spy->calls.clear();
        // The effect answers 1 for every list, including messages it drops or queues.
        EXPECT_EQ(host.sendMidi({c.in}), 1);
        EXPECT_EQ(g_spy->calls, c.out) << std::hex << int(c.in.status);
    }
    // The queued program, once applied off the audio thread, names the host's program.
    qvst2test::ProgramSeven seven(g_spy);
    ASSERT_TRUE(seven.placed());
    EXPECT_EQ(host.sendMidi({{0xC0, 7, 0, 0}}), 1);
    // Applies the queued program directly. The wait loop allows up to 6000 × 10 ms = 60 s in case
    // the engine's timer applies it instead.
    g_spy->applyQueuedMidiProgram();
    // (The engine's own timer may have taken it first: then it reports shortly.)
    for (int i = 0; i < 6000 && host.text(k_effGetProgramName) != "0:7 Program Seven"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(host.text(k_effGetProgramName), "0:7 Program Seven");
    seven.restore();

    // A sysex record and a null slot in the list are skipped.
    g_spy->calls.clear();
    SysexEvent sysex{};
    sysex.type = k_eventSysex;
    sysex.byteSize = sizeof sysex;
    // The buffer holds the Events header plus two pointer slots, zero-filled, so the second slot
    // is a null pointer.
    std::vector<char> list(sizeof(Events) + 2 * sizeof(Event*), 0);
    auto* events = reinterpret_cast<Events*>(list.data());
    events->numEvents = 2;
    events->events[0] = reinterpret_cast<Event*>(&sysex);
    events->events[1] = nullptr;
    EXPECT_EQ(host.dispatch(k_effProcessEvents, 0, 0, events), 1);
    EXPECT_TRUE(g_spy->calls.empty());
}

// ---- time information --------------------------------------------------------------------------------------

TEST_F(Vst2Effect, TimeInformationAbsentAndSixEight)
{
    QV_VST_base::setEngineFactory(&makeSpy);
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    // This first block has no time information from the host, so the engine must see the defaults.
    host.start(48000.0f, 256);
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.0f)), out(2, std::vector<float>(256, 0.0f));

    // Captured before process so the test can check that the effect restores the host's MXCSR
    // after its call.
    const unsigned int before = _mm_getcsr();
    host.process(in, out);
    EXPECT_EQ(g_spy->csr & 0x8040u, 0x8040u) << "denormals flushed during the call";
    EXPECT_EQ(_mm_getcsr(), before) << "and the host's control word restored after it";
    ASSERT_EQ(g_spy->seen.size(), 1u);
    // The value is the mask of time-info flags the effect last requested from the host.
    EXPECT_EQ(host.timeRequests.back(), 0x2e00);
    EXPECT_DOUBLE_EQ(g_spy->seen[0].tempo, 120.0);
    EXPECT_FLOAT_EQ(g_spy->seen[0].quartersPerBar, 4.0f);
    EXPECT_DOUBLE_EQ(g_spy->seen[0].songPosition, 0.0);
    // The block size follows the length of the buffers passed, not a fixed number.
    EXPECT_EQ(g_spy->seen[0].blockSize, 256);

    host.provideTime = true;
    host.time = {};
    host.time.ppqPos = 12.5;
    host.time.tempo = 90.0;
    host.time.barStartPos = 12.0;
    host.time.timeSigNumerator = 6;
    host.time.timeSigDenominator = 8;
    host.time.flags = k_timePpqPosValid | k_timeTempoValid | k_timeBarsValid | k_timeTimeSigValid |
                      k_timeTransportPlaying | k_timeTransportChanged;
    in.assign(2, std::vector<float>(100, 0.0f));
    out.assign(2, std::vector<float>(100, 0.0f));
    host.process(in, out);
    ASSERT_EQ(g_spy->seen.size(), 2u);
    EXPECT_DOUBLE_EQ(g_spy->seen[1].tempo, 90.0);
    // Quarters per bar is numerator × 4 / denominator, so 6 × 4 / 8 = 3.
    EXPECT_FLOAT_EQ(g_spy->seen[1].quartersPerBar, 3.0f);
    EXPECT_DOUBLE_EQ(g_spy->seen[1].songPosition, 12.5);
    EXPECT_EQ(g_spy->seen[1].blockSize, 100);
    EXPECT_DOUBLE_EQ(engineOf(e)->getProcessBlock()->lastHostPosition, 12.0) << "the bar start is kept as last";

    // A host that answers without marking the fields valid, or with a zero
    // time signature, leaves the defaults in place.
    host.time.flags = 0;
    // With a zero denominator the quarters-per-bar division is not used, and the default of 4
    // comes back.
    host.time.timeSigDenominator = 0;
    host.process(in, out);
    EXPECT_DOUBLE_EQ(g_spy->seen[2].tempo, 120.0);
    EXPECT_FLOAT_EQ(g_spy->seen[2].quartersPerBar, 4.0f);
    EXPECT_DOUBLE_EQ(g_spy->seen[2].songPosition, 0.0);
}

// ---- chunks ----------------------------------------------------------------------------------------------

namespace {

// Produces deterministic noise. The seed restarts at 12345 on every call, so two instances get
// identical input. seed>>9 is a 23-bit value; subtracting 2^22 and dividing by 2^23 keeps samples
// in [-0.5, 0.5). The output is left then right for each block, so 8 blocks give 4096 samples.
std::vector<float> render(FakeVst2Host& host, int blocks)
{
    std::vector<float> all;
    uint32_t seed = 12345;
    for (int b = 0; b < blocks; ++b) {
        std::vector<std::vector<float>> in(2, std::vector<float>(256)), out(2, std::vector<float>(256, 0.0f));
        for (int i = 0; i < 256; ++i) {
            seed = seed * 1664525u + 1013904223u;
            in[0][size_t(i)] = in[1][size_t(i)] = float(int32_t(seed >> 9) - (1 << 22)) / float(1 << 23);
        }
        host.process(in, out);
        all.insert(all.end(), out[0].begin(), out[0].end());
        all.insert(all.end(), out[1].begin(), out[1].end());
    }
    return all;
}

} // namespace

TEST_F(Vst2Effect, ChunkRoundTripRestoresValuesNameAndOutput)
{
    g_libraryPath = "/x/VellumcrestR9.so";
    std::vector<char> chunk;
    std::vector<float> before;
    std::vector<float> values;
    {
        FakeVst2Host host;
        Effect* e = host.load(&VSTPluginMain);
        ASSERT_NE(e, nullptr);
        host.start();
        // Normalized values follow (i×37)%100/100; for example, index 3 gets 0.11. The values are
        // read back afterwards because int parameters round what was set.
        for (int32_t i = 0; i < e->numParams; ++i) host.setParameter(i, float((i * 37) % 100) / 100.0f);
        char name[] = "My Song";
        host.dispatch(k_effSetProgramName, 0, 0, name);
        for (int32_t i = 0; i < e->numParams; ++i) values.push_back(host.getParameter(i));
        chunk = host.getChunk();
        ASSERT_GT(chunk.size(), 16u);
        // The header is the 13 bytes "#pgm=" + "My Song" + "\n", placed ahead of the state.
        EXPECT_EQ(std::string(chunk.data(), 13), "#pgm=My Song\n");
        // Suspending and resuming before rendering gives both instances the same starting point
        // for the audio comparison.
        host.dispatch(k_effMainsChanged, 0, 0);
        host.dispatch(k_effMainsChanged, 0, 1);
        before = render(host, 8);
    }
    // The clock advances before the second load, so the restore happens at the construction time.
    // It is that effect's first chunk, read as the whole state.
    g_now += 5000;
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    host.start();
    EXPECT_EQ(host.setChunk(chunk), 1);
    EXPECT_EQ(host.text(k_effGetProgramName), "My Song");
    for (int32_t i = 0; i < e->numParams; ++i) EXPECT_FLOAT_EQ(host.getParameter(i), values[size_t(i)]) << i;
    host.dispatch(k_effMainsChanged, 0, 0);
    host.dispatch(k_effMainsChanged, 0, 1);
    EXPECT_EQ(render(host, 8), before) << "the restored state renders the same audio";

    // A program chunk carries no name header.
    const std::vector<char> program = host.getChunk(true);
    ASSERT_FALSE(program.empty());
    EXPECT_NE(std::string(program.data(), 5), "#pgm=");
}

TEST_F(Vst2Effect, ChunkNameIsReadOnlyInsideTheChunk)
{
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    // This chunk has no header, so it can follow a hand-made header in the cases below.
    const std::vector<char> state = host.getChunk(true);

    // Header name without a line end: the name stops at the chunk's end.
    std::vector<char> cut = {'#', 'p', 'g', 'm', '=', 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    EXPECT_EQ(host.setChunk(cut), 1);
    EXPECT_EQ(host.text(k_effGetProgramName), "ABCDEFG");

    // A 30-character name keeps its first 23; a "\r\n" line end is not part of it.
    std::string text = "#pgm=" + std::string(30, 'n') + "\r\n";
    text.append(state.begin(), state.end());
    EXPECT_EQ(host.setChunk(std::vector<char>(text.begin(), text.end())), 1);
    EXPECT_EQ(host.text(k_effGetProgramName), std::string(23, 'n'));

    // Without the header the name stays.
    EXPECT_EQ(host.setChunk(state), 1);
    EXPECT_EQ(host.text(k_effGetProgramName), std::string(23, 'n'));

    // Too short or no data: accepted, nothing read.
    EXPECT_EQ(host.setChunk({'#', 'p', 'g', 'm', '=', 'x', 'y', 'z'}), 1);
    EXPECT_EQ(host.dispatch(k_effSetChunk, 0, 100, nullptr), 1);
    EXPECT_EQ(host.text(k_effGetProgramName), std::string(23, 'n'));
}

// A chunk is the project's load (read as a whole state, mode 1) only as the
// effect's first, before its first rendered block or within a second of its
// construction, resumed or not; a later one (a host's preset) is read as a
// preset (mode 0), also by an effect that has not rendered since its load.
TEST_F(Vst2Effect, OnlyTheFirstChunkBeforeRenderingOrInTheFirstSecondIsTheProjectsLoad)
{
    // The state comes from a separate effect made before the factory is set, so that effect runs
    // the regular engine.
    std::vector<char> state;
    {
        FakeVst2Host host;
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        state = host.getChunk();
    }
    QV_VST_base::setEngineFactory(&makeSpy);
    struct Case
    {
        bool resumed;
        bool rendered;      // one block before the restore
        bool restoredFirst; // the state restored once before, at construction
        uint32_t after;     // milliseconds from construction to the restore
        bool inSong;
    } cases[] = {{false, false, false, 60000, true}, {true, false, false, 60000, true},
                 {true, true, false, 999, true},     {true, true, false, 1000, false},
                 {true, false, true, 0, false},      {false, false, true, 60000, false}};
    for (const Case& c : cases) {
        const std::string label = std::string(c.resumed ? "resumed" : "never resumed") +
                                  (c.rendered ? ", rendered" : "") + (c.restoredFirst ? ", restored before" : "") +
                                  ", after " + std::to_string(c.after) + " ms";
        FakeVst2Host host;
        Effect* e = host.load(&VSTPluginMain);
        ASSERT_NE(e, nullptr);
        if (c.resumed) host.start(48000.0f, 256);
        if (c.rendered) {
            std::vector<std::vector<float>> in(2, std::vector<float>(256)), out(2, std::vector<float>(256));
            host.process(in, out);
        }
        // This first restore takes the project-load role. Its mode is cleared below so only the
        // second restore is checked.
        if (c.restoredFirst) host.setChunk(state);
        g_now += c.after;
        g_spy->modes.clear();
        host.setChunk(state);
        EXPECT_EQ(g_spy->modes, std::vector<int32_t>{c.inSong ? 1 : 0}) << label;
        // inSong is checked only without an earlier restore, because that restore has already set
        // it.
        if (!c.restoredFirst) {
            EXPECT_EQ(engineOf(e)->getPluginInfo()->inSong, c.inSong) << label;
        }
    }
}

// ---- speaker arrangements ------------------------------------------------------------------------------------

TEST(Vst2Arrangements, TypeByChannelCount)
{
    const int32_t expected[] = {0, 1, 7, 11, 14, 15, 21, 23, 27, 27, 27, 28};
    // Channel counts 1 to 12 index the table at n-1. Counts 0 and 13 fall outside it and give the
    // user-defined type.
    for (int32_t n = 1; n <= 12; ++n) EXPECT_EQ(QV_VST_base::arrangementTypeForChannels(n), expected[n - 1]) << n;
    EXPECT_EQ(QV_VST_base::arrangementTypeForChannels(0), k_arrUserDefined);
    EXPECT_EQ(QV_VST_base::arrangementTypeForChannels(13), k_arrUserDefined);
}

TEST_F(Vst2Effect, SpeakerArrangementsAcceptedRefusedAndUsed)
{
    QV_VST_base::setEngineFactory(&makeSpy);
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    host.start();

    // The arrangement is allocated through AudioEffect and freed after each case with
    // deallocateArrangement.
    auto make = [](int32_t channels, int32_t type) {
        SpeakerArrangement* a = nullptr;
        AudioEffect::allocateArrangement(&a, channels);
        a->type = type;
        return a;
    };
    struct Case
    {
        int32_t in, out;
        qvst2::IntPtr accepted;
        int32_t inAfter, outAfter;
    };
    // The refused case after the mono one expects 2/2, so a refusal leaves stereo, not the
    // previous mono arrangement.
    const Case cases[] = {
        {2, 2, 1, 2, 2},
        {1, 1, 1, 1, 1}, // mono both ways
        {6, 2, 0, 2, 2}, // more inputs than the buses hold: refused, stereo kept
        {2, 8, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SpeakerArrangement* in = make(c.in, QV_VST_base::arrangementTypeForChannels(c.in));
        SpeakerArrangement* out = make(c.out, QV_VST_base::arrangementTypeForChannels(c.out));
        EXPECT_EQ(host.dispatch(k_effSetSpeakerArrangement, 0, reinterpret_cast<qvst2::IntPtr>(in), out), c.accepted)
            << c.in << "/" << c.out;
        SpeakerArrangement* gotIn = nullptr;
        SpeakerArrangement* gotOut = nullptr;
        EXPECT_EQ(host.dispatch(k_effGetSpeakerArrangement, 0, reinterpret_cast<qvst2::IntPtr>(&gotIn), &gotOut), 1);
        ASSERT_NE(gotIn, nullptr);
        ASSERT_NE(gotOut, nullptr);
        EXPECT_EQ(gotIn->numChannels, c.inAfter);
        EXPECT_EQ(gotOut->numChannels, c.outAfter);
        EXPECT_EQ(gotIn->type, QV_VST_base::arrangementTypeForChannels(c.inAfter));
        AudioEffect::deallocateArrangement(&in);
        AudioEffect::deallocateArrangement(&out);

        // Render with exactly the declared channel arrays; a mono input
        // feeds both engine inputs.
        std::vector<std::vector<float>> ins(size_t(e->numInputs), std::vector<float>(64, 0.0f));
        std::vector<std::vector<float>> outs(size_t(e->numOutputs), std::vector<float>(64, 0.0f));
        host.process(ins, outs);
        EXPECT_EQ(g_spy->inputs[0], ins[0].data());
        // With one input channel, both engine inputs point at the same host buffer.
        EXPECT_EQ(g_spy->inputs[1], c.inAfter == 1 ? ins[0].data() : ins[1].data());
    }
    // A null arrangement is refused with 0.
    EXPECT_EQ(host.dispatch(k_effSetSpeakerArrangement, 0, 0, nullptr), 0);
}

TEST_F(Vst2Effect, PinProperties)
{
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    PinProperties pin{};
    EXPECT_EQ(host.dispatch(k_effGetInputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Vellumcrest-In1");
    EXPECT_STREQ(pin.shortLabel, "Vellum1");
    EXPECT_EQ(pin.flags, 3);
    EXPECT_EQ(host.dispatch(k_effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Vellumcrest-Out1");
    EXPECT_STREQ(pin.shortLabel, "Vellum1");
    // Input index 2 and output index -1 are refused with 0; only the stereo pins answer.
    EXPECT_EQ(host.dispatch(k_effGetInputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(host.dispatch(k_effGetOutputProperties, -1, 0, &pin), 0);
}

TEST_F(Vst2Effect, ProgramNameKeepsTwentyThreeCharacters)
{
    FakeVst2Host host;
    Effect* e = host.load(&VSTPluginMain);
    ASSERT_NE(e, nullptr);
    // A new effect's program name is the preset name "initialize".
    EXPECT_EQ(host.text(k_effGetProgramName), "initialize");
    std::string name(30, 'p');
    host.dispatch(k_effSetProgramName, 0, 0, name.data());
    // A 30-character name is cut to 23, and the indexed query returns the same name.
    EXPECT_EQ(host.text(k_effGetProgramName), std::string(23, 'p'));
    EXPECT_EQ(host.text(k_effGetProgramNameIndexed), std::string(23, 'p'));
    host.dispatch(k_effSetProgram, 0, 5);
    EXPECT_EQ(host.dispatch(k_effGetProgram), 5);
}
