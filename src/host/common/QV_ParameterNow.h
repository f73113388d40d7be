// Setting an engine value while the host renders nothing.
//
// A smoothed value moves to a new target in steps, one per rendered chunk,
// and only then do the modules' parameter blocks (which the editor's curves
// draw from) hold it. An instance the host keeps switched off gets no process
// call, so a value set there the ordinary way would stay a target forever:
// the wrappers set such values at once instead, on the thread that sets them
// (never the audio thread, which does not run then).
#pragma once

#include <cstdint>

class QV_AudioMan;

// Sets the engine parameter paramID to value as a host or editor set does
// (rounding, range, the modules told) and, for a smoothed parameter, without
// the ramp: value, target and parameter block all hold it when this returns.
void qvSetParameterNow(QV_AudioMan* engine, int32_t paramID, float value);

// Ends the engine's running smoothing ramps at their targets, so that what is
// drawn from the engine (the filter curve) shows the values set. The wrappers
// call it when the host switches the instance off (VST2 suspend, VST3
// setProcessing(false) or setActive(false)): an edit that arrived in the last
// rendered blocks would otherwise stay part-way for as long as it is off.
// Any thread: on the audio thread (some hosts stop processing there) it never
// waits for the parameter manager.
void qvEndParameterRamps(QV_AudioMan* engine);
