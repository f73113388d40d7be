/*
 * Holds the edition records as constant data in two forms: the wrappers' full records, and the
 * engine's PlugDef records built from them. Each table ends with the record whose edition code is
 * 0, and lookups walk up to that record.
 */
#include "host/common/QV_PlugDef.h"

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"

namespace {

constexpr QV_PlugDefRecord k_table[k_plugDefCount + 1] = {
    {9, k_plugCodeQVEQ, 2, "Vellumcrest", k_manufacturerCode, "tessik", 1, 2, 1, 690, 464},
    {0, k_plugCodeDEZE, 2, "VellumcrestKT", k_manufacturerCode, "tessik", 0, 2, 1, 728, 470},
    {5, k_plugCodeRID9, 2, "VellumcrestR9", k_manufacturerCode, "tessik", 1, 2, 1, 700, 358},
    {0, 0, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0},
};

constexpr PlugDef engineRecord(const QV_PlugDefRecord& r) { return PlugDef{r.categoryType, r.editionCode, r.name, {}}; }

// Built at compile time from the same records, so the two tables always agree in order and count.
constexpr PlugDef k_engineTable[k_plugDefCount + 1] = {
    engineRecord(k_table[0]),
    engineRecord(k_table[1]),
    engineRecord(k_table[2]),
    engineRecord(k_table[3]),
};

} // namespace

const QV_PlugDefRecord* qvPlugDefTable() { return k_table; }

const QV_PlugDefRecord* qvFindPlugDef(int32_t editionCode)
{
    // Code 0 marks the end record, so it never matches an edition.
    if (editionCode == 0) return nullptr;
    for (const QV_PlugDefRecord* r = k_table; r->editionCode != 0; ++r)
        if (r->editionCode == editionCode) return r;
    return nullptr;
}

const PlugDef* qvEnginePlugDefs() { return k_engineTable; }

void qvInstallPlugDefs() { QV_AudioMan::setPlugDefTable(k_engineTable); }

QV_EXPORT const char* getPlugName(int32_t index)
{
    QV_STD::debugPrint("getPlugName %d", index);
    // Index k_plugDefCount is accepted and yields the end record's null name.
    if (index < 0 || index > k_plugDefCount) return nullptr;
    return k_table[index].name;
}

QV_EXPORT int32_t getBuildNo() { return k_buildNo; }
