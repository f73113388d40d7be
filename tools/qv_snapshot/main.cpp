// qv_snapshot <edition code> <scale> [<skin folder>] <output.png>
//
// Opens the edition's editor as a host would and writes its picture.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Snapshot.h"
#include "platform/os/QV_Os.h"

namespace {

void discard(const char*) {}

int usage()
{
    std::fprintf(stderr, "usage: qv_snapshot <edition code> <scale> [<skin folder>] <output.png>\n"
                         "  edition code  QVEQ, RID9 or DEZE\n"
                         "  scale         0.7 to 2.0 in steps of 0.1\n"
                         "  skin folder   holds Scripts/ and Images/, or one such folder per edition\n"
                         "                (default: the installed data folder)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) return usage();
    SnapshotOptions options;
    options.edition = argv[1];
    char* end = nullptr;
    options.scale = std::strtof(argv[2], &end);
    if (!end || *end) return usage();
    if (argc == 5) options.skinFolder = argv[3];
    options.output = argv[argc - 1];
    if (!std::getenv("QV_SNAPSHOT_VERBOSE"))
        QV_Os::setDebugOutputSink(&discard);
    else
        QV_Os::setDebugToStderr(true); // the editor's log is quiet unless asked for

    SnapshotResult result;
    std::string error;
    if (!takeSnapshot(options, result, error)) {
        std::fprintf(stderr, "qv_snapshot: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d x %d\n", options.output.c_str(), result.width, result.height);
    return 0;
}
