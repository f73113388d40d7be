#include "Snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "EngineViewInterface.h"
#include "OutputFile.h"
#include "editors/QV_Editors.h"
#include "editors/QV_View_Wires.h"
#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "files/QV_SpecialFolders.h"
#include "params/PresetFolder.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewMan_Init.h"
#include "view/QV_View_ILabel.h"
#include "view/QV_WindowsWindow.h"

namespace {

// The editor ticks every 25 ms; the image loader begins after 500 ms.
constexpr int32_t k_tickMs = 25;
constexpr int32_t k_settleTicks = 12;
constexpr int32_t k_maxTicks = 400;

std::string withSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

// The maker's folder in the per-user data folder, as the wrappers find it.
std::string snapshotInstalledSkinFolder()
{
    QV_Directory data;
    getSpecialFolder(1, 1, data, QV_String(QV_MAKER_FOLDER), QV_String("Vellumcrest"));
    char framework[1024] = {};
    data.getPathRef().toMultiByte(framework, sizeof framework);
    return QV_OsFiles::toNative(framework);
}

int32_t snapshotEditionCode(const std::string& text)
{
    if (text == "QVEQ") return EQ_AudioMan::k_codeQVEQ;
    if (text == "RID9") return EQ_AudioMan::k_codeRID9;
    if (text == "DEZE") return EQ_AudioMan::k_codeDEZE;
    return 0;
}

SnapshotEditor::SnapshotEditor() = default;

SnapshotEditor::~SnapshotEditor()
{
    // The wrappers' order: window, view manager, interface, then the engine.
    closeEditor();
    delete engine;
    engine = nullptr;
}

void SnapshotEditor::closeEditor()
{
    delete window;
    window = nullptr;
    delete viewMan;
    viewMan = nullptr;
    delete editorInterface;
    editorInterface = nullptr;
}

QV_AGG_Context* SnapshotEditor::getContext() const { return viewMan ? viewMan->getContext() : nullptr; }

void SnapshotEditor::drawAll()
{
    if (viewMan) viewMan->redrawAll();
}

bool SnapshotEditor::open(const SnapshotOptions& options, std::string& error)
{
    if (viewMan) {
        error = "the editor is open already";
        return false;
    }
    const int32_t code = snapshotEditionCode(options.edition);
    if (!code) {
        error = "unknown edition code '" + options.edition + "' (QVEQ, RID9 or DEZE)";
        return false;
    }
    // The scale as the state stores it: the step of the editor's scale table.
    const float steps = std::round((options.scale - 1.0f) * 10.0f);
    if (!(options.scale >= 0.7f - 1e-4f && options.scale <= 2.0f + 1e-4f) ||
        std::fabs(options.scale - (1.0f + steps / 10.0f)) > 1e-4f) {
        error = "scale must be one of 0.7, 0.8 ... 2.0";
        return false;
    }
    std::string folder = withSlash(options.skinFolder.empty() ? snapshotInstalledSkinFolder() : options.skinFolder);
    std::error_code probe;
    if (!std::filesystem::is_directory(folder, probe)) {
        error = "no skin folder " + folder;
        return false;
    }

    // Opened again after closeEditor, the editor comes back over the same
    // engine, as a host reopens it.
    if (engine && engine->getEditionCode() != code) {
        error = "the engine is of another edition";
        return false;
    }
    if (!engine) {
        engine = new EQ_AudioMan(code);
        engine->setHostName("qv_snapshot");
        engine->setApiName("VST3");
        engine->initialize();
    }

    QV_installAllControlTypes();
    // Cable sockets take their first colours from a seed that the first
    // socket's address would start: a fixed seed draws the same picture on
    // every run.
    setWireColourSeed(0x5eed);
    editorInterface = new qv_test::EngineViewInterface(engine);
    viewMan = new QV_AGG_ViewMan(editorInterface, nullptr, nullptr, nullptr);
    QV_PluginInfo info{};
    editorInterface->getPluginInfo(&info);
    info.skinEditor = options.editMode;
    viewMan->setPluginInfo(&info);
    // The folder of all skins (skins/<edition>/...) names the edition's own.
    const std::string edition(info.pluginName, strnlen(info.pluginName, sizeof info.pluginName));
    const std::string allSkins = folder;
    if (!std::filesystem::is_directory(folder + "Scripts", probe) &&
        std::filesystem::is_directory(folder + edition + "/Scripts", probe))
        folder += edition + "/";
    if (options.editMode) {
        // Installed, the editor's setup lies beside the editions' setups; in
        // the source tree, beside the editions' folders.
        std::string editorSetup = folder + "Scripts/EditorSetup.txt";
        if (!std::filesystem::is_regular_file(editorSetup, probe)) editorSetup = allSkins + "EditorSetup.txt";
        if (!std::filesystem::is_regular_file(editorSetup, probe)) {
            error = "no EditorSetup.txt in " + folder + "Scripts/ or " + allSkins;
            return false;
        }
        viewMan->setFolder(k_pathEditorSetup, editorSetup.c_str());
    }
    viewMan->setFolder(k_pathScripts, (folder + "Scripts/").c_str());
    viewMan->setFolder(k_pathImages, (folder + "Images/").c_str());
    viewMan->setFolder(k_pathFonts, (folder + "Fonts/").c_str());
    const std::string setup = folder + "Scripts/" + edition + ".txt";
    if (!std::filesystem::is_regular_file(setup, probe)) {
        error = "no skin for " + edition + ": " + setup + " is missing";
        return false;
    }
    if (params_Info* gscale = editorInterface->findParameter("PCore", "GScale")) {
        const float value = steps; // 0 leaves the choice to the preferences: 100%
        editorInterface->setParameterFromView(gscale->ParamID, &value);
    }

    QV_Rect rect{0, 0, 690, 464};
    viewMan->initialize(&rect);
    // Opened for editing the skin keeps the host's size; the picture shows
    // the whole skin.
    if (options.editMode) {
        QV_ViewMan_fitToSkin(viewMan, &rect, 0, 0);
        // Hidden pages may reach below the skin's main pane: the picture
        // keeps to the main pane.
        QV_ViewControl* top = viewMan->getRootView() ? viewMan->getRootView()->getFirstChildControl() : nullptr;
        if (top && top->bounds.width > 0 && top->bounds.height > 0) {
            viewMan->getRootPane()->bounds.width = viewMan->getRootView()->bounds.width = top->bounds.width;
            viewMan->getRootPane()->bounds.height = viewMan->getRootView()->bounds.height = top->bounds.height;
            rect.width = top->bounds.width * viewMan->getScale();
            rect.height = top->bounds.height * viewMan->getScale();
        }
    }
    const int32_t width = std::max(1, static_cast<int32_t>(std::lround(rect.width)));
    const int32_t height = std::max(1, static_cast<int32_t>(std::lround(rect.height)));
    QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
    static int hostParent = 0; // any parent will do headless
    window = new QV_WindowsWindow(width, height, &hostParent, viewMan);
    QV_HostWindow::setFactory(nullptr);
    // A still picture: data graphs clear their trace on every tick instead of
    // leaving a trail, so that the picture does not depend on how many ticks
    // the image loader took.
    viewMan->setPreferenceQuietly("DataGraph", "Graph Mode", "fast", 0, 0, false);

    // Idle ticks until the image loader has finished (and the scale settled).
    for (int32_t tick = 0; tick < k_maxTicks; ++tick) {
        viewMan->idle();
        if (tick >= 6 && (viewMan->imageLoaderDone || !viewMan->imageLoader)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(k_tickMs));
    }
    // However many ticks the loader took, countdowns that start with the
    // editor (the information display's first hint time, say) have run out
    // before the picture, so that it is the same on a slow machine.
    for (int32_t tick = 0; tick < k_settleTicks; ++tick) viewMan->idle();
    viewMan->stopBackgroundThread();
    viewMan->idle();
    return true;
}

std::string snapshotErrorPaneText(QV_AGG_ViewMan* viewMan)
{
    QV_ViewControl* root = viewMan ? viewMan->getRootPane() : nullptr;
    if (!root || !root->findByName("MsgPane")) return {};
    const auto* message = dynamic_cast<QV_View_ILabel*>(root->findByName("Message"));
    std::string text = message && message->getText() ? message->getText() : "unspecified error";
    // A pane that lists the skin's problems shows the first on a line of its own.
    if (const auto* first = dynamic_cast<QV_View_ILabel*>(root->findByName("SkinProblem1")))
        if (first->getText() && first->getText()[0]) text += std::string(" ") + first->getText();
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "; ");
    return text;
}

bool revealControl(QV_ViewMan* vm, const char* name, bool show)
{
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    QV_ViewControl* target = root ? dynamic_cast<QV_ViewControl*>(root->findByName(name)) : nullptr;
    for (QV_ViewControl* c = target; c && c != root; c = c->getParentControl()) {
        QV_ViewControl* parent = c->getParentControl();
        const int32_t mask = c->getLayerMask();
        if (!parent || parent->getNumLayers() < 2 || mask == -1 || mask == 0) continue;
        int32_t layer = 0;
        while (layer < 31 && !(mask & (1 << layer))) ++layer;
        if (parent->getCurrentLayer() != layer) parent->setLayer(layer);
    }
    if (target && show) target->setVisible(true, k_allLayers, false);
    return target != nullptr;
}

namespace {

// Saves the current state under each example name (a '/' opens a sub-folder)
// and opens the first one's folder with it as the current preset.
void addExamplePresets(SnapshotEditor& editor, const std::vector<std::string>& presets)
{
    qv_test::EngineViewInterface* vi = editor.getEditorInterface();
    PresetFolder* root = vi ? vi->getPresetRootFolder(nullptr) : nullptr;
    if (presets.empty() || !root || !root->directory) return;
    const std::string base = withSlash(root->directory->nativePath());
    int32_t size = 0;
    char* state = vi->getStateInfo(nullptr, &size);
    for (const std::string& entry : presets) {
        const std::filesystem::path file = base + entry + ".h2p";
        std::error_code made;
        std::filesystem::create_directories(file.parent_path(), made);
        std::ofstream out(file, std::ios::binary);
        if (state && size > 0) out.write(state, size);
    }
    if (state) QV_FREE(state);
    // The rescan builds the folder tree anew: the old root is gone.
    vi->rescanPresetFolder(nullptr);
    root = vi->getPresetRootFolder(nullptr);
    const std::string& first = presets.front();
    const size_t slash = first.rfind('/');
    if (slash != std::string::npos && root)
        vi->setCurrentPresetFolder(root->findByName(std::filesystem::path(first.substr(0, slash)).filename().c_str()),
                                   nullptr);
    vi->setCurrentPreset(first.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), "h2p", nullptr);
    if (QV_ViewControl* pane = editor.getViewMan()->getRootPane())
        pane->sendMessage(0, k_msgViewInitialized, 0, nullptr);
    revealControl(editor.getViewMan(), "PresetList", false);
    for (int i = 0; i < 3; ++i) editor.getViewMan()->idle();
}

} // namespace

// The skin editor as a user finds it: the first knob selected (the
// inspector shows it) and the inspector and transform tools opened by their keys.
bool openSkinEditorPanels(QV_ViewMan* vm, std::string& error)
{
    QV_ViewControl* skin = vm->getRootView() ? vm->getRootView()->getFirstChildControl() : nullptr;
    std::vector<QV_ViewControl*> knobs;
    if (skin) skin->findControlsOfType("Knob", knobs);
    if (!knobs.empty()) vm->selectControl(knobs.front(), true);
    for (char key : {'i', 'x'}) {
        vm->handleKeyEvent(key, 0);
        const char* pane = key == 'i' ? "*i*Inspector" : "*i*XFormTools";
        auto* panel = vm->getRootPane() ? dynamic_cast<QV_ViewControl*>(vm->getRootPane()->findByName(pane)) : nullptr;
        if (!panel || !panel->isVisible(false)) {
            error = std::string("the skin editor's setup has no ") + pane;
            return false;
        }
        // The keys raise a panel into the top layer, which stays suspended
        // while the skin's panes above overlays are shown: drawn last in
        // the tree instead, it looks the same.
        vm->removeTopLayerControl(panel);
        panel->setLevel(0);
    }
    if (!knobs.empty()) knobs.front()->updateInspector();
    for (int i = 0; i < 3; ++i) vm->idle();
    return true;
}

bool takeSnapshot(const SnapshotOptions& options, SnapshotResult& result, std::string& error)
{
    SnapshotEditor editor;
    if (!editor.open(options, error)) return false;
    // A setup the editor could not read (held by another program, say) shows
    // the error pane, and that is the reason: not the skin editor's panels,
    // which are missing because of it.
    const auto errorPane = [&] {
        const std::string pane = snapshotErrorPaneText(editor.getViewMan());
        if (!pane.empty()) error = "the skin shows the error pane: " + pane;
        return !pane.empty();
    };
    if (errorPane()) return false;
    if (options.editMode && !openSkinEditorPanels(editor.getViewMan(), error)) return false;
    addExamplePresets(editor, options.presets);
    if (!options.show.empty()) {
        if (!revealControl(editor.getViewMan(), options.show.c_str(), true)) {
            error = "the skin has no control named '" + options.show + "'";
            return false;
        }
        for (int i = 0; i < 3; ++i) editor.getViewMan()->idle();
    }
    if (errorPane()) return false;
    editor.drawAll();
    // An image the drawing could not load is a broken skin too.
    editor.getViewMan()->reportImagesThatDoNotLoad();
    editor.getViewMan()->showSkinProblems();
    if (errorPane()) return false;
    QV_AGG_Context* context = editor.getContext();
    if (!context || !context->pixels || context->width <= 0 || context->height <= 0) {
        QV_ViewControl* root = editor.getViewMan()->getRootPane();
        char size[64] = "";
        if (root) std::snprintf(size, sizeof size, " (the skin is %g x %g)", root->bounds.width, root->bounds.height);
        error = std::string("the editor drew nothing") + size;
        return false;
    }
    result.width = context->width;
    result.height = context->height;
    result.pixels.resize(size_t(result.width) * size_t(result.height) * 4);
    for (int32_t y = 0; y < result.height; ++y)
        std::memcpy(&result.pixels[size_t(y) * size_t(result.width) * 4],
                    context->pixels + size_t(y) * size_t(context->stride) * 4, size_t(result.width) * 4);
    if (options.output.empty()) return true;
    if (options.outputFound.path.empty())
        return writeRgbaPng(options.output, result.pixels.data(), result.width, result.height, result.width * 4,
                            &error);
    return writeRgbaPng(options.outputFound, result.pixels.data(), result.width, result.height, result.width * 4,
                        &error);
}

// ---------------------------------------------------------------------------
// The command

namespace {

bool endsWithPng(const std::string& path)
{
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

} // namespace

namespace {

// The command's temporary folders, removed by the interrupt handler. Fixed
// storage: the handler may only touch what is async-signal-safe.
constexpr int k_maxTemporaryFolders = 4;
char g_temporaryFolders[k_maxTemporaryFolders][4096];
volatile sig_atomic_t g_temporaryFolderUsed[k_maxTemporaryFolders];

// Removes name under the open folder parent, a folder with all it holds.
// System calls only and a buffer on the stack, so that a signal handler may
// call it. The editor's threads may still write while it runs: each folder
// is read again until a pass finds nothing left.
void removeTreeAt(int parent, const char* name, int depth)
{
    const int folder = depth < 24 ? ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (folder < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    alignas(struct dirent64) char buffer[2048];
    for (int pass = 0; pass < 8; ++pass) {
        bool found = false;
        ::lseek(folder, 0, SEEK_SET);
        for (;;) {
            const ssize_t bytes = ::getdents64(folder, buffer, sizeof buffer);
            if (bytes <= 0) break;
            for (ssize_t at = 0; at < bytes;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* child = entry->d_name;
                if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) continue;
                found = true;
                removeTreeAt(folder, child, depth + 1);
            }
        }
        if (!found) break;
    }
    ::close(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void removeTemporaryFoldersAndExit(int signal)
{
    for (int i = 0; i < k_maxTemporaryFolders; ++i)
        if (g_temporaryFolderUsed[i]) removeTreeAt(AT_FDCWD, g_temporaryFolders[i], 0);
    qv_tools::removeUnfinishedFiles();
    // The default action again, so that the exit status tells the signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void removeTemporaryFoldersOnInterrupt()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, &removeTemporaryFoldersAndExit);
}

PrivateFolderRoot::PrivateFolderRoot()
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "qv_snapshot_XXXXXX").string();
    // The name is made in the interrupt handler's list, so that no moment
    // passes in which the folder exists unknown to the handler.
    for (int i = 0; i < k_maxTemporaryFolders && slot < 0; ++i)
        if (!g_temporaryFolderUsed[i] && pattern.size() < sizeof g_temporaryFolders[i]) {
            std::memcpy(g_temporaryFolders[i], pattern.c_str(), pattern.size() + 1);
            g_temporaryFolderUsed[i] = 1;
            slot = i;
        }
    if (const char* made = ::mkdtemp(slot >= 0 ? g_temporaryFolders[slot] : pattern.data())) folder = made;
    if (folder.empty() && slot >= 0) {
        g_temporaryFolderUsed[slot] = 0;
        slot = -1;
    }
    if (const char* old = std::getenv("QV_FOLDER_ROOT")) {
        hadRoot = true;
        previous = old;
    }
    if (!folder.empty()) ::setenv("QV_FOLDER_ROOT", folder.c_str(), 1);
}

PrivateFolderRoot::~PrivateFolderRoot()
{
    if (hadRoot)
        ::setenv("QV_FOLDER_ROOT", previous.c_str(), 1);
    else
        ::unsetenv("QV_FOLDER_ROOT");
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
    if (slot >= 0) g_temporaryFolderUsed[slot] = 0;
}

const char* snapshotUsage()
{
    return "usage: qv_snapshot [--edit] [--show=<control>] [--presets=<name>,<folder/name>...] <edition code> "
           "<scale> [<skin folder>] <output.png>\n"
           "       qv_snapshot --coverage <edition code> [<skin folder>]\n"
           "       qv_snapshot --where <edition code> <control> [<skin folder>]\n"
           "       qv_snapshot --help\n"
           "  --edit        the skin editor: edit mode, a knob selected, inspector and transform tools open\n"
           "  --show        the page or layer holding the named control is shown\n"
           "  --presets     example presets saved first, so that the preset browser shows them\n"
           "  --coverage    lists the parameters a user can change that no reachable control is bound to\n"
           "                and the skin's layout faults; exit code 1 when it lists any (the documented\n"
           "                exceptions, parameters no editor sets, are shown but are no finding)\n"
           "  --where       prints the control's bounds at scale 1.0: x y width height\n"
           "  edition code  QVEQ, RID9 or DEZE\n"
           "  scale         0.7 to 2.0 in steps of 0.1\n"
           "  skin folder   holds Scripts/ and Images/, or one such folder per edition\n"
           "                (default: the per-user data folder, ~/.local/share/tessik/Vellumcrest/Data,\n"
           "                which holds only skins put there by hand; the installed plug-ins' skins\n"
           "                are not looked at: name their Data folder)\n"
           "  output.png    the picture; an existing file is replaced only when it is a PNG\n";
}

int runSnapshotCommand(int argc, const char* const* argv, std::string& message)
{
    std::vector<std::string> presets;
    std::string show;
    bool editMode = false;
    if (argc > 1 && std::strcmp(argv[1], "--edit") == 0) {
        editMode = true;
        --argc;
        ++argv;
    }
    if (argc > 1 && std::strncmp(argv[1], "--show=", 7) == 0) {
        show = argv[1] + 7;
        --argc;
        ++argv;
    }
    if (argc > 1 && std::strncmp(argv[1], "--presets=", 10) == 0) {
        std::string list = argv[1] + 10;
        for (size_t at = 0; at <= list.size();) {
            const size_t comma = std::min(list.find(',', at), list.size());
            const std::string name = list.substr(at, comma - at);
            // Names stay inside the preset folder.
            if (name.empty() || name.find("..") != std::string::npos || name[0] == '/') {
                message = "preset name '" + name + "' must be a relative name without '..'";
                return k_snapshotExitUsage;
            }
            presets.push_back(name);
            at = comma + 1;
        }
        --argc;
        ++argv;
    }
    // An option out of place or unknown is never taken for an edition, a
    // folder or the output (a scale is never negative).
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] && !std::isdigit(static_cast<unsigned char>(argv[i][1]))) {
            message = std::string("unknown option '") + argv[i] + "'";
            return k_snapshotExitUsage;
        }
    if (argc != 4 && argc != 5) {
        message = "expected an edition code, a scale, an optional skin folder and the output PNG";
        return k_snapshotExitUsage;
    }
    SnapshotOptions options;
    options.edition = argv[1];
    if (!snapshotEditionCode(options.edition)) {
        message = "unknown edition code '" + options.edition + "' (QVEQ, RID9 or DEZE)";
        return k_snapshotExitUsage;
    }
    char* end = nullptr;
    options.scale = std::strtof(argv[2], &end);
    const float steps = std::round((options.scale - 1.0f) * 10.0f);
    if (!end || *end || end == argv[2] || !(options.scale >= 0.7f - 1e-4f && options.scale <= 2.0f + 1e-4f) ||
        std::fabs(options.scale - (1.0f + steps / 10.0f)) > 1e-4f) {
        message = std::string("scale '") + argv[2] + "' must be one of 0.7, 0.8 ... 2.0";
        return k_snapshotExitUsage;
    }
    options.presets = presets;
    options.show = show;
    options.editMode = editMode;
    options.output = argv[argc - 1];
    if (!endsWithPng(options.output)) {
        message = "the output '" + options.output + "' must be a .png file";
        return k_snapshotExitUsage;
    }
    qv_tools::OutputTarget target;
    if (const int check = qv_tools::checkOutputTarget(options.output, target, message); check != qv_tools::k_targetOk)
        return check == qv_tools::k_targetRefused ? k_snapshotExitUsage : k_snapshotExitFailed;
    if (!qv_tools::mayReadTarget(target, message)) return k_snapshotExitFailed;
    if (!mayReplaceWithPng(target, message)) return k_snapshotExitUsage;
    options.outputFound = target;
    // The per-user data folder's skins are found under the user's own root,
    // before the command moves the root to its temporary folder.
    options.skinFolder = argc == 5 ? argv[3] : snapshotInstalledSkinFolder();
    PrivateFolderRoot root;
    if (!root.made()) {
        message = "cannot make a temporary folder";
        return k_snapshotExitFailed;
    }
    SnapshotResult result;
    if (!takeSnapshot(options, result, message)) return k_snapshotExitFailed;
    message = options.output + ": " + std::to_string(result.width) + " x " + std::to_string(result.height);
    return k_snapshotExitOk;
}
