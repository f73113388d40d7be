// What an audio module asks of the engine that owns it. The engine implements
// this; tests use a small fake (tests/support). Kept to the calls modules make.
#pragma once

#include <cstdint>

#include "module/QV_ProcessBlock.h"

struct params_Info;
class QV_AudioObject;
class QV_CircuitObject;

class QV_ModuleOwner
{
public:
    virtual ~QV_ModuleOwner() = default;

    // --- parameters, by global index (ParamID, or published index) ---
    // Sets a value through the parameter manager (clamped, maybe smoothed).
    virtual void setParameter(int32_t index, float value, bool published) = 0;
    virtual float getParameterValue(int32_t index, bool published) = 0;
    // The record of a parameter, or null.
    virtual const params_Info* getParameterInfo(int32_t index) = 0;
    // The first index whose record has this moduleID and moduleParamIndex, or -1.
    virtual int32_t findParameterByIds(int32_t moduleID, int32_t moduleParamIndex) = 0;
    // Host callback (0 page, 1 parameter changed, 2 program, 3 latency).
    virtual void callHost(int32_t opcode, int32_t value) = 0;

    // --- engine services ---
    // The engine's random generator: a value in [min, max).
    virtual float getRandom(float min, float max) = 0;
    virtual QV_ProcessBlock* getProcessBlock() = 0;
    // Module table by module index (null when out of range).
    virtual QV_AudioObject* getModule(int32_t moduleIndex) = 0;
    virtual int32_t getNumModSources() = 0;
    // Index of the modulation source with that name, 0 when none.
    virtual int32_t findModSource(const char* name) = 0;
    // Ask for a rebuild of the modulation matrix before the next render.
    virtual void requestMatrixRebuild() = 0;
    // Rebuild a circuit's processing order for a routing choice.
    virtual void connectModules(QV_CircuitObject* circuit, int32_t choice) = 0;
    // Shared FFT work buffers: time (2048 floats), spectrum real and
    // imaginary parts (1024 each); transform 0 forward, 1 inverse.
    virtual void getFFTBuffers(float** timeBuffer, float** realPart, float** imagPart) = 0;
    virtual void transformFFTBuffer(int32_t direction) = 0;

    // Sample rate of the process block (the fallback rate before there is one).
    virtual float getSampleRate()
    {
        QV_ProcessBlock* pb = getProcessBlock();
        return (pb && pb->sampleRate > 0.0f) ? pb->sampleRate : static_cast<float>(k_fallbackSampleRate);
    }
};
