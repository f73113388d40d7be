#include "RenderJob.h"
#include <cstdio>

int main(int argc, char** argv)
{
    qv_render::Options options;
    std::string error;
    if (!qv_render::parseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "qv_render: %s\n", error.c_str());
        return 2;
    }
    int rc = qv_render::render(options, error);
    if (rc != 0)
        std::fprintf(stderr, "qv_render: %s\n", error.c_str());
    return rc;
}
