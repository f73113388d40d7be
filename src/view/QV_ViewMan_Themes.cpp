// Themes and the skin the editor shows: the installed themes of the support
// folder, the skin an opening editor shows, the names a setup can ask for
// ("default"), the user's default skin (the DefaultSkin preference; an
// earlier version's default-skin file is still read), loading another skin
// into a running editor, and the error pane shown when the skin's files are
// missing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include "core/QV_STD.h"
#include "files/QV_Directory.h"
#include "files/QV_File.h"
#include "files/QV_GuiPreferences.h"
#include "files/QV_SpecialFolders.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_Colour.h"
#include "view/QV_RootView.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewMan.h"
#include "view/QV_ViewMan_Init.h"
#include "view/QV_View_ILabel.h"
#include "view/QV_View_Interface.h"

namespace {

std::string editionName(const QV_PluginInfo& info)
{
    return std::string(info.pluginName, strnlen(info.pluginName, sizeof info.pluginName));
}

std::string joinPath(const char* folder, const std::string& name)
{
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + name;
}

// The text of a text parameter (at most its capacity), or "".
std::string parameterText(QV_View_Interface* editorInterface, const params_Info* info)
{
    if (!editorInterface || !info) return {};
    const char* value = static_cast<const char*>(editorInterface->getParameterValue(info->ParamID));
    if (!value) return {};
    const size_t capacity = info->maxValue > 0 ? static_cast<size_t>(info->maxValue) : 64;
    return std::string(value, strnlen(value, capacity));
}

// Reads "key='value'" of a line into out (at most size - 1 characters).
bool quotedValue(const char* line, const char* key, char* out, size_t size)
{
    const char* at = std::strstr(line, key);
    if (!at) return false;
    at += std::strlen(key);
    const char* end = std::strchr(at, '\'');
    if (!end) return false;
    const size_t n = std::min(static_cast<size_t>(end - at), size - 1);
    std::memcpy(out, at, n);
    out[n] = 0;
    return true;
}

// The built-in error pane: a grey 600 x 400 pane with the edition's name,
// the message and a request to contact support.
const char k_errorSetup[] =
    "COLOUR name='defaultBackground' rgba='c0c0c0ff'\n"
    "COLOUR name='defaultBorder' rgba='000000ff'\n"
    "COLOUR name='defaultText' rgba='000000ff'\n"
    "CONTROL type='Pane' name='MsgPane' bounds='0 0 600 400' parent='root' layerMask='ffffffff'\n"
    "PROPERTY control='MsgPane' name='colours' id='0' value='defaultBackground'\n"
    "PROPERTY control='MsgPane' name='colours' id='1' value='defaultBorder'\n"
    "PROPERTY control='MsgPane' name='colours' id='2' value='none'\n"
    "PROPERTY control='MsgPane' name='colours' id='3' value='none'\n"
    "PROPERTY control='MsgPane' name='layer' id='0' value='Layer 1'\n"
    "CONTROL type='Label' name='Message3' bounds='0 0 600 100' parent='MsgPane'\n"
    "CONTROL type='Label' name='Message' bounds='0 100 600 100' parent='MsgPane'\n"
    "CONTROL type='Label' name='Message2' bounds='0 200 600 100' parent='MsgPane'\n";

const char k_contactSupport[] = "Please reinstall the plug-in or contact our support.";

QV_ViewControl* findIn(QV_ViewControl* root, const char* name)
{
    return root ? dynamic_cast<QV_ViewControl*>(root->findByName(name)) : nullptr;
}

void setLabel(QV_ViewControl* root, const char* name, const char* text)
{
    QV_ViewControl* control = findIn(root, name);
    if (!control) return;
    if (auto* label = dynamic_cast<QV_View_ILabel*>(control)) label->setText(text);
    // Labels that draw with a font take the size through their property.
    control->setProperty("FontSize", 0, "20");
}

} // namespace

// ---------------------------------------------------------------------------
// Installed themes

void QV_ViewMan::scanThemes()
{
    const std::string edition = editionName(pluginInfo);
    const std::string product(pluginInfo.componentName,
                              strnlen(pluginInfo.componentName, sizeof pluginInfo.componentName));
    QV_Directory support;
    if (getSpecialFolder(8, 0, support, QV_String(QV_MAKER_FOLDER), QV_String(product.c_str())) != 0) {
        QV_STD::debugPrint("scanThemes: no support folder");
        return;
    }
    if (support.enterSubdirectory(QV_String("Themes"), true) != 0) {
        QV_STD::debugPrint("scanThemes: no Themes folder");
        return;
    }
    char framework[1024] = {};
    support.getPathRef().toMultiByte(framework, sizeof framework);
    const std::string themes = QV_OsFiles::toNative(framework);

    // Sorted by name, so that every file system numbers the themes alike.
    std::vector<std::string> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator it(themes, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) folders.push_back(it->path().filename().string());
    }
    std::sort(folders.begin(), folders.end());

    const std::string setupFile = edition + ".txt";
    int32_t number = 1;
    for (const std::string& name : folders) {
        if (name.size() >= sizeof(QV_SkinRecord::name)) {
            QV_STD::debugPrint("theme folder %s skipped: its name is too long", name.c_str());
            continue;
        }
        // Skins are chosen by name: this one names the built-in skin.
        if (name == k_builtInSkinName) {
            QV_STD::debugPrint("theme folder %s skipped: the built-in skin has that name", name.c_str());
            continue;
        }
        const std::string folder = joinPath(themes.c_str(), name);
        const std::string scripts = folder + "/Scripts/";
        std::error_code made;
        std::filesystem::create_directories(scripts, made);
        std::error_code found;
        if (!std::filesystem::is_regular_file(scripts + setupFile, found)) continue;
        const bool editorSetup = std::filesystem::is_regular_file(scripts + "EditorSetup.txt", found);
        const std::string images = folder + "/Images/";
        addSkin((scripts + setupFile).c_str(), name.c_str(), number, editorSetup ? 1 : 0);
        QV_STD::debugPrint("ImagePath: %s", images.c_str());
        scanImages(images.c_str(), number);
        ++number;
    }
}

// ---------------------------------------------------------------------------
// Names and the default-skin file

int32_t QV_ViewMan::getSetupFileName(char* out)
{
    if (!out) return 0;
    out[0] = 0;
    if (editorInterface)
        if (params_Info* file = editorInterface->findParameter("PCore", "GFile")) {
            const std::string wanted = parameterText(editorInterface, file);
            for (QV_SkinRecord* skin = skins; skin && !wanted.empty(); skin = skin->next) {
                if (wanted != skin->name) continue;
                QV_STD::debugPrint("!QV_STD::Strcmp( G_File, AScript->name ) %s", skin->name);
                QV_STD::copyText(out, 1024, skin->setupPath);
                return skin->themeNumber;
            }
        }
    QV_STD::copyText(out, 1024, (editionName(pluginInfo) + "default.txt").c_str());
    return 0;
}

bool QV_ViewMan::findScriptPath(const char* skinName, char* outPath)
{
    if (outPath) outPath[0] = 0;
    if (!skinName || !outPath) return false;
    for (QV_SkinRecord* skin = skins; skin; skin = skin->next)
        if (std::strcmp(skin->name, skinName) == 0) {
            QV_STD::copyText(outPath, 1024, skin->setupPath);
            return true;
        }
    return false;
}

QV_SkinRecord* QV_ViewMan::skinToOpen()
{
    QV_SkinRecord* builtIn = findSkinNamed(k_builtInSkinName);
    const params_Info* file = editorInterface ? editorInterface->findParameter("PCore", "GFile") : nullptr;
    const std::string saved = parameterText(editorInterface, file);
    if (!saved.empty()) {
        if (QV_SkinRecord* skin = findSkinNamed(saved.c_str())) return skin;
        QV_STD::debugPrint("The skin '%s' the state names is not installed: the built-in skin opens", saved.c_str());
        return builtIn;
    }
    // The user's default: the preference, else the default-skin file an
    // earlier version wrote into the scripts folder.
    std::string preferred;
    if (const char* value = getPreference(k_prefSectionAllViews, k_prefDefaultSkin, 0))
        preferred.assign(value, strnlen(value, QV_Preference::k_textSize));
    if (preferred.empty()) {
        char fromFile[sizeof(QV_SkinRecord::name)] = {};
        if (readDefaultSetupNameFromDefaultSetupFile(fromFile)) preferred = fromFile;
    }
    if (preferred.empty()) return builtIn;
    if (QV_SkinRecord* skin = findSkinNamed(preferred.c_str())) return skin;
    QV_STD::debugPrint("The default skin '%s' is not installed: the built-in skin opens", preferred.c_str());
    return builtIn;
}

void QV_ViewMan::skinParameterChanged()
{
    const params_Info* file = editorInterface ? editorInterface->findParameter("PCore", "GFile") : nullptr;
    const std::string named = parameterText(editorInterface, file);
    QV_SkinRecord* skin = findSkinNamed(named.c_str());
    if (!skin) return;
    int32_t index = 0;
    for (QV_SkinRecord* s = skins; s && s != skin; s = s->next) ++index;
    if (pendingThemeIndex >= 0 ? pendingThemeIndex == index : skin == shownSkin) return;
    QV_STD::debugPrint("The state names the skin '%s': it is loaded", skin->name);
    scheduleTheme(index);
}

bool QV_ViewMan::readDefaultSetupNameFromDefaultSetupFile(char* outName)
{
    if (!outName) return false;
    outName[0] = 0;
    const char* scripts = getFolder(k_pathScripts);
    if (!scripts || !scripts[0]) return false;
    const std::string fileName = editionName(pluginInfo) + "default.txt";
    QV_Directory folder{QV_String(scripts)};
    if (!folder.contains(QV_String(fileName.c_str()))) return false;
    QV_File file;
    if (const QV_FileErr e = folder.openFile(QV_String(fileName.c_str()), file, false)) {
        QV_STD::debugPrint("readDefaultSetupNameFromDefaultSetupFilen e: %d", e);
        return false;
    }
    QV_STD::debugPrint("DEFAULT SKIN FILE %d %X", file.exists() ? 1 : 0, file.getModificationDate());
    if (const QV_FileErr e = file.open(0)) {
        QV_STD::debugPrint("Can't open defaultSkinFile for reading: %d", e);
        return false;
    }
    int64_t size = 0;
    if (const QV_FileErr e = file.size(&size)) {
        QV_STD::debugPrint("Can't get size of defaultSkinFile: %d", e);
        file.close();
        return false;
    }
    if (size <= 0) {
        file.close();
        return false;
    }
    // Only the first line matters.
    char text[256] = {};
    const uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(size, sizeof(text) - 1));
    uint32_t read = 0;
    if (const QV_FileErr e = file.readBytes(text, wanted, &read)) {
        QV_STD::debugPrint("Can't read bytes of defaultSkinFile: %d", e);
        file.close();
        return false;
    }
    file.close();
    text[std::min<uint32_t>(read, sizeof(text) - 1)] = 0;
    text[std::strcspn(text, "\r\n")] = 0;

    const bool isTheme = std::strncmp(text, "THEME", 5) == 0;
    char named[256] = {};
    if (!quotedValue(text, isTheme ? "name='" : "filename='", named, sizeof named)) return false;
    for (QV_SkinRecord* skin = skins; skin; skin = skin->next) {
        if ((isTheme && std::strcmp(skin->name, named) == 0) || std::strcmp(skin->setupPath, named) == 0) {
            QV_STD::copyText(outName, sizeof(skin->name), skin->name);
            return true;
        }
    }
    return false;
}

void QV_ViewMan::makeDefaultTheme()
{
    // The choice goes to the DefaultSkin preference, which the user's data
    // folder keeps: the plug-in's own folder may not be the user's to write.
    const QV_SkinRecord* shown = nullptr;
    for (QV_SkinRecord* skin = skins; skin && !shown; skin = skin->next)
        if (currentThemeIndex != 0 ? skin->themeNumber == currentThemeIndex : isCurrentSkin(skin)) shown = skin;
    if (!shown) {
        QV_STD::debugPrint("Couldn't make default: the skin shown is no known skin");
        return;
    }
    storePreference(k_prefSectionAllViews, k_prefDefaultSkin, shown->name, 0, k_prefKindGui, true);
    QV_STD::debugPrint("new default skin: '%s'", shown->name);
}

// ---------------------------------------------------------------------------
// Loading another skin

void QV_ViewMan::loadTheme(int32_t themeIndex)
{
    noDrawing = true;
    QV_SkinRecord* skin = getSkin(themeIndex);
    if (!skin) {
        noDrawing = false;
        return;
    }
    createRootView();
    loadKnownSkin(skin, skinEditing ? 1 : 0);
    finishSkinLoad();
}

void QV_ViewMan::loadKnownSkin(const QV_SkinRecord* skin, int32_t editable)
{
    if (!skin) return;
    shownSkin = skin;
    currentThemeIndex = skin->themeNumber;
    if (skin->themeNumber != 0) {
        loadSkin(skin->setupPath, editable);
    } else {
        setFolder(k_pathEditionSetup, joinPath(getFolder(k_pathScripts), skin->setupPath).c_str());
        loadSkin(getFolder(k_pathEditionSetup), editable);
    }
}

// What a skin loaded into the running editor needs once its controls exist:
// the window takes its size, hidden controls hide, the chains and the scale
// are set again and everything is drawn.
void QV_ViewMan::finishSkinLoad()
{
    QV_ViewControl* root = getRootPane();
    if (!skinEditing && root) {
        QV_ViewMan_fitToSkin(this, nullptr, root->bounds.x, root->bounds.y);
        root->setVisible(true, k_allLayers, false);
    }
    if (root) root->sendMessage(k_maskControls, k_msgViewInitialized, 0, nullptr);
    const char* main = getFolder(k_pathEditionSetup);
    QV_STD::debugPrint("done loading '%s'\n", main ? main : "");

    updateDisplayChain();
    updateTimerChain();
    noDrawing = false;
    setScale(scale);
    scheduleModulatorActivityUpdate(true);
    // The wrappers told the displays the preset's name when the editor
    // opened; the new skin's displays were not there then.
    presetNameChanged();
    redrawAll();
}

// ---------------------------------------------------------------------------
// Error pane

void QV_ViewMan::showErrorPane(const char* message, bool centre)
{
    QV_ViewControl* root = getRootPane();
    // One pane per skin: a later message replaces the texts of the one shown.
    if (!errorPaneShown || !findIn(root, "MsgPane")) {
        std::unordered_set<QV_Tree*> before;
        for (QV_Tree* c = coloursHead; c; c = c->nextSibling) before.insert(c);
        // The pane's own lines are not the skin's: nothing they name is reported.
        buildingErrorPane = true;
        parseSetupText(k_errorSetup, static_cast<int32_t>(sizeof(k_errorSetup) - 1), 0);
        buildingErrorPane = false;
        for (QV_Tree* c = coloursHead; c; c = c->nextSibling)
            if (!before.count(c))
                if (auto* colour = dynamic_cast<QV_Colour*>(c)) errorPaneColours.push_back(colour);
        root = getRootPane();
    }
    errorPaneShown = true;
    setLabel(root, "Message", message && message[0] ? message : "unspecified error");
    setLabel(root, "Message2", k_contactSupport);
    setLabel(root, "Message3", editionName(pluginInfo).c_str());
    if (!centre || !root) return;
    if (QV_ViewControl* pane = findIn(root, "MsgPane"))
        pane->moveTo(QV_Point{(root->bounds.width - 600) / 2, (root->bounds.height - 400) / 2}, false);
}

void QV_ViewMan::dropErrorPaneColours()
{
    // Only with the pane gone (it lives in the root view the skin replaces):
    // its controls point to these colours.
    if (errorPaneColours.empty() || findIn(getRootPane(), "MsgPane")) return;
    for (QV_Colour* colour : errorPaneColours) {
        if (colour == coloursHead) coloursHead = dynamic_cast<QV_Colour*>(colour->nextSibling);
        colour->detach();
        delete colour;
    }
    errorPaneColours.clear();
}

void QV_ViewMan::showFileInUsePane()
{
    // The pane's line holds a short text only; the loader's log line names
    // the file.
    showErrorPane("The skin file is in use by another program", false);
    setLabel(getRootPane(), "Message2", "The editor shows the skin once the file is free.");
}

// ---------------------------------------------------------------------------
// A skin file held elsewhere

struct QV_ViewMan::HeldSkinWatch
{
    std::atomic<bool> free{false};
    boost::thread thread;
};

namespace {

// The watcher's pauses between two tries: short at first (most holds are a
// moment), then longer, so that a file held for long costs a log line now
// and then only.
constexpr int32_t k_heldSkinFirstPauseMs = 250;
constexpr int32_t k_heldSkinLongestPauseMs = 2000;

} // namespace

void QV_ViewMan::watchHeldSkin(const char* heldFile)
{
    stopWatchingHeldSkin();
    if (!heldFile || outermostSkinPath.empty()) return;
    auto* watch = new HeldSkinWatch;
    const std::string file = heldFile;
    // Each try takes the lock only when it is free, so that closing the
    // editor never waits for a try in progress; the tries run on this
    // thread, never on the host's GUI thread.
    watch->thread = boost::thread([watch, file] {
        try {
            QV_OsFiles::WaitBudget noWaiting(0);
            int32_t pause = k_heldSkinFirstPauseMs;
            for (;;) {
                boost::this_thread::sleep_for(boost::chrono::milliseconds(pause));
                QV_File probe{QV_String(file.c_str())};
                // Free, or gone (the load then says what is wrong).
                if (!probe.exists() || probe.open(0) != QV_OsFiles::kErrSharing) break;
                pause = std::min(pause * 2, k_heldSkinLongestPauseMs);
            }
            watch->free = true;
        } catch (const boost::thread_interrupted&) {}
    });
    heldSkinWatch = watch;
    QV_STD::debugPrint("The skin is loaded again once %s is free", heldFile);
}

void QV_ViewMan::stopWatchingHeldSkin()
{
    HeldSkinWatch* watch = heldSkinWatch;
    if (!watch) return;
    heldSkinWatch = nullptr;
    // Ends a pause at once; a try never waits.
    watch->thread.interrupt();
    if (watch->thread.joinable()) watch->thread.join();
    delete watch;
}

void QV_ViewMan::reloadHeldSkin()
{
    if (!heldSkinWatch || !heldSkinWatch->free) return;
    stopWatchingHeldSkin();
    const std::string path = outermostSkinPath;
    QV_STD::debugPrint("The skin file is free again: loading %s", path.c_str());
    // The skin loads as at opening: its files (and the preference file read
    // after it) are waited for as long as opening waits for them in all,
    // and it takes opening's steps once its controls exist.
    QV_OsFiles::WaitBudget waitBudget;
    noDrawing = true;
    // The pane's tree stops listening to preferences; the skin's listens
    // from its set-up on.
    if (QV_ViewControl* root = getRootPane()) root->unregisterFromPreferences(true);
    createRootView();
    loadSkin(path.c_str(), skinEditing ? 1 : 0);
    QV_ViewControl* root = getRootPane();
    if (!skinEditing && root) {
        QV_ViewMan_fitToSkin(this, nullptr, root->bounds.x, root->bounds.y);
        root->setVisible(true, k_allLayers, false);
    }
    setUpLoadedSkin();

    updateDisplayChain();
    updateTimerChain();
    noDrawing = false;
    setScale(scale); // draws it all
    // The wrappers tell the displays the preset's name once the editor is
    // open; the skin's displays were not there then.
    presetNameChanged();
    // The images the skin uses load in the background, as after opening
    // (the loader started then found none in use and has ended).
    if (getLiveCount() == 1) startBackgroundThread();
}

void QV_ViewMan::showSkinProblems()
{
    if (skinProblemsListed >= skinProblems.size()) return;
    // Images that fail in the background come after the pane is shown: the
    // pane then counts and lists them with the load's own, as the log does.
    const size_t first = std::min(skinProblemsOfLoad, skinProblemsListed);
    const size_t count = skinProblems.size() - first;
    char summary[96];
    std::snprintf(summary, sizeof(summary), "The skin has %zu problem%s (all in the log):", count,
                  count == 1 ? "" : "s");
    showErrorPane(summary, false);
    // The first problems on lines of their own below the pane's texts.
    QV_ViewControl* root = getRootPane();
    std::string lines;
    for (int32_t i = 0; i < k_skinProblemsShown; ++i) {
        const std::string labelName = "SkinProblem" + std::to_string(i + 1);
        if (!findIn(root, labelName.c_str()))
            lines += "CONTROL type='Label' name='" + labelName + "' bounds='10 " + std::to_string(300 + 18 * i) +
                     " 580 18' parent='MsgPane'\n";
    }
    if (!lines.empty()) {
        buildingErrorPane = true;
        parseSetupText(lines.c_str(), static_cast<int32_t>(lines.size()), 0);
        buildingErrorPane = false;
        root = getRootPane();
    }
    for (size_t i = 0; i < static_cast<size_t>(k_skinProblemsShown); ++i) {
        const std::string labelName = "SkinProblem" + std::to_string(i + 1);
        QV_ViewControl* control = findIn(root, labelName.c_str());
        if (!control) continue;
        if (auto* label = dynamic_cast<QV_View_ILabel*>(control))
            label->setText(i < count ? skinProblems[first + i].c_str() : "");
        control->setProperty("FontSize", 0, "12");
    }
    skinProblemsListed = skinProblems.size();
}
