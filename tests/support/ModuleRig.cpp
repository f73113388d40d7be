/*
 * RigOwner answers a module's owner calls during a test. It records parameter writes, reads values
 * and info from the attached module's own block, takes random numbers from a queue of fractions,
 * and runs a real FFT over its own buffers when given a size. ModuleMemory allocates the voice and
 * parameter memory and hands it to the module through assignProcessMemory. The free functions read
 * and write that parameter block as each parameter's kind stores it.
 */
#include "support/ModuleRig.h"

#include <cstring>

namespace qv_test {

RigOwner::RigOwner(int32_t fftSize)
{
    if (fftSize > 0) {
        fft = std::make_unique<QV_RealFFT>(fftSize);
        time.assign(static_cast<size_t>(fftSize), 0.0f);
        spectrum.assign(static_cast<size_t>(fftSize), 0.0f);
    }
}

RigOwner::~RigOwner() = default;

// Only recorded: a later getParameterValue reads the module's block, so it sees the value only if
// the test also writes it with setLocal.
void RigOwner::setParameter(int32_t index, float value, bool) { setCalls.push_back({index, value}); }

float RigOwner::getParameterValue(int32_t index, bool)
{
    return module && module->getParameterInfo(index) && module->getParameterPointer(index) ? getLocal(*module, index)
                                                                                           : 0.0f;
}

const params_Info* RigOwner::getParameterInfo(int32_t index)
{
    return module ? module->getParameterInfo(index) : nullptr;
}

int32_t RigOwner::findParameterByIds(int32_t, int32_t moduleParamIndex) { return module ? moduleParamIndex : -1; }

float RigOwner::getRandom(float min, float max)
{
    // With randoms {0.5}, getRandom(10, 20) gives 15; then the queue is empty and randomFraction 0
    // gives 10.
    float f = randomFraction;
    if (!randoms.empty()) {
        f = randoms.front();
        randoms.erase(randoms.begin());
    }
    return min + (max - min) * f;
}

void RigOwner::getFFTBuffers(float** timeBuffer, float** realPart, float** imagPart)
{
    const bool have = fft != nullptr;
    *timeBuffer = have ? time.data() : nullptr;
    *realPart = have ? spectrum.data() : nullptr;
    *imagPart = have ? spectrum.data() + spectrum.size() / 2 : nullptr;
}

void RigOwner::transformFFTBuffer(int32_t direction)
{
    // Counted even without an FFT, so tests can check that the call happened.
    ++transforms;
    if (!fft) return;
    // Direction 0 runs the forward transform and any other value the inverse, both on the same two
    // owned buffers.
    if (direction == 0)
        fft->forward(spectrum.data(), time.data());
    else
        fft->inverse(time.data(), spectrum.data());
}

void ModuleMemory::assign(QV_AudioObject& module, QV_ProcessBlock* pb, int32_t voices, unsigned char voiceFill,
                          unsigned char parameterFill)
{
    const size_t stride = static_cast<size_t>(module.getSubtreeVoiceSize());
    // Adds 16 bytes and rounds up to a multiple of 16: stride 100 with 3 voices gives (300 + 16 +
    // 15) & ~15 = 320. Fewer than one voice counts as one.
    const size_t voiceBytes = (stride * static_cast<size_t>(voices < 1 ? 1 : voices) + 16 + 15) & ~size_t{15};
    const size_t parameterBytes = (static_cast<size_t>(module.getSubtreeParameterSize()) + 16 + 15) & ~size_t{15};
    // aligned_alloc needs the size to be a multiple of the alignment, which the rounding gives.
    voice.reset(static_cast<char*>(std::aligned_alloc(16, voiceBytes)));
    parameters.reset(static_cast<char*>(std::aligned_alloc(16, parameterBytes)));
    // The padding is filled too, so every byte the module may read holds the chosen pattern.
    std::memset(voice.get(), voiceFill, voiceBytes);
    std::memset(parameters.get(), parameterFill, parameterBytes);
    char* voiceCursor = voice.get();
    char* parameterCursor = parameters.get();
    module.assignProcessMemory(&voiceCursor, &parameterCursor, pb);
    if (voices > 1) module.setVoiceCount(voices, static_cast<int32_t>(stride));
}

void setLocal(QV_AudioObject& module, int32_t local, float value)
{
    void* p = module.getParameterPointer(local);
    const params_Info* info = module.getParameterInfo(local);
    if (!p || !info) return;
    // The cast to int truncates toward zero: 2.7 stores 2, and -2.7 stores -2.
    if (paramKind(info->type) == k_int)
        *static_cast<int32_t*>(p) = static_cast<int32_t>(value);
    else
        *static_cast<float*>(p) = value;
}

void setDefaults(QV_AudioObject& module)
{
    for (int32_t i = 0; i < module.getNumParameters(); ++i) {
        const params_Info* info = module.getParameterInfo(i);
        if (!info || !module.getParameterPointer(i)) continue;
        const int32_t kind = paramKind(info->type);
        // Complex and meter parameters keep whatever their memory held.
        if (kind == k_complex || kind == k_meter) continue;
        setLocal(module, i, info->defaultValue);
    }
}

float getLocal(QV_AudioObject& module, int32_t local)
{
    void* p = module.getParameterPointer(local);
    const params_Info* info = module.getParameterInfo(local);
    if (!p || !info) return 0.0f;
    return paramKind(info->type) == k_int ? static_cast<float>(*static_cast<int32_t*>(p)) : *static_cast<float*>(p);
}

} // namespace qv_test
