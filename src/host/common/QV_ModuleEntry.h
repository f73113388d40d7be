// The library's module entry and exit. Linux hosts of the component format
// call ModuleEntry right after loading the library and ModuleExit before
// unloading it; they forward to InitDll and ExitDll, the entry and exit the
// rest of the library knows. Both must exist or hosts refuse the module.
#pragma once

#include "host/common/QV_Exports.h"

QV_EXPORT bool InitDll();
QV_EXPORT bool ExitDll();
QV_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
QV_EXPORT bool ModuleExit();

// Number of ModuleEntry calls not yet matched by ModuleExit (hosts may load
// the module more than once).
int qvModuleEntryCount();
