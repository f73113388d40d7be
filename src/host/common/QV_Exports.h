// How the library's entry points are exported: C linkage, default visibility.
// Everything else in the library is hidden (the build compiles with hidden
// visibility and links with a version script that lists exactly the exports).
#pragma once

#define QV_EXPORT_VISIBLE __attribute__((visibility("default")))
#define QV_EXPORT extern "C" QV_EXPORT_VISIBLE
