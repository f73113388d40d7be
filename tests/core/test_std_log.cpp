// The debug log: target choice, line pieces, the message cap, conversions,
// assertions and the exported entry points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_STD.h"
#include "core/QV_String.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"

namespace fs = std::filesystem;

namespace {

// Every test of this program writes below a fresh folder, never the real home.
class FolderRootEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        if (std::getenv("QV_FOLDER_ROOT")) return;
        char pattern[] = "/tmp/qv_core_tests_XXXXXX";
        if (char* dir = mkdtemp(pattern)) {
            root = dir;
            setenv("QV_FOLDER_ROOT", dir, 1);
        }
    }
    void TearDown() override
    {
        if (root.empty()) return;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string root;
};
testing::Environment* const g_folderRoot = testing::AddGlobalTestEnvironment(new FolderRootEnvironment);

// Captures the debug output pieces while no log file is open.
std::mutex g_capturedMutex;
std::vector<std::string> g_captured;
void captureSink(const char* text)
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    g_captured.emplace_back(text);
}
std::atomic<int> g_pieceCount{0};
void countSink(const char*) { g_pieceCount.fetch_add(1, std::memory_order_relaxed); }

class StdLog : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("QV_FOLDER_ROOT");
        if (old) savedRoot = old;
        char pattern[] = "/tmp/qv_log_XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root + "/Desktop");
        setenv("QV_FOLDER_ROOT", root.c_str(), 1);
        logPath = root + "/Desktop/Vellumcrest.log";
        g_captured.clear();
        QV_Os::setDebugOutputSink(&captureSink);
        // These cases look at what the log says about its target on standard
        // error, which it does only when debug output there was asked for.
        QV_Os::setDebugToStderr(true);
        QV_STD::debugLogReset();
    }
    void TearDown() override
    {
        QV_STD::debugLogReset();
        QV_Os::setDebugOutputSink(nullptr);
        QV_Os::setDebugToStderr(false);
        if (savedRoot.empty())
            unsetenv("QV_FOLDER_ROOT");
        else
            setenv("QV_FOLDER_ROOT", savedRoot.c_str(), 1);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string captured()
    {
        std::string all;
        for (const std::string& s : g_captured) all += s;
        return all;
    }
    std::string fileText()
    {
        std::ifstream in(logPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string savedRoot;
    std::string root;
    std::string logPath;
};

TEST_F(StdLog, WithoutFileLongMessageGoesOutInPieces)
{
    const std::string message(600, 'a');
    QV_STD::debugPrint(message.c_str());
    ASSERT_EQ(g_captured.size(), 4u);
    EXPECT_EQ(g_captured[0].size(), 251u);
    EXPECT_EQ(g_captured[1].size(), 251u);
    EXPECT_EQ(g_captured[2].size(), 98u);
    EXPECT_EQ(g_captured[3], "\n");
    // Creating the file after the first message changes nothing for this load.
    {
        std::ofstream(logPath) << "old";
    }
    QV_STD::debugPrint("later");
    EXPECT_EQ(fileText(), "old");
    EXPECT_EQ(g_captured.back(), "\n");
}

TEST_F(StdLog, ExistingFileKeepsItsLinesAndReceivesEachMessageWhole)
{
    {
        std::ofstream(logPath) << "previous session text\n";
    }
    testing::internal::CaptureStderr();
    // Longer than the line buffer, so it gathers in pieces before it goes out.
    const std::string message(3000, 'b');
    QV_STD::debugPrint(message.c_str());
    QV_STD::debugPrint("line %d\n", 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(logPath + " \n"), std::string::npos);
    EXPECT_NE(err.find("deskTopFile found \n"), std::string::npos);
    // Appended after what is there (another library may be writing it), and
    // no second "\n" after a line break.
    EXPECT_EQ(fileText(), "previous session text\n" + message + "\nline 2\n");
    EXPECT_TRUE(g_captured.empty());
    // Deleting the file later does not move the log back to the debug output.
    fs::remove(logPath);
    QV_STD::debugPrint("still to the (now unlinked) file");
    EXPECT_TRUE(g_captured.empty());
}

// The file stays bounded across loads: a load that finds it over the limit
// starts it afresh, but never while another writer (the other format's
// library, another host) has it open, whose lines of this run would go.
TEST_F(StdLog, LogFileOverItsLimitStartsAfreshOnlyWhileNoOtherWriterHasIt)
{
    constexpr int64_t limit = QV_STD::kLogFileCutAboveBytes;
    struct Case
    {
        const char* what;
        int64_t size;
        bool otherWriter; // another open of the log holds the file, as another library's does
        bool noLocks;     // a file system without locks
        bool cut;
    };
    const Case cases[] = {
        {"empty", 0, false, false, false},
        {"a little", 100, false, false, false},
        {"at the limit", limit, false, false, false},
        {"over the limit", limit + 1, false, false, true},
        {"over the limit, another writer has it", limit + 1, true, false, false},
        {"at the limit, another writer has it", limit, true, false, false},
        {"over the limit, no locks", limit + 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV_OsFiles::simulateLockFailure(c.noLocks ? ENOLCK : 0);
        {
            std::ofstream(logPath, std::ios::trunc) << "";
        }
        // The other writer opens the file first and fills it.
        int other = QV_OsFiles::kInvalidHandle;
        int fill = QV_OsFiles::kInvalidHandle;
        bool otherCut = false;
        if (c.otherWriter) {
            ASSERT_EQ(QV_OsFiles::openForAppend(logPath, limit, other, otherCut), QV_OsFiles::kOk);
            fill = other;
        } else {
            fill = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fill, 0);
        }
        const std::string old = c.size > 0 ? std::string(static_cast<size_t>(c.size) - 1, 'o') + "\n" : "";
        size_t done = 0;
        ASSERT_EQ(QV_OsFiles::writeBytes(fill, old.data(), old.size(), done), QV_OsFiles::kOk);
        if (!c.otherWriter) ::close(fill);

        QV_STD::debugLogReset(); // a library that loads now
        QV_STD::debugPrint("new line %d", 1);
        const std::string text = fileText();
        const std::string expected = (c.cut ? "" : old) + "new line 1\n";
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_TRUE(text == expected) << "starts " << text.substr(0, 20) << ", ends "
                                      << text.substr(text.size() > 20 ? text.size() - 20 : 0);
        // The other writer's next line still lands whole at the end.
        if (c.otherWriter) {
            ASSERT_EQ(QV_OsFiles::writeBytes(other, "other\n", 6, done), QV_OsFiles::kOk);
            EXPECT_TRUE(fileText() == expected + "other\n");
            QV_OsFiles::closeHandle(other);
        }
        QV_STD::debugLogReset();
    }
    QV_OsFiles::simulateLockFailure(0);
}

TEST_F(StdLog, MissingFileIsReportedOnStderr)
{
    testing::internal::CaptureStderr();
    QV_STD::debugPrint("x");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no deskTopFile found \n"), std::string::npos);
    EXPECT_EQ(captured(), "x\n");
}

TEST_F(StdLog, StandardErrorStaysQuietUnlessAsked)
{
    // A plug-in in a host: no sink, no request, no log file.
    QV_Os::setDebugOutputSink(nullptr);
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        QV_Os::setDebugToStderr(asked);
        QV_STD::debugLogReset();
        testing::internal::CaptureStderr();
        QV_STD::debugPrint("engine line %d", 7);
        const std::string err = testing::internal::GetCapturedStderr();
        if (asked) {
            EXPECT_NE(err.find("no deskTopFile found \n"), std::string::npos);
            EXPECT_NE(err.find("engine line 7\n"), std::string::npos);
        } else {
            EXPECT_EQ(err, "");
        }
    }
    // The log file still receives every line when it exists.
    QV_Os::setDebugToStderr(false);
    {
        std::ofstream(logPath) << "";
    }
    QV_STD::debugLogReset();
    testing::internal::CaptureStderr();
    QV_STD::debugPrint("to the file");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fileText(), "to the file\n");
}

TEST_F(StdLog, MessageCapDropsEverythingAfter100001)
{
    QV_Os::setDebugOutputSink(&countSink);
    g_pieceCount = 0;
    for (int i = 0; i < 100001; ++i) QV_STD::debugPrint("m");
    EXPECT_EQ(g_pieceCount.load(), 2 * 100001); // text and "\n" of each
    QV_STD::debugPrint("dropped");
    QV_STD::debugPrint("dropped too");
    EXPECT_EQ(g_pieceCount.load(), 2 * 100001);
}

TEST_F(StdLog, Conversions)
{
    const float four[4] = {1.0f, -2.5f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    QV_String empty;
    QV_String word("word");
    auto one = [&](auto&&... args) {
        g_captured.clear();
        QV_STD::debugPrint(args...);
        return captured();
    };
    EXPECT_EQ(one("%M|%x|%X|%u", 61, 255, 255, 7), "C#5|ff|FF|7\n");
    EXPECT_EQ(one("%.0f|%f|%.3f", 2.7, 0.125, 1.0), "2|0.12|1.000\n");
    EXPECT_EQ(one("<%s>", static_cast<const char*>(nullptr)), "<NULL>\n");
    EXPECT_EQ(one("<%S><%S>", &empty, &word), "<><word>\n");
    EXPECT_EQ(one("a%ldb", 5L), "ab\n"); // unknown letter skips itself and the next character
    // The classification of %v logs its own messages before the line is written.
    EXPECT_EQ(one("%v", four),
              "test_Float infinity at check logging\ntest_Float NaN at check logging\n1.00 -2.50 inf NaN\n");
    EXPECT_EQ(one("100%%"), "100%\n");
    EXPECT_EQ(one("end%"), "end\n");
    // Denormal doubles print nothing; the classification logs its own message first.
    EXPECT_EQ(one("[%f]", 1e-40), "test_Float denormal at check printfdouble\n[]\n");
}

TEST_F(StdLog, ManyConversionsWithoutOrdinaryCharacters)
{
    // Conversion texts do not flush; a long run of them must still fit the line.
    std::string format;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        format += "%d";
        expected += "-2147483648";
    }
    format += "!";
    QV_STD::ArgTable table;
    for (int i = 0; i < 100; ++i) table.values[i] = 0x80000000u;
    table.count = 100;
    QV_STD::debugPrintv(format.c_str(), table);
    EXPECT_EQ(captured(), expected + "!\n");
}

TEST_F(StdLog, MissingArgumentThrowsAndCutsTheMessage)
{
    try {
        QV_STD::debugPrint("a=%d b=%d", 1);
        ADD_FAILURE() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Error in getNextInt");
    }
    // The message so far was never written; the next message is unaffected.
    QV_STD::debugPrint("next");
    EXPECT_EQ(captured(), "next\n");
}

TEST_F(StdLog, AssertionLogsAndThrowsItsText)
{
    const int line = __LINE__ + 2;
    try {
        QV_ASSERT(1 + 1 == 3);
        ADD_FAILURE() << "no throw";
    } catch (const char* text) {
        const std::string expected =
            "Assert failed at tests/core/test_std_log.cpp line " + std::to_string(line) + ": \"1 + 1 == 3\"";
        EXPECT_EQ(text, expected); // path relative to the tree
        EXPECT_EQ(captured(), expected + "\n");
        EXPECT_STREQ(QV_STD::lastAssertText(), text);
    }
    EXPECT_NO_THROW(QV_ASSERT(2 > 1));
}

TEST_F(StdLog, ExportsAndRelay)
{
    Function1();
    EXPECT_EQ(captured(), "HELLO WORLD!\n");
    g_captured.clear();
    Function2(u"wide text");
    EXPECT_EQ(captured(), "Log: wide text\n");
    g_captured.clear();
    double d = 1.5;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    debugPrintRelay("%d %f %x", static_cast<uint64_t>(-3), bits, 0xabu);
    EXPECT_EQ(captured(), "-3 1.50 ab\n");
}

TEST_F(StdLog, AlertHookDefaultWritesALogLine)
{
    testing::internal::CaptureStderr();
    QV_Os::alert("Title", "Body");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "inside a host only the log gets it";
    EXPECT_EQ(captured(), "ALERT Title: Body\n");
}

TEST_F(StdLog, LogConcurrencyCountsEveryMessage)
{
    QV_Os::setDebugOutputSink(&countSink);
    g_pieceCount = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) QV_STD::debugPrint("thread %d message %d %f", t, i, 0.5);
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(QV_STD::debugMessageCount(), 6 * 2000);
    EXPECT_EQ(g_pieceCount.load(), 2 * 6 * 2000);
}

} // namespace
