/*
 * Fills parameter description records from plain values or table rows, copies them with added
 * flags or a new publish order, and converts between stored and shown values for parameters
 * flagged as doubled decibels.
 */
#include "module/params_Info.h"

#include <cstring>

#include "core/QV_STD.h"

namespace {

// Copies byte by byte up to and including the terminator, never more than
// capacity bytes; what lies behind the terminator is left as it was.
void copyName(char* target, const char* text, int capacity)
{
    // A null text leaves an empty name; only the first byte is written.
    if (!text) {
        target[0] = 0;
        return;
    }
    for (int i = 0; i < capacity; ++i) {
        target[i] = text[i];
        if (text[i] == 0) return;
    }
}

} // namespace

params_Info* initParamInfo(params_Info* record, const char* shortName, const char* name, int32_t type, float minValue,
                           float maxValue, float defaultValue)
{
    record->ParamID = 0;
    copyName(record->shortName, shortName, static_cast<int>(sizeof(record->shortName)));
    copyName(record->name, name, static_cast<int>(sizeof(record->name)));
    record->type = type;
    record->minValue = minValue;
    record->maxValue = maxValue;
    record->defaultValue = defaultValue;
    record->aux = 0.5f;
    record->flags = 0;
    record->moduleID = -1;
    record->moduleParamIndex = 0;
    record->publishedIndex = 0;
    record->publishOrder = 0;
    record->reserved = 0;
    return record;
}

params_Info* params_Info::withFlags(uint32_t addFlags, params_Info* destination)
{
    flags |= addFlags;
    // When destination is this record the change is made in place and nothing is copied.
    if (destination != this) std::memcpy(destination, this, sizeof(params_Info));
    return destination;
}

params_Info* params_Info::withPublishOrder(uint32_t order, params_Info* destination)
{
    publishOrder = order;
    if (destination != this) std::memcpy(destination, this, sizeof(params_Info));
    return destination;
}

params_Info* params_Info::copyTo(params_Info* destination) const
{
    // Checked before the copy, on this record's own flags and kind.
    if ((flags & k_modSource) && paramKind(type) != k_int)
        QV_STD::assertFailed("QuorvaneFrame/QV_Types", 77, "ModSources must be integers!");
    if (destination != this) std::memcpy(destination, this, sizeof(params_Info));
    return destination;
}

void fillParamTable(params_Info* out, const params_Row* rows, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        params_Info tmp;
        // Zeroing first makes the bytes behind each name's terminator zero, since initParamInfo
        // leaves them as they were.
        std::memset(&tmp, 0, sizeof tmp);
        initParamInfo(&tmp, rows[i].s, rows[i].n, rows[i].type, rows[i].lo, rows[i].hi, rows[i].def);
        // Copies the finished record into out[i] with the row's flags ORed over the 0 that
        // initParamInfo set.
        tmp.withFlags(rows[i].flags, &out[i]);
    }
}

double qvShownValue(const params_Info* info, double stored)
{
    // Example: a stored 12 is shown as 6; without the flag, or with a null info, the value passes
    // unchanged.
    return info && (info->flags & k_doubledDecibels) ? stored * 0.5 : stored;
}

double qvStoredValue(const params_Info* info, double shown)
{
    return info && (info->flags & k_doubledDecibels) ? shown * 2.0 : shown;
}
