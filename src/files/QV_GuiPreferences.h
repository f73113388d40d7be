// The editor's own preferences: their sections and names, the value tables
// the preferences menu offers, and the definition records the view manager
// lists. The records are process-wide and shared by every editor.
#pragma once

#include <cstdint>

#include "files/QV_PreferencesView.h"

// Sections.
inline constexpr const char* k_prefSectionAllViews = "AllViews";
inline constexpr const char* k_prefSectionAll = "All"; // "MouseWheel Raster" lives here, not in "AllViews"
inline constexpr const char* k_prefSectionAudio = "AudioPrefs";

// Names.
inline constexpr const char* k_prefDefaultSkin = "DefaultSkin";
inline constexpr const char* k_prefBaseLatency = "BaseLatencyBuffer16";
inline constexpr const char* k_prefSmoothMidi = "SmoothMidiCtrls";
inline constexpr const char* k_prefGraphicsGamma = "Graphics Gamma";
inline constexpr const char* k_prefMouseWheelRaster = "MouseWheel Raster";
inline constexpr const char* k_prefDefaultUISize = "DefaultUISize";
inline constexpr const char* k_prefKeyControl = "KeyControl";
inline constexpr const char* k_prefTextAntialiasing = "Text Antialiasing";

// Preference kinds (the store's "type").
enum : int32_t {
    k_prefKindGui = 1,
    k_prefKindSetupDefault = 2, // a DEFAULT line of a setup text
    k_prefKindAudio = 3,        // forwarded to the engine
};

// Gamma levels run 0 (brighter) to 4 (darker); 2 is neutral.
inline constexpr int32_t k_gammaLevels = 5;
inline constexpr int32_t k_gammaNeutral = 2;
// At most this many skins are offered under "DefaultSkin".
inline constexpr int32_t k_maxOfferedSkins = 10;

// The fixed records, in the order the view manager lists them after
// "DefaultSkin": "BaseLatencyBuffer16", "SmoothMidiCtrls", "Graphics Gamma",
// "MouseWheel Raster", "DefaultUISize", "KeyControl", "Text Antialiasing".
const QV_PreferenceDefinition* getFixedGuiPreferenceDefinitions(int32_t* count);

// The fixed record of that name, or null.
const QV_PreferenceDefinition* findGuiPreferenceDefinition(const char* name);

// The "DefaultSkin" record over the given skin names (the first ten are
// offered, the first is the default); null with fewer than two skins. The
// record and its name table are process-wide: the table is refilled on every
// call, so the pointer shows the names of the latest caller.
const QV_PreferenceDefinition* getDefaultSkinDefinition(const char* const* skinNames, int32_t count);

// Index of value among the record's value names, -1 when absent.
int32_t findPreferenceValueIndex(const QV_PreferenceDefinition* definition, const char* value);
