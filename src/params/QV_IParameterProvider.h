// What hands out parameter records and module records: the engine implements
// it, and so does the editor's interface to the engine. Code that only needs
// to look parameters up by index or by name (the MIDI-assignment map, script
// access, the published order) takes this instead of the engine.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"
#include "module/params_Info.h"

class QV_IParameterProvider
{
public:
    virtual ~QV_IParameterProvider() = default;

    // The record of a parameter (a published index is mapped first). Indices
    // are not range-checked; callers pass valid ones.
    virtual params_Info* getParameterInfo(int32_t index, bool published) = 0;
    // The published count, or the count of all parameters.
    virtual int32_t getNumParameters(bool published) = 0;
    virtual int32_t getNumAllParameters() = 0;
    virtual int32_t getNumModules() = 0;
    // The first module entry whose short name equals text, or null.
    virtual QV_ModuleEntry* findModuleEntry(const char* text) = 0;
    // The entry of a module index, or null outside 0 .. getNumModules() - 1.
    virtual QV_ModuleEntry* getModuleEntry(int32_t moduleIndex) = 0;
};
