// Copy and move that never replace an existing file, and the default alert
// reaching the debug output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using qv_test::readTextFile;
using qv_test::writeTextFile;

// Each run works in a fresh temporary folder. The file taken.h2p stands for a target that already
// exists, so every refusal below can be checked against its unchanged "keep me" text.
TEST(OsFileCopy, CopyAndMoveNeverReplaceAndReportTheCode)
{
    qv_test::TempFolder dir("qv_os_copy_");
    const std::string source = dir.file("a.h2p"), target = dir.file("b.h2p"), taken = dir.file("taken.h2p");
    ASSERT_TRUE(writeTextFile(source, "preset text"));
    ASSERT_TRUE(writeTextFile(taken, "keep me"));

    // Copy: the target appears, the source stays; an existing target is refused untouched.
    EXPECT_EQ(QV_OsFiles::copyFileNoReplace(source, target), QV_OsFiles::kOk);
    EXPECT_EQ(readTextFile(target), "preset text");
    // The source still has its text after the copy, so copying never consumes it.
    EXPECT_EQ(readTextFile(source), "preset text");
    // Copying onto an existing file is refused with kErrExists, and that file keeps its old
    // content.
    EXPECT_EQ(QV_OsFiles::copyFileNoReplace(source, taken), QV_OsFiles::kErrExists);
    EXPECT_EQ(readTextFile(taken), "keep me");
    EXPECT_EQ(QV_OsFiles::copyFileNoReplace(dir.file("missing"), dir.file("c")), QV_OsFiles::kErrNotFound);
    EXPECT_EQ(QV_OsFiles::probeType(dir.file("c")), QV_OsFiles::kMissing) << "a failed copy leaves nothing";

    // Move: the same refusal, and a move that succeeds takes the source away.
    EXPECT_EQ(QV_OsFiles::moveFileNoReplace(target, taken), QV_OsFiles::kErrExists);
    // After the refused move, both files hold exactly what they held before, so a refusal neither
    // overwrites the target nor drops the source.
    EXPECT_EQ(readTextFile(taken), "keep me");
    EXPECT_EQ(readTextFile(target), "preset text");
    EXPECT_EQ(QV_OsFiles::moveFileNoReplace(target, dir.file("moved.h2p")), QV_OsFiles::kOk);
    // A successful move leaves nothing at the old path, which probeType reports as kMissing.
    EXPECT_EQ(QV_OsFiles::probeType(target), QV_OsFiles::kMissing);
    EXPECT_EQ(readTextFile(dir.file("moved.h2p")), "preset text");
    EXPECT_EQ(QV_OsFiles::moveFileNoReplace(dir.file("missing"), dir.file("d")), QV_OsFiles::kErrNotFound);
}

TEST(OsAlert, DefaultAlertReachesOnlyTheDebugOutput)
{
    // LogCapture collects the debug output while stderr is captured on its own. The default alert
    // must show up once in the log as "ALERT Title: text\n" and write nothing at all to stderr.
    qv_test::LogCapture log;
    testing::internal::CaptureStderr();
    QV_Os::alert("Title", "text");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.count("ALERT Title: text\n"), 1);
    EXPECT_EQ(err, "");
}

// A named pipe where a file is expected: every open refuses it at once
// (an open of a pipe waits for its other end, which froze the GUI thread),
// and a plain file next to it still opens.
TEST(OsFileCopy, NamedPipesAreRefusedWithoutWaiting)
{
    qv_test::TempFolder dir("qv_os_fifo_");
    const std::string pipe = dir.file("x.h2p"), plain = dir.file("plain.txt");
    ASSERT_TRUE(qv_test::makeFifo(pipe));
    ASSERT_TRUE(writeTextFile(plain, "text"));
    std::vector<std::pair<std::string, QV_OsFiles::FileErr>> got;
    // endsPromptly runs the whole body and reports whether it finished in time. If any open
    // blocked on the fifo, the assert at 84 fails.
    const bool prompt = qv_test::endsPromptly(pipe, [&] {
        int handle = QV_OsFiles::kInvalidHandle;
        // Access 1, 2 and 3 cover read, write, and read and write. Each refused open must leave
        // the handle at kInvalidHandle.
        for (int access : {1, 2, 3}) {
            got.emplace_back("open " + std::to_string(access), QV_OsFiles::openExisting(pipe, access, true, handle));
            EXPECT_EQ(handle, QV_OsFiles::kInvalidHandle);
        }
        got.emplace_back("probe", QV_OsFiles::openForProbe(pipe, handle));
        got.emplace_back("create", QV_OsFiles::createFile(pipe, true));
        got.emplace_back("copy", QV_OsFiles::copyFileNoReplace(pipe, dir.file("copy.h2p")));
        // The three stream modes cover reading, truncating read-write and appending. Each one must
        // return null and report its error through err.
        for (const char* mode : {"rb", "wb+", "a"}) {
            QV_OsFiles::FileErr err = QV_OsFiles::kOk;
            std::FILE* stream = QV_OsFiles::openStream(pipe, mode, &err);
            EXPECT_EQ(stream, nullptr) << mode;
            if (stream) std::fclose(stream);
            got.emplace_back(std::string("stream ") + mode, err);
        }
    });
    ASSERT_TRUE(prompt) << "an open waited on the pipe";
    // Every recorded call on the pipe (opens, probe, create, copy and streams) must answer
    // kErrNotRegular.
    for (const auto& [what, err] : got) EXPECT_EQ(err, QV_OsFiles::kErrNotRegular) << what;
    EXPECT_EQ(QV_OsFiles::probeType(dir.file("copy.h2p")), QV_OsFiles::kMissing);
    EXPECT_NE(std::string(QV_OsFiles::describe(QV_OsFiles::kErrNotRegular)).find("not a regular file"),
              std::string::npos);

    int handle = QV_OsFiles::kInvalidHandle;
    // The plain file beside the pipe still opens with access 3 and reads back its four bytes.
    ASSERT_EQ(QV_OsFiles::openExisting(plain, 3, true, handle), QV_OsFiles::kOk);
    char buffer[8] = {};
    size_t done = 0;
    EXPECT_EQ(QV_OsFiles::readBytes(handle, buffer, 4, done), QV_OsFiles::kOk);
    EXPECT_EQ(std::string(buffer, done), "text");
    QV_OsFiles::closeHandle(handle);
    // No error pointer is passed here, so openStream is used without one.
    std::FILE* stream = QV_OsFiles::openStream(plain, "wb+");
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    std::fclose(stream);
    EXPECT_EQ(readTextFile(plain), "new") << "\"w\" cuts the old content";
    // A folder passes openForProbe, while reading it through openExisting is refused with
    // kErrAccess.
    EXPECT_EQ(QV_OsFiles::openForProbe(dir.path(), handle), QV_OsFiles::kOk) << "folders are probed";
    QV_OsFiles::closeHandle(handle);
    EXPECT_EQ(QV_OsFiles::openExisting(dir.path(), 1, false, handle), QV_OsFiles::kErrAccess);
}

} // namespace
