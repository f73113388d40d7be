// A file or folder named by a path in the framework's form ("\\" separators;
// a folder's path ends in '\\'). The path turns into a native path only at
// the call into the operating system (QV_FileObject::toNative).
#pragma once

#include "core/QV_String.h"

#include <cstdint>
#include <string>

// 0 for success, otherwise the system's error code (see platform/os/QV_OsFiles.h
// for the values). The file layer's own codes: 2 not found or not a file,
// 5 creation refused, 80 a file stands where a folder was asked for.
typedef int32_t QV_FileErr;

class QV_FileObject
{
public:
    enum Type : int32_t { kTypeUnknown = 0, kTypeFile = 1, kTypeDirectory = 2 };

    // Type 2 appends '\\' to the path when it does not end in one.
    QV_FileObject(const QV_String& path, int32_t type);
    explicit QV_FileObject(int32_t type);
    virtual ~QV_FileObject();

    // "Directory" for folders, else "File".
    virtual const char* getTypeName();

    // The cached type, probed (and cached) when still unknown: 0 missing,
    // 1 file, 2 folder.
    int32_t getType();

    void getPath(QV_String& target) const;
    const QV_String& getPathRef() const { return path; }
    // Replaces the path (a folder's keeps its trailing '\\').
    void setPath(const QV_String& newPath);

    // The text up to and including the last '\\' before the path's last
    // character; the target is unchanged when there is none. Always 0.
    QV_FileErr getParentPath(QV_String& target) const;
    // The text after that '\\', without a folder's trailing '\\'.
    void getName(QV_String& target) const;
    // getParentPath of another object.
    QV_FileErr getParentOf(const QV_FileObject& other, QV_String& target) const;

    // Deletes the file or removes the (empty) folder, by type.
    QV_FileErr remove();

    // Framework path <-> native path (UTF-8, '/' separators).
    static std::string toNative(const QV_String& frameworkPath);
    static QV_String fromNative(const std::string& nativePath);
    std::string nativePath() const { return toNative(path); }

protected:
    QV_String path;
    int32_t type;
    int32_t state;
    int32_t modificationDate;
};
