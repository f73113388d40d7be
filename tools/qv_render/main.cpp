#include "RenderJob.h"
#include "platform/os/QV_Os.h"
#include <cstdio>

int main(int argc, char** argv)
{
    qv_render::Options options;
    std::string error;
    if (!qv_render::parseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "qv_render: %s\n", error.c_str());
        return 2;
    }
    // The engine's debug log reaches standard error only with --verbose (a desktop
    // log file, when present, still receives it). The sink stays for the whole
    // process so the allocator's report at exit stays quiet too.
    if (!options.verbose)
        QV_Os::setDebugOutputSink([](const char*) {});
    int rc = qv_render::render(options, error);
    if (rc != 0)
        std::fprintf(stderr, "qv_render: %s\n", error.c_str());
    return rc;
}
