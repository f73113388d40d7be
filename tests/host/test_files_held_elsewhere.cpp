// The user's preference and MIDI-map files held by another process (a second
// host, or a host that runs each plug-in in a process of its own) while an
// engine starts and its editor opens, through both formats: a reader shares
// the files, a writer is waited for, and a hold longer than the wait costs
// at most this session's view of them, never what the files hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/HeldFile.h"
#include "editor_formats.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "installed_skin.h"
#include "params/MidiAssignMap.h"

namespace {

using namespace editortest;
using qv_test::HeldFile;

class FilesHeldElsewhere : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        installSkin(k_editions[1].name);
    }
    void TearDown() override { QV_HostWindow::setFactory(nullptr); }
};

} // namespace

TEST_P(FilesHeldElsewhere, TheUsersPreferencesAndLearnedControllersAreKept)
{
    const Edition& r9 = k_editions[1];
    const std::string prefs = preferenceFile(r9);
    const std::string map = supportFolder() + "/com.tessik." + r9.name + ".midiassign.txt";
    struct Case
    {
        const char* what;
        HeldFile::Mode mode;
        int milliseconds; // 0: until the editor is open, or until it opens
        bool goneBeforeEditor;
        const char* size; // a size per case: only a read of this case's file gives it
        bool readInTime;
    };
    const Case cases[] = {
        {"a reader throughout", HeldFile::k_shared, 0, false, "150%", true},
        {"a writer for a moment", HeldFile::k_exclusive, 400, false, "170%", true},
        {"a busy writer throughout", HeldFile::k_exclusiveOnAndOff, 0, false, "130%", true},
        // The engine reads nothing; the editor then reads the file, and must
        // not store the engine's values as the user's.
        {"a writer for longer than the wait, while the engine starts", HeldFile::k_exclusive, 0, true, "180%", true},
        {"a writer for longer than the wait", HeldFile::k_exclusive, 0, false, "190%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A controller per case too: the edition's map outlives its
        // instances, and only this case's file names this one.
        const std::string learned =
            "1:" + std::to_string(70 + (&c - cases)) + "=EQ1:B3G#0, normal, 0, Continuous7bit, No";
        const std::string latency = std::string("AudioPrefs:BaseLatencyBuffer16:") + ((&c - cases) % 2 ? "NO" : "YES");
        const std::string stored = std::string("V_PROPERTY name='Author' id='0' value=''\n") +
                                   "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:" + c.size +
                                   "'\n"
                                   "V_PROPERTY name='Preference' id='1' value='Wire In:WireWeight:thick'\n"
                                   "V_PROPERTY name='Preference' id='0' value='" +
                                   latency + "'\n";
        std::filesystem::create_directories(supportFolder());
        std::ofstream(prefs) << stored;
        std::ofstream(map) << "// Global MidiCC Map\n\n\n" << learned << "\n";

        std::unique_ptr<Format> format = makeFormat(GetParam());
        {
            HeldFile heldPrefs(prefs, c.mode, c.milliseconds ? c.milliseconds : 120000);
            HeldFile heldMap(map, c.mode, c.milliseconds ? c.milliseconds : 120000);
            ASSERT_TRUE(heldPrefs.held() && heldMap.held());
            const OpenEditor editor = format->open(r9, [&] {
                if (!c.goneBeforeEditor) return;
                heldMap.release();
                heldPrefs.release();
            });
            if (c.readInTime) {
                EXPECT_NEAR(editor.scale, std::stof(c.size) / 100.0f, 1e-5) << "the user's size";
            }
        }
        format->closeAll();
        format.reset();

        const std::string prefsNow = readText(prefs);
        for (const std::string& value :
             {std::string("AllViews:DefaultUISize:") + c.size, std::string("Wire In:WireWeight:thick"), latency})
            EXPECT_NE(prefsNow.find(value), std::string::npos) << value << " lost:\n" << prefsNow;
        const std::string mapNow = readText(map);
        EXPECT_NE(mapNow.find(learned), std::string::npos) << "the learned controller lost:\n" << mapNow;
    }
}

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// An instance of an edition as a host's audio thread drives it: blocks with
// a controller message in them.
class AudioSide
{
public:
    virtual ~AudioSide() = default;
    virtual QV_AudioMan* engine() = 0;
    // One block with controller cc (channel 1) at value; the time the
    // plug-in took for it, in milliseconds (printed, for information).
    virtual double block(int cc, int value) = 0;
};

class Vst2Audio : public AudioSide
{
public:
    explicit Vst2Audio(const Edition& e)
    {
        QV_VST_base::setLibraryPathSource(&vst2Path);
        g_vst2Path = std::string("/usr/lib/vst/") + e.name + ".so";
        if (!host.load(&VSTPluginMain)) ADD_FAILURE() << "no effect for " << e.name;
        host.start(48000.0f, 256);
        in.assign(host.effect()->numInputs, std::vector<float>(256, 0.0f));
        out.assign(host.effect()->numOutputs, std::vector<float>(256, 0.0f));
    }
    ~Vst2Audio() override
    {
        host.close();
        QV_VST_base::setLibraryPathSource(nullptr);
    }
    QV_AudioMan* engine() override
    {
        return static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()))->getAudioMan();
    }
    double block(int cc, int value) override
    {
        // Hosts hand the block's events over on the audio thread, just
        // before the block.
        const auto start = std::chrono::steady_clock::now();
        host.sendMidi({{0xB0, static_cast<uint8_t>(cc), static_cast<uint8_t>(value), 0}});
        host.process(in, out);
        return millisecondsSince(start);
    }

private:
    FakeVst2Host host;
    std::vector<std::vector<float>> in, out;
};

class Vst3Audio : public AudioSide
{
public:
    explicit Vst3Audio(const Edition& e)
        : instance(std::make_unique<fakevst3::Instance>(factory.get(), vst3test::processorCid(e.code).c_str()))
    {
        if (!instance->ok() || !instance->createController()) ADD_FAILURE() << "no instance of " << e.name;
        instance->setup(48000.0, 256);
        instance->activate(true);
        instance->processing(true);
    }
    QV_AudioMan* engine() override { return vst3test::processorOf(*instance)->getAudioMan(); }
    double block(int cc, int value) override
    {
        uint32_t id = 0;
        if (!instance->mapController(0, static_cast<int16_t>(cc), id)) {
            ADD_FAILURE() << "controller " << cc << " maps to nothing";
            return 0;
        }
        qvst3::ParameterChanges changes;
        vst3test::addPoint(changes, id, 0, value / 127.0);
        fakevst3::Instance::Call call;
        call.numSamples = 256;
        call.left = &left;
        call.right = &right;
        call.inChanges = &changes;
        const auto start = std::chrono::steady_clock::now();
        instance->process(call);
        return millisecondsSince(start);
    }

private:
    vst3test::FactoryRef factory;
    std::unique_ptr<fakevst3::Instance> instance;
    std::vector<float> left = std::vector<float>(256, 0.0f);
    std::vector<float> right = std::vector<float>(256, 0.0f);
};

std::unique_ptr<AudioSide> makeAudioSide(const std::string& format, const Edition& e)
{
    if (format == "vst2") return std::make_unique<Vst2Audio>(e);
    return std::make_unique<Vst3Audio>(e);
}

// Waits for the timer thread's store; the bound only ends a test whose store
// never comes, and no busy machine takes that long.
bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

// MIDI learn with the edition's map held by another process: while the map
// is held through the learn, and when it was held only while the instance
// started. The instance's start waits once for both held files; no block
// opens or waits for a file; the learned controller works at once and is
// stored, beside what the file holds, once the file is free. The audio
// thread is the test's own, so the counts of this thread are the blocks'.
TEST_P(FilesHeldElsewhere, ALearnedControllerIsStoredWithoutTheAudioThreadWaiting)
{
    const Edition& r9 = k_editions[1];
    const std::string prefs = preferenceFile(r9);
    const std::string mapPath = supportFolder() + "/com.tessik." + r9.name + ".midiassign.txt";
    struct Case
    {
        const char* what;
        bool heldAtStart;  // both files held while the instance starts, free before the learn
        bool heldForLearn; // the map held through the learn
        int cc;
    };
    const Case cases[] = {
        {"the map held through the learn", false, true, 21},
        {"a controller learned after a hold ends", true, false, 22},
        {"held at the start and through the learn", true, true, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = "1:70=EQ1:B3G#0, normal, 0, Continuous7bit, No";
        const std::string learned = "1:" + std::to_string(c.cc) + "=EQ1:B3G#0, normal, 0, Continuous7bit, No";
        std::filesystem::create_directories(supportFolder());
        std::ofstream(mapPath) << "// Global MidiCC Map\n\n\n" << stored << "\n";
        std::ofstream(prefs) << "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n";

        std::unique_ptr<AudioSide> audio;
        {
            std::unique_ptr<HeldFile> heldMap, heldPrefs;
            if (c.heldAtStart) {
                heldMap = std::make_unique<HeldFile>(mapPath, HeldFile::k_exclusive, 120000);
                heldPrefs = std::make_unique<HeldFile>(prefs, HeldFile::k_exclusive, 120000);
                ASSERT_TRUE(heldMap->held() && heldPrefs->held());
            }
            const QV_OsFiles::ThreadFileCounts before = QV_OsFiles::fileCountsOfThisThread();
            const auto start = std::chrono::steady_clock::now();
            audio = makeAudioSide(GetParam(), r9);
            const double creation = millisecondsSince(start);
            const QV_OsFiles::ThreadFileCounts after = QV_OsFiles::fileCountsOfThisThread();
            const int64_t waits = after.lockWaits - before.lockWaits;
            std::printf("[ %s, %s ] instance created in %.0f ms, %lld lock wait(s)\n", GetParam(), c.what, creation,
                        static_cast<long long>(waits));
            if (c.heldAtStart) {
                // The first held file takes the wait (none is left when the
                // start itself took that long), the other is tried only.
                EXPECT_LE(waits, 1) << "one wait for both held files";
                EXPECT_GE(after.heldRefusals - before.heldRefusals, 2) << "both files found held";
            } else {
                EXPECT_EQ(waits, 0);
            }
        }
        QV_AudioMan* engine = audio->engine();
        ASSERT_NE(engine, nullptr);
        QV_InstanceRec* rec = engine->getInstanceRec();
        ASSERT_TRUE(rec && rec->preferences);
        MidiAssignMap* map = rec->preferences->getMidiAssignMap();
        const params_Info* target = engine->findParameter("EQ1", "B3G#0");
        const params_Info* learnMode = engine->findParameter("PCore", "MidiL");
        const params_Info* learnType = engine->findParameter("PCore", "MidiT");
        ASSERT_TRUE(target && learnMode && learnType);

        std::unique_ptr<HeldFile> heldMap;
        if (c.heldForLearn) {
            heldMap = std::make_unique<HeldFile>(mapPath, HeldFile::k_exclusive, 120000);
            ASSERT_TRUE(heldMap->held());
        }
        // The editor arms the learn: mode "normal", a 7-bit controller.
        engine->setParameter(learnMode->ParamID, 1.0f, false);
        engine->setParameter(learnType->ParamID, 2.0f, false);
        ASSERT_TRUE(engine->setMidiLearnParameter(target->ParamID));
        // Blocks for longer than the timer's tries at a held file.
        double longest = 0;
        const QV_OsFiles::ThreadFileCounts before = QV_OsFiles::fileCountsOfThisThread();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; millisecondsSince(start) < 700 || i < 20; ++i) {
            longest = std::max(longest, audio->block(c.cc, (i * 7) % 128));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf("[ %s, %s ] longest process() call during the learn: %.3f ms\n", GetParam(), c.what, longest);
        RecordProperty(std::string(GetParam()) + "_longest_process_ms", std::to_string(longest));
        const QV_OsFiles::ThreadFileCounts after = QV_OsFiles::fileCountsOfThisThread();
        EXPECT_EQ(after.opens - before.opens, 0) << "a block opened a file";
        EXPECT_EQ(after.lockWaits - before.lockWaits, 0) << "a block waited for the file";

        auto mapHolds = [&](int cc) {
            boost::lock_guard<boost::mutex> lock(map->getMutex());
            for (int32_t k = 0; k < map->getNumberOfMIDIassigns(); ++k)
                if (map->getAssigns()[k].controller == cc && map->getAssigns()[k].parameter == target->ParamID)
                    return true;
            return false;
        };
        EXPECT_TRUE(mapHolds(c.cc)) << "the learned controller works";
        if (heldMap) {
            EXPECT_EQ(readText(mapPath).find(learned), std::string::npos) << "written while held";
            heldMap->release();
        }
        EXPECT_TRUE(eventually([&] { return readText(mapPath).find(learned) != std::string::npos; }))
            << "the learned controller is stored:\n"
            << readText(mapPath);
        const std::string now = readText(mapPath);
        EXPECT_NE(now.find(stored), std::string::npos) << "the file's controller kept:\n" << now;
        EXPECT_TRUE(mapHolds(70)) << "the map holds the file's controller";
        EXPECT_TRUE(mapHolds(c.cc)) << "and still the learned one";
        audio.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FilesHeldElsewhere, ::testing::Values("vst2", "vst3"));
