// Which product saved a state text or preset file. The writer puts the
// saving plug-in's name on a "#QV=" line after the optional caller header
// and meta block; the editions of this plug-in share one presets folder, so
// this line is what tells their presets apart. Reading it needs only the
// head of a file, not its whole text.
#pragma once

#include <cstddef>

namespace QV_PresetOrigin {

// 35 characters of the name and the terminating zero, as the reader takes them.
constexpr size_t k_nameCapacity = 36;
// Bytes of a file's head that hold the "#QV=" line unless a long meta block
// comes before it.
constexpr size_t k_headBytes = 4096;

// The value of the first "#QV=" line outside the meta block within the size
// bytes (a preset file's binary header may come first). False, with an empty
// name, when there is none or the range ends inside the meta block or the
// name.
bool findProduct(const char* bytes, size_t size, char (&name)[k_nameCapacity]);

} // namespace QV_PresetOrigin
