// The engine object: construction, initialisation layout, instance records,
// timer thread and destruction, state hand-over, parameter services.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_ObjectHost.h"
#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_InterComObject.h"
#include "module/QV_CircuitObject.h"
#include "params/QV_ParaMan.h"
#include "files/QV_Filesystem.h"
#include "files/QV_VirtualFile.h"
#include "support/TestModules.h"
#include "support/HeldFile.h"
#include "support/LogCapture.h"

namespace {

// A plain engine whose modules come from the test fixtures.
class TestEngine : public QV_AudioMan
{
public:
    using Builder = std::function<void(TestEngine&)>;

    // Code 0 leaves the edition code unset; any other code is set at once, which the record tests
    // use to share or fill instance records. The base gets 6 and 0, which appear as B and M in the
    // memory-size formula checked below.
    explicit TestEngine(int32_t code = 0, Builder build = {}, QV_ObjectHost* host = nullptr)
        : QV_AudioMan(host, 6, 0), builder(std::move(build))
    {
        if (code != 0) setEditionCode(code);
    }

    // The base modules come first. A builder then replaces only the fixture's own set, and in that
    // case params and gain stay null.
    void createModules() override
    {
        QV_AudioMan::createModules();
        if (builder) {
            builder(*this);
            return;
        }
        // The default set: the test parameter module, a gain module and a source module with 2
        // modulation buffers, which the size test counts on.
        params = new TestParamModule(this);
        addModule(params);
        gain = new TestGainModule(this, "Gain1: GainOne");
        addModule(gain);
        addModule(new TestModSourceModule(this, "Src1: Source1", 2));
    }

    // Expose protected members of the base for the layout test.
    void* rawMemory() const { return processMemory; }
    float* carry() const { return carryBase; }
    // Answers -1 for an unknown pair, so callers can ASSERT_GE on the result.
    int32_t paramId(const char* module, const char* parameter)
    {
        const params_Info* p = findParameter(module, parameter);
        return p ? p->ParamID : -1;
    }

    Builder builder;
    TestParamModule* params = nullptr;
    TestGainModule* gain = nullptr;
};

// Records what reaches the parameter interface.
class RecordingInterface : public QV_ParameterInterface
{
public:
    // Stands in for the parameter interface. Sets and states are recorded, not applied, so the
    // manager's own values stay at their defaults, which the rounding test relies on.
    explicit RecordingInterface(QV_ModuleOwner* owner) : QV_ParameterInterface(owner, "Rec: Recorder") {}
    int32_t getVoiceDataSize() override { return 0; }
    int32_t getParameterDataSize() override { return 0; }
    void setParameter(int32_t id, float value, float, bool) override { sets.push_back({id, value}); }
    void setParameterValueComplex(int32_t, const void*, int32_t) override {}
    // The text is kept in the member, so the pointer stays valid until the next call. The size has
    // no terminator: header "bb:" gives "bb:state", 8.
    char* getState(int32_t* size, int32_t, const char* header) override
    {
        text = std::string(header ? header : "") + "state";
        if (size) *size = static_cast<int32_t>(text.size());
        return text.data();
    }
    // Exactly length bytes are copied, so the text need not be terminated.
    void setState(const char* t, int32_t length, int32_t mode) override
    {
        applied.emplace_back(t, static_cast<size_t>(length));
        modes.push_back(mode);
    }
    // An empty chunk: size 0 and no data.
    void* getParameterChunk(int32_t* size) override
    {
        if (size) *size = 0;
        return nullptr;
    }
    void setParameterChunk(const void*) override {}

    struct Set
    {
        int32_t id;
        float value;
    };
    std::vector<Set> sets;
    std::vector<std::string> applied;
    std::vector<int32_t> modes;
    std::string text;
};

// The debug log is reset before capture, so only lines written by action are returned.
std::string captureLog(const std::function<void()>& action)
{
    QV_STD::debugLogReset();
    qv_test::LogCapture log;
    action();
    return log.text();
}

// True only when the whole range [p, p + bytes) lies in [base, base + size). With base 0x1000 and
// size 64, p 0x1030 with 16 bytes ends exactly at 0x1040 and passes; with 17 bytes it fails.
bool within(const void* p, size_t bytes, const void* base, size_t size)
{
    const auto* b = static_cast<const char*>(base);
    const auto* q = static_cast<const char*>(p);
    return q >= b && q + bytes <= b + size;
}

// An address is 16-byte aligned when its low four bits are zero.
bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

} // namespace

// ---------------------------------------------------------------------------
// Construction and initialisation
// ---------------------------------------------------------------------------

TEST(AudioManInit, ConstructionDefaultsAndOwnHost)
{
    // No host is given, so the engine makes its own, named "AudioHost", and uses it as its host.
    TestEngine e;
    ASSERT_NE(e.getObjectHost(), nullptr);
    EXPECT_STREQ(e.getObjectHost()->getName(), "AudioHost");
    EXPECT_EQ(e.getHost(), e.getObjectHost());
    EXPECT_STREQ(e.getName(), "AudioMan");
    const QV_PluginInfo* info = e.getPluginInfo();
    EXPECT_STREQ(info->title, "QV_Plugin");
    EXPECT_STREQ(info->makerCode, "tessik");
    EXPECT_STREQ(info->componentName, "QV_PluginComponent");
    EXPECT_EQ(info->numChannels, 2);
    EXPECT_EQ(info->reportedLatency, 16);
    EXPECT_EQ(info->version, 0);
    EXPECT_STREQ(e.getHostName(), "unknown");
    EXPECT_STREQ(e.getApiName(), "unknown");
    EXPECT_EQ(e.getRenderMode(), -1);
    EXPECT_EQ(e.getCurrentPage(), -1);
    // There is no process block until initialize runs.
    EXPECT_EQ(e.getProcessBlock(), nullptr);

    // The FFT time buffer starts as a unit impulse.
    float* t = nullptr;
    float* re = nullptr;
    float* im = nullptr;
    // The FFT buffers exist before initialisation; the imaginary part starts 1024 floats after the
    // real part.
    e.getFFTBuffers(&t, &re, &im);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[1], 0.0f);
    EXPECT_EQ(im, re + 1024);
}

TEST(AudioManInit, GivenHostIsUsedAndNotDeleted)
{
    // The outer host is declared first, so it outlives the engine built on it.
    QV_ObjectHost host(10, "Outer");
    {
        TestEngine e(0, {}, &host);
        EXPECT_EQ(e.getHost(), &host);
        e.initialize();
        EXPECT_GT(e.getNumModules(), 0);
    }
    // Naming the host after the engine is gone shows the engine did not delete a host it was
    // given.
    EXPECT_STREQ(host.getName(), "Outer"); // still alive and usable
}

TEST(AudioManInit, ProcessingAllocationFollowsTheSizeRuleAndIsAligned)
{
    TestEngine e;
    e.initialize();
    QV_ProcessBlock* pb = e.getProcessBlock();
    ASSERT_NE(pb, nullptr);

    // The counts of all declared buffers and sources, on top of the reserved index 0.
    int32_t buffers = 1;
    int32_t sources = 1;
    for (int32_t i = 0; i < pb->numModules; ++i) {
        buffers += e.getModule(i)->getNumModBuffers();
        sources += e.getModule(i)->getNumModSources();
    }
    EXPECT_GE(buffers, 3); // the fixture's source module has two
    EXPECT_EQ(e.getNumModBuffers(), buffers);
    EXPECT_EQ(e.getNumModSources(), sources);
    EXPECT_EQ(pb->numModBuffers, buffers);
    EXPECT_EQ(pb->numModSources, sources);

    // K is 2, the channel count in the plugin info; B and M are the 6 and 0 the fixture passes to
    // the base.
    const int32_t K = 2, B = 6, M = 0;
    const int32_t S = e.getNumModBuffers();
    const int32_t T = e.getNumIndexedModules();
    EXPECT_GE(T, 1); // the root circuit at least
    const int32_t V = e.getRootCircuit()->getSubtreeVoiceSize();
    const int32_t P = e.getRootCircuit()->getSubtreeParameterSize();
    const int32_t R = static_cast<int32_t>(sizeof(QV_ProcessBlock));
    // With M = 0 the first term is (11 * 2 + 6) * 4 * 64 = 7168 bytes. Then come the process
    // block, 68 bytes per modulation buffer, 12 per indexed module, the voice and parameter sizes
    // of the root circuit's subtree, and 256 spare bytes.
    const int32_t expected = (M + (11 * K + B) * 4) * 64 + R + 68 * S + 8 * T * M + 12 * T + V + P + 256;
    EXPECT_EQ(e.getProcessMemorySize(), expected);

    const size_t size = static_cast<size_t>(e.getProcessMemorySize());
    void* base = e.rawMemory();
    EXPECT_TRUE(aligned16(pb));
    // The block starts at the first 16-byte boundary of the raw memory, so less than 16 bytes are
    // skipped.
    EXPECT_LT(reinterpret_cast<char*>(pb) - static_cast<char*>(base), 16);

    struct Region
    {
        const char* what;
        const void* p;
        size_t bytes;
    };
    // Listed in the order they must appear in memory. Byte sizes: 64 per modulation buffer, carry
    // 3 * 2 * 256 = 1536, audio (2 + 6) * 256 = 2048, aux 4 * 2 * 256 = 2048.
    std::vector<Region> regions = {
        {"process block", pb, sizeof(QV_ProcessBlock)},
        {"mod buffers", pb->modBuffers, static_cast<size_t>(S) * 64},
        {"carry", e.carry(), 3 * K * 256},
        {"audio", pb->audioBuffers, (K + B) * 256u},
        {"aux", pb->auxBuffers, 4 * K * 256},
    };
    const char* last = nullptr;
    for (const Region& r : regions) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(aligned16(r.p));
        EXPECT_TRUE(within(r.p, r.bytes, base, size));
        if (last) {
            // Each region starts at or after the end of the one before, so none overlap.
            EXPECT_GE(static_cast<const char*>(r.p), last); // laid out in order, no overlap
        }
        // After the loop, last marks the end of the aux region, which every parameter block must
        // follow.
        last = static_cast<const char*>(r.p) + r.bytes;
    }
    // Four bytes per modulation buffer; only containment is checked here, not order.
    EXPECT_TRUE(within(pb->modBufferInts, static_cast<size_t>(S) * 4, base, size));

    // Every module's parameter block and voice data lie inside and aligned.
    for (int32_t i = 0; i < pb->numModules; ++i) {
        QV_AudioObject* m = e.getModule(i);
        ASSERT_NE(m, nullptr);
        SCOPED_TRACE(m->getName());
        // Block sizes are counted in floats, hence the factor of 4 bytes.
        if (void* block = m->getParameterBlock()) {
            EXPECT_TRUE(aligned16(block));
            EXPECT_TRUE(within(block, static_cast<size_t>(m->getParameterBlockSize()) * 4, base, size));
            EXPECT_GE(static_cast<const char*>(block), last);
        }
        // Only voice 0's data is checked, for alignment and containment.
        if (float* voice = m->getVoiceData(0)) {
            EXPECT_TRUE(aligned16(voice));
            EXPECT_TRUE(within(voice, static_cast<size_t>(m->getVoiceBlockSize()) * 4, base, size));
        }
    }
}

TEST(AudioManInit, ModuleIndicesAreContiguousAndEntriesFilled)
{
    TestEngine e;
    e.initialize();
    QV_ProcessBlock* pb = e.getProcessBlock();
    const int32_t n = e.getNumModules();
    EXPECT_EQ(n, pb->numModules);
    for (int32_t i = 0; i < n; ++i) {
        const QV_ModuleEntry* entry = e.getModuleEntry(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->moduleIndex, i);
        EXPECT_NE(entry->shortName[0], 0);
        ASSERT_NE(e.getModule(i), nullptr);
        EXPECT_EQ(e.getModule(i)->getModuleIndex(), i);
    }
    // One past the last index and -1 both answer null rather than reading outside the table.
    EXPECT_EQ(e.getModuleEntry(n), nullptr);
    EXPECT_EQ(e.getModuleEntry(-1), nullptr);
    EXPECT_EQ(e.getModule(n), nullptr);

    // The manager's own modules and the fixture's modules all resolve by their short names.
    for (const char* name : {"main", "PCore", "iCom", "TPar", "Gain1", "Src1"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(e.findModuleIndex(name), 0);
    }
    // Set-up state after initialisation.
    EXPECT_EQ(e.getInitState(), 2);
    EXPECT_EQ(pb->tempo, 120.0);
    EXPECT_EQ(pb->quartersPerBar, 4.0f);
    EXPECT_EQ(pb->preference4, 2);
    EXPECT_EQ(pb->midiChainHead, e.nextReceiver);
    EXPECT_NE(e.getMessenger(), nullptr);
    EXPECT_NE(e.getStopWatch(), nullptr);
    EXPECT_TRUE(e.isTimerRunning());
    // Without a replacement, the parameter interface is the engine's own ParaMan.
    EXPECT_EQ(e.getParaMan(), static_cast<QV_ParaMan*>(e.getParameterInterface()));
    // The count exceeds the fixture module's own, because the manager's modules add parameters
    // too.
    EXPECT_GT(e.getNumAllParameters(), TestParamModule::k_count);
}

// ---------------------------------------------------------------------------
// Instance records
// ---------------------------------------------------------------------------

TEST(AudioManRecords, EnginesOfOneCodeShareARecord)
{
    const int32_t code = qvFourCC('T', 'R', 'e', '1');
    auto* a = new TestEngine(code);
    // One engine of a new code makes its record and counts 1.
    EXPECT_EQ(a->getInstanceCount(), 1);
    {
        TestEngine b(code);
        EXPECT_EQ(a->getInstanceCount(), 2);
        // A second engine of the same code reuses that record and raises its count to 2.
        EXPECT_EQ(a->getInstanceRec(), b.getInstanceRec());
        EXPECT_EQ(b.getEditionCode(), code);
    }
    // When b leaves scope, the shared count falls back to 1.
    EXPECT_EQ(a->getInstanceCount(), 1);
    QV_InstanceRec* rec = a->getInstanceRec();
    delete a;
    // The record is still readable after its last engine is deleted: the count is 0 and the code
    // stays set.
    EXPECT_EQ(rec->instanceCount, 0);
    EXPECT_EQ(rec->code, code); // the record stays with its edition
}

TEST(AudioManRecordsDeathTest, ThirtyThirdCodeGetsNoRecord)
{
    // With this style the child process runs the test binary again up to this test, so the table
    // it fills is never seen by the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Run in a child process: filling the table would change it for every
    // later test of this program.
    EXPECT_EXIT(
        {
            int32_t free = 0;
            for (int32_t i = 0; i < QV_InstanceRecs::k_count; ++i)
                if (QV_InstanceRecs::at(i).code == 0) ++free;
            std::vector<TestEngine*> engines;
            for (int32_t i = 0; i < free; ++i)
                engines.push_back(new TestEngine(qvFourCC('X', 'r', 'c', char('A' + i))));
            bool ok = true;
            for (TestEngine* e : engines) ok = ok && e->getInstanceRec() != nullptr;
            {
                TestEngine extra(qvFourCC('Y', 'Y', 'Y', 'Y'));
                ok = ok && extra.getInstanceRec() == nullptr && extra.getInstanceCount() == 0;
                extra.initialize(); // no record: preferences and counts are skipped
                ok = ok && extra.getInitState() == 2;
            }
            for (TestEngine* e : engines) delete e;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Timer thread, latency and destruction
// ---------------------------------------------------------------------------

namespace {

// Collects host callbacks made on the timer thread. The mutex guards calls and the condition
// variable wakes waiters.
struct CallbackLog
{
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, int32_t>> calls;

    // The user pointer given with setHostCallback is read back as the log.
    static void callback(int32_t opcode, int32_t value, void* user)
    {
        auto* self = static_cast<CallbackLog*>(user);
        {
            std::lock_guard<std::mutex> lock(self->m);
            self->calls.emplace_back(opcode, value);
        }
        self->cv.notify_all();
    }
    // Returns false if fewer than count calls have arrived after 10 seconds.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m);
        return calls.size();
    }
};

} // namespace

TEST(AudioManConcurrency, CreateAndDestroyManyEnginesWithTheirTimers)
{
    // Each engine is destroyed with its timer running. Rounds 0, 40, 80, 120 and 160 first wait
    // for the thread's latency report, so both an early and a ticking thread get torn down.
    for (int32_t i = 0; i < 200; ++i) {
        CallbackLog log;
        TestEngine e;
        e.setHostCallback(&CallbackLog::callback, &log);
        // Set before initialize, so the timer has a latency to report once it ticks.
        e.changePlugInLatency(3);
        e.initialize();
        ASSERT_TRUE(e.isTimerRunning());
        // Now and then let the thread reach its ticking loop (it reports the
        // latency there) before the engine goes.
        if (i % 40 == 0) {
            ASSERT_TRUE(log.waitFor(1));
        }
    }
}

TEST(AudioManConcurrency, TimerReportsALatencyChangeOnce)
{
    CallbackLog log;
    TestEngine e;
    e.setHostCallback(&CallbackLog::callback, &log);
    // Made before initialisation, this call is dropped, so the only call expected is the latency
    // report.
    e.callHost(k_hostProgramChanged, 0); // before initialisation: swallowed
    e.changePlugInLatency(7);
    e.initialize();
    ASSERT_TRUE(log.waitFor(1));
    // The sleep gives the timer time to repeat the report if it would.
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // a few more ticks
    // Held while reading calls, since the timer thread may still call in.
    std::lock_guard<std::mutex> lock(log.m);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, k_hostLatencyChanged);
    EXPECT_EQ(log.calls[0].second, 7);
}

namespace {

// Two hosts a wrapper switches between; each callback must get its own
// host's data.
struct HostSide
{
    std::atomic<int32_t> reports{0};
    std::atomic<int32_t> mismatched{0};
};
// Globals, because the callbacks are plain function pointers and cannot capture.
HostSide g_hostA, g_hostB;

// A call counts as a report only when it carries its own host's data; a call paired with the other
// host's data counts as a mismatch.
void reportToA(int32_t, int32_t, void* data) { (data == &g_hostA ? g_hostA.reports : g_hostA.mismatched).fetch_add(1); }

void reportToB(int32_t, int32_t, void* data) { (data == &g_hostB ? g_hostB.reports : g_hostB.mismatched).fetch_add(1); }

} // namespace

TEST(AudioManConcurrency, HostCallbackSetWhileTheTimerReports)
{
    TestEngine e;
    e.initialize();
    ASSERT_TRUE(e.isTimerRunning());
    // Several timer ticks' worth of switches, each with a latency to report,
    // and on until the timer has reported (a busy machine may hold it off).
    const auto start = std::chrono::steady_clock::now();
    const auto reported = [] { return g_hostA.reports.load() + g_hostB.reports.load() > 0; };
    // Runs at least 400 ms, then continues up to 60 s until either host has a report.
    for (int32_t i = 0; std::chrono::steady_clock::now() < start + std::chrono::milliseconds(400) ||
                        (!reported() && std::chrono::steady_clock::now() < start + std::chrono::seconds(60));
         ++i) {
        // Rotates by i % 3: 0 sets host A, 1 sets host B and 2 clears the callback, so the timer
        // may read the pair mid-switch.
        if (i % 3 == 2)
            e.setHostCallback(nullptr, nullptr);
        else if (i % 3 == 1)
            e.setHostCallback(&reportToB, &g_hostB);
        else
            e.setHostCallback(&reportToA, &g_hostA);
        // The latency changes on most rounds, so the timer keeps having something to report.
        e.changePlugInLatency(i % 64);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Cleared before the checks, so no further call arrives while the counters are read.
    e.setHostCallback(nullptr, nullptr);
    // Zero mismatches means the timer never paired one host's function with the other's data.
    EXPECT_EQ(g_hostA.mismatched.load() + g_hostB.mismatched.load(), 0);
    EXPECT_GT(g_hostA.reports.load() + g_hostB.reports.load(), 0);
}

TEST(AudioManConcurrency, EnginesBuiltOnSeveralThreadsKeepCountsExact)
{
    const int32_t code = qvFourCC('T', 'h', 'r', 'd');
    std::vector<std::thread> threads;
    std::atomic<int32_t> failures{0};
    // Four threads each build and destroy ten engines of one code, all sharing one record.
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int32_t i = 0; i < 10; ++i) {
                TestEngine e(code);
                e.initialize();
                // A count below 1 while an engine is alive would mean a lost increment.
                if (e.getInstanceCount() < 1) ++failures;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    QV_InstanceRec* rec = QV_InstanceRecs::find(code);
    ASSERT_NE(rec, nullptr);
    // With all forty engines gone the count is exactly 0, so no increment or decrement was lost.
    EXPECT_EQ(rec->instanceCount, 0);
}

TEST(AudioManTimer, LatencyRulesAndHostNames)
{
    TestEngine e;
    const std::string log = captureLog([&] {
        // The host name given here is logged and moves the engine to latency report mode 3, both
        // checked below.
        e.setHostName("Cubase 12");
        e.setApiName("VST3");
    });
    EXPECT_NE(log.find("HOST 'Cubase 12'"), std::string::npos);
    EXPECT_NE(log.find("Cubase/Nuendo safe reporting activated"), std::string::npos);
    EXPECT_EQ(e.getLatencyReportMode(), 3);
    EXPECT_STREQ(e.getApiName(), "VST3");

    // Long names are cut to the field.
    const std::string longName(300, 'h');
    // A 300-character name is cut to 127 characters.
    e.setHostName(longName.c_str());
    EXPECT_EQ(std::strlen(e.getHostName()), 127u);

    // With audio preference 1 on, a requested latency of 0 is still reported as 16; turning it off
    // reports the given 0.
    e.setAudioPreference(1, 1);
    e.changePlugInLatency(0);
    EXPECT_EQ(e.getPluginInfo()->reportedLatency, 16);
    e.setAudioPreference(1, 0); // recomputes from the last given latency
    EXPECT_EQ(e.getPluginInfo()->reportedLatency, 0);
    // Index 99 lies outside the preference table: the set is ignored and the read answers 0.
    e.setAudioPreference(99, 1); // ignored, no write outside the table
    EXPECT_EQ(e.getAudioPreference(99), 0);
}

TEST(AudioManTimer, DestroyingAnEngineWithoutThreadSaysSo)
{
    // An engine that was never initialised has no timer thread, and its destructor logs that.
    const std::string log = captureLog([] { TestEngine e; });
    EXPECT_NE(log.find("THREAD WAS DEAD"), std::string::npos);
}

TEST(AudioManTimer, RenderModeBroadcastsOnlyOnChange)
{
    TestEngine e;
    e.initialize();
    // Only a change is broadcast: the second set to 1 logs nothing.
    std::string log = captureLog([&] { e.setRenderMode(1); });
    EXPECT_NE(log.find("QV_Message_RenderModeChanged! 1"), std::string::npos);
    log = captureLog([&] { e.setRenderMode(1); });
    EXPECT_EQ(log.find("QV_Message_RenderModeChanged"), std::string::npos);
    EXPECT_EQ(e.getRenderMode(), 1);
}

// ---------------------------------------------------------------------------
// State hand-over
// ---------------------------------------------------------------------------

TEST(AudioManState, PrepareFetchCycleAndItsWarnings)
{
    TestEngine e;
    e.initialize();
    RecordingInterface rec(&e);
    e.setParameterInterface(&rec);

    // A fetch with nothing prepared warns twice and answers null with size 0.
    std::string log = captureLog([&] {
        int32_t size = -1;
        EXPECT_EQ(e.fetchStateInfo(&size), nullptr);
        EXPECT_EQ(size, 0);
    });
    EXPECT_NE(log.find("stateInfoCachePhase not 1 during fetch"), std::string::npos);
    EXPECT_NE(log.find("stateInfoCache was empty during fetchStateInfo"), std::string::npos);

    // prepareStateInfo answers the text length: "a:state" is 7 and "bb:state" is 8. A second
    // prepare before a fetch warns, and its text replaces the first.
    log = captureLog([&] {
        EXPECT_EQ(e.prepareStateInfo("a:"), 7);
        EXPECT_EQ(e.prepareStateInfo("bb:"), 8);
    });
    EXPECT_NE(log.find("stateInfoCachePhase not 0 during prepare"), std::string::npos);
    int32_t size = 0;
    // The fetch hands out the last prepared text, "bb:state".
    const char* text = e.fetchStateInfo(&size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 8);
    EXPECT_STREQ(text, "bb:state");
}

TEST(AudioManState, SetStateInfoAppliesUnderTheCounterAndReapplyCopies)
{
    TestEngine e;
    e.initialize();
    RecordingInterface rec(&e);
    e.setParameterInterface(&rec);
    // Text and mode pass through unchanged to the interface's setState.
    e.setStateInfo("abc", 3, 2);
    ASSERT_EQ(rec.applied.size(), 1u);
    EXPECT_EQ(rec.applied[0], "abc");
    EXPECT_EQ(rec.modes[0], 2);

    // reapplyState takes the interface's state with no header ("state") and applies it again with
    // mode 1.
    e.reapplyState();
    ASSERT_EQ(rec.applied.size(), 2u);
    EXPECT_EQ(rec.applied[1], "state");
    EXPECT_EQ(rec.modes[1], 1);

    // importStateInfo only writes the deprecation line.
    const std::string log = captureLog([&] { e.importStateInfo(); });
    EXPECT_NE(log.find("Call to deprecated method QV_AudioMan::importStateInfo()"), std::string::npos);
}

TEST(AudioManState, PresetNameDropsKnownExtensions)
{
    TestEngine e;
    e.initialize();
    struct Case
    {
        const char* stored;
        const char* read;
    };
    // ".h2p" and ".fxp" are removed; ".txt" is kept. A stored name that leaves nothing usable,
    // such as ".h2p", "" or "..odd", reads as "initialize".
    const Case cases[] = {
        {"My Sound.h2p", "My Sound"}, {".h2p", "initialize"},   {"", "initialize"},
        {"..odd", "initialize"},      {"Lead.txt", "Lead.txt"}, {"Pad.fxp", "Pad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        e.setPresetName(c.stored);
        char buffer[64] = {};
        e.getPresetName(buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.read);
    }
    // A short buffer gets a cut, terminated name.
    e.setPresetName("Abcdefghij");
    // The buffer is filled with 'x' first, so a missing terminator would show. Five bytes hold
    // "Abcd" plus the terminator.
    char small[5];
    std::memset(small, 'x', sizeof(small));
    e.getPresetName(small, sizeof(small));
    EXPECT_STREQ(small, "Abcd");
}

// ---------------------------------------------------------------------------
// Parameter services
// ---------------------------------------------------------------------------

TEST(AudioManParams, SetParameterRoundsKindsAndSkipsEqualValues)
{
    TestEngine e;
    e.initialize();
    const int32_t intId = e.paramId("TPar", "Int");
    const int32_t fltId = e.paramId("TPar", "Flt");
    const int32_t refId = e.paramId("TPar", "Ref");
    ASSERT_GE(intId, 0);
    ASSERT_GE(fltId, 0);
    ASSERT_GE(refId, 0);
    RecordingInterface rec(&e);
    // From here on, each set lands in rec, which shows the value as the interface receives it.
    e.setParameterInterface(&rec);

    struct Case
    {
        int32_t id;
        float in;
        float passed;
    };
    // Integer kinds ("Int", "Ref") match floor(x + 0.5): 4.5 gives 5, -2.5 gives -2, 2.49 gives 2
    // and 0.6 gives 1. "Flt" passes unchanged.
    const Case cases[] = {
        {intId, 4.5f, 5.0f}, {intId, 2.49f, 2.0f},  {intId, -2.5f, -2.0f}, {intId, 7.5f, 8.0f},
        {refId, 0.6f, 1.0f}, {refId, -2.5f, -2.0f}, {fltId, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        rec.sets.clear();
        e.setParameter(c.id, c.in, false);
        ASSERT_EQ(rec.sets.size(), 1u);
        EXPECT_EQ(rec.sets[0].id, c.id);
        EXPECT_EQ(rec.sets[0].value, c.passed);
        // The engine remembers the id of each parameter it passed on.
        EXPECT_EQ(e.getLastSetParameter(), c.id);
    }

    // The recorder leaves the manager's values alone, so "Int" still holds its
    // default 3 (and "Ref" -1): a value that rounds onto them sends nothing.
    rec.sets.clear();
    const float present = e.getParameterValue(intId, false);
    // 3 + 0.2 rounds to 3, the present value, and -0.7 gives floor(-0.2) = -1, the default of
    // "Ref", so neither is sent.
    e.setParameter(intId, present + 0.2f, false);
    EXPECT_EQ(present, 3.0f);
    e.setParameter(refId, -0.7f, false);
    EXPECT_TRUE(rec.sets.empty());
}

TEST(AudioManParams, MeterIsRefusedAndBadIndicesAreIgnored)
{
    TestEngine e;
    e.initialize();
    RecordingInterface rec(&e);
    e.setParameterInterface(&rec);
    const int32_t meterId = e.paramId("TPar", "Meter");
    ASSERT_GE(meterId, 0);
    // A meter parameter is refused with a log line and never reaches the interface.
    std::string log = captureLog([&] { e.setParameter(meterId, 0.5f, false); });
    EXPECT_NE(log.find("type = k_meter!"), std::string::npos);
    EXPECT_TRUE(rec.sets.empty());

    // Each count is the first invalid index of its numbering.
    const int32_t all = e.getNumAllParameters();
    const int32_t published = e.getNumParameters(true);
    log = captureLog([&] {
        e.setParameter(all, 1.0f, false);
        e.setParameter(-1, 1.0f, false);
        // The published numbering is used here because the last argument is true.
        e.setParameter(published, 1.0f, true);
        e.setParameterNormalized(all + 5, 0.5f, false);
        EXPECT_EQ(e.getParameterInfo(all, false), nullptr);
        EXPECT_EQ(e.getParameterInfo(published, true), nullptr);
        EXPECT_EQ(e.mapPublishedIndex(-3), -1);
        EXPECT_EQ(e.getPublishedIndex(all), -1);
        EXPECT_EQ(e.getModuleParameterData(all), nullptr);
        // An unknown module index answers an empty string, not null.
        EXPECT_STREQ(e.callModule(1000), "");
    });
    // None of the bad calls reached the interface, and at least one logged "out of range".
    EXPECT_TRUE(rec.sets.empty());
    EXPECT_NE(log.find("out of range"), std::string::npos);
}

TEST(AudioManParams, NormalizedAndPublishedIndices)
{
    TestEngine e;
    e.initialize();
    const int32_t fltId = e.paramId("TPar", "Flt");
    ASSERT_GE(fltId, 0);
    // "Flt" spans -1 to 1, so 0.75 maps to -1 + 0.75 * 2 = 0.5.
    e.setParameterNormalized(fltId, 0.75f, false); // -1 .. 1
    EXPECT_FLOAT_EQ(e.getParameterValue(fltId, false), 0.5f);

    // With min == max the value is that bound whatever the position.
    e.setParameterRange("TPar", "Flt", 0.25f, 0.25f, 0.25f);
    // Once min and max are both 0.25, every position yields 0.25.
    e.setParameterNormalized(fltId, 0.9f, false);
    EXPECT_FLOAT_EQ(e.getParameterValue(fltId, false), 0.25f);

    // A published index reaches the parameter it names.
    const int32_t pub = e.getPublishedIndex(fltId);
    ASSERT_GE(pub, 0);
    EXPECT_EQ(e.mapPublishedIndex(pub), fltId);
    EXPECT_EQ(e.getParameterInfo(pub, true), e.getParameterInfo(fltId, false));

    // Complex data: the text block answers its storage, a float answers null.
    EXPECT_NE(e.getModuleParameterData(e.paramId("TPar", "Text")), nullptr);
    EXPECT_EQ(e.getModuleParameterData(fltId), nullptr);

    // The manager's own blocks come by parameter id: the update poll answers
    // the scheduled parameter once, then 0.
    const int32_t upd = e.paramId("PCore", "updCplx");
    e.getParaMan()->scheduleComplexParamNotification(fltId);
    const void* poll = e.getModuleParameterData(upd);
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(*static_cast<const int32_t*>(poll), fltId);
    EXPECT_EQ(*static_cast<const int32_t*>(e.getModuleParameterData(upd)), 0);

    const char* names[8] = {};
    // The "Mode" parameter has three value names; the array holds up to 8.
    EXPECT_EQ(e.getParameterValueNames(e.paramId("TPar", "Mode"), names, false), 3);
}

TEST(AudioManParams, LookupsByNameAndIds)
{
    TestEngine e;
    e.initialize();
    // A module is found by its short name before the colon, by its long name after it, or as
    // "main" for the root circuit.
    EXPECT_EQ(e.findModule("Gain1"), e.gain);
    EXPECT_EQ(e.findModule("GainOne"), e.gain);
    EXPECT_EQ(e.findModule("main"), static_cast<QV_AudioObject*>(e.getRootCircuit()));
    EXPECT_EQ(e.findModule("Nope"), nullptr);
    EXPECT_EQ(e.findModuleOfParameter(e.gain->getModuleIndex()), e.gain);
    // callModule answers the full "short: long" name.
    EXPECT_STREQ(e.callModule(e.gain->getModuleIndex()), "Gain1: GainOne");

    const params_Info* gain = e.findParameter("Gain1", "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->moduleID, e.gain->getModuleIndex());
    // The module index together with the parameter's index inside that module gives back the
    // ParamID; an unknown index gives -1.
    EXPECT_EQ(e.findParameterByIds(gain->moduleID, gain->moduleParamIndex), gain->ParamID);
    EXPECT_EQ(e.findParameterByIds(gain->moduleID, 999), -1);
    EXPECT_EQ(e.findParameter("Gain1", "Nope"), nullptr);
    EXPECT_EQ(e.findParameter("Nope", "Gain"), nullptr);
    EXPECT_NE(e.findParameterByShortName("Wrap"), nullptr);
    // Module entries take the short name only, so the long name finds nothing.
    EXPECT_EQ(e.findModuleEntry("GainOne"), nullptr); // entries are found by short name only
    // A short name exactly eight long never reads past its field.
    EXPECT_EQ(e.findModuleEntry("ABCDEFGHI"), nullptr);
}

TEST(AudioManParams, EditionSetupHelpers)
{
    TestEngine e;
    e.initialize();
    params_Info* flt = e.findParameter("TPar", "Flt");
    ASSERT_NE(flt, nullptr);
    // Bit 0x8 is set first so the test can show that hideParameter clears it along with 0x4, while
    // setting 0x100.
    flt->flags |= 0x8;
    e.hideParameter("TPar", "Flt");
    EXPECT_EQ(flt->flags & 0x4u, 0u);
    EXPECT_EQ(flt->flags & 0x8u, 0u);
    EXPECT_NE(flt->flags & 0x100u, 0u);

    // Setting a publish order sets bit 0x4 again and stores the order.
    e.setParameterPublishOrder("TPar", "Flt", 42);
    EXPECT_NE(flt->flags & 0x4u, 0u);
    EXPECT_EQ(flt->publishOrder, 42u);
    // The maximum of 1 grows by 2 to 3.
    e.extendParameterRange("TPar", "Flt", 2.0f);
    EXPECT_EQ(flt->maxValue, 3.0f);
    e.setParameterDefault("TPar", "Flt", -0.5f);
    EXPECT_EQ(flt->defaultValue, -0.5f);

    // Every parameter of the module is hidden; "Bias" is checked as one of them.
    e.hideModuleParameters("Gain1");
    EXPECT_NE(e.findParameter("Gain1", "Bias")->flags & 0x100u, 0u);

    // Unknown module or parameter names only log; nothing is changed.
    const std::string log = captureLog([&] {
        e.hideParameter("TPar", "Zip");
        e.setParameterPublishOrder("TPar", "Zip", 1);
        e.extendParameterRange("Nope", "Flt", 1.0f);
        e.setParameterDefault("TPar", "Zip", 1.0f);
    });
    EXPECT_NE(log.find("couldn't hide TPar Zip"), std::string::npos);
    EXPECT_NE(log.find("Couldn't find param object TPar Zip"), std::string::npos);
    EXPECT_NE(log.find("Couldn't find param object Nope Flt"), std::string::npos);
}

TEST(AudioManParams, ModSourcesByNameAndAlias)
{
    // The builder replaces the default modules, so the test sees just these four.
    TestEngine e(0, [](TestEngine& t) {
        t.addModule(new TestModSourceModule(&t, "A2: ADSR2"));
        t.addModule(new TestModSourceModule(&t, "E1: Env1"));
        t.addModule(new TestModSourceModule(&t, "KF: KeyFol"));
        t.addModule(new TestParamModule(&t));
    });
    e.initialize();
    const int32_t adsr2 = e.findModSource("ADSR2");
    const int32_t env1 = e.findModSource("Env1");
    ASSERT_GT(adsr2, 0);
    ASSERT_GT(env1, 0);
    struct Case
    {
        const char* name;
        int32_t expected;
    };
    // "Env2" answers ADSR2, "ADSR1" answers Env1 and "KeyFollow" answers KeyFol. Unknown or empty
    // names answer 0, the reserved index, so a failed lookup never names a real source.
    const Case cases[] = {
        {"Env2", adsr2}, {"ADSR1", env1}, {"KeyFollow", e.findModSource("KeyFol")},
        {"Env3", 0},     {"Nothing", 0},  {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.findModSource(c.name), c.expected);
    }
    // KeyFol resolves to a real index, so that case is more than 0 against 0.
    EXPECT_GT(cases[2].expected, 0);
    // Long names are bounded before the alias step.
    const std::string longName(200, 'E');
    // A 200-character name still answers 0.
    EXPECT_EQ(e.findModSource(longName.c_str()), 0);

    // The alias "Env2" is resolved to ADSR2's index, and that index is stored as the default.
    e.setDefaultModSource("TPar", "Src", "Env2");
    EXPECT_EQ(e.findParameter("TPar", "Src")->defaultValue, static_cast<float>(adsr2));
}

TEST(AudioManParams, ModSourceBeforeInitialisationLogs)
{
    TestEngine e;
    // Before initialisation there are no sources yet: the lookup answers 0 and logs why.
    const std::string log = captureLog([&] { EXPECT_EQ(e.findModSource("Env1"), 0); });
    EXPECT_NE(log.find("can't not find modSource Env1 yet"), std::string::npos);
}

TEST(AudioManParams, RandomGeneratorGoldenSequence)
{
    TestEngine e;
    // The multiply-with-carry pair seeded 5687865 / 65107134; the 18th step
    // makes the first word negative, so the later values check the sign
    // handling of its shift.
    const float golden[20] = {0.55820477f,   0.577465057f,  0.575123668f, 0.524858356f, 0.0689083338f,
                              0.858210683f,  0.0596766472f, 0.259600282f, 0.853316188f, 0.418434978f,
                              0.650389671f,  0.312159777f,  0.720266461f, 0.21241951f,  0.418781996f,
                              0.0841434002f, 0.644999623f,  0.987059832f, 0.593795657f, 0.588191271f};
    // Compared exactly, so any change to the generator's arithmetic shows in every later value.
    for (float g : golden) EXPECT_EQ(e.getRandom(0.0f, 1.0f), g);
    // The scaled value stays in [10, 20).
    const float scaled = e.getRandom(10.0f, 20.0f);
    EXPECT_GE(scaled, 10.0f);
    EXPECT_LT(scaled, 20.0f);
}

TEST(AudioManConcurrency, RandomStepsAreNotLostAcrossThreads)
{
    // Every call takes one distinct step: after N calls from several threads
    // the next value equals the (N+1)th value of a single-threaded engine.
    TestEngine shared;
    // Both engines start from the same seed at construction.
    TestEngine single;
    constexpr int32_t perThread = 2000;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int32_t i = 0; i < perThread; ++i) shared.getRandom(0.0f, 1.0f);
        });
    for (std::thread& t : threads) t.join();
    for (int32_t i = 0; i < 4 * perThread; ++i) single.getRandom(0.0f, 1.0f);
    // After 8000 calls on each engine, the 8001st values must match.
    EXPECT_EQ(shared.getRandom(0.0f, 1.0f), single.getRandom(0.0f, 1.0f));
}

TEST(AudioManConcurrency, EachThreadTransformsInItsOwnFFTArea)
{
    TestEngine e;
    // The reference: an impulse at 3 transformed on this thread.
    float* t = nullptr;
    float* re = nullptr;
    float* im = nullptr;
    e.getFFTBuffers(&t, &re, &im);
    std::vector<float> expected;
    // 2048 floats are cleared, then a single impulse is placed at index 3.
    std::memset(t, 0, 2048 * sizeof(float));
    t[3] = 1.0f;
    e.transformFFTBuffer(0);
    // The spectrum from this thread's area becomes the reference.
    expected.assign(re, re + 2048);

    std::atomic<int32_t> mismatches{0};
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < 3; ++k)
        threads.emplace_back([&, k] {
            float* tt = nullptr;
            float* rr = nullptr;
            float* ii = nullptr;
            e.getFFTBuffers(&tt, &rr, &ii);
            // Each thread must get an area of its own; null or the main thread's pointer counts as
            // a mismatch.
            if (!tt || tt == t) {
                ++mismatches;
                return;
            }
            for (int32_t round = 0; round < 50; ++round) {
                std::memset(tt, 0, 2048 * sizeof(float));
                // The multiply by 0 keeps the impulse at 1.0 while the value still depends on k.
                tt[3] = 1.0f + 0.0f * static_cast<float>(k);
                e.transformFFTBuffer(0);
                // Each of the 50 rounds must give the reference byte for byte.
                if (std::memcmp(rr, expected.data(), 2048 * sizeof(float)) != 0) ++mismatches;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(AudioManMessages, AudioPreferenceMessagesFromTheMessenger)
{
    TestEngine e(qvFourCC('T', 'm', 's', 'g'));
    e.initialize();
    QV_InterComObject* com = e.getMessenger();
    ASSERT_NE(com, nullptr);
    // "Nope" matches no preference, so a set only logs the request and the miss.
    std::string log = captureLog([&] { com->receiveComMessage("\\@AudioMan\\#COM_SET_AUDIO_PREF\\+Nope:YES"); });
    EXPECT_NE(log.find("QV_AudioMan received INTERCOM_MESSAGE_SET_AUDIO_PREF Nope:YES"), std::string::npos) << log;
    EXPECT_NE(log.find("didn't find matching preference for \"Nope\""), std::string::npos) << log;

    // A request for an unknown preference logs the same miss.
    log = captureLog([&] { com->receiveComMessage("\\@AudioMan\\#COM_REQUEST_AUDIO_PREF\\+Nope"); });
    EXPECT_NE(log.find("INTERCOM_MESSAGE_REQUEST_AUDIO_PREF but didn't find matching preference"), std::string::npos)
        << log;
}

// ---------------------------------------------------------------------------
// Files: preference loading and presets
// ---------------------------------------------------------------------------

namespace {

// An engine with an edition name, so that it loads what belongs to it.
class NamedEngine : public TestEngine
{
public:
    NamedEngine(int32_t code, const char* pluginName) : TestEngine(code)
    {
        // Up to 31 characters of the name are copied.
        std::strncpy(getPluginInfo()->pluginName, pluginName, 31);
        // The filesystem exists before initialize, so tests can write files an engine will read.
        createFilesystem();
    }
};

// Points the per-user folder root at a fresh temporary folder for one test.
class ScopedFolderRoot
{
public:
    ScopedFolderRoot()
    {
        // Any previous value is saved, so the destructor can restore it.
        if (const char* old = std::getenv("QV_FOLDER_ROOT")) previous = old;
        char pattern[] = "/tmp/qv_engine_XXXXXX";
        // mkdtemp makes a new folder with a unique name in place of XXXXXX.
        folder = mkdtemp(pattern);
        setenv("QV_FOLDER_ROOT", folder.c_str(), 1);
    }
    ~ScopedFolderRoot()
    {
        // A previous value that was empty is unset rather than restored.
        if (previous.empty())
            unsetenv("QV_FOLDER_ROOT");
        else
            setenv("QV_FOLDER_ROOT", previous.c_str(), 1);
        // The error_code keeps a failed removal from throwing in the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

private:
    std::string previous;
    std::string folder;
};

void writeFile(QV_Filesystem& fs, const char* path, const std::string& content)
{
    QV_VirtualFilePtr f = fs.openFile(path, 1);
    // An ASSERT in this void helper returns from the helper only; the calling test goes on.
    ASSERT_FALSE(f->hasError()) << path;
    ASSERT_TRUE(f->prepareWrite());
    ASSERT_EQ(f->write(content.data(), static_cast<int64_t>(content.size())), static_cast<int64_t>(content.size()));
}

} // namespace

TEST(AudioManFiles, PreferenceLoadingFirstAndLaterInstances)
{
    ScopedFolderRoot root;
    const int32_t code = qvFourCC('T', 'f', 'i', 'l');
    NamedEngine first(code, "EngTestPlugA");
    std::string log = captureLog([&] { first.initialize(); });
    EXPECT_NE(log.find("loadPreferences() - EngTestPlugA"), std::string::npos);
    EXPECT_NE(log.find("void QV_AudioMan::createMidiPrograms()"), std::string::npos);
    // The midi assignment path and the midi programs are edition-wide, logged on the first
    // instance of the code.
    EXPECT_NE(log.find("getMidiAssignPath(): /support/com.tessik.EngTestPlugA.midiassign.txt"), std::string::npos);
    // The first instance builds the edition's published order and keeps it in the record.
    EXPECT_EQ(log.find("NO CParamTable in INSTANCE REC"), std::string::npos);
    ASSERT_NE(first.getInstanceRec(), nullptr);
    // The first instance leaves the published order table and the preferences in the record.
    EXPECT_NE(first.getInstanceRec()->customParamTable, nullptr);
    EXPECT_NE(first.getInstanceRec()->preferences, nullptr);

    NamedEngine second(code, "EngTestPlugA");
    log = captureLog([&] { second.initialize(); });
    // A second instance of the same code loads the preferences again but skips the edition-wide
    // items.
    EXPECT_NE(log.find("loadPreferences() - EngTestPlugA"), std::string::npos);
    EXPECT_EQ(log.find("getMidiAssignPath()"), std::string::npos); // edition-wide items load once
    EXPECT_EQ(log.find("createMidiPrograms"), std::string::npos);

    // The engine without edition name loads nothing and says nothing of it.
    TestEngine plain;
    // An engine without an edition name does no file loading at all.
    log = captureLog([&] { plain.initialize(); });
    EXPECT_EQ(log.find("loadPreferences()"), std::string::npos);
}

// The preference file held by another process for longer than the wait while
// the engine starts: the engine's values are then defaults, and asked for
// by an editor (which stores what it gets) it reads the file again first,
// and reports nothing while it still cannot.
TEST(AudioManFiles, AnUnreadPreferenceFileIsNotReportedAsTheUsers)
{
    ScopedFolderRoot root;
    const std::string support = std::string(std::getenv("QV_FOLDER_ROOT")) + "/tessik/Support";
    std::filesystem::create_directories(support);
    const std::string prefs = support + "/com.tessik.EngTestPlugC.Preferences.txt";
    // The file says YES for BaseLatencyBuffer16.
    std::ofstream(prefs) << "V_PROPERTY name='Preference' id='0' value='AudioPrefs:BaseLatencyBuffer16:YES'\n";

    NamedEngine e(qvFourCC('T', 'u', 'n', 'r'), "EngTestPlugC");
    // Held exclusively for up to 60000 ms, longer than the engine's wait, so initialize cannot
    // read it.
    qv_test::HeldFile writer(prefs, qv_test::HeldFile::k_exclusive, 60000);
    ASSERT_TRUE(writer.held());
    e.initialize();
    QV_InterComObject* com = e.getMessenger();
    ASSERT_NE(com, nullptr);
    const char* request = "\\@AudioMan\\#COM_REQUEST_AUDIO_PREF\\+BaseLatencyBuffer16";
    // While the file is still held, the request reports nothing rather than the default NO.
    std::string log = captureLog([&] { com->receiveComMessage(request); });
    EXPECT_NE(log.find("BaseLatencyBuffer16 not reported"), std::string::npos) << log;
    EXPECT_EQ(log.find("BaseLatencyBuffer16:NO"), std::string::npos) << log;

    writer.release();
    // Once released, the file is read again on request and its YES is reported.
    log = captureLog([&] { com->receiveComMessage(request); });
    EXPECT_NE(log.find("BaseLatencyBuffer16:YES"), std::string::npos) << log;
}

TEST(AudioManFiles, PresetFilesByExtension)
{
    ScopedFolderRoot root;
    NamedEngine e(qvFourCC('T', 'p', 'r', 's'), "EngTestPlugB");
    e.initialize();
    ASSERT_NE(e.getFilesystem(), nullptr);
    QV_Filesystem& fs = *e.getFilesystem();
    writeFile(fs, "/patches/one.h2p", "h2p text");
    // In .fxp files, 60 bytes come before the text. A file of only those 60 bytes applies nothing,
    // and neither do the .txt file or the missing file, leaving two states.
    writeFile(fs, "/patches/two.fxp", std::string(60, 'x') + "fxp text");
    writeFile(fs, "/patches/short.fxp", std::string(60, 'y'));
    writeFile(fs, "/patches/other.txt", "ignored");

    RecordingInterface rec(&e);
    e.setParameterInterface(&rec);
    e.loadPreset(QV_String("/patches/one.h2p"));
    e.loadPreset(QV_String("/patches/two.fxp"));
    e.loadPreset(QV_String("/patches/short.fxp"));
    e.loadPreset(QV_String("/patches/other.txt"));
    e.loadPreset(QV_String("/patches/missing.h2p"));
    ASSERT_EQ(rec.applied.size(), 2u);
    EXPECT_EQ(rec.applied[0], "h2p text");
    EXPECT_EQ(rec.applied[1], "fxp text");
    // A preset load passes mode 0.
    EXPECT_EQ(rec.modes[0], 0);
}

TEST(AudioManFiles, DefaultPresetIsLoadedAtInitialisation)
{
    ScopedFolderRoot root;
    const int32_t code = qvFourCC('T', 'd', 'e', 'f');
    {
        // A first engine of the same code and name writes an empty default preset through its
        // filesystem and is destroyed.
        NamedEngine writer(code, "EngTestPlugC");
        writeFile(*writer.getFilesystem(), "/patches/default.h2p", "");
    }
    NamedEngine e(code, "EngTestPlugC");
    // Initialising the second engine loads that default preset; only its log line is checked.
    const std::string log = captureLog([&] { e.initialize(); });
    EXPECT_NE(log.find("void QV_AudioMan::loadPreset()"), std::string::npos);
}
