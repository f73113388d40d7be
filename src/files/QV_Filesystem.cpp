#include "files/QV_Filesystem.h"

#include "core/QV_STD.h"
#include "files/QV_Directory.h"
#include "platform/os/QV_OsFiles.h"

#include <boost/filesystem.hpp>

#include <exception>
#include <string>

namespace {

std::vector<QV_Path> componentsOf(const QV_Path& path)
{
    std::vector<QV_Path> out;
    if (!path.isValid()) return out;
    for (QV_PathIterator it = path.begin(), end = path.end(); it != end; ++it) out.push_back(*it);
    return out;
}

// True when every component of `lead` equals the matching leading component
// of `path`. Compared component by component, so a mount made inside a
// mounted file system (at a relative path) is found again for the paths
// below it.
bool isLeadingPart(const std::vector<QV_Path>& lead, const std::vector<QV_Path>& path)
{
    if (lead.size() > path.size()) return false;
    for (size_t i = 0; i < lead.size(); ++i)
        if (!lead[i].equals(path[i])) return false;
    return true;
}

bool isRootComponent(const QV_Path& component) { return component.length() == 1 && *component.at(0) == u'\\'; }

} // namespace

QV_Filesystem::QV_Filesystem() = default;
QV_Filesystem::~QV_Filesystem() = default;

QV_FilesystemPtr QV_Filesystem::resolveMount(const QV_Path& path, QV_Path& mountPath, QV_Path& remainder) const
{
    const std::vector<QV_Path> wanted = componentsOf(path);
    const MountEntry* best = nullptr;
    size_t bestCount = 0;
    for (const MountEntry& entry : mounts) {
        const std::vector<QV_Path> lead = componentsOf(entry.path);
        if (lead.size() > bestCount && isLeadingPart(lead, wanted)) {
            best = &entry;
            bestCount = lead.size();
        }
    }
    if (!best) {
        mountPath = QV_Path();
        remainder = path;
        return QV_FilesystemPtr();
    }
    mountPath = best->path;
    remainder = QV_Path::makeRelative(best->path, path);
    return best->filesystem;
}

void QV_Filesystem::addMountEntries(const QV_Path& listed, std::vector<QV_Path>& list) const
{
    const std::vector<QV_Path> base = componentsOf(listed);
    for (const MountEntry& entry : mounts) {
        const std::vector<QV_Path> lead = componentsOf(entry.path);
        if (lead.size() <= base.size() || !isLeadingPart(base, lead)) continue;
        // The mount point itself, or the folder one level below `listed`
        // that leads to it.
        const QV_Path shown = entry.path.subPath(0, static_cast<int32_t>(base.size()) + 1);
        bool known = false;
        for (const QV_Path& have : list)
            if (have.equals(shown)) {
                known = true;
                break;
            }
        if (!known) list.push_back(shown);
    }
}

bool QV_Filesystem::exists(const QV_Path& path)
{
    if (isExcluded(path)) return false;
    QV_Path mountPath, remainder;
    if (QV_FilesystemPtr fs = resolveMount(path, mountPath, remainder)) return fs->exists(remainder);
    return existsHere(path);
}

bool QV_Filesystem::isDirectory(const QV_Path& path)
{
    if (isExcluded(path)) return false;
    QV_Path mountPath, remainder;
    if (QV_FilesystemPtr fs = resolveMount(path, mountPath, remainder)) return fs->isDirectory(remainder);
    return isDirectoryHere(path);
}

QV_VirtualFilePtr QV_Filesystem::openFile(const QV_Path& p, int32_t mode)
{
    if (isExcluded(p)) QV_STD::assertFailed(__FILE__, 73, "!isExcluded(p)");
    QV_VirtualFilePtr file;
    QV_Path mountPath, remainder;
    if (QV_FilesystemPtr fs = resolveMount(p, mountPath, remainder))
        file = fs->openFile(remainder, mode);
    else
        file = openFileHere(p, mode);
    if (!file) file.reset(new QV_VirtualErrorFile);
    return file;
}

QV_VirtualFilePtr QV_Filesystem::openFile(const char* path, int32_t mode) { return openFile(QV_Path(path), mode); }

std::vector<QV_Path> QV_Filesystem::listDirectory(const QV_Path& path)
{
    std::vector<QV_Path> list;
    // Listing is asked of folders that may be gone (a removed bank folder,
    // a missing presets folder): report it here instead of throwing into
    // callers that only expect a list.
    try {
        QV_Path mountPath, remainder;
        if (QV_FilesystemPtr fs = resolveMount(path, mountPath, remainder)) {
            for (const QV_Path& entry : fs->listDirectory(remainder)) list.push_back(mountPath.join(entry));
        } else {
            list = listDirectoryHere(path);
            addMountEntries(path, list);
        }
    } catch (const std::exception& e) {
        QV_STD::debugPrint("QV_Filesystem::listDirectory %s failed: %s", path.c_str('/'), e.what());
        list.clear();
    }
    std::vector<QV_Path> shown;
    shown.reserve(list.size());
    for (QV_Path& entry : list)
        if (!isExcluded(entry)) shown.push_back(std::move(entry));
    return shown;
}

std::vector<QV_Path> QV_Filesystem::listDirectory(const char* path) { return listDirectory(QV_Path(path)); }

QV_FileErr QV_Filesystem::updateFile(const QV_Path& path, const QV_OsFiles::UpdateFunction& change)
{
    if (isExcluded(path)) return QV_OsFiles::kErrNotFound;
    QV_Path mountPath, remainder;
    if (QV_FilesystemPtr fs = resolveMount(path, mountPath, remainder)) return fs->updateFile(remainder, change);
    return updateFileHere(path, change);
}

void QV_Filesystem::mount(const QV_Path& path, QV_FilesystemPtr filesystem)
{
    QV_Path mountPath, remainder;
    if (QV_FilesystemPtr fs = resolveMount(path, mountPath, remainder)) {
        fs->mount(remainder, filesystem);
        return;
    }
    QV_Path normal(path.isValid() ? path : QV_Path());
    normal.normalise();
    mounts.push_back(MountEntry{normal, filesystem});
}

void QV_Filesystem::mount(const char* path, QV_FilesystemPtr filesystem) { mount(QV_Path(path), filesystem); }

void QV_Filesystem::addExclusion(ExclusionPredicate predicate) { exclusions.push_back(std::move(predicate)); }

bool QV_Filesystem::isExcluded(const QV_Path& path)
{
    bool excluded = false;
    for (const ExclusionPredicate& predicate : exclusions)
        if (predicate && predicate(path)) excluded = true;
    return excluded;
}

bool QV_Filesystem::existsHere(const QV_Path&) { return false; }

bool QV_Filesystem::isDirectoryHere(const QV_Path&) { return false; }

QV_VirtualFilePtr QV_Filesystem::openFileHere(const QV_Path&, int32_t) { return QV_VirtualFilePtr(); }

std::vector<QV_Path> QV_Filesystem::listDirectoryHere(const QV_Path&) { return std::vector<QV_Path>(); }

QV_FileErr QV_Filesystem::updateFileHere(const QV_Path&, const QV_OsFiles::UpdateFunction&)
{
    return QV_OsFiles::kErrNotFound;
}

bool isSvnPath(const QV_Path& path)
{
    static const QV_Path svn(".svn");
    return path.isValid() && path.length() > 0 && path.filename().equals(svn);
}

// ---------------------------------------------------------------------------

QV_PlatformFilesystem::QV_PlatformFilesystem(const char* rootFolder) : root(rootFolder ? rootFolder : "") {}

QV_PlatformFilesystem::QV_PlatformFilesystem(const QV_String& rootFolder)
    : root(QV_FileObject::toNative(rootFolder).c_str())
{}

// Joins the root and a path inside it. Virtual paths are partly built from
// preset, module and bank names, so a ".." could reach outside the root:
// such a path is refused. A leading root separator means the root itself.
bool QV_PlatformFilesystem::realPath(const QV_Path& path, QV_Path& real, const char* operation) const
{
    real = root;
    if (!root.isValid() || root.length() == 0) {
        // No real folder (its look-up failed): serve nothing rather than
        // paths relative to the process's working folder.
        QV_STD::debugPrint("%s: no root folder for %s", operation, path.c_str('/'));
        return false;
    }
    const std::vector<QV_Path> parts = componentsOf(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i == 0 && isRootComponent(parts[i])) continue;
        if (parts[i].equals(QV_Path(".."))) {
            QV_STD::debugPrint("%s: refusing the path %s (it leaves its folder)", operation, path.c_str('/'));
            return false;
        }
        real.appendComponent(parts[i]);
    }
    return true;
}

bool QV_PlatformFilesystem::probe(const QV_Path& path, bool* isFolder)
{
    *isFolder = false;
    QV_Path real;
    if (!realPath(path, real, "QV_PlatformFilesystem")) return false;
    if (real.componentCount() <= 1) {
        // The root folder of the whole disk (or an empty root).
        const QV_OsFiles::EntryType t = QV_OsFiles::probeType(QV_FileObject::toNative(real));
        *isFolder = t == QV_OsFiles::kDirectory;
        return t != QV_OsFiles::kMissing;
    }
    QV_Directory folder(real.parentPath());
    return folder.contains(real.filename(), isFolder);
}

bool QV_PlatformFilesystem::existsHere(const QV_Path& path)
{
    bool isFolder = false;
    return probe(path, &isFolder);
}

bool QV_PlatformFilesystem::isDirectoryHere(const QV_Path& path)
{
    bool isFolder = false;
    return probe(path, &isFolder) && isFolder;
}

QV_VirtualFilePtr QV_PlatformFilesystem::openFileHere(const QV_Path& path, int32_t mode)
{
    QV_Path real;
    if (!realPath(path, real, mode ? "Failed to create file" : "Failed to open file")) return QV_VirtualFilePtr();
    QV_Directory folder(real.parentPath());
    const QV_Path name = real.filename();
    if (mode != 0) {
        // The writer's bytes replace the file when it is done
        // (QV_VirtualFile_Replacement), so a crash or a full disk on the way
        // leaves the old file as it was. A file that cannot be stored is
        // refused at once (logged as a store that failed), and its writer
        // says it could not write.
        const std::string native = QV_FileObject::toNative(real);
        const QV_FileErr err = QV_OsFiles::checkStorable(native);
        if (err == 0) return QV_VirtualFilePtr(new QV_VirtualFile_Replacement(native));
        QV_Directory::logStoreResult(QV_FileObject::fromNative(native), err);
        return QV_VirtualFilePtr();
    }
    QV_File file;
    if (folder.openFile(name, file, false) == 0) {
        QV_VirtualFilePtr opened = makeVirtualFile(file, 0);
        if (!opened->hasError()) return opened;
    }
    QV_STD::debugPrint("Failed to open file %s", real.c_str('/'));
    return QV_VirtualFilePtr();
}

QV_FileErr QV_PlatformFilesystem::updateFileHere(const QV_Path& path, const QV_OsFiles::UpdateFunction& change)
{
    QV_Path real;
    if (!realPath(path, real, "Failed to update file")) return QV_OsFiles::kErrAccess;
    QV_Directory folder(real.parentPath());
    return folder.updateFile(real.filename(), change);
}

std::vector<QV_Path> QV_PlatformFilesystem::listDirectoryHere(const QV_Path& path)
{
    std::vector<QV_Path> list;
    QV_Path real;
    if (!realPath(path, real, "QV_PlatformFilesystem::listDirectory")) return list;
    // The listed path as seen from the root.
    QV_Path relative;
    const std::vector<QV_Path> parts = componentsOf(path);
    for (size_t i = 0; i < parts.size(); ++i)
        if (!(i == 0 && isRootComponent(parts[i]))) relative.appendComponent(parts[i]);

    namespace fs = boost::filesystem;
    for (fs::directory_iterator it(fs::path(QV_FileObject::toNative(real))), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.find('\\') != std::string::npos) {
            QV_STD::debugPrint("skipping a file name that holds a backslash: %s", name.c_str());
            continue;
        }
        list.push_back(relative.join(QV_String(name.c_str())));
    }
    return list;
}
