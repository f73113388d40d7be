// Every command-line tool as a user meets it on a terminal: --help prints the
// usage on standard output, an unknown option is an error on standard error
// with exit code 2, and neither writes a file. The snapshot command's
// coverage mode: a documented exception is no finding, and its usage errors
// are usage errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Snapshot.h"
#include "support/HeldFile.h"
#include "support/TempFolder.h"

namespace {

struct Result
{
    int rc = -1;
    std::string out, err;
};

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the program in folder (its working folder) with its standard output
// and standard error caught in files beside that folder.
pid_t start(const std::string& program, const std::vector<std::string>& args, const std::string& folder)
{
    const std::string outFile = folder + ".out", errFile = folder + ".err";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
            ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
}

// Waits for a program start() began and collects what it wrote.
Result finish(pid_t pid, const std::string& folder)
{
    Result r;
    if (pid <= 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = contentOf(folder + ".out");
    r.err = contentOf(folder + ".err");
    return r;
}

Result run(const std::string& program, const std::vector<std::string>& args, const std::string& folder)
{
    return finish(start(program, args, folder), folder);
}

struct Tool
{
    const char* name;
    const char* program;
};

constexpr Tool k_tools[] = {
    {"qv_render", QV_RENDER_EXE},
    {"qv_testsignal", QV_TESTSIGNAL_EXE},
    {"qv_snapshot", QV_SNAPSHOT_EXE},
    {"qv_skinart", QV_SKINART_EXE},
};

TEST(ToolCommands, HelpPrintsTheUsageAndAnUnknownOptionIsAnError)
{
    struct Case
    {
        std::vector<std::string> args;
        int rc;
        bool usageOnStdout;
        const char* error; // the start of standard error, after "<tool>: "
    } cases[] = {
        {{"--help"}, 0, true, nullptr},
        {{"-h"}, 0, true, nullptr},
        {{"--frobnicate"}, 2, false, "unknown option '--frobnicate'"},
        {{"-q"}, 2, false, "unknown option '-q'"},
    };
    for (const Tool& tool : k_tools)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + " " + c.args[0]);
            qv_test::TempFolder folder("qv_tool_command_");
            const std::string work = folder.makeFolder("work");
            const Result r = run(tool.program, c.args, work);
            EXPECT_EQ(r.rc, c.rc) << r.err;
            if (c.usageOnStdout) {
                EXPECT_EQ(r.out.rfind(std::string("usage: ") + tool.name + " ", 0), 0u) << r.out;
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err.rfind(std::string(tool.name) + ": " + c.error, 0), 0u) << r.err;
            }
            EXPECT_TRUE(std::filesystem::is_empty(work)) << "a file was written";
        }
}

// The art command given a folder that does not exist says so once, instead
// of once for every image it cannot write, and writes nothing.
TEST(ToolCommands, SkinArtNamesAMissingFolderOnce)
{
    qv_test::TempFolder folder("qv_tool_skinart_");
    const std::string work = folder.makeFolder("work");
    const std::string missing = folder.path() + "/no such skins";
    const Result r = run(QV_SKINART_EXE, {missing}, work);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qv_skinart: no folder '" + missing + "'\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Usage errors of the snapshot command's other modes go to standard error
// with exit code 2, as those of its picture mode do.
TEST(ToolCommands, SnapshotModesReportUsageErrorsAsUsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--coverage", "XXXX"},      {"--coverage"},      {"--coverage", "RID9", QV_SKINS_DIR, "extra"},
        {"--where", "XXXX", "Knob"}, {"--where", "RID9"}, {"RID9", "1.0", "--edit", "out.png"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        SCOPED_TRACE(line);
        qv_test::TempFolder folder("qv_tool_command_");
        const std::string work = folder.makeFolder("work");
        const Result r = run(QV_SNAPSHOT_EXE, args, work);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("qv_snapshot: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: qv_snapshot"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(work));
    }
    // The usage names every mode.
    const Result help = run(QV_SNAPSHOT_EXE, {"--help"}, std::filesystem::temp_directory_path().string());
    for (const char* mode : {"--coverage", "--where", "--edit", "--show", "--presets"})
        EXPECT_NE(help.out.find(mode), std::string::npos) << mode;
}

// Interrupted (Ctrl-C, SIGTERM) while its editor is open, the snapshot
// command removes its temporary folder and still ends by the signal.
TEST(ToolCommands, InterruptedSnapshotLeavesNoTemporaryFolder)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        qv_test::TempFolder folder("qv_tool_interrupt_");
        const std::string temporary = folder.makeFolder("tmp");
        const std::string work = folder.makeFolder("work");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0 ||
                ::chdir(work.c_str()) != 0 || ::setenv("TMPDIR", temporary.c_str(), 1) != 0)
                ::_exit(127);
            // A shell's background job starts with SIGINT ignored; the command handles it anyway.
            ::signal(SIGINT, SIG_DFL);
            ::execl(QV_SNAPSHOT_EXE, QV_SNAPSHOT_EXE, "--coverage", "RID9", QV_SKINS_DIR, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // Once the editor has made its theme folder, the command is well under way.
        bool started = false;
        for (int i = 0; i < 12000 && !started; ++i) {
            // The command writes there meanwhile: errors of the walk are no finding.
            std::error_code error;
            for (std::filesystem::recursive_directory_iterator it(temporary, error), end; !error && it != end;
                 it.increment(error))
                started = started || it->path().filename() == "Themes";
            if (!started) ::usleep(5000);
        }
        EXPECT_TRUE(started);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}

// Every built-in skin passes the coverage check: the parameters no editor
// sets are listed as the documented exceptions they are, with exit code 0.
TEST(ToolCommands, SnapshotCoverageOfEachBuiltInSkinExitsZero)
{
    for (const char* edition : {"QVEQ", "RID9", "DEZE"}) {
        SCOPED_TRACE(edition);
        qv_test::TempFolder folder("qv_tool_coverage_");
        const Result r = run(QV_SNAPSHOT_EXE, {"--coverage", edition, QV_SKINS_DIR}, folder.makeFolder("work"));
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(std::string(edition) + ": 0 layout problems\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("PCore:LED (LED Colour): a documented exception, not a finding"), std::string::npos)
            << r.out;
    }
}

// Two snapshot commands at once read the same skin files: readers share a
// file, so neither finds its skin missing nor "in use".
TEST(ToolCommands, SnapshotsRunAtOnceBothDrawTheirEditor)
{
    qv_test::TempFolder folder("qv_tool_together_");
    const std::string first = folder.makeFolder("first"), second = folder.makeFolder("second");
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const pid_t a = start(QV_SNAPSHOT_EXE, {"RID9", "1.0", QV_SKINS_DIR, "r9.png"}, first);
        const pid_t b = start(QV_SNAPSHOT_EXE, {"RID9", "1.0", QV_SKINS_DIR, "r9.png"}, second);
        for (const auto& [pid, work] : {std::pair{a, first}, std::pair{b, second}}) {
            const Result r = finish(pid, work);
            EXPECT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find("r9.png: 912 x 548\n"), std::string::npos) << r.out;
        }
        if (HasFailure()) break;
    }
}

// A skin file that another process holds for longer than the wait is in
// use, not missing: the editor says so instead of asking for a reinstall,
// and so does the skin editor when its own setup is the file held (not that
// the setup lacks the panels it could not read).
TEST(ToolCommands, SnapshotOfASkinHeldElsewhereSaysItIsInUse)
{
    const struct
    {
        const char* held; // under the skins folder
        bool edit;
    } cases[] = {
        {"VellumcrestR9/Scripts/VellumcrestR9.txt", false},
        {"EditorSetup.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        qv_test::TempFolder folder("qv_tool_held_");
        const std::string skins = folder.makeFolder("skins");
        std::filesystem::copy(std::string(QV_SKINS_DIR) + "/VellumcrestR9", skins + "/VellumcrestR9",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(std::string(QV_SKINS_DIR) + "/EditorSetup.txt", skins + "/EditorSetup.txt");
        qv_test::HeldFile writer(skins + "/" + c.held, qv_test::HeldFile::k_exclusive, 60000);
        ASSERT_TRUE(writer.held());
        std::vector<std::string> args{"RID9", "1.0", skins, "r9.png"};
        if (c.edit) args.insert(args.begin(), "--edit");
        const Result r = run(QV_SNAPSHOT_EXE, args, folder.makeFolder("work"));
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("the error pane: The skin file is in use by another program"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("No GUI resources"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("has no"), std::string::npos) << r.err;
    }
}

// A skin file that makes no control and an image that does not decode are
// a broken installation, not a picture: each mode exits with 1 and names
// the file on standard error, and no picture is written.
TEST(ToolCommands, SnapshotOfADamagedSkinNamesTheFile)
{
    std::string garbage(5000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    const struct
    {
        const char* damaged; // under the skins folder
        std::string bytes;
        const char* named;
    } cases[] = {
        {"VellumcrestR9/Scripts/VellumcrestR9.txt", garbage, "'VellumcrestR9.txt' makes no controls"},
        {"VellumcrestR9/Images/VellumcrestR9Background.png", "# Not a picture\n", "'VellumcrestR9Background.png'"},
    };
    const std::vector<std::vector<std::string>> modes = {{"RID9", "1.0", "", "r9.png"}, {"--coverage", "RID9", ""}};
    for (const auto& c : cases) {
        qv_test::TempFolder folder("qv_tool_damaged_");
        const std::string skins = folder.makeFolder("skins");
        std::filesystem::copy(std::string(QV_SKINS_DIR) + "/VellumcrestR9", skins + "/VellumcrestR9",
                              std::filesystem::copy_options::recursive);
        std::ofstream(skins + "/" + c.damaged, std::ios::binary | std::ios::trunc) << c.bytes;
        for (std::vector<std::string> args : modes) {
            SCOPED_TRACE(std::string(c.damaged) + " " + args[0]);
            std::replace(args.begin(), args.end(), std::string(), skins);
            const std::string work = folder.makeFolder("work" + args[0]);
            const Result r = run(QV_SNAPSHOT_EXE, args, work);
            EXPECT_EQ(r.rc, 1) << r.err;
            EXPECT_NE(r.err.find("error pane"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(work + "/r9.png"));
        }
    }
}

// Without a skin folder every mode of the snapshot command takes the
// installed skin from the user's data folder, not from the command's own
// temporary one.
TEST(ToolCommands, SnapshotModesFindTheInstalledSkin)
{
    qv_test::TempFolderRoot root("qv_tool_installed_");
    const std::string installed = snapshotInstalledSkinFolder();
    std::filesystem::create_directories(installed);
    std::filesystem::copy(std::string(QV_SKINS_DIR) + "/VellumcrestR9", installed,
                          std::filesystem::copy_options::recursive);
    const std::string work = root.makeFolder("work");
    const struct
    {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"--coverage", "RID9"}, "RID9: 0 layout problems\n"},
        {{"--where", "RID9", "B1GainKnob"}, "\n"},
        {{"RID9", "1.0", "r9.png"}, "r9.png: 912 x 548\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Result r = run(QV_SNAPSHOT_EXE, c.args, work);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
}

} // namespace
