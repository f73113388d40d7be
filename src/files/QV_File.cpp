/*
 * Wraps one OS file handle behind QV_FileErr results, and turns open failures into log lines plus,
 * for permission-like errors, a message box shown once per process. open() maps the mode, calls
 * the OS layer, logs the OS layer's notes about file systems without locks, and keeps the handle;
 * every I/O call afterwards answers EBADF's code while the object is closed. The modification date
 * is probed separately with a short-lived handle and cached in the inherited fields.
 */
#include "files/QV_File.h"

#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// One flag per kind of alert. exchange() in showAlertOnce lets only the first caller in the
// process through, even when threads race, until resetPermissionAlerts clears the flags.
std::atomic<bool> g_openAlertShown{false};
std::atomic<bool> g_createAlertShown{false};

const char kHelpSentence[] = " Please see the file permission help pages of tessik's support site for how to fix this.";

void showAlertOnce(std::atomic<bool>& shown, const char* caption, const char* format, const QV_String& path)
{
    if (shown.exchange(true)) return;
    char text[1024];
    // The formatted part is capped at the size of text minus the help sentence's size, so the help
    // sentence always fits whole after it in full.
    QV_STD::Snprintf(text, sizeof text - sizeof kHelpSentence, format, path);
    char full[1024 + sizeof kHelpSentence];
    QV_STD::Snprintf(full, sizeof full, "%s%s", text, kHelpSentence);
    QV_Os::alert(caption, full);
}

} // namespace

QV_File::QV_File() : QV_FileObject(kTypeFile), handle(QV_OsFiles::kInvalidHandle) {}

QV_File::QV_File(const QV_String& p) : QV_FileObject(p, kTypeFile), handle(QV_OsFiles::kInvalidHandle) {}

QV_File::~QV_File()
{
    if (handle >= 0) close();
}

QV_FileErr QV_File::open(int32_t mode)
{
    if (handle >= 0) close();
    // Mode 0 gives access 1 (read), mode 1 gives access 2 (write), and any other value gives 3.
    // The access code is stored in state, the same field the date probe sets.
    const int access = mode == 0 ? 1 : mode == 1 ? 2 : 3;
    state = access;
    int fd = QV_OsFiles::kInvalidHandle;
    const QV_FileErr err = QV_OsFiles::openExisting(nativePath(), access, true, fd);
    // This runs after success and failure alike, so notes the OS layer queued during this open are
    // logged at once.
    logFilesWithoutLocks();
    if (err != 0) {
        // Every failure is logged with what happened; a missing file, one
        // that is no regular file, or one that another process holds is not
        // a permissions problem worth the message box.
        if (err == QV_OsFiles::kErrSharing) {
            // A sharing failure is returned before the generic log line and never raises the
            // alert.
            QV_STD::debugPrint("file %S is in use by another process (held beyond the wait of up to %d ms): not %s",
                               path, QV_OsFiles::kLockWaitMilliseconds, access == 1 ? "read" : "written");
            return err;
        }
        QV_STD::debugPrint(access == 1 ? "file couldn't be opened %S: %s (%d)"
                                       : "file couldn't be written to %S: %s (%d)",
                           path, QV_OsFiles::describe(err), err);
        if (err == QV_OsFiles::kErrNotFound || err == QV_OsFiles::kErrPathNotFound || err == QV_OsFiles::kErrNotRegular)
            return err;
        if (access == 1)
            showAlertOnce(g_openAlertShown, "tessik Error 3",
                          "file couldn't be opened %S - this is a problem with file permissions.", path);
        else
            showAlertOnce(g_openAlertShown, "tessik Error 3",
                          "file couldn't be written to %S - this is a problem with file permissions.", path);
        return err;
    }
    // handle is set only on success, so isOpen() stays false after any failure.
    handle = fd;
    return 0;
}

QV_FileErr QV_File::close()
{
    const QV_FileErr err = QV_OsFiles::closeHandle(handle);
    // The handle is cleared even when closing failed, so the destructor never closes it a second
    // time.
    handle = QV_OsFiles::kInvalidHandle;
    return err;
}

QV_FileErr QV_File::readBytes(void* buffer, uint32_t count, uint32_t* countRead)
{
    size_t done = 0;
    // A closed object answers the EBADF code without reaching the OS layer.
    const QV_FileErr err =
        handle < 0 ? QV_OsFiles::fromErrno(EBADF) : QV_OsFiles::readBytes(handle, buffer, count, done);
    // A failure reports 0 bytes, even if the OS layer counted some.
    if (countRead) *countRead = err == 0 ? static_cast<uint32_t>(done) : 0;
    return err;
}

QV_FileErr QV_File::writeBytes(const void* buffer, uint32_t count, uint32_t* countWritten)
{
    size_t done = 0;
    const QV_FileErr err =
        handle < 0 ? QV_OsFiles::fromErrno(EBADF) : QV_OsFiles::writeBytes(handle, buffer, count, done);
    if (countWritten) *countWritten = err == 0 ? static_cast<uint32_t>(done) : 0;
    return err;
}

QV_FileErr QV_File::seek(int64_t offset, int32_t origin)
{
    // An origin outside 0..2 falls back to 0, so origin 5 or -1 seeks from the beginning.
    if (origin < 0 || origin > 2) origin = 0;
    return handle < 0 ? QV_OsFiles::fromErrno(EBADF) : QV_OsFiles::seek(handle, offset, origin);
}

QV_FileErr QV_File::tell(int64_t* position)
{
    int64_t pos = 0;
    const QV_FileErr err = handle < 0 ? QV_OsFiles::fromErrno(EBADF) : QV_OsFiles::tell(handle, pos);
    if (position) *position = pos;
    return err;
}

QV_FileErr QV_File::size(int64_t* bytes)
{
    int64_t n = 0;
    const QV_FileErr err = handle < 0 ? QV_OsFiles::fromErrno(EBADF) : QV_OsFiles::size(handle, n);
    if (bytes) *bytes = n;
    return err;
}

QV_FileErr QV_File::flush() { return handle < 0 ? QV_OsFiles::fromErrno(EBADF) : QV_OsFiles::flushToDisk(handle); }

int32_t QV_File::getModificationDate()
{
    // 0 means not probed yet and 1 means a failed probe. Both are cached, so a failure is not
    // retried until setPath clears the field.
    if (modificationDate != 0) return modificationDate;
    int fd = QV_OsFiles::kInvalidHandle;
    QV_FileErr err = QV_OsFiles::openForProbe(nativePath(), fd);
    int year = 0, month = 0, day = 0;
    if (err == 0) {
        err = QV_OsFiles::lastWriteDate(fd, year, month, day);
        QV_OsFiles::closeHandle(fd);
    }
    if (err != 0) {
        QV_STD::debugPrint("INVALID_HANDLE_VALUE: %d", err);
        if (err == QV_OsFiles::kErrNotRegular) QV_STD::debugPrint("%S: %s", path, QV_OsFiles::describe(err));
        state = 0;
        modificationDate = 1;
        return modificationDate;
    }
    // Day takes the low 8 bits, month the next 8 and year the rest, so with month and day below
    // 256 a later date packs to a larger number.
    modificationDate = (year << 16) | (month << 8) | day;
    QV_STD::debugPrint("YMD %d %d %d \nmDateModified = [%d]", year, month, day, modificationDate);
    state = 1;
    return modificationDate;
}

bool QV_File::exists()
{
    // A found file always packs a date above 1; reading the date rather than
    // `state` keeps the answer right after a later open() reused that field.
    return getModificationDate() > 1;
}

void QV_File::resetPermissionAlerts()
{
    // Clearing both flags lets the next failure of each kind show its box again.
    g_openAlertShown = false;
    g_createAlertShown = false;
}

void QV_File::alertCreateFailure(const QV_String& p)
{
    showAlertOnce(g_createAlertShown, "tessik Error 1",
                  "file couldn't be created to %S - this is most likely a problem with file permissions.", p);
}

void QV_File::logFilesWithoutLocks()
{
    std::string path;
    // Loops until the OS layer has no note left, logging one line per file.
    while (QV_OsFiles::takeUnlockedFileNote(path))
        QV_STD::debugPrint("file %s: its file system offers no locks (NFS without its lock manager, some FUSE file "
                           "systems), so it is read and written without them",
                           path.c_str());
}
