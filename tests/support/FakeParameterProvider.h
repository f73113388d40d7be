// A small parameter provider for the parameter-naming code (MIDI assignment
// map, audio preferences): two modules and three parameters. Header-only:
// needs the parameter interfaces (qv_params) and the module framework.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/QV_IParameterProvider.h"
#include "support/FilesFixture.h"

namespace prefs_test {

// Two modules ("EQ1" and the eight-character "LongName") and three parameters.
class FakeProvider : public QV_IParameterProvider
{
public:
    // Module indices 0 and 1 match the module IDs given to the parameters, so Gain and Freq belong
    // to EQ1 and Mix to LongName.
    FakeProvider()
    {
        addModule("EQ1", "Equaliser One", 0);
        addModule("LongName", "Second Module", 1);
        addParam(0, "Gain", "Band Gain", 0);
        addParam(1, "Freq", "Band Frequency", 0);
        addParam(2, "Mix", "Wet Mix", 1);
    }
    params_Info* getParameterInfo(int32_t index, bool) override
    {
        // Answers a pointer into the vector; an out-of-range index gives null.
        return index >= 0 && index < static_cast<int32_t>(params.size()) ? &params[index] : nullptr;
    }
    int32_t getNumParameters(bool) override { return static_cast<int32_t>(params.size()); }
    int32_t getNumAllParameters() override { return static_cast<int32_t>(params.size()); }
    int32_t getNumModules() override { return static_cast<int32_t>(modules.size()); }
    // Only the first eight characters are compared, so "LongNameX" finds "LongName"; shorter text
    // must match the whole stored name, so "EQ" misses "EQ1".
    QV_ModuleEntry* findModuleEntry(const char* text) override
    {
        for (QV_ModuleEntry& m : modules)
            if (std::strncmp(m.shortName, text, 8) == 0 &&
                (std::strlen(text) >= 8 || m.shortName[std::strlen(text)] == 0))
                return &m;
        return nullptr;
    }
    QV_ModuleEntry* getModuleEntry(int32_t index) override
    {
        return index >= 0 && index < static_cast<int32_t>(modules.size()) ? &modules[index] : nullptr;
    }

private:
    void addModule(const char* shortName, const char* longName, int32_t index)
    {
        QV_ModuleEntry m;
        std::memset(&m, 0, sizeof(m));
        // Copies at most eight characters and no terminator; the memset leaves the rest of the
        // field zero, and "LongName" fills all eight.
        std::memcpy(m.shortName, shortName, std::min<size_t>(8, std::strlen(shortName)));
        std::strncpy(m.longName, longName, sizeof(m.longName) - 1);
        m.moduleIndex = index;
        modules.push_back(m);
    }
    void addParam(int32_t id, const char* shortName, const char* name, int32_t module)
    {
        params_Info p;
        std::memset(&p, 0, sizeof(p));
        // ParamID and moduleID are set after initParamInfo, so the values passed here are the ones
        // the provider reports.
        initParamInfo(&p, shortName, name, k_float, 0.0f, 1.0f, 0.5f);
        p.ParamID = id;
        p.moduleID = module;
        params.push_back(p);
    }
    std::vector<QV_ModuleEntry> modules;
    std::vector<params_Info> params;
};

// The temporary-root test with the provider beside it.
class ProviderTempRootTest : public TempRootTest
{
protected:
    // Constructed fresh for each test, alongside the temporary root that SetUp prepares.
    FakeProvider provider;
};

} // namespace prefs_test
