#include "files/QV_VirtualFile.h"

#include "files/QV_Directory.h"
#include "platform/os/QV_OsFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

QV_VirtualFile::~QV_VirtualFile() = default;

// A negative position counts back from the end. With a size of 10, -1 becomes 9 (the last byte),
// while -11 becomes -1 and answers 0.
char QV_VirtualFile::getByte(int64_t position)
{
    if (hasError()) return 0;
    const int64_t size = getSize();
    const char* content = getContent();
    if (!content) return 0;
    if (position < 0) position += size;
    if (position < 0 || position >= size) {
        QV_STD::debugPrint("QV_VirtualFile::getByte: position %d outside the file", static_cast<int32_t>(position));
        return 0;
    }
    return content[position];
}

void QV_VirtualFile::printv(int32_t maxLength, const char* format, QV_STD::ArgTable& table)
{
    if (hasError() || maxLength <= 0 || !format) return;
    // Bounded: one byte of room beyond the maximum tells whether the text
    // reached it; what is written is what a buffer of the maximum holds.
    std::vector<char> buffer(static_cast<size_t>(maxLength) + 1, '\0');
    // The answer is compared with maxLength rather than the buffer size. For example, with
    // maxLength 8 and a 10-character text, length 10 is cut to 7 bytes.
    int32_t length = QV_STD::sprintvn(buffer.data(), buffer.size(), format, table);
    if (length >= maxLength) {
        QV_STD::debugPrint("fprintv: length exceeded maxLen!: %d >= %d", length, maxLength);
        length = maxLength - 1;
    }
    // A format that produces nothing, or a failed format with a non-positive answer, writes
    // nothing.
    if (length > 0) write(buffer.data(), length);
}

// ---------------------------------------------------------------------------

QV_VirtualFile_QVFile::QV_VirtualFile_QVFile(const QV_File& f, int32_t m)
    : file(f.getPathRef()), mode(m), content(nullptr), contentSize(0), error(false)
{
    // Modes 0 and 1 pass through as they are, and any other value opens for read and write. A
    // failed open or rewind sets the sticky error, which every later method then answers.
    if (file.open(mode == 0 ? 0 : mode == 1 ? 1 : 2) != 0)
        error = true;
    else if (file.seek(0, 0) != 0)
        error = true;
}

QV_VirtualFile_QVFile::~QV_VirtualFile_QVFile()
{
    // std::free on a null content is a no-op, so a file that was never read needs no test.
    if (file.isOpen()) file.close();
    std::free(content);
}

bool QV_VirtualFile_QVFile::prepareRead()
{
    // A file opened for writing only (mode 1) cannot be read. For other files the read fills the
    // cache, and a failed read shows as the error flag.
    if (error || mode == 1) return false;
    getContent();
    return !error;
}

// Reads the whole current content and writes it back from the start, then restores the caller's
// position. It succeeds only when every byte was written and the size is unchanged. Any failure
// sets the sticky error.
bool QV_VirtualFile_QVFile::prepareWrite()
{
    if (error || mode == 0) return false;
    const int64_t position = tell();
    const char* data = getContent();
    if (!data) return false;
    const int64_t expected = contentSize;
    int64_t written = 0;
    // seek answers true on failure, so the write runs only after a successful rewind. An empty
    // file writes nothing and still passes when its size stays 0.
    if (!seek(0, 0)) written = expected > 0 ? write(data, expected) : 0;
    seek(position, 0);
    if (!error && written == expected && getSize() == expected) return true;
    error = true;
    return false;
}

int64_t QV_VirtualFile_QVFile::getSize()
{
    if (error) return 0;
    int64_t bytes = 0;
    if (file.size(&bytes) != 0) {
        error = true;
        return 0;
    }
    return bytes;
}

int32_t QV_VirtualFile_QVFile::getModificationDate(int32_t kind)
{
    if (error || kind != 0) return 0;
    return file.getModificationDate();
}

// This follows the interface's inverted convention: false means success. An earlier error also
// answers true without touching the file.
bool QV_VirtualFile_QVFile::seek(int64_t offset, int32_t origin)
{
    if (error) return true;
    if (file.seek(offset, origin) != 0) {
        error = true;
        return true;
    }
    return false;
}

int64_t QV_VirtualFile_QVFile::tell()
{
    if (error) return 0;
    int64_t position = 0;
    if (file.tell(&position) != 0) {
        error = true;
        return 0;
    }
    return position;
}

int64_t QV_VirtualFile_QVFile::write(const void* bytes, int64_t count)
{
    if (error) return 0;
    // The content, if cached, no longer matches the file.
    std::free(content);
    content = nullptr;
    contentSize = 0;
    if (count <= 0) return 0;
    int64_t total = 0;
    const char* p = static_cast<const char*>(bytes);
    while (total < count) {
        // Each call is capped at 2^30 bytes so the count fits the uint32 parameter. For example, a
        // count of 3 × 2^30 + 5 takes four calls.
        const uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(count - total, 0x40000000));
        uint32_t done = 0;
        if (file.writeBytes(p + total, chunk, &done) != 0) {
            error = true;
            break;
        }
        total += done;
        // A short write ends the loop without an error. The caller sees it only as a total below
        // count.
        if (done < chunk) break;
    }
    return total;
}

const char* QV_VirtualFile_QVFile::getContent()
{
    if (error) return nullptr;
    if (content) return content;
    const int64_t size = getSize();
    if (error) return nullptr;
    // calloc of size + 1 zeroed bytes leaves the terminating zero that getContent promises, and
    // also covers a 0-byte file.
    char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (!buffer) {
        QV_STD::debugPrint("QV_VirtualFile: no memory for %d bytes", static_cast<int32_t>(size));
        error = true;
        return nullptr;
    }
    int64_t total = 0;
    while (total < size) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(size - total, 0x40000000));
        uint32_t done = 0;
        if (file.readBytes(buffer + total, chunk, &done) != 0) {
            std::free(buffer);
            error = true;
            return nullptr;
        }
        total += done;
        // A short read stops early, and the unread tail stays zero. contentSize is still set to
        // the full size.
        if (done < chunk) break;
    }
    content = buffer;
    contentSize = size;
    return content;
}

// ---------------------------------------------------------------------------

QV_VirtualFile_Replacement::QV_VirtualFile_Replacement(const std::string& nativePath) : path(nativePath) {}

QV_VirtualFile_Replacement::~QV_VirtualFile_Replacement()
{
    // After any error the replacement is never stored, so the file on disk keeps its previous
    // content.
    if (error) {
        QV_STD::debugPrint("keeping the old %s: writing its replacement failed", path.c_str());
        return;
    }
    QV_Directory::logStoreResult(QV_FileObject::fromNative(path),
                                 QV_OsFiles::replaceFile(path, bytes.data(), bytes.size()));
}

int64_t QV_VirtualFile_Replacement::getSize() { return error ? 0 : static_cast<int64_t>(bytes.size()); }

int32_t QV_VirtualFile_Replacement::getModificationDate(int32_t kind)
{
    // The file gets its date when it is stored: today's.
    if (error || kind != 0) return 0;
    const time_t now = std::time(nullptr);
    struct tm utc;
    if (!::gmtime_r(&now, &utc)) return 1;
    // Packs the current UTC date as year << 16 | month << 8 | day. tm_year counts from 1900 and
    // tm_mon from 0, hence the offsets.
    return ((utc.tm_year + 1900) << 16) | ((utc.tm_mon + 1) << 8) | utc.tm_mday;
}

bool QV_VirtualFile_Replacement::seek(int64_t offset, int32_t origin)
{
    if (error) return true;
    // Origin 1 is the end and origin 2 is the current position; any other value counts from the
    // start. Seeking past the end is allowed, and a later write fills the gap.
    const int64_t base = origin == 1 ? static_cast<int64_t>(bytes.size()) : origin == 2 ? position : 0;
    // This rejects a result below 0 or above INT64_MAX before adding. With 10 bytes, seek(-4, 1)
    // gives 6, but seek(-11, 1) sets the error.
    if (offset < -base || offset > INT64_MAX - base) {
        // As a file refuses a position before its start: the sticky error.
        error = true;
        return true;
    }
    position = base + offset;
    return false;
}

int64_t QV_VirtualFile_Replacement::tell() { return error ? 0 : position; }

int64_t QV_VirtualFile_Replacement::write(const void* data, int64_t count)
{
    if (error || count <= 0) return 0;
    const uint64_t end = static_cast<uint64_t>(position) + static_cast<uint64_t>(count);
    // Growing pads with zeros. For example, writing 3 bytes at position 12 of a 10-byte buffer
    // resizes it to 15 and leaves bytes 10 and 11 zero.
    if (end > bytes.size()) {
        try {
            bytes.resize(static_cast<size_t>(end), '\0');
        } catch (const std::exception&) {
            QV_STD::debugPrint("QV_VirtualFile: no memory for %s", path.c_str());
            error = true;
            return 0;
        }
    }
    std::memcpy(&bytes[static_cast<size_t>(position)], data, static_cast<size_t>(count));
    position = static_cast<int64_t>(end);
    return count;
}

const char* QV_VirtualFile_Replacement::getContent()
{
    if (error) return nullptr;
    // Copying into content gives callers a zero-terminated pointer that later writes to bytes do
    // not move. It stays valid until the next getContent call replaces the copy.
    content = bytes;
    return content.c_str();
}

// ---------------------------------------------------------------------------
// Each data operation of an error file is a caller's fault: assert with the
// slot's own line so the log tells which one was called.

int64_t QV_VirtualErrorFile::getSize() { QV_STD::assertFailed(__FILE__, 143, "!hasError()"); }

int32_t QV_VirtualErrorFile::getModificationDate(int32_t) { QV_STD::assertFailed(__FILE__, 144, "!hasError()"); }

bool QV_VirtualErrorFile::seek(int64_t, int32_t) { QV_STD::assertFailed(__FILE__, 146, "!hasError()"); }

int64_t QV_VirtualErrorFile::tell() { QV_STD::assertFailed(__FILE__, 147, "!hasError()"); }

int64_t QV_VirtualErrorFile::write(const void*, int64_t) { QV_STD::assertFailed(__FILE__, 149, "!hasError()"); }

const char* QV_VirtualErrorFile::getContent() { QV_STD::assertFailed(__FILE__, 150, "!hasError()"); }

QV_VirtualFilePtr makeVirtualFile(const QV_File& file, int32_t mode)
{
    // The result is always the QV_File kind, even when opening fails. That failure is carried in
    // its own error flag, which callers read through hasError().
    return QV_VirtualFilePtr(new QV_VirtualFile_QVFile(file, mode));
}
