// Files of the virtual file system, held by shared pointer. A file that
// could not be opened is a QV_VirtualErrorFile: callers test hasError()
// rather than a null pointer.
#pragma once

#include "core/QV_STD.h"
#include "files/QV_File.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class QV_VirtualFile
{
public:
    virtual ~QV_VirtualFile();

    // Call right after opening for writing, before the first write.
    virtual bool prepareWrite() = 0;
    // Reads the content; false on error or for a file opened for writing only.
    virtual bool prepareRead() = 0;
    virtual bool hasError() = 0;
    virtual int64_t getSize() = 0;
    // kind 0: the packed last-write date (year << 16 | month << 8 | day).
    virtual int32_t getModificationDate(int32_t kind) = 0;
    // origin 0 begin, 1 end, 2 current. True means failure.
    virtual bool seek(int64_t offset, int32_t origin) = 0;
    virtual int64_t tell() = 0;
    // Writes at the position; the count written (0 on error).
    virtual int64_t write(const void* bytes, int64_t count) = 0;
    // The whole file, zero-terminated, read once and cached; null on error.
    virtual const char* getContent() = 0;

    // The content byte at position; a negative position counts from the end.
    // 0 on error or outside the content.
    virtual char getByte(int64_t position);
    // Formats (at most maxLength - 1 characters) and writes the text.
    virtual void printv(int32_t maxLength, const char* format, QV_STD::ArgTable& table);

    template <class... A>
    void printf(int32_t maxLength, const char* format, const A&... args)
    {
        QV_STD::ArgTable table;
        if (format) QV_STD::fillArguments(table, format, args...);
        printv(maxLength, format, table);
    }
};

typedef boost::shared_ptr<QV_VirtualFile> QV_VirtualFilePtr;

// A virtual file over a QV_File with its own open handle.
class QV_VirtualFile_QVFile : public virtual QV_VirtualFile
{
public:
    // mode 0 read, 1 write, 2 read and write. Opens the file (setting the
    // error on failure) and seeks to the start.
    QV_VirtualFile_QVFile(const QV_File& file, int32_t mode);
    ~QV_VirtualFile_QVFile() override;

    bool prepareWrite() override;
    bool prepareRead() override;
    bool hasError() override { return error; }
    int64_t getSize() override;
    int32_t getModificationDate(int32_t kind) override;
    bool seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    int64_t write(const void* bytes, int64_t count) override;
    const char* getContent() override;

private:
    QV_File file;
    int32_t mode;
    char* content;
    int64_t contentSize;
    bool error;
};

// A file written whole: what is written collects here and replaces the file
// when the last holder lets it go (QV_OsFiles::replaceFile: under the file's
// lock, keeping a link and the file's mode; a file the user may not write
// stays as it is). After an error nothing is stored and the old file stays,
// so an interrupted rewrite never loses it. Reading gives what was written.
class QV_VirtualFile_Replacement : public virtual QV_VirtualFile
{
public:
    explicit QV_VirtualFile_Replacement(const std::string& nativePath);
    ~QV_VirtualFile_Replacement() override;

    bool prepareWrite() override { return !error; }
    bool prepareRead() override { return !error; }
    bool hasError() override { return error; }
    int64_t getSize() override;
    int32_t getModificationDate(int32_t kind) override;
    bool seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    int64_t write(const void* bytes, int64_t count) override;
    const char* getContent() override;

private:
    std::string path;
    std::string bytes;
    int64_t position = 0;
    bool error = false;
    std::string content; // what getContent last gave
};

// Stands for a file that could not be opened: every data operation asserts
// "!hasError()" (and so throws).
class QV_VirtualErrorFile : public QV_VirtualFile
{
public:
    bool prepareWrite() override { return false; }
    bool prepareRead() override { return false; }
    bool hasError() override { return true; }
    int64_t getSize() override;
    int32_t getModificationDate(int32_t kind) override;
    bool seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    int64_t write(const void* bytes, int64_t count) override;
    const char* getContent() override;
};

QV_VirtualFilePtr makeVirtualFile(const QV_File& file, int32_t mode);
