/*
 * TempFolder makes a unique folder with mkdtemp under the system temporary folder and removes its
 * whole tree when it goes. TempFolderRoot also points QV_FOLDER_ROOT at that folder and, on
 * destruction, restores the earlier value or unsets it. The free functions write and read whole
 * files, make named pipes, and run work on a thread against a deadline, unblocking it through the
 * pipe when it overruns.
 */
#include "support/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>
#include <future>

namespace qv_test {

namespace fs = std::filesystem;

TempFolder::TempFolder(const char* prefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    // Falls back to /tmp when, for example, TMPDIR names nothing usable.
    if (ec) base = "/tmp";
    std::string pattern = (base / (std::string(prefix ? prefix : "qv_test_") + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place; on failure folder stays empty, so path() is empty
    // too.
    if (const char* made = ::mkdtemp(pattern.data())) folder = made;
}

TempFolder::~TempFolder()
{
    if (folder.empty()) return;
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(folder, ec);
}

std::string TempFolder::makeFolder(const std::string& name) const
{
    const std::string made = file(name);
    std::error_code ec;
    // Errors are ignored; the path comes back either way.
    fs::create_directories(made, ec);
    return made;
}

TempFolderRoot::TempFolderRoot(const char* prefix) : TempFolder(prefix)
{
    if (const char* old = std::getenv("QV_FOLDER_ROOT")) {
        hadRoot = true;
        // Copied before setenv, which may invalidate the string getenv returned.
        previousRoot = old;
    }
    ::setenv("QV_FOLDER_ROOT", path().c_str(), 1);
}

TempFolderRoot::~TempFolderRoot()
{
    if (hadRoot)
        ::setenv("QV_FOLDER_ROOT", previousRoot.c_str(), 1);
    else
        ::unsetenv("QV_FOLDER_ROOT");
}

bool writeTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // If the file cannot be opened, the stream iterators compare equal at once and the result is
    // empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace qv_test

namespace qv_test {

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool endsPromptly(const std::string& fifo, const std::function<void()>& work, int seconds)
{
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    // work and done are captured by reference; the join below keeps them alive until the thread
    // ends.
    std::thread runner([&] {
        work();
        done.set_value();
    });
    const bool prompt = ended.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    if (!prompt) {
        // A reader and a writer at once: every open waiting on the pipe goes on;
        // a read waiting for data ends when the writer closes.
        const int both = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (both >= 0) {
            // Gives the released work 200 ms before the descriptor closes, and closing it hands
            // end of file to a read still waiting.
            ended.wait_for(std::chrono::milliseconds(200));
            ::close(both);
        }
    }
    // Blocks until work ends, even after an overrun; the answer reflects only whether it ended
    // within the deadline.
    runner.join();
    return prompt;
}

} // namespace qv_test
