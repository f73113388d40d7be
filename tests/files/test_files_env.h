// A fresh folder root per test: QV_FOLDER_ROOT points at a new temporary
// folder, the plug-in file is placed in its "plugin" sub-folder, the
// alternate-folder state and the one-time alerts are reset, and alerts and
// log output are captured.
#pragma once

#include "core/QV_STD.h"
#include "files/QV_File.h"
#include "files/QV_SpecialFolders.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace files_test {

struct Captured
{
    std::vector<std::string> alertTitles;
    std::vector<std::string> alertTexts;
    std::string log;
};

inline Captured& captured()
{
    static Captured c;
    return c;
}

inline void captureAlert(const char* title, const char* text)
{
    captured().alertTitles.push_back(title ? title : "");
    captured().alertTexts.push_back(text ? text : "");
}

inline void captureLog(const char* text) { captured().log += text ? text : ""; }

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Framework form of a native path, as a QV_String.
inline QV_String fw(const std::string& native) { return QV_String(QV_OsFiles::toFramework(native).c_str()); }

inline std::string ansi(const QV_String& s)
{
    return QV_FileObject::toNative(s); // '/' separators, UTF-8
}

class FilesEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qv_files_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("QV_FOLDER_ROOT", root.c_str(), 1);
        pluginDir = root + "/plugin";
        boost::filesystem::create_directories(pluginDir);
        QV_OsFiles::setModuleFilePathOverride(pluginDir + "/Vellumcrest.so");
        resetAlternateDirState();
        QV_File::resetPermissionAlerts();
        captured() = Captured();
        QV_Os::setAlertHook(&captureAlert);
        QV_STD::debugLogReset();
        QV_Os::setDebugOutputSink(&captureLog);
    }

    void TearDown() override
    {
        QV_Os::setDebugOutputSink(nullptr);
        QV_Os::setAlertHook(nullptr);
        QV_OsFiles::setModuleFilePathOverride("");
        resetAlternateDirState();
        boost::system::error_code ec;
        boost::filesystem::remove_all(root, ec);
        ::unsetenv("QV_FOLDER_ROOT");
    }

    std::string root;      // native, no trailing '/'
    std::string pluginDir; // where the plug-in file "lives"
};

} // namespace files_test
