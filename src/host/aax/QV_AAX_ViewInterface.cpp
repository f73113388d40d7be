/*
 * Connects the editor to an AAX effect it cannot reach directly. Records, values, value texts,
 * plug-in information and state all travel as the effect's custom data, while automatable
 * parameters use the host's normalized-value and touch/release calls. attachViewMan fetches the
 * module and parameter records into the base's caches, builds the automatable map and the
 * mod-source value texts, then registers a link token with QV_AAX_EditorLinks and hands it to the
 * effect. Engine changes come back through engineParameterChanged and engineProgramChanged until
 * unlink or detach withdraw the token. complexBuffer is shared scratch space for complex values,
 * including the preset file name.
 */
#include "host/aax/QV_AAX_ViewInterface.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "host/aax/QV_AAX_Ids.h"
#include "params/ModulePresetList.h"
#include "platform/aax/QV_AaxEffect.h"
#include "view/QV_ViewMan.h"

using namespace qaax;

namespace {
// A flag bit tested beside k_displayOnly in setStateInfo: parameters carrying it are not pushed
// back to the view after a state load.
constexpr uint32_t k_flagHidden = 0x10000000;
}

QV_AAX_ViewInterface::QV_AAX_ViewInterface(EffectParameters* e, EffectGUI* g, void* w) : effect(e), gui(g), window(w)
{
    // Replaces the "fxp" default the base constructor has already written, so AAX presets default
    // to this extension.
    QV_STD::copyText(defaultPresetExtension, sizeof defaultPresetExtension, "tfx");
}

QV_AAX_ViewInterface::~QV_AAX_ViewInterface()
{
    // The qualified call avoids virtual dispatch during destruction, and the catch keeps any
    // exception from leaving the destructor; detach unlinks first, so no engine change reaches a
    // half-destroyed object.
    try {
        QV_AAX_ViewInterface::detach();
    } catch (...) {}
}

void QV_AAX_ViewInterface::resizeEditor(int32_t width, int32_t height)
{
    // Does nothing when there is no GUI or no view container yet.
    if (ViewContainer* c = gui ? gui->GetViewContainer() : nullptr)
        c->setViewSize(Point{static_cast<float>(height), static_cast<float>(width)});
}

void QV_AAX_ViewInterface::unlink()
{
    if (linkToken == 0) return;
    // Out of the registry first: from then on the effect's callbacks find
    // nothing, and a delivery still running has ended when this returns.
    QV_AAX_EditorLinks::remove(linkToken);
    // The token is cleared before the effect is told, so isLinked is already false; the empty
    // k_EditorLink block replaces the token handed over in attachViewMan.
    linkToken = 0;
    if (effect) effect->SetCustomData(k_EditorLink, 0, nullptr);
}

void QV_AAX_ViewInterface::detach()
{
    // Unlinking comes before freeing the caches, so no engine callback can still be reading
    // records while they are released.
    unlink();
    freeCaches();
    attached = false;
    complexBuffer.clear();
    // clear alone keeps the capacity; shrink_to_fit gives the memory of the largest complex value
    // back.
    complexBuffer.shrink_to_fit();
}

void QV_AAX_ViewInterface::holdMeterModule(int32_t moduleIndex, bool on)
{
    // The effect receives two ints: the module index, then 1 to hold or 0 to release.
    const int32_t hold[2] = {moduleIndex, on ? 1 : 0};
    if (effect) effect->SetCustomData(k_MeterHold, sizeof hold, hold);
}

bool QV_AAX_ViewInterface::fetchRecords()
{
    // The old caches go first, so a failure below leaves no records rather than stale ones.
    freeCaches();
    // The size query carries the property id in the buffer and gets the byte size back in place; a
    // reply that is not exactly four bytes counts as k_errIncorrectSize.
    int32_t size = k_ModuleList;
    uint32_t written = 0;
    Result r = effect->GetCustomData(k_PropertySize, 4, &size, &written);
    if (r == k_success && written != 4) r = k_errIncorrectSize;
    if (r != k_success) {
        QV_STD::debugPrint("well... AudioUnitGetProperty( editAU, 100002, 0, 0, NULL, &numModules ) says %d\n", r);
        return false;
    }
    // Negative sizes count as zero and a trailing partial record is dropped: 250 bytes with
    // 100-byte entries gives 2 modules.
    moduleCount = std::max(0, size) / static_cast<int32_t>(sizeof(QV_ModuleEntry));
    if (moduleCount != 0) {
        modules = new QV_ModuleEntry[static_cast<size_t>(moduleCount)]();
        r = effect->GetCustomData(k_ModuleList, static_cast<uint32_t>(moduleCount * sizeof(QV_ModuleEntry)), modules,
                                  &written);
        if (r == k_success && written != moduleCount * sizeof(QV_ModuleEntry)) r = k_errIncorrectSize;
        if (r != k_success)
            QV_STD::debugPrint("well... AudioUnitGetProperty( editAU, 100002, 0, 0, &ModuleInfo, &size ) says %d\n", r);
        // Every module is marked enabled, whatever the list read returned.
        for (int32_t i = 0; i < moduleCount; ++i) modules[i].group |= k_moduleEnabled;
    }

    size = k_ParamInfoList;
    r = effect->GetCustomData(k_PropertySize, 4, &size, &written);
    if (r == k_success && written != 4) r = k_errIncorrectSize;
    if (r != k_success) {
        QV_STD::debugPrint("well... AudioUnitGetProperty( editAU, 100001, 0, 0, NULL, &numParams ) says %d\n", r);
        return false;
    }
    const int32_t count = std::max(0, size) / static_cast<int32_t>(sizeof(params_Info));
    // No parameters is not a failure: the modules stay cached, numParams stays 0 and no selector
    // is chosen.
    if (count == 0) return true;
    paramRecords = new params_Info[static_cast<size_t>(count)]();
    numParams = count;
    r = effect->GetCustomData(k_ParamInfoList, static_cast<uint32_t>(count * sizeof(params_Info)), paramRecords,
                              &written);
    if (r == k_success && written != count * sizeof(params_Info)) r = k_errIncorrectSize;
    if (r != k_success) {
        // Without the records nothing can be shown; keep none rather than
        // zeroed ones.
        QV_STD::debugPrint("well... AudioUnitGetProperty( editAU, 100001, 0, 0, &ParamInfo, &size ) says %d\n", r);
        delete[] paramRecords;
        paramRecords = nullptr;
        numParams = 0;
    }
    // The value texts follow the widest modulation source selector.
    for (int32_t i = 0; i < numParams; ++i) {
        params_Info* p = &paramRecords[i];
        // A candidate replaces the current choice only if its range covers it. With selectors of
        // range 0..3 and 0..7, the 0..7 one wins in either order; with equal ranges the later one
        // wins.
        if (p->type == k_int && (p->flags & k_modSource) &&
            (!modSourceSelector ||
             (p->minValue <= modSourceSelector->minValue && p->maxValue >= modSourceSelector->maxValue)))
            modSourceSelector = p;
    }
    return true;
}

void QV_AAX_ViewInterface::attachViewMan(QV_ViewMan* manager)
{
    // Without an effect only the view attach runs: no records, no map, and attached stays false.
    if (!effect) {
        QV_View_Interface::attachViewMan(manager);
        return;
    }
    // If the records cannot be read, the view manager is not attached at all.
    if (!fetchRecords()) return;
    // Calls the grandparent directly. QV_Base_View_Interface::attachViewMan would run
    // cacheRecords, which frees the records just fetched and, with getAudioMan answering null
    // here, leaves none.
    QV_View_Interface::attachViewMan(manager);
    buildAutomatableMap();
    if (modSourceSelector) buildValueTextTable(modSourceSelector);
    attached = true;

    // The link: registered for this effect instance, handed over as a token.
    unlink();
    linkToken = QV_AAX_EditorLinks::add(effect, this);
    // If the effect refuses the token, the registry entry is removed again, so nothing stays
    // registered that the effect does not know; the editor then runs unlinked.
    if (effect->SetCustomData(k_EditorLink, sizeof linkToken, &linkToken) != k_success) {
        QV_AAX_EditorLinks::remove(linkToken);
        linkToken = 0;
    }
}

void QV_AAX_ViewInterface::setParameterFromView(int32_t index, const void* value)
{
    params_Info* p = getParameterInfo(index, false);
    if (p && value && effect) {
        // Complex values are sent as maxValue bytes, maxValue serving as the byte size; a negative
        // size sends 0 bytes.
        if (paramKind(p->type) == k_complex) {
            effect->SetCustomData(index, static_cast<uint32_t>(std::max(0, static_cast<int32_t>(p->maxValue))), value);
        } else if (p->flags & k_automatable) {
            float v = 0.0f;
            std::memcpy(&v, value, 4);
            // Plain to 0..1: with range 20..20000, v = 10010 gives (10010 - 20) / 19980 = 0.5; an
            // empty range sends 0.
            const double n = p->maxValue != p->minValue ? (v - p->minValue) / (p->maxValue - p->minValue) : 0.0;
            effect->SetParameterNormalizedValue(aaxParameterId(p).c_str(), n);
        } else {
            // Non-automatable plain values go as four raw bytes under the parameter's own index.
            effect->SetCustomData(index, 4, value);
        }
    }
    // The base update runs even when no record, value or effect was found.
    QV_View_Interface::setParameterFromView(index, value);
}

bool QV_AAX_ViewInterface::handleParameterRequest(int32_t index, int32_t kind)
{
    // Only request kind 14 is handled here; any other kind returns false to the caller.
    if (kind != 14) return false;
    ViewContainer* c = gui ? gui->GetViewContainer() : nullptr;
    params_Info* p = getParameterInfo(index, false);
    if (c && p) {
        uint32_t modifiers = 0;
        c->getModifiers(&modifiers);
        // Passes the current modifier keys with the parameter's AAX id, so the container can act
        // on that parameter's mouse-down.
        c->handleParameterMouseDown(aaxParameterId(p).c_str(), modifiers);
    }
    // Kind 14 reports handled even when no container or record was found.
    return true;
}

void QV_AAX_ViewInterface::getParameterText(int32_t index, const void* value, char* text)
{
    params_Info* p = getParameterInfo(index, false);
    // Only integer parameters get their text from the effect; others, or a missing record or text
    // buffer, fall back to the base text.
    if (!p || p->type != k_int || !text) {
        QV_View_Interface::getParameterText(index, value, text);
        return;
    }
    QV_AAX_ValueTextBlock block{};
    block.paramID = index;
    // The value described is the one given, else the current value, else zero from the zeroed
    // block.
    if (value) {
        std::memcpy(&block.value, value, 4);
    } else if (const void* current = getParameterValue(index)) {
        std::memcpy(&block.value, current, 4);
    }
    uint32_t written = 0;
    const Result r = effect ? effect->GetCustomData(k_ValueText, sizeof block, &block, &written) : k_errNullObject;
    if (r != k_success) {
        // On failure the text is an error message with the result code, at most 32 bytes.
        QV_STD::Snprintf(text, 32, "err %d", r);
        return;
    }
    // Forces termination in case the effect filled the whole field; text must hold at least that
    // field's size.
    block.text[sizeof block.text - 1] = 0;
    std::memcpy(text, block.text, std::strlen(block.text) + 1);
}

void* QV_AAX_ViewInterface::getParameterValue(int32_t index)
{
    params_Info* p = getParameterInfo(index, false);
    if (!p || !effect) return nullptr;
    uint32_t written = 0;
    if (paramKind(p->type) == k_complex) {
        // The buffer only grows, to the largest complex size asked for so far. A smaller parameter
        // reuses it, so a returned pointer stays valid only until a larger request or detach.
        const size_t need = static_cast<size_t>(std::max(0, static_cast<int32_t>(p->maxValue)));
        if (complexBuffer.size() < need) {
            complexBuffer.clear();
            complexBuffer.shrink_to_fit();
            complexBuffer.assign(need, 0);
        }
        // A complex parameter of size zero returns null.
        if (complexBuffer.empty()) return nullptr;
        effect->GetCustomData(index, static_cast<uint32_t>(need), complexBuffer.data(), &written);
        return complexBuffer.data();
    }
    if (p->flags & k_automatable) {
        double n = 0.0;
        effect->GetParameterNormalizedValue(aaxParameterId(p).c_str(), &n);
        // Normalized back to plain: n = 0.25 over 0..8 gives 2; an empty range gives minValue.
        valueCache = p->maxValue != p->minValue ? p->minValue + (p->maxValue - p->minValue) * static_cast<float>(n)
                                                : p->minValue;
    } else {
        effect->GetCustomData(index, 4, &valueCache, &written);
    }
    // All plain values share one cache, so the next call overwrites what this pointer shows.
    return &valueCache;
}

void QV_AAX_ViewInterface::touchParameter(int32_t index, bool begin)
{
    params_Info* p = getParameterInfo(index, false);
    // Only automatable parameters have host gestures; anything else is ignored.
    if (!p || !effect || !(p->flags & k_automatable)) return;
    const QV_AAX_IdText id = aaxParameterId(p);
    if (begin)
        effect->TouchParameter(id.c_str());
    else
        effect->ReleaseParameter(id.c_str());
}

void QV_AAX_ViewInterface::getPluginInfo(QV_PluginInfo* buffer)
{
    uint32_t written = 0;
    // Any error or short reply is only logged; the buffer keeps whatever the effect wrote into it.
    if (!buffer || !effect ||
        effect->GetCustomData(k_ProcessDescription, sizeof(QV_PluginInfo), buffer, &written) != k_success ||
        written != sizeof(QV_PluginInfo))
        QV_STD::debugPrint("unable to retrieve plugin info...\n");
}

// The reported name is ignored: the preset is rebuilt from PCore/PFile by presentPresetChanged.
void QV_AAX_ViewInterface::nativePresetChanged(const char*) { presentPresetChanged(); }

void QV_AAX_ViewInterface::presentPresetChanged()
{
    if (params_Info* file = findParameter("PCore", "PFile")) {
        const char* data = static_cast<const char*>(getParameterValue(file->ParamID));
        // At most 256 bytes are read, and never past the buffer getParameterValue filled, so an
        // unterminated name stays in bounds.
        const size_t capacity = std::min<size_t>(complexBuffer.size(), 256);
        const std::string text = data ? std::string(data, strnlen(data, capacity)) : std::string();
        QV_STD::debugPrint("QV_AAX_ViewInterface::presentPresetChanged() 1 %s", text.c_str());
        // A text of four characters or fewer leaves the current preset unchanged.
        if (text.size() > 4) {
            // Dots from the second character on end the name and the extension.
            const size_t dot = text.find('.', 1);
            const std::string name = text.substr(0, dot);
            std::string extension;
            if (dot != std::string::npos) {
                // "Lead.tfx.bak" gives name "Lead" and extension "tfx"; ".hidden.x" gives
                // ".hidden" and "x"; a text without a dot is all name, with extension "".
                const size_t next = text.find('.', dot + 1);
                extension = text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
            }
            QV_STD::debugPrint("QV_AAX_ViewInterface::presentPresetChanged() %s", name.c_str());
            setCurrentPreset(name.c_str(), extension.c_str(), nullptr);
        }
    }
    // The name is logged before and after the view manager hears of the change.
    const char* current = getCurrentPresetName(nullptr);
    QV_STD::debugPrint("QV_AAX_ViewInterface::presentPresetChanged() %s", current ? current : "");
    if (viewMan) viewMan->presetNameChanged();
    current = getCurrentPresetName(nullptr);
    QV_STD::debugPrint("QV_AAX_ViewInterface::presentPresetChanged() %s", current ? current : "");
}

char* QV_AAX_ViewInterface::makeFxpPreset(QV_File*, int32_t* size)
{
    // No program files under this format.
    if (size) *size = 0;
    return nullptr;
}

char* QV_AAX_ViewInterface::getStateInfo(const char* moduleName, int32_t* size)
{
    // Size starts at 0, so every failure path reports no data.
    if (size) *size = 0;
    // The module is selected with logging of a missing module or SelMod, and deselected after the
    // read.
    selectModuleFor(moduleName, true, true);
    char* text = nullptr;
    // n carries the k_State id in and the state's byte size out.
    int32_t n = k_State;
    uint32_t written = 0;
    if (effect && effect->GetCustomData(k_PropertySize, 4, &n, &written) == k_success && n > 0) {
        QV_STD::debugPrint("State size %d", n);
        // One byte more than the state, so the text can end in 0.
        text = static_cast<char*>(QV_MALLOC(static_cast<size_t>(n) + 1, 1));
        // A failed or short read frees the text and returns null.
        if (effect->GetCustomData(k_State, static_cast<uint32_t>(n), text, &written) == k_success &&
            written == static_cast<uint32_t>(n)) {
            text[n] = 0;
            QV_STD::debugPrint("%s", static_cast<const char*>(text));
            if (size) *size = n;
        } else {
            QV_FREE(text);
            text = nullptr;
        }
    }
    selectModuleFor(moduleName, false, false);
    return text;
}

void QV_AAX_ViewInterface::setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem*)
{
    // The selection applies only to per-module lists; the state goes in while it is set.
    selectModuleFor(moduleName, true, false);
    if (effect && data && size > 0) effect->SetCustomData(k_State, static_cast<uint32_t>(size), data);
    selectModuleFor(moduleName, false, false);
    // Each value is then read back from the effect and pushed to the view, skipping meters and
    // parameters that are display-only or carry k_flagHidden.
    for (int32_t i = 0; i < numParams; ++i) {
        const params_Info& p = paramRecords[i];
        if (paramKind(p.type) == k_meter || (p.flags & (k_displayOnly | k_flagHidden))) continue;
        extern_setParameter(i, getParameterValue(i), false);
    }
}

void QV_AAX_ViewInterface::engineParameterChanged(int32_t paramID, float value)
{
    // Forwards the engine's plain value to the view under the engine's parameter id, without
    // further conversion.
    extern_setParameter(paramID, &value, false);
}

void QV_AAX_ViewInterface::engineProgramChanged() { presentPresetChanged(); }
