// qv_snapshot <edition code> <scale> [<skin folder>] <output.png>
// qv_snapshot --coverage <edition code> [<skin folder>]
// qv_snapshot --where <edition code> <control> [<skin folder>]
//
// Opens the edition's editor as a host would and writes its picture. Exit
// codes: 0 written; 1 the skin is missing or broken (the editor shows its
// error pane), nothing was drawn, or the picture could not be written; 2 the
// arguments were wrong. Quiet but for one line; QV_SNAPSHOT_VERBOSE=1 shows
// the editor's log on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SkinCoverage.h"
#include "Snapshot.h"
#include "platform/os/QV_Os.h"

namespace {

void discard(const char*) {}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QV_SNAPSHOT_VERBOSE"))
        QV_Os::setDebugOutputSink(&discard);
    else
        QV_Os::setDebugToStderr(true); // the editor's log is quiet unless asked for
    std::string message;
    // qv_snapshot --coverage <edition code> [<skin folder>]: which parameters
    // have no control the user can reach.
    if (argc >= 3 && argc <= 4 && std::string(argv[1]) == "--coverage") {
        const int code = runCoverageCommand(argv[2], argc == 4 ? argv[3] : "", message);
        std::fputs(message.c_str(), stdout);
        return code;
    }
    // qv_snapshot --where <edition code> <control> [<skin folder>]: where a
    // control sits in the editor.
    if (argc >= 4 && argc <= 5 && std::string(argv[1]) == "--where") {
        const int code = runWhereCommand(argv[2], argv[3], argc == 5 ? argv[4] : "", message);
        std::fputs(message.c_str(), code == k_snapshotExitOk ? stdout : stderr);
        return code;
    }
    const int code = runSnapshotCommand(argc, argv, message);
    if (code == k_snapshotExitOk) {
        std::printf("%s\n", message.c_str());
        return code;
    }
    std::fprintf(stderr, "qv_snapshot: %s\n", message.c_str());
    if (code == k_snapshotExitUsage) std::fputs(snapshotUsage(), stderr);
    return code;
}
