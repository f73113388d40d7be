// Temporary folders for tests: each is made fresh under the system's
// temporary folder (TMPDIR) and removed with everything in it when the object
// goes. TempFolderRoot also points the per-user folder root (QV_FOLDER_ROOT)
// at its folder, so nothing a test does reaches the real home, and restores
// the previous root afterwards.
#pragma once

#include <functional>
#include <string>

namespace qv_test {

class TempFolder
{
public:
    // prefix names the folder ("<prefix>XXXXXX"), so a leftover shows who left it.
    explicit TempFolder(const char* prefix = "qv_test_");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Native path, no trailing '/'; empty when the folder could not be made.
    const std::string& path() const { return folder; }
    // path() + "/" + name.
    std::string file(const std::string& name) const { return folder + "/" + name; }
    // Makes a sub-folder (and its parents) and answers its path.
    std::string makeFolder(const std::string& name) const;

private:
    std::string folder;
};

class TempFolderRoot : public TempFolder
{
public:
    explicit TempFolderRoot(const char* prefix = "qv_root_");
    ~TempFolderRoot();

private:
    bool hadRoot = false;
    std::string previousRoot;
};

// Writes text to a file (made or replaced); false on failure.
bool writeTextFile(const std::string& path, const std::string& text);
// The whole file as bytes; empty when it cannot be read.
std::string readTextFile(const std::string& path);

// Makes a named pipe at path; false on failure.
bool makeFifo(const std::string& path);
// Runs work on its own thread and answers whether it ended within the given
// seconds. Work stuck opening the pipe is released by opening the pipe's two
// ends here, so a regression fails the test instead of hanging the suite.
bool endsPromptly(const std::string& fifo, const std::function<void()>& work, int seconds = 10);

} // namespace qv_test
