// Why libsndfile could not open, read or write a sound file: a system error
// (a full disk, a refused folder) as the system tells it, without the
// library's "System error : " and closing full stop.
#pragma once

#include <sndfile.h>

#include <string>

inline std::string soundFileSystemReason(SNDFILE* file)
{
    std::string reason = sf_strerror(file);
    const std::string system = "System error : ";
    if (reason.rfind(system, 0) == 0) reason.erase(0, system.size());
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n'))
        reason.pop_back();
    return reason;
}
