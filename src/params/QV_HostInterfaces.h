// What the core needs of the host wrappers: the host callback, the listener
// through which changed meter values reach a wrapper, and the plug-in
// definition record as the engine reads it. The wrappers themselves live
// under src/host and implement these.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of host callback the engine issues.
enum QV_HostCallbackOpcode : int32_t {
    k_hostPageChanged = 0,
    k_hostParameterChanged = 1, // value = ParamID
    k_hostProgramChanged = 2,
    k_hostLatencyChanged = 3,
};

// Installed by each wrapper before the engine initialises; called from the
// timer thread (latency) and from whatever thread delivers MIDI or
// parameter changes. userData is the wrapper's own pointer, passed back.
using QV_HostCallback = void (*)(int32_t opcode, int32_t value, void* userData);

// Receives (ParamID, value) pairs; the parameter manager reports changed
// meter values through it. Implementations must be cheap and must not block:
// the manager calls it from the audio thread.
class QV_ParameterChangeListener
{
public:
    virtual ~QV_ParameterChangeListener() = default;
    virtual void parameterChanged(int32_t paramID, float value) = 0;
};

// One 64-byte record of the plug-in definition table; the table ends with a
// record whose edition code is 0. The engine reads only the first three
// fields; the rest belongs to the wrappers.
struct PlugDef
{
    int32_t categoryType;   // 0 marks the instrument edition
    int32_t editionCode;    // four-character code, e.g. 'QVEQ'
    const char* pluginName; // NUL-terminated, compared exactly with the engine's pluginName
    unsigned char wrapperData[48];
};

static_assert(sizeof(PlugDef) == 64, "PlugDef records are 64 bytes");
static_assert(offsetof(PlugDef, editionCode) == 4);
static_assert(offsetof(PlugDef, pluginName) == 8);
