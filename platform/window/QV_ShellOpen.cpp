/*
 * Opens folders and http or https addresses by running xdg-open on the target, after checking that
 * target first. A launcher installed with setLauncher receives the argument vector instead of a
 * process being spawned. The ids of spawned processes are kept in g_children under a mutex.
 * reapChildren, which also runs before each spawn, collects the finished ones with a non-blocking
 * waitpid.
 */
#include "platform/window/QV_ShellOpen.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/QV_Os.h"

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace {

std::atomic<QV_ShellOpen::Launcher> g_launcher{nullptr};
std::mutex g_childrenMutex;
std::vector<pid_t> g_children;

void logLine(const std::string& text) { QV_Os::debugOutput((text + "\n").c_str()); }

bool spawn(const std::vector<std::string>& argv)
{
    QV_ShellOpen::reapChildren();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0] and returns an error number rather than setting
    // errno.
    const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0) {
        logLine("cannot start " + argv[0] + ": " + std::strerror(error));
        return false;
    }
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    g_children.push_back(pid);
    return true;
}

bool launch(const std::string& target)
{
    const QV_ShellOpen::Launcher launcher = g_launcher.load();
    const std::vector<std::string> argv{"xdg-open", target};
    return launcher ? launcher(argv) : spawn(argv);
}

} // namespace

namespace QV_ShellOpen {

bool checkFolder(const std::string& nativePath, std::string& resolved)
{
    resolved.clear();
    // An embedded NUL would silently cut the path short at c_str(), so such a path is refused.
    if (nativePath.empty() || nativePath.find('\0') != std::string::npos) return false;
    char buffer[PATH_MAX];
    // realpath resolves links and dot segments, and fails for a path that does not exist.
    if (!realpath(nativePath.c_str(), buffer)) return false;
    struct stat info
    {};
    if (stat(buffer, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    resolved = buffer; // absolute: it never reads as an option
    return true;
}

bool checkUrl(const std::string& url)
{
    auto startsWith = [&url](const char* scheme) {
        const size_t n = std::strlen(scheme);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false; // no blanks or control characters in an address
    return true;
}

bool openFolder(const std::string& nativePath)
{
    std::string resolved;
    if (!checkFolder(nativePath, resolved)) {
        logLine("not opening \"" + nativePath + "\": no such folder");
        return false;
    }
    return launch(resolved);
}

bool openUrl(const std::string& url)
{
    if (!checkUrl(url)) {
        logLine("not opening \"" + url + "\": only http and https addresses are opened");
        return false;
    }
    return launch(url);
}

void setLauncher(Launcher launcher) { g_launcher = launcher; }

void reapChildren()
{
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        // WNOHANG makes waitpid return 0 for a child still running, which keeps that child in the
        // list.
        const pid_t done = waitpid(g_children[i], &status, WNOHANG);
        // Finished, or already collected by someone else (ECHILD).
        if (done == g_children[i] || (done < 0 && errno == ECHILD)) {
            // Removal swaps in the last id, so i stays put to test the moved id next; the list's
            // order is not kept.
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            ++i;
        }
    }
}

} // namespace QV_ShellOpen
