// The files a command-line tool writes for the user, and what it may replace.
//
// A tool checks each path it will write before it starts its work, with the
// rules that cp and shell redirection keep: a file the user may not write is
// refused (root may write it), a symbolic link is followed and the file it
// leads to is replaced in its own folder (the link stays), and only regular
// files are replaced: a folder, FIFO, device or socket is never opened. The
// file is then written beside its target and renamed over it only when
// whole, with the mode of the file it replaces, so a failed or interrupted
// run leaves an existing file as it was. Because of that, the folder that
// holds the file must take new files even when the file itself is writable;
// this too is checked before the work. Replacing gives the name a new file:
// other hard links to the old one keep the old content.
//
// Only what the tool found when it started (or no file) is replaced: a file
// that comes to the name while the tool works, saved there or moved there by
// someone else, a link among them, stays, and the new content is kept beside
// it. Where the file system has rename flags, the last look and the
// replacing are one step, so nothing that lands at the last moment is lost
// either. Where it lacks them (NFS, 9p, many FUSE mounts), a last look is
// followed by a plain rename (a new file takes a hard link instead where
// there are those): a file that lands between the two is replaced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <cstddef>
#include <functional>
#include <string>

namespace qv_tools {

// What a path the user gave names, its symbolic links followed.
struct OutputTarget
{
    std::string path;    // as given: messages name it
    std::string file;    // the file written: the end of the path's chain of links
    bool exists = false; // file exists (then it is a regular file)
    mode_t mode = 0;     // its permission bits when it exists
    uid_t owner = 0;     // and its owner and group
    gid_t group = 0;
    // Which file it is and whether it was written to since, to tell it from
    // one that comes to its name later.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

// The answers of checkOutputTarget, in the tools' exit codes.
enum TargetCheck { k_targetOk = 0, k_targetFailed = 1, k_targetRefused = 2 };

// Checks a path the tool is asked to write and fills target. k_targetFailed
// when the user may not write the file it names (or the path cannot be
// followed: a loop of links, a folder that cannot be searched), with
// "cannot write 'PATH': REASON"; also when the folder that is to hold the
// file (the folder of the file a link leads to) is missing or the user may
// not make files in it, with "cannot write 'PATH' in the folder 'FOLDER':
// REASON", as the new content is made there. k_targetRefused when it names
// something that is no regular file, with "'PATH' is a folder" or "'PATH' is
// not a regular file". A missing file is fine.
int checkOutputTarget(const std::string& path, OutputTarget& target, std::string& reason);

// Whether the effective user may read the existing file of a checked target,
// so that a tool can tell its kind by its content; true when there is none.
// Otherwise reason says so ("cannot read 'PATH' to tell what it holds:
// REASON; refusing to overwrite it"): a file that cannot be read is not to
// be called a file of another kind.
bool mayReadTarget(const OutputTarget& target, std::string& reason);

// The start of a refusal of a file of another kind at path: "'PATH' exists
// and is not " when a tool first looks, or, at its last look before the new
// file is put in place, that it came while the command ran.
std::string foundThere(const std::string& path, bool lastLook);

// Whether the effective user may make files in folder; false with errno set.
bool mayMakeFilesIn(const std::string& folder);

// Reads at most `bytes` of the head of an existing regular file, without
// waiting: a FIFO or device is not read. False when it cannot be opened or
// is no regular file.
bool readFileHead(const std::string& file, size_t bytes, std::string& head);

// Whether two paths name the same file: one existing file (links and hard
// links alike), or the same file yet to be made.
bool sameFile(const std::string& a, const std::string& b);

// A file written beside a checked target and renamed over it only when
// complete; the temporary file goes when the object goes unless committed.
class ReplacingFile
{
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { discard(); }

    // Makes the temporary file in the target file's folder; it gets the mode
    // of the file it replaces (and its owner and group, where the user may
    // give them), or the one a newly made file gets.
    bool create(const OutputTarget& target, std::string& error);
    int descriptor() const { return fd; }
    bool write(const void* data, size_t size, std::string& error);
    // Makes the content durable, then closes the descriptor.
    bool finish(std::string& error);
    // Renames the finished file over the target file, when that is still the
    // file the target was checked with (or there is none); otherwise false
    // with changed() true and "'PATH' changed while the command ran (...);
    // refusing to overwrite it", and the finished file may be kept beside.
    bool commit(std::string& error);
    bool changed() const { return landed; }
    // Keeps the finished file beside the target file, under a name that
    // takes no existing file's place (for OUT.wav: OUT.new.wav, else
    // OUT.new-2.wav and so on), for a tool that finds at the end that it may
    // not replace the target after all: the work is not lost. kept is that
    // name, in the folder of the target file.
    bool keepBeside(std::string& kept, std::string& error);
    void discard();
    // The system's error number of the last step that failed (0: none), for
    // a tool that tells a failure that will repeat (a full disk) from one of
    // this file alone.
    int errorNumber() const { return failure; }

private:
    bool stillAsFound(bool exists, const struct stat& now) const;
    bool refuseChanged(std::string& error);

    std::string path; // as the user gave it, for messages
    std::string file;
    std::string temp;
    OutputTarget found; // the target as checked before the work
    ino_t own = 0;      // the temporary file's own inode
    bool landed = false;
    int fd = -1;
    int slot = -1;
    int failure = 0;
};

// The steps of writing a file, where a test lands a file at the output the
// way another program would: before the content is made (a picture encoded,
// a text taken from the engine), in the middle of writing it, before it is
// synced, and right before it is put in place (after the last look).
enum class WriteStep { beforeContent, midWrite, beforeSync, beforeRename };
using WriteStepHook = std::function<void(WriteStep step, const std::string& path)>;
// Tests only: called at each step with the path as the user gave it; an
// empty hook ends it. Writing is as without it, but for a write in two parts.
void setWriteStepHook(WriteStepHook hook);
// Called by a tool at a step of its own (WriteStep::beforeContent).
void reachWriteStep(WriteStep step, const std::string& path);
// Tests only: writing then goes as on a file system that lacks rename flags
// (renameat2 with a flag fails with renameError, EINVAL or ENOSYS) and hard
// links (link fails with linkError, EPERM say); 0 for what it has.
void pretendFileSystemLacks(int renameError, int linkError);

// Makes an interrupt (Ctrl-C, SIGTERM, SIGHUP) remove the unfinished files
// this process is writing before it ends by the signal.
void removeUnfinishedFilesOnInterrupt();

// Removes the unfinished files now; system calls only, for a tool's own
// signal handler that has more to clean up.
void removeUnfinishedFiles();

} // namespace qv_tools
