#include "params/QV_PresetOrigin.h"

#include "platform/os/QV_OsFiles.h"

#include <string_view>

namespace QV_PresetOrigin {

bool findProduct(const char* bytes, size_t size, char (&name)[k_nameCapacity])
{
    name[0] = 0;
    if (!bytes || size == 0) return false;
    const std::string_view text(bytes, size);
    size_t at = text.find("#QV=");
    const size_t meta = text.find("/*@meta");
    // The meta block's texts are the user's: a "#QV=" in them names nothing.
    // Its texts never hold "*/" (the writer breaks it up), so the first one
    // closes the block.
    if (meta != std::string_view::npos && (at == std::string_view::npos || meta < at)) {
        const size_t close = text.find("*/", meta);
        if (close == std::string_view::npos) return false;
        at = text.find("#QV=", close + 2);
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
