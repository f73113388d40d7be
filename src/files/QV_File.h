// A file by path, opened without sharing; all results are QV_FileErr codes.
#pragma once

#include "files/QV_FileObject.h"

class QV_File : public QV_FileObject
{
public:
    QV_File();
    explicit QV_File(const QV_String& path);
    ~QV_File() override; // closes the handle when still open

    // mode 0 read, 1 write, anything else read and write. Opens an existing
    // file only; other opens of it fail (code 32) while it is open. The first
    // failure of the process shows the "tessik Error 3" alert.
    QV_FileErr open(int32_t mode);
    QV_FileErr close();
    bool isOpen() const { return handle >= 0; }

    // count read / written goes to the out argument (may be null); 0 on failure.
    QV_FileErr readBytes(void* buffer, uint32_t count, uint32_t* countRead);
    QV_FileErr writeBytes(const void* buffer, uint32_t count, uint32_t* countWritten);
    // origin 0 from the beginning, 1 from the end, 2 from the current
    // position; any other value counts as 0.
    QV_FileErr seek(int64_t offset, int32_t origin);
    QV_FileErr tell(int64_t* position);
    QV_FileErr size(int64_t* bytes);
    // Pushes written data to the disk.
    QV_FileErr flush();

    // (year << 16) | (month << 8) | day of the last write in UTC, probed once
    // and cached; 1 when the probe failed.
    int32_t getModificationDate();
    // Whether the date probe found the file (probes when not done yet).
    bool exists();

    // The two permission alerts show once per process. Tests reset them.
    static void resetPermissionAlerts();
    // Shows the "tessik Error 1" alert for a failed creation (once per process).
    static void alertCreateFailure(const QV_String& path);
    // Logs each file used without its lock (its file system has none) that
    // no line named yet: once per file per process.
    static void logFilesWithoutLocks();

private:
    int handle;
};
