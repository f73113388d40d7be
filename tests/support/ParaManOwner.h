// The owner a parameter manager needs, without an engine: the FakeOwner's
// module-owner services and set-up sequence, plus the parameter-manager
// services with neutral answers (host "unknown", no meters, no display
// values, no MIDI learn). Tests override what they observe. Header-only:
// needs qv_params.
#pragma once

#include <cstdint>
#include <string>

#include "params/QV_ParaMan.h"
#include "support/FakeOwner.h"

namespace qv_test {

class ParaManOwner : public FakeOwner, public QV_ParaManServices
{
public:
    const char* getHostName() override { return hostName.c_str(); }
    int32_t getNumModules() override { return static_cast<int32_t>(moduleEntries().size()); }
    const QV_ModuleEntry* getModuleEntry(int32_t i) override
    {
        return (i >= 0 && i < getNumModules()) ? &moduleEntries()[static_cast<size_t>(i)] : nullptr;
    }
    void finishParameterSetup() override { ++finishCalls; }
    float getInputMeter(int32_t) override { return -1.0f; }
    float getOutputMeter(int32_t) override { return -1.0f; }
    float* getDisplayValue(int32_t) override { return nullptr; }
    void removeMidiAssignment(int32_t) override {}
    bool setMidiLearnParameter(int32_t) override { return false; }
    void addMidiLearnParameter(int32_t) override {}
    void clearMidiAssignments() override {}

    std::string hostName = "unknown";
    int finishCalls = 0;
};

} // namespace qv_test
