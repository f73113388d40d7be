// The images qv_skinart draws, kept in memory until all are drawn: every file
// they replace is checked before the first is written, so that an image the
// user may not replace (a read-only file in a writable folder) stops the run
// with the skins as they were, not after the other images were rewritten.
#pragma once

#include <string>

class QV_AGG_Context;

// Encodes the picture drawn in c as the image for path; false, told on
// standard error, when it cannot be encoded.
bool keepSkinImage(const QV_AGG_Context& c, const std::string& path);

// Checks the file of every kept image, each failure told with its reason
// (an existing file is replaced only when it is a PNG image or empty);
// when all may be replaced, writes them, each replaced only when whole, and
// prints each path written. A failure that would repeat for every image that
// follows (a full disk, a quota, a read-only file system) is told once and
// ends the writing. True when every image was written.
bool writeSkinImages();
