// The one log file written by several loaded copies of the plug-in library at
// once, as a host that loads the VST2 and the VST3 file does: the same code
// with log state of its own in each copy.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_STD.h"

#ifdef QV_PLUGIN_LIBRARY

namespace fs = std::filesystem;

namespace {

// The library's exported entry that writes "Log: " and a text as one message.
using LogEntry = void (*)(const char16_t*);

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Short lines, one longer than the debug output's pieces and one longer than
// the line buffer.
size_t padOf(int index)
{
    static const size_t pads[] = {0, 300, 3000};
    return pads[index % 3];
}

std::string lineOf(int writer, int index)
{
    char head[32];
    std::snprintf(head, sizeof head, "w%d %05d ", writer, index);
    return std::string(head) + std::string(padOf(index), static_cast<char>('a' + writer));
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(LogLibraries, LoadedCopiesKeepEveryLineWholeAndInOrderAndCutNothingTheOtherWrote)
{
    const char* root = std::getenv("QV_FOLDER_ROOT");
    ASSERT_NE(root, nullptr);
    fs::create_directories(fs::path(root) / "Desktop");
    const std::string logPath = (fs::path(root) / "Desktop" / "Vellumcrest.log").string();
    {
        std::ofstream(logPath) << "earlier run\n";
    }

    // Two files of one library, as the two formats install it.
    const fs::path folder = fs::temp_directory_path() / ("qv-log-copies-" + std::to_string(::getpid()));
    const fs::path files[2] = {folder / "vst" / "Vellumcrest.so",
                               folder / "vst3" / "Vellumcrest.vst3" / "Contents" / "x86_64-linux" / "Vellumcrest.so"};
    void* handles[2] = {};
    LogEntry entries[2] = {};
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(files[i].parent_path());
        fs::copy_file(QV_PLUGIN_LIBRARY, files[i], fs::copy_options::overwrite_existing);
        handles[i] = ::dlopen(files[i].c_str(), RTLD_LOCAL | RTLD_NOW);
        ASSERT_NE(handles[i], nullptr) << ::dlerror();
        entries[i] = reinterpret_cast<LogEntry>(::dlsym(handles[i], "Function2"));
        ASSERT_NE(entries[i], nullptr);
    }
    ASSERT_NE(reinterpret_cast<void*>(entries[0]), reinterpret_cast<void*>(entries[1])) << "one copy loaded twice";

    // The first library writes; then the file grows past the size limit (a
    // long session) while that library still has it open. The second
    // library's first line must not cut it: the first one's lines would go.
    entries[0](u"first library loaded");
    const std::string bulk(static_cast<size_t>(QV_STD::kLogFileCutAboveBytes), 'x');
    {
        std::ofstream(logPath, std::ios::app) << bulk << "\n";
    }

    // Both libraries write at once, two threads each.
    constexpr int kWriters = 4;
    constexpr int kLines = 600;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([w, entry = entries[w % 2]] {
            for (int i = 0; i < kLines; ++i) entry(wide(lineOf(w, i)).c_str());
        });
    for (std::thread& t : threads) t.join();

    const std::string text = readAll(logPath);
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1], "Log: first library loaded");
    EXPECT_TRUE(lines[2] == bulk) << "the long session's lines were cut or overwritten";

    int next[kWriters] = {};
    int bad = 0;
    for (size_t n = 3; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        int writer = -1;
        int index = -1;
        const bool ours = std::sscanf(line.c_str(), "Log: w%d %d", &writer, &index) == 2 && writer >= 0 &&
                          writer < kWriters && index >= 0 && index < kLines;
        if (ours && line == "Log: " + lineOf(writer, index) && index == next[writer]) {
            ++next[writer];
            continue;
        }
        // A line of the library's own is fine; a torn or misplaced one of ours is not.
        bool torn = ours || line.find("Log: w") != std::string::npos;
        for (int w = 0; w < kWriters; ++w)
            torn = torn || line.find(std::string(4, static_cast<char>('a' + w))) != std::string::npos;
        if (torn) {
            if (++bad <= 5) ADD_FAILURE() << "line " << n << " (" << line.size() << " bytes): " << line.substr(0, 60);
        }
    }
    EXPECT_EQ(bad, 0);
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kLines) << "writer " << w << " lost lines";

    for (void* handle : handles) ::dlclose(handle);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

#endif
