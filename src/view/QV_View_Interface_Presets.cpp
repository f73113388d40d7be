// The preset half of the editor interface: the program record exported as
// ".fxp" and the bounds-checked reading of ".fxp" and ".vstpreset" files.
#include <climits>
#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "params/ModulePresetList.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_fxpHeaderSize = 60;

void putBigEndian(char* p, uint32_t v)
{
    p[0] = static_cast<char>((v >> 24) & 0xFF);
    p[1] = static_cast<char>((v >> 16) & 0xFF);
    p[2] = static_cast<char>((v >> 8) & 0xFF);
    p[3] = static_cast<char>(v & 0xFF);
}

uint32_t getBigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

int64_t getLittle64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

int32_t getLittle32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

} // namespace

char* QV_View_Interface::makeFxpPreset(QV_File*, int32_t* size)
{
    if (size) *size = 0;
    QV_AudioMan* engine = getAudioMan();
    if (!engine) return nullptr;
    int32_t length = 0;
    const char* state = engine->getStateInfo(&length, 1, nullptr);
    if (!state || length <= 0 || length > INT32_MAX - k_fxpHeaderSize) return nullptr;

    char* record = static_cast<char*>(QV_MALLOC(static_cast<size_t>(length) + k_fxpHeaderSize, 1));
    std::memset(record, 0, k_fxpHeaderSize);
    std::memcpy(record + 0, "CcnK", 4);
    putBigEndian(record + 4, static_cast<uint32_t>(length + k_fxpHeaderSize - 8));
    std::memcpy(record + 8, "FPCh", 4);
    putBigEndian(record + 12, 1);
    putBigEndian(record + 16, static_cast<uint32_t>(engine->getEditionCode()));
    putBigEndian(record + 20, 1);
    putBigEndian(record + 24, static_cast<uint32_t>(getNumParameters(true)));
    const char* name = getCurrentPresetName(nullptr);
    if (!name || !*name) name = "init";
    std::strncpy(record + 28, name, 27); // byte 55 stays 0
    putBigEndian(record + 56, static_cast<uint32_t>(length));
    std::memcpy(record + k_fxpHeaderSize, state, static_cast<size_t>(length));
    if (size) *size = length + k_fxpHeaderSize;
    return record;
}

bool QV_View_Interface::fxpStateRange(const uint8_t* data, int64_t size, int64_t* offset, int64_t* length)
{
    if (!data || size < k_fxpHeaderSize) {
        QV_STD::debugPrint("preset file refused: an .fxp of %d bytes is shorter than its header",
                           static_cast<int32_t>(size));
        return false;
    }
    if (size > k_maxPresetFileSize) {
        QV_STD::debugPrint("preset file refused: larger than %d bytes", static_cast<int32_t>(k_maxPresetFileSize));
        return false;
    }
    if (std::memcmp(data, "CcnK", 4) != 0) {
        QV_STD::debugPrint("preset file refused: not an .fxp program");
        return false;
    }
    *offset = k_fxpHeaderSize;
    *length = size - k_fxpHeaderSize;
    // A chunk size that fits the file is honoured; a larger one is not trusted.
    const int64_t declared = getBigEndian(data + 56);
    if (declared < *length) *length = declared;
    return true;
}

bool QV_View_Interface::vstPresetStateRange(const uint8_t* data, int64_t size, int64_t* offset, int64_t* length)
{
    constexpr int64_t k_header = 48;
    if (!data || size < k_header || std::memcmp(data, "VST3", 4) != 0) {
        QV_STD::debugPrint("preset file refused: not a .vstpreset");
        return false;
    }
    if (size > k_maxPresetFileSize) {
        QV_STD::debugPrint("preset file refused: larger than %d bytes", static_cast<int32_t>(k_maxPresetFileSize));
        return false;
    }
    const int64_t list = getLittle64(data + 40);
    if (list < k_header || list > size - 8 || std::memcmp(data + list, "List", 4) != 0) {
        QV_STD::debugPrint("preset file refused: the .vstpreset chunk list lies outside the file");
        return false;
    }
    const int32_t count = getLittle32(data + list + 4);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t entry = list + 8 + int64_t(i) * 20;
        if (entry < 0 || entry > size - 20) break;
        if (std::memcmp(data + entry, "Comp", 4) != 0) continue;
        const int64_t at = getLittle64(data + entry + 4);
        const int64_t bytes = getLittle64(data + entry + 12);
        if (at < 0 || bytes < 0 || at > size || bytes > size - at) break;
        const int64_t skip = (bytes >= 4 && std::memcmp(data + at, "VstW", 4) == 0) ? 176 : 4;
        if (bytes < skip) break;
        *offset = at + skip;
        *length = bytes - skip;
        return true;
    }
    QV_STD::debugPrint("preset file refused: the .vstpreset component chunk lies outside the file");
    return false;
}
