// The mounted virtual file system. Virtual paths ("/patches/x.h2p") are
// QV_Paths; a path is served by the mount with the most matching leading
// components (ties keep the earlier mount), else by the file system itself.
#pragma once

#include "core/QV_Path.h"
#include "files/QV_VirtualFile.h"
#include "platform/os/QV_OsFiles.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <vector>

class QV_Filesystem;
typedef boost::shared_ptr<QV_Filesystem> QV_FilesystemPtr;

class QV_Filesystem
{
public:
    // True hides the path.
    typedef std::function<bool(const QV_Path&)> ExclusionPredicate;

    struct MountEntry
    {
        QV_Path path; // normalised: "/data" is stored as "\\data"
        QV_FilesystemPtr filesystem;
    };

    QV_Filesystem();
    virtual ~QV_Filesystem();

    bool exists(const QV_Path& path);
    bool isDirectory(const QV_Path& path);
    // mode 0 read, non-zero write. Never null: a failure gives an error file.
    // An excluded path asserts "!isExcluded(p)".
    QV_VirtualFilePtr openFile(const QV_Path& path, int32_t mode);
    QV_VirtualFilePtr openFile(const char* path, int32_t mode);
    // Full virtual paths of the entries (normalised form). A folder that
    // cannot be listed gives an empty list and a log line.
    std::vector<QV_Path> listDirectory(const QV_Path& path);
    std::vector<QV_Path> listDirectory(const char* path);
    // Reads the file and writes what change makes of it under the file's
    // lock (QV_OsFiles::updateFile). A file system that serves no real files
    // answers 2 (not found) without calling change.
    QV_FileErr updateFile(const QV_Path& path, const QV_OsFiles::UpdateFunction& change);
    // Mounts inside the file system of an existing mount that serves path.
    void mount(const QV_Path& path, QV_FilesystemPtr filesystem);
    void mount(const char* path, QV_FilesystemPtr filesystem);

    void addExclusion(ExclusionPredicate predicate);
    bool isExcluded(const QV_Path& path);

    // The mount serving path (null when none) and the path relative to it.
    QV_FilesystemPtr resolveMount(const QV_Path& path, QV_Path& mountPath, QV_Path& remainder) const;
    // Adds the mount points lying below listed (one component deeper), each once.
    void addMountEntries(const QV_Path& listed, std::vector<QV_Path>& list) const;

    const std::vector<MountEntry>& getMounts() const { return mounts; }

protected:
    // This file system's own content, by path relative to it. The base
    // serves nothing.
    virtual bool existsHere(const QV_Path& path);
    virtual bool isDirectoryHere(const QV_Path& path);
    virtual QV_VirtualFilePtr openFileHere(const QV_Path& path, int32_t mode);
    virtual std::vector<QV_Path> listDirectoryHere(const QV_Path& path);
    virtual QV_FileErr updateFileHere(const QV_Path& path, const QV_OsFiles::UpdateFunction& change);

    std::vector<MountEntry> mounts;
    std::vector<ExclusionPredicate> exclusions;
};

// Serves the paths below one real folder. Paths holding ".." are refused
// (logged; false, an error file or an empty list).
class QV_PlatformFilesystem : public QV_Filesystem
{
public:
    explicit QV_PlatformFilesystem(const char* rootFolder);
    explicit QV_PlatformFilesystem(const QV_String& rootFolder);

    const QV_Path& getRoot() const { return root; }

protected:
    bool existsHere(const QV_Path& path) override;
    bool isDirectoryHere(const QV_Path& path) override;
    // Write mode writes a fresh file that replaces the old one when the
    // virtual file is released without error.
    QV_VirtualFilePtr openFileHere(const QV_Path& path, int32_t mode) override;
    // Throws the file-system library's error for a folder that cannot be listed.
    std::vector<QV_Path> listDirectoryHere(const QV_Path& path) override;
    QV_FileErr updateFileHere(const QV_Path& path, const QV_OsFiles::UpdateFunction& change) override;

private:
    bool realPath(const QV_Path& path, QV_Path& real, const char* operation) const;
    bool probe(const QV_Path& path, bool* isFolder);

    QV_Path root;
};

// True when the path's last component is ".svn".
bool isSvnPath(const QV_Path& path);
