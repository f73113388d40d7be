// The three ways a whole file is stored (a read-change-write update, a
// replacement of the whole file, and a virtual file written for replacement)
// over the files a user sets up by hand: read-only files and folders, links
// that lead elsewhere or nowhere, temporary files a killed store left, and a
// file system without locks. Each store runs in a child process as an
// ordinary user (root may write anything); the parent prepares the folder and
// checks what is on the disk afterwards and what the child logged.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "files/QV_Directory.h"
#include "files/QV_File.h"
#include "files/QV_Filesystem.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"
#include "support/OrdinaryUser.h"

namespace {

namespace fs = std::filesystem;

using qv_test::becomeOrdinaryUser;
using qv_test::contentOf;
using qv_test::SharedFolder;

void write(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    qv_test::writeWithMode(path, text, mode);
}

struct stat statOf(const std::string& path)
{
    struct stat st
    {};
    ::stat(path.c_str(), &st);
    return st;
}

bool isLinkAt(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The child's log (and the alerts, which by default go to the log) reach the
// parent through a pipe.
int g_logPipe = -1;
void logToPipe(const char* text)
{
    if (text && ::write(g_logPipe, text, std::strlen(text)) < 0) {}
}

struct Outcome
{
    int rc = -1; // the child's exit code: what the writer answered
    std::string log;
};

// Runs work as the ordinary user in a child; its answer (0 to 124) and log.
Outcome asOrdinaryUser(const std::function<int()>& work)
{
    Outcome out;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        g_logPipe = fds[1];
        QV_Os::setDebugOutputSink(&logToPipe);
        QV_Os::setAlertHook(nullptr);
        QV_File::resetPermissionAlerts();
        ::_exit(becomeOrdinaryUser() ? work() : 125);
    }
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.log.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.rc = WEXITSTATUS(status);
    return out;
}

std::set<std::string> entriesOf(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error)) names.insert(e.path().filename().string());
    return names;
}

int occurrences(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The three writers, each storing text (by default "new") into
// folder/prefs.txt twice (a store runs often: what it logs once must stay
// once). The answer is the last store's error, as the exit code.
enum Writer { k_update, k_replace, k_virtual };
const char* const k_writerNames[] = {"updateFile", "replaceFile", "virtual file"};

int store(Writer writer, const std::string& folder, const std::string& text = "new")
{
    const QV_String name("prefs.txt");
    QV_FileErr err = 0;
    for (int round = 0; round < 2; ++round) {
        switch (writer) {
        case k_update:
            err = QV_Directory(QV_FileObject::fromNative(folder + "/"))
                      .updateFile(name, [&](const QV_OsFiles::FileContent& current, std::string& replacement) {
                          if (!current.writable) QV_Os::debugOutput("[change saw a read-only file]\n");
                          replacement = text;
                          return true;
                      });
            break;
        case k_replace:
            err = QV_Directory(QV_FileObject::fromNative(folder + "/"))
                      .replaceFile(name, text.data(), static_cast<uint32_t>(text.size()));
            break;
        case k_virtual: {
            QV_PlatformFilesystem files(folder.c_str());
            QV_VirtualFilePtr file = files.openFile("/prefs.txt", 1);
            const int32_t size = static_cast<int32_t>(text.size());
            if (file->hasError() || !file->prepareWrite() || file->write(text.data(), size) != size)
                err = QV_OsFiles::kErrAccess;
            break;
        }
        }
    }
    return err < 124 ? err : 124;
}

// The folder the writers store into is <shared>/dir.
struct StoreCase
{
    const char* name;
    std::function<void(const SharedFolder&)> setUp;
    int expectedRc;
    std::function<void(const SharedFolder&, const Outcome&, Writer)> check;
    // A preset saved under a new name in a folder the user may not write is
    // the creation failure the one-time permissions box is for.
    bool boxWhenReplaced = false;
};

TEST(FileStores, FilesTheUserSetUpStayAsTheUserSetThem)
{
    static ino_t s_inode = 0; // of the file before the store
    static pid_t s_deadPid = 0;
    const auto inodeOf = [](const std::string& path) { return statOf(path).st_ino; };

    const StoreCase cases[] = {
        {"a read-only file is never written, and named once",
         [&](const SharedFolder& f) {
             write(f.file("dir/prefs.txt"), "old", 0444);
             s_inode = inodeOf(f.file("dir/prefs.txt"));
         },
         QV_OsFiles::kErrAccess,
         [&](const SharedFolder& f, const Outcome& out, Writer writer) {
             EXPECT_EQ(contentOf(f.file("dir/prefs.txt")), "old");
             EXPECT_EQ(statOf(f.file("dir/prefs.txt")).st_mode & 07777, 0444u);
             EXPECT_EQ(inodeOf(f.file("dir/prefs.txt")), s_inode) << "replaced by another file";
             EXPECT_EQ(occurrences(out.log, "may not write"), 1) << out.log;
             const int sawReadOnly = occurrences(out.log, "[change saw a read-only file]");
             EXPECT_EQ(sawReadOnly, writer == k_update ? 2 : 0);
         }},
        {"a new file in a read-only folder is not made",
         [&](const SharedFolder& f) { ::chmod(f.file("dir").c_str(), 0555); }, QV_OsFiles::kErrAccess,
         [&](const SharedFolder& f, const Outcome& out, Writer) {
             EXPECT_FALSE(fs::exists(f.file("dir/prefs.txt")));
             EXPECT_EQ(occurrences(out.log, "may not write"), 1) << out.log;
         },
         true},
        {"a writable file in a read-only folder is written in place",
         [&](const SharedFolder& f) {
             write(f.file("dir/prefs.txt"), "old content, longer than the new", 0640);
             s_inode = inodeOf(f.file("dir/prefs.txt"));
             ::chmod(f.file("dir").c_str(), 0555);
         },
         0,
         [&](const SharedFolder& f, const Outcome&, Writer) {
             EXPECT_EQ(contentOf(f.file("dir/prefs.txt")), "new");
             EXPECT_EQ(inodeOf(f.file("dir/prefs.txt")), s_inode);
             EXPECT_EQ(statOf(f.file("dir/prefs.txt")).st_mode & 07777, 0640u);
         }},
        {"a link leads to the file written, in its own folder, with its mode",
         [&](const SharedFolder& f) {
             fs::create_directories(f.file("elsewhere"));
             write(f.file("elsewhere/prefs.txt"), "old", 0600);
             fs::create_symlink("../elsewhere/prefs.txt", f.file("dir/prefs.txt"));
         },
         0,
         [&](const SharedFolder& f, const Outcome&, Writer) {
             EXPECT_TRUE(isLinkAt(f.file("dir/prefs.txt")));
             EXPECT_EQ(contentOf(f.file("elsewhere/prefs.txt")), "new");
             EXPECT_EQ(statOf(f.file("elsewhere/prefs.txt")).st_mode & 07777, 0600u);
         }},
        {"a dangling link gets its file made through it",
         [&](const SharedFolder& f) {
             fs::create_directories(f.file("elsewhere"));
             fs::create_symlink(f.file("elsewhere/made.txt"), f.file("dir/prefs.txt"));
         },
         0,
         [&](const SharedFolder& f, const Outcome&, Writer) {
             EXPECT_TRUE(isLinkAt(f.file("dir/prefs.txt")));
             EXPECT_EQ(contentOf(f.file("elsewhere/made.txt")), "new");
         }},
        {"leftovers of a writer that is gone go, a live writer's stay",
         [&](const SharedFolder& f) {
             const pid_t gone = ::fork();
             if (gone == 0) ::_exit(0);
             ::waitpid(gone, nullptr, 0);
             s_deadPid = gone;
             write(f.file("dir/prefs.txt"), "old");
             const std::string dead = std::to_string(gone), live = std::to_string(::getpid());
             write(f.file("dir/prefs.txt." + dead + "-0.tmp"), "half");
             write(f.file("dir/prefs.txt." + dead + "-17.tmp"), "half");
             write(f.file("dir/prefs.txt." + live + "-0.tmp"), "in progress");
             write(f.file("dir/other.txt." + dead + "-0.tmp"), "another file's");
             write(f.file("dir/prefs.txt." + dead + "-0.tmp.keep"), "not a temporary");
         },
         0,
         [&](const SharedFolder& f, const Outcome&, Writer) {
             const std::string dead = std::to_string(s_deadPid), live = std::to_string(::getpid());
             EXPECT_EQ(contentOf(f.file("dir/prefs.txt")), "new");
             EXPECT_FALSE(fs::exists(f.file("dir/prefs.txt." + dead + "-0.tmp")));
             EXPECT_FALSE(fs::exists(f.file("dir/prefs.txt." + dead + "-17.tmp")));
             EXPECT_TRUE(fs::exists(f.file("dir/prefs.txt." + live + "-0.tmp")));
             EXPECT_TRUE(fs::exists(f.file("dir/other.txt." + dead + "-0.tmp")));
             EXPECT_TRUE(fs::exists(f.file("dir/prefs.txt." + dead + "-0.tmp.keep")));
         }},
    };

    for (const StoreCase& c : cases) {
        for (Writer writer : {k_update, k_replace, k_virtual}) {
            SCOPED_TRACE(std::string(c.name) + " / " + k_writerNames[writer]);
            SharedFolder shared;
            ASSERT_FALSE(shared.path.empty());
            fs::create_directories(shared.file("dir"));
            shared.handOver();
            c.setUp(shared);
            shared.handOver();
            const std::string folder = shared.file("dir");
            std::set<std::string> before = entriesOf(folder);
            before.insert("prefs.txt");
            const Outcome out = asOrdinaryUser([&] { return store(writer, folder); });
            EXPECT_EQ(out.rc, c.expectedRc) << out.log;
            c.check(shared, out, writer);
            // Nothing of the store is left beside the file, and no message
            // names a file the user never sees, or asks about permissions in
            // a box.
            for (const std::string& entry : entriesOf(folder))
                EXPECT_TRUE(before.count(entry)) << "left by the store: " << entry;
            EXPECT_EQ(out.log.find(".tmp"), std::string::npos) << out.log;
            const bool box = c.boxWhenReplaced && writer == k_replace;
            EXPECT_EQ(occurrences(out.log, "ALERT"), box ? 1 : 0) << out.log;
            if (box) {
                EXPECT_NE(out.log.find("created to " + QV_OsFiles::toFramework(folder + "/prefs.txt") + " - "),
                          std::string::npos)
                    << out.log;
            }
        }
    }
}

// flock fails with ENOLCK on NFS without its lock manager and with
// EOPNOTSUPP on some FUSE file systems: the files are read and stored all the
// same, without the lock, with one log line per file.
TEST(FileStores, AFileSystemWithoutLocksIsUsedWithoutThem)
{
    for (const int lockError : {ENOLCK, EOPNOTSUPP}) {
        for (Writer writer : {k_update, k_replace, k_virtual}) {
            SCOPED_TRACE(std::string(std::strerror(lockError)) + " / " + k_writerNames[writer]);
            SharedFolder shared;
            ASSERT_FALSE(shared.path.empty());
            fs::create_directories(shared.file("dir"));
            write(shared.file("dir/prefs.txt"), "old");
            shared.handOver();
            const std::string folder = shared.file("dir");
            const Outcome out = asOrdinaryUser([&] {
                QV_OsFiles::simulateLockFailure(lockError);
                QV_File file(QV_FileObject::fromNative(folder + "/prefs.txt"));
                char bytes[8] = {};
                uint32_t got = 0;
                if (file.open(0) != 0 || file.readBytes(bytes, sizeof bytes - 1, &got) != 0 ||
                    std::string(bytes, got) != "old")
                    return 123;
                file.close();
                return store(writer, folder);
            });
            EXPECT_EQ(out.rc, 0) << out.log;
            EXPECT_EQ(contentOf(shared.file("dir/prefs.txt")), "new");
            EXPECT_EQ(occurrences(out.log, "offers no locks"), 1) << out.log;
            EXPECT_EQ(out.log.find("ALERT"), std::string::npos) << out.log;
        }
    }
}

// A file rewritten in place (its folder is read-only) on a full disk: the
// log says the file is kept as it is only when it is. Where the file system
// reserves space the store fails before it writes; where even putting the
// old bytes back takes space (copy on write), the log says the file changed.
TEST(FileStores, AFullDiskIsLoggedAsWhatBecameOfTheFile)
{
    const std::string old(4000, 'o'), text(5000, 'n');
    struct Case
    {
        const char* name;
        QV_OsFiles::SimulatedDisk disk;
        int64_t freeBytes;
        int expectedRc;
        const char* logged;
    };
    const Case cases[] = {
        {"kept", QV_OsFiles::SimulatedDisk::kReserves, 0, QV_OsFiles::kErrDiskFull,
         "disk full (112); the file is kept as it is"},
        {"partly written", QV_OsFiles::SimulatedDisk::kCopyOnWrite, 1000, 124,
         "the file may hold part of the new content (12289)"},
    };
    for (const Case& c : cases) {
        for (Writer writer : {k_update, k_replace, k_virtual}) {
            SCOPED_TRACE(std::string(c.name) + " / " + k_writerNames[writer]);
            SharedFolder shared;
            ASSERT_FALSE(shared.path.empty());
            fs::create_directories(shared.file("dir"));
            write(shared.file("dir/prefs.txt"), old);
            shared.handOver();
            ::chmod(shared.file("dir").c_str(), 0555);
            const std::string folder = shared.file("dir");
            const Outcome out = asOrdinaryUser([&] {
                QV_OsFiles::simulateFreeSpace(c.freeBytes, c.disk);
                return store(writer, folder, text);
            });
            // The virtual file stores when it is let go: only the log tells.
            EXPECT_EQ(out.rc, writer == k_virtual ? 0 : c.expectedRc) << out.log;
            EXPECT_EQ(occurrences(out.log, c.logged), 2) << out.log;
            if (c.expectedRc == QV_OsFiles::kErrDiskFull) {
                EXPECT_TRUE(contentOf(shared.file("dir/prefs.txt")) == old);
            } else {
                EXPECT_EQ(out.log.find("kept as it is"), std::string::npos) << out.log;
            }
        }
    }
}

} // namespace
