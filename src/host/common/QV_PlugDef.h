// The plug-in definition table: one record per edition carried by this
// library, ended by a record whose name is null and whose edition code is 0.
// The table is constant data; every reader shares it without locking.
#pragma once

#include <cstdint>

#include "host/common/QV_Exports.h"
#include "params/QV_HostInterfaces.h"

// Four-character codes (editions, the manufacturer) keep the first character
// in the most significant byte.
constexpr int32_t qvPlugFourCC(const char (&text)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}

constexpr int32_t k_plugCodeQVEQ = qvPlugFourCC("QVEQ");
constexpr int32_t k_plugCodeRID9 = qvPlugFourCC("RID9");
constexpr int32_t k_plugCodeDEZE = qvPlugFourCC("DEZE");
constexpr int32_t k_manufacturerCode = qvPlugFourCC("Tksw");

// The build number that getBuildNo answers and that the exported process
// operations carry in their names.
constexpr int32_t k_buildNo = 3898;

// One edition. Fields that no operation reads (the constant 2s and 1) are kept
// so that the record says what the wrappers were built for.
struct QV_PlugDefRecord
{
    int32_t categoryType;     // 0 instrument; else the AAX category (5 equaliser, 9 none, ...)
    int32_t editionCode;      // 'QVEQ', 'DEZE', 'RID9'
    int32_t constantTwo;      // 2 in every record
    const char* name;         // the name hosts show; null in the end record
    int32_t manufacturerCode; // 'Tksw'
    const char* makerName;    // "tessik"
    int32_t sideChainKind;    // 2 would give the AAX stem formats a side-chain input
    int32_t constantTwoB;     // 2
    int32_t constantOne;      // 1
    int32_t editorWidth;
    int32_t editorHeight;
};

// The table: 'QVEQ', 'DEZE', 'RID9' and the end record (4 records).
const QV_PlugDefRecord* qvPlugDefTable();
constexpr int32_t k_plugDefCount = 3;

// The record of an edition code, or null.
const QV_PlugDefRecord* qvFindPlugDef(int32_t editionCode);

// The same table in the form the engine reads at initialisation (it learns
// there whether its edition is an instrument).
const PlugDef* qvEnginePlugDefs();

// Hands the table to the engine; cheap and idempotent, called by the module
// entry and before any wrapper creates an engine.
void qvInstallPlugDefs();

// Name of record index (0 to 2); null for the end record and any other index.
QV_EXPORT const char* getPlugName(int32_t index);

// The build number.
QV_EXPORT int32_t getBuildNo();
