// The command as a user meets it on a terminal: what reaches standard output
// and standard error, and the exit codes.
#include "RenderTestKit.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace render_test;

namespace {

struct Result
{
    int rc = -1;
    std::string out, err;
};

// Runs the built command with the arguments, standard output and standard
// error captured in files of `dir`.
pid_t spawnCommand(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), QV_RENDER_EXE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errFile = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, QV_RENDER_EXE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Result runCommand(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), QV_RENDER_EXE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outFile = dir.file("stdout.txt"), errFile = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Result r;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QV_RENDER_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << QV_RENDER_EXE;
    if (spawned != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}

} // namespace

TEST(RenderToolCommand, HelpGoesToStandardOutput)
{
    TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        Result r = runCommand(dir, {option});
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out.rfind("usage: qv_render", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--save-preset"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

// Usage errors are one line of the tool's own on standard error, exit code 2;
// nothing of the engine's log (the log file announcement, the allocator's
// closing report) comes along.
TEST(RenderToolCommand, ErrorsAreOneLineOfTheToolsOwn)
{
    TempDir dir;
    writeFile(dir.file("junk.h2p"), "not a state\n");
    writeSine(dir.file("in.wav"), 48000, 0.05, 1000.0, 0.25);
    struct Case
    {
        std::vector<std::string> args;
        int rc;
        const char* expect;
    } cases[] = {
        {{"--frobnicate"}, 2, "qv_render: unknown option '--frobnicate' (qv_render --help lists the options)\n"},
        {{"in.wav"}, 2, "qv_render: expected INPUT and OUTPUT (qv_render --help lists the options)\n"},
        {{"--set", "EQ1:B3G#0=nan", "a", "b"},
         2,
         "qv_render: bad --set 'EQ1:B3G#0=nan': the value must be a finite number\n"},
        {{"--preset", dir.file("junk.h2p"), dir.file("in.wav"), dir.file("out.wav")}, 1, nullptr},
        {{"--preset", dir.path.string(), dir.file("in.wav"), dir.file("out.wav")}, 1, nullptr},
    };
    for (const Case& c : cases) {
        Result r = runCommand(dir, c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(r.out, "");
        if (c.expect) {
            EXPECT_EQ(r.err, c.expect);
        } else {
            EXPECT_EQ(r.err.rfind("qv_render: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("out.wav")));

    // A file that is no audio, given as OUTPUT, is named and left as it was.
    writeFile(dir.file("Makefile"), "all:\n\ttrue\n");
    Result r = runCommand(dir, {"--edition", "RID9", dir.file("in.wav"), dir.file("Makefile")});
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "qv_render: the output '" + dir.file("Makefile") +
                         "' exists and is not an audio file; refusing to overwrite it\n");
    EXPECT_EQ(readFile(dir.file("Makefile")), "all:\n\ttrue\n");
}

// The default is quiet: a good render prints nothing. --verbose shows the
// engine's log and the tool's progress lines.
TEST(RenderToolCommand, QuietByDefaultVerboseShowsTheEngineLog)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.05, 1000.0, 0.25);
    for (const char* quiet : {"", "--quiet"}) {
        std::vector<std::string> args = {"--set", "EQ1:B3G#0=3", dir.file("in.wav"), dir.file("out.wav")};
        if (*quiet) args.insert(args.begin(), quiet);
        Result r = runCommand(dir, args);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    Result v = runCommand(dir, {"--verbose", "--set", "EQ1:B3G#0=3", dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(v.rc, 0) << v.err;
    EXPECT_EQ(v.out, "");
    EXPECT_NE(v.err.find("Vellumcrest.log"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("HOST 'qv_render'"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("qv_render: EQ1:B3G#0 = 3\n"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("qv_render: rendered "), std::string::npos) << v.err;

    Result list = runCommand(dir, {"--edition", "QVEQ", "--list"});
    EXPECT_EQ(list.rc, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_NE(list.out.find("\nDly1  Delay1\n"), std::string::npos) << list.out.substr(0, 500);
}

// An interrupted render removes its unfinished file and leaves the old output.
TEST(RenderToolCommand, InterruptedRenderLeavesNoPartialFile)
{
    TempDir dir;
    TempDir work; // the output's folder holds nothing else
    const std::string output = work.file("long.wav");
    writeSine(output, 48000, 0.05, 440.0, 0.5); // the previous render
    const std::string previous = readFile(output);
    for (int signal : {SIGINT, SIGTERM}) {
        const pid_t pid = spawnCommand(dir, {"--edition", "DEZE", "--length", "3600", "--tail", "0", output});
        ASSERT_GT(pid, 0);
        // Wait until the unfinished file exists beside the output.
        bool started = false;
        for (int i = 0; i < 6000 && !started; ++i) {
            started = work.entries().size() > 1;
            if (!started) ::usleep(10000);
        }
        EXPECT_TRUE(started);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(work.entries(), std::vector<std::string>{"long.wav"});
        EXPECT_EQ(readFile(output), previous);
    }
}
