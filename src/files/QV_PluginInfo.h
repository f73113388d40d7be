// The plug-in identity record that each engine holds and broadcasts to its
// modules (message 1). Kept low in the tree because the preference store, the
// MIDI-assignment map and the modules all read names from it. The editor and
// the wrappers copy it whole, so its size is fixed (836 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

struct QV_PluginInfo
{
    char title[32];           // "QV_Plugin" until an edition names itself
    char makerCode[32];       // "tessik"
    char componentName[32];   // product folder name ("Vellumcrest")
    char pluginName[32];      // edition's plug-in name; the key of per-edition pools
    char moreText[21][32];    // further text fields, unused by the engine
    int32_t inputsDeclared;   // audio input buses the host integration declares
    int32_t outputsDeclared;  // audio output buses
    int32_t numChannels;      // internal channel count of the render paths
    int32_t reportedLatency;  // frames reported to the host
    bool inSong;              // set by the wrappers when a state belongs to a project load
    bool modulePrefixedNames; // host parameter names become "module:parameter"
    bool isInstrument;
    bool skinEditor; // the editor starts with its skin editor available
    int32_t version; // (major << 16) | (minor << 8) | patch
    // The MIDI-assignment table offers "octaves" and "semitone" besides
    // "normal", "integer" and "fine".
    bool extendedMidiModes;
    uint8_t reservedBytes[3];
    int32_t reserved[2];
};
static_assert(sizeof(QV_PluginInfo) == 836, "the identity record is copied whole as 836 bytes");
