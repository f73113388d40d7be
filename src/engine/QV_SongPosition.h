// Musical transport of the render paths: the host's position once per host
// call, then the engine's own position advanced chunk by chunk, the bar-start
// flag and the swing warp that tempo-synced modules read from the process block.
#pragma once

#include <cstdint>

#include "module/QV_ProcessBlock.h"

// Takes the host's position and bar position (both in quarters) at the start
// of a host call. A position equal to the last one leaves the engine on its
// own advancing position. Answers the number of bar steps taken backwards to
// reach the bar that holds the position.
int32_t setCurrentQuarter(QV_ProcessBlock* pb, double hostPosition, double hostBar);

// The bar start the first chunk of a render call watches for.
double qvNextBarStart(const QV_ProcessBlock* pb);

// What one chunk's transport step decided; applied after the chunk rendered.
struct QV_TransportStep
{
    double newPosition;  // song position after the chunk
    double swungAdvance; // advance of the swung position
};

// Before a chunk of `frames` frames renders: tempo check, bar-start flag and
// swing for the chunk. nextBar moves on by a bar when the chunk reaches it.
QV_TransportStep qvTransportBegin(QV_ProcessBlock* pb, int32_t frames, double& nextBar);

// After the chunk rendered: the song and swung positions take their new values.
void qvTransportEnd(QV_ProcessBlock* pb, const QV_TransportStep& step);

// Restarts the swing cycle at the current song position (trigger mode only).
void qvRestartSwing(QV_ProcessBlock* pb);
