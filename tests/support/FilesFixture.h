// A test with the per-user folder root on a fresh temporary folder, the debug
// log captured, the plug-in file "placed" in the root, and a file system whose
// "/support" is the maker's support folder. Shared by the preference, MIDI
// assignment and audio-preference tests (header-only: needs qv_files).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/QV_STD.h"
#include "files/QV_Filesystem.h"
#include "files/QV_SpecialFolders.h"
#include "platform/os/QV_OsFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace prefs_test {

inline std::string capturedLog() { return qv_test::LogCapture::text(); }
inline int countInLog(const std::string& needle) { return qv_test::LogCapture::count(needle); }
inline std::string readAll(const std::string& path) { return qv_test::readTextFile(path); }
inline void writeAll(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    qv_test::writeTextFile(path, text);
}

class TempRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tempRoot = std::make_unique<qv_test::TempFolderRoot>("qv_prefs_");
        root = tempRoot->path();
        ASSERT_FALSE(root.empty());
        std::filesystem::create_directories(root + "/plugin");
        QV_OsFiles::setModuleFilePathOverride(root + "/plugin/Vellumcrest.so");
        resetAlternateDirState();
        QV_STD::debugLogReset();
        log = std::make_unique<qv_test::LogCapture>();
        support = root + "/tessik/Support";
        std::filesystem::create_directories(support);
        filesystem.reset(new QV_Filesystem());
        filesystem->mount("/support", QV_FilesystemPtr(new QV_PlatformFilesystem(support.c_str())));
    }
    void TearDown() override
    {
        filesystem.reset();
        log.reset();
        QV_OsFiles::setModuleFilePathOverride("");
        resetAlternateDirState();
        tempRoot.reset();
    }

    std::string root;
    std::string support; // native path of "/support"
    QV_FilesystemPtr filesystem;

private:
    std::unique_ptr<qv_test::TempFolderRoot> tempRoot;
    std::unique_ptr<qv_test::LogCapture> log;
};

} // namespace prefs_test
