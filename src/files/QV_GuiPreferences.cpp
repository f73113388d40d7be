/*
 * Builds the definition records of the editor's own preferences: seven fixed records, and one
 * "DefaultSkin" record over the skin names a caller passes. Each record points at a value-name
 * table of 32-byte rows. The fixed records use the constant tables here and are built once, on
 * first use. The skin record uses a process-wide name array that every call refills. Name look-up
 * covers only the fixed records; findPreferenceValueIndex turns a value text into its row in any
 * record's table.
 */
#include "files/QV_GuiPreferences.h"

#include <cstring>

#include "core/QV_STD.h"

namespace {

constexpr char k_noYes[][32] = {"NO", "YES"};
constexpr char k_smoothing[][32] = {"OFF", "LIGHT", "SMOOTH"};
constexpr char k_gamma[][32] = {"brighter", "bright", "neutral", "dark", "darker"};
constexpr char k_uiSizes[][32] = {"70%",  "80%",  "90%",  "100%", "110%", "120%", "130%",
                                  "140%", "150%", "160%", "170%", "180%", "190%", "200%"};

// The row count of a value table, taken from its array type: k_gamma gives 5, k_uiSizes gives 14.
template <size_t N>
constexpr int32_t countOf(const char (&)[N][32])
{
    return static_cast<int32_t>(N);
}

QV_PreferenceDefinition makeDefinition(const char* section, const char* name, const char* defaultValue, int32_t type,
                                       const char (*values)[32], int32_t valueCount)
{
    QV_PreferenceDefinition d;
    // Zeroing first means every byte past the copied texts is zero, and so is any field that is
    // not set below.
    std::memset(&d, 0, sizeof(d));
    QV_STD::copyText(d.section, sizeof(d.section), section);
    QV_STD::copyText(d.name, sizeof(d.name), name);
    QV_STD::copyText(d.defaultValue, sizeof(d.defaultValue), defaultValue);
    d.id = 0;
    d.type = type;
    d.valueNames = values;
    d.valueCount = valueCount;
    return d;
}

struct FixedTable
{
    static constexpr int32_t k_count = 7;
    QV_PreferenceDefinition records[k_count];

    FixedTable()
        : records{
              makeDefinition(k_prefSectionAudio, k_prefBaseLatency, "YES", k_prefKindAudio, k_noYes, countOf(k_noYes)),
              makeDefinition(k_prefSectionAudio, k_prefSmoothMidi, "LIGHT", k_prefKindAudio, k_smoothing,
                             countOf(k_smoothing)),
              makeDefinition(k_prefSectionAllViews, k_prefGraphicsGamma, "neutral", k_prefKindGui, k_gamma,
                             countOf(k_gamma)),
              makeDefinition(k_prefSectionAll, k_prefMouseWheelRaster, "YES", k_prefKindGui, k_noYes, countOf(k_noYes)),
              makeDefinition(k_prefSectionAllViews, k_prefDefaultUISize, "100%", k_prefKindGui, k_uiSizes,
                             countOf(k_uiSizes)),
              makeDefinition(k_prefSectionAllViews, k_prefKeyControl, "NO", k_prefKindGui, k_noYes, countOf(k_noYes)),
              makeDefinition(k_prefSectionAllViews, k_prefTextAntialiasing, "YES", k_prefKindGui, k_noYes,
                             countOf(k_noYes)),
          }
    {}
};

const FixedTable& fixedTable()
{
    // A function-local static: it is built on the first call, and C++ makes that first build
    // happen once even across threads.
    static const FixedTable table;
    return table;
}

// The "DefaultSkin" record and the names it offers. Like the rest of the
// editor's process-wide tables it is only touched from GUI threads.
struct SkinTable
{
    char names[k_maxOfferedSkins][32] = {};
    QV_PreferenceDefinition record{};
    // Starts at -1, which no accepted count (two or more) equals, so the first call always builds
    // the record.
    int32_t builtFor = -1; // skin count the record was built for
};

SkinTable& skinTable()
{
    static SkinTable table;
    return table;
}

} // namespace

const QV_PreferenceDefinition* getFixedGuiPreferenceDefinitions(int32_t* count)
{
    if (count) *count = FixedTable::k_count;
    return fixedTable().records;
}

const QV_PreferenceDefinition* findGuiPreferenceDefinition(const char* name)
{
    if (!name) return nullptr;
    for (const QV_PreferenceDefinition& d : fixedTable().records)
        if (std::strcmp(d.name, name) == 0) return &d;
    return nullptr;
}

const QV_PreferenceDefinition* getDefaultSkinDefinition(const char* const* skinNames, int32_t count)
{
    if (!skinNames || count < 2) return nullptr;
    SkinTable& t = skinTable();
    // Caps the names offered at k_maxOfferedSkins: with 12 skins, offered is 10 and the last two
    // are dropped.
    const int32_t offered = count < k_maxOfferedSkins ? count : k_maxOfferedSkins;
    // Clears all rows, so that rows left from an earlier, longer list (say 5 names, then 3) hold
    // no old names.
    std::memset(t.names, 0, sizeof(t.names));
    for (int32_t i = 0; i < offered; ++i) QV_STD::copyText(t.names[i], sizeof(t.names[i]), skinNames[i]);
    // The record is rebuilt only when the count changes; its valueNames always points at t.names,
    // so only valueCount can go stale.
    if (t.builtFor != count) {
        t.record =
            makeDefinition(k_prefSectionAllViews, k_prefDefaultSkin, t.names[0], k_prefKindGui, t.names, offered);
        t.builtFor = count;
    }
    // The names were refilled: the default follows them, so that an editor
    // with other skins but the same count is not offered a stale default.
    QV_STD::copyText(t.record.defaultValue, sizeof(t.record.defaultValue), t.names[0]);
    return &t.record;
}

int32_t findPreferenceValueIndex(const QV_PreferenceDefinition* definition, const char* value)
{
    if (!definition || !value || !definition->valueNames) return -1;
    // An exact, case-sensitive match: "100%" in the "DefaultUISize" table gives 3, and "100 %"
    // gives -1.
    for (int32_t i = 0; i < definition->valueCount; ++i)
        if (std::strcmp(definition->valueNames[i], value) == 0) return i;
    return -1;
}
