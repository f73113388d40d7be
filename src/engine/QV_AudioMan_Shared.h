// Texts and small helpers that the engine's source files (QV_AudioMan*.cpp)
// share; not part of the engine's interface.
#pragma once

#include "core/QV_String.h"

namespace QV_AudioManShared {

inline constexpr const char* k_presetExtensions = "h2p,aupreset,vstpreset,fxp,fxb";
inline constexpr const char* k_defaultPluginName = "QV_Plugin";

// True when the path's extension is ext (case-insensitive).
inline bool extensionIs(const QV_String& path, const char* ext)
{
    QV_String e;
    return path.getExtension(e) && e.equalsIgnoreCase(QV_String(ext));
}

} // namespace QV_AudioManShared
