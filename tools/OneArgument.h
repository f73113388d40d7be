// The argument check of a command-line tool that takes one file or folder to
// write: an option is never taken for that name ("--help" is no file).
#pragma once

#include <cstdio>
#include <cstring>

namespace qv_tools {

// Answers --help and -h (the usage on standard output, 0), an unknown option
// (an error and the usage on standard error, 2) and any other count of
// arguments (the usage on standard error, 2). Returns -1 when argv[1] is the
// one argument to go on with.
inline int checkOneArgument(int argc, char** argv, const char* tool, const char* usage)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && argv[1][0] == '-' && argv[1][1]) {
        std::fprintf(stderr, "%s: unknown option '%s'\n%s", tool, argv[1], usage);
        return 2;
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    return -1;
}

} // namespace qv_tools
