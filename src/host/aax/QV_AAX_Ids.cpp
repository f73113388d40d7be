/*
 * Converts between a host parameter's published index and its text id. Writing prints the index as
 * unsigned hexadecimal; reading takes up to eight leading hexadecimal digits back into the same 32
 * bits.
 */
#include "host/aax/QV_AAX_Ids.h"

#include <cstdio>

#include "module/params_Info.h"

QV_AAX_IdText aaxParameterIdOf(int32_t publishedIndex)
{
    QV_AAX_IdText id{};
    std::snprintf(id.text, sizeof id.text, "%x", static_cast<uint32_t>(publishedIndex));
    return id;
}

QV_AAX_IdText aaxParameterId(const params_Info* record)
{
    return aaxParameterIdOf(record ? record->publishedIndex : 0);
}

int32_t readAaxParameterId(const char* text)
{
    if (!text) return 0;
    uint32_t value = 0;
    // Eight digits cover all 32 bits. For example, "1a" gives 26, and "ffffffff" comes back as -1.
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return static_cast<int32_t>(value);
}
