// MIDI controllers driving parameters through the assignment map, learning,
// pages, MIDI program banks and the bypass delay lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "engine/sampleDelay.h"
#include "files/QV_VirtualFile.h"
#include "module/QV_AudioObject.h"
#include "params/CustomParamTable.h"
#include "params/MidiAssignMap.h"
#include "platform/os/QV_OsFiles.h"
#include "support/HeldFile.h"
#include "support/LogCapture.h"

// Counting hook of the global operator new (test_render_alloc.cpp).
void renderTestCountAllocations(bool on);
// Number of allocations counted while counting is switched on; allocationsOf reads it right after
// switching counting off.
int64_t renderTestAllocations();

namespace {

std::string captureLog(const std::function<void()>& action)
{
    // Resets the engine's debug log, then collects only what action writes while the capture
    // object lives.
    QV_STD::debugLogReset();
    qv_test::LogCapture log;
    action();
    return log.text();
}

// "Knob" with an integer 0 .. 2, a float 0 .. 100 and a float -24 .. 24.
class KnobModule : public QV_AudioObject
{
public:
    explicit KnobModule(QV_ModuleOwner* owner) : QV_AudioObject(owner, "Knob: Knobs")
    {
        // Declares three parameters, matching the three table entries and the three floats of
        // getParameterDataSize.
        setupCounts(k_moduleAudio, 3, 0, 0, 0);
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 3 * sizeof(float); }
    const params_Info* getParameterInfo(int32_t local) override
    {
        // Local indices outside 0..2 have no info, and the caller gets null.
        return local >= 0 && local < 3 ? &table()[local] : nullptr;
    }
    void* getParameterPointer(int32_t local) override
    {
        // Null until the engine has given this module a parameter block, and for any index outside
        // 0..2.
        return parameterBlock && local >= 0 && local < 3 ? static_cast<float*>(parameterBlock) + local : nullptr;
    }
    void process(int32_t, int32_t, QV_CircuitEntry*, QV_ProcessBlock*) override {}

private:
    static const params_Info* table()
    {
        static params_Info t[3];
        // The static initializer of filled runs the table setup once, on the first call; C++ runs
        // it only once even when callers race.
        static const bool filled = [] {
            params_Info r;
            initParamInfo(&r, "Int", "Integer", k_int, 0, 2, 0)->withFlags(k_automatable, &t[0]);
            initParamInfo(&r, "Lin", "Linear", k_float, 0, 100, 0)->withFlags(k_automatable, &t[1]);
            initParamInfo(&r, "Oct", "Octaves", k_float, -24, 24, 0)->withFlags(k_automatable, &t[2]);
            return true;
        }();
        (void)filled;
        return t;
    }
};

class ScopedRoot
{
public:
    ScopedRoot()
    {
        char pattern[] = "/tmp/qv_midictl_XXXXXX";
        // mkdtemp turns the XXXXXX into a unique name and creates the folder; the engine's folders
        // are rooted there through QV_FOLDER_ROOT.
        folder = mkdtemp(pattern);
        setenv("QV_FOLDER_ROOT", folder.c_str(), 1);
    }
    ~ScopedRoot()
    {
        unsetenv("QV_FOLDER_ROOT");
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing from the
        // destructor.
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

// Records parameter (1) and page (0) calls; the timer thread's latency
// reports (3) are left out.
struct HostLog
{
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> recorded;
    static void callback(int32_t opcode, int32_t value, void* user)
    {
        // Opcodes above 1 are ignored, so timer-thread reports never reach recorded.
        if (opcode > 1) return;
        auto* self = static_cast<HostLog*>(user);
        // The callback can come from the timer thread as well as the test thread, so recorded is
        // only touched under mutex.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->recorded.push_back({opcode, value});
    }
    std::vector<std::pair<int32_t, int32_t>> calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy taken under the lock, so callers can inspect it while callbacks continue.
        return recorded;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.clear();
    }
};

class CtlEngine : public QV_AudioMan
{
public:
    CtlEngine(int32_t code, const char* name) : QV_AudioMan(nullptr, 6, 0)
    {
        setEditionCode(code);
        std::strncpy(getPluginInfo()->pluginName, name, 31);
        // The filesystem is created at construction, before initialize, under the root set by
        // ScopedRoot.
        createFilesystem();
    }
    // As an edition does: the timer thread, which stores the map through this
    // engine, ends before this part of the engine goes.
    ~CtlEngine() override { stopTimerThread(); }
    void createModules() override { addModule(new KnobModule(this)); }

    // Global parameter id of a Knob parameter found by its short name; core looks up the engine's
    // own PCore parameters.
    int32_t id(const char* p) { return findParameter("Knob", p)->ParamID; }
    int32_t core(const char* p) { return findParameter("PCore", p)->ParamID; }
    // The map lives in the edition's preferences, reached through the instance record shared by
    // engines of the same edition code.
    MidiAssignMap* map() { return getInstanceRec()->preferences->getMidiAssignMap(); }
    // Adds one assignment on channel 0 under the map's mutex, the lock the editor side takes. Page
    // and bound matter only for page-bound assignments.
    void assign(int32_t param, int32_t cc, int32_t mode, int32_t type, int32_t page = 0, bool bound = false)
    {
        MidiAssignMap* m = map();
        MidiAssign a{};
        a.channel = 0;
        a.controller = static_cast<uint8_t>(cc);
        a.parameter = param;
        a.mode = static_cast<uint8_t>(mode);
        a.page = static_cast<uint8_t>(page);
        a.controllerType = static_cast<uint8_t>(type);
        a.pageBound = bound ? 1 : 0;
        boost::lock_guard<boost::mutex> lock(m->getMutex());
        m->addAssign(a);
    }
    void clearMap()
    {
        MidiAssignMap* m = map();
        boost::lock_guard<boost::mutex> lock(m->getMutex());
        // Setting the count to 0 empties the map while keeping the same map object.
        m->setNumberOfMIDIassigns(0);
    }
    float value(const char* p) { return getParameterValue(id(p), false); }
    int32_t bank() const { return currentBank; }
    int32_t learnCount() const { return numMidiLearnParams; }
};

class MidiControl : public ::testing::Test
{
protected:
    // Polls condition until it holds (the timer thread's stores); the bound
    // only ends a test whose store never comes.
    static bool waitFor(const std::function<bool()>& condition)
    {
        // Polls every 10 ms; the 60 s limit only ends a test whose condition never comes true.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The native path of the edition's map file, once it exists.
    std::string mapFilePath() const
    {
        // Searches the whole temporary root, because the map file's folder and full name are set
        // by the engine.
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.folder))
            if (e.path().filename().string().find(".midiassign.txt") != std::string::npos) return e.path().string();
        return {};
    }
    std::string mapFileText(CtlEngine&) const
    {
        const std::string path = mapFilePath();
        // With no map file the path is empty, the stream fails, and the returned text is empty.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void SetUp() override
    {
        engine = std::make_unique<CtlEngine>(k_code, "CtlPlug");
        // The callback is set before initialize, so calls made during initialization are recorded
        // too.
        engine->setHostCallback(&HostLog::callback, &host);
        engine->initialize();
        // The map belongs to the edition's record, so each test starts from an empty map.
        engine->clearMap();
    }
    void TearDown() override
    {
        // The engine goes first, so its timer thread has stopped before the record it writes
        // through is cleared.
        engine.reset();
        // The edition's record goes with its engine, so that every test (and
        // every repetition of one) starts from a fresh record, not one left
        // from the last: the process keeps 32 of them.
        std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
        if (QV_InstanceRec* rec = QV_InstanceRecs::find(k_code)) {
            rec->clearPrograms();
            delete rec->customParamTable;
            rec->customParamTable = nullptr;
            rec->preferences = nullptr;
            rec->instanceCount = 0;
            // A code of 0 frees the record's slot, so the next SetUp creates a new record for
            // k_code.
            rec->code = 0;
        }
    }

    static constexpr int32_t k_code = qvFourCC('M', 'c', 't', 'a');

    ScopedRoot root;
    HostLog host;
    std::unique_ptr<CtlEngine> engine;
};

} // namespace

TEST_F(MidiControl, EncoderOnIntegerParameterNeedsTenTicksPerStep)
{
    engine->assign(engine->id("Int"), 74, k_assignNormal, k_typeEncoder64);
    // Value 65 on an Encoder64 controller is one tick up; over the 0..2 integer range, nine ticks
    // leave the value at 0.
    for (int i = 0; i < 9; ++i) engine->handleMidiController(0, 74, 65, 0);
    EXPECT_EQ(engine->value("Int"), 0.0f);
    engine->handleMidiController(0, 74, 65, 0);
    // The tenth tick makes one step, and the change is reported to the host as opcode 1 with the
    // parameter's id.
    EXPECT_EQ(engine->value("Int"), 1.0f);
    EXPECT_EQ(engine->getLastSetParameter(), engine->id("Int"));
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().back(), std::make_pair(1, engine->id("Int")));
    // Encoder127: 127 is one step down.
    engine->clearMap();
    engine->assign(engine->id("Int"), 75, k_assignNormal, k_typeEncoder127);
    for (int i = 0; i < 10; ++i) engine->handleMidiController(0, 75, 127, 0);
    // Ten ticks down from the minimum 0 leave the value at 0.
    EXPECT_EQ(engine->value("Int"), 0.0f);
}

TEST_F(MidiControl, AbsoluteControllersAndModes)
{
    struct Case
    {
        const char* param;
        int32_t mode, type, cc, value;
        float start, expected;
    };
    // 7-bit values scale as value * 128 * range / 16128: 63 gives 8064 and so 50; 127 gives 16256,
    // past 16128, and is held at 100. Fine steps 0.01 per tick, so +2 gives 10.02; Octaves adds 12
    // per tick up to the limit 24.
    const Case cases[] = {
        {"Lin", k_assignNormal, k_typeContinuous7bit, 20, 63, 0.0f, 63.0f * 128.0f * 100.0f / 16128.0f},
        {"Lin", k_assignNormal, k_typeContinuous7bit, 20, 127, 0.0f, 100.0f},
        {"Lin", k_assignNormal, k_typeContinuous7bit, 20, 0, 40.0f, 0.0f},
        {"Oct", k_assignOctaves, k_typeEncoder64, 21, 65, 0.0f, 12.0f},
        {"Oct", k_assignOctaves, k_typeEncoder64, 21, 65, 24.0f, 24.0f}, // beyond the range: kept
        {"Lin", k_assignFine, k_typeEncoder64, 22, 66, 10.0f, 10.02f},
        {"Lin", k_assignInteger, k_typeContinuous7bit, 23, 63, 0.0f, 50.0f},
    };
    for (const Case& c : cases) {
        engine->clearMap();
        engine->setParameter(engine->id(c.param), c.start, false);
        engine->assign(engine->id(c.param), c.cc, c.mode, c.type);
        // Sent on channel 3 to assignments made with channel 0, which these cases show act on any
        // channel.
        engine->handleMidiController(3, c.cc, c.value, 0);
        EXPECT_NEAR(engine->value(c.param), c.expected, 1e-3f) << c.param << " mode " << c.mode << " v " << c.value;
    }
}

TEST_F(MidiControl, FourteenBitPairSetsHighThenLowSevenBits)
{
    engine->assign(engine->id("Lin"), 7, k_assignNormal, k_typeContinuous14bit);
    engine->assign(engine->id("Lin"), 39, k_assignNormal, k_typeContinuous14bit);
    // MSB 64 alone sets 64 * 128 = 8192 out of 16128.
    engine->handleMidiController(0, 7, 64, 0);
    EXPECT_NEAR(engine->value("Lin"), 8192.0f * 100.0f / 16128.0f, 1e-3f);
    // CC 39 is the partner of CC 7 (7 + 32). Its 127 fills the low seven bits, giving 8192 + 127 =
    // 8319.
    const std::string log = captureLog([&] { engine->handleMidiController(0, 39, 127, 0); });
    EXPECT_NE(log.find("rewriting CC to LSB"), std::string::npos);
    EXPECT_NEAR(engine->value("Lin"), 8319.0f * 100.0f / 16128.0f, 1e-3f);
}

TEST_F(MidiControl, ChannelAndSelectedAssignments)
{
    MidiAssign a{};
    // The assignment channel is one above the MIDI channel index, so messages on index 0 are
    // ignored.
    a.channel = 2; // MIDI channel index 1 only
    a.controller = 30;
    a.parameter = engine->id("Lin");
    a.mode = k_assignNormal;
    a.controllerType = k_typeContinuous7bit;
    {
        MidiAssignMap* m = engine->map();
        boost::lock_guard<boost::mutex> lock(m->getMutex());
        m->addAssign(a);
    }
    engine->handleMidiController(0, 30, 127, 0);
    EXPECT_EQ(engine->value("Lin"), 0.0f);
    engine->handleMidiController(1, 30, 127, 0);
    EXPECT_EQ(engine->value("Lin"), 100.0f);

    // "selected" follows the parameter set last.
    engine->clearMap();
    engine->assign(engine->id("Int"), 31, k_assignSelected, k_typeEncoder64);
    // Makes Oct the last parameter set; the selected assignment then acts on it instead of on Int.
    engine->setParameter(engine->id("Oct"), 3.0f, false);
    // +2 ticks in integer mode over a range of 48: two ticks per unit.
    engine->handleMidiController(0, 31, 66, 0);
    EXPECT_EQ(engine->value("Oct"), 4.0f);
    // The assigned parameter Int is untouched.
    EXPECT_EQ(engine->value("Int"), 0.0f);
}

TEST_F(MidiControl, PageBoundAndUnboundAssignments)
{
    engine->setCurrentPage(1);
    // Current page 1 with a bound assignment on page 2: the message below must not act.
    engine->assign(engine->id("Lin"), 40, k_assignNormal, k_typeContinuous7bit, 2, true);
    engine->handleMidiController(0, 40, 127, 0);
    EXPECT_EQ(engine->value("Lin"), 0.0f) << "page 2 is not shown";
    engine->clearMap();
    engine->assign(engine->id("Int"), 41, k_assignNormal, k_typeContinuous7bit, 2, false);
    engine->assign(engine->id("Lin"), 40, k_assignNormal, k_typeContinuous7bit, 2, true);
    host.clear();
    // An unbound page-2 assignment switches to page 2 and applies the value; 127 sets Int to its
    // maximum 2.
    engine->handleMidiController(0, 41, 127, 0);
    EXPECT_EQ(engine->getCurrentPage(), 2);
    EXPECT_EQ(engine->value("Int"), 2.0f);
    const auto calls = host.calls();
    ASSERT_GE(calls.size(), 2u);
    // Host order: first opcode 1 for the core PAGE parameter, then opcode 0 with the new page
    // number.
    EXPECT_EQ(calls[0], std::make_pair(1, engine->core("PAGE")));
    EXPECT_EQ(calls[1], std::make_pair(0, 2));
    // Now that page 2 is current, the bound assignment acts.
    engine->handleMidiController(0, 40, 127, 0);
    EXPECT_EQ(engine->value("Lin"), 100.0f);
}

TEST_F(MidiControl, LearningCreatesOneAssignmentAndWritesTheFiles)
{
    engine->setParameter(engine->core("MidiL"), 1.0f, false); // normal
    engine->setParameter(engine->core("MidiT"), 2.0f, false); // Continuous7bit
    // Arms Lin for learning; the next controller message creates its assignment.
    EXPECT_TRUE(engine->setMidiLearnParameter(engine->id("Lin")));
    const std::string log = captureLog([&] { engine->handleMidiController(4, 50, 127, 0); });
    EXPECT_NE(log.find("Midi Learning"), std::string::npos);
    EXPECT_EQ(engine->learnCount(), 0);
    ASSERT_EQ(engine->map()->getNumberOfMIDIassigns(), 1);
    const MidiAssign& a = engine->map()->getAssigns()[0];
    // A message on channel index 4 is stored as channel 5, following the one-above rule.
    EXPECT_EQ(a.channel, 5);
    EXPECT_EQ(a.controller, 50);
    EXPECT_EQ(a.parameter, engine->id("Lin"));
    EXPECT_EQ(a.mode, k_assignNormal);
    EXPECT_EQ(a.controllerType, k_typeContinuous7bit);
    EXPECT_EQ(engine->value("Lin"), 100.0f) << "the new assignment acts on the same message";

    // The same learn again adds nothing.
    engine->setMidiLearnParameter(engine->id("Lin"));
    // Same parameter and controller again: the learn finds the assignment already present and adds
    // nothing.
    engine->handleMidiController(4, 50, 10, 0);
    EXPECT_EQ(engine->map()->getNumberOfMIDIassigns(), 1);

    // Learn mode "none": the armed entry is used up, nothing is assigned.
    engine->setParameter(engine->core("MidiL"), 0.0f, false);
    engine->setMidiLearnParameter(engine->id("Int"));
    // With learn mode 0 the armed entry is used up, as learnCount 0 shows.
    engine->handleMidiController(4, 51, 10, 0);
    EXPECT_EQ(engine->learnCount(), 0);
    EXPECT_EQ(engine->map()->getNumberOfMIDIassigns(), 1);

    // The timer thread writes the files.
    QV_Filesystem* fs = engine->getFilesystem().get();
    // Files are written by the timer thread; the test waits until no store is pending.
    ASSERT_TRUE(waitFor([&] { return !engine->map()->isStorePending(); }));
    // A map line reads channel:controller=module:parameter, mode.
    EXPECT_NE(mapFileText(*engine).find("5:50=Knob:Lin, normal"), std::string::npos) << mapFileText(*engine);
    QV_VirtualFilePtr cache = fs->openFile("/patches/MIDI Programs/Midi.Bank.Cache.txt", 0);
    ASSERT_TRUE(cache && !cache->hasError() && cache->prepareRead());
    EXPECT_EQ(std::string(cache->getContent(), static_cast<size_t>(cache->getSize()))
                  .rfind("// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n", 0),
              0u);

    // Removal is recorded in the map at once; the file loses the line only at the timer's next
    // store.
    engine->removeMidiAssignment(engine->id("Lin"));
    EXPECT_EQ(engine->map()->getNumberOfMIDIassigns(), 0);
    ASSERT_TRUE(waitFor([&] { return !engine->map()->isStorePending(); }));
    EXPECT_EQ(mapFileText(*engine).find("5:50="), std::string::npos) << mapFileText(*engine);
}

// Another process holds the map file for the whole learn: the MIDI path
// (the audio thread's) never waits for it, the learned controller works at
// once, and the timer thread stores it once the file is free.
TEST_F(MidiControl, ALearnWhileTheMapIsHeldNeverWaitsForTheFile)
{
    engine->assign(engine->id("Int"), 30, k_assignNormal, k_typeContinuous7bit);
    {
        // The map is found before its mutex is taken, as the product does:
        // finding it takes the process lock.
        MidiAssignMap* map = engine->map();
        boost::lock_guard<boost::mutex> lock(map->getMutex());
        MidiAssignChange change{};
        change.kind = MidiAssignChange::k_added;
        change.record = map->getAssigns()[0];
        // The change is noted by hand so the timer thread stores the map and the file exists
        // before it is held.
        map->noteChange(change);
    }
    ASSERT_TRUE(waitFor([&] { return !engine->map()->isStorePending(); }));
    const std::string path = mapFilePath();
    ASSERT_FALSE(path.empty());

    // Holds the map file exclusively for another process's share of the test; the third argument
    // is given as the constructor takes it.
    qv_test::HeldFile other(path, qv_test::HeldFile::k_exclusive, 60000);
    ASSERT_TRUE(other.held());
    engine->setParameter(engine->core("MidiL"), 1.0f, false);
    engine->setParameter(engine->core("MidiT"), 2.0f, false);
    ASSERT_TRUE(engine->setMidiLearnParameter(engine->id("Oct")));
    double longest = 0;
    // Per-thread file counters bracket the loop, so any open or lock wait made by a controller
    // call shows up.
    const QV_OsFiles::ThreadFileCounts before = QV_OsFiles::fileCountsOfThisThread();
    const auto start = std::chrono::steady_clock::now();
    // Controllers for longer than the timer's tries at the held file.
    for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600); ++i) {
        const auto before = std::chrono::steady_clock::now();
        // Channel index 2 becomes channel 3 in the map line checked below; the first message
        // completes the learn.
        engine->handleMidiController(2, 51, i % 128, 0);
        longest = std::max(
            longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("longest MIDI controller call during a learn with the map held: %.3f ms\n", longest);
    const QV_OsFiles::ThreadFileCounts after = QV_OsFiles::fileCountsOfThisThread();
    EXPECT_EQ(after.opens - before.opens, 0) << "a controller opened a file";
    EXPECT_EQ(after.lockWaits - before.lockWaits, 0) << "a controller waited for the file";
    // The learned assignment is in the map while the file is still held.
    ASSERT_EQ(engine->map()->getNumberOfMIDIassigns(), 2) << "learned";
    EXPECT_TRUE(engine->map()->isStorePending()) << "not stored while the file is held";
    EXPECT_EQ(mapFileText(*engine).find("3:51="), std::string::npos);

    other.release();
    ASSERT_TRUE(waitFor([&] { return !engine->map()->isStorePending(); }));
    const std::string text = mapFileText(*engine);
    EXPECT_NE(text.find("3:51=Knob:Oct, normal"), std::string::npos) << text;
    EXPECT_NE(text.find("0:30=Knob:Int, normal"), std::string::npos) << text;
}

// The audio thread notes a learn only in the room the map's journal keeps
// free. With none left (until the timer thread's next tick makes some), an
// armed learn stays armed and leaves the map alone, and a removal by
// parameter command is not made; neither allocates. After the tick the
// learn goes through.
TEST_F(MidiControl, WithoutRoomInTheJournalALearnWaitsArmedAndNothingAllocates)
{
    // The fixture's engine shares the edition's map, and its timer's ticks
    // would make room in the journal whenever a busy machine holds this
    // thread off: only the engine below, whose timer is stopped.
    engine.reset();
    struct QuietEngine : CtlEngine
    {
        using CtlEngine::CtlEngine;
        void stopTimer() { stopTimerThread(); }
    };
    QuietEngine quiet(qvFourCC('M', 'c', 'q', 'a'), "CtlPlug");
    quiet.initialize();
    quiet.stopTimer(); // the test makes the room itself, as the tick does
    quiet.clearMap();
    quiet.assign(quiet.id("Int"), 30, k_assignNormal, k_typeContinuous7bit);
    // The map of this engine's own edition code, separate from the fixture's.
    MidiAssignMap* map = quiet.map();
    {
        // The assignment as the user's, then changes until no room is left.
        boost::lock_guard<boost::mutex> lock(map->getMutex());
        MidiAssignChange change{};
        change.kind = MidiAssignChange::k_added;
        change.record = map->getAssigns()[0];
        map->noteChange(change);
        change.kind = MidiAssignChange::k_removedOfParameter;
        change.parameter = -2;
        while (map->claimJournalRoom()) map->noteChange(change);
    }
    const uint32_t skipped = map->getSkippedAudioAccesses();
    auto allocationsOf = [](const std::function<void()>& action) {
        renderTestCountAllocations(true);
        action();
        renderTestCountAllocations(false);
        return renderTestAllocations();
    };
    quiet.setParameter(quiet.core("MidiL"), 1.0f, false);
    quiet.setParameter(quiet.core("MidiT"), 2.0f, false);
    ASSERT_TRUE(quiet.setMidiLearnParameter(quiet.id("Oct")));
    // No room: the learn is skipped, stays armed, nothing is allocated, and the skipped-access
    // counter goes up by 1.
    EXPECT_EQ(allocationsOf([&] { quiet.handleMidiController(2, 51, 64, 0); }), 0);
    EXPECT_EQ(quiet.learnCount(), 1) << "still armed";
    // A removal by parameter command is likewise skipped without allocating; the second skip makes
    // the count skipped + 2.
    EXPECT_EQ(allocationsOf([&] { quiet.removeMidiAssignment(quiet.id("Int")); }), 0);
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1) << "nothing learned, nothing removed";
    EXPECT_EQ(map->getSkippedAudioAccesses(), skipped + 2);

    // Empties the journal as a timer tick would, which gives room to the next audio-thread access.
    quiet.storePendingMidiAssignments(); // the timer thread's tick
    EXPECT_EQ(allocationsOf([&] { quiet.handleMidiController(2, 51, 64, 0); }), 0);
    EXPECT_EQ(quiet.learnCount(), 0);
    ASSERT_EQ(map->getNumberOfMIDIassigns(), 2);
    EXPECT_EQ(map->getAssigns()[1].controller, 51);
}

TEST_F(MidiControl, BankSelectAndProgramChangeUseTheBuiltBanks)
{
    QV_Filesystem* fs = engine->getFilesystem().get();
    int32_t size = 0;
    // The engine's current state is the content of every preset file written below.
    const std::string state(engine->getStateInfo(&size, 0, nullptr), static_cast<size_t>(size));
    auto write = [&](const char* path) {
        QV_VirtualFilePtr f = fs->openFile(path, 1);
        // ASSERT here ends only the lambda, not the test; the later checks still catch the failed
        // write.
        ASSERT_TRUE(f && !f->hasError() && f->prepareWrite()) << path;
        f->write(state.data(), static_cast<int64_t>(state.size()));
    };
    write("/patches/MIDI Programs/top.h2p");
    const QV_Path sub("/patches/MIDI Programs/Sub");
    // The virtual file system makes no folders: make the sub-folder next to
    // the file just written.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.folder))
        if (e.path().filename() == "top.h2p") std::filesystem::create_directories(e.path().parent_path() / "Sub");
    // The sub-folder is made through a file in it.
    for (const char* n :
         {"/patches/MIDI Programs/Sub/a.h2p", "/patches/MIDI Programs/Sub/b.h2p", "/patches/MIDI Programs/Sub/c.h2p",
          "/patches/MIDI Programs/Sub/d.h2p", "/patches/MIDI Programs/Sub/notes.txt"})
        write(n);
    ASSERT_TRUE(fs->isDirectory(sub));

    // Builds the program banks by scanning the MIDI Programs folder.
    engine->createMidiPrograms();
    QV_InstanceRec* rec = engine->getInstanceRec();
    ASSERT_EQ(rec->midiPrograms.size(), 5u);

    char name[64] = {};
    // Controller 0 is bank select: value 1 selects bank 1, the Sub folder.
    engine->handleMidiController(0, 0, 1, 0);
    EXPECT_EQ(engine->bank(), 1);
    // Programs are numbered in listing order of the folder.
    std::vector<std::string> presets;
    for (const QV_Path& e : fs->listDirectory(sub)) {
        const std::string full = e.c_str('/');
        // Keeps only .h2p names, stripped of folder and extension, in the order the folder lists
        // them.
        if (full.size() > 4 && full.compare(full.size() - 4, 4, ".h2p") == 0)
            presets.push_back(full.substr(full.rfind('/') + 1, full.size() - full.rfind('/') - 5));
    }
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_TRUE(engine->setMidiProgram(3, name));
    // The returned name has the form bank:program, then the preset name.
    EXPECT_EQ(std::string(name), "1:3 " + presets[3]);
    EXPECT_FALSE(engine->setMidiProgram(4, name)) << "notes.txt is no program";
    // Value 0 selects bank 0, whose program 0 is top.
    engine->handleMidiController(0, 0, 0, 0);
    EXPECT_TRUE(engine->setMidiProgram(0, name));
    EXPECT_STREQ(name, "0:0 top");

    engine->saveMidiBankCache();
    QV_VirtualFilePtr cache = fs->openFile("/patches/MIDI Programs/Midi.Bank.Cache.txt", 0);
    ASSERT_TRUE(cache && !cache->hasError() && cache->prepareRead());
    const std::string text(cache->getContent(), static_cast<size_t>(cache->getSize()));
    EXPECT_NE(text.find("Bank 0: \\patches\\MIDI Programs\\Sub (5)\n"), std::string::npos) << text;
}

TEST(BypassDelay, OutputsEachFrameLengthPlusOneLater)
{
    sampleDelay d;
    // Length 16: each input comes out 17 frames later; the first 17 outputs are 0, and input 1
    // (frame 0) appears at frame 17.
    d.set(16);
    std::vector<float> out;
    for (int i = 0; i < 40; ++i) out.push_back(d.process(static_cast<float>(i + 1)));
    for (int i = 0; i < 17; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    for (int i = 17; i < 40; ++i) EXPECT_EQ(out[i], static_cast<float>(i - 16)) << i;

    const std::string log = captureLog([&] { d.set(5000); });
    EXPECT_NE(log.find("sampleDelay::set(): inLen (5000) >= mask (4095)"), std::string::npos);
    // Too long a length is logged and limited to the mask 4095.
    EXPECT_EQ(d.getLength(), 4095);
    // 10000 frames wrap the buffer more than twice; the guards around it must still hold.
    for (int i = 0; i < 10000; ++i) d.process(1.0f);
    EXPECT_TRUE(d.guardsIntact());
}

TEST(BypassDelay, EngineDelaysBypassedAudioByTheReportedLatency)
{
    ScopedRoot root;
    CtlEngine engine(qvFourCC('M', 'c', 'b', 'y'), "CtlPlugB");
    engine.initialize();
    engine.createBypassDelays();
    QV_ProcessBlock* pb = engine.getProcessBlock();
    engine.getPluginInfo()->reportedLatency = 4;
    // Outputs start at 9, so the expected zeros show that the delay wrote every frame.
    std::vector<float> inL(32), inR(32), outL(32, 9.0f), outR(32, 9.0f);
    for (int i = 0; i < 32; ++i) inL[i] = inR[i] = static_cast<float>(i + 1);
    pb->blockSize = 32;
    pb->inputs[0] = inL.data();
    pb->inputs[1] = inR.data();
    pb->outputs[0] = outL.data();
    pb->outputs[1] = outR.data();
    engine.processBypassDelays();
    // Reported latency 4 gives a delay of 5 frames: output frame 5 holds input 1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(outL[i], 0.0f);
    for (int i = 5; i < 32; ++i) EXPECT_EQ(outR[i], static_cast<float>(i - 4)) << i;
    // NaN never equals itself, so this comparison fails only on NaN.
    EXPECT_EQ(engine.getInputMeter(15), engine.getInputMeter(15)); // meters readable, never NaN

    // Fed frames while processing become the history of the next bypass.
    sampleDelay* d = engine.getBypassDelay(0);
    ASSERT_NE(d, nullptr);
    const int32_t before = d->writeIndex;
    engine.feedBypassDelays();
    // Feeding writes one block of 32 frames, so the write index moves by 32, wrapped by mask.
    EXPECT_EQ(d->writeIndex, (before + 32) & d->mask);
}

TEST(MidiControlConcurrency, ControllersNeverWaitForEditorChangesOfTheMap)
{
    ScopedRoot root;
    CtlEngine engine(qvFourCC('M', 'c', 'c', 'y'), "CtlPlugC");
    engine.initialize();
    engine.clearMap();
    const int32_t lin = engine.id("Lin");
    std::atomic<bool> done{false};
    // An editor thread adds and clears the assignment 300 times while this thread sends
    // controllers.
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            engine.assign(lin, 20, k_assignNormal, k_typeContinuous7bit);
            engine.clearMap();
        }
        done = true;
    });
    int32_t messages = 0;
    // The loop goes on until the editor ends and at least 100 messages were sent, so the two
    // threads overlap.
    while (!done.load() || messages < 100) {
        engine.handleMidiController(0, 20, messages % 128, 0);
        ++messages;
    }
    editor.join();
    const float v = engine.value("Lin");
    // Whatever assignment state each message met, the value stays within Lin's 0..100 range.
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 100.0f);
    // With the map left holding one assignment, the next message applies it.
    engine.assign(lin, 20, k_assignNormal, k_typeContinuous7bit);
    engine.handleMidiController(0, 20, 127, 0);
    EXPECT_EQ(engine.value("Lin"), 100.0f);
}
