/*
 * Adapts presets from another product to this engine. renameModule rewrites a module name in place
 * and remembers where that module's alias section starts. renameParameter then looks names up only
 * inside that section. After the preset is applied, applyRules reads each targeted value,
 * recomputes it and writes it back through the engine. The tables are only pointed to, so they
 * must outlive the adapter.
 */
#include "params/QV_PresetAdapter.h"

#include <cstring>

#include "core/QV_STD.h"
#include "module/QV_ModuleOwner.h"
#include "module/params_Info.h"
#include "params/QV_IParameterProvider.h"

namespace {

// Short names live in 8-byte fields that are not terminated when full.
bool sameShortName(const char* field, const char* text)
{
    // strncmp has already compared the text's terminator with the field, so a shorter text matches
    // only a field ending right there. A text of 8 or more bytes matches on its first 8.
    return std::strncmp(field, text, 8) == 0 && (std::strlen(text) >= 8 || field[std::strlen(text)] == '\0');
}

// A short-name field as a terminated text.
struct ShortName
{
    // Copies all 8 bytes and terminates at index 8, so a full field such as "WPDpt" padded or not
    // always prints safely.
    explicit ShortName(const char* field)
    {
        std::memcpy(text, field, 8);
        text[8] = '\0';
    }
    char text[9];
};

} // namespace

QV_PresetAdapter::QV_PresetAdapter(QV_ModuleOwner* owner, QV_IParameterProvider* provider, uint32_t formatCode,
                                   const char* name)
    : engine(owner), parameters(provider), code(formatCode)
{
    // Zeroing first and copying at most 35 bytes keeps the name terminated; longer names are cut
    // to 35.
    std::memset(productName, 0, sizeof(productName));
    if (name) std::strncpy(productName, name, sizeof(productName) - 1);
}

QV_PresetAdapter::~QV_PresetAdapter() = default;

void QV_PresetAdapter::setModuleRenames(const QV_AdapterNamePair* table, int32_t count)
{
    moduleRenames = table;
    // A null table forces the count to 0, so the loops never index it.
    numModuleRenames = table ? count : 0;
}

void QV_PresetAdapter::setParameterAliases(const QV_AdapterNamePair* table, int32_t count)
{
    parameterAliases = table;
    numParameterAliases = table ? count : 0;
}

void QV_PresetAdapter::setRules(const QV_AdapterRule* table, int32_t count)
{
    rules = table;
    numRules = table ? count : 0;
}

bool QV_PresetAdapter::renameModule(char* moduleName)
{
    if (!moduleName) return false;
    for (int32_t i = 0; i < numModuleRenames; ++i) {
        const QV_AdapterNamePair& pair = moduleRenames[i];
        // Only the first matching rename applies.
        if (!sameShortName(pair.oldName, moduleName)) continue;
        const ShortName oldName(pair.oldName), newName(pair.newName);
        // Copies the new name with its terminator, at most 9 bytes.
        std::memcpy(moduleName, newName.text, std::strlen(newName.text) + 1);
        QV_STD::debugPrint("renamed %s into %s\n", oldName.text, newName.text);
        break;
    }
    for (int32_t i = 0; i < numParameterAliases; ++i) {
        const QV_AdapterNamePair& pair = parameterAliases[i];
        // The section is looked up under the new name: with the Marrowfen tables, "VCF0" becomes
        // "VCF1", which finds the marker at index 0 and sets aliasStart to 1. On failure
        // aliasStart keeps its earlier value.
        if (sameShortName(pair.oldName, k_sectionMarker) && sameShortName(pair.newName, moduleName)) {
            aliasStart = i + 1;
            QV_STD::debugPrint("Module %s has Parameter aliases starting at %X\n", moduleName, aliasStart);
            return true;
        }
    }
    return false;
}

const char* QV_PresetAdapter::renameParameter(const char* parameterName)
{
    if (!parameterName) return parameterName;
    // Scans from the section's first alias up to the next marker or the table's end.
    for (int32_t i = aliasStart; i >= 0 && i < numParameterAliases; ++i) {
        const QV_AdapterNamePair& pair = parameterAliases[i];
        if (sameShortName(pair.oldName, k_sectionMarker)) break;
        if (!sameShortName(pair.oldName, parameterName)) continue;
        // The new name is a terminated text of the static table unless it
        // fills its field; then the field itself cannot be handed out.
        if (std::memchr(pair.newName, '\0', sizeof(pair.newName)) == nullptr) {
            QV_STD::debugPrint("alias of %s has no terminated name, not used\n", parameterName);
            return parameterName;
        }
        QV_STD::debugPrint("renamed %s into %s\n", parameterName, pair.newName);
        // With the Marrowfen tables and aliasStart 1, "AFM" returns "QMod".
        return pair.newName;
    }
    return parameterName;
}

float QV_PresetAdapter::applyRule(int32_t kind, float factor, float offset, float v)
{
    switch (kind) {
    case 0: return v * factor;
    case 1: return v * factor + offset;
    // Scales the distance from offset. Sym1 (factor 0.5, offset 50) turns 80 into (80 - 50) * 0.5
    // + 50 = 65.
    case 2: return (v - offset) * factor + offset;
    case 3: return v + factor;
    case 4: return factor;
    default: return v;
    }
}

const params_Info* QV_PresetAdapter::findParameter(const char* module, const char* parameter) const
{
    if (!parameters || !module || !parameter) return nullptr;
    // Parameters carry only a module index, so the module name is resolved first. A linear scan
    // over every parameter then matches that index and the short name.
    const QV_ModuleEntry* entry = parameters->findModuleEntry(module);
    if (!entry) return nullptr;
    const int32_t count = parameters->getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        const params_Info* info = parameters->getParameterInfo(i, false);
        if (info && info->moduleID == entry->moduleIndex && sameShortName(info->shortName, parameter)) return info;
    }
    return nullptr;
}

void QV_PresetAdapter::applyRules()
{
    if (!engine || !parameters) return;
    for (int32_t i = 0; i < numRules; ++i) {
        const QV_AdapterRule& rule = rules[i];
        const ShortName module(rule.module), parameter(rule.parameter);
        const params_Info* info = findParameter(module.text, parameter.text);
        // Rules whose module or parameter this engine lacks are skipped silently.
        if (!info) continue;
        QV_STD::debugPrint("QV_PresetAdapter::applyRules() %s %s", module.text, info->name);
        const float current = engine->getParameterValue(info->ParamID, false);
        QV_STD::debugPrint("current value: %f", static_cast<double>(current));
        // Each rule sees the value left by earlier rules for the same parameter, since it rereads
        // the engine.
        const float next = applyRule(rule.kind, rule.factor, rule.offset, current);
        QV_STD::debugPrint("new value: %f", static_cast<double>(next));
        engine->setParameter(info->ParamID, next, false);
    }
}

bool QV_PresetAdapter::hasDefaults() { return true; }

void QV_PresetAdapter::begin() {}

void QV_PresetAdapter::setVersion(int32_t presetVersion) { version = presetVersion; }

// ---------------------------------------------------------------------------
// The instrument's adapter for "Marrowfen" presets.
// ---------------------------------------------------------------------------

namespace {

constexpr QV_AdapterNamePair k_marrowfenModules[] = {
    {"VCF0", "VCF1"},
    {"OSC1", "OSCs"},
};

constexpr QV_AdapterNamePair k_marrowfenAliases[] = {
    {"#cm", "VCF1"},
    {"AFM", "QMod"},
};

constexpr QV_AdapterRule k_marrowfenRules[] = {
    {"VCC", "#EQ1", 4, 0.0f, 0.0f},   {"OSCs", "Vol2", 4, 0.0f, 0.0f}, {"OSCs", "Sym1", 2, 0.5f, 50.0f},
    {"OSCs", "WPDpt", 0, 0.5f, 0.0f}, {"VCF1", "Typ", 3, 3.0f, 0.0f},
};

// Packs the four characters with the first in the top byte.
constexpr uint32_t k_codeMarr = (uint32_t('M') << 24) | (uint32_t('a') << 16) | (uint32_t('r') << 8) | uint32_t('r');

} // namespace

QV_PresetAdapter* QV_PresetAdapter::createMarrowfen(QV_ModuleOwner* owner, QV_IParameterProvider* provider)
{
    QV_PresetAdapter* adapter = new QV_PresetAdapter(owner, provider, k_codeMarr, "Marrowfen");
    // The counts must match the arrays' lengths: 2, 2 and 5 entries.
    adapter->setModuleRenames(k_marrowfenModules, 2);
    adapter->setParameterAliases(k_marrowfenAliases, 2);
    adapter->setRules(k_marrowfenRules, 5);
    return adapter;
}
