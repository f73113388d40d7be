// The files the tools write for the user: what they may replace, and how.
// A file the user may not write is refused (root may write it), a symbolic
// link is followed and stays, a replaced file keeps its mode, and no tool
// opens or waits on a FIFO or device. The cases that ask for an ordinary
// user run in a child that gives up root's privileges when the tests run as
// root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "support/OrdinaryUser.h"

namespace {

namespace fs = std::filesystem;

using qv_test::contentOf;
using qv_test::ordinaryUser;
using qv_test::SharedFolder;

void write(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    qv_test::writeWithMode(path, content, mode);
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using qv_test::becomeOrdinaryUser;

// work()'s answer (0 to 124) as the ordinary user, in a forked child.
int asOrdinaryUser(const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(becomeOrdinaryUser() ? work() : 125);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct Result
{
    int rc = -1;
    std::string err;
};

// Runs a tool in folder, as the ordinary user when asked; a run that has not
// ended after 20 seconds is killed (a tool that waits on a FIFO) and answers
// -1. Its temporary files and the editor's go to the folder too.
Result runTool(const char* program, const std::vector<std::string>& args, const SharedFolder& folder, bool ordinary,
               rlim_t fileSizeLimit = RLIM_INFINITY)
{
    const std::string errFile = folder.file("stderr.txt");
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string work = folder.file("work");
    fs::create_directories(work);
    folder.handOver();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::chdir(folder.path.c_str()) != 0 ||
            (ordinary && !becomeOrdinaryUser()))
            ::_exit(125);
        if (fileSizeLimit != RLIM_INFINITY) {
            // A write past the limit then fails (EFBIG) instead of ending the tool.
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        ::setenv("TMPDIR", work.c_str(), 1);
        ::setenv("QV_FOLDER_ROOT", work.c_str(), 1);
        ::execv(program, argv.data());
        ::_exit(126);
    }
    Result r;
    if (pid < 0) return r;
    int status = 0;
    for (int tenth = 0; tenth < 200; ++tenth) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            r.err = contentOf(errFile);
            return r;
        }
        ::usleep(100000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return r;
}

// A folder on a nearly full file system: a small tmpfs, mounted in a mount
// namespace of the test process's own so that nothing outside sees it and
// none is left behind. Without the privilege to mount one, a limit on the
// size of the files the tool writes stands in: its writes then fail as on a
// full disk, with another reason.
struct FullDisk
{
    static constexpr rlim_t k_space = 16 * 1024;
    std::string path;
    bool mounted = false;
    explicit FullDisk(const std::string& at) : path(at)
    {
        fs::create_directories(path);
        static const bool ownNamespace = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        mounted = ownNamespace && ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~FullDisk()
    {
        if (mounted) ::umount(path.c_str());
    }
    rlim_t fileSizeLimit() const { return mounted ? RLIM_INFINITY : k_space; }
    std::string reason() const { return mounted ? "No space left on device" : "File too large"; }
};

} // namespace

// Which paths a tool may write, for an ordinary user and for root: a file
// without write permission is the user's to protect, but root writes it as
// cp does; anything but a regular file is refused; links lead to their files.
TEST(OutputFile, DecidesWhichTargetsMayBeReplaced)
{
    SharedFolder folder;
    fs::create_directories(folder.file("shared"));
    fs::create_directories(folder.file("folder"));
    write(folder.file("plain"), "x");
    write(folder.file("readonly"), "x", 0444);
    write(folder.file("shared/boost.h2p"), "x");
    write(folder.file("shared/locked.h2p"), "x", 0444);
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    fs::create_symlink("shared/boost.h2p", folder.file("link"));
    fs::create_symlink("shared/locked.h2p", folder.file("link to readonly"));
    fs::create_symlink("fifo", folder.file("link to fifo"));
    fs::create_symlink("shared/new.h2p", folder.file("dangling"));
    fs::create_symlink("loop", folder.file("loop"));
    // A folder the user may not make files in: its files cannot be replaced
    // by a new one even when writable, but a link in it may lead out.
    fs::create_directories(folder.file("locked"));
    write(folder.file("locked/kept.h2p"), "x");
    fs::create_symlink("../shared/boost.h2p", folder.file("locked/link out"));
    fs::create_symlink("locked/kept.h2p", folder.file("link into locked"));
    ::chmod(folder.file("locked").c_str(), 0555);
    folder.handOver();
    using namespace qv_tools;
    struct Case
    {
        std::string path;
        int forUser, forRoot;
        std::string file; // the file written, when it may be
        bool exists;
    } cases[] = {
        {folder.file("missing"), k_targetOk, k_targetOk, folder.file("missing"), false},
        {folder.file("plain"), k_targetOk, k_targetOk, folder.file("plain"), true},
        {folder.file("readonly"), k_targetFailed, k_targetOk, folder.file("readonly"), true},
        {folder.file("folder"), k_targetRefused, k_targetRefused, "", false},
        {folder.file("fifo"), k_targetRefused, k_targetRefused, "", false},
        {"/dev/null", k_targetRefused, k_targetRefused, "", false},
        {folder.file("link"), k_targetOk, k_targetOk, folder.file("shared/boost.h2p"), true},
        {folder.file("link to readonly"), k_targetFailed, k_targetOk, folder.file("shared/locked.h2p"), true},
        {folder.file("link to fifo"), k_targetRefused, k_targetRefused, "", false},
        {folder.file("dangling"), k_targetOk, k_targetOk, folder.file("shared/new.h2p"), false},
        {folder.file("loop"), k_targetFailed, k_targetFailed, "", false},
        {folder.file("locked/kept.h2p"), k_targetFailed, k_targetOk, folder.file("locked/kept.h2p"), true},
        {folder.file("link into locked"), k_targetFailed, k_targetOk, folder.file("locked/kept.h2p"), true},
        {folder.file("locked/link out"), k_targetOk, k_targetOk, folder.file("shared/boost.h2p"), true},
        {folder.file("no folder/new.h2p"), k_targetFailed, k_targetFailed, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(asOrdinaryUser([&] {
                      OutputTarget target;
                      std::string reason;
                      return checkOutputTarget(c.path, target, reason);
                  }),
                  c.forUser);
        if (::geteuid() != 0 && c.forUser != c.forRoot) continue;
        OutputTarget target;
        std::string reason;
        const int verdict = checkOutputTarget(c.path, target, reason);
        EXPECT_EQ(verdict, c.forRoot);
        if (verdict == k_targetOk) {
            EXPECT_EQ(fs::path(target.file).lexically_normal(), fs::path(c.file)) << target.file;
            EXPECT_EQ(target.exists, c.exists);
        } else {
            EXPECT_NE(reason.find("'" + c.path + "'"), std::string::npos) << reason;
        }
    }
    // The folder that refuses is named.
    OutputTarget target;
    std::string reason;
    EXPECT_EQ(checkOutputTarget(folder.file("no folder/new.h2p"), target, reason), k_targetFailed);
    EXPECT_EQ(reason, "cannot write '" + folder.file("no folder/new.h2p") + "' in the folder '" +
                          folder.file("no folder") + "': No such file or directory");
}

// A link is followed: the file it leads to is replaced in its own folder and
// keeps its mode, the link stays, and nothing is left beside either. A file
// not committed leaves the old one as it was.
TEST(OutputFile, ReplacesTheFileALinkLeadsTo)
{
    SharedFolder folder;
    fs::create_directories(folder.file("shared"));
    write(folder.file("shared/boost.h2p"), "old", 0640);
    fs::create_symlink("shared/boost.h2p", folder.file("boost.h2p"));
    using namespace qv_tools;
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        OutputTarget target;
        std::string error;
        ASSERT_EQ(checkOutputTarget(folder.file("boost.h2p"), target, error), k_targetOk) << error;
        {
            ReplacingFile file;
            ASSERT_TRUE(file.create(target, error)) << error;
            ASSERT_TRUE(file.write("new", 3, error)) << error;
            ASSERT_TRUE(file.finish(error)) << error;
            if (commit) {
                ASSERT_TRUE(file.commit(error)) << error;
            }
        }
        std::error_code notLink;
        EXPECT_EQ(fs::read_symlink(folder.file("boost.h2p"), notLink), "shared/boost.h2p");
        EXPECT_EQ(contentOf(folder.file("shared/boost.h2p")), commit ? "new" : "old");
        EXPECT_EQ(modeOf(folder.file("shared/boost.h2p")), mode_t(0640));
        EXPECT_EQ(folder.entries(), std::vector<std::string>({"boost.h2p", "shared"}));
        EXPECT_EQ(folder.entries("shared"), std::vector<std::string>{"boost.h2p"});
    }
}

// On a file system without rename flags (renameat2 with a flag answers
// EINVAL, or ENOSYS on an old kernel) and without hard links (link answers
// EPERM, as on exFAT and many FUSE mounts), the new content still takes the
// output's name, new or replaced, after a last look: a file that came there
// before it stays, and the new content is kept beside it.
TEST(OutputFile, WritesOnAFileSystemWithoutRenameFlagsOrHardLinks)
{
    using namespace qv_tools;
    struct Pretend
    {
        Pretend(int renameError, int linkError) { pretendFileSystemLacks(renameError, linkError); }
        ~Pretend() { pretendFileSystemLacks(0, 0); }
    };
    const struct
    {
        const char* what;
        int renameError, linkError;
    } systems[] = {
        {"no rename flags, no hard links", EINVAL, EPERM},
        {"no renameat2, no hard links", ENOSYS, EPERM},
        {"no rename flags, link not supported", EINVAL, EOPNOTSUPP},
        {"no rename flags, hard links", EINVAL, 0},
    };
    for (const auto& system : systems)
        for (const bool existed : {false, true})
            for (const bool landing : {false, true}) {
                SCOPED_TRACE(std::string(system.what) + (existed ? ", replacing a file" : ", a new file") +
                             (landing ? ", a document landing before the rename" : ""));
                SharedFolder folder;
                const std::string out = folder.file("take.wav");
                if (existed) write(out, "old", 0640);
                OutputTarget target;
                std::string error;
                ASSERT_EQ(checkOutputTarget(out, target, error), k_targetOk) << error;
                const Pretend pretend(system.renameError, system.linkError);
                ReplacingFile file;
                ASSERT_TRUE(file.create(target, error)) << error;
                ASSERT_TRUE(file.write("new", 3, error)) << error;
                ASSERT_TRUE(file.finish(error)) << error;
                if (landing) {
                    setWriteStepHook([](WriteStep step, const std::string& path) {
                        if (step != WriteStep::beforeRename) return;
                        write(path + ".tmp", "document");
                        fs::rename(path + ".tmp", path);
                    });
                }
                const bool committed = file.commit(error);
                setWriteStepHook({});
                if (!landing) {
                    EXPECT_TRUE(committed) << error;
                    EXPECT_EQ(contentOf(out), "new");
                    if (existed) {
                        EXPECT_EQ(modeOf(out), mode_t(0640));
                    }
                    EXPECT_EQ(folder.entries(), std::vector<std::string>{"take.wav"});
                    continue;
                }
                EXPECT_FALSE(committed);
                EXPECT_TRUE(file.changed()) << error;
                std::string kept;
                EXPECT_TRUE(file.keepBeside(kept, error)) << error;
                EXPECT_EQ(kept, folder.file("take.new.wav"));
                EXPECT_EQ(contentOf(out), "document");
                EXPECT_EQ(contentOf(kept), "new");
                EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.new.wav", "take.wav"}));
            }
}

// Each tool on the files a user protects: a file of its own kind without
// write permission (exit 1, named, left as it was), a FIFO (exit 2 without
// waiting on it) and a link into a shared folder (the file it leads to gets
// the new content and keeps its mode; the link stays). The test signal tool
// replaces only a WAV file or an empty one and the render command only an
// audio file or an empty one, as the others keep to their kind.
TEST(OutputFile, ToolsKeepWhatTheUserProtects)
{
    struct Tool
    {
        const char* name;
        const char* program;
        const char* ext;               // of the output
        std::vector<std::string> args; // the output follows
        std::string ownKind;           // an existing file the tool may replace
        bool (*isNew)(const std::string& content);
    };
    const std::string wavHead = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    // A whole WAV file without samples (mono, 44.1 kHz, 16-bit): the render
    // command replaces only audio it can read as such.
    const std::string wavFile =
        wavHead + std::string("\x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 28);
    const std::string pngHead = "\x89PNG\r\n\x1a\n";
    const Tool tools[] = {
        {"qv_render --save-preset",
         QV_RENDER_EXE,
         ".h2p",
         {"--edition", "RID9", "--set", "EQ1:B3G#0=12", "--save-preset"},
         "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=1.00\n",
         [](const std::string& c) { return c.find("\nB3G#0=12.00\n") != std::string::npos; }},
        {"qv_render OUTPUT",
         QV_RENDER_EXE,
         ".wav",
         {"--edition", "DEZE", "--length", "0.05", "--tail", "0"},
         wavFile,
         [](const std::string& c) { return c.size() > 1000 && c.compare(0, 4, "RIFF") == 0; }},
        {"qv_testsignal",
         QV_TESTSIGNAL_EXE,
         ".wav",
         {},
         wavHead,
         [](const std::string& c) { return c.size() > 100000 && c.compare(0, 4, "RIFF") == 0; }},
        {"qv_snapshot",
         QV_SNAPSHOT_EXE,
         ".png",
         {"QVEQ", "1.0", QV_SKINS_DIR},
         pngHead,
         [](const std::string& c) { return c.size() > 1000 && c.compare(0, 4, "\x89PNG") == 0; }},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        const std::string ext = tool.ext;
        auto with = [&](const std::string& output) {
            std::vector<std::string> args = tool.args;
            args.push_back(output);
            return args;
        };
        SharedFolder folder;
        const std::string locked = "locked" + ext;
        write(folder.file(locked), tool.ownKind, 0444);
        Result r = runTool(tool.program, with(locked), folder, true);
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write '" + locked + "': Permission denied"), std::string::npos) << r.err;
        EXPECT_EQ(contentOf(folder.file(locked)), tool.ownKind);
        EXPECT_EQ(modeOf(folder.file(locked)), mode_t(0444));

        // A file the user may write but not read: what it holds cannot be
        // told, and the tool says so rather than call it another kind.
        const std::string writeOnly = "writeonly" + ext;
        write(folder.file(writeOnly), tool.ownKind, 0200);
        r = runTool(tool.program, with(writeOnly), folder, true);
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find("cannot read '" + writeOnly +
                             "' to tell what it holds: Permission denied; refusing to overwrite it\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(contentOf(folder.file(writeOnly)), tool.ownKind);
        EXPECT_EQ(modeOf(folder.file(writeOnly)), mode_t(0200));

        // A writable file in a folder the user may not write: the new file
        // could not be made beside it, which the tool says before its work.
        fs::create_directories(folder.file("kept"));
        const std::string kept = "kept/take" + ext;
        write(folder.file(kept), tool.ownKind);
        ::chmod(folder.file("kept").c_str(), 0555);
        r = runTool(tool.program, with(kept), folder, true);
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write '" + kept + "' in the folder 'kept': Permission denied"), std::string::npos)
            << r.err;
        EXPECT_EQ(contentOf(folder.file(kept)), tool.ownKind);

        const std::string fifo = "pipe" + ext;
        ASSERT_EQ(::mkfifo(folder.file(fifo).c_str(), 0644), 0);
        r = runTool(tool.program, with(fifo), folder, false);
        EXPECT_EQ(r.rc, 2) << r.err;
        EXPECT_NE(r.err.find("'" + fifo + "' is not a regular file"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_fifo(folder.file(fifo)));

        fs::create_directories(folder.file("shared"));
        const std::string shared = "shared/boost" + ext, link = "boost" + ext;
        write(folder.file(shared), tool.ownKind, 0640);
        fs::create_symlink(shared.substr(7), folder.file("shared/again" + ext));
        fs::create_symlink("shared/again" + ext, folder.file(link));
        r = runTool(tool.program, with(link), folder, false);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(tool.isNew(contentOf(folder.file(shared))));
        EXPECT_EQ(modeOf(folder.file(shared)), mode_t(0640));
        std::error_code notLink;
        EXPECT_EQ(fs::read_symlink(folder.file(link), notLink), "shared/again" + ext);
        EXPECT_EQ(folder.entries("shared"), std::vector<std::string>({"again" + ext, "boost" + ext}));
    }

    // The test signal tool replaces only its own kind of file or an empty one.
    SharedFolder folder;
    const std::string preset = "remember: #QV=RID9 is in every preset\n";
    write(folder.file("notes.wav"), preset);
    Result r = runTool(QV_TESTSIGNAL_EXE, {"notes.wav"}, folder, false);
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("'notes.wav' exists and is not a WAV file"), std::string::npos) << r.err;
    EXPECT_EQ(contentOf(folder.file("notes.wav")), preset);
    write(folder.file("empty.wav"), "");
    r = runTool(QV_TESTSIGNAL_EXE, {"empty.wav"}, folder, false);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(contentOf(folder.file("empty.wav")).compare(0, 4, "RIFF"), 0);
}

// The art command checks every file it is to write before it writes one: an
// image folder it may not write in is named once, an image it may not
// replace in a writable folder is named with the reason, and so is a file at
// an image's name that it could not have made (not a PNG image, or one it
// cannot read); no image anywhere is written (the one refused is drawn late,
// after most others). An empty file there is replaced.
TEST(OutputFile, SkinArtRefusesWhatItMayNotWriteBeforeWritingAnyImage)
{
    const char* const editions[] = {"Vellumcrest", "VellumcrestR9", "VellumcrestKT"};
    const std::string keyboard = "skins/VellumcrestKT/Images/VellumcrestKTKeyboard.png";
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const struct
    {
        const char* what;
        const char* locked; // under skins/: a folder made read-only, or a file
        bool folder;
        std::string content;
        mode_t mode;
        std::string err; // "" when every image is written
    } cases[] = {
        {"a folder it may not write in", "VellumcrestR9/Images", true, "", 0555,
         "qv_skinart: cannot write in the folder 'skins/VellumcrestR9/Images/': Permission denied\n"},
        {"a read-only image in a writable folder", "VellumcrestKT/Images/VellumcrestKTKeyboard.png", false, png, 0444,
         "qv_skinart: cannot write '" + keyboard + "': Permission denied\nqv_skinart: no image written\n"},
        {"a text file at an image's name", "VellumcrestKT/Images/VellumcrestKTKeyboard.png", false,
         "notes on the keyboard's colours\n", 0644,
         "qv_skinart: '" + keyboard +
             "' exists and is not a PNG image; refusing to overwrite it\nqv_skinart: no image written\n"},
        {"an image it may write but not read", "VellumcrestKT/Images/VellumcrestKTKeyboard.png", false, png, 0200,
         "qv_skinart: cannot read '" + keyboard +
             "' to tell what it holds: Permission denied; refusing to overwrite it\nqv_skinart: no image written\n"},
        {"an empty file at an image's name", "VellumcrestKT/Images/VellumcrestKTKeyboard.png", false, "", 0644, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder folder;
        for (const char* edition : editions)
            fs::create_directories(folder.file(std::string("skins/") + edition + "/Images"));
        const std::string locked = folder.file(std::string("skins/") + c.locked);
        if (c.folder)
            ::chmod(locked.c_str(), c.mode);
        else
            write(locked, c.content, c.mode);
        const Result r = runTool(QV_SKINART_EXE, {"skins"}, folder, true);
        EXPECT_EQ(r.err, c.err);
        if (c.err.empty()) {
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(contentOf(locked).compare(0, 8, png, 0, 8), 0);
            EXPECT_GT(contentOf(locked).size(), 1000u);
            continue;
        }
        EXPECT_EQ(r.rc, 1);
        for (const char* edition : editions) {
            const std::string images = std::string("skins/") + edition + "/Images";
            const fs::path lockedImage = std::string("skins/") + c.locked;
            const std::vector<std::string> kept = !c.folder && images == lockedImage.parent_path().string()
                                                      ? std::vector<std::string>{lockedImage.filename().string()}
                                                      : std::vector<std::string>{};
            EXPECT_EQ(folder.entries(images), kept) << edition;
        }
        if (!c.folder) {
            EXPECT_TRUE(contentOf(locked) == c.content) << "the file at the image's name was replaced";
            EXPECT_EQ(modeOf(locked), c.mode);
        }
    }
}

// A write that fails for want of space is told with the system's reason,
// whether it fails on the first bytes or after some went in, and leaves no
// part of the file behind.
TEST(OutputFile, AFullDiskIsToldWithItsReason)
{
    struct Tool
    {
        const char* name;
        const char* program;
        std::vector<std::string> args; // the output follows
        const char* output;
    } const tools[] = {
        {"qv_testsignal", QV_TESTSIGNAL_EXE, {}, "full/signal.wav"},
        {"qv_snapshot", QV_SNAPSHOT_EXE, {"QVEQ", "1.0", QV_SKINS_DIR}, "full/editor.png"},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        SharedFolder folder;
        const FullDisk full(folder.file("full"));
        std::vector<std::string> args = tool.args;
        args.push_back(tool.output);
        const Result r = runTool(tool.program, args, folder, false, full.fileSizeLimit());
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find(std::string("cannot write '") + tool.output + "': " + full.reason() + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_empty(full.path));
    }
}

// The art command on a full disk: each image it cannot write is told with
// the system's reason, and a full file system, which every image after it
// would meet too, is told once and stops the writing. No part of an image
// is left behind. (Where no small file system can be mounted, a limit on
// the file size fails the larger images only, each told with its reason.)
TEST(OutputFile, SkinArtOnAFullDiskTellsTheReasonOnce)
{
    SharedFolder folder;
    const FullDisk full(folder.file("skins"));
    for (const char* edition : {"Vellumcrest", "VellumcrestR9", "VellumcrestKT"})
        fs::create_directories(full.path + "/" + edition + "/Images");
    const Result r = runTool(QV_SKINART_EXE, {"skins"}, folder, false, full.mounted ? RLIM_INFINITY : 4096);
    EXPECT_EQ(r.rc, 1) << r.err;
    std::istringstream lines(r.err);
    int failures = 0, stops = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("qv_skinart: stopped: the remaining ", 0) == 0) {
            ++stops;
            continue;
        }
        ++failures;
        EXPECT_EQ(line.rfind("qv_skinart: cannot write 'skins/", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), full.reason().size() + 2)), ": " + full.reason())
            << line;
    }
    EXPECT_GE(failures, 1) << r.err;
    if (full.mounted) {
        EXPECT_EQ(failures, 1) << r.err;
        EXPECT_EQ(stops, 1) << r.err;
    }
    for (const auto& e : fs::recursive_directory_iterator(full.path))
        EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
}
