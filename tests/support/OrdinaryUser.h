// What tests of files a user protects need when they run as root (as CI
// does): root may write anything, so the work runs in a forked child that
// gives up root's privileges for the ordinary user ("nobody"), in a folder
// under /tmp that this user reaches (the test run's own temporary folder is
// private to root). Small file helpers that such tests share come along.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qv_test {

inline uid_t ordinaryUser()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// Gives up root's privileges for good (in a child): the ordinary user.
inline bool becomeOrdinaryUser()
{
    if (::geteuid() != 0) return true;
    const uid_t user = ordinaryUser();
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid_t(user)) == 0 && ::setuid(user) == 0;
}

// A folder under /tmp that the ordinary user may work in, removed with what
// it holds (folders a test locked are opened again first).
struct SharedFolder
{
    std::string path;
    explicit SharedFolder(const char* prefix = "qv_shared_")
    {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
        ::chmod(path.c_str(), 0755);
    }
    ~SharedFolder()
    {
        std::error_code error;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path, error))
            if (e.is_directory(error) && !e.is_symlink(error)) ::chmod(e.path().c_str(), 0755);
        std::filesystem::remove_all(path, error);
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    // Hands everything made so far to the ordinary user, keeping the modes
    // (links stay root's: no one needs to write them).
    void handOver() const
    {
        if (::geteuid() != 0) return;
        const uid_t user = ordinaryUser();
        ::lchown(path.c_str(), user, gid_t(-1));
        for (const auto& e : std::filesystem::recursive_directory_iterator(path))
            ::lchown(e.path().c_str(), user, gid_t(-1));
    }
    // The names in the folder (or a sub-folder), sorted.
    std::vector<std::string> entries(const std::string& sub = "") const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? path : file(sub)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

inline std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the whole file anew with these permission bits.
inline void writeWithMode(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

// Runs action in a child process made from this one as it is now (another
// host with its own copy of the plug-in); true when the child says so.
inline bool inAnotherProcess(const std::function<bool()>& action)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(action() ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qv_test
