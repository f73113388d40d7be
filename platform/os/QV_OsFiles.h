// POSIX file layer under the framework's file and folder objects.
//
// Paths here are native ("/" separators, UTF-8). The objects above keep the
// framework's own path form and convert once, right at these calls.
// Every call reports a file error code that keeps the values a Windows build
// would log, so that log lines read the same everywhere:
//   0 success, 2 not found, 3 a path component is not a folder,
//   5 access refused (EACCES, EPERM, EROFS), 32 the file is locked by another
//   open (usually of another process), 80 the file exists, 112 disk full,
//   otherwise 0x2000 + errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace QV_OsFiles {

using FileErr = int32_t;

constexpr FileErr kOk = 0;
constexpr FileErr kErrNotFound = 2;
constexpr FileErr kErrPathNotFound = 3;
constexpr FileErr kErrAccess = 5;
constexpr FileErr kErrSharing = 32;
constexpr FileErr kErrExists = 80;
constexpr FileErr kErrDiskFull = 112;
constexpr FileErr kErrnoBase = 0x2000;
// A named pipe, device or socket where a file was expected: refused unopened.
constexpr FileErr kErrNotRegular = kErrnoBase + 0x1000;
// A store that rewrote a file in place failed, and putting the old content
// back failed too: the file may hold part of the new content. (Every other
// failed store leaves the file as it was.)
constexpr FileErr kErrPartlyWritten = kErrnoBase + 0x1001;

// Maps an errno value to the code above.
FileErr fromErrno(int err);
// A short text saying what the code means, for log lines.
const char* describe(FileErr err);

// ---- path form ----------------------------------------------------------
// Framework form ("\\" separators) to native form ("/") and back.
std::string toNative(const std::string& framework);
std::string toFramework(const std::string& native);

// ---- probing --------------------------------------------------------------
enum EntryType : int32_t { kMissing = 0, kFile = 1, kDirectory = 2 };

// Type of the entry, following symbolic links (a dangling link is missing).
EntryType probeType(const std::string& path);
// True when the entry itself is a symbolic link.
bool isLink(const std::string& path);
// True when the entry itself is a plain file: no link, folder or device.
bool isRegularFile(const std::string& path);

// ---- open files -----------------------------------------------------------
constexpr int kInvalidHandle = -1;

// Every open below takes regular files only (openForProbe folders too) and
// never waits for a device: a named pipe or a device gives kErrNotRegular at
// once.
// How long an open waits for a lock that another open (usually another
// process) holds before it gives up with kErrSharing.
constexpr int kLockWaitMilliseconds = 2000;
// A file that stayed held for the whole wait is tried without waiting for
// this long afterwards (each try still succeeds once the lock is free).
constexpr int kHeldFileRetrySeconds = 10;
// A file system without locks (flock fails with ENOLCK or EOPNOTSUPP: NFS
// without its lock manager, some FUSE file systems) is used without them;
// takeUnlockedFileNote names each such file once, for the log.
// Opens an existing file. access: 1 read, 2 write, 3 read and write.
// locked: a read shares the file with other readers, a write has it alone;
// a lock held elsewhere is waited for up to kLockWaitMilliseconds (once per
// kHeldFileRetrySeconds for a file that stays held).
FileErr openExisting(const std::string& path, int access, bool locked, int& handle);
// Opens for reading without any lock; folders are allowed (date probes).
FileErr openForProbe(const std::string& path, int& handle);
// Creates the file and closes it at once. Without overwrite an existing file
// gives kErrExists; with it the old content is cut to 0 bytes, unless another
// locked open holds the file for longer than the wait (kErrSharing, content
// untouched).
FileErr createFile(const std::string& path, bool overwrite);
// fopen for the modes "r", "w" and "a" (with "b" and "+"): a regular file as
// a stream, or null with the code in error.
std::FILE* openStream(const std::string& path, const char* mode, FileErr* error = nullptr);
// Opens an existing regular file for appending, as the debug log is: each
// write lands at the end whole, so the lines of several writers (libraries
// with state of their own in one process, other processes) never overlap.
// Nothing is created. Every open made here holds a shared lock on the file
// while it stays open; an open that finds the exclusive lock free knows no
// other such open is writing, and only then cuts a file larger than
// cutAboveBytes to nothing (cutting under a writer would take its lines of
// this run). Where the file system has no locks the cut is made all the same:
// with appending writes another writer loses older lines at worst, and the
// file stays bounded. cut tells whether the file was cut.
FileErr openForAppend(const std::string& path, int64_t cutAboveBytes, int& handle, bool& cut);

FileErr closeHandle(int handle);
// Read or write the whole count unless an error or the end of the file
// stops it; done holds the bytes moved (0 on failure).
FileErr readBytes(int handle, void* buffer, size_t count, size_t& done);
FileErr writeBytes(int handle, const void* buffer, size_t count, size_t& done);
// origin: 0 from the beginning, 1 from the end, 2 from the current position.
FileErr seek(int handle, int64_t offset, int origin);
FileErr tell(int handle, int64_t& position);
FileErr size(int handle, int64_t& bytes);
// Pushes the file's data to the disk (before it replaces another file).
FileErr flushToDisk(int handle);
// Date of the last write, in UTC.
FileErr lastWriteDate(int handle, int& year, int& month, int& day);

// ---- how long one call waits in all ----------------------------------------
// While a budget lives on a thread, every lock wait on that thread ends by its
// deadline too: a host's call that meets several held files waits about that
// long in all, not that long per file. An inner budget never extends an
// outer one.
class WaitBudget
{
public:
    explicit WaitBudget(int milliseconds = kLockWaitMilliseconds);
    ~WaitBudget();
    WaitBudget(const WaitBudget&) = delete;
    WaitBudget& operator=(const WaitBudget&) = delete;

private:
    int64_t previous; // the enclosing deadline (steady clock, ns), 0 for none
};

// ---- what the calling thread did with files --------------------------------
// Running counts of the calling thread, so that a test can tell what a call
// did (waited once for several held files; touched no file on the audio
// thread) without judging how long it took.
struct ThreadFileCounts
{
    int64_t opens = 0;        // files this layer opened (or tried to)
    int64_t lockWaits = 0;    // locked opens that found the lock held and paused for it
    int64_t heldRefusals = 0; // locked opens given up because the lock stayed held
};
ThreadFileCounts fileCountsOfThisThread();

// ---- read, change and write back ------------------------------------------
// What updateFile found: the whole content of the file, and whether the user
// may write it.
struct FileContent
{
    bool exists = false;  // false: no file (a dangling link counts as none)
    bool writable = true; // false: it is only read, never replaced
    std::string bytes;
};
// Gets the file as it is now; fills replacement and returns true to write it,
// returns false to leave the file as it is.
using UpdateFunction = std::function<bool(const FileContent& current, std::string& replacement)>;
// Reads path and writes what change makes of it. The file's exclusive lock is
// held from the read until the replacement is in place, so no other locked
// open of this library (another process, or another copy of the library in
// this one) reads or writes in between. A link is kept: the file it leads to
// is read and replaced. Returns kOk when change ran (whether or not it wrote),
// kErrSharing when the lock stayed held beyond the wait (change not called),
// kErrAccess when change asked to write a file that may not be written (the
// file untouched), or the error of the read or the write (the old file kept).
//
// How the file is written, by updateFile and replaceFile alike:
// - A file the user may not write is never written: change gets it with
//   writable false, and asking to write it gives kErrAccess.
// - The new content goes to "<name>.<pid>-<n>.tmp" beside the file, with the
//   file's permission bits, and is renamed over it in one step. Where the
//   folder refuses that (the user may write the file, not the folder), the
//   file itself is rewritten while the lock is held: the space is reserved
//   before any byte changes, shorter content is written padded with line
//   ends to the old length and then cut (a store killed in between leaves
//   the new content and blank lines), and a failed write puts the old bytes
//   back (kErrPartlyWritten when even that fails). A kill inside the one
//   write of a file longer than a page can leave its first pages new.
// - Leftover temporary files of the file whose writer process is gone are
//   removed; those of a live process are left alone.
FileErr updateFile(const std::string& path, const UpdateFunction& change);
// Replaces the whole file with count bytes as updateFile does, without
// reading it first.
FileErr replaceFile(const std::string& path, const void* bytes, size_t count);
// Whether a store of path may write (following links as the stores do):
// kOk, kErrAccess for a file, or the folder of a new file, that the user may
// not write, or the error that stops it.
FileErr checkStorable(const std::string& path);

// The next file used without its lock that has not been named yet (each
// once per process); false when there is none.
bool takeUnlockedFileNote(std::string& path);
// Tests only: every lock call fails with err from now on (ENOLCK or
// EOPNOTSUPP stand in a file system without locks); 0 ends it.
void simulateLockFailure(int err);
// Tests only: from now on each store that rewrites a file in place finds a
// disk with freeBytes left (taken in blocks of 4,096 bytes; a negative value
// ends it): a reservation that does not fit fails with ENOSPC, a write
// writes what fits and then fails with ENOSPC, as the kernel does.
enum class SimulatedDisk : int32_t {
    kReserves,    // fallocate reserves space (ext4, XFS, tmpfs)
    kNoReserve,   // fallocate is not supported (EOPNOTSUPP)
    kCopyOnWrite, // nothing reserves, and every byte written takes new space
};
void simulateFreeSpace(int64_t freeBytes, SimulatedDisk disk = SimulatedDisk::kReserves);
// Tests only: from now on the process ends with _exit(kSimulatedExitStatus)
// right after this step of a write in place, as a kill there would end it;
// kNone ends that. kWritten comes after the write whether or not it failed
// (before a failed write is undone); kTruncated only when the file is cut.
// The undo of a failed write, cut or sync: kUndoWritten after it wrote the
// old bytes back (whether or not that failed), kUndoTruncated after it cut
// the file to the old length.
enum class InPlaceStep : int32_t { kNone, kReserved, kWritten, kTruncated, kUndoWritten, kUndoTruncated };
constexpr int kSimulatedExitStatus = 86;
void simulateExitAfter(InPlaceStep step);
// Tests only: from now on the first sync of each write in place fails with
// err (EIO, say) as a disk's failed fsync does; the undo's own sync does
// not. 0 ends it.
void simulateSyncFailure(int err);

// ---- entries --------------------------------------------------------------
FileErr removeFile(const std::string& path);
FileErr removeDirectory(const std::string& path); // empty folders only
FileErr makeDirectory(const std::string& path);
// Copies a file; an existing target is never replaced (kErrExists) and a
// failed copy leaves no partial target behind.
FileErr copyFileNoReplace(const std::string& from, const std::string& to);
// Moves a file without replacing an existing target; across file systems it
// copies and then removes the source.
FileErr moveFileNoReplace(const std::string& from, const std::string& to);

// Folder listing. openSearch gives a handle (null on failure, with the code
// in err); nextEntry yields the names in the folder's order, including
// "." and "..", and false at the end.
struct DirSearch;
DirSearch* openSearch(const std::string& folder, FileErr& err);
bool nextEntry(DirSearch* search, std::string& name);
void closeSearch(DirSearch* search);

// ---- links ----------------------------------------------------------------
// A symbolic link stands where other systems keep shell shortcuts. True when
// path is a link whose target exists; target then holds the target's
// absolute path (native form, no trailing '/').
bool resolveLink(const std::string& path, std::string& target);

// ---- special folders -------------------------------------------------------
// Folder ids as the framework names them.
constexpr int kFolderPersonal = 5; // the user's documents
constexpr int kFolderDesktop = 16;
constexpr int kFolderProgramFiles = 38; // where the maker's folders live
constexpr int kFolderCommonDocuments = 46;

// All of them live under the per-user data root (QV_FOLDER_ROOT moves it):
// program files is the root itself, documents "Documents", shared documents
// "Shared Documents", the desktop the desktop folder. The folder is created
// when missing. Native form, no trailing '/'.
FileErr getShellFolder(int id, std::string& folder);

// ---- the library file -----------------------------------------------------
// Native path of the file that holds this code (the plug-in library).
std::string getModuleFilePath();
// Replaces the answer of getModuleFilePath (tests place the plug-in file in
// their own folder); an empty text restores the real one.
void setModuleFilePathOverride(const std::string& path);

} // namespace QV_OsFiles
