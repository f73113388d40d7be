#include "RenderJob.h"
#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

void discard(const char*) {}

// The engine's debug log is for developers: unless --verbose asks for it, its
// lines stay off the terminal. Lines go to the replaceable debug output (a
// desktop log file, when one exists, still receives them), and the sink stays
// for the whole process so the allocator's report at exit stays quiet too. The
// log announces where it writes on standard error the first time it is used;
// that first use happens here, with standard error pointed at /dev/null.
void silenceEngineLog()
{
    QV_Os::setDebugOutputSink(&discard);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0) {
        if (saved >= 0) ::close(saved);
        if (null >= 0) ::close(null);
        return;
    }
    ::dup2(null, STDERR_FILENO);
    QV_STD::debugPrint("qv_render: engine log opened");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(null);
}

} // namespace

int main(int argc, char** argv)
{
    qv_render::Options options;
    std::string error;
    const bool parsed = qv_render::parseArguments(argc, argv, options, error);
    if (!parsed || !options.verbose)
        silenceEngineLog();
    else
        QV_Os::setDebugToStderr(true); // the engine's log is quiet unless asked for
    if (!parsed) {
        std::fprintf(stderr, "qv_render: %s\n", error.c_str());
        return qv_render::k_exitUsage;
    }
    if (options.help) {
        std::printf("%s\n", qv_render::usage().c_str());
        return qv_render::k_exitOk;
    }
    qv_render::removeUnfinishedFilesOnInterrupt();
    int rc = options.list ? qv_render::listParameters(options, stdout, error) : qv_render::render(options, error);
    if (rc != qv_render::k_exitOk) std::fprintf(stderr, "qv_render: %s\n", error.c_str());
    return rc;
}
