// Shared by the MIDI-assignment, preference and audio-preference tests: a
// fresh folder root per test with the debug log captured, a small parameter
// provider, and a file system with "/support" on a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_Filesystem.h"
#include "files/QV_SpecialFolders.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/QV_IParameterProvider.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"

namespace prefs_test {

// Because the function is inline, its static gives one mutex for the whole program, shared by
// every test file that includes this header; the log text below uses the same scheme.
inline std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
inline std::string& logText()
{
    static std::string s;
    return s;
}
// Installed as the debug output sink, so it may be called from any thread that logs; the lock
// keeps appends whole, and a null text adds nothing.
inline void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logText() += text ? text : "";
}
// Returns a copy taken under the lock, so callers can search it without holding the mutex while
// more output arrives.
inline std::string capturedLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    return logText();
}
// Counts overlapping hits because each search restarts one character after the last hit: "aa" in
// "aaa" counts 2.
inline int countInLog(const std::string& needle)
{
    const std::string log = capturedLog();
    int n = 0;
    // Searching for an empty needle matches at every position, giving the log length plus one.
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
}

// A file that cannot be opened yields an empty string rather than an error, so tests compare
// contents directly.
inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Parent folders are created first, so a test can write into a nested path under a fresh root; an
// existing file is truncated.
inline void writeAll(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Two modules ("EQ1" and the eight-character "LongName") and three parameters.
class FakeProvider : public QV_IParameterProvider
{
public:
    // Module indices 0 and 1 match their vector positions; parameters 0 and 1 belong to "EQ1" and
    // parameter 2 to "LongName", and each ParamID equals its vector position.
    FakeProvider()
    {
        addModule("EQ1", "Equaliser One", 0);
        addModule("LongName", "Second Module", 1);
        addParam(0, "Gain", "Band Gain", 0);
        addParam(1, "Freq", "Band Frequency", 0);
        addParam(2, "Mix", "Wet Mix", 1);
    }
    // Indices outside 0 to size minus one give nullptr; the bool argument is ignored.
    params_Info* getParameterInfo(int32_t index, bool) override
    {
        return index >= 0 && index < static_cast<int32_t>(params.size()) ? &params[index] : nullptr;
    }
    int32_t getNumParameters(bool) override { return static_cast<int32_t>(params.size()); }
    int32_t getNumAllParameters() override { return static_cast<int32_t>(params.size()); }
    int32_t getNumModules() override { return static_cast<int32_t>(modules.size()); }
    // At most eight characters are compared because "LongName" fills shortName with no terminator,
    // so a longer text such as "LongNameX" also matches it, while a shorter one must end where the
    // stored name ends.
    QV_ModuleEntry* findModuleEntry(const char* text) override
    {
        for (QV_ModuleEntry& m : modules)
            if (std::strncmp(m.shortName, text, 8) == 0 && (std::strlen(text) >= 8 || m.shortName[std::strlen(text)] == 0))
                return &m;
        return nullptr;
    }
    QV_ModuleEntry* getModuleEntry(int32_t index) override
    {
        return index >= 0 && index < static_cast<int32_t>(modules.size()) ? &modules[index] : nullptr;
    }

private:
    // The memset leaves a short name zero-padded, and the memcpy copies at most eight bytes, so an
    // eight-character name has no terminator; strncpy leaves the last byte of longName as the zero
    // from memset.
    void addModule(const char* shortName, const char* longName, int32_t index)
    {
        QV_ModuleEntry m;
        std::memset(&m, 0, sizeof(m));
        std::memcpy(m.shortName, shortName, std::min<size_t>(8, std::strlen(shortName)));
        std::strncpy(m.longName, longName, sizeof(m.longName) - 1);
        m.moduleIndex = index;
        modules.push_back(m);
    }
    // Every parameter is a float from 0 to 1 with default 0.5; ParamID and moduleID are written
    // after initParamInfo so they hold the values passed here.
    void addParam(int32_t id, const char* shortName, const char* name, int32_t module)
    {
        params_Info p;
        std::memset(&p, 0, sizeof(p));
        initParamInfo(&p, shortName, name, k_float, 0.0f, 1.0f, 0.5f);
        p.ParamID = id;
        p.moduleID = module;
        params.push_back(p);
    }
    std::vector<QV_ModuleEntry> modules;
    std::vector<params_Info> params;
};

// QV_FOLDER_ROOT on a fresh temporary folder, the log captured, and a file
// system whose "/support" is the maker's support folder.
class TempRootTest : public ::testing::Test
{
protected:
    // Each test gets its own folder from mkdtemp; an ASSERT failure here ends SetUp before the
    // environment variable is set.
    void SetUp() override
    {
        char pattern[] = "/tmp/qv_prefs_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // mkdtemp rewrites the pattern in place, so the buffer now holds the created folder's
        // path.
        root = pattern;
        ::setenv("QV_FOLDER_ROOT", root.c_str(), 1);
        std::filesystem::create_directories(root + "/plugin");
        QV_OsFiles::setModuleFilePathOverride(root + "/plugin/Vellumcrest.so");
        resetAlternateDirState();
        // The debug log and the captured text are both cleared before the sink is installed, so
        // the captured log holds only this test's output.
        QV_STD::debugLogReset();
        {
            std::lock_guard<std::mutex> lock(logMutex());
            logText().clear();
        }
        QV_Os::setDebugOutputSink(&captureLog);
        // The support folder sits under the temporary root, so TearDown's removal of the root also
        // removes every file the test wrote there.
        support = root + "/tessik/Support";
        std::filesystem::create_directories(support);
        // A fresh file system per test, with "/support" mounted on the native support folder, so
        // paths under "/support" land in that folder.
        filesystem.reset(new QV_Filesystem());
        filesystem->mount("/support", QV_FilesystemPtr(new QV_PlatformFilesystem(support.c_str())));
    }
    // The file system is released before its folder is deleted, and the sink is removed so later
    // output does not reach this test's log.
    void TearDown() override
    {
        filesystem.reset();
        QV_Os::setDebugOutputSink(nullptr);
        QV_OsFiles::setModuleFilePathOverride("");
        resetAlternateDirState();
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        ::unsetenv("QV_FOLDER_ROOT");
    }

    std::string root;
    std::string support; // native path of "/support"
    QV_FilesystemPtr filesystem;
    // One provider per test, rebuilt by the fixture's construction, so lookups always start from
    // the same two modules and three parameters.
    FakeProvider provider;
};

} // namespace prefs_test
