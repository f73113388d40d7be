/*
 * Implements the folder operations by joining the folder path and a name and passing the native
 * form to QV_OsFiles, then setting paths, mapping errors and logging. Stores that end in an error
 * go through logStoreResult, which names a file the user may not write only once per process. The
 * iterator opens its OS search on the first next call, keeps it until destruction, and turns each
 * entry into a new QV_File or QV_Directory that the caller owns.
 */
#include "files/QV_Directory.h"

#include "core/QV_STD.h"
#include "platform/os/QV_OsFiles.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// Plain concatenation with no separator added, so folder must already end in one; an invalid name
// leaves the folder path alone.
QV_String joined(const QV_String& folder, const QV_String& name)
{
    QV_String full(folder);
    if (name.isValid()) full.append(name);
    return full;
}

// Compares the last four characters, the letters without case through | 0x20: "a.LNK" matches,
// while "lnk" is too short.
bool endsWithLnk(const std::string& name)
{
    if (name.size() < 4) return false;
    const char* s = name.c_str() + name.size() - 4;
    return s[0] == '.' && (s[1] | 0x20) == 'l' && (s[2] | 0x20) == 'n' && (s[3] | 0x20) == 'k';
}

} // namespace

QV_Directory::QV_Directory() : QV_FileObject(kTypeDirectory) {}

// Only a trailing '/' is changed; an invalid path becomes an empty one. Example: "C:/Presets/"
// becomes "C:/Presets\".
static QV_String withBackslashSeparator(const QV_String& p)
{
    QV_String out(p.isValid() ? p : QV_String());
    const int32_t len = out.length();
    if (len > 0 && *out.at(len - 1) == u'/') *out.at(len - 1) = u'\\';
    return out;
}

QV_Directory::QV_Directory(const QV_String& p) : QV_FileObject(withBackslashSeparator(p), kTypeDirectory) {}

QV_Directory::~QV_Directory() = default;

bool QV_Directory::contains(const QV_String& name, bool* isFolder)
{
    // Cleared first so it reads false for every missing name.
    if (isFolder) *isFolder = false;
    const QV_String full = joined(path, name);
    const QV_OsFiles::EntryType t = QV_OsFiles::probeType(toNative(full));
    if (t != QV_OsFiles::kMissing) {
        if (isFolder) *isFolder = t == QV_OsFiles::kDirectory;
        return true;
    }
    QV_String extension;
    // The link is tried only for a name without extension, and isFolder stays false for it.
    if (name.isValid() && !name.getExtension(extension)) {
        QV_String link(full);
        link.appendAnsi(".lnk");
        const std::string native = toNative(link);
        if (QV_OsFiles::isLink(native) || QV_OsFiles::probeType(native) != QV_OsFiles::kMissing)
            return true; // a link counts as a file
    }
    return false;
}

QV_FileErr QV_Directory::createSubdirectory(const QV_String& name)
{
    return QV_OsFiles::makeDirectory(toNative(joined(path, name)));
}

QV_FileErr QV_Directory::enterSubdirectory(const QV_String& name, bool create)
{
    const QV_String full = joined(path, name);
    const std::string native = toNative(full);
    switch (QV_OsFiles::probeType(native)) {
    case QV_OsFiles::kDirectory: setPath(full); return 0;
    case QV_OsFiles::kFile: return QV_OsFiles::kErrExists;
    default: break;
    }
    if (!create) return QV_OsFiles::kErrNotFound;
    // On a failed creation the path stays as it was.
    const QV_FileErr err = QV_OsFiles::makeDirectory(native);
    if (err != 0) return err;
    setPath(full);
    return 0;
}

QV_FileErr QV_Directory::createAndEnterSubdirectory(const QV_String& name)
{
    // Entering is tried whatever the creation returned, and its own result is dropped: the caller
    // gets only the creation error.
    const QV_FileErr err = createSubdirectory(name);
    enterSubdirectory(name, false);
    return err;
}

void QV_Directory::moveToParent()
{
    QV_String parent(path);
    // getParentPath rewrites parent in place before it becomes the path.
    getParentPath(parent);
    setPath(parent);
}

QV_FileErr QV_Directory::openFile(const QV_String& name, QV_File& target, bool create)
{
    const QV_String full = joined(path, name);
    switch (QV_OsFiles::probeType(toNative(full))) {
    case QV_OsFiles::kFile: target.setPath(full); return 0;
    case QV_OsFiles::kDirectory: return QV_OsFiles::kErrNotFound;
    default: break;
    }
    if (!create) return QV_OsFiles::kErrNotFound;
    // false: an existing file is never overwritten here.
    return createFile(name, target, false);
}

QV_FileErr QV_Directory::createFile(const QV_String& name, QV_File& target, bool overwrite)
{
    const QV_String full = joined(path, name);
    const QV_FileErr err = QV_OsFiles::createFile(toNative(full), overwrite);
    // Files used without their lock are logged on every create, whatever its outcome.
    QV_File::logFilesWithoutLocks();
    if (err == QV_OsFiles::kErrSharing) {
        // Held by another process: not a permissions problem.
        QV_STD::debugPrint("QV_Directory::createFile: %S is in use by another process", full);
        return err;
    }
    // Every other failure is reported as kErrAccess after the alert, whatever the OS error was.
    if (err != 0) {
        QV_STD::debugPrint("QV_Directory::createFile failed with %d", err);
        QV_File::alertCreateFailure(full);
        return QV_OsFiles::kErrAccess;
    }
    target.setPath(full);
    return 0;
}

QV_FileErr QV_Directory::replaceFile(const QV_String& name, const void* bytes, uint32_t count)
{
    const QV_String full = joined(path, name);
    const std::string native = toNative(full);
    const QV_FileErr err = QV_OsFiles::replaceFile(native, bytes, count);
    logStoreResult(full, err);
    // A new file (a preset saved under a new name) that the folder refuses
    // is the creation failure the permissions box is for; a file the user
    // protected is left without one.
    if (err == QV_OsFiles::kErrAccess && QV_OsFiles::probeType(native) == QV_OsFiles::kMissing)
        QV_File::alertCreateFailure(full);
    return err;
}

QV_FileErr QV_Directory::updateFile(const QV_String& name, const QV_OsFiles::UpdateFunction& change)
{
    const QV_String full = joined(path, name);
    const QV_FileErr err = QV_OsFiles::updateFile(toNative(full), change);
    logStoreResult(full, err);
    return err;
}

void QV_Directory::logStoreResult(const QV_String& file, QV_FileErr err)
{
    // Function-level statics: the set lasts for the process, and the mutex guards it against
    // stores from several threads.
    static std::mutex mutex;
    static std::set<std::string> protectedFiles;
    QV_File::logFilesWithoutLocks();
    if (err == 0) return;
    if (err == QV_OsFiles::kErrSharing) {
        QV_STD::debugPrint("%S is in use by another process (held beyond the wait): not read or written", file);
    } else if (err == QV_OsFiles::kErrAccess) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // insert gives false for a file already in the set, which ends the call before a
            // second log line; the lock is released before logging.
            if (!protectedFiles.insert(toNative(file)).second) return;
        }
        QV_STD::debugPrint("%S is not stored: this user may not write it (a read-only file, or a new file in a "
                           "read-only folder), so it stays as it is",
                           file);
    } else if (err == QV_OsFiles::kErrPartlyWritten) {
        QV_STD::debugPrint("couldn't store %S: %s (%d)", file, QV_OsFiles::describe(err), err);
    } else {
        QV_STD::debugPrint("couldn't store %S: %s (%d); the file is kept as it is", file, QV_OsFiles::describe(err),
                           err);
    }
}

// ---------------------------------------------------------------------------

struct QV_DirectoryIterator::Search
{
    // Opened on the first next and closed by the destructor.
    QV_OsFiles::DirSearch* handle = nullptr;
};

QV_DirectoryIterator::QV_DirectoryIterator(QV_FileObject* f, FilterFunc fn)
    : folder(f), filter(fn), search(nullptr), finished(false)
{}

QV_DirectoryIterator::QV_DirectoryIterator(QV_FileObject& f, FilterFunc fn) : QV_DirectoryIterator(&f, fn) {}

QV_DirectoryIterator::~QV_DirectoryIterator()
{
    if (search) {
        QV_OsFiles::closeSearch(search->handle);
        delete search;
    }
}

QV_FileObject* QV_DirectoryIterator::next()
{
    // After the end or a failed open, finished keeps every later call at null without reopening
    // the search.
    if (finished || !folder) return nullptr;
    QV_String folderPath;
    folder->getPath(folderPath);
    const int32_t len = folderPath.length();
    // The trailing '\\' lets nativeFolder + name form each entry's path.
    if (len == 0 || *folderPath.at(len - 1) != u'\\') folderPath.appendChar(u'\\');
    const std::string nativeFolder = QV_FileObject::toNative(folderPath);

    if (!search) {
        QV_FileErr err = 0;
        QV_OsFiles::DirSearch* handle = QV_OsFiles::openSearch(nativeFolder, err);
        // A folder that can't be opened ends the listing as if it were empty.
        if (!handle) {
            finished = true;
            return nullptr;
        }
        search = new Search;
        search->handle = handle;
    }

    std::string name;
    while (QV_OsFiles::nextEntry(search->handle, name)) {
        if (name == "." || name == "..") continue;
        if (name.find('\\') != std::string::npos) {
            QV_STD::debugPrint("skipping a file name that holds a backslash: %s", name.c_str());
            continue;
        }
        const std::string native = nativeFolder + name;
        QV_FileObject* entry = nullptr;
        std::string target;
        // A .lnk whose target is a folder becomes a QV_Directory of the target; any other .lnk
        // comes back as a QV_File of the link itself.
        if (endsWithLnk(name) && QV_OsFiles::resolveLink(native, target) &&
            QV_OsFiles::probeType(target) == QV_OsFiles::kDirectory)
            entry = new QV_Directory(QV_FileObject::fromNative(target));
        else if (QV_OsFiles::probeType(native) == QV_OsFiles::kDirectory)
            entry = new QV_Directory(QV_FileObject::fromNative(native));
        else
            entry = new QV_File(QV_FileObject::fromNative(native));
        // Rejected entries are deleted here, so the filter must not keep the pointer.
        if (filter && !filter(entry)) {
            delete entry;
            continue;
        }
        return entry;
    }
    finished = true;
    return nullptr;
}
