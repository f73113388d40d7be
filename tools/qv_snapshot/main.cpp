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
#include <cstring>
#include <string>

#include "SkinCoverage.h"
#include "Snapshot.h"
#include "platform/os/QV_Os.h"

namespace {

void discard(const char*) {}

// A usage error: one line of the command's own and the usage, on standard error.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "qv_snapshot: %s\n", message.c_str());
    std::fputs(snapshotUsage(), stderr);
    return k_snapshotExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QV_SNAPSHOT_VERBOSE"))
        QV_Os::setDebugOutputSink(&discard);
    else
        QV_Os::setDebugToStderr(true); // the editor's log is quiet unless asked for
    removeTemporaryFoldersOnInterrupt();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && (mode == "--help" || mode == "-h")) {
        std::fputs(snapshotUsage(), stdout);
        return k_snapshotExitOk;
    }
    std::string message;
    // qv_snapshot --coverage <edition code> [<skin folder>]: which parameters
    // have no control the user can reach. The report goes to standard output.
    if (mode == "--coverage") {
        if (argc < 3 || argc > 4) return usageError("--coverage takes an edition code and an optional skin folder");
        std::string report;
        const int code = runCoverageCommand(argv[2], argc == 4 ? argv[3] : "", report, message);
        if (code == k_snapshotExitUsage) return usageError(message);
        std::fputs(report.c_str(), stdout);
        if (!message.empty()) std::fprintf(stderr, "qv_snapshot: %s\n", message.c_str());
        return code;
    }
    // qv_snapshot --where <edition code> <control> [<skin folder>]: where a
    // control sits in the editor.
    if (mode == "--where") {
        if (argc < 4 || argc > 5)
            return usageError("--where takes an edition code, a control name and an optional skin folder");
        const int code = runWhereCommand(argv[2], argv[3], argc == 5 ? argv[4] : "", message);
        if (code == k_snapshotExitUsage) return usageError(message);
        if (code == k_snapshotExitOk)
            std::fputs(message.c_str(), stdout);
        else
            std::fprintf(stderr, "qv_snapshot: %s\n", message.c_str());
        return code;
    }
    const int code = runSnapshotCommand(argc, argv, message);
    if (code == k_snapshotExitOk) {
        std::printf("%s\n", message.c_str());
        return code;
    }
    if (code == k_snapshotExitUsage) return usageError(message);
    std::fprintf(stderr, "qv_snapshot: %s\n", message.c_str());
    return code;
}
