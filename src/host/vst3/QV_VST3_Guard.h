// Entry points that a host calls never let an exception out: an assertion
// that throws, or any other failure, is logged and answered with the
// format's failure code.
#pragma once

#include "core/QV_STD.h"

#define QV_VST3_GUARD_BEGIN try {
#define QV_VST3_GUARD_END(where, failure)                                                                              \
    }                                                                                                                  \
    catch (const char* text)                                                                                           \
    {                                                                                                                  \
        QV_STD::debugPrint("%s: failed: %s", where, text ? text : "");                                                 \
        return failure;                                                                                                \
    }                                                                                                                  \
    catch (...)                                                                                                        \
    {                                                                                                                  \
        QV_STD::debugPrint("%s: failed with an exception", where);                                                     \
        return failure;                                                                                                \
    }
