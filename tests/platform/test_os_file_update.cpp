// Reading a file and writing what a change makes of it under one lock: two
// writers (processes, or two opens in one process as two copies of the
// library make) never write over each other's changes, and the file keeps its
// link and permission bits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os/QV_OsFiles.h"
#include "support/HeldFile.h"
#include "support/TempFolder.h"

namespace {

std::string readText(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Adds one to the number the file holds (a missing file holds 0).
QV_OsFiles::FileErr increment(const std::string& path)
{
    return QV_OsFiles::updateFile(path, [](const QV_OsFiles::FileContent& current, std::string& replacement) {
        const long n = current.exists ? std::strtol(current.bytes.c_str(), nullptr, 10) : 0;
        replacement = std::to_string(n + 1);
        return true;
    });
}

TEST(OsFileUpdate, WritersInTurnNeverLoseEachOthersChanges)
{
    qv_test::TempFolder dir("qv_os_update_");
    constexpr int k_rounds = 150;
    // Two processes, and two threads of one process (each update opens the
    // file on its own, as a second copy of the library does).
    const std::string path = dir.file("count.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        int failures = 0;
        for (int i = 0; i < k_rounds; ++i) failures += increment(path) != QV_OsFiles::kOk;
        ::_exit(failures == 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    std::thread other([&] {
        for (int i = 0; i < k_rounds; ++i) EXPECT_EQ(increment(path), QV_OsFiles::kOk);
    });
    for (int i = 0; i < k_rounds; ++i) EXPECT_EQ(increment(path), QV_OsFiles::kOk);
    other.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readText(path), std::to_string(3 * k_rounds));
}

TEST(OsFileUpdate, KeepsLinksModesAndFilesNobodyChanged)
{
    qv_test::TempFolder dir("qv_os_update_");
    const std::string real = dir.file("real.txt");
    const std::string link = dir.file("link.txt");
    ASSERT_TRUE(qv_test::writeTextFile(real, "41"));
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);

    EXPECT_EQ(increment(link), QV_OsFiles::kOk);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readText(real), "42");

    // A change that writes nothing leaves the file, and makes none.
    const std::string missing = dir.file("missing.txt");
    bool sawMissing = false;
    EXPECT_EQ(QV_OsFiles::updateFile(missing,
                                     [&](const QV_OsFiles::FileContent& current, std::string&) {
                                         sawMissing = !current.exists;
                                         return false;
                                     }),
              QV_OsFiles::kOk);
    EXPECT_TRUE(sawMissing);
    EXPECT_EQ(QV_OsFiles::probeType(missing), QV_OsFiles::kMissing);

    // A dangling link gets its file made through it.
    const std::string dangling = dir.file("dangling.txt");
    ASSERT_EQ(::symlink("made.txt", dangling.c_str()), 0);
    EXPECT_EQ(increment(dangling), QV_OsFiles::kOk);
    ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readText(dir.file("made.txt")), "1");
}

TEST(OsFileUpdate, AWaitBudgetBoundsTheWaitsOfOneCallTogether)
{
    // Two files held for longer than any wait: one call with a budget gives
    // up on both by the budget's end, where each alone would wait in full:
    // the first file takes the budget's wait (unless a busy machine spent it
    // before the first try), the second is only tried.
    qv_test::TempFolder dir("qv_os_update_");
    const std::string first = dir.file("first.txt"), second = dir.file("second.txt");
    ASSERT_TRUE(qv_test::writeTextFile(first, "1"));
    ASSERT_TRUE(qv_test::writeTextFile(second, "2"));
    qv_test::HeldFile holdFirst(first, qv_test::HeldFile::k_exclusive, 60 * QV_OsFiles::kLockWaitMilliseconds);
    qv_test::HeldFile holdSecond(second, qv_test::HeldFile::k_exclusive, 60 * QV_OsFiles::kLockWaitMilliseconds);
    ASSERT_TRUE(holdFirst.held() && holdSecond.held());

    const QV_OsFiles::ThreadFileCounts before = QV_OsFiles::fileCountsOfThisThread();
    {
        QV_OsFiles::WaitBudget budget(800);
        QV_OsFiles::WaitBudget inner(5000); // never extends the outer one
        EXPECT_EQ(increment(first), QV_OsFiles::kErrSharing);
        EXPECT_EQ(increment(second), QV_OsFiles::kErrSharing);
    }
    const QV_OsFiles::ThreadFileCounts after = QV_OsFiles::fileCountsOfThisThread();
    EXPECT_LE(after.lockWaits - before.lockWaits, 1) << "one wait for both files";
    EXPECT_EQ(after.heldRefusals - before.heldRefusals, 2);
    EXPECT_EQ(readText(first), "1");
    EXPECT_EQ(readText(second), "2");
}

} // namespace
