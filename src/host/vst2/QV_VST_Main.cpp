// The effect format's entry point. Older hosts look the same function up
// under the name "main"; the plug-in library's link adds that second name
// (a symbol alias), so programs that link the wrapper code keep their own main.
#include <cstdint>

#include "core/QV_STD.h"
#include "host/vst2/QV_VST_base.h"

extern "C" QV_VST2_EXPORT qvst2::Effect* VSTPluginMain(qvst2::HostCallback host)
{
    // Run as a program, the "main" name receives argc here: no host.
    if (reinterpret_cast<uintptr_t>(host) < 4096) return nullptr;
    if (host(nullptr, qvst2::k_hostVersion, 0, 0, nullptr, 0.0f) == 0) {
        QV_STD::debugPrint("VSTPluginMain: the host answers no version");
        return nullptr;
    }
    try {
        qvst2::AudioEffect* effect = createEffectInstance(host);
        return effect ? effect->getEffect() : nullptr;
    } catch (...) {
        QV_STD::debugPrint("VSTPluginMain: creating the effect failed");
        return nullptr;
    }
}
