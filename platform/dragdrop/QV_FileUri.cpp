/*
 * Converts between native paths and the file URIs of text/uri-list. toPath checks a dropped URI in
 * a fixed order (scheme, host, absolute path, query or fragment, percent-encoding, NUL, length,
 * "..") and stops at the first failure with its reason. regularFiles runs every line from
 * splitUriList through toPath and then stat, logging each refusal. fromPath goes the other way,
 * escaping every byte outside a small unreserved set.
 */
#include "platform/dragdrop/QV_FileUri.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/os/QV_Os.h"

namespace {

// Answers -1 for any character that is not a hex digit, which the decoder treats as broken
// encoding.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The URI as a log shows it: at most 200 bytes, control characters as '?'.
std::string shown(const std::string& uri)
{
    // Keeps the first 200 bytes. A longer URI gets "..." so the log shows it was cut.
    std::string out = uri.substr(0, 200);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (uri.size() > 200) out += "...";
    return out;
}

void logRefusal(const std::string& uri, const std::string& reason)
{
    QV_Os::debugOutput(("dropped URI refused (" + reason + "): " + shown(uri) + "\n").c_str());
}

// Looks at each slash-separated component for exactly "..": "/a/../b" and "/a/.." are true,
// "/a/..b" and "/a/..." are false. The loop reaches start == size, so the last component is
// checked too.
bool hasDotDot(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // compare with a count of end - start and the literal ".." matches only a component of
        // exactly those two characters.
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

namespace QV_FileUri {

std::string localHostName()
{
    // The buffer is zeroed and gethostname gets one byte less than it, so the name is
    // NUL-terminated even when truncated.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool toPath(const std::string& uri, const std::string& hostName, std::string& path, std::string& reason)
{
    path.clear();
    // The scheme is matched without regard to case, so "FILE:" passes.
    if (uri.size() < 5 || strncasecmp(uri.c_str(), "file:", 5) != 0) {
        reason = "not a file URI";
        return false;
    }
    std::string rest = uri.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        // With an empty hostName, only an empty host or "localhost" passes.
        if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0 &&
            (hostName.empty() || strcasecmp(host.c_str(), hostName.c_str()) != 0)) {
            reason = "names another host";
            return false;
        }
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    // A URI with no authority, such as "file:/etc/hosts", passes here with rest as its path.
    if (rest.empty() || rest[0] != '/') {
        reason = "not an absolute path";
        return false;
    }
    // The test runs before decoding, so "%3F" passes and decodes to a literal '?'.
    if (rest.find_first_of("?#") != std::string::npos) {
        reason = "has a query or fragment";
        return false;
    }
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        // Two characters must follow '%': "%41" becomes 'A', while "%4" at the end, or "%G1", is
        // refused.
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low < 0) {
            reason = "broken percent-encoding";
            return false;
        }
        decoded += char(high * 16 + low);
        i += 2;
    }
    // Only "%00" can put a NUL into the decoded path.
    if (decoded.find('\0') != std::string::npos) {
        reason = "the path holds a NUL";
        return false;
    }
    // The limit applies to the decoded bytes, not to the encoded URI.
    if (decoded.size() > k_maxPathBytes) {
        reason = "the path is longer than 4096 bytes";
        return false;
    }
    // Checked after decoding, so "%2E%2E" is caught as well.
    if (hasDotDot(decoded)) {
        reason = "the path climbs with ..";
        return false;
    }
    path = decoded;
    return true;
}

std::vector<std::string> splitUriList(const std::string& text)
{
    std::vector<std::string> uris;
    size_t start = 0;
    // A last line without a newline is still taken. Each CR before the LF is stripped.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only lines that begin with '#' count as comments; a line of spaces is passed on as a
        // URI.
        if (!line.empty() && line[0] != '#') uris.push_back(line);
        start = end + 1;
    }
    return uris;
}

std::vector<std::string> regularFiles(const std::string& uriList)
{
    std::vector<std::string> files;
    const std::string host = localHostName();
    for (const std::string& uri : splitUriList(uriList)) {
        std::string path, reason;
        if (!toPath(uri, host, path, reason)) {
            logRefusal(uri, reason);
            continue;
        }
        struct stat st
        {};
        // stat follows links, so a link to a regular file is taken, and the link's own path is
        // kept.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            logRefusal(uri, "not a regular file");
            continue;
        }
        files.push_back(path);
    }
    return files;
}

std::string fromPath(const std::string& path)
{
    static const char* k_hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Anything else is escaped byte by byte: a space gives "%20", and the UTF-8 bytes C3 A9
        // give "%C3%A9".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            // The upper four bits first, then the lower four, as two capital hex digits.
            uri += k_hex[c >> 4];
            uri += k_hex[c & 15];
        }
    }
    return uri;
}

} // namespace QV_FileUri
