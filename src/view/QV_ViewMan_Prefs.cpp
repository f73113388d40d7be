// GUI preferences: access to the edition's preference store, the view
// manager's own preferences (default skin, gamma, UI size, key control, text
// smoothing, wheel raster) and the two audio preferences it forwards to the
// engine.
#include "view/QV_ViewMan.h"

#include <cstring>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_GuiPreferences.h"
#include "render/QV_Graphic.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr const char* k_engineAddressee = "AudioMan";
constexpr const char* k_comSetAudioPref = "COM_SET_AUDIO_PREF";
constexpr const char* k_comRequestAudioPref = "COM_REQUEST_AUDIO_PREF";

// The edition's store, or null (with a log line) before the editor has its
// instance record: preferences belong to an edition, and without one there
// is nowhere to keep them.
QV_PreferencesView* editionStore(QV_ViewMan& viewMan)
{
    QV_PreferencesView* view = viewMan.instanceRecord ? viewMan.instanceRecord->preferencesView : nullptr;
    if (!view) QV_STD::debugPrint("no Inst rec to provide for prefs");
    return view;
}

// The "DefaultSkin" record over this editor's known skins, null with fewer
// than two.
const QV_PreferenceDefinition* defaultSkinDefinition(QV_ViewMan& viewMan)
{
    std::vector<const char*> names;
    for (QV_SkinRecord* skin = viewMan.skins; skin; skin = skin->next) names.push_back(skin->name);
    return getDefaultSkinDefinition(names.data(), static_cast<int32_t>(names.size()));
}

bool isAudioDefinition(const QV_PreferenceDefinition* d) { return d && d->type == k_prefKindAudio; }

} // namespace

// ===========================================================================
// Preference storage
// ===========================================================================

void QV_ViewMan::setPreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                               bool store)
{
    if (QV_PreferencesView* view = editionStore(*this))
        view->setPreference(section, name, value, id, type, &pluginInfo, store, true);
}

void QV_ViewMan::storePreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                                 bool store)
{
    if (QV_PreferencesView* view = editionStore(*this))
        view->setPreference(section, name, value, id, type, &pluginInfo, store, false);
}

const char* QV_ViewMan::getPreference(const char* section, const char* name, int32_t id)
{
    QV_PreferencesView* view = editionStore(*this);
    return view ? view->getPreferenceValue(section, name, id) : nullptr;
}

void QV_ViewMan::registerPreferenceListener(const char* section, const char* name, int32_t id,
                                            QV_PreferenceChangeListener* listener)
{
    if (QV_PreferencesView* view = editionStore(*this))
        view->registerListenerToPreference(view->getSetupPreferences(section, name, id), listener);
}

void QV_ViewMan::unregisterPreferenceListener(const char* section, const char* name, int32_t id,
                                              QV_PreferenceChangeListener* listener)
{
    if (QV_PreferencesView* view = editionStore(*this))
        view->unregisterListenerToPreference(view->getSetupPreferences(section, name, id), listener);
}

void QV_ViewMan::setPreferenceGUIInfo(const char* section, const char* name, int32_t id,
                                      const QV_PreferenceDefinition* info)
{
    QV_PreferencesView* view = editionStore(*this);
    if (!view) return;
    if (QV_Preference* node = view->getSetupPreferences(section, name, id))
        view->setPreferenceUIInf(node, info);
    else
        QV_STD::debugPrint("QV_ViewMan::setPreferenceGUIInfo -> no such prederence found: %s %s %d", section, name, id);
}

namespace {

// The stored number, or the default (kept from now on) when there is none; a
// text that is no number reads as the default. format reads and writes one T.
// A default is no choice of the user's: it is not written to the file, where
// it would replace a value another copy of the plug-in stored meanwhile.
template <typename T>
T numberPreference(QV_ViewMan& vm, const char* section, const char* name, int32_t id, T defaultValue, int32_t type,
                   const char* format)
{
    if (const char* value = vm.getPreference(section, name, id)) {
        T result = defaultValue;
        QV_STD::SScanf(value, format, &result);
        return result;
    }
    char text[32];
    QV_STD::Snprintf(text, sizeof(text), format, defaultValue);
    vm.setPreference(section, name, text, id, type, false);
    return defaultValue;
}

} // namespace

int32_t QV_ViewMan::getIntPreference(const char* section, const char* name, int32_t id, int32_t defaultValue,
                                     int32_t type)
{
    return numberPreference(*this, section, name, id, defaultValue, type, "%d");
}

float QV_ViewMan::getFloatPreference(const char* section, const char* name, int32_t id, float defaultValue,
                                     int32_t type)
{
    return numberPreference(*this, section, name, id, defaultValue, type, "%f");
}

const char* QV_ViewMan::getStringPreference(const char* section, const char* name, int32_t id, const char* defaultValue,
                                            int32_t type)
{
    if (const char* value = getPreference(section, name, id)) return value;
    setPreference(section, name, defaultValue, id, type, false);
    return defaultValue;
}

bool QV_ViewMan::loadDefaults()
{
    // The file's values replace the defaults and what was read before, never
    // a value the user set here that is not stored yet (the store keeps it).
    return readPreferences(&pluginInfo, this);
}

// ===========================================================================
// The view manager's own preferences
// ===========================================================================

void QV_ViewMan::getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list)
{
    if (const QV_PreferenceDefinition* skin = defaultSkinDefinition(*this)) list.push_back(skin);
    int32_t count = 0;
    const QV_PreferenceDefinition* fixed = getFixedGuiPreferenceDefinitions(&count);
    for (int32_t i = 0; i < count; ++i) list.push_back(&fixed[i]);
}

bool QV_ViewMan::isPreferenceHandled(const char* name)
{
    if (!name) return false;
    if (std::strcmp(name, k_prefDefaultSkin) == 0 || std::strcmp(name, k_prefGraphicsGamma) == 0) return true;
    std::vector<const QV_PreferenceDefinition*> list;
    getPreferenceDefinitions(list);
    for (const QV_PreferenceDefinition* d : list)
        if (isAudioDefinition(d) && std::strcmp(d->name, name) == 0) return true;
    return false;
}

void QV_ViewMan::notifyPreferenceChanged(const char* name, const char* value)
{
    if (!name || !value) return;
    if (std::strcmp(name, k_prefDefaultSkin) == 0) {
        // A default chosen elsewhere (another copy's, read from the file) is
        // for editors opened later: this one keeps the skin its user sees,
        // and its state the skin it names. A choice in this editor's own
        // menus switches it there.
        QV_STD::debugPrint("default skin now '%s': for editors opened from now on", value);
        return;
    }
    if (std::strcmp(name, k_prefGraphicsGamma) == 0) {
        // Each editor that opens reads the file and tells every listener of
        // its edition the values it holds: a level this editor's images
        // were decoded with already is no change for them.
        const int32_t applied = getLoaderGammaLevel();
        refreshLoaderGamma();
        if (getLoaderGammaLevel() == applied) return;
        if (graphicsHead) {
            graphicsHead->reload();
            if (!QV_PreferencesView::isLoading()) redrawAll();
        }
        return;
    }
    std::vector<const QV_PreferenceDefinition*> list;
    getPreferenceDefinitions(list);
    for (const QV_PreferenceDefinition* d : list) {
        if (!isAudioDefinition(d) || std::strcmp(d->name, name) != 0) continue;
        char text[2 * QV_Preference::k_textSize + 2];
        QV_STD::Snprintf(text, sizeof(text), "%s:%s", name, value);
        if (editorInterface) editorInterface->sendInterComMessage(k_engineAddressee, k_comSetAudioPref, text);
    }
}

void QV_ViewMan::registerPreferences()
{
    if (!editionStore(*this)) return;
    std::vector<const QV_PreferenceDefinition*> list;
    getPreferenceDefinitions(list);
    for (const QV_PreferenceDefinition* d : list) {
        if (std::strcmp(d->name, k_prefDefaultSkin) == 0) {
            if (!getPreference(k_prefSectionAllViews, k_prefDefaultSkin, 0)) {
                // Nobody chose one in this store: an earlier version's
                // default-skin file, else the built-in skin. Never the skin
                // an instance's state names, which is that instance's only.
                char skinName[sizeof(QV_SkinRecord::name)] = {};
                if (!readDefaultSetupNameFromDefaultSetupFile(skinName)) {
                    if (findSkinNamed(k_builtInSkinName))
                        QV_STD::copyText(skinName, sizeof(skinName), k_builtInSkinName);
                    else
                        QV_STD::Snprintf(skinName, sizeof(skinName), "%s.txt", pluginInfo.pluginName);
                }
                setPreference(k_prefSectionAllViews, k_prefDefaultSkin, skinName, 0, k_prefKindGui, false);
            }
        } else if (!getPreference(d->section, d->name, d->id)) {
            if (isAudioDefinition(d))
                storePreference(d->section, d->name, d->defaultValue, d->id, d->type, false);
            else
                setPreference(d->section, d->name, d->defaultValue, d->id, d->type, false);
        }
        setPreferenceGUIInfo(d->section, d->name, d->id, d);
        if (isPreferenceHandled(d->name) || isAudioDefinition(d)) {
            QV_STD::debugPrint("register listener for %s", d->name);
            registerPreferenceListener(d->section, d->name, d->id, this);
        }
        // The engine answers with its current value (receiveCom stores it).
        if (isAudioDefinition(d) && editorInterface)
            editorInterface->sendInterComMessage(k_engineAddressee, k_comRequestAudioPref, d->name);
    }
    const char* skin = getPreference(k_prefSectionAllViews, k_prefDefaultSkin, 0);
    QV_STD::debugPrint("getPreference( PREFS_ALL_VIEWS, PREF_DEFAULT_SKIN, 0); %s", skin ? skin : "");
}

void QV_ViewMan::unregisterViewsPreferenceListeners()
{
    QV_STD::debugPrint("QV_ViewMan::unregisterViewsPreferenceListeners");
    // Before the editor has an instance record it registered nowhere.
    if (!instanceRecord || !instanceRecord->preferencesView) return;
    std::vector<const QV_PreferenceDefinition*> list;
    getPreferenceDefinitions(list);
    for (const QV_PreferenceDefinition* d : list) {
        if (!isPreferenceHandled(d->name)) continue;
        QV_STD::debugPrint("unregister %s from prefs", getName());
        unregisterPreferenceListener(d->section, d->name, d->id, this);
    }
}

bool QV_ViewMan::isKeyControlEnabled()
{
    const char* value = getPreference(k_prefSectionAllViews, k_prefKeyControl, 0);
    return value && std::strcmp(value, "YES") == 0;
}

void QV_ViewMan::setKeyControlEnabled(bool on)
{
    storePreference(k_prefSectionAllViews, k_prefKeyControl, on ? "YES" : "NO", 0, k_prefKindGui, true);
}

int32_t QV_ViewMan::getGraphicsGamma()
{
    const char* value = getPreference(k_prefSectionAllViews, k_prefGraphicsGamma, 0);
    if (!value) {
        QV_STD::debugPrint("ALERT! int\tQV_ViewMan::getGraphicsGamma() value undefined");
        return k_gammaNeutral;
    }
    const int32_t level = findPreferenceValueIndex(findGuiPreferenceDefinition(k_prefGraphicsGamma), value);
    if (level < 0) {
        QV_STD::debugPrint("ALERT! int\tQV_ViewMan::getGraphicsGamma() undefined value");
        return k_gammaNeutral;
    }
    return level;
}

int32_t QV_ViewMan::getLoaderGammaLevel() { return loaderGammaLevel.load(std::memory_order_relaxed); }

void QV_ViewMan::refreshLoaderGamma()
{
    // The preference store belongs to the GUI thread: the loader decodes with
    // this copy, taken without the alert lines of getGraphicsGamma.
    const char* value = getPreference(k_prefSectionAllViews, k_prefGraphicsGamma, 0);
    const int32_t level =
        value ? findPreferenceValueIndex(findGuiPreferenceDefinition(k_prefGraphicsGamma), value) : k_gammaNeutral;
    loaderGammaLevel.store(level >= 0 ? level : k_gammaNeutral, std::memory_order_relaxed);
}

void QV_ViewMan::followStoredGamma()
{
    if (!graphicsHead) return;
    const int32_t applied = getLoaderGammaLevel();
    refreshLoaderGamma();
    if (getLoaderGammaLevel() == applied) return;
    graphicsHead->reload();
    redrawAll();
}

void QV_ViewMan::setGraphicsGamma(int32_t gammaLevel)
{
    if (gammaLevel < 0 || gammaLevel >= k_gammaLevels) {
        QV_STD::debugPrint("inGamma %d", gammaLevel);
        gammaLevel = k_gammaNeutral;
    }
    const char* levelName = findGuiPreferenceDefinition(k_prefGraphicsGamma)->valueNames[gammaLevel];
    const char* stored = getPreference(k_prefSectionAllViews, k_prefGraphicsGamma, 0);
    if (stored && std::strcmp(stored, levelName) == 0) {
        QV_STD::debugPrint("inGamma == graphicsGamma - %d", gammaLevel);
        return;
    }
    storePreference(k_prefSectionAllViews, k_prefGraphicsGamma, levelName, 0, k_prefKindGui, true);
    refreshLoaderGamma();
    QV_STD::debugPrint("graphics Gamma %s", levelName);
    if (graphicsHead) {
        QV_STD::debugPrint("RELOAD INITIATED");
        graphicsHead->reload();
    }
}
