/*
 * Counts ModuleEntry calls not yet matched by ModuleExit and forwards each to InitDll or ExitDll,
 * turning any exception into false so that none crosses the exported C boundary.
 */
#include "host/common/QV_ModuleEntry.h"

#include <atomic>

#include "core/QV_STD.h"
#include "host/common/QV_PlugDef.h"

namespace {
std::atomic<int> g_entryCount{0};
}

QV_EXPORT bool InitDll()
{
    qvInstallPlugDefs();
    return true;
}

QV_EXPORT bool ExitDll() { return true; }

QV_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    try {
        g_entryCount.fetch_add(1);
        return InitDll();
    } catch (...) {
        return false;
    }
}

QV_EXPORT bool ModuleExit()
{
    try {
        // The count never drops below zero on an unmatched exit.
        if (g_entryCount.load() > 0) g_entryCount.fetch_sub(1);
        return ExitDll();
    } catch (...) {
        return false;
    }
}

int qvModuleEntryCount() { return g_entryCount.load(); }
