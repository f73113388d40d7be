// The description record of one parameter, the parameter kinds and the flag
// bits, plus the small helpers with which modules write their static tables.
//
// The record travels as raw bytes (in ParamID order) to an editor living in
// another process, so its layout is fixed and checked below.
#pragma once

#include <cstddef>
#include <cstdint>

// Parameter kinds (low byte of params_Info::type).
enum QV_ParamKind : int32_t {
    k_int = 0,
    k_float = 1,
    k_floatTable = 2,
    k_meter = 3,
    k_complex = 4,
    k_paramRef = 5,
};

// Whole type words of the complex sub-kinds (second byte of type).
enum QV_ComplexKind : int32_t {
    k_complexPlain = 0x004,
    k_complexBinary = 0x104,
    k_complexGrid = 0x504,
    k_complexText = 0x604,
};

// Flag bits of params_Info::flags.
enum QV_ParamFlags : uint32_t {
    k_fineSteps = 0x1,
    k_smoothed = 0x2,
    k_automatable = 0x4,
    k_assignable = 0x8,
    k_modSource = 0x10,
    k_notifyEditor = 0x20,
    k_editorModSourceHint = 0x40,
    k_notifyModule = 0x80,
    k_control = 0x100,
    k_wrapAround = 0x200,
    k_displayOnly = 0x400,
    k_locked = 0x800,
    k_uninterpreted1000 = 0x1000,
    k_editorRefreshHint = 0x2000,
    k_saveByName = 0x4000,
    k_fullStateSetting = 0x8000,
    k_sourceGroupMask = 0xF0000,
    k_defaultAltSource = 0x100000,
    k_altSourceList = 0x400000,
    k_defaultMarkedSource = 0x800000,
    k_pendingMark = 0x4000000,
    k_byteData = 0x8000000,
    k_editorUndoHint = 0x20000000,
    // The value is twice the level it applies in decibels (the equalisers'
    // output gain, taken over 40): stored and automated as it is, shown and
    // typed as the level it applies.
    k_doubledDecibels = 0x40000000,
};

constexpr int k_sourceGroupShift = 16;

// Kind of a type word (low byte).
constexpr int32_t paramKind(int32_t type) { return type & 0xFF; }

struct params_Info
{
    int32_t ParamID;
    char shortName[8];
    char name[60];
    int32_t type;
    float minValue;
    float maxValue; // complex: capacity of the data block in bytes
    float defaultValue;
    float aux;
    uint32_t flags;
    int32_t moduleID;
    int32_t moduleParamIndex;
    int32_t publishedIndex;
    uint32_t publishOrder;
    int32_t reserved;

    // ORs flags in and copies the whole record to destination.
    params_Info* withFlags(uint32_t addFlags, params_Info* destination);
    // Sets publishOrder and copies the record to destination.
    params_Info* withPublishOrder(uint32_t order, params_Info* destination);
    // Copies the record to destination. A k_modSource record whose kind is
    // not k_int raises the assertion "ModSources must be integers!" and
    // writes nothing.
    params_Info* copyTo(params_Info* destination) const;
};

static_assert(sizeof(params_Info) == 116, "params_Info is a 116-byte wire record");
static_assert(offsetof(params_Info, ParamID) == 0);
static_assert(offsetof(params_Info, shortName) == 4);
static_assert(offsetof(params_Info, name) == 12);
static_assert(offsetof(params_Info, type) == 72);
static_assert(offsetof(params_Info, minValue) == 76);
static_assert(offsetof(params_Info, maxValue) == 80);
static_assert(offsetof(params_Info, defaultValue) == 84);
static_assert(offsetof(params_Info, aux) == 88);
static_assert(offsetof(params_Info, flags) == 92);
static_assert(offsetof(params_Info, moduleID) == 96);
static_assert(offsetof(params_Info, moduleParamIndex) == 100);
static_assert(offsetof(params_Info, publishedIndex) == 104);
static_assert(offsetof(params_Info, publishOrder) == 108);
static_assert(offsetof(params_Info, reserved) == 112);

// Fills every field of record: names copied up to and including their
// terminator (at most 8 and 60 bytes; bytes after the terminator keep what
// the record held), ParamID 0, aux 0.5, flags 0, moduleID -1, the rest 0.
params_Info* initParamInfo(params_Info* record, const char* shortName, const char* name, int32_t type, float minValue,
                           float maxValue, float defaultValue);

// One row of a module's static parameter table: short name, name, kind,
// minimum, maximum, default and flags.
struct params_Row
{
    const char* s;
    const char* n;
    int32_t type;
    float lo, hi, def;
    uint32_t flags;
};

// Fills count records from rows: each record is initialised from its row and
// then given the row's flags.
void fillParamTable(params_Info* out, const params_Row* rows, int32_t count);

// What a user reads and types for a stored value, and back. Every text of a
// value (the editor's formatters and text entry, the hosts' strings, the
// render command) goes through these two, so that what is shown is what is
// applied while presets, states and automation keep the stored number.
double qvShownValue(const params_Info* info, double stored);
double qvStoredValue(const params_Info* info, double shown);
