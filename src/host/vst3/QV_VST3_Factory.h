// The library's one class factory for the component format and its export.
#pragma once

#include "host/common/QV_Exports.h"
#include "platform/vst3/QV_Vst3Component.h"

// The factory with one more reference for the caller; made on first use and
// again after its last release (it never dangles).
QV_EXPORT qvst3::IPluginFactory* GetPluginFactory();

namespace QV_VST3_Factory {
constexpr const char* k_vendor = "tessik";
constexpr const char* k_url = "https://tessik.example";
constexpr const char* k_email = "mailto:support@tessik.example";
constexpr const char* k_version = "1.4.1";
constexpr const char* k_sdkVersion = "VST 3.5.1";
// True while a factory object exists (tests).
bool exists();
} // namespace QV_VST3_Factory
