#include "params/MidiAssignMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "module/params_Info.h"
#include "support/OrdinaryUser.h"
#include "support/FakeParameterProvider.h"
#include "support/HeldFile.h"
#include "support/LogCapture.h"

using namespace prefs_test;

namespace {

MidiAssign assign(int channel, int controller, int parameter, int mode, int page, int type, int pageBound)
{
    MidiAssign a;
    std::memset(&a, 0, sizeof(a));
    a.channel = static_cast<uint8_t>(channel);
    a.controller = static_cast<uint8_t>(controller);
    a.parameter = parameter;
    a.mode = static_cast<uint8_t>(mode);
    a.page = static_cast<uint8_t>(page);
    a.controllerType = static_cast<uint8_t>(type);
    a.pageBound = static_cast<uint8_t>(pageBound);
    return a;
}

// The user's change of a map: the record learned or added, and noted for
// the next store.
void learn(MidiAssignMap& map, const MidiAssign& record)
{
    std::lock_guard<boost::mutex> lock(map.getMutex());
    if (!map.addAssign(record)) return;
    MidiAssignChange change{};
    change.kind = MidiAssignChange::k_added;
    change.record = record;
    map.noteChange(change);
}

// A map file, and what a store makes of it after a controller is learned
// (3:5 to EQ1:Gain), then after Freq's assignments are removed.
struct StoreCase
{
    const char* what;
    std::string file, afterLearn, afterRemoval;
};

class MidiAssignFile : public ProviderTempRootTest
{
protected:
    std::string path() const { return MidiAssignMap::getFileName("tessik", "Vellumcrest EQ"); }
    std::string nativePath() const { return support + "/com.tessik.Vellumcrest EQ.midiassign.txt"; }

    void learnThenRemoveFreq(const StoreCase& c)
    {
        writeAll(nativePath(), c.file);
        auto map = std::make_unique<MidiAssignMap>();
        ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), map.get(), &provider));
        learn(*map, assign(3, 5, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
        ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), map.get(), &provider));
        EXPECT_EQ(readAll(nativePath()), c.afterLearn);
        map->removeAssignsOfParameter(1, true);
        ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), map.get(), &provider));
        EXPECT_EQ(readAll(nativePath()), c.afterRemoval);
    }
};

class MidiAssignMapConcurrency : public MidiAssignFile
{};

} // namespace

TEST_F(MidiAssignFile, WritesPagesAndAssignmentsByteExact)
{
    // The page layout is the file's; the assignments are learned.
    writeAll(nativePath(), "// Global MidiCC Map\n\n\nPage1:Main, 0, 2, 0, 0\nPage2:Second, 1, 0, 0, 0\n");
    auto map = std::make_unique<MidiAssignMap>();
    learn(*map, assign(1, 74, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
    learn(*map, assign(0, 20, -1, k_assignPageUp, 2, k_typeEncoder64, 1));
    learn(*map, assign(16, 1, 2, k_assignFineSelected, 1, k_typeContinuous14bit, 1));

    EXPECT_EQ(path(), "/support/com.tessik.Vellumcrest EQ.midiassign.txt");
    const uint32_t before = MidiAssignMap::getWriteCount();
    ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), map.get(), &provider));
    EXPECT_EQ(MidiAssignMap::getWriteCount(), before + 1);

    EXPECT_EQ(readAll(nativePath()),
              "// Global MidiCC Map\n\n\n"
              "Page1:Main, 0, 2, 0, 0\n"
              "Page2:Second, 1, 0, 0, 0\n"
              "1:74=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain\n"
              "0:20=none, pageUp, 2, Encoder64, Yes //no parameter\n"
              "16:1=LongName:Mix, fineSelected, 1, Continuous14bit, Yes //Second Module:Wet Mix\n");
    EXPECT_EQ(countInLog("WRITING midiAssignFile"), 1);
    EXPECT_EQ(map->getNumberOfPages(), 2) << "the map takes what it wrote";
    EXPECT_FALSE(map->isStorePending());

    // Nothing changed since: nothing is written.
    ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), map.get(), &provider));
    EXPECT_EQ(MidiAssignMap::getWriteCount(), before + 1);
    EXPECT_EQ(countInLog("WRITING midiAssignFile"), 1);
}

TEST_F(MidiAssignFile, RoundTripKeepsEveryModeTypePageAndFlag)
{
    writeAll(nativePath(), "Page1:Main, 0, 2, 0, 0\nPage2:Second, 1, 0, 3, 4\n");
    auto written = std::make_unique<MidiAssignMap>();
    for (int mode = 0; mode < MidiAssignMap::k_numModes; ++mode)
        learn(*written, assign(mode % 17, 10 + mode, mode % 4 == 3 ? -1 : mode % 3, mode, mode % 3,
                               mode % MidiAssignMap::k_numTypes, mode % 2));
    ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), written.get(), &provider));

    auto read = std::make_unique<MidiAssignMap>();
    read->addAssign(assign(9, 9, 1, 1, 1, 1, 1)); // replaced by the load
    qv_test::LogCapture log;
    ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), read.get(), &provider));
    // Every line the writer wrote (its comment header and blank lines too) reads back without an error.
    EXPECT_FALSE(log.has("Error")) << log.text();
    ASSERT_EQ(read->getNumberOfMIDIassigns(), MidiAssignMap::k_numModes);
    ASSERT_EQ(read->getNumberOfPages(), 2);
    for (int i = 0; i < MidiAssignMap::k_numModes; ++i) {
        const MidiAssign& a = written->getAssigns()[i];
        const MidiAssign& b = read->getAssigns()[i];
        SCOPED_TRACE(MidiAssignMap::modeNames[i]);
        EXPECT_EQ(b.channel, a.channel);
        EXPECT_EQ(b.controller, a.controller);
        EXPECT_EQ(b.parameter, a.parameter);
        EXPECT_EQ(b.mode, a.mode); // page modes included
        EXPECT_EQ(b.page, a.page);
        EXPECT_EQ(b.controllerType, a.controllerType);
        EXPECT_EQ(b.pageBound, a.pageBound);
        EXPECT_EQ(b.parsed, 1);
        EXPECT_EQ(b.parsedToo, 1);
        EXPECT_EQ(b.accumulator, 0);
    }
    const MidiAssignPage& p = read->getPageLayout()[1];
    EXPECT_STREQ(p.name, "Second");
    EXPECT_EQ(p.number, 2);
    EXPECT_EQ(p.left, 1);
    EXPECT_EQ(p.up, 3);
    EXPECT_EQ(p.down, 4);
}

// A controller outside 0-127 used to be stored cut to a byte (-106 as 150),
// written back as 150 and then read without its parameter: such lines are
// refused with a log line, and the file's other lines are kept.
TEST_F(MidiAssignFile, ControllersOutside0To127AreRefusedAndTheRestKept)
{
    const std::string reproducer = readAll(std::string(QV_FIXTURES_DIR) + "/readers/midimap-negative-cc.txt");
    writeAll(nativePath(), "// Global MidiCC Map\n\n\n1:74=EQ1:Gain, normal, 0, Continuous7bit, No\n" + reproducer +
                               "1:-106=EQ1:Freq, normal, 0, Continuous7bit, No\n"
                               "2:300=LongName:Mix, fine, 0, Continuous7bit, No\n"
                               "2:5=LongName:Mix, fine, 0, Continuous7bit, No\n");
    auto map = std::make_unique<MidiAssignMap>();
    ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), map.get(), &provider));
    ASSERT_EQ(map->getNumberOfMIDIassigns(), 2);
    EXPECT_EQ(map->getAssigns()[0].controller, 74);
    EXPECT_EQ(map->getAssigns()[1].controller, 5);
    EXPECT_EQ(map->getAssigns()[1].parameter, 2);
    EXPECT_EQ(countInLog("not in range 0-127"), 3);

    learn(*map, assign(3, 9, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
    ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), map.get(), &provider));
    const std::string written = readAll(nativePath());
    EXPECT_EQ(written.find(":150="), std::string::npos) << written;
    EXPECT_NE(written.find("2:5=LongName:Mix, fine"), std::string::npos) << written;
}

TEST_F(MidiAssignFile, MissingFileLeavesTheMapEmpty)
{
    MidiAssignMap map;
    EXPECT_FALSE(MidiAssignMap::load(filesystem.get(), path().c_str(), &map, &provider));
    EXPECT_EQ(map.getNumberOfMIDIassigns(), 0);
    EXPECT_EQ(countInLog("No midiassign-file"), 1);
}

TEST_F(MidiAssignFile, UnwritableFileReportsFailure)
{
    MidiAssignMap map;
    learn(map, assign(1, 74, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
    const uint32_t before = MidiAssignMap::getWriteCount();
    EXPECT_FALSE(MidiAssignMap::writeFile(filesystem.get(), "/nowhere/x.txt", &map, &provider));
    EXPECT_EQ(MidiAssignMap::getWriteCount(), before);
    EXPECT_EQ(countInLog("not stored"), 1);
    EXPECT_EQ(countInLog("learned 1:74=EQ1:Gain"), 1) << "the log names what was not stored";
    EXPECT_TRUE(map.isStorePending());
}

TEST(MidiAssignMapTest, ParseAssignLineTable)
{
    FakeProvider provider;
    struct Case
    {
        const char* line;
        bool ok;
        int channel, controller, parameter, mode, page, type, pageBound;
    };
    const Case cases[] = {
        {"1:74=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain", true, 1, 74, 0, 1, 0, 2, 0},
        {"3:7=EQ1:Freq, fine, 5, Encoder127, Yes", true, 3, 7, 1, 3, 5, 0, 1},
        {"0:20=none, pageLeftRight, 2, Encoder64, Yes //no parameter", true, 0, 20, -1, 10, 2, 1, 1},
        {"2:5=LongName:Mix, octaves, 0, Continuous14bit, No", true, 2, 5, 2, 4, 0, 3, 0}, // 8-character module
        {"1:200=EQ1:Gain, normal, 0, Continuous7bit, No", false, 0, 0, 0, 0, 0, 0, 0},    // controller > 127
        {"1:128=none, normal, 0, Continuous7bit, No", false, 0, 0, 0, 0, 0, 0, 0},
        {"1:-1=EQ1:Gain, normal, 0, Continuous7bit, No", false, 0, 0, 0, 0, 0, 0, 0},
        {"1:127=EQ1:Gain, normal, 0, Continuous7bit, No", true, 1, 127, 0, 1, 0, 2, 0},
        {"1:0=EQ1:Gain, normal, 0, Continuous7bit, No", true, 1, 0, 0, 1, 0, 2, 0},
        {"1:3=EQ1:Gain, bogus, 0, Bogus, maybe", true, 1, 3, 0, 0, 0, 0, 0},          // unknown names keep 0
        {"1:74=EQ1:Nope, normal, 0, Continuous7bit, No", false, 0, 0, 0, 0, 0, 0, 0}, // no such parameter
        {"1:74=XX:Gain, normal, 0, Continuous7bit, No", false, 0, 0, 0, 0, 0, 0, 0},  // no such module
        {"// Global MidiCC Map", false, 0, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MidiAssign a;
        std::memset(&a, 0, sizeof(a));
        ASSERT_EQ(MidiAssignMap::parseAssignLine(c.line, &a, &provider), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.channel, c.channel);
        EXPECT_EQ(a.controller, static_cast<uint8_t>(c.controller));
        EXPECT_EQ(a.parameter, c.parameter);
        EXPECT_EQ(a.mode, c.mode);
        EXPECT_EQ(a.page, c.page);
        EXPECT_EQ(a.controllerType, c.type);
        EXPECT_EQ(a.pageBound, c.pageBound);
        EXPECT_EQ(a.parsed, 1);
    }
}

TEST(MidiAssignMapTest, CapacityIs1023)
{
    auto map = std::make_unique<MidiAssignMap>();
    for (int i = 0; i < 1023; ++i) ASSERT_TRUE(map->addAssign(assign(1, i % 128, -1, 1, 0, 2, 0)));
    EXPECT_FALSE(map->addAssign(assign(1, 1, -1, 1, 0, 2, 0)));
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1023);

    map->setNumberOfMIDIassigns(1024);
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1023);
    map->setNumberOfMIDIassigns(1000);
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1000);

    FakeProvider provider;
    std::string text = "// Global MidiCC Map\n\n\n";
    for (int i = 0; i < 1100; ++i)
        text += std::to_string(i % 16) + ":" + std::to_string(i % 128) + "=EQ1:Gain, normal, 0, Continuous7bit, No\n";
    MidiAssignMap::readFile(text.c_str(), map.get(), &provider);
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1023);
    EXPECT_EQ(map->getAssigns()[1022].controller, 1022 % 128);
    EXPECT_EQ(map->getAssigns()[1023].parameter, 0) << "the spare record stays unused";
}

TEST(MidiAssignMapTest, PageLinesSetTheCountAndCutLongNames)
{
    FakeProvider provider;
    auto map = std::make_unique<MidiAssignMap>();
    map->setNumberOfPages(5);
    MidiAssignMap::readFile("Page3:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123, 1, 2, 3, 4\nPage4:B, 0, 0, 0, 0\n", map.get(),
                            &provider);
    EXPECT_EQ(map->getNumberOfPages(), 2);
    EXPECT_STREQ(map->getPageLayout()[0].name, "ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_EQ(map->getPageLayout()[0].number, 3);
    EXPECT_EQ(map->getPageLayout()[0].down, 4);

    MidiAssignMap::readFile("1:74=none, normal, 0, Continuous7bit, No\n", map.get(), &provider);
    EXPECT_EQ(map->getNumberOfPages(), 2) << "a text without page lines keeps the page count";
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1);
}

TEST(MidiAssignMapTest, RemoveAndFind)
{
    auto map = std::make_unique<MidiAssignMap>();
    map->addAssign(assign(1, 1, 5, k_assignNormal, 0, 2, 0));
    map->addAssign(assign(1, 2, 5, k_assignFine, 0, 2, 0));
    map->addAssign(assign(1, 3, 7, k_assignSelected, 0, 2, 0));
    map->addAssign(assign(1, 4, 7, k_assignInteger, 0, 2, 0));

    EXPECT_EQ(map->findAssignForParameter(7), &map->getAssigns()[3]) << "selected modes are not the parameter's own";
    EXPECT_EQ(map->findAssignForParameter(9), nullptr);

    map->removeAssignsOfParameter(5);
    ASSERT_EQ(map->getNumberOfMIDIassigns(), 2);
    EXPECT_EQ(map->getAssigns()[0].controller, 3);
    EXPECT_EQ(map->getAssigns()[1].controller, 4);
    EXPECT_EQ(map->getAssigns()[2].controller, 0) << "freed records are zeroed";

    map->removeAssign(&map->getAssigns()[0]);
    ASSERT_EQ(map->getNumberOfMIDIassigns(), 1);
    EXPECT_EQ(map->getAssigns()[0].controller, 4);
    map->removeAssign(&map->getAssigns()[5]); // past the count: nothing
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 1);
}

// Editors, the preferences and the audio thread use one map at once; every
// file written must be one consistent picture, and the audio thread's
// try-lock never waits.
TEST_F(MidiAssignMapConcurrency, EditsWritesReadsAndAudioTryLock)
{
    auto map = std::make_unique<MidiAssignMap>();
    const std::string p = path();
    std::atomic<bool> stop{false};
    std::atomic<int> audioHits{0};

    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            learn(*map, assign(1, i % 128, 0, 1, 0, 2, 0));
            if (i % 3 == 0) map->removeAssign(&map->getAssigns()[0], true);
        }
        stop = true;
    });
    std::thread audio([&] {
        while (!stop) {
            if (map->tryLockForAudio()) {
                if (map->getNumberOfMIDIassigns() > 0) audioHits += map->getAssigns()[0].channel;
                map->unlock();
            }
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) MidiAssignMap::writeFile(filesystem.get(), p.c_str(), map.get(), &provider);
    });
    std::thread reader([&] {
        for (int i = 0; i < 20; ++i) {
            MidiAssignMap other;
            if (MidiAssignMap::load(filesystem.get(), p.c_str(), &other, &provider)) {
                for (int k = 0; k < other.getNumberOfMIDIassigns(); ++k) ASSERT_EQ(other.getAssigns()[k].parameter, 0);
            }
        }
    });
    editor.join();
    audio.join();
    writer.join();
    reader.join();

    ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), p.c_str(), map.get(), &provider));
    MidiAssignMap reread;
    ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), p.c_str(), &reread, &provider));
    EXPECT_EQ(reread.getNumberOfMIDIassigns(), map->getNumberOfMIDIassigns());
}

// Another process holds the map file. A reader shares it. A writer that
// keeps it for longer than the wait makes the load fail without taking the
// file for empty; a controller learned meanwhile works in the map, is not
// written while the file stays held (the log names it), and is stored into
// what the file holds once it is free, beside what another copy stored.
TEST_F(MidiAssignFile, AControllerLearnedWhileTheFileIsHeldIsStoredWhenItIsFree)
{
    const std::string stored = "// Global MidiCC Map\n\n\n1:74=EQ1:Gain, normal, 0, Continuous7bit, No\n";
    writeAll(nativePath(), stored);
    auto map = std::make_unique<MidiAssignMap>();
    {
        qv_test::HeldFile reader(nativePath(), qv_test::HeldFile::k_shared, 60000);
        ASSERT_TRUE(reader.held());
        ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), map.get(), &provider));
        EXPECT_EQ(map->getNumberOfMIDIassigns(), 1);
    }
    const MidiAssign learned = assign(2, 5, 2, k_assignFine, 0, k_typeContinuous7bit, 0);
    {
        qv_test::HeldFile writer(nativePath(), qv_test::HeldFile::k_exclusive, 60000);
        ASSERT_TRUE(writer.held());
        EXPECT_FALSE(MidiAssignMap::load(filesystem.get(), path().c_str(), map.get(), &provider));
        EXPECT_TRUE(map->isFileUnread());
        EXPECT_EQ(map->getNumberOfMIDIassigns(), 1) << "a file that could not be read is not taken for empty";
        learn(*map, learned);
        EXPECT_FALSE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), map.get(), &provider));
        EXPECT_EQ(readAll(nativePath()), stored);
        EXPECT_EQ(map->getNumberOfMIDIassigns(), 2) << "the learned controller works meanwhile";
        EXPECT_EQ(countInLog("No midiassign-file"), 0) << "the file is there";
        EXPECT_GE(countInLog("could not be read"), 1);
        EXPECT_GE(countInLog("learned 2:5=LongName:Mix, fine"), 1) << "the log names what was not stored";
    }
    // Another copy stored its own controller as the hold ended; a read now
    // (another instance starting) keeps the learned controller in the map.
    writeAll(nativePath(), stored + "3:9=EQ1:Freq, normal, 0, Continuous7bit, No\n");
    ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), map.get(), &provider));
    EXPECT_EQ(map->getNumberOfMIDIassigns(), 3);

    const uint32_t before = MidiAssignMap::getWriteCount();
    EXPECT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), map.get(), &provider));
    EXPECT_FALSE(map->isStorePending());
    EXPECT_GT(MidiAssignMap::getWriteCount(), before) << "editors reload the map";
    const std::string now = readAll(nativePath());
    for (const char* line : {"1:74=EQ1:Gain", "3:9=EQ1:Freq", "2:5=LongName:Mix, fine"})
        EXPECT_NE(now.find(line), std::string::npos) << line << " in\n" << now;
    ASSERT_EQ(map->getNumberOfMIDIassigns(), 3);
}

using qv_test::inAnotherProcess;

// Two copies of the map over one file (two hosts, or the two formats'
// libraries in one host), each having read the file at its start, learn and
// remove controllers in turn. Each store replays only its own changes on
// what the file holds then; a copy that changed nothing since writes nothing.
TEST_F(MidiAssignFile, TwoCopiesOfTheMapKeepEachOthersChanges)
{
    enum Action { k_learn, k_removeParameter, k_clear, k_quit };
    struct Step
    {
        char copy; // 'A' or 'B'
        Action action;
        int controller; // learned on channel 1 for parameter 0 (Gain); or the parameter removed
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {"different controllers",
         {{'A', k_learn, 20}, {'B', k_learn, 21}, {'A', k_quit, 0}, {'B', k_quit, 0}},
         {"1:20=", "1:21=", "1:74="},
         {}},
        {"the same controller in turn",
         {{'B', k_learn, 20}, {'A', k_quit, 0}, {'A', k_learn, 20}, {'B', k_quit, 0}},
         {"1:20=", "1:74="},
         {}},
        {"one learns, the other removes the parameter's assignments",
         {{'A', k_learn, 20}, {'B', k_removeParameter, 0}, {'A', k_quit, 0}},
         {"1:9=EQ1:Freq"},
         {"1:20=", "1:74="}},
        {"one clears, the other learns after",
         {{'A', k_clear, 0}, {'B', k_learn, 22}, {'A', k_quit, 0}},
         {"1:22="},
         {"1:74=", "1:9="}},
    };
    const std::string initial = "// Global MidiCC Map\n\n\nPage1:Main, 0, 2, 0, 0\n"
                                "1:74=EQ1:Gain, normal, 0, Continuous7bit, No\n"
                                "1:9=EQ1:Freq, normal, 0, Continuous7bit, No\n";
    for (const bool twoProcesses : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (twoProcesses ? ", two processes" : ", one process"));
            writeAll(nativePath(), initial);
            std::unique_ptr<MidiAssignMap> copies[2] = {std::make_unique<MidiAssignMap>(),
                                                        std::make_unique<MidiAssignMap>()};
            for (auto& copy : copies)
                ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), copy.get(), &provider));
            for (const Step& step : c.steps) {
                MidiAssignMap* copy = copies[step.copy == 'A' ? 0 : 1].get();
                auto act = [&] {
                    if (step.action == k_learn)
                        learn(*copy, assign(1, step.controller, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
                    else if (step.action == k_removeParameter)
                        copy->removeAssignsOfParameter(step.controller, true);
                    else if (step.action == k_clear) {
                        std::lock_guard<boost::mutex> lock(copy->getMutex());
                        copy->setNumberOfMIDIassigns(0);
                        MidiAssignChange change{};
                        change.kind = MidiAssignChange::k_cleared;
                        copy->noteChange(change);
                    }
                    return MidiAssignMap::writeFile(filesystem.get(), path().c_str(), copy, &provider);
                };
                if (twoProcesses && step.copy == 'B')
                    EXPECT_TRUE(inAnotherProcess(act));
                else
                    EXPECT_TRUE(act());
            }
            const std::string now = readAll(nativePath());
            for (const std::string& line : c.present)
                EXPECT_NE(now.find("\n" + line), std::string::npos) << line << " in\n" << now;
            for (const std::string& line : c.absent)
                EXPECT_EQ(now.find("\n" + line), std::string::npos) << line << " in\n" << now;
            EXPECT_NE(now.find("Page1:Main"), std::string::npos) << now;
            EXPECT_EQ(now.find("1:20=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain\n1:20="),
                      std::string::npos)
                << "a controller learned by both is kept once:\n"
                << now;
        }
    }
}

// One copy makes hundreds of changes before its store (a long hold of the
// file, many edits in the assignment table) while
// another copy removes a controller and learns one and stores them: the
// store still replays only the first copy's changes on what the file holds,
// so neither of the other's changes is undone.
TEST_F(MidiAssignFile, ManyChangesBeforeAStoreUndoNothingAnotherCopyStored)
{
    const std::string initial = "// Global MidiCC Map\n\n\nPage1:Main, 0, 2, 0, 0\n"
                                "1:74=EQ1:Gain, normal, 0, Continuous7bit, No\n"
                                "1:9=EQ1:Freq, normal, 0, Continuous7bit, No\n";
    for (const int count : {256, 257, 300, 1000}) {
        SCOPED_TRACE(std::to_string(count) + " changes");
        writeAll(nativePath(), initial);
        auto a = std::make_unique<MidiAssignMap>();
        auto b = std::make_unique<MidiAssignMap>();
        ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), a.get(), &provider));
        ASSERT_TRUE(MidiAssignMap::load(filesystem.get(), path().c_str(), b.get(), &provider));

        // Copy A: controllers learned and removed again, a removal of a
        // parameter nobody assigned when the count asks for one more, and
        // one learn that stays: `count` changes, none of them stored yet.
        int made = 0;
        for (int k = 0; made + 2 < count; ++k, made += 2) {
            learn(*a, assign(2, 10 + k % 50, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
            a->removeAssign(&a->getAssigns()[a->getNumberOfMIDIassigns() - 1], true);
        }
        if (made + 1 < count) {
            a->removeAssignsOfParameter(2, true);
            ++made;
        }
        learn(*a, assign(2, 99, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
        ASSERT_EQ(made + 1, count);

        // Copy B, in another process, removes Freq's controller and learns one.
        EXPECT_TRUE(qv_test::inAnotherProcess([&] {
            b->removeAssignsOfParameter(1, true);
            learn(*b, assign(1, 21, 0, k_assignNormal, 0, k_typeContinuous7bit, 0));
            return MidiAssignMap::writeFile(filesystem.get(), path().c_str(), b.get(), &provider);
        }));
        ASSERT_TRUE(MidiAssignMap::writeFile(filesystem.get(), path().c_str(), a.get(), &provider));
        EXPECT_FALSE(a->isStorePending());

        const std::string now = readAll(nativePath());
        for (const char* line : {"\n1:74=", "\n1:21=", "\n2:99=", "\nPage1:Main"})
            EXPECT_NE(now.find(line), std::string::npos) << line << " in\n" << now;
        for (const char* line : {"\n1:9=", "\n2:1", "\n2:5"})
            EXPECT_EQ(now.find(line), std::string::npos) << line << " in\n" << now;
        EXPECT_EQ(a->getNumberOfMIDIassigns(), 3) << "the copy holds what it stored";
    }
}

// A store changes only the lines of the assignments it changes: every line
// the map does not understand (a comment, assignments of modules or
// parameters this edition lacks, controllers above 127, other text, the
// bytes from a NUL byte on) and every assignment it leaves alone stays byte
// for byte where it stands, after a learn and after a removal.
TEST_F(MidiAssignFile, AStoreKeepsEveryLineItDoesNotChangeByteForByte)
{
    const std::string top = "// Global MidiCC Map\n\n\nPage1:Main, 0, 2, 0, 0\n";
    const std::string gain = "1:74=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain\n";
    const std::string freq = "1:9=EQ1:Freq, normal, 0, Continuous7bit, No //Equaliser One:Band Frequency\n";
    const std::string learned = "3:5=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain\n";
    const std::string nul(1, '\0');
    const std::string afterNul = "Page2:Late, 1, 0, 0, 0\n"
                                 "1:40=EQ1:Gain, normal, 0, Continuous7bit, No\n"
                                 "1:41=EQ1:Freq, fine, 0, Continuous7bit, No\n"
                                 "1:42=LongName:Mix, normal, 0, Continuous7bit, No\n";
    auto between = [&](const std::string& foreign) {
        return StoreCase{"", top + gain + foreign + freq, top + gain + foreign + freq + learned,
                         top + gain + foreign + learned};
    };
    std::vector<StoreCase> cases;
    auto add = [&](const char* what, StoreCase c) {
        c.what = what;
        cases.push_back(c);
    };
    add("a comment", between("// my controllers for the live set\n"));
    add("other text, blank lines", between("Knob 5 drives the delay; ask Ana\n\n  \t\n"));
    add("a module this edition lacks", between("1:30=Dly9:Time, normal, 0, Continuous7bit, No //Delay Nine:Time\n"));
    add("a parameter this edition lacks", between("1:31=EQ1:Shelf, normal, 0, Continuous7bit, No\n"));
    add("a controller above 127", between("2:300=LongName:Mix, fine, 0, Continuous7bit, No\n"));
    add("an assignment written otherwise, with CR LF", between("1:75=EQ1:Gain,  normal, 0, Continuous7bit, No\r\n"));
    add("a NUL byte at a line's start",
        {"", top + gain + freq + nul + afterNul, top + gain + freq + learned + nul + afterNul,
         top + gain + learned + nul + afterNul});
    // The line's text before the NUL byte is what the map reads of it.
    const std::string cutFreq = "1:9=EQ1:Freq, normal, 0, Continuous7bit, No //Equaliser";
    add("a NUL byte inside a line",
        {"", top + gain + cutFreq + nul + " One\n" + afterNul,
         top + gain + learned + cutFreq + nul + " One\n" + afterNul, top + gain + learned + nul + " One\n" + afterNul});
    add("no line end after the last line",
        {"", top + gain + freq.substr(0, freq.size() - 1), top + gain + freq + learned, top + gain + learned});

    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        learnThenRemoveFreq(c);
    }
}

// A store killed between an in-place write and its cut leaves blank lines at
// the file's end, and every store killed so adds to them. A store drops the
// run of blank lines at the end; every other line stays as it stands: blank
// lines elsewhere, the header's own two, comments, other text, CR LF lines,
// the bytes from a NUL byte on.
TEST_F(MidiAssignFile, AStoreDropsTheBlankLinesAtTheFilesEndAndKeepsEveryOtherLine)
{
    const std::string header = "// Global MidiCC Map\n\n\n";
    const std::string top = header + "Page1:Main, 0, 2, 0, 0\n";
    const std::string gain = "1:74=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain\n";
    const std::string freq = "1:9=EQ1:Freq, normal, 0, Continuous7bit, No //Equaliser One:Band Frequency\n";
    const std::string learned = "3:5=EQ1:Gain, normal, 0, Continuous7bit, No //Equaliser One:Band Gain\n";
    const std::string padding(40, '\n');
    auto crlf = [](std::string line) { return line.insert(line.size() - 1, "\r"); };
    const std::string afterNul = std::string(1, '\0') + "1:40=EQ1:Gain, normal, 0, Continuous7bit, No\n";
    const StoreCase cases[] = {
        {"padding after the last assignment", top + gain + freq + padding, top + gain + freq + learned,
         top + gain + learned},
        {"blank lines, a comment and other text in the middle",
         top + gain + "\n// my live set\n  \t\nKnob 5 drives the delay\n\n" + freq + padding,
         top + gain + "\n// my live set\n  \t\nKnob 5 drives the delay\n\n" + freq + learned,
         top + gain + "\n// my live set\n  \t\nKnob 5 drives the delay\n\n" + learned},
        {"CR LF lines, blank ones too, then padding", top + crlf(gain) + "\r\n" + crlf(freq) + "\r\n\r\n" + padding,
         top + crlf(gain) + "\r\n" + crlf(freq) + learned, top + crlf(gain) + "\r\n" + learned},
        {"only the header, then padding", header + padding, header + learned, header + learned},
        {"the bytes from a NUL byte on, then padding", top + gain + freq + afterNul + padding,
         top + gain + freq + learned + afterNul, top + gain + learned + afterNul},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        learnThenRemoveFreq(c);
    }
}
