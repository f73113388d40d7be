#include "editions/EQ_WireTexts.h"

#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"

namespace {

constexpr int32_t k_maxColourEntries = 128;

} // namespace

EQ_WireTexts::EQ_WireTexts(QV_ModuleOwner* owner_, int32_t sockets) : QV_AudioObject(owner_, "Wire: WireTexts")
{
    setupCounts(k_moduleMeta, 2, 0, 0, 0);
    sockets = std::max(sockets, 1);
    // "abc>xyz:" per chained socket; "abc>n:" per colour entry, with room for
    // a colour written by an older map as two digits.
    const int32_t sizes[2] = {8 * sockets + 1, 7 * std::min(sockets, k_maxColourEntries) + 1};
    initParamInfo(&records[k_paramSequence], "WSeq", "WireSequence", k_complexText, 0.0f, float(sizes[0]), 0.0f);
    initParamInfo(&records[k_paramColours], "WCol", "WireColorMap", k_complexText, 0.0f, float(sizes[1]), 0.0f);
    for (int32_t i = 0; i < 2; ++i) {
        // Stored as bytes: a text never changes with the machine's byte order.
        records[i].flags = k_byteData;
        texts[i] = static_cast<char*>(QV_MALLOC(size_t(sizes[i]), 16));
        if (texts[i]) std::memset(texts[i], 0, size_t(sizes[i]));
    }
}

EQ_WireTexts::~EQ_WireTexts()
{
    for (char*& t : texts) {
        if (t) QV_FREE(t);
        t = nullptr;
    }
}

const params_Info* EQ_WireTexts::getParameterInfo(int32_t local)
{
    if (local < 0 || local > 1) return nullptr;
    return &records[local];
}

void* EQ_WireTexts::getParameterPointer(int32_t local)
{
    if (local < 0 || local > 1) return nullptr;
    return texts[local];
}

const char* EQ_WireTexts::text(int32_t local) const { return local >= 0 && local <= 1 ? texts[local] : nullptr; }
