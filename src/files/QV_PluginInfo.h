// The plug-in identity record that each engine holds and broadcasts to its
// modules (message 1). Kept low in the tree because the preference store, the
// MIDI-assignment map and the modules all read names from it.
#pragma once

#include <cstdint>

struct QV_PluginInfo
{
    char title[32];          // "QV_Plugin" until an edition names itself
    char makerCode[32];      // "tessik"
    char componentName[32];  // product folder name ("Vellumcrest")
    char pluginName[32];     // edition's plug-in name; the key of per-edition pools
    int32_t inputsDeclared;  // audio input buses the host integration declares
    int32_t outputsDeclared; // audio output buses
    int32_t numChannels;     // internal channel count of the render paths
    int32_t reportedLatency; // frames reported to the host
    bool isInstrument;
    int32_t version;         // (major << 16) | (minor << 8) | patch
};
