/*
 * Makes a forked child hold a flock lock on a file while the test goes on. Two pipes link the
 * processes. The child writes one byte on the ready pipe saying whether it got the lock, then
 * waits on the release pipe until the parent closes its end or the time runs out. The constructor
 * blocks on that byte, and release(), also run by the destructor, closes the release end and reaps
 * the child. A table of the parent's live release ends lets each new child close the ones it
 * inherited.
 */
#include "support/HeldFile.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv_test {

namespace {

// The parent's ends of the release pipes of every hold alive: a child closes
// the others' it inherited, or a hold would last until every later child
// ended too.
constexpr int k_maxHolds = 16;
int g_releaseFds[k_maxHolds] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

void rememberReleaseFd(int fd)
{
    for (int& slot : g_releaseFds)
        if (slot < 0) {
            slot = fd;
            return;
        }
}

void forgetReleaseFd(int fd)
{
    for (int& slot : g_releaseFds)
        if (slot == fd) slot = -1;
}

// Waits up to milliseconds for the parent's release; true when it came.
bool waitForRelease(int fd, int milliseconds)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, milliseconds);
        if (n < 0 && errno == EINTR) continue;
        // The parent closing its write end makes the read end readable (end of file), so poll
        // answers before the timeout.
        return n != 0;
    }
}

// The child: only system calls from here on (the parent may run threads).
[[noreturn]] void holdInChild(const char* path, HeldFile::Mode mode, int milliseconds, int readyFd, int releaseFd)
{
    const int fd = ::open(path, mode == HeldFile::k_shared ? O_RDONLY : O_RDWR);
    const int operation = mode == HeldFile::k_shared ? LOCK_SH : LOCK_EX;
    // The byte is written even on failure, so the parent's blocking read always gets an answer.
    char ok = fd >= 0 && ::flock(fd, operation) == 0 ? 1 : 0;
    (void)::write(readyFd, &ok, 1);
    ::close(readyFd);
    // _exit skips the parent's at-exit handlers and static destructors that the forked copy
    // inherited.
    if (!ok) ::_exit(1);
    if (mode != HeldFile::k_exclusiveOnAndOff) {
        waitForRelease(releaseFd, milliseconds);
        ::_exit(0);
    }
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (waitForRelease(releaseFd, 5)) break;
        ::flock(fd, LOCK_UN);
        if (waitForRelease(releaseFd, 5)) break;
        ::flock(fd, LOCK_EX);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Elapsed time copes with a negative nanosecond difference: start 1.900 s and now 2.050 s
        // give 1000 - 850 = 150 ms.
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= milliseconds) break;
    }
    ::_exit(0);
}

} // namespace

HeldFile::HeldFile(const std::string& path, Mode mode, int milliseconds)
{
    int ready[2], release[2];
    // O_CLOEXEC keeps these pipes out of any program the test process execs.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child = ::fork();
    // If fork fails, child is -1, the parent closes ready[1], and the read below sees end of file
    // at once, so holding stays false.
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        for (const int fd : g_releaseFds)
            if (fd >= 0) ::close(fd);
        holdInChild(path.c_str(), mode, milliseconds, ready[1], release[0]);
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd = release[1];
    rememberReleaseFd(releaseFd);
    char ok = 0;
    ssize_t n;
    do {
        n = ::read(ready[0], &ok, 1);
    } while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    holding = child > 0 && n == 1 && ok == 1;
}

HeldFile::~HeldFile() { release(); }

void HeldFile::release()
{
    if (releaseFd >= 0) {
        // Forgotten before closing, since the number may be reused by a later descriptor that a
        // later child must not close.
        forgetReleaseFd(releaseFd);
        ::close(releaseFd);
        releaseFd = -1;
    }
    // Closing first lets the child's poll end; waiting first would last until the hold times out.
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        child = -1;
    }
    holding = false;
}

} // namespace qv_test
