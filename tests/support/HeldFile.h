// Another process holding a file under a lock, as a second host does for the
// moment it reads (shared) or writes (exclusive) it: a forked child opens the
// file, takes the lock and keeps it until the time is up or release() is
// called. The constructor returns once the child holds the lock.
#pragma once

#include <string>

#include <sys/types.h>

namespace qv_test {

class HeldFile
{
public:
    enum Mode {
        k_shared,
        k_exclusive,
        // Exclusive for 5 ms in every 10, over and over: a busy neighbour.
        k_exclusiveOnAndOff,
    };

    HeldFile(const std::string& path, Mode mode, int milliseconds);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // True when the child took the lock.
    bool held() const { return holding; }
    // Ends the hold now and waits for the child.
    void release();

private:
    pid_t child = -1;
    int releaseFd = -1;
    bool holding = false;
};

} // namespace qv_test
