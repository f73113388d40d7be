#include "params/QV_PresetOrigin.h"

#include "platform/os/QV_OsFiles.h"

#include <string_view>

namespace QV_PresetOrigin {

namespace {

// An .fxp program's text follows its fixed header, whose last bytes are the
// text's size: any byte may stand before the text.
constexpr size_t k_fxpHeaderBytes = 60;

// Whether at begins a line: only spaces and tabs stand between it and the
// start of the range or of the text behind a binary header, a line break,
// or a byte that no text line holds (a binary header's last).
bool beginsLine(const char* bytes, size_t at, size_t textStart)
{
    while (at > 0 && at != textStart && (bytes[at - 1] == ' ' || bytes[at - 1] == '\t')) --at;
    if (at == 0 || at == textStart) return true;
    const unsigned char before = static_cast<unsigned char>(bytes[at - 1]);
    return before == '\n' || before == '\r' || before < ' ';
}

// The first "#QV=" at or after from that begins a line.
size_t findHeaderLine(std::string_view text, size_t from, size_t textStart)
{
    for (size_t at = text.find("#QV=", from); at != std::string_view::npos; at = text.find("#QV=", at + 1))
        if (beginsLine(text.data(), at, textStart)) return at;
    return std::string_view::npos;
}

} // namespace

bool findProduct(const char* bytes, size_t size, char (&name)[k_nameCapacity])
{
    name[0] = 0;
    if (!bytes || size == 0) return false;
    const std::string_view text(bytes, size);
    // Only a line that begins with "#QV=" names the product: a text that
    // merely mentions it is no preset.
    const size_t textStart = size >= k_fxpHeaderBytes && text.substr(0, 4) == "CcnK" ? k_fxpHeaderBytes : 0;
    size_t at = findHeaderLine(text, 0, textStart);
    const size_t meta = text.find("/*@meta");
    // The meta block's texts are the user's: a "#QV=" in them names nothing.
    // Its texts never hold "*/" (the writer breaks it up), so the first one
    // closes the block.
    if (meta != std::string_view::npos && (at == std::string_view::npos || meta < at)) {
        const size_t close = text.find("*/", meta);
        if (close == std::string_view::npos) return false;
        at = findHeaderLine(text, close + 2, textStart);
    }
    if (at == std::string_view::npos) return false;
    size_t n = 0;
    size_t p = at + 4;
    while (p < size && static_cast<unsigned char>(bytes[p]) >= ' ' && n + 1 < k_nameCapacity) name[n++] = bytes[p++];
    // A name that runs into the end of the range may go on beyond it.
    if (p == size && n + 1 < k_nameCapacity) n = 0;
    name[n] = 0;
    return n > 0;
}

bool readHead(const std::string& path, std::vector<char>& head, int32_t* openError)
{
    constexpr size_t k_longestHead = 16 * k_headBytes;
    head.clear();
    int handle = QV_OsFiles::kInvalidHandle;
    const QV_OsFiles::FileErr err = QV_OsFiles::openExisting(path, 1, false, handle);
    if (openError) *openError = err;
    if (err != QV_OsFiles::kOk) return false;
    head.resize(k_headBytes);
    size_t got = 0;
    QV_OsFiles::readBytes(handle, head.data(), head.size(), got);
    char found[k_nameCapacity];
    if (got == head.size() && !findProduct(head.data(), got, found)) {
        head.resize(k_longestHead);
        size_t more = 0;
        QV_OsFiles::readBytes(handle, head.data() + got, head.size() - got, more);
        got += more;
    }
    QV_OsFiles::closeHandle(handle);
    head.resize(got);
    return true;
}

} // namespace QV_PresetOrigin
