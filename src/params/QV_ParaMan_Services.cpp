// The manager's services: locks and lookups, the storage of its own
// parameters and their changes, XY targets, modulation-source usage,
// meters, module selection and messages.
#include "params/QV_ParaMan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "params/QV_ParaManInternal.h"

using namespace QV_ParaManDetail;

namespace {

// 4-bit code of a level for the "Levels" block.
uint8_t levelCode(float level)
{
    // Any negative or NaN level gives 0, above 1 gives 15, and below 0.001 gives 1. Otherwise the
    // code is floor(level * 13) + 2, so 0.001 gives 2, 0.5 gives 8 and 1.0 gives 15, which keeps
    // every code within 4 bits.
    if (!(level >= 0.0f)) return 0; // no such channel
    if (level > 1.0f) return 15;
    if (level >= 0.001f) return static_cast<uint8_t>(std::floor(level * 13.0f) + 2.0f);
    return 1;
}

} // namespace

// ===== locks and lookups ======================================================

void QV_ParaMan::receiveCom(const char* subject, const char* text)
{
    // Only the two lock subjects act. The text must hold a decimal index into paramInfos, after
    // optional spaces or tabs and a sign.
    if (!subject || !text || !paramInfos) return;
    const bool lock = std::strcmp(subject, "lock Parameter") == 0;
    const bool unlock = std::strcmp(subject, "unlock Parameter") == 0;
    if (!lock && !unlock) return;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    if (*p < '0' || *p > '9') return;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9' && v <= numParams) v = v * 10 + (*p++ - '0');
    // A minus sign always rejects the text, even for "-0". Out-of-range indices are dropped
    // without a message.
    if (negative || v >= numParams) return;
    params_Info& info = paramInfos[v];
    if (lock) {
        // The flag word is read by other threads, hence the atomic or/and rather than a plain
        // assignment.
        orU(&info.flags, k_locked);
        QV_STD::debugPrint("locked %s", info.name);
    } else {
        andU(&info.flags, ~static_cast<uint32_t>(k_locked));
        QV_STD::debugPrint("unlocked %s", info.name);
    }
}

// Returns a module index or -1. The two reserved names are answered without services; other names
// are matched against the module entries' long names.
int32_t QV_ParaMan::findModule(const char* name)
{
    if (!name) return -1;
    if (std::strcmp(name, "Current") == 0) return currentModule;
    // A selectModuleValue of 0 or less falls back to the current module.
    if (std::strcmp(name, "Selected") == 0) return selectModuleValue > 0 ? selectModuleValue : currentModule;
    if (!services) return -1;
    const int32_t count = services->getNumModules();
    // The cached start is reset when it no longer fits, for example after the module count shrank.
    if (lastModuleLookup < 0 || lastModuleLookup >= count) lastModuleLookup = 0;
    for (int32_t k = 0; k < count; ++k) {
        // The search starts at the last hit and wraps around: with count 5 and lastModuleLookup 3
        // it tries 3, 4, 0, 1, 2.
        const int32_t i = (lastModuleLookup + k) % count;
        const QV_ModuleEntry* e = services->getModuleEntry(i);
        // strncmp is bounded by the field size, so a longName that fills its field without a
        // terminator still compares correctly.
        if (e && std::strncmp(e->longName, name, sizeof e->longName) == 0) {
            lastModuleLookup = i;
            return i;
        }
    }
    return -1;
}

// Searches only the module's own range [b, b + c) of paramInfos and returns the global index or
// -1.
int32_t QV_ParaMan::findParameter(int32_t moduleIdx, const char* name)
{
    QV_AudioObject* module = moduleAt(moduleIdx);
    if (!module || !name || !paramInfos) return -1;
    const int32_t b = module->getFirstParameterIndex();
    const int32_t c = module->getNumParameters();
    // A module whose range runs past the table is treated as having no parameters.
    if (b < 0 || c <= 0 || b + c > numParams) return -1;
    if (lastParamLookup < b || lastParamLookup >= b + c) lastParamLookup = b;
    // The start moves past every record compared, so a walk through a
    // module's parameters in table order hits each at the first try.
    for (int32_t k = 0; k < c; ++k) {
        const int32_t i = lastParamLookup;
        // With b = 10, c = 3 and lastParamLookup 12, record 12 is compared and the next search
        // starts at 10.
        lastParamLookup = (i + 1 < b + c) ? i + 1 : b;
        if (std::strncmp(paramInfos[i].name, name, sizeof paramInfos[i].name) == 0) return i;
    }
    return -1;
}
// Local indices follow a fixed layout: numAxes axis values, then a triplet (target, up, down) per
// axis and target, then two usage words, then five fields per matrix slot, then the core
// parameters. With P = 2 and T = 4, d = 14 gives a = 1, t = 0, which = 2, the down depth of
// xyTargets[4].
void* QV_ParaMan::getParameterPointer(int32_t local)
{
    const int32_t P = numAxes, T = targetsPerAxis, R = numMatrixSlots;
    if (local < 0 || local >= numParameters) return nullptr;
    if (local < P) return &xyAxes[local];
    int32_t d = local - P;
    if (d < 3 * P * T) {
        const int32_t a = d / (3 * T), t = (d - 3 * T * a) / 3, which = d % 3;
        // The target entry of a triplet has no storage here; parameterChanged handles it.
        if (which == 0 || !memory) return nullptr;
        QV_XYTarget& rec = memory->xyTargets[a * T + t];
        return which == 1 ? static_cast<void*>(&rec.up) : static_cast<void*>(&rec.down);
    }
    d -= 3 * P * T;
    QV_ProcessBlock* b = block();
    // d 0 and 1 are the two modulation-usage words of the process block.
    if (d < 2) return b ? static_cast<void*>(&b->modUsage[d]) : nullptr;
    d -= 2;
    if (d < 5 * R) {
        const int32_t r = d / 5, which = d % 5;
        // Slots beyond the block's own slot count have no storage even when d is within 5 * R.
        if (!b || !b->matrixSlots || r >= b->numMatrixSlots) return nullptr;
        QV_MatrixSlot& slot = b->matrixSlots[r];
        switch (which) {
        case 1: return &slot.source;
        case 2: return &slot.depth;
        case 3: return &slot.viaSource;
        case 4: return &slot.viaDepth;
        default: return nullptr;
        }
    }
    d -= 5 * R;
    // Meter and activity values come from the engine's display storage, or are absent without
    // services.
    auto engine = [this](int32_t which) -> void* { return services ? services->getDisplayValue(which) : nullptr; };
    switch (d) {
    case k_coreSwingBase: return b ? &b->swingBase : nullptr;
    case k_coreSwing: return b ? &b->swingAmount : nullptr;
    case k_coreSwingLight: return b ? &b->swingLight : nullptr;
    case k_coreSwingTrigger: return b ? &b->swingTriggerMode : nullptr;
    case k_coreSelectModule: return &selectModuleValue;
    case k_corePatchFormat: return &patchFormat;
    case k_corePatchCompression: return &patchCompression;
    case k_corePatchNamed: return &patchNamed;
    case k_corePatchFolder: return patchFolder;
    case k_corePatchFileName: return patchFileName;
    case k_coreGuiFileName: return guiFileName;
    case k_coreGuiScale: return &guiScale;
    case k_coreMetaA: return metaTexts[0];
    case k_coreMetaD: return metaTexts[1];
    case k_coreMetaH: return metaTexts[2];
    case k_coreChannelLayout: return b ? &b->channelLayout : nullptr;
    case k_coreSurroundOptions: return b ? &b->surroundOptions : nullptr;
    case k_coreMidiActivity: return engine(k_displayMidiActivity);
    case k_coreChanMet: return engine(k_displayChannelMeter);
    case k_coreLedColour: return &ledColour;
    case k_corePage: return &page;
    case k_coreMidiLearn: return &midiLearnMode;
    case k_coreMidiType: return &midiType;
    case k_coreMidiLearnCmd: return midiLearnCmd;
    case k_coreDisplayPages: return &displayPages;
    case k_coreInVU: return engine(k_displayInputRms);
    case k_coreInPeak: return engine(k_displayInputPeak);
    case k_coreOutVU: return engine(k_displayOutputRms);
    case k_coreOutPeak: return engine(k_displayOutputPeak);
    case k_coreMidiA: return midiAuthor;
    case k_coreMidiP: return midiPresetName;
    case k_coreCpuLoad: return &cpuLoad;
    default: return nullptr; // Levels, Revision, update complex
    }
}

// Only two ids are served, each through a member buffer, so the returned pointer stays valid after
// the call.
void* QV_ParaMan::getParameterData(int32_t id)
{
    if (id == getCoreParamID(k_coreLevels)) {
        // Each of the 16 bytes packs the input code in the high nibble and the output code in the
        // low one. Input 0.5 and output 1.2 give 0x8F; without services both are -1 and the byte
        // is 0.
        for (int32_t i = 0; i < 16; ++i) {
            float x = services ? services->getInputMeter(i) : -1.0f;
            float y = services ? services->getOutputMeter(i) : -1.0f;
            levelsData[i] = static_cast<uint8_t>((levelCode(x) << 4) | levelCode(y));
        }
        return levelsData;
    }
    if (id == getCoreParamID(k_coreUpdateComplex)) {
        int32_t result = 0;
        // Takes the first non-zero notification and clears it. The exchange can still return 0 if
        // another thread cleared the entry after the load, and the loop then moves on.
        for (int32_t& e : complexNotify) {
            if (loadI(&e) == 0) continue;
            result = std::atomic_ref<int32_t>(e).exchange(0, std::memory_order_relaxed);
            if (result != 0) break;
        }
        complexUpdateResult = result;
        if (result > 0) QV_STD::debugPrint("QV_ParaMan::getParameterData complexParamUpdateResult %d", result);
        return &complexUpdateResult;
    }
    // Any other id yields nullptr.
    QV_STD::debugPrint("QV_ParaMan::getParameterData ( int id ) wrong id!!!|n");
    return nullptr;
}

// Follows the same local layout as getParameterPointer and reacts only to the entries that need
// more than a stored value.
void QV_ParaMan::parameterChanged(int32_t* localPtr, float* value, float*)
{
    if (!localPtr || !value) return;
    const int32_t local = *localPtr;
    const int32_t P = numAxes, T = targetsPerAxis, R = numMatrixSlots;
    int32_t d = local - P;
    if (local >= P && d < 3 * P * T) {
        const int32_t a = d / (3 * T), t = (d - 3 * T * a) / 3, which = d % 3;
        if (which == 0) {
            int32_t v = roundToInt(*value);
            // A target must be -1 or a float parameter at or above 3 * P * T. Anything else is
            // stored as -1 and the caller's value is rewritten to match.
            const bool ok = v == -1 || (v >= 3 * P * T && v < numParams && paramInfos && paramInfos[v].type == k_float);
            if (!ok) {
                v = -1;
                *value = -1.0f;
            }
            setXYTarget(a, t, v);
        } else if (memory) {
            // A changed up or down depth passes the existing target again, so setXYTarget
            // recomputes the offset.
            setXYTarget(a, t, memory->xyTargets[a * T + t].target);
        }
        return;
    }
    // Skips the triplets and the two usage words, leaving d relative to the first matrix slot.
    d -= 3 * P * T + 2;
    if (d >= 0 && d < 5 * R) {
        // Of the five slot fields only the first, the target index, needs handling.
        if (d % 5 != 0) return;
        const int32_t r = d / 5;
        int32_t v = roundToInt(*value);
        bool ok = v == -1;
        // A matrix target must lie at or after this slot's own index, be a float parameter, and
        // belong to a module whose group is not negative.
        if (!ok && v >= local && v < numParams && paramInfos && paramInfos[v].type == k_float && services) {
            const QV_ModuleEntry* e = services->getModuleEntry(paramInfos[v].moduleID);
            ok = e && e->group >= 0;
        }
        if (!ok) {
            v = -1;
            *value = -1.0f;
        }
        QV_ProcessBlock* b = block();
        if (b && b->matrixSlots && r < b->numMatrixSlots) b->matrixSlots[r].targetIndex = v;
        // A rebuild is requested even when the target did not change.
        if (owner) owner->requestMatrixRebuild();
        return;
    }
    d -= 5 * R;
    if (d == k_corePatchFileName) {
        if (owner) owner->callHost(k_hostProgramChanged, 0);
    } else if (d == k_coreMidiLearnCmd && services) {
        // midiLearnCmd carries the argument first and the command second; commands 2 and above 4
        // do nothing.
        const int32_t argument = midiLearnCmd[0], command = midiLearnCmd[1];
        switch (command) {
        case 0: services->removeMidiAssignment(argument); break;
        case 1: services->setMidiLearnParameter(argument); break;
        case 3: services->addMidiLearnParameter(argument); break;
        case 4: services->clearMidiAssignments(); break;
        default: break;
        }
    }
}

void QV_ParaMan::resetPatchFileName() { copyText(patchFileName, "initialize.h2p", sizeof patchFileName); }

// ===== XY targets =============================================================

QV_XYTarget* QV_ParaMan::getXYTarget(int32_t axis, int32_t slot)
{
    // Targets are stored row by row: axis * targetsPerAxis + slot.
    if (!memory || axis < 0 || axis >= numAxes || slot < 0 || slot >= targetsPerAxis) return nullptr;
    return &memory->xyTargets[axis * targetsPerAxis + slot];
}

// x = -2 keeps the current target and only recomputes the offset. Any other negative value, or one
// at or past numParams, clears the target to -1.
void QV_ParaMan::setXYTarget(int32_t a, int32_t t, int32_t x)
{
    QV_XYTarget* rec = getXYTarget(a, t);
    if (!rec) return;
    bool held = tryAcquire();
    // Other threads wait for the manager, but the audio thread goes on without holding it and must
    // not release at the end.
    if (!held && !isAudioThread()) {
        acquireOrWait();
        held = true;
    }
    const int32_t axisID = memory->axes[a];
    const int32_t s = memory->slotOfParam[axisID];
    // An axis driven by a slot uses the slot's target value; otherwise its stored value is used.
    const float v = s >= 0 ? memory->slots[s].target : memory->values[axisID];
    if (x != -2) {
        if (x < 0) x = -1;
        if (x >= numParams) x = -1;
        if (x >= 0) {
            setParam(x, getParameterValue(x, false), 44100.0f, false);
            // The depth ranges become ± the target's span: a target ranging over 20..20000 gives w
            // = 19980, so both depths get -19980..19980 and the current depths are clamped into
            // it.
            const float w = paramInfos[x].maxValue - paramInfos[x].minValue;
            const int32_t depthBase = firstParameterIndex + numAxes + 3 * (a * targetsPerAxis + t);
            for (int32_t k = 1; k <= 2; ++k) {
                if (depthBase + k < numParams) {
                    paramInfos[depthBase + k].minValue = -w;
                    paramInfos[depthBase + k].maxValue = w;
                }
            }
            rec->up = std::clamp(rec->up, -w, w);
            rec->down = std::clamp(rec->down, -w, w);
        }
        if (x != rec->target) {
            const int32_t old = rec->target;
            rec->target = x;
            // The previous target is set again after rec->target no longer names it.
            if (old >= 0 && old < numParams) setParam(old, getParameterValue(old, false), 44100.0f, false);
        }
    }
    // Positive axis values scale by up, negative ones by down: v = 50 with up = 200 gives 100, and
    // v = -25 with down = 40 gives 10.
    rec->offset = v > 0.0f ? v * 0.01f * rec->up : v * -0.01f * rec->down;
    // Setting the axis again applies the new offset.
    setParam(axisID, v, 44100.0f, false);
    if (held) release();
}

void QV_ParaMan::clearXYTargets()
{
    // Each record is cleared through setXYTarget, so the ranges and offsets are updated too.
    for (int32_t a = 0; a < numAxes; ++a)
        for (int32_t t = 0; t < targetsPerAxis; ++t) setXYTarget(a, t, -1);
}

// ===== modulation-source usage ================================================

void QV_ParaMan::setUsageBit(int32_t s, bool on)
{
    // Sources 1 to 23 use word 0 and sources 24 to 46 use word 1, each in bits 0 to 22; source 30
    // is bit 6 of word 1. The k_oneBits pattern is ORed back in on each update.
    QV_ProcessBlock* b = block();
    if (!b || s < 1 || s > 46) return;
    uint32_t* word = s <= 23 ? &b->modUsage[0] : &b->modUsage[1];
    const uint32_t bit = s <= 23 ? (1u << (s - 1)) : (1u << (s - 24));
    if (on)
        orU(word, bit | k_oneBits);
    else {
        andU(word, ~bit);
        orU(word, k_oneBits);
    }
}

void QV_ParaMan::markModSourceUsed(int32_t s)
{
    // k_usageAlways pins a source; counting never clears it.
    if (s < 1 || s > k_usageSources) return;
    usageCount[s - 1] = k_usageAlways;
    setUsageBit(s, true);
}

void QV_ParaMan::countModSourceUse(int32_t s, bool up)
{
    if (s < 1 || s > k_usageSources) return;
    int32_t& c = usageCount[s - 1];
    if (c == k_usageAlways) {
        setUsageBit(s, true);
        return;
    }
    if (up) {
        // The bit is set only on the move from 0 to 1.
        if (c++ == 0) setUsageBit(s, true);
    } else if (c <= 1) {
        c = 0;
        setUsageBit(s, false);
    } else {
        --c;
    }
}

void QV_ParaMan::updateModSourceUsage(bool resetUnused)
{
    // Same acquisition rule as setXYTarget: only non-audio threads wait for the manager.
    bool held = tryAcquire();
    if (!held && !isAudioThread()) {
        acquireOrWait();
        held = true;
    }
    recountModSourceUsage(resetUnused);
    if (held) release();
}

void QV_ParaMan::recountModSourceUsage(bool resetUnused)
{
    QV_ProcessBlock* b = block();
    if (b) {
        // Both words restart with no source bits; then pinned sources are set again, all other
        // counts are zeroed, and uses are counted afresh.
        storeU(&b->modUsage[0], k_oneBits);
        storeU(&b->modUsage[1], k_oneBits);
    }
    for (int32_t s = 1; s <= k_usageSources; ++s) {
        if (usageCount[s - 1] == k_usageAlways)
            setUsageBit(s, true);
        else
            usageCount[s - 1] = 0;
    }
    if (!memory || !paramInfos) return;
    // The enabled state is looked up once per run of records with the same moduleID; the minimum
    // value forces the first lookup.
    int32_t lastModule = std::numeric_limits<int32_t>::min();
    bool enabled = true;
    for (int32_t j = 0; j < numParams; ++j) {
        const params_Info& info = paramInfos[j];
        if (!(info.flags & k_modSource)) continue;
        if (info.moduleID != lastModule) {
            lastModule = info.moduleID;
            QV_AudioObject* m = moduleAt(info.moduleID);
            enabled = m ? m->isEnabled(info.moduleID) : true;
        }
        auto* storage = static_cast<int32_t*>(memory->pointers[j]);
        if (!storage) continue;
        const int32_t i = loadI(storage);
        if (i == 0) continue;
        if (enabled) {
            int32_t source = i;
            // Alternative-list indices outside 1..numAltSources-1 map to 0, which
            // countModSourceUse ignores.
            if (info.flags & k_altSourceList) source = (i > 0 && i < numAltSources) ? altSourceList[i] : 0;
            countModSourceUse(source, true);
        } else if (resetUnused) {
            storeF(&memory->values[j], info.defaultValue);
            storeI(storage, roundToInt(info.defaultValue));
        }
    }
}

// ===== meters =================================================================

int32_t QV_ParaMan::prepareMeters()
{
    // Rebuilds the list of meter parameters. Last values restart at 0, so the first poll reports
    // any meter that is not zero.
    meterParams.clear();
    for (int32_t j = 0; paramInfos && j < numParams; ++j)
        if (paramKind(paramInfos[j].type) == k_meter) meterParams.push_back(j);
    numMeters = static_cast<int32_t>(meterParams.size());
    meterLastValues.assign(meterParams.size(), 0.0f);
    // An interval of 0 or less becomes 2048 here. The interval is returned so the caller knows the
    // polling period.
    if (meterInterval <= 0) meterInterval = 2048;
    meterCounter = 0;
    return meterInterval;
}

QV_HOT_PATH int32_t QV_ParaMan::pollMeters(int32_t samples)
{
    meterCounter += samples;
    // Until a full interval has passed it only accumulates samples.
    if (meterCounter < meterInterval || !memory) return meterCounter;
    for (int32_t k = 0; k < numMeters; ++k) {
        const int32_t id = meterParams[static_cast<size_t>(k)];
        auto* storage = static_cast<float*>(memory->pointers[id]);
        // Meters without their own storage are read from values.
        const float v = storage ? loadF(storage) : loadF(&memory->values[id]);
        if (v != meterLastValues[static_cast<size_t>(k)]) {
            if (meterListener) meterListener->parameterChanged(id, v);
            meterLastValues[static_cast<size_t>(k)] = v;
        }
    }
    while (meterCounter >= meterInterval) meterCounter -= meterInterval;
    return meterCounter;
}

void QV_ParaMan::setMeterInterval(int32_t samples) { meterInterval = samples; }

QV_HOT_PATH void QV_ParaMan::setCpuLoad(float load) { storeF(&cpuLoad, load); }

// ===== selection and messages =================================================

void QV_ParaMan::selectModule(int32_t index, bool quiet)
{
    QV_ProcessBlock* b = block();
    // The message goes out only when not quiet and the index differs from the block's version,
    // which holds the last selection; without a block it is always sent.
    if (!quiet && (!b || index != b->version)) sendMessage(0, k_msgModuleSelected, index, nullptr);
    selectedModule = index;
    if (b) b->version = index;
}

void QV_ParaMan::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // A module setting is applied by selecting the given module, reading the text as a state with
    // mode 2, and restoring the previous selection afterwards.
    if (message == k_msgApplyModuleSetting && data && memory) {
        const char* text = static_cast<const char*>(data);
        const int32_t id = getCoreParamID(k_coreSelectModule);
        const float previous = getParameterValue(id, false);
        setParam(id, static_cast<float>(value), 44100.0f, true);
        setState(text, static_cast<int32_t>(std::strlen(text)), 2);
        setParam(id, previous, 44100.0f, true);
    } else if (message == k_msgModuleSelected) {
        // Passing quiet avoids sending the selection message again.
        selectModule(value, true);
    }
    // Every message, handled or not, is also passed on to the base interface.
    QV_ParameterInterface::receiveMessage(sender, message, value, data);
}

// ===== small accessors ========================================================

int32_t QV_ParaMan::getReadPosition() { return readPosition; }
void QV_ParaMan::setReadPosition(int32_t position) { readPosition = position; }
void QV_ParaMan::enableDebugSwitches(bool on) { debugSwitches = on; }

void QV_ParaMan::allocateTextBuffers(int32_t authorBytes, int32_t descriptionBytes, int32_t usageBytes)
{
    // The author, description and usage buffers get at least 128, 512 and 512 bytes.
    const int32_t wanted[3] = {std::max(authorBytes, 128), std::max(descriptionBytes, 512), std::max(usageBytes, 512)};
    for (int i = 0; i < 3; ++i) {
        // Buffers only grow; one that is already large enough is kept with its contents.
        if (metaTexts[i] && metaSizes[i] >= wanted[i]) continue;
        char* grown = static_cast<char*>(QV_MALLOC(static_cast<size_t>(wanted[i]), 16));
        // If allocation fails, the old buffer and its size stay as they were.
        if (!grown) continue;
        std::memset(grown, 0, static_cast<size_t>(wanted[i]));
        if (metaTexts[i]) {
            // The old size is smaller than the new one, so the whole old text fits, and the zero
            // fill keeps it terminated.
            std::memcpy(grown, metaTexts[i], static_cast<size_t>(metaSizes[i]));
            QV_FREE(metaTexts[i]);
        }
        metaTexts[i] = grown;
        metaSizes[i] = wanted[i];
        // The new buffer replaces the old pointer in the parameter's value storage.
        if (memory) setParameterValuePointer(getCoreParamID(k_coreMetaA + i), grown);
    }
}
