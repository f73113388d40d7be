// Opening a file that another process holds: readers share it, a writer has
// it alone, and a lock held elsewhere is waited for a short, bounded time
// before the open gives up. Holds meant to outlast the wait last until the
// test ends them, so that no busy machine sees them end early.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/os/QV_OsFiles.h"
#include "support/HeldFile.h"
#include "support/TempFolder.h"

namespace {

using qv_test::HeldFile;

TEST(OsFileLocks, ReadersShareAWriterWaitsAndALongHoldFailsAsInUse)
{
    qv_test::TempFolder dir("qv_os_locks_");
    const int wait = QV_OsFiles::kLockWaitMilliseconds;

    const int untilReleased = 60 * wait;
    struct Case
    {
        const char* what;
        HeldFile::Mode held;
        int heldFor; // milliseconds
        int access;  // 1 read, 2 write, 3 read and write
        QV_OsFiles::FileErr expected;
    } cases[] = {
        {"a read beside another reader, even a long one", HeldFile::k_shared, untilReleased, 1, QV_OsFiles::kOk},
        {"a read while another process writes briefly", HeldFile::k_exclusive, 300, 1, QV_OsFiles::kOk},
        {"a write while another process reads briefly", HeldFile::k_shared, 300, 2, QV_OsFiles::kOk},
        {"a read and write while another writes briefly", HeldFile::k_exclusive, 300, 3, QV_OsFiles::kOk},
        {"a read beside a busy writer", HeldFile::k_exclusiveOnAndOff, untilReleased, 1, QV_OsFiles::kOk},
        {"a read while another writes for longer than the wait", HeldFile::k_exclusive, untilReleased, 1,
         QV_OsFiles::kErrSharing},
        {"a write while another reads for longer than the wait", HeldFile::k_shared, untilReleased, 2,
         QV_OsFiles::kErrSharing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file of its own per case: a file found held is not waited for
        // again soon after (below).
        const std::string path = dir.file(std::string("case-") + std::to_string(&c - cases));
        ASSERT_TRUE(qv_test::writeTextFile(path, "V_PROPERTY name='Author' id='0' value=''\n"));
        HeldFile other(path, c.held, c.heldFor);
        ASSERT_TRUE(other.held());
        int handle = QV_OsFiles::kInvalidHandle;
        const QV_OsFiles::ThreadFileCounts before = QV_OsFiles::fileCountsOfThisThread();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(QV_OsFiles::openExisting(path, c.access, true, handle), c.expected);
        const auto waited = std::chrono::steady_clock::now() - start;
        const QV_OsFiles::ThreadFileCounts after = QV_OsFiles::fileCountsOfThisThread();
        if (c.expected == QV_OsFiles::kOk) {
            ASSERT_GE(handle, 0);
            char first = 0;
            size_t done = 0;
            if (c.access != 2) {
                EXPECT_EQ(QV_OsFiles::readBytes(handle, &first, 1, done), QV_OsFiles::kOk);
                EXPECT_EQ(first, 'V');
            }
            QV_OsFiles::closeHandle(handle);
        } else {
            EXPECT_EQ(handle, QV_OsFiles::kInvalidHandle);
            // It gave up after the wait, not at once and not never (a busy
            // machine only makes the wait longer).
            EXPECT_EQ(after.lockWaits - before.lockWaits, 1);
            EXPECT_EQ(after.heldRefusals - before.heldRefusals, 1);
            EXPECT_GE(waited, std::chrono::milliseconds(wait));
            EXPECT_STREQ(QV_OsFiles::describe(c.expected),
                         "in use by another process (or another open) for longer than the wait");
        }
        other.release();
        EXPECT_EQ(qv_test::readTextFile(path), "V_PROPERTY name='Author' id='0' value=''\n");
    }
}

// A file that stayed held for the whole wait is tried once, without the
// wait, by the opens that soon follow (an editor reads its preferences
// several times as it opens), and opens at once when it is free again.
TEST(OsFileLocks, AFileFoundHeldIsNotWaitedForAgainSoonAfter)
{
    qv_test::TempFolder dir("qv_os_locks_");
    const std::string path = dir.file("held.txt");
    ASSERT_TRUE(qv_test::writeTextFile(path, "text"));
    HeldFile writer(path, HeldFile::k_exclusive, 60000);
    ASSERT_TRUE(writer.held());
    int handle = QV_OsFiles::kInvalidHandle;
    const QV_OsFiles::ThreadFileCounts first = QV_OsFiles::fileCountsOfThisThread();
    EXPECT_EQ(QV_OsFiles::openExisting(path, 1, true, handle), QV_OsFiles::kErrSharing);
    const QV_OsFiles::ThreadFileCounts before = QV_OsFiles::fileCountsOfThisThread();
    EXPECT_EQ(before.lockWaits - first.lockWaits, 1);
    EXPECT_EQ(QV_OsFiles::openExisting(path, 1, true, handle), QV_OsFiles::kErrSharing);
    EXPECT_EQ(QV_OsFiles::createFile(path, true), QV_OsFiles::kErrSharing);
    const QV_OsFiles::ThreadFileCounts after = QV_OsFiles::fileCountsOfThisThread();
    EXPECT_EQ(after.lockWaits - before.lockWaits, 0) << "waited again";
    EXPECT_EQ(after.heldRefusals - before.heldRefusals, 2) << "each tried once";
    writer.release();
    ASSERT_EQ(QV_OsFiles::openExisting(path, 1, true, handle), QV_OsFiles::kOk);
    QV_OsFiles::closeHandle(handle);
    EXPECT_EQ(qv_test::readTextFile(path), "text");
}

// Replacing a file through its folder cuts nothing that another process is
// still reading: the truncating create waits for the reader, and gives up
// with the content whole when the reader stays.
TEST(OsFileLocks, OverwritingCreateWaitsForAReaderAndKeepsTheContentWhenItStays)
{
    qv_test::TempFolder dir("qv_os_locks_");
    const std::string stays = dir.file("stays.txt"), brief = dir.file("brief.txt");
    ASSERT_TRUE(qv_test::writeTextFile(stays, "the user's text"));
    ASSERT_TRUE(qv_test::writeTextFile(brief, "the user's text"));
    {
        HeldFile reader(stays, HeldFile::k_shared, 60 * QV_OsFiles::kLockWaitMilliseconds);
        ASSERT_TRUE(reader.held());
        EXPECT_EQ(QV_OsFiles::createFile(stays, true), QV_OsFiles::kErrSharing);
        EXPECT_EQ(qv_test::readTextFile(stays), "the user's text");
    }
    HeldFile reader(brief, HeldFile::k_shared, 300);
    ASSERT_TRUE(reader.held());
    EXPECT_EQ(QV_OsFiles::createFile(brief, true), QV_OsFiles::kOk);
    EXPECT_EQ(qv_test::readTextFile(brief), "");
}

} // namespace
