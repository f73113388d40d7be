#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qv_tools {

namespace {

// As many links as the system follows in one path.
constexpr int k_maxLinks = 40;

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "cannot write 'PATH'", the file a link leads to and, when the folder is
// what refuses, that folder, with the system's reason.
std::string cannotWrite(const OutputTarget& target, int error, const std::string& folder = "")
{
    std::string text = "cannot write '" + target.path + "'";
    if (target.file != target.path && !target.file.empty()) text += " (a link to '" + target.file + "')";
    if (!folder.empty()) text += " in the folder '" + folder + "'";
    return text + ": " + std::strerror(error);
}

// The end of the path's chain of symbolic links; a relative link is read
// from the folder of the link that holds it. False with errno set when the
// chain cannot be followed.
bool followLinks(const std::string& path, std::string& end, struct stat& st, bool& exists)
{
    end = path;
    for (int links = 0;; ++links) {
        if (::lstat(end.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return true;
        }
        if (links == k_maxLinks) {
            errno = ELOOP;
            return false;
        }
        std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(end.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (size_t(n) >= buffer.size()) { // the link changed while it was read
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(buffer.data(), size_t(n));
        end = link[0] == '/' ? link : folderOf(end) + "/" + link;
    }
}

// Temporary files of this process, removed by the interrupt handler. Fixed
// storage: the handler may only touch what is async-signal-safe.
constexpr int k_maxPending = 4;
char g_pendingPaths[k_maxPending][4096];
volatile sig_atomic_t g_pendingUsed[k_maxPending];

int registerPending(const std::string& path)
{
    if (path.size() >= sizeof g_pendingPaths[0]) return -1;
    for (int i = 0; i < k_maxPending; ++i) {
        if (g_pendingUsed[i]) continue;
        std::memcpy(g_pendingPaths[i], path.c_str(), path.size() + 1);
        g_pendingUsed[i] = 1;
        return i;
    }
    return -1;
}

void unregisterPending(int slot)
{
    if (slot >= 0) g_pendingUsed[slot] = 0;
}

WriteStepHook& stepHook()
{
    static WriteStepHook hook;
    return hook;
}

void removePendingAndExit(int signal)
{
    removeUnfinishedFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// What a test has the file system lack (0: it has it).
int g_renameFlagsError = 0;
int g_hardLinksError = 0;

int renameWithFlag(const std::string& from, const std::string& to, unsigned flag)
{
    if (g_renameFlagsError) {
        errno = g_renameFlagsError;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flag);
}

int hardLink(const std::string& from, const std::string& to)
{
    if (g_hardLinksError) {
        errno = g_hardLinksError;
        return -1;
    }
    return ::link(from.c_str(), to.c_str());
}

// Gives the file `from` the name `to` where no file has it: by a rename that
// takes no existing file's place, else by a hard link (the old name then
// goes). A file system with neither (exFAT, many FUSE mounts) gets a last look
// and a plain rename: a file that comes to the name between the two is
// replaced, as nothing else would write the file at all. False with errno
// set, EEXIST when a file has the name.
bool moveToFreeName(const std::string& from, const std::string& to)
{
    if (renameWithFlag(from, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (hardLink(from, to) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

void removeUnfinishedFiles()
{
    for (int i = 0; i < k_maxPending; ++i)
        if (g_pendingUsed[i]) ::unlink(g_pendingPaths[i]);
}

bool mayMakeFilesIn(const std::string& folder)
{
    // Making a file takes writing and searching the folder; the effective
    // user decides, so root may, as with cp.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int checkOutputTarget(const std::string& path, OutputTarget& target, std::string& reason)
{
    target = OutputTarget{};
    target.path = path;
    struct stat st;
    bool exists = false;
    std::string end;
    if (!followLinks(path, end, st, exists)) {
        reason = cannotWrite(target, errno);
        return k_targetFailed;
    }
    target.file = end;
    if (exists && S_ISDIR(st.st_mode)) {
        reason = "'" + path + "' is a folder";
        return k_targetRefused;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        reason = "'" + path + "' is not a regular file";
        return k_targetRefused;
    }
    // The effective user decides, as for any file the tool opens: root may
    // write a file without write permission, as cp does.
    if (exists && ::faccessat(AT_FDCWD, end.c_str(), W_OK, AT_EACCESS) != 0) {
        reason = cannotWrite(target, errno);
        return k_targetFailed;
    }
    // The new content is made beside the file it replaces, so its folder
    // must take a new file too: found out now, not after the work is done.
    const std::string folder = folderOf(end);
    if (!mayMakeFilesIn(folder)) {
        reason = cannotWrite(target, errno, folder);
        return k_targetFailed;
    }
    target.exists = exists;
    target.mode = exists ? (st.st_mode & 07777) : 0;
    target.owner = st.st_uid;
    target.group = st.st_gid;
    if (exists) {
        target.device = st.st_dev;
        target.inode = st.st_ino;
        target.size = st.st_size;
        target.modified = st.st_mtim;
    }
    return k_targetOk;
}

bool mayReadTarget(const OutputTarget& target, std::string& reason)
{
    if (!target.exists || ::faccessat(AT_FDCWD, target.file.c_str(), R_OK, AT_EACCESS) == 0) return true;
    reason = "cannot read '" + target.path + "' to tell what it holds: " + std::strerror(errno) +
             "; refusing to overwrite it";
    return false;
}

bool readFileHead(const std::string& file, size_t bytes, std::string& head)
{
    head.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    head.resize(bytes);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::read(fd, head.data() + got, bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            head.clear();
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    head.resize(got);
    return true;
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // A file yet to be made: the same when both paths lead to one name.
    std::string endA, endB;
    bool existsA = false, existsB = false;
    if (!followLinks(a, endA, sa, existsA) || !followLinks(b, endB, sb, existsB) || existsA || existsB) return false;
    std::error_code error;
    const std::filesystem::path fullA = std::filesystem::weakly_canonical(endA, error);
    if (error) return false;
    const std::filesystem::path fullB = std::filesystem::weakly_canonical(endB, error);
    return !error && fullA == fullB;
}

bool ReplacingFile::create(const OutputTarget& target, std::string& error)
{
    discard();
    failure = 0;
    landed = false;
    found = target;
    path = target.path;
    file = target.file;
    const std::string pattern = folderOf(file) + "/." + nameOf(file) + ".partial-XXXXXX";
    std::vector<char> local(pattern.begin(), pattern.end());
    local.push_back('\0');
    // The name is made in the interrupt handler's list, so that no moment
    // passes in which the file exists unknown to the handler.
    slot = registerPending(pattern);
    char* name = slot >= 0 ? g_pendingPaths[slot] : local.data();
    fd = ::mkstemp(name);
    if (fd < 0) {
        failure = errno;
        error = cannotWrite(target, failure);
        unregisterPending(slot);
        slot = -1;
        return false;
    }
    temp = name;
    struct stat made;
    own = ::fstat(fd, &made) == 0 ? made.st_ino : 0;
    mode_t mode = target.mode;
    // Root replacing another user's file leaves it theirs, as writing it in
    // place would; anyone else keeps at least the group when a member of it.
    // A change of owner clears the set-user bits, so the mode comes after.
    if (target.exists) {
        if (own && (made.st_uid != target.owner || made.st_gid != target.group) &&
            ::fchown(fd, target.owner, target.group) != 0)
            (void)::fchown(fd, uid_t(-1), target.group);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    return true;
}

bool ReplacingFile::write(const void* data, size_t size, std::string& error)
{
    const char* bytes = static_cast<const char*>(data);
    // With a test's hook the content goes in two parts, the hook between.
    size_t part = stepHook() && size > 1 ? size / 2 : size;
    while (size > 0) {
        if (part == 0) {
            reachWriteStep(WriteStep::midWrite, path);
            part = size;
        }
        const ssize_t n = ::write(fd, bytes, part);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            error = "cannot write '" + path + "': " + std::strerror(failure);
            return false;
        }
        bytes += n;
        size -= size_t(n);
        part -= size_t(n);
    }
    return true;
}

bool ReplacingFile::finish(std::string& error)
{
    reachWriteStep(WriteStep::beforeSync, path);
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok) failure = errno;
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (!ok) error = "cannot write '" + path + "': " + std::strerror(failure);
    fd = -1;
    return ok;
}

bool ReplacingFile::stillAsFound(bool exists, const struct stat& now) const
{
    // None there is fine: the new file then takes no file's place.
    if (!exists) return true;
    return found.exists && S_ISREG(now.st_mode) && now.st_dev == found.device && now.st_ino == found.inode &&
           now.st_size == found.size && now.st_mtim.tv_sec == found.modified.tv_sec &&
           now.st_mtim.tv_nsec == found.modified.tv_nsec;
}

namespace {
const char k_changed[] = "' changed while the command ran (a file was saved or moved there)";
} // namespace

std::string foundThere(const std::string& path, bool lastLook)
{
    return "'" + path + (lastLook ? k_changed + std::string(" and is not ") : "' exists and is not ");
}

bool ReplacingFile::refuseChanged(std::string& error)
{
    landed = true;
    error = "'" + path + k_changed + "; refusing to overwrite it";
    return false;
}

bool ReplacingFile::commit(std::string& error)
{
    landed = false;
    auto failed = [&](const char* what) {
        failure = errno;
        error = std::string(what) + " '" + path + "': " + std::strerror(failure);
        return false;
    };
    auto committed = [&] {
        unregisterPending(slot);
        slot = -1;
        temp.clear();
        return true;
    };
    // The path must still lead to the file it led to (a link that came to
    // its name or now leads elsewhere is a change), and that file must be the
    // one found then, unwritten since.
    std::string end;
    struct stat now;
    bool exists = false;
    if (!followLinks(path, end, now, exists)) return failed("cannot replace");
    if (end != file || !stillAsFound(exists, now)) return refuseChanged(error);
    reachWriteStep(WriteStep::beforeRename, path);
    // Where there was no file, the rename takes no existing one's place.
    if (!exists) {
        if (moveToFreeName(temp, file)) return committed();
        return errno == EEXIST ? refuseChanged(error) : failed("cannot replace");
    }
    // Otherwise the two swap names in one step, and what went out is looked
    // at: a file that came in just before the swap goes back to its name.
    if (renameWithFlag(temp, file, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) { // the file went meanwhile: nothing is replaced
            if (moveToFreeName(temp, file)) return committed();
            return errno == EEXIST ? refuseChanged(error) : failed("cannot replace");
        }
        if (errno != EINVAL && errno != ENOSYS) return failed("cannot replace");
        // A file system without the swap: one more look, the last, then a
        // plain rename; a file that comes in between the two is replaced.
        if (!followLinks(path, end, now, exists)) return failed("cannot replace");
        if (end != file || !stillAsFound(exists, now)) return refuseChanged(error);
        if (::rename(temp.c_str(), file.c_str()) != 0) return failed("cannot replace");
        return committed();
    }
    struct stat out;
    if (::lstat(temp.c_str(), &out) == 0 && stillAsFound(true, out)) {
        ::unlink(temp.c_str());
        return committed();
    }
    if (renameWithFlag(temp, file, RENAME_EXCHANGE) != 0) {
        // The newcomer keeps the temporary name; the new content has the
        // file's. Neither is removed, and the message says where each is.
        failure = errno;
        const std::string aside = temp;
        committed();
        landed = true;
        error = "'" + path + "' changed while the command ran, and the file that came to it is now '" + aside +
                "': " + std::strerror(failure);
        return false;
    }
    struct stat back;
    if (::lstat(temp.c_str(), &back) != 0 || back.st_ino != own) {
        // Yet another file came to the name in that moment: it holds the
        // temporary name now and is not this tool's to remove.
        const std::string aside = temp;
        committed();
        landed = true;
        error = "'" + path + "' changed while the command ran; a file that came to it is kept as '" + aside + "'";
        return false;
    }
    return refuseChanged(error);
}

bool ReplacingFile::keepBeside(std::string& kept, std::string& error)
{
    if (temp.empty()) {
        error = "the new content of '" + path + "' is not kept beside it";
        return false;
    }
    const std::string name = nameOf(file);
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    const std::string folder =
        file.find('/') == std::string::npos ? "" : folderOf(file) + (folderOf(file) == "/" ? "" : "/");
    for (int n = 1; n <= 100; ++n) {
        const std::string candidate = folder + stem + ".new" + (n > 1 ? "-" + std::to_string(n) : "") + extension;
        // Never over an existing file: the new name must be free.
        if (moveToFreeName(temp, candidate)) {
            unregisterPending(slot);
            slot = -1;
            temp.clear();
            kept = candidate;
            return true;
        }
        if (errno != EEXIST) break;
    }
    failure = errno;
    error = "cannot keep the new content of '" + path + "' beside it: " + std::strerror(failure);
    return false;
}

void ReplacingFile::discard()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temp.empty()) ::unlink(temp.c_str());
    unregisterPending(slot);
    slot = -1;
    temp.clear();
}

void setWriteStepHook(WriteStepHook hook) { stepHook() = std::move(hook); }

void pretendFileSystemLacks(int renameError, int linkError)
{
    g_renameFlagsError = renameError;
    g_hardLinksError = linkError;
}

void reachWriteStep(WriteStep step, const std::string& path)
{
    if (stepHook()) stepHook()(step, path);
}

void removeUnfinishedFilesOnInterrupt()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, &removePendingAndExit);
}

} // namespace qv_tools
