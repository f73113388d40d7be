// How the library describes its effects to an AAX host (one effect per
// plug-in definition record, each with a mono and a stereo component, MIDI
// nodes, meters and the factories of its effect-parameters and editor
// objects), and the render callbacks of the two components.
#pragma once

#include <cstdint>

#include "host/common/QV_Exports.h"
#include "platform/aax/QV_AaxDescription.h"

// Describes every edition into the host's collection. Answers the first
// failure (0 when every effect was described).
qaax::Result GetEffectDescriptions(qaax::DescriptionCollection* collection);

// The render callbacks of the mono and the stereo component.
void qvAaxRenderMono(void* const* instancesBegin, void* const* instancesEnd);
void qvAaxRenderStereo(void* const* instancesBegin, void* const* instancesEnd);

// The effect-parameters factory of a definition record (0 to 15); any other
// number logs and answers record 0's.
qaax::EffectParametersFactory qvAaxParametersFactory(int32_t record);

// The editor factory (defined with the editor).
qaax::EffectGUI* createAAXEffectGUI();

// The registration entry: the host passes its description collection.
QV_EXPORT qaax::Result ACFRegisterPlugin(qaax::DescriptionCollection* collection);
