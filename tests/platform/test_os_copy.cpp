// Copy and move that never replace an existing file, and the default alert
// reaching the debug output.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using qv_test::readTextFile;
using qv_test::writeTextFile;

TEST(OsFileCopy, CopyAndMoveNeverReplaceAndReportTheCode)
{
    qv_test::TempFolder dir("qv_os_copy_");
    const std::string source = dir.file("a.h2p"), target = dir.file("b.h2p"), taken = dir.file("taken.h2p");
    ASSERT_TRUE(writeTextFile(source, "preset text"));
    ASSERT_TRUE(writeTextFile(taken, "keep me"));

    // Copy: the target appears, the source stays; an existing target is refused untouched.
    EXPECT_EQ(QV_OsFiles::copyFileNoReplace(source, target), QV_OsFiles::kOk);
    EXPECT_EQ(readTextFile(target), "preset text");
    EXPECT_EQ(readTextFile(source), "preset text");
    EXPECT_EQ(QV_OsFiles::copyFileNoReplace(source, taken), QV_OsFiles::kErrExists);
    EXPECT_EQ(readTextFile(taken), "keep me");
    EXPECT_EQ(QV_OsFiles::copyFileNoReplace(dir.file("missing"), dir.file("c")), QV_OsFiles::kErrNotFound);
    EXPECT_EQ(QV_OsFiles::probeType(dir.file("c")), QV_OsFiles::kMissing) << "a failed copy leaves nothing";

    // Move: the same refusal, and a move that succeeds takes the source away.
    EXPECT_EQ(QV_OsFiles::moveFileNoReplace(target, taken), QV_OsFiles::kErrExists);
    EXPECT_EQ(readTextFile(taken), "keep me");
    EXPECT_EQ(readTextFile(target), "preset text");
    EXPECT_EQ(QV_OsFiles::moveFileNoReplace(target, dir.file("moved.h2p")), QV_OsFiles::kOk);
    EXPECT_EQ(QV_OsFiles::probeType(target), QV_OsFiles::kMissing);
    EXPECT_EQ(readTextFile(dir.file("moved.h2p")), "preset text");
    EXPECT_EQ(QV_OsFiles::moveFileNoReplace(dir.file("missing"), dir.file("d")), QV_OsFiles::kErrNotFound);
}

TEST(OsAlert, DefaultAlertReachesTheDebugOutputAndStandardError)
{
    qv_test::LogCapture log;
    testing::internal::CaptureStderr();
    QV_Os::alert("Title", "text");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.count("ALERT Title: text\n"), 1);
    EXPECT_EQ(err, "ALERT Title: text\n");
}

} // namespace
