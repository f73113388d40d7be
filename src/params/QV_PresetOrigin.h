// Which product saved a state text or preset file. The writer puts the
// saving plug-in's name on a "#QV=" line after the optional caller header
// and meta block; the editions of this plug-in share one presets folder, so
// this line is what tells their presets apart. Reading it needs only the
// head of a file, not its whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QV_PresetOrigin {

// 35 characters of the name and the terminating zero, as the reader takes them.
constexpr size_t k_nameCapacity = 36;
// Bytes of a file's head that hold the "#QV=" line unless a long meta block
// comes before it.
constexpr size_t k_headBytes = 4096;

// The value of the first "#QV=" line outside the meta block within the size
// bytes: "#QV=" counts only where it begins a line (spaces and tabs may come
// first), never inside one. A preset file's binary header may come first;
// its text begins a line. False, with an empty name, when there is none or
// the range ends inside the meta block or the name.
bool findProduct(const char* bytes, size_t size, char (&name)[k_nameCapacity]);

// Reads the head of a file into head: its first k_headBytes, and up to
// sixteen times as many when those are full and hold no "#QV=" line (a long
// meta block comes first). Only regular files are opened, without waiting.
// False when the file cannot be opened, with the file layer's error code in
// openError when given.
bool readHead(const std::string& path, std::vector<char>& head, int32_t* openError = nullptr);

} // namespace QV_PresetOrigin
