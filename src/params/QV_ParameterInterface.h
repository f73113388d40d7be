// The parameter side of the engine as the engine, the host wrappers and the
// editor link see it: an audio module that also sets values, complex blocks,
// state texts and binary chunks. QV_ParaMan is the one implementation.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"

class QV_ParameterInterface : public QV_AudioObject
{
public:
    QV_ParameterInterface(QV_ModuleOwner* owner, const char* name) : QV_AudioObject(owner, name) {}
    ~QV_ParameterInterface() override = default;

    // The module base's per-module setter stays reachable beside ours.
    using QV_AudioObject::setParameter;

    // Sets one parameter by ParamID. extra travels by address to the owning
    // module's parameterChanged (sample rate for state texts, 44100 for chunks
    // and defaults). immediate skips smoothing.
    virtual void setParameter(int32_t paramID, float value, float extra, bool immediate) = 0;
    // Sets a complex parameter's data block as a whole. length 0 means the
    // block's full capacity.
    virtual void setParameterValueComplex(int32_t paramID, const void* data, int32_t length) = 0;
    // The state text (optionally led by header); *size receives its size.
    // The buffer belongs to the manager and stays valid until the next state
    // or chunk request.
    virtual char* getState(int32_t* size, int32_t flag, const char* header) = 0;
    // Applies a state text; mode 0 or 1 a whole state, 2 one module's text.
    virtual void setState(const char* text, int32_t length, int32_t mode) = 0;
    // A binary chunk of the current values (manager-owned buffer).
    virtual void* getParameterChunk(int32_t* size) = 0;
    virtual void setParameterChunk(const void* chunk) = 0;
};
