// Class identifiers of the six component-format classes: the same first two
// words for all, the third word telling processor from controller and the
// fourth the edition code. The bytes are laid out in the Linux order (each
// word most significant byte first), as hosts on this platform expect.
#pragma once

#include <cstdint>

#include "platform/vst3/QV_Vst3Base.h"

namespace QV_VST3_ClassIds {
constexpr uint32_t k_word1 = 0xd39d5b69;
constexpr uint32_t k_word2 = 0xd6af42fa;
constexpr uint32_t k_processorWord = 0x12345678;
constexpr uint32_t k_controllerWord = 0x84af4ac8;

constexpr qvst3::Uid processor(int32_t editionCode)
{
    return qvst3::makeUid(k_word1, k_word2, k_processorWord, static_cast<uint32_t>(editionCode));
}
constexpr qvst3::Uid controller(int32_t editionCode)
{
    return qvst3::makeUid(k_word1, k_word2, k_controllerWord, static_cast<uint32_t>(editionCode));
}
} // namespace QV_VST3_ClassIds
