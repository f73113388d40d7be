// A folder by path, and the iterator that lists one.
#pragma once

#include "files/QV_File.h"
#include "platform/os/QV_OsFiles.h"

class QV_Directory : public QV_FileObject
{
public:
    QV_Directory();
    // The path ends in '\\' afterwards (a trailing '/' counts as the separator).
    explicit QV_Directory(const QV_String& path);
    ~QV_Directory() override;

    // Whether path + name exists and, in isFolder, whether it is a folder.
    // A missing name without extension is tried again with ".lnk" appended
    // (that link counts as a file).
    bool contains(const QV_String& name, bool* isFolder = nullptr);

    QV_FileErr createSubdirectory(const QV_String& name);
    // 0 and the sub-folder appended to the path when it exists; 80 (path
    // unchanged) when a file of that name exists; a missing one is created
    // and entered when `create` is set, else 2.
    QV_FileErr enterSubdirectory(const QV_String& name, bool create);
    QV_FileErr createAndEnterSubdirectory(const QV_String& name);
    void moveToParent();

    // Points target at path + name when that file exists (0); a folder of
    // that name gives 2; a missing file is created (never overwriting) when
    // `create` is set, else 2. The file is not opened.
    QV_FileErr openFile(const QV_String& name, QV_File& target, bool create);
    // Creates path + name (replacing an existing file when `overwrite` is
    // set, failing on one otherwise), closes it and points target at it.
    // Failure: 5 and, once per process, the "tessik Error 1" alert.
    QV_FileErr createFile(const QV_String& name, QV_File& target, bool overwrite);
    // Rewrites path + name with exactly these bytes under the file's lock
    // (QV_OsFiles::replaceFile): a new file beside it replaces it in one step,
    // so a crash or a full disk on the way leaves the old file as it was; a
    // link stays and leads to the new content, the file keeps its mode, a
    // file the user may not write is left as it is, and in a folder the user
    // may not write the file itself is rewritten. 0 or the error, logged; a
    // new file the folder refuses also shows the "tessik Error 1" box (once
    // per process).
    QV_FileErr replaceFile(const QV_String& name, const void* bytes, uint32_t count);
    // Reads path + name and writes what change makes of it, under the file's
    // lock from the read until the new content is in place
    // (QV_OsFiles::updateFile). 0 or the error, logged; a file another
    // process holds is logged as in use, never as a permissions problem.
    QV_FileErr updateFile(const QV_String& name, const QV_OsFiles::UpdateFunction& change);
    // The log line of a store of file (path and name) that ended with err
    // (none for 0). A file the user may not write is named once per process:
    // it stays so until the user changes it, and a store runs often.
    // Files used without their lock are named too (QV_File::logFilesWithoutLocks).
    static void logStoreResult(const QV_String& file, QV_FileErr err);
};

class QV_DirectoryIterator
{
public:
    // Takes the new entry; true keeps it.
    typedef bool (*FilterFunc)(QV_FileObject* entry);

    // folder is not owned and must outlive the iterator; filter may be null.
    QV_DirectoryIterator(QV_FileObject* folder, FilterFunc filter);
    QV_DirectoryIterator(QV_FileObject& folder, FilterFunc filter);
    virtual ~QV_DirectoryIterator();

    // The next entry as a new QV_File or QV_Directory that the caller
    // deletes, or null at the end. "." and ".." are skipped; links to folders
    // come back as folders; names holding a '\\' are skipped with a log line.
    QV_FileObject* next();

private:
    QV_FileObject* folder;
    FilterFunc filter;
    struct Search;
    Search* search;
    bool finished;
};
