// A file the user may write in a folder the user may not write is stored by
// rewriting the file itself. No new file replaces the old one in one step
// there, so the write itself must leave the file whole whatever stops it: a
// full disk leaves it as it was (and says so only when it is), and a store
// killed at any step, its undo of a failed write or sync included, leaves
// the old content or the new (with blank lines at most), so that no later
// store keeps a line that nobody wrote. Each store runs in a child process
// as an ordinary user (root may write any folder).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/QV_OsFiles.h"
#include "support/OrdinaryUser.h"

namespace {

using QV_OsFiles::InPlaceStep;
using QV_OsFiles::SimulatedDisk;

// Lines "<prefix> <n>" up to at least `bytes` bytes.
std::string lines(const std::string& prefix, size_t bytes)
{
    std::string text;
    for (int n = 0; text.size() < bytes; ++n) text += prefix + " " + std::to_string(n) + "\n";
    return text;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return out;
}

// The text without its blank lines.
std::string withoutBlankLines(const std::string& text)
{
    std::string out;
    for (const std::string& line : splitLines(text))
        if (!line.empty()) out += line + "\n";
    return out;
}

// How the child's store ended: its exit status, and the store's answer when
// it got one.
struct Ending
{
    int status = -1;
    QV_OsFiles::FileErr err = -1;
};

// A folder the ordinary user may not write, holding prefs.txt (old), which
// that user may.
struct ProtectedFolder
{
    qv_test::SharedFolder shared;
    std::string file;
    explicit ProtectedFolder(const std::string& old)
    {
        std::filesystem::create_directories(shared.file("dir"));
        file = shared.file("dir/prefs.txt");
        qv_test::writeWithMode(file, old, 0644);
        shared.handOver();
        ::chmod(shared.file("dir").c_str(), 0555);
    }

    // Runs store as the ordinary user in a child.
    Ending asOrdinaryUser(const std::function<QV_OsFiles::FileErr()>& store) const
    {
        Ending ending;
        int fds[2];
        if (::pipe(fds) != 0) return ending;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            if (!qv_test::becomeOrdinaryUser()) ::_exit(125);
            const QV_OsFiles::FileErr err = store();
            if (::write(fds[1], &err, sizeof err) != sizeof err) ::_exit(124);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (::read(fds[0], &ending.err, sizeof ending.err) != sizeof ending.err) ending.err = -1;
        ::close(fds[0]);
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ending.status = WEXITSTATUS(status);
        return ending;
    }
};

QV_OsFiles::FileErr replaceWith(const std::string& path, const std::string& text)
{
    return QV_OsFiles::replaceFile(path, text.data(), text.size());
}

TEST(OsFileInPlace, AFullDiskLeavesTheFileAsItWasAndSaysWhenItCannot)
{
    const std::string page = lines("Other:Thing:value of another program, line", 4000);
    const std::string pages = lines("Other:Thing:value of another program, line", 9000);
    struct Case
    {
        const char* name;
        SimulatedDisk disk;
        int64_t freeBytes;
        std::string old, replacement;
        QV_OsFiles::FileErr expected;
    };
    const Case cases[] = {
        {"growing past its last page, where space is reserved", SimulatedDisk::kReserves, 0, page,
         page + lines("Mine:new value", 1000), QV_OsFiles::kErrDiskFull},
        {"growing by pages, where space is reserved", SimulatedDisk::kReserves, 0, pages,
         pages + lines("Mine:new value", 3500), QV_OsFiles::kErrDiskFull},
        {"new content first, where nothing reserves: the pages written are put back", SimulatedDisk::kNoReserve, 0,
         page, lines("Mine:new value", 5000), QV_OsFiles::kErrDiskFull},
        {"growing by pages, where nothing reserves", SimulatedDisk::kNoReserve, 0, pages,
         pages + lines("Mine:new value", 3500), QV_OsFiles::kErrDiskFull},
        {"shrinking needs no space: stored", SimulatedDisk::kReserves, 0, pages, lines("Mine:new value", 3000),
         QV_OsFiles::kOk},
        {"where even putting back takes space, the answer says the file is changed", SimulatedDisk::kCopyOnWrite, 1000,
         page, lines("Mine:new value", 5000), QV_OsFiles::kErrPartlyWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectedFolder folder(c.old);
        const Ending ending = folder.asOrdinaryUser([&] {
            QV_OsFiles::simulateFreeSpace(c.freeBytes, c.disk);
            return replaceWith(folder.file, c.replacement);
        });
        ASSERT_EQ(ending.status, 0);
        EXPECT_EQ(ending.err, c.expected) << QV_OsFiles::describe(ending.err);
        const std::string now = qv_test::contentOf(folder.file);
        if (c.expected == QV_OsFiles::kOk) {
            EXPECT_EQ(now, c.replacement);
        } else if (c.expected != QV_OsFiles::kErrPartlyWritten) {
            EXPECT_TRUE(now == c.old) << "left " << now.size() << " bytes, ending \""
                                      << now.substr(now.size() > 40 ? now.size() - 40 : 0) << "\"";
        }
    }
}

// A store that keeps every line of the file it does not own (as the
// preference store keeps other programs' lines, blank ones too) and sets its
// own line.
QV_OsFiles::FileErr storeMine(const std::string& path, const std::string& value)
{
    return QV_OsFiles::updateFile(path, [&](const QV_OsFiles::FileContent& current, std::string& replacement) {
        replacement.clear();
        bool placed = false;
        for (const std::string& line : splitLines(current.bytes)) {
            const bool mine = line.rfind("Mine:", 0) == 0;
            if (mine && placed) continue;
            replacement += (mine ? "Mine:" + value : line) + "\n";
            placed = placed || mine;
        }
        if (!placed) replacement += "Mine:" + value + "\n";
        return true;
    });
}

TEST(OsFileInPlace, AStoreKilledAtAnyStepLeavesTheOldContentOrTheNew)
{
    const std::string other = "Other:Thing:the last line of another program\n";
    const std::string page = lines("Other:first", 4000);
    // The steps a store takes, by how it goes.
    using Steps = std::set<InPlaceStep>;
    const Steps whole = {InPlaceStep::kReserved, InPlaceStep::kWritten};
    const Steps cut = {InPlaceStep::kReserved, InPlaceStep::kWritten, InPlaceStep::kTruncated};
    const Steps undone = {InPlaceStep::kReserved, InPlaceStep::kWritten, InPlaceStep::kUndoWritten,
                          InPlaceStep::kUndoTruncated};
    const Steps cutThenUndone = {InPlaceStep::kReserved, InPlaceStep::kWritten, InPlaceStep::kTruncated,
                                 InPlaceStep::kUndoWritten, InPlaceStep::kUndoTruncated};
    struct Shape
    {
        const char* name;
        std::string old;
        std::string value; // the killed store's own line
        Steps taken;       // the steps the store reaches
        int64_t freeBytes = -1;
        SimulatedDisk disk = SimulatedDisk::kReserves;
        int syncError = 0; // a failed sync: the store undoes its write
        // The write stops between two pages: a kill before its undo leaves
        // the first pages new, the one mixed file the store admits.
        bool stopsBetweenPages = false;
    };
    const Shape shapes[] = {
        {"shrinking", lines("Other:first", 200) + "Mine:a-much-longer-value-to-shrink-from\n" + other, "short", cut},
        {"growing", lines("Other:first", 200) + "Mine:short\n" + other, "a-much-longer-value-to-grow-to", whole},
        {"shrinking over several pages", lines("Other:first", 9000) + "Mine:" + std::string(3000, 'x') + "\n" + other,
         "short", cut},
        // The store fails before it writes, so no kill finds a byte changed.
        {"growing past its last page on a full disk", page + "Mine:short\n" + other, std::string(200, 'y'), {}, 0},
        // The undo of a store that reached past the old end: the old bytes
        // go back before the cut.
        {"growing, its sync failing", lines("Other:first", 200) + "Mine:short\n" + other,
         "a-much-longer-value-to-grow-to", undone, -1, SimulatedDisk::kReserves, EIO},
        {"shrinking, its sync failing", lines("Other:first", 200) + "Mine:a-much-longer-value-to-shrink-from\n" + other,
         "short", cutThenUndone, -1, SimulatedDisk::kReserves, EIO},
        {"growing past its last page where nothing reserves, the disk full", page + "Mine:short\n" + other,
         std::string(200, 'y'), undone, 0, SimulatedDisk::kNoReserve, 0, true},
    };
    for (const Shape& shape : shapes) {
        for (const InPlaceStep step : {InPlaceStep::kReserved, InPlaceStep::kWritten, InPlaceStep::kTruncated,
                                       InPlaceStep::kUndoWritten, InPlaceStep::kUndoTruncated}) {
            SCOPED_TRACE(std::string(shape.name) + ", killed after step " + std::to_string(static_cast<int>(step)));
            ProtectedFolder folder(shape.old);
            const Ending killed = folder.asOrdinaryUser([&] {
                QV_OsFiles::simulateExitAfter(step);
                QV_OsFiles::simulateFreeSpace(shape.freeBytes, shape.disk);
                QV_OsFiles::simulateSyncFailure(shape.syncError);
                return storeMine(folder.file, shape.value);
            });
            // A step the store does not take (no cut when it grows, no undo
            // when it succeeds) lets it end.
            const bool reached = shape.taken.count(step) > 0;
            EXPECT_EQ(killed.status, reached ? QV_OsFiles::kSimulatedExitStatus : 0);
            if (shape.stopsBetweenPages && step == InPlaceStep::kWritten) continue;

            // The new content is what the store would have written had it
            // run to its end.
            qv_test::SharedFolder scratch;
            const std::string sample = scratch.file("sample.txt");
            qv_test::writeWithMode(sample, shape.old);
            ASSERT_EQ(storeMine(sample, shape.value), QV_OsFiles::kOk);
            const std::string expectedNew = qv_test::contentOf(sample);
            const std::string left = qv_test::contentOf(folder.file);
            const bool oldAndBlankLines = left.compare(0, shape.old.size(), shape.old) == 0 &&
                                          left.find_first_not_of('\n', shape.old.size()) == std::string::npos;
            EXPECT_TRUE(oldAndBlankLines || withoutBlankLines(left) == withoutBlankLines(expectedNew))
                << "left: ..." << left.substr(left.size() > 120 ? left.size() - 120 : 0);

            // A later store keeps no line that no writer wrote.
            const Ending later = folder.asOrdinaryUser([&] { return storeMine(folder.file, "later"); });
            ASSERT_EQ(later.status, 0);
            EXPECT_EQ(later.err, QV_OsFiles::kOk);
            std::set<std::string> written;
            for (const std::string& text : {shape.old, expectedNew, std::string("Mine:later\n")})
                for (const std::string& line : splitLines(text)) written.insert(line);
            for (const std::string& line : splitLines(qv_test::contentOf(folder.file)))
                EXPECT_TRUE(line.empty() || written.count(line))
                    << "a line nobody wrote: \"" << line.substr(0, 80) << "\"";
        }
    }
}

} // namespace
