// File URIs of the desktop's drag and drop (text/uri-list): reading dropped
// ones, which are outside input, and writing ours.
//
// A dropped URI is taken only when it is a file:// URI naming this host (no
// host, "localhost" or this machine's name), its percent-encoding is well
// formed, and the path it decodes to is absolute, holds no NUL, no ".."
// component, no query or fragment, and is at most 4096 bytes long. Every
// refusal is logged with its reason.
#pragma once

#include <string>
#include <vector>

namespace QV_FileUri {

constexpr size_t k_maxPathBytes = 4096;

// The native path of a file URI; false with the reason when it is refused.
bool toPath(const std::string& uri, const std::string& hostName, std::string& path, std::string& reason);
// The URIs of a text/uri-list ("\r\n" or "\n" lines; "#" comments and blank
// lines skipped).
std::vector<std::string> splitUriList(const std::string& text);
// The regular files named by a dropped text/uri-list, in its order; each URI
// refused, and each path that is not a regular file, is logged and skipped.
std::vector<std::string> regularFiles(const std::string& uriList);
// "file://" and the path, percent-encoded where a URI needs it.
std::string fromPath(const std::string& path);
// This machine's host name ("" when unknown).
std::string localHostName();

} // namespace QV_FileUri
