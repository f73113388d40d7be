// A host's calls on an engine it holds: started at a sample rate, then one
// stereo render call at a time, with the host's tempo and a transport
// standing at the song's start. Header-only: needs qv_engine.
#pragma once

#include <cstdint>

#include "engine/QV_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_ProcessBlock.h"

namespace qv_test {

inline void startHostEngine(QV_AudioMan& engine, double sampleRate)
{
    qvSetSampleRate(engine.getProcessBlock(), sampleRate);
    engine.reset();
}

// One host call of frames frames; every pointer holds at least that many.
inline void renderHostBlock(QV_AudioMan& engine, const float* inL, const float* inR, float* outL, float* outR,
                            int32_t frames, double tempo)
{
    QV_ProcessBlock* pb = engine.getProcessBlock();
    pb->blockSize = frames;
    pb->tempo = tempo;
    pb->quartersPerBar = 4.0f;
    setCurrentQuarter(pb, 0.0, 0.0);
    for (int c = 0; c < k_maxHostChannels; ++c) pb->inputs[c] = pb->outputs[c] = pb->sideChains[c] = nullptr;
    pb->inputs[0] = const_cast<float*>(inL);
    pb->inputs[1] = const_cast<float*>(inR);
    pb->outputs[0] = outL;
    pb->outputs[1] = outR;
    engine.processBlock();
}

} // namespace qv_test
