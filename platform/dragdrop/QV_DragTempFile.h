// The temporary MIDI file that an outgoing MIDI drag offers as a file, so a
// host or file manager can take it. It lives in a folder of this process's
// own (made with mode 0700 under $TMPDIR, else /tmp), never in the shared
// temporary folder itself: there, a name known in advance invites link and
// race tricks. The file is made anew for each drag (the old one unlinked,
// the new one created exclusively without following links); the folder goes
// when the library unloads.
#pragma once

#include <cstddef>
#include <string>

namespace QV_DragTempFile {

constexpr const char* k_fileName = "tessik_midi.mid";

// Writes the bytes to the file; path receives its full native path and
// written the bytes actually written. False (path empty) when the folder or
// the file cannot be made.
bool writeMidi(const void* data, size_t size, std::string& path, size_t& written);
// The private folder ("" while none exists).
std::string folder();
// Removes the file and the folder (done at unload; tests call it).
void removeFolder();

} // namespace QV_DragTempFile
