// Editor start-up: the one call that turns an empty view manager into a
// running editor. The order matters: setup texts name colours and control
// types registered before them, the fit to the skin needs the loaded tree,
// and controls hide themselves only once the whole tree has been built.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_GuiPreferences.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_GuiObject.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewMan.h"
#include "view/QV_ViewMan_Init.h"
#include "view/QV_View_Interface.h"

namespace {

struct ScaleEntry
{
    float scale;
    const char* text;
};

constexpr ScaleEntry k_scaleTable[] = {
    {0.7f, "70%"},  {0.8f, "80%"},  {0.9f, "90%"},  {1.0f, "100%"}, {1.1f, "110%"}, {1.2f, "120%"}, {1.3f, "130%"},
    {1.4f, "140%"}, {1.5f, "150%"}, {1.6f, "160%"}, {1.7f, "170%"}, {1.8f, "180%"}, {1.9f, "190%"}, {2.0f, "200%"},
};
constexpr int32_t k_numScales = static_cast<int32_t>(sizeof(k_scaleTable) / sizeof(k_scaleTable[0]));

constexpr const char* k_gammaNames[] = {"brighter", "bright", "neutral", "dark", "darker"};

// The scripts folder joined with a file name.
std::string inScripts(QV_ViewMan* vm, const char* fileName)
{
    const char* folder = vm->getFolder(k_pathScripts);
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + fileName;
}

void deriveIfUnset(QV_ViewMan* vm, int32_t slot, const std::string& fileName)
{
    const char* current = vm->getFolder(slot);
    if (!current || !current[0]) vm->setFolder(slot, inScripts(vm, fileName.c_str()).c_str());
}

} // namespace

int32_t QV_ViewMan_scaleIndexForValue(float value)
{
    // The value comes from a restored state: anything may arrive, and an
    // index outside the table would read past it.
    if (!std::isfinite(value)) return 3;
    if (std::trunc(value) == static_cast<float>(k_guiScaleStepHundred)) return 3;
    float index = std::trunc(value + 3.0f);
    if (index < 0) index = 0;
    if (index > k_numScales - 1) index = static_cast<float>(k_numScales - 1);
    return static_cast<int32_t>(index);
}

float QV_ViewMan_scaleOfIndex(int32_t index)
{
    if (index < 0 || index >= k_numScales) return 1.0f;
    return k_scaleTable[index].scale;
}

// Moves the skin's top control to the window origin and sizes the editor to
// the skin; the window rectangle receives the size in window pixels.
void QV_ViewMan_fitToSkin(QV_ViewMan* vm, QV_Rect* rect, float originX, float originY)
{
    QV_RootView* view = vm->getRootView();
    QV_ViewControl* top = view ? view->getFirstChildControl() : nullptr;
    if (!top) return;
    QV_Rect total{};
    top->getTotalBounds(&total, false);
    const float dx = total.x - originX;
    const float dy = total.y - originY;
    top->setPosition(-dx, -dy, false, false);
    if (QV_ViewControl* root = vm->getRootPane()) {
        root->bounds.width = total.width;
        root->bounds.height = total.height;
    }
    view->bounds.width = total.width;
    view->bounds.height = total.height;
    if (rect) {
        rect->width = total.width * vm->getScale();
        rect->height = total.height * vm->getScale();
    }
    for (int32_t i = 0; i < k_numDirtySlots; ++i)
        if (vm->dirtyRects[i]) *vm->dirtyRects[i] = QV_Rect{0, 0, 0, 0};
    vm->dirty = false;
}

bool QV_ViewMan::initialize(QV_Rect* rect)
{
    // Opening the editor reads the edition's preference file (twice), skin
    // files and the MIDI map: held elsewhere, they are waited for about
    // QV_OsFiles::kLockWaitMilliseconds in all, not that long per file.
    QV_OsFiles::WaitBudget waitBudget;
    QV_Rect fallback{0, 0, 0, 0};
    if (!rect) rect = &fallback;
    auto elapsed = [this] {
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - stopWatchStart).count() *
               1e-6;
    };

    // 1. This edition's record counts the editor.
    QV_STD::debugPrint("QV_ViewMan::initialize");
    // (A wrapper or test that counted the editor already is not counted twice.)
    enterInstanceRecord();
    if (instanceRecord) QV_STD::debugPrint("numInstances %d", instanceRecord->count);
    const bool onlyEditor = getLiveCount() == 1;

    // 2-4. Presets, registry, preferences. Every opening editor reads the
    // edition's file, not only the first of its edition: the store of an
    // editor open since holds what the file held then, and another copy of
    // the plug-in (another host) may have stored a default skin, a size or a
    // gamma since. Unstored changes of this process stay (the store keeps
    // them over the file's values).
    if (editorInterface) editorInterface->addModulePresetList("Presets", 0);
    registerDefaults();
    registerPreferences();
    loadDefaults();

    // 5. Gamma.
    if (const char* gamma =
            getStringPreference(k_prefSectionAllViews, k_prefGraphicsGamma, 0, "neutral", k_prefKindGui)) {
        for (int32_t i = 0; i < 5; ++i)
            if (std::strcmp(gamma, k_gammaNames[i]) == 0) setGraphicsGamma(i);
    }

    // 6. GUI scale: the state's "GScale", else the preferred default size.
    params_Info* scaleParameter = editorInterface ? editorInterface->findParameter("PCore", "GScale") : nullptr;
    if (!scaleParameter) {
        QV_STD::debugPrint("NO GUIScale on init");
    } else {
        float value = 0;
        if (const void* holder = editorInterface->getParameterValue(scaleParameter->ParamID))
            std::memcpy(&value, holder, sizeof value);
        if (value != 0) {
            const int32_t index = QV_ViewMan_scaleIndexForValue(value);
            scale = QV_ViewMan_scaleOfIndex(index);
            inverseScale = 1.0f / scale;
            QV_STD::debugPrint("GUIScale on init %d -> %f", index, scale);
            if (QV_Context* context = getContext()) context->setScale(scale, 0, 0);
        } else {
            QV_STD::debugPrint("NO INITIAL SCALE, try to load default scale");
            const char* preferred = getPreference(k_prefSectionAllViews, k_prefDefaultUISize, 0);
            for (int32_t i = 0; preferred && i < k_numScales; ++i) {
                if (std::strcmp(preferred, k_scaleTable[i].text) != 0) continue;
                scale = k_scaleTable[i].scale;
                inverseScale = 1.0f / scale;
                QV_STD::debugPrint("GUIScale on init by default ui scalse from prefs %d -> %f", i, scale);
                if (QV_Context* context = getContext()) context->setScale(scale, 0, 0);
            }
        }
    }

    // 7-8. Images of the built-in skin, then the installed themes.
    QV_STD::debugPrint("QV_ViewMan::initialize before scanImages %f", elapsed());
    scanImages(getFolder(k_pathImages), 0);
    QV_STD::debugPrint("QV_ViewMan::initialize after scanImages %f", elapsed());
    QV_STD::debugPrint("QV_ViewMan::initialize before scanThemes %f", elapsed());
    // The built-in skin first, so that the skin menus offer it beside the themes.
    addSkin((std::string(pluginInfo.pluginName, strnlen(pluginInfo.pluginName, sizeof pluginInfo.pluginName)) + ".txt")
                .c_str(),
            k_builtInSkinName, 0, 0);
    scanThemes();
    QV_STD::debugPrint("QV_ViewMan::initialize after scanThemes %f", elapsed());

    // 9. The edit root: the first control without a parent, so the root pane.
    if (QV_ViewControl* editRoot = createControl("Pane", rect)) {
        editRoot->setName("editRootControl");
        editRoot->setControlFlags(0);
        editRoot->setColour(nullptr, 0);
        registerControl(editRoot, false);
    } else {
        QV_STD::debugPrint("QV_ViewMan::initialize: no Pane type, the editor stays empty");
    }

    const std::string edition(pluginInfo.pluginName, strnlen(pluginInfo.pluginName, sizeof pluginInfo.pluginName));

    // 10. The skin editor's own panels, when this build offers it.
    if (pluginInfo.skinEditor) {
        skinEditing = true;
        editMode = true;
        deriveIfUnset(this, k_pathEditorSetup, "EditorSetup.txt");
        loadSetup(getFolder(k_pathEditorSetup), 0, nullptr);
        if (QV_ViewControl* root = getRootPane()) {
            root->setVisible(true, k_allLayers, false);
            if (QV_ViewControl* panels = root->getFirstChildControl()) panels->setVisible(false, k_allLayers, false);
        }
    }

    // 11. The other setup files.
    deriveIfUnset(this, k_pathPreferencesMenu, "PreferencesMenu.txt");
    deriveIfUnset(this, k_pathInject, "Inject.txt");
    deriveIfUnset(this, k_pathEditionSetup, edition + ".txt");

    // 12-13. The root view and the skin: the one the state names, else the
    // user's default, else the built-in one.
    createRootView();
    const QV_SkinRecord* opening = skinToOpen();
    const auto loadOpeningSkin = [&](int32_t editable) {
        if (opening)
            loadKnownSkin(opening, editable);
        else
            loadSkin(getFolder(k_pathEditionSetup), editable);
    };
    if (skinEditing) {
        loadOpeningSkin(1);
    } else {
        QV_STD::debugPrint("QV_ViewMan::initialize before loadSetup %f", elapsed());
        loadOpeningSkin(0);
        QV_ViewMan_fitToSkin(this, rect, rect->x, rect->y);
        QV_STD::debugPrint("QV_ViewMan::initialize after loadSetup %f", elapsed());
        if (QV_ViewControl* root = getRootPane()) root->setVisible(true, k_allLayers, false);
    }

    // 14-18.
    QV_STD::debugPrint("QV_ViewMan::initialize before setUpLoadedSkin %f", elapsed());
    setUpLoadedSkin();
    QV_STD::debugPrint("QV_ViewMan::initialize after setUpLoadedSkin %f", elapsed());

    // 19. One image loader per process (a loader held before is stopped and
    // joined by the start).
    if (onlyEditor) startBackgroundThread();

    // 20.
    if (editorInterface) editorInterface->warnUnconnectedParameters();
    QV_STD::debugPrint("QV_ViewMan::initialize ended %f", elapsed());
    return true;
}

// What opening does once the skin's controls exist. A skin loaded later in
// place of the pane that said its file was held takes the same steps, so
// that it works and draws as one loaded at opening.
void QV_ViewMan::setUpLoadedSkin()
{
    // 14. The preset list's folder again (the skin may have changed it).
    if (editorInterface)
        editorInterface->setCurrentPresetFolder(editorInterface->getCurrentPresetFolder("Presets"), nullptr);

    // 15-16. Preferences, now that the controls exist: the file's values
    // replace the defaults the skin set, and the controls' own preferences
    // get their defaults, their place in the preferences and their listeners.
    loadDefaults();
    registerPreferences();
    std::vector<const QV_PreferenceDefinition*> preferences;
    if (QV_ViewControl* root = getRootPane()) root->collectPreferences(true, preferences);

    // 17. The tree is complete: controls that start hidden hide now.
    if (QV_ViewControl* root = getRootPane()) root->sendMessage(0, k_msgViewInitialized, 0, nullptr);

    // 18.
    updateUndoButtons();
    scheduleModulatorActivityUpdate(true);
}
