/*
 * Resolves dotted script names such as "Osc@.Level.min" to parameter and module records of a
 * QV_ParaMan, and builds accessor objects that read and write them. splitObjectName cuts a name
 * into parts, and a trailing '@' on a part marks it as indexed. collectModules turns the first
 * part into a list of module indices, and resolveObject or createObjectMethod then build a
 * QV_ParamProperty, QV_AnyParamProperty, QV_AnyModuleProperty, QV_GlobalProperty or
 * QV_AudioObjectMethod and register it with addAccessor. Those objects later resolve their element
 * on every get or set from the stored bases, strides and index values. readValue, writeValue and
 * callMethod instead resolve a plain name directly on each call.
 */
#include "params/ParamKeyWords.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/QV_STD.h"
#include "params/QV_IParameterProvider.h"
#include "params/QV_ParaMan.h"

namespace {

// Each part buffer holds at most 31 characters plus the terminator.
constexpr int32_t k_partSize = 32;

// A trailing '@' marks an indexed part, for example "Osc@".
bool endsWithIndex(const char* part)
{
    const size_t n = std::strlen(part);
    return n > 0 && part[n - 1] == '@';
}

// The part without its index mark.
void stripIndex(char* out, const char* part)
{
    // The copy is cut to fit the part size before the single trailing '@' is removed.
    std::snprintf(out, k_partSize, "%s", part);
    const size_t n = std::strlen(out);
    if (n > 0 && out[n - 1] == '@') out[n - 1] = 0;
}

bool unwritable(const params_Info* info)
{
    // Meters, complex parameters and records flagged control or display-only refuse writes, both
    // from writeElement and, for kinds, from writeValue.
    const int32_t kind = paramKind(info->type);
    return kind == k_meter || kind == k_complex || (info->flags & (k_control | k_displayOnly)) != 0;
}

bool readsAsInt(int32_t property, const params_Info* first)
{
    // The type, id, moduleID and modSource properties always read as whole numbers. The value
    // property reads as int only for int and paramRef records, and with no record given it reads
    // as float.
    if (property == k_propType || property == k_propId || property == k_propModuleID || property == k_propModSource)
        return true;
    if (property != k_propValue || !first) return false;
    const int32_t kind = paramKind(first->type);
    return kind == k_int || kind == k_paramRef;
}

// Property of a record read as float or int (the other is converted).
float readFloat(QV_ParaMan* pm, const params_Info* info, int32_t property)
{
    if (!info) return 0.0f;
    switch (property) {
    // Only the value property asks the ParaMan; every other property comes from the record's own
    // fields.
    case k_propValue: return pm->getParameterValue(info->ParamID, false);
    case k_propType: return static_cast<float>(info->type & 0xFF);
    case k_propId: return static_cast<float>(info->ParamID);
    case k_propMin: return info->minValue;
    case k_propMax: return info->maxValue;
    case k_propModuleID: return static_cast<float>(info->moduleID);
    case k_propModSource:
        // Returns 1 only for an int parameter that carries k_modSource and neither default-source
        // flag.
        return (paramKind(info->type) == k_int && (info->flags & k_modSource) &&
                !(info->flags & (k_defaultAltSource | k_defaultMarkedSource)))
                   ? 1.0f
                   : 0.0f;
    default: return 0.0f;
    }
}

int32_t readInt(QV_ParaMan* pm, const params_Info* info, int32_t property)
{
    // Kinds 0, 3 and 4 are floats and truncate; the others are whole already.
    return static_cast<int32_t>(readFloat(pm, info, property));
}

void writeElement(QV_ParaMan* pm, const params_Info* info, int32_t property, float value, bool log)
{
    // Only the value property is writable. A missing record or an unwritable kind makes the write
    // do nothing.
    if (!info || property != k_propValue || unwritable(info)) return;
    if (log) QV_STD::debugPrint("setting Parameter %d (%s) to %.2f", info->ParamID, info->name, value);
    pm->setParameter(info->ParamID, value, 44100.0f, true);
}

void clearPendingMark(params_Info* info)
{
    // Clears one flag bit with an atomic and, so concurrent changes to other bits of flags are not
    // lost.
    std::atomic_ref<uint32_t>(info->flags).fetch_and(~static_cast<uint32_t>(k_pendingMark));
}

} // namespace

// ============================================================================
// Module helpers
// ============================================================================

QV_AudioObject* scriptModuleAt(QV_ParaMan* pm, int32_t moduleIndex)
{
    // The ParaMan itself answers for its own module index. Otherwise the process block's module
    // array is used when the index is in range, and then the owner's getModule.
    if (!pm || moduleIndex < 0) return nullptr;
    if (moduleIndex == pm->getModuleIndex()) return pm;
    QV_ProcessBlock* pb = pm->getOwner() ? pm->getOwner()->getProcessBlock() : nullptr;
    if (pb && pb->modules && moduleIndex < pb->numModules) return pb->modules[moduleIndex];
    return pm->getOwner() ? pm->getOwner()->getModule(moduleIndex) : nullptr;
}

int32_t scriptModuleCount(QV_ParaMan* pm)
{
    if (!pm) return 0;
    // An owner that implements QV_IParameterProvider supplies the count; otherwise the process
    // block's count is used, and 0 when there is none.
    if (auto* provider = dynamic_cast<QV_IParameterProvider*>(pm->getOwner())) return provider->getNumModules();
    QV_ProcessBlock* pb = pm->getOwner() ? pm->getOwner()->getProcessBlock() : nullptr;
    return pb ? pb->numModules : 0;
}

int32_t splitObjectName(KeyWordMan* resolver, const char* name)
{
    // Every part is zeroed first, so each keeps its terminator as characters are appended.
    std::memset(resolver->parts, 0, sizeof resolver->parts);
    if (!name) return 1;
    int32_t part = 0, length = 0;
    for (const char* c = name; *c; ++c) {
        // An index mark that runs straight into the next name piece ends its
        // part just as a "." would.
        const bool markEnds = c > name && c[-1] == '@' && *c != '.';
        // For example, "Osc@Level" and "Osc@.Level" both split into "Osc@" and "Level". On
        // reaching the last part slot, that part is cleared and refilled, so the final piece of an
        // over-long name wins.
        if (*c == '.' || markEnds) {
            if (part == k_scriptMaxParts - 1) {
                QV_STD::debugPrint("Eeeek, more than 7 dots in an Object. That doesn't work here/n");
                std::memset(resolver->parts[part], 0, k_partSize);
                length = 0;
            } else {
                ++part;
                length = 0;
            }
            if (*c == '.') continue;
        }
        // Characters beyond 31 in a part are dropped.
        if (length < k_partSize - 1) resolver->parts[part][length++] = *c;
    }
    return part + 1;
}

int32_t getPropertyKind(const char* word)
{
    static const char* const k_words[] = {"type", "id", "min", "max", "moduleID", "modSource"};
    // Returns the word's position plus one, so "type" gives 1 and "min" gives 3; an unknown word
    // gives -1.
    if (!word) return -1;
    for (int32_t k = 0; k < 6; ++k)
        if (std::strcmp(word, k_words[k]) == 0) return k + 1;
    return -1;
}

// ============================================================================
// QV_ParamProperty
// ============================================================================

QV_ParamProperty::QV_ParamProperty(QV_ParaMan* pm) : paraMan(pm) {}

const params_Info* QV_ParamProperty::findElement()
{
    // Everything is recomputed on each access, so the accessor follows changes to the parameter
    // table.
    params_Info* table = paraMan->getParamInfos();
    const int32_t n = paraMan->getNumParams();
    if (!table) return nullptr;
    if (direct) {
        // The index is taken as a ParamID; outside the table there is none.
        const int32_t id = indices[1];
        return (id >= 0 && id < n) ? &table[id] : nullptr;
    }
    int32_t m = 0, p = 0, s = 0;
    if (moduleCount >= 2) {
        // Each index counts from 1 and is read only when its dimension holds at least two entries;
        // values below 1 clamp to the first entry. For example, with bases[m] 40 records into the
        // table, indices[1] 3 and stride1 4, the id is 40 + 2 × 4 = 48.
        m = indices[0] - 1;
        QV_STD::debugPrint("ModuleIndex %d!", m);
    }
    if (count1 >= 2) {
        p = indices[1] - 1;
        QV_STD::debugPrint("ParamIndex %d!", p);
    }
    if (count2 >= 2) {
        s = indices[2] - 1;
        QV_STD::debugPrint("SubParamIndex %d!", s);
    }
    if (m < 0) m = 0;
    if (p < 0) p = 0;
    if (s < 0) s = 0;
    // A module whose base is null, or an index past any count, yields no element, and reads then
    // return 0.
    if (m >= moduleCount || p >= count1 || s >= count2 || !bases[m]) return nullptr;
    const int64_t id =
        static_cast<int64_t>(bases[m] - table) + static_cast<int64_t>(p) * stride1 + static_cast<int64_t>(s) * stride2;
    return (id >= 0 && id < n) ? &table[id] : nullptr;
}

int32_t QV_ParamProperty::getInt() { return readInt(paraMan, findElement(), property); }
float QV_ParamProperty::getFloat() { return readFloat(paraMan, findElement(), property); }
void QV_ParamProperty::setInt(int32_t value) { setFloat(static_cast<float>(value)); }
void QV_ParamProperty::setFloat(float value) { writeElement(paraMan, findElement(), property, value, true); }

// ============================================================================
// QV_AnyParamProperty
// ============================================================================

QV_AnyParamProperty::QV_AnyParamProperty(QV_ParaMan* pm) : paraMan(pm) {}

namespace {
// Module of a list chosen by the first index value (any-module lists count
// from 0 over the module table, named lists from 1 with 0 as the first).
QV_AudioObject* moduleOfList(QV_ParaMan* pm, const int32_t* modules, int32_t count, int32_t index)
{
    // Marker -1 means "Module@": the index selects directly among all modules, counting from 0.
    // For a named list, indices 0 and 1 both pick modules[0], and 2 picks modules[1].
    if (modules[0] == -1) {
        if (index < 0 || index >= scriptModuleCount(pm)) return nullptr;
        return scriptModuleAt(pm, index);
    }
    const int32_t k = index <= 0 ? 0 : index - 1;
    if (index < 0 || k >= count) return nullptr;
    return scriptModuleAt(pm, modules[k]);
}
} // namespace

const params_Info* QV_AnyParamProperty::resolve()
{
    QV_AudioObject* module = moduleOfList(paraMan, modules, moduleCount, indices[0]);
    params_Info* table = paraMan->getParamInfos();
    if (!module || !table) return nullptr;
    // The index counts from 0 relative to the module's first parameter. For example, a first index
    // of 200 and p 3 give table[203], provided p is below the module's parameter count and the
    // result lies inside the table.
    const int32_t count = module->getNumParametersInTree(false);
    const int32_t first = module->getFirstParameterIndex();
    const int32_t p = indices[1];
    if (p < 0 || p >= count || first < 0 || first + p >= paraMan->getNumParams()) return nullptr;
    const params_Info* info = &table[first + p];
    // Logged on every access because the module is re-resolved from the index each time.
    QV_STD::debugPrint("Module '%s' has %d Params, %d is '%s'", module->getName(), count, p, info->name);
    return info;
}

int32_t QV_AnyParamProperty::getInt() { return readInt(paraMan, resolve(), property); }
float QV_AnyParamProperty::getFloat() { return readFloat(paraMan, resolve(), property); }
void QV_AnyParamProperty::setInt(int32_t value) { setFloat(static_cast<float>(value)); }
void QV_AnyParamProperty::setFloat(float value) { writeElement(paraMan, resolve(), property, value, false); }

// ============================================================================
// QV_AnyModuleProperty and QV_GlobalProperty
// ============================================================================

QV_AnyModuleProperty::QV_AnyModuleProperty(QV_ParaMan* pm) : paraMan(pm) {}

// No module means getInt reports it and returns 0.
QV_AudioObject* QV_AnyModuleProperty::resolve() { return moduleOfList(paraMan, modules, moduleCount, indices[0]); }

int32_t QV_AnyModuleProperty::getInt()
{
    QV_AudioObject* module = resolve();
    if (!module) {
        QV_STD::debugPrint("NO MODULE FOUND! %d", static_cast<int32_t>(indices[0]));
        return 0;
    }
    // property holds the position of the word in resolveObject's module word list.
    switch (property) {
    case k_modPropActive: return module->isEnabled(-1) ? 1 : 0;
    case k_modPropId: return module->getModuleIndex();
    case k_modPropNumParameters: return module->getNumParametersInTree(false);
    default: return 0;
    }
}

float QV_AnyModuleProperty::getFloat() { return static_cast<float>(getInt()); }
// Module properties are read-only; writes are ignored.
void QV_AnyModuleProperty::setInt(int32_t) {}
void QV_AnyModuleProperty::setFloat(float) {}

QV_GlobalProperty::QV_GlobalProperty(QV_ParaMan* pm, QV_IParameterProvider* p) : provider(p), paraMan(pm) {}

int32_t QV_GlobalProperty::getInt()
{
    // property 0 means numModules and any other value means numParameters. The provider's counts
    // are preferred over the ParaMan's.
    if (property == 0) return provider ? provider->getNumModules() : scriptModuleCount(paraMan);
    return provider ? provider->getNumAllParameters() : paraMan->getNumParams();
}

float QV_GlobalProperty::getFloat() { return static_cast<float>(getInt()); }
void QV_GlobalProperty::setInt(int32_t) {}
void QV_GlobalProperty::setFloat(float) {}

// ============================================================================
// QV_AudioObjectMethod
// ============================================================================

float QV_AudioObjectMethod::run()
{
    float args[8];
    for (int32_t k = 0; k < 8; ++k) args[k] = arguments[k].f;
    // One fewer than count arguments is passed, and none when count is 0 or less. Every listed
    // module is called with the same result slot, so the last call that writes it decides the
    // result.
    const int32_t argCount = count > 0 ? count - 1 : 0;
    float result = 0.0f;
    for (int32_t k = 0; k < moduleCount; ++k)
        if (modules[k]) modules[k]->callScriptMethod(this, args, argCount, &result);
    return result;
}

float QV_AudioObjectMethod::getFloat() { return run(); }
int32_t QV_AudioObjectMethod::getInt() { return static_cast<int32_t>(run()); }

// ============================================================================
// ParamKeyWords
// ============================================================================

ParamKeyWords::ParamKeyWords(QV_ParaMan* pm) : paraMan(pm) {}
ParamKeyWords::~ParamKeyWords() = default;

// Without a ParaMan the read position is 0 and setting it does nothing.
int32_t ParamKeyWords::getReadPosition() { return paraMan ? paraMan->getReadPosition() : 0; }
void ParamKeyWords::setReadPosition(int32_t position)
{
    if (paraMan) paraMan->setReadPosition(position);
}

int32_t ParamKeyWords::moduleIndexOf(const char* part) { return paraMan->findModule(part); }

int32_t ParamKeyWords::collectModules(int32_t* modules, bool* anyModule)
{
    *anyModule = false;
    // An unindexed first part names one module, and an unknown name yields an empty list.
    if (!endsWithIndex(parts[0])) {
        const int32_t m = moduleIndexOf(parts[0]);
        if (m < 0) return 0;
        modules[0] = m;
        return 1;
    }
    QV_STD::debugPrint("found Object Array: %s", parts[0]);
    // "Module@" stands for any module and is stored as the -1 marker that moduleOfList expects.
    if (std::strcmp(parts[0], "Module@") == 0) {
        *anyModule = true;
        modules[0] = -1;
        return 1;
    }
    char base[k_partSize];
    stripIndex(base, parts[0]);
    int32_t count = 0;
    // For example, "Osc@" looks up "Osc1", "Osc2" and so on, stopping at the first name not found.
    // A result of 0 also stops the scan, so module index 0 is never listed.
    for (int32_t k = 1; k <= k_scriptMaxListModules; ++k) {
        char text[48];
        std::snprintf(text, sizeof text, "%s%d", base, static_cast<int>(k));
        const int32_t m = moduleIndexOf(text);
        if (m <= 0) break;
        modules[count++] = m;
    }
    return count;
}

QVM_ObjectProperty* ParamKeyWords::resolveObject(const char* name)
{
    if (!paraMan || !name) return nullptr;
    const int32_t numParts = splitObjectName(this, name);

    // Global names first.
    if (std::strcmp(parts[0], "Global") == 0) {
        // The property 0 or 1 stored here is what QV_GlobalProperty::getInt reads.
        if (numParts == 2 &&
            (std::strcmp(parts[1], "numModules") == 0 || std::strcmp(parts[1], "numParameters") == 0)) {
            auto* g = new QV_GlobalProperty(paraMan, dynamic_cast<QV_IParameterProvider*>(paraMan->getOwner()));
            g->property = std::strcmp(parts[1], "numModules") == 0 ? 0 : 1;
            g->valueType = k_scriptInt;
            addAccessor(g);
            return g;
        }
        // "Global.Parameter@" optionally takes a property word, as in "Global.Parameter@.min". It
        // indexes the whole table by ParamID through findElement's direct branch.
        if (std::strcmp(parts[1], "Parameter@") == 0) {
            int32_t kind = k_propValue;
            if (numParts == 3) {
                kind = getPropertyKind(parts[2]);
                if (kind < 0) return nullptr;
            } else if (numParts != 2) {
                return nullptr;
            }
            if (!paraMan->getParamInfos() || paraMan->getNumParams() <= 0) return nullptr;
            auto* d = new QV_ParamProperty(paraMan);
            d->direct = 1;
            d->count1 = paraMan->getNumParams();
            d->stride1 = 1;
            d->property = kind;
            d->bases[0] = paraMan->getParamInfos();
            d->valueType = readsAsInt(kind, nullptr) ? k_scriptInt : k_scriptFloat;
            addAccessor(d);
            return d;
        }
        // Anything else is looked up in a module named "Global".
    }

    // Zero-filled, so unused slots copied into the accessors hold 0.
    int32_t modules[k_scriptMaxListModules] = {};
    bool anyModule = false;
    const int32_t moduleCount = collectModules(modules, &anyModule);
    if (moduleCount == 0) return nullptr;

    // For example, "Osc.active" builds a module accessor. A parameter that happens to be named
    // like one of these words cannot be reached with a two-part name.
    if (numParts == 2) {
        static const char* const k_moduleWords[] = {"active", "id", "numParameters"};
        for (int32_t k = 0; k < 3; ++k) {
            if (std::strcmp(parts[1], k_moduleWords[k]) != 0) continue;
            auto* mp = new QV_AnyModuleProperty(paraMan);
            mp->moduleCount = moduleCount;
            mp->property = k;
            std::memcpy(mp->modules, modules, sizeof modules);
            mp->valueType = k_scriptInt;
            addAccessor(mp);
            return mp;
        }
    }

    const bool anyParameter = std::strcmp(parts[1], "Parameter@") == 0;
    int32_t kind = k_propValue;
    bool hasSub = false;
    // Four parts mean module.parameter.sub.property. Three parts mean module.parameter.property
    // when the third part is a property word, and otherwise module.parameter.sub read for its
    // value.
    if (numParts == 4) {
        QV_STD::debugPrint("woah, numStrings == 4");
        if (anyModule || anyParameter) {
            QV_STD::debugPrint("Cannot directly access parameters of Module[] or Parameter[]/n");
            return nullptr;
        }
        kind = getPropertyKind(parts[3]);
        if (kind < 0) return nullptr;
        hasSub = true;
    } else if (numParts == 3) {
        QV_STD::debugPrint("woah, numStrings = %d", numParts);
        kind = getPropertyKind(parts[2]);
        if (kind < 0) {
            if (anyParameter) return nullptr;
            kind = k_propValue;
            hasSub = true;
        }
    } else if (numParts != 2) {
        return nullptr;
    }

    if (anyParameter) {
        auto* ap = new QV_AnyParamProperty(paraMan);
        ap->moduleCount = moduleCount;
        ap->property = kind;
        std::memcpy(ap->modules, modules, sizeof modules);
        ap->valueType = readsAsInt(kind, nullptr) ? k_scriptInt : k_scriptFloat;
        addAccessor(ap);
        return ap;
    }
    // Named parameters need a named module to be looked up in.
    if (anyModule) return nullptr;

    char p[k_partSize], s[k_partSize];
    stripIndex(p, parts[1]);
    stripIndex(s, hasSub ? parts[2] : "");
    const bool pIndexed = endsWithIndex(parts[1]);
    const bool sIndexed = hasSub && endsWithIndex(parts[2]);
    if (hasSub && !pIndexed && !sIndexed) QV_STD::debugPrint("%s must be subparametized", p);

    // Builds element names from the stripped pieces. For example, "Env@" with "Stage@" at i 2 and
    // j 1 gives "Env2 Stage1"; without a sub part the name is just "Env2".
    auto elementName = [&](char* out, size_t size, int32_t i, int32_t j) {
        char left[48], right[48];
        if (pIndexed)
            std::snprintf(left, sizeof left, "%s%d", p, static_cast<int>(i));
        else
            std::snprintf(left, sizeof left, "%s", p);
        if (!hasSub) {
            std::snprintf(out, size, "%s", left);
            return;
        }
        if (sIndexed)
            std::snprintf(right, sizeof right, "%s%d", s, static_cast<int>(j));
        else
            std::snprintf(right, sizeof right, "%s", s);
        std::snprintf(out, size, "%s %s", left, right);
    };
    const int32_t first = modules[0];
    // Counts the numbered elements along one piece, with the other at 1.
    auto countAlong = [&](bool alongFirst, int32_t* stride) {
        // The stride is the id gap between the first and second elements. For example, if "Env1
        // Stage1" is id 100 and "Env2 Stage1" is id 108, stride1 is 8. It stays 0 when only one
        // element exists, and counting stops at the first missing name or at k_scriptMaxElements.
        int32_t found = 0, id1 = -1;
        *stride = 0;
        for (int32_t k = 1; k <= k_scriptMaxElements; ++k) {
            char text[112];
            elementName(text, sizeof text, alongFirst ? k : 1, alongFirst ? 1 : k);
            const int32_t id = paraMan->findParameter(first, text);
            if (id < 0) break;
            if (k == 1) id1 = id;
            if (k == 2) *stride = id - id1;
            ++found;
        }
        return found;
    };

    int32_t count1 = 1, stride1 = 0, count2 = 1, stride2 = 0;
    if (pIndexed) count1 = countAlong(true, &stride1);
    if (sIndexed) count2 = countAlong(false, &stride2);
    char firstName[112];
    elementName(firstName, sizeof firstName, 1, 1);
    const int32_t firstID = paraMan->findParameter(first, firstName);
    // The first element ("…1", or "…1 …1" with a sub part) must exist in the first module, and an
    // indexed piece must have at least one element.
    if (firstID < 0 || count1 == 0 || count2 == 0) return nullptr;
    QV_STD::debugPrint("found %d x %s, striding %d [%d x %d], in %d * %s", count1 * count2, firstName,
                       pIndexed ? stride1 : stride2, count1, count2, moduleCount, parts[0]);

    params_Info* table = paraMan->getParamInfos();
    auto* pp = new QV_ParamProperty(paraMan);
    pp->moduleCount = moduleCount;
    pp->count1 = count1;
    pp->stride1 = stride1;
    pp->count2 = count2;
    pp->stride2 = stride2;
    pp->property = kind;
    pp->bases[0] = &table[firstID];
    // A later module without the first element's name yields no element.
    for (int32_t k = 1; k < moduleCount; ++k) {
        const int32_t id = paraMan->findParameter(modules[k], firstName);
        pp->bases[k] = id >= 0 ? &table[id] : nullptr;
    }
    // The type is judged from the first element only.
    pp->valueType = readsAsInt(kind, &table[firstID]) ? k_scriptInt : k_scriptFloat;
    addAccessor(pp);
    return pp;
}

QVM_ObjectProperty* ParamKeyWords::createObjectMethod(const char* name)
{
    if (!paraMan || !name) return nullptr;
    const int32_t numParts = splitObjectName(this, name);
    int32_t modules[k_scriptMaxListModules] = {};
    bool anyModule = false;
    const int32_t count = collectModules(modules, &anyModule);
    // "Module@" lists are refused because the method is created by one concrete module.
    if (count == 0 || anyModule) return nullptr;
    QV_AudioObject* firstModule = scriptModuleAt(paraMan, modules[0]);
    if (!firstModule) return nullptr;
    char rest[8 * k_partSize + 8] = {};
    // For example, "Osc.Filter.reset" joins the parts after the module into "Filter.reset".
    for (int32_t k = 1; k < numParts; ++k) {
        if (k > 1) std::strcat(rest, ".");
        std::strcat(rest, parts[k]);
    }
    auto* method = static_cast<QV_AudioObjectMethod*>(firstModule->createScriptMethod(rest));
    if (!method) return nullptr;
    // Every module of the list that resolves, the first included, is added to the method, and run
    // calls each of them.
    for (int32_t k = 0; k < count; ++k) {
        QV_AudioObject* module = scriptModuleAt(paraMan, modules[k]);
        if (!module) continue;
        QV_STD::debugPrint("Adding to QV_AudioObjectMethod: '%s'", module->getName());
        method->modules[method->moduleCount++] = module;
    }
    addAccessor(method);
    return method;
}

int32_t ParamKeyWords::directParameter(int32_t moduleIndex, bool* parameterZero)
{
    *parameterZero = false;
    const char* second = parts[1];
    // "Parameter" followed by a digit is taken as a numeric ParamID, so "Parameter12" gives 12.
    // "Parameter0" is flagged so that callers return false; any other text is looked up by name in
    // the module.
    if (std::strncmp(second, "Parameter", 9) == 0 && second[9] >= '0' && second[9] <= '9') {
        const int32_t id = std::atoi(second + 9);
        if (id == 0) *parameterZero = true;
        return id;
    }
    return paraMan->findParameter(moduleIndex, second);
}

bool ParamKeyWords::readValue(const char* name, float& value)
{
    if (!paraMan || !name) return false;
    const int32_t numParts = splitObjectName(this, name);
    const int32_t moduleIndex = moduleIndexOf(parts[0]);
    QV_AudioObject* module = scriptModuleAt(paraMan, moduleIndex);
    if (module) {
        // "id" and "NumParameters" are answered from the module itself before any parameter
        // lookup.
        if (std::strcmp(parts[1], "id") == 0) {
            value = static_cast<float>(module->getModuleIndex());
            return true;
        }
        if (std::strcmp(parts[1], "NumParameters") == 0) {
            value = static_cast<float>(module->getNumParametersInTree(false));
            return true;
        }
        bool parameterZero = false;
        const int32_t id = directParameter(moduleIndex, &parameterZero);
        if (parameterZero) return false;
        params_Info* info = const_cast<params_Info*>(paraMan->getParamInfo(id));
        // Id 0 is refused as well as a negative one.
        if (id <= 0 || !info) {
            QV_STD::debugPrint("Couldn't find ParameterID");
        } else if (numParts <= 2) {
            const int32_t kind = paramKind(info->type);
            // Complex parameters are read through the module's script property and give 0 when the
            // module has no such property; meters read as 0.
            if (kind == k_complex) {
                if (!module->readScriptProperty(parts[1], &value)) value = 0.0f;
                return true;
            }
            value = kind == k_meter ? 0.0f : paraMan->getParameterValue(id, false);
            return true;
        } else {
            const char* third = parts[2];
            if (std::strcmp(third, "id") == 0) {
                value = static_cast<float>(id);
                return true;
            }
            if (std::strcmp(third, "type") == 0) {
                value = static_cast<float>(info->type & 0xFF);
                return true;
            }
            // For complex parameters, every third word other than id and type goes to the module,
            // so min and max are never read from the record for them.
            if (paramKind(info->type) == k_complex) {
                if (!module->readScriptProperty(third, &value)) value = 0.0f;
                return true;
            }
            if (std::strcmp(third, "min") == 0) {
                value = info->minValue;
                return true;
            }
            if (std::strcmp(third, "max") == 0) {
                value = info->maxValue;
                return true;
            }
            if (std::strcmp(third, "isModSource") == 0) {
                // The result is 1 only when, under this mask, just the 0x10 bit is set.
                value = (info->flags & 0x100010u) == 0x10u ? 1.0f : 0.0f;
                return true;
            }
        }
    }
    // A name that resolves nothing above and does not start with "Modulator" reads as 1 and
    // reports success.
    if (std::strcmp(parts[0], "Modulator") != 0) {
        value = 1.0f;
        return true;
    }
    if (std::strcmp(parts[1], "count") == 0) {
        value = static_cast<float>(paraMan->getNumModSourcesTotal());
        return true;
    }
    if (numParts == 2) {
        const QV_ModSourceRecord* sources = paraMan->getModSources();
        for (int32_t k = 0; sources && k < paraMan->getNumModSourcesTotal(); ++k) {
            // "Modulator.<name>" gives the position of the first mod source whose name matches,
            // compared over the whole name field.
            if (std::strncmp(sources[k].name, parts[1], sizeof sources[k].name) == 0) {
                value = static_cast<float>(k);
                return true;
            }
        }
    }
    QV_STD::debugPrint("ERROR: No Modulator with that name: %s", parts[1]);
    return false;
}

bool ParamKeyWords::writeValue(const char* name, float value)
{
    // Returns false only for "Parameter0", for meters and complex parameters written as plain
    // values, and for a sub part written on a complex parameter that the module does not accept.
    // Every other failure is logged and still returns true.
    if (!paraMan || !name) return true;
    const int32_t numParts = splitObjectName(this, name);
    const int32_t moduleIndex = moduleIndexOf(parts[0]);
    QV_AudioObject* module = scriptModuleAt(paraMan, moduleIndex);
    if (!module) return true;
    bool parameterZero = false;
    const int32_t id = directParameter(moduleIndex, &parameterZero);
    if (parameterZero) return false;
    params_Info* info = const_cast<params_Info*>(paraMan->getParamInfo(id));
    if (id <= 0 || !info) {
        QV_STD::debugPrint("ERROR: Can't find writable Parameter %s in Module %s", parts[1], parts[0]);
        return true;
    }
    const int32_t kind = paramKind(info->type);
    if (numParts <= 2) {
        if (kind == k_meter || kind == k_complex) {
            QV_STD::debugPrint("ERROR: Can't write numerical value to  %s.%s", parts[0], parts[1]);
            return false;
        }
        // Int parameters truncate toward zero: 2.7 is written as 2 and -2.7 as -2.
        if (kind == k_int) value = static_cast<float>(static_cast<int32_t>(value));
        clearPendingMark(info);
        paraMan->setParameter(id, value, 44100.0f, true);
        return true;
    }
    // A third part is written only as a script property of a complex parameter.
    if (kind == k_complex && module->writeScriptProperty(parts[2], value)) {
        clearPendingMark(info);
        return true;
    }
    QV_STD::debugPrint("ERROR: Can't write to %s.%s.%s", parts[0], parts[1], parts[2]);
    return true;
}

int32_t ParamKeyWords::callMethod(const char* name, float a, float b, float c)
{
    if (!paraMan || !name) return 0;
    const int32_t numParts = splitObjectName(this, name);
    const int32_t moduleIndex = moduleIndexOf(parts[0]);
    QV_AudioObject* module = scriptModuleAt(paraMan, moduleIndex);
    // A method call needs three parts, module.parameter.method, and the parameter is looked up by
    // name only.
    if (!module || numParts < 3) return 0;
    const int32_t id = paraMan->findParameter(moduleIndex, parts[1]);
    params_Info* info = const_cast<params_Info*>(paraMan->getParamInfo(id));
    if (id >= 0 && info) {
        float args[3] = {a, b, c};
        float result = 0.0f;
        // All three arguments are always passed. The call counts only for complex parameters whose
        // module accepts the method name, and then 1 is returned.
        if (paramKind(info->type) == k_complex && module->callScriptMethod(parts[2], args, 3, &result)) {
            clearPendingMark(info);
            return 1;
        }
        QV_STD::debugPrint("ERROR: No method for %s.%s.%s", parts[0], parts[1], parts[2]);
        QV_STD::debugPrint("ERROR: No method for %s.%s", parts[0], parts[1]);
        return 0;
    }
    QV_STD::debugPrint("ERROR: No method for %s.%s.%s", parts[0], parts[1], parts[2]);
    QV_STD::debugPrint("ERROR: Can't find method for %s in Module %s", parts[1], parts[0]);
    return 0;
}
