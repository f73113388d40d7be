/*
 * Keeps one private folder for the whole process, made on demand with mkdtemp, and writes a drag's
 * MIDI bytes to a file of fixed name inside it. writeMidi, folder and removeFolder each take the
 * folder's mutex before reading or changing its path, so they may be called from different
 * threads. Each write checks the folder again and makes a new one when it is no longer a 0700
 * directory of this user. The function-local static's destructor removes the file and the folder
 * when static objects are destroyed.
 */
#include "platform/dragdrop/QV_DragTempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/QV_Os.h"

namespace {

struct PrivateFolder
{
    std::mutex lock;
    std::string path;
    ~PrivateFolder() { removeLocked(); }

    // Callers hold lock, except the destructor. The file goes first because rmdir fails on a
    // folder that still holds it. Clearing path makes a second call do nothing.
    void removeLocked()
    {
        if (path.empty()) return;
        ::unlink((path + "/" + QV_DragTempFile::k_fileName).c_str());
        ::rmdir(path.c_str());
        path.clear();
    }

    // Our folder still stands as we made it: a real folder of ours, mode 0700.
    bool stillOurs() const
    {
        struct stat st
        {};
        // lstat does not follow a link, so a symbolic link put in the folder's place fails the
        // S_ISDIR test instead of passing as the folder it points to.
        if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
        return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
    }

    bool ensure()
    {
        if (stillOurs()) return true;
        // A path that failed the check is forgotten, so a new folder gets made. Whatever stands at
        // the old path is left alone.
        path.clear();
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base && *base) ? base : "/tmp";
        while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
        pattern += "/qv-drag-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
        // pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!::mkdtemp(buffer.data())) {
            QV_Os::debugOutput(
                ("drag and drop: no private temporary folder under " + pattern + ": " + std::strerror(errno) + "\n")
                    .c_str());
            return false;
        }
        path = buffer.data();
        return true;
    }
};

PrivateFolder& privateFolder()
{
    static PrivateFolder folder;
    return folder;
}

} // namespace

namespace QV_DragTempFile {

bool writeMidi(const void* data, size_t size, std::string& result, size_t& written)
{
    result.clear();
    written = 0;
    PrivateFolder& f = privateFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    if (!f.ensure()) return false;
    const std::string path = f.path + "/" + k_fileName;
    // ENOENT only means no earlier file. Any other failure stops here, because the O_EXCL open
    // below would fail on a file left standing.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        QV_Os::debugOutput(("drag and drop: cannot replace " + path + ": " + std::strerror(errno) + "\n").c_str());
        return false;
    }
    // O_EXCL with O_NOFOLLOW makes the open fail rather than reuse a file or link that appeared
    // after the unlink. Mode 0600 keeps it to this user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        QV_Os::debugOutput(("drag and drop: cannot create " + path + ": " + std::strerror(errno) + "\n").c_str());
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    // Retries on EINTR and carries on after partial writes. It stops at an error or a zero-byte
    // write and still returns true, with written below size.
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(fd);
    // result is set only on success, so every false return leaves it empty.
    result = path;
    return true;
}

std::string folder()
{
    PrivateFolder& f = privateFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.path;
}

void removeFolder()
{
    PrivateFolder& f = privateFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    f.removeLocked();
}

} // namespace QV_DragTempFile
