#include "platform/os/QV_OsFiles.h"

#include "platform/os/QV_Os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QV_OsFiles {

FileErr fromErrno(int err)
{
    switch (err) {
    case 0: return kOk;
    case ENOENT: return kErrNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrAccess;
    case EWOULDBLOCK: return kErrSharing;
    case EEXIST: return kErrExists;
    case ENOSPC: return kErrDiskFull;
    default: return kErrnoBase + err;
    }
}

static FileErr lastErr()
{
    const int e = errno;
    return e ? fromErrno(e) : kErrnoBase;
}

std::string toNative(const std::string& framework)
{
    std::string out(framework);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string toFramework(const std::string& native)
{
    std::string out(native);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// "dir/" and "dir" name the same folder; stat wants no trailing slash on a
// file, so strip it (but keep a lone "/").
static std::string trimmed(const std::string& path)
{
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

EntryType probeType(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(trimmed(path).c_str(), &st) != 0) return kMissing;
    return S_ISDIR(st.st_mode) ? kDirectory : kFile;
}

bool isLink(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(trimmed(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
thread_local ThreadFileCounts t_fileCounts;
} // namespace

ThreadFileCounts fileCountsOfThisThread() { return t_fileCounts; }

static int openRetry(const char* path, int flags, mode_t mode = 0)
{
    ++t_fileCounts.opens;
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The system error openChecked gives for an entry that is no regular file.
constexpr int k_notRegular = -1;

static FileErr fromOpenError(int err) { return err == k_notRegular ? kErrNotRegular : fromErrno(err); }

// Opens without waiting and keeps only regular files (and folders when
// asked): opening a named pipe blocks until its other end opens, which on
// the GUI thread froze the host for good; devices are no files either. On
// success the descriptor is blocking again, as the reads and writes expect.
// On failure err holds the errno value, or k_notRegular.
static int openChecked(const char* path, int flags, int& err, bool folderToo = false, mode_t mode = 0)
{
    err = 0;
    const int fd = openRetry(path, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        // A pipe opened for writing without a reader answers ENXIO.
        err = errno == ENXIO ? k_notRegular : errno;
        return -1;
    }
    struct stat st;
    int status = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode) && !folderToo)
        err = EISDIR;
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        err = k_notRegular;
    else if ((status = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        err = errno;
    if (err == 0) return fd;
    ::close(fd);
    return -1;
}

// Another process (a second host, or a host that gives each plug-in a
// process of its own) may hold the file for the moment it takes to read or
// write it. Failing at once would make a reader take "no file" for the
// user's stored data, so a held lock is waited for, but never for long: the
// GUI thread may be the one asking. A file that stayed held for the whole
// wait is not waited for again for a while (one try only), so that an editor
// that reads it several times as it opens does not stall for each.
namespace {

constexpr int k_heldMemoSlots = 8;
struct HeldMemo
{
    std::string path;
    std::chrono::steady_clock::time_point until{};
};
std::mutex g_heldMutex;
HeldMemo g_held[k_heldMemoSlots];

bool recentlyHeld(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto now = std::chrono::steady_clock::now();
    for (const HeldMemo& memo : g_held)
        if (memo.until > now && memo.path == path) return true;
    return false;
}

// Remembers the file in its own slot, else in an expired one, else in the
// first.
void rememberHeld(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto now = std::chrono::steady_clock::now();
    HeldMemo* slot = &g_held[0];
    for (HeldMemo& memo : g_held) {
        if (memo.path == path) {
            slot = &memo;
            break;
        }
        if (memo.until <= now && slot->until > now) slot = &memo;
    }
    slot->path = path;
    slot->until = now + std::chrono::seconds(kHeldFileRetrySeconds);
}

void forgetHeld(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_heldMutex);
    for (HeldMemo& memo : g_held)
        if (memo.path == path) memo.until = {};
}

} // namespace

namespace {
// The deadline of the innermost wait budget on this thread (steady clock, in
// nanoseconds since its epoch), 0 when none is open.
thread_local int64_t t_budgetDeadline = 0;

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

WaitBudget::WaitBudget(int milliseconds) : previous(t_budgetDeadline)
{
    const int64_t deadline = steadyNanoseconds() + static_cast<int64_t>(milliseconds) * 1000000;
    if (previous == 0 || deadline < previous) t_budgetDeadline = deadline;
}

WaitBudget::~WaitBudget() { t_budgetDeadline = previous; }

namespace {

// Tests stand in a file system without locks here; 0 in a product.
std::atomic<int> g_simulatedLockFailure{0};
// Tests stand in a disk short of space (free bytes, -1 in a product), and a
// store killed on its way, in the in-place write.
std::atomic<int64_t> g_simulatedFree{-1};
std::atomic<int> g_simulatedDisk{0};
std::atomic<int> g_exitAfter{0};
// Tests stand in a disk whose sync fails (the error, 0 in a product).
std::atomic<int> g_simulatedSyncFailure{0};

int lockCall(int fd, int operation)
{
    if (const int err = g_simulatedLockFailure.load(std::memory_order_relaxed)) {
        errno = err;
        return -1;
    }
    return ::flock(fd, operation);
}

// Files used without their lock: all of them, and those no log line has
// named yet (the files layer logs them, once per file per process).
std::mutex g_unlockedMutex;
std::vector<std::string> g_unlocked;
std::vector<std::string> g_unlockedUnreported;

void noteUnlocked(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_unlockedMutex);
    if (std::find(g_unlocked.begin(), g_unlocked.end(), path) != g_unlocked.end()) return;
    g_unlocked.push_back(path);
    g_unlockedUnreported.push_back(path);
}

} // namespace

void simulateLockFailure(int err) { g_simulatedLockFailure.store(err, std::memory_order_relaxed); }

void simulateFreeSpace(int64_t freeBytes, SimulatedDisk disk)
{
    g_simulatedDisk.store(static_cast<int>(disk), std::memory_order_relaxed);
    g_simulatedFree.store(freeBytes < 0 ? -1 : freeBytes, std::memory_order_relaxed);
}

void simulateExitAfter(InPlaceStep step) { g_exitAfter.store(static_cast<int>(step), std::memory_order_relaxed); }

void simulateSyncFailure(int err) { g_simulatedSyncFailure.store(err, std::memory_order_relaxed); }

bool takeUnlockedFileNote(std::string& path)
{
    std::lock_guard<std::mutex> lock(g_unlockedMutex);
    if (g_unlockedUnreported.empty()) return false;
    path = g_unlockedUnreported.front();
    g_unlockedUnreported.erase(g_unlockedUnreported.begin());
    return true;
}

static int takeLock(int fd, int operation, const std::string& path)
{
    const bool waitForIt = !recentlyHeld(path);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMilliseconds);
    if (t_budgetDeadline != 0) {
        const std::chrono::steady_clock::time_point budget{std::chrono::nanoseconds(t_budgetDeadline)};
        if (budget < deadline) deadline = budget;
    }
    auto pause = std::chrono::milliseconds(1);
    bool paused = false;
    for (;;) {
        if (lockCall(fd, operation | LOCK_NB) == 0) {
            if (!waitForIt) forgetHeld(path);
            return 0;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (err == ENOLCK || err == EOPNOTSUPP) {
            // NFS without its lock manager, some FUSE file systems: refusing
            // every open there would leave the user with the defaults and
            // nothing stored, so such a file is used without the lock.
            noteUnlocked(path);
            return 0;
        }
        if (err == EWOULDBLOCK && !waitForIt) ++t_fileCounts.heldRefusals;
        if (err != EWOULDBLOCK || !waitForIt) return err;
        if (std::chrono::steady_clock::now() >= deadline) {
            rememberHeld(path);
            ++t_fileCounts.heldRefusals;
            return err;
        }
        if (!paused) ++t_fileCounts.lockWaits;
        paused = true;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(16)) pause *= 2;
    }
}

FileErr openExisting(const std::string& path, int access, bool locked, int& handle)
{
    handle = kInvalidHandle;
    const int flags = access == 1 ? O_RDONLY : access == 2 ? O_WRONLY : O_RDWR;
    int failure = 0;
    const int fd = openChecked(path.c_str(), flags, failure);
    // A folder is refused as an access problem, as before.
    if (fd < 0) return failure == EISDIR ? kErrAccess : fromOpenError(failure);
    // Readers share the file; a writer has it alone, so nobody reads what is
    // half written.
    if (locked) {
        const int err = takeLock(fd, access == 1 ? LOCK_SH : LOCK_EX, path);
        if (err != 0) {
            ::close(fd);
            return fromErrno(err);
        }
    }
    handle = fd;
    return kOk;
}

FileErr openForProbe(const std::string& path, int& handle)
{
    handle = kInvalidHandle;
    int failure = 0;
    const int fd = openChecked(trimmed(path).c_str(), O_RDONLY, failure, true);
    if (fd < 0) return fromOpenError(failure);
    handle = fd;
    return kOk;
}

std::FILE* openStream(const std::string& path, const char* mode, FileErr* error)
{
    FileErr err = kOk;
    std::FILE* stream = nullptr;
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        err = kErrnoBase + EINVAL;
    } else {
        const bool both = std::strchr(mode, '+') != nullptr;
        int flags = both ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
        if (mode[0] != 'r') flags |= O_CREAT;
        if (mode[0] == 'a') flags |= O_APPEND;
        // Cut only once the file is known to be a regular one.
        int failure = 0;
        const int fd = openChecked(path.c_str(), flags, failure, false, 0644);
        if (fd < 0) err = fromOpenError(failure);
        if (fd >= 0 && mode[0] == 'w' && ::ftruncate(fd, 0) != 0) err = lastErr();
        if (fd >= 0 && err == kOk) stream = ::fdopen(fd, mode);
        if (fd >= 0 && !stream) {
            if (err == kOk) err = lastErr();
            ::close(fd);
        }
    }
    if (error) *error = err;
    return stream;
}

namespace {

// Takes the shared lock of an appending open, waiting briefly: another open
// holds the exclusive one only while it looks at the size (and cuts).
void shareAppendLock(int fd)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (lockCall(fd, LOCK_SH | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Still held (by something else than such an open): the file is written
    // without the lock, so a later open may cut it under this one.
}

} // namespace

FileErr openForAppend(const std::string& path, int64_t cutAboveBytes, int& handle, bool& cut)
{
    handle = kInvalidHandle;
    cut = false;
    int failure = 0;
    const int fd = openChecked(path.c_str(), O_WRONLY | O_APPEND, failure);
    if (fd < 0) return failure == EISDIR ? kErrNotRegular : fromOpenError(failure);
    int locked = lockCall(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR) locked = lockCall(fd, LOCK_EX | LOCK_NB);
    const bool noLocks = locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP);
    if (locked == 0 || noLocks) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_size > cutAboveBytes) cut = ::ftruncate(fd, 0) == 0;
    }
    // Held by another writer (or ours alone until now): from here on a shared
    // lock for as long as the file stays open. Turning the exclusive lock into
    // a shared one is not atomic, but an open that takes the exclusive lock in
    // between finds the size this one left (nothing was written since), so it
    // cuts nothing this one keeps.
    if (!noLocks) shareAppendLock(fd);
    handle = fd;
    return kOk;
}

const char* describe(FileErr err)
{
    switch (err) {
    case kOk: return "no error";
    case kErrNotFound: return "no such file";
    case kErrPathNotFound: return "a folder of the path is missing";
    case kErrAccess: return "access refused (file permissions, or a folder)";
    case kErrSharing: return "in use by another process (or another open) for longer than the wait";
    case kErrExists: return "already exists";
    case kErrDiskFull: return "disk full";
    case kErrNotRegular: return "not a regular file (a named pipe or a device), not opened";
    case kErrPartlyWritten:
        return "writing over the file failed and its old content could not be written back: the file may hold "
               "part of the new content";
    default: return err > kErrnoBase ? std::strerror(err - kErrnoBase) : "unknown error";
    }
}

FileErr createFile(const std::string& path, bool overwrite)
{
    if (!overwrite) {
        const int fd = openRetry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return lastErr();
        ::close(fd);
        return kOk;
    }
    // Truncate only once nobody else reads or writes the file, so no data is
    // cut from under them.
    int failure = 0;
    const int fd = openChecked(path.c_str(), O_WRONLY | O_CREAT, failure, false, 0644);
    if (fd < 0) return fromOpenError(failure);
    FileErr err = kOk;
    if (const int lockErr = takeLock(fd, LOCK_EX, path))
        err = fromErrno(lockErr);
    else if (::ftruncate(fd, 0) != 0)
        err = lastErr();
    ::close(fd);
    return err;
}

FileErr closeHandle(int handle)
{
    if (handle < 0) return fromErrno(EBADF);
    return ::close(handle) == 0 ? kOk : lastErr();
}

FileErr readBytes(int handle, void* buffer, size_t count, size_t& done)
{
    done = 0;
    char* p = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(handle, p + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastErr();
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    done = total;
    return kOk;
}

FileErr writeBytes(int handle, const void* buffer, size_t count, size_t& done)
{
    done = 0;
    const char* p = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(handle, p + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastErr();
        }
        total += static_cast<size_t>(n);
    }
    done = total;
    return kOk;
}

FileErr seek(int handle, int64_t offset, int origin)
{
    const int whence = origin == 1 ? SEEK_END : origin == 2 ? SEEK_CUR : SEEK_SET;
    return ::lseek(handle, static_cast<off_t>(offset), whence) < 0 ? lastErr() : kOk;
}

FileErr tell(int handle, int64_t& position)
{
    const off_t pos = ::lseek(handle, 0, SEEK_CUR);
    if (pos < 0) {
        position = 0;
        return lastErr();
    }
    position = pos;
    return kOk;
}

FileErr size(int handle, int64_t& bytes)
{
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        bytes = 0;
        return lastErr();
    }
    bytes = st.st_size;
    return kOk;
}

FileErr flushToDisk(int handle) { return ::fsync(handle) == 0 ? kOk : lastErr(); }

FileErr lastWriteDate(int handle, int& year, int& month, int& day)
{
    struct stat st;
    if (::fstat(handle, &st) != 0) return lastErr();
    struct tm utc;
    const time_t t = st.st_mtime;
    if (!::gmtime_r(&t, &utc)) return kErrnoBase + EOVERFLOW;
    year = utc.tm_year + 1900;
    month = utc.tm_mon + 1;
    day = utc.tm_mday;
    return kOk;
}

FileErr removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? kOk : lastErr(); }

FileErr removeDirectory(const std::string& path) { return ::rmdir(trimmed(path).c_str()) == 0 ? kOk : lastErr(); }

FileErr makeDirectory(const std::string& path) { return ::mkdir(trimmed(path).c_str(), 0755) == 0 ? kOk : lastErr(); }

namespace {

// The path a chain of links ends at, whether that file exists or not (so that
// a dangling link gets its file made through it); path itself when it is no
// link. Relative links count from the folder of the link.
std::string linkedPath(const std::string& path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n <= 0) return current;
        std::string next(target, static_cast<size_t>(n));
        if (next[0] != '/') {
            const size_t slash = current.find_last_of('/');
            next = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
        }
        current = next;
    }
    return current;
}

// Writes bytes to a new file beside target, named "<name>.<pid>-<n>.tmp",
// with the permission bits of the file it replaces (keepMode), or those a new
// file gets; temp gets its path. The system error, or 0.
int writeTemporary(const std::string& target, const std::string& bytes, const mode_t* keepMode, std::string& temp)
{
    static std::atomic<uint32_t> counter{0};
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", static_cast<int>(::getpid()), counter.fetch_add(1));
        temp = target + suffix;
        fd = openRetry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, keepMode ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    size_t done = 0;
    int err = 0;
    if (keepMode && ::fchmod(fd, *keepMode & 07777) != 0)
        err = errno;
    else if (writeBytes(fd, bytes.data(), bytes.size(), done) != kOk || done != bytes.size())
        err = errno ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

// Reads the whole open file from its start.
int readAll(int fd, std::string& bytes)
{
    bytes.clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        bytes.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
}

constexpr int64_t k_simulatedBlock = 4096;

int64_t wholeBlocks(int64_t bytes) { return (bytes + k_simulatedBlock - 1) / k_simulatedBlock * k_simulatedBlock; }

// The system calls of one in-place write, each retried when a signal cuts
// it short. Under a simulated disk they take space as a file system would:
// a reservation that does not fit fails whole, a write writes the blocks
// that fit and the next one fails with ENOSPC.
class InPlaceFile
{
public:
    InPlaceFile(int fd, int64_t size)
        : fd(fd), freeBytes(g_simulatedFree.load(std::memory_order_relaxed)),
          disk(static_cast<SimulatedDisk>(g_simulatedDisk.load(std::memory_order_relaxed))), held(wholeBlocks(size)),
          syncFailure(g_simulatedSyncFailure.load(std::memory_order_relaxed))
    {}

    int reserve(int64_t length)
    {
        if (freeBytes >= 0) {
            if (disk != SimulatedDisk::kReserves) return EOPNOTSUPP;
            const int64_t more = std::max<int64_t>(0, wholeBlocks(length) - held);
            if (more > freeBytes) return ENOSPC;
            freeBytes -= more;
            held += more;
        }
        return retried([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)); });
    }

    // Writes count bytes at offset; written holds how many made it.
    int write(const char* bytes, size_t count, int64_t offset, size_t& written)
    {
        written = 0;
        while (written < count) {
            size_t chunk = count - written;
            const int64_t at = offset + static_cast<int64_t>(written);
            if (freeBytes >= 0) {
                const int64_t room = disk == SimulatedDisk::kCopyOnWrite
                                         ? freeBytes
                                         : held + freeBytes / k_simulatedBlock * k_simulatedBlock - at;
                if (room <= 0) return ENOSPC;
                chunk = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk), room));
            }
            const ssize_t n = ::pwrite(fd, bytes + written, chunk, static_cast<off_t>(at));
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            written += static_cast<size_t>(n);
            if (freeBytes >= 0 && disk == SimulatedDisk::kCopyOnWrite) {
                freeBytes -= n;
            } else if (freeBytes >= 0) {
                const int64_t more = std::max<int64_t>(0, wholeBlocks(at + n) - held);
                freeBytes -= more;
                held += more;
            }
        }
        return 0;
    }

    int truncate(int64_t length)
    {
        if (freeBytes >= 0 && wholeBlocks(length) < held) {
            freeBytes += held - wholeBlocks(length);
            held = wholeBlocks(length);
        }
        return retried([&] { return ::ftruncate(fd, static_cast<off_t>(length)); });
    }

    int sync()
    {
        if (const int err = std::exchange(syncFailure, 0)) return err;
        return retried([&] { return ::fsync(fd); });
    }

    // Ends the process here when a test asked to, as a kill at this step
    // would.
    static void step(InPlaceStep reached)
    {
        if (g_exitAfter.load(std::memory_order_relaxed) == static_cast<int>(reached)) ::_exit(kSimulatedExitStatus);
    }

private:
    template <typename Call>
    static int retried(Call call)
    {
        for (;;) {
            if (call() == 0) return 0;
            if (errno != EINTR) return errno;
        }
    }

    int fd;
    int64_t freeBytes; // left on the simulated disk, -1 for the real disk
    SimulatedDisk disk;
    int64_t held;    // the bytes of blocks the file holds on the simulated disk
    int syncFailure; // the simulated error of the first sync, 0 for none
};

// What writeInPlace gives when a write failed and the old content could not
// be put back either.
constexpr int k_partlyWritten = -2;

// Writes bytes over the open file itself, for a file whose folder the user
// may not write (no new file can be made beside it). The caller holds the
// exclusive lock, so readers, who take the shared one, never see it half
// written. No new file replaces the old in one step here, so the write is
// laid out for whatever stops it:
// - the space is reserved first: a full disk fails the store before any
//   byte of the file changes (where the file system cannot reserve, the
//   write finds out);
// - shorter new content is written padded with line ends up to the old
//   length, in one write, and only then cut: a process killed in between
//   leaves the new content and blank lines, which every reader of these
//   line files skips, never the old file's tail after the new end;
// - a failed write, cut or sync puts the old bytes back and the old length,
//   so the file is as it was; where the new content ran past the old end,
//   the old bytes go back padded with line ends to where it ran, and only
//   then is the file cut, as the forward write does.
// One write is whole or not done at all against a kill while it stays in one
// page; a kill that lands between two pages of a longer write can leave the
// first pages new and the rest old, and a power cut can too. The system
// error (the file as it was), k_partlyWritten, or 0.
int writeInPlace(int fd, const std::string& bytes)
{
    std::string old;
    if (const int err = readAll(fd, old)) return err;
    InPlaceFile file(fd, static_cast<int64_t>(old.size()));
    const size_t length = std::max(bytes.size(), old.size());
    if (length > 0) {
        struct stat before, after;
        const bool counted = ::fstat(fd, &before) == 0;
        const int err = file.reserve(static_cast<int64_t>(length));
        if (err != 0 && err != EOPNOTSUPP && err != ENOSYS) {
            // The file's bytes are untouched. Blocks a failed reservation
            // took beyond its end go back (a cut to the same length, which
            // would also give the file a new date, only then).
            if (counted && ::fstat(fd, &after) == 0 && after.st_blocks > before.st_blocks)
                file.truncate(static_cast<int64_t>(old.size()));
            return err;
        }
    }
    InPlaceFile::step(InPlaceStep::kReserved);

    std::string padded;
    const std::string* out = &bytes;
    if (bytes.size() < old.size()) {
        padded.reserve(old.size());
        padded.assign(bytes).append(old.size() - bytes.size(), '\n');
        out = &padded;
    }
    size_t written = 0;
    int err = file.write(out->data(), out->size(), 0, written);
    InPlaceFile::step(InPlaceStep::kWritten);
    bool cut = false;
    if (err == 0 && bytes.size() < old.size()) {
        cut = true;
        err = file.truncate(static_cast<int64_t>(bytes.size()));
        InPlaceFile::step(InPlaceStep::kTruncated);
    }
    if (err == 0) err = file.sync();
    if (err == 0) return 0;

    if (written == 0 && !cut) {
        // Nothing of the file changed; the space reserved goes back.
        file.truncate(static_cast<int64_t>(old.size()));
        return err;
    }
    // Undo: the old bytes over those written, and the old length. Where
    // the new content reached past the old end, the old bytes go back padded
    // with line ends over all of it, in one write, and only then is the file
    // cut: a kill in between leaves the old content and blank lines, never
    // the old content followed by the new content's tail.
    const std::string* back = &old;
    if (written > old.size()) {
        padded.assign(old).append(written - old.size(), '\n');
        back = &padded;
    }
    size_t restored = 0;
    const bool rewritten = file.write(back->data(), std::min(written, back->size()), 0, restored) == 0;
    InPlaceFile::step(InPlaceStep::kUndoWritten);
    bool undone = rewritten && file.truncate(static_cast<int64_t>(old.size())) == 0;
    if (undone) InPlaceFile::step(InPlaceStep::kUndoTruncated);
    undone = undone && file.sync() == 0;
    return undone ? err : k_partlyWritten;
}

bool refusedByFolder(int err) { return err == EACCES || err == EPERM; }

// Parses "<name>.<pid>-<n>.tmp" and gives pid; false for any other name.
bool temporaryOf(const std::string& entry, const std::string& name, pid_t& pid)
{
    if (entry.size() <= name.size() + 1 || entry.compare(0, name.size(), name) != 0 || entry[name.size()] != '.')
        return false;
    const char* p = entry.c_str() + name.size() + 1;
    long long value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) value = value * 10 + (*p - '0');
    if (digits == 0 || *p++ != '-' || value <= 0 || value > INT_MAX) return false;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    if (digits == 0 || std::strcmp(p, ".tmp") != 0) return false;
    pid = static_cast<pid_t>(value);
    return true;
}

// Removes the temporary files of target's earlier stores whose writer is
// gone (killed between writing the temporary and the rename). A live
// process's are its stores in progress (this process's too: another copy of
// the library may be storing), and stay.
void removeLeftovers(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const pid_t self = ::getpid();
    while (const struct dirent* e = ::readdir(dir)) {
        pid_t pid = 0;
        if (!temporaryOf(e->d_name, name, pid) || pid == self) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// Puts replacement where the open file fd (the file target names, held
// under the exclusive lock) is: a new file beside it, with its permission
// bits, renamed over it in one step; where the folder refuses new files or
// the rename, the file itself is rewritten. The system error, or 0.
int writeReplacement(int fd, const std::string& target, const struct stat& opened, const std::string& replacement)
{
    removeLeftovers(target);
    std::string temp;
    int err = writeTemporary(target, replacement, &opened.st_mode, temp);
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
    }
    if (refusedByFolder(err)) err = writeInPlace(fd, replacement);
    return err;
}

// updateFile, and replaceFile when read is false (change then gets no bytes).
FileErr storeFile(const std::string& path, const UpdateFunction& change, bool read)
{
    const std::string target = linkedPath(path);
    // Another writer may replace the file between our open and our lock, or
    // make it between our look and our write: each such race starts over,
    // and all of them share one wait.
    WaitBudget budget;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && steadyNanoseconds() >= t_budgetDeadline) break;
        FileContent current;
        int failure = 0;
        int fd = openChecked(target.c_str(), O_RDWR, failure);
        if (fd < 0 && (failure == EACCES || failure == EPERM || failure == EROFS)) {
            fd = openChecked(target.c_str(), O_RDONLY, failure);
            current.writable = false;
        }
        if (fd < 0 && failure != ENOENT) return fromOpenError(failure);

        if (fd < 0) {
            // No file yet (a dangling link gets its file through it): the new
            // one is made whole beside it and put in place only while the
            // name is still free.
            current.writable = true;
            std::string replacement;
            if (!change(current, replacement)) return kOk;
            removeLeftovers(target);
            std::string temp;
            if (const int err = writeTemporary(target, replacement, nullptr, temp)) return fromErrno(err);
            if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return kOk;
            int err = errno;
            // A file system that cannot rename without replacing (an NFS
            // client): a hard link gives the same guarantee.
            if ((err == EINVAL || err == ENOSYS) && ::link(temp.c_str(), target.c_str()) == 0)
                err = 0;
            else if (err == EINVAL || err == ENOSYS)
                err = errno;
            ::unlink(temp.c_str());
            if (err == 0) return kOk;
            if (err == EEXIST) continue;
            return fromErrno(err);
        }

        if (const int lockErr = takeLock(fd, LOCK_EX, target)) {
            ::close(fd);
            return fromErrno(lockErr);
        }
        struct stat opened, named;
        if (::fstat(fd, &opened) != 0 || ::stat(target.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
            opened.st_dev != named.st_dev) {
            // Replaced or removed while we waited: the lock is on a file that
            // is no longer the one the name leads to.
            ::close(fd);
            continue;
        }
        current.exists = true;
        if (const int err = read ? readAll(fd, current.bytes) : 0) {
            ::close(fd);
            return fromErrno(err);
        }
        std::string replacement;
        if (!change(current, replacement)) {
            ::close(fd);
            return kOk;
        }
        if (!current.writable) {
            // The user protected the file: it stays as they set it.
            ::close(fd);
            return kErrAccess;
        }
        const int err = writeReplacement(fd, target, opened, replacement);
        ::close(fd);
        return err == k_partlyWritten ? kErrPartlyWritten : fromErrno(err);
    }
    return kErrSharing;
}

} // namespace

FileErr updateFile(const std::string& path, const UpdateFunction& change) { return storeFile(path, change, true); }

FileErr replaceFile(const std::string& path, const void* bytes, size_t count)
{
    return storeFile(
        path,
        [&](const FileContent&, std::string& replacement) {
            replacement.assign(static_cast<const char*>(bytes), count);
            return true;
        },
        false);
}

FileErr checkStorable(const std::string& path)
{
    const std::string target = linkedPath(path);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return kErrAccess;
        if (!S_ISREG(st.st_mode)) return kErrNotRegular;
        return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? kOk : lastErr();
    }
    if (errno != ENOENT) return lastErr();
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0) return lastErr();
    if (!S_ISDIR(st.st_mode)) return kErrPathNotFound;
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? kOk : lastErr();
}

namespace {

// The system error of a copy that never replaces an existing target, or 0.
int copyNoReplace(const std::string& from, const std::string& to)
{
    int failure = 0;
    const int in = openChecked(from.c_str(), O_RDONLY, failure);
    if (in < 0) return failure;
    const int out = openRetry(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    char buffer[65536];
    int err = 0;
    while (true) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (got == 0) break;
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            done += put;
        }
        if (err) break;
    }
    if (::close(out) != 0 && !err) err = errno;
    ::close(in);
    // A partial copy is never left behind.
    if (err) ::unlink(to.c_str());
    return err;
}

int moveNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot rename without replacing: link and unlink
        // give the same guarantee.
        if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : errno;
        err = errno;
    }
    if (err != EXDEV && err != EPERM) return err;
    err = copyNoReplace(from, to);
    if (err) return err;
    if (::unlink(from.c_str()) != 0) return errno;
    return 0;
}

} // namespace

FileErr copyFileNoReplace(const std::string& from, const std::string& to)
{
    return fromOpenError(copyNoReplace(from, to));
}

FileErr moveFileNoReplace(const std::string& from, const std::string& to)
{
    return fromOpenError(moveNoReplace(from, to));
}

struct DirSearch
{
    DIR* dir = nullptr;
};

DirSearch* openSearch(const std::string& folder, FileErr& err)
{
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) {
        err = lastErr();
        return nullptr;
    }
    err = kOk;
    DirSearch* s = new DirSearch;
    s->dir = d;
    return s;
}

bool nextEntry(DirSearch* search, std::string& name)
{
    if (!search || !search->dir) return false;
    errno = 0;
    const struct dirent* e = ::readdir(search->dir);
    if (!e) return false;
    name.assign(e->d_name);
    return true;
}

void closeSearch(DirSearch* search)
{
    if (!search) return;
    if (search->dir) ::closedir(search->dir);
    delete search;
}

bool resolveLink(const std::string& path, std::string& target)
{
    if (!isLink(path)) return false;
    char* real = ::realpath(trimmed(path).c_str(), nullptr);
    if (!real) return false;
    target.assign(real);
    std::free(real);
    return true;
}

// Creates every missing folder of an absolute native path.
static FileErr makeDirectories(const std::string& path)
{
    if (probeType(path) == kDirectory) return kOk;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        const EntryType t = probeType(part);
        if (t == kDirectory) continue;
        if (t == kFile) return kErrExists;
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return lastErr();
    }
    return kOk;
}

FileErr getShellFolder(int id, std::string& folder)
{
    std::string path;
    if (id == kFolderDesktop) {
        if (!QV_Os::getDesktopFolder(path)) return kErrNotFound;
    } else {
        path = QV_Os::getDataRoot();
        if (path.empty()) return kErrNotFound;
        if (id == kFolderPersonal)
            path += "/Documents";
        else if (id == kFolderCommonDocuments)
            path += "/Shared Documents";
        else if (id != kFolderProgramFiles)
            return kErrNotFound;
    }
    path = trimmed(path);
    const FileErr err = makeDirectories(path);
    if (err != kOk) return err;
    folder = path;
    return kOk;
}

static std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}

static std::string& overridePath()
{
    static std::string p;
    return p;
}

std::string getModuleFilePath()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!overridePath().empty()) return overridePath();
    }
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&getModuleFilePath), &info) && info.dli_fname && info.dli_fname[0]) {
        char* real = ::realpath(info.dli_fname, nullptr);
        if (real) {
            std::string out(real);
            std::free(real);
            return out;
        }
        return info.dli_fname;
    }
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

void setModuleFilePathOverride(const std::string& path)
{
    std::lock_guard<std::mutex> lock(overrideMutex());
    overridePath() = path;
}

} // namespace QV_OsFiles
