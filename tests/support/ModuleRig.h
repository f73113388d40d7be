// The pieces every module test and benchmark needs to run one audio module
// the way the engine runs it, without the engine:
//   RigOwner      a module owner with neutral, scriptable answers and an
//                 optional real FFT
//   ModuleMemory  the module's voice and parameter memory, 16-byte aligned,
//                 assigned as the engine assigns it
//   setLocal / setDefaults   typed writes into the parameter block
// Sample rates go through the engine's own qvSetSampleRate.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "module/QV_AudioObject.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_ProcessBlock.h"
#include "module/QV_RealFFT.h"
#include "module/params_Info.h"

namespace qv_test {

class RigOwner : public QV_ModuleOwner
{
public:
    // fftSize 0: no FFT (getFFTBuffers answers null pointers).
    explicit RigOwner(int32_t fftSize = 0);
    ~RigOwner() override;

    QV_ProcessBlock pb{};
    // Fractions in [0, 1) that getRandom takes from the front, scaled to its
    // range; randomFraction while there are none (0: the minimum).
    std::vector<float> randoms;
    float randomFraction = 0.0f;
    int32_t numModSources = 1;
    // When set, parameter look-ups answer from this module's table, the
    // index being the module's local parameter index.
    QV_AudioObject* module = nullptr;
    struct SetCall
    {
        int32_t index;
        float value;
    };
    std::vector<SetCall> setCalls;
    int32_t transforms = 0;
    // The FFT's buffers: time data, and the spectrum (real half, then imaginary).
    std::vector<float> time, spectrum;

    void setParameter(int32_t index, float value, bool published) override;
    float getParameterValue(int32_t index, bool published) override;
    const params_Info* getParameterInfo(int32_t index) override;
    int32_t findParameterByIds(int32_t moduleID, int32_t moduleParamIndex) override;
    void callHost(int32_t, int32_t) override {}
    float getRandom(float min, float max) override;
    QV_ProcessBlock* getProcessBlock() override { return &pb; }
    QV_AudioObject* getModule(int32_t) override { return nullptr; }
    int32_t getNumModSources() override { return numModSources; }
    int32_t findModSource(const char*) override { return 0; }
    void requestMatrixRebuild() override {}
    void connectModules(QV_CircuitObject*, int32_t) override {}
    void getFFTBuffers(float** timeBuffer, float** realPart, float** imagPart) override;
    void transformFFTBuffer(int32_t direction) override;

private:
    std::unique_ptr<QV_RealFFT> fft;
};

class ModuleMemory
{
public:
    // Voice memory for `voices` voices and the parameter block, both padded by
    // 16 bytes and filled with what the memory held before (a pattern shows
    // set-up code that relies on zeroed memory), assigned through
    // assignProcessMemory; more than one voice also sets the voice count.
    void assign(QV_AudioObject& module, QV_ProcessBlock* pb, int32_t voices = 1, unsigned char voiceFill = 0,
                unsigned char parameterFill = 0);
    char* voiceMemory() const { return voice.get(); }
    char* parameterMemory() const { return parameters.get(); }

private:
    struct AlignedFree
    {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, AlignedFree> voice, parameters;
};

// Writes a value into the module's parameter block as the parameter's kind
// stores it (whole numbers for k_int, floats otherwise).
void setLocal(QV_AudioObject& module, int32_t local, float value);
// Every parameter to its default, text and meter blocks left alone.
void setDefaults(QV_AudioObject& module);
// The stored value of a parameter, as a float.
float getLocal(QV_AudioObject& module, int32_t local);

} // namespace qv_test
