// One edition engine as a host holds it: initialised, at 48 kHz, and
// rendered in 256-frame blocks with a test signal (the effects) or a played
// note (the instrument), so that the fuzz tests can check its output after
// every input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editions/EQ_AudioMan.h"

namespace fuzz {

struct EditionInfo
{
    int32_t code;
    const char* name;
};
// The three editions, in a fixed order.
const std::vector<EditionInfo>& editions();

class EditionRig
{
public:
    explicit EditionRig(int32_t editionCode);
    ~EditionRig();
    EditionRig(const EditionRig&) = delete;
    EditionRig& operator=(const EditionRig&) = delete;

    EQ_AudioMan& engine() { return *audio; }

    // Renders `blocks` blocks of 256 frames (the instrument plays a note in
    // the first). False, with the reason, when an output sample is not finite.
    bool renderFinite(int blocks, std::string& why);

    // The engine's state text (flag 0, no mark).
    std::string stateText();

private:
    std::unique_ptr<EQ_AudioMan> audio;
    std::vector<float> inL, inR, outL, outR;
    uint64_t frame = 0;
    bool instrument;
};

} // namespace fuzz
