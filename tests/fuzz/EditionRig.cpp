/*
 * Wraps one edition's engine the way a host drives it, for the fuzz tests. The constructor sets
 * the host and API names, initialises, sets a 48 kHz rate on the engine's process block and
 * resets, in that order. renderFinite feeds two sine channels block by block through that process
 * block and stops at the first non-finite output sample. For the instrument edition it sends a
 * note-on before the first block and, if every block passes, a note-off after the last. The frame
 * counter persists across calls, so the test signal continues where the previous call stopped.
 */
#include "EditionRig.h"

#include <cmath>
#include <cstdio>

#include "module/QV_ProcessBlock.h"

namespace fuzz {

namespace {
// Frames per block, which is also the length of each of the four sample buffers.
constexpr int kFrames = 256;
}

const std::vector<EditionInfo>& editions()
{
    static const std::vector<EditionInfo> list = {
        {EQ_AudioMan::k_codeQVEQ, "QVEQ"},
        {EQ_AudioMan::k_codeRID9, "RID9"},
        {EQ_AudioMan::k_codeDEZE, "DEZE"},
    };
    return list;
}

// Only the DEZE code is treated as an instrument.
EditionRig::EditionRig(int32_t editionCode)
    : audio(std::make_unique<EQ_AudioMan>(editionCode)), inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames),
      instrument(editionCode == EQ_AudioMan::k_codeDEZE)
{
    audio->setHostName("FuzzHost");
    audio->setApiName("VST3");
    audio->initialize();
    qvSetSampleRate(audio->getProcessBlock(), 48000.0);
    audio->reset();
}

EditionRig::~EditionRig() = default;

bool EditionRig::renderFinite(int blocks, std::string& why)
{
    QV_ProcessBlock* pb = audio->getProcessBlock();
    if (instrument) {
        const uint8_t on[3] = {0x90, 60, 100};
        audio->receiveMidiBytes(on, 3, 3);
    }
    for (int b = 0; b < blocks; ++b) {
        for (int n = 0; n < kFrames; ++n) {
            const double t = static_cast<double>(frame + static_cast<uint64_t>(n)) / 48000.0;
            inL[static_cast<size_t>(n)] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 440.0 * t));
            inR[static_cast<size_t>(n)] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 3000.0 * t));
        }
        // Every channel pointer, side chains included, is cleared before the one stereo pair is
        // set, so no other channel keeps a pointer from an earlier block.
        for (int c = 0; c < k_maxHostChannels; ++c) pb->inputs[c] = pb->outputs[c] = pb->sideChains[c] = nullptr;
        pb->inputs[0] = inL.data();
        pb->inputs[1] = inR.data();
        pb->outputs[0] = outL.data();
        pb->outputs[1] = outR.data();
        pb->blockSize = kFrames;
        audio->processBlock();
        frame += kFrames;
        for (int n = 0; n < kFrames; ++n) {
            const float l = outL[static_cast<size_t>(n)], r = outR[static_cast<size_t>(n)];
            if (!std::isfinite(l) || !std::isfinite(r)) {
                char text[120];
                std::snprintf(text, sizeof(text), "output not finite in block %d frame %d: %g %g", b, n,
                              static_cast<double>(l), static_cast<double>(r));
                why = text;
                return false;
            }
        }
    }
    if (instrument) {
        const uint8_t off[3] = {0x80, 60, 0};
        audio->receiveMidiBytes(off, 3, 0);
    }
    return true;
}

std::string EditionRig::stateText()
{
    int32_t size = 0;
    const char* text = audio->getStateInfo(&size, 0, nullptr);
    // A null text or a non-positive size gives an empty string; the length comes from size, so no
    // terminator is needed and embedded zeros are kept.
    return text && size > 0 ? std::string(text, static_cast<size_t>(size)) : std::string();
}

} // namespace fuzz
