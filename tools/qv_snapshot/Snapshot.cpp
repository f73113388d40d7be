#include "Snapshot.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "EngineViewInterface.h"
#include "controls/QV_View_DefaultControls.h"
#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "files/QV_SpecialFolders.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_WindowsWindow.h"

namespace {

// The editor ticks every 25 ms; the image loader begins after 500 ms.
constexpr int32_t k_tickMs = 25;
constexpr int32_t k_maxTicks = 400;

std::string withSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The maker's data folder, as the wrappers find it.
std::string installedDataFolder()
{
    QV_Directory data;
    getSpecialFolder(1, 1, data, QV_String(QV_MAKER_FOLDER), QV_String("Vellumcrest"));
    char framework[1024] = {};
    data.getPathRef().toMultiByte(framework, sizeof framework);
    return QV_OsFiles::toNative(framework);
}

} // namespace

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
    delete window;
    window = nullptr;
    delete viewMan;
    viewMan = nullptr;
    delete editorInterface;
    editorInterface = nullptr;
    delete engine;
    engine = nullptr;
}

QV_AGG_Context* SnapshotEditor::getContext() const { return viewMan ? viewMan->getContext() : nullptr; }

void SnapshotEditor::drawAll()
{
    if (viewMan) viewMan->redrawAll();
}

bool SnapshotEditor::open(const SnapshotOptions& options, std::string& error)
{
    if (engine) {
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
    std::string folder = withSlash(options.skinFolder.empty() ? installedDataFolder() : options.skinFolder);

    engine = new EQ_AudioMan(code);
    engine->setHostName("qv_snapshot");
    engine->setApiName("VST3");
    engine->initialize();

    QV_View_installDefaultControls();
    editorInterface = new qv_test::EngineViewInterface(engine);
    viewMan = new QV_AGG_ViewMan(editorInterface, nullptr, nullptr, nullptr);
    QV_PluginInfo info{};
    editorInterface->getPluginInfo(&info);
    viewMan->setPluginInfo(&info);
    // The folder of all skins (skins/<edition>/...) names the edition's own.
    const std::string edition(info.pluginName, strnlen(info.pluginName, sizeof info.pluginName));
    std::error_code probe;
    if (!std::filesystem::is_directory(folder + "Scripts", probe) &&
        std::filesystem::is_directory(folder + edition + "/Scripts", probe))
        folder += edition + "/";
    viewMan->setFolder(k_pathScripts, (folder + "Scripts/").c_str());
    viewMan->setFolder(k_pathImages, (folder + "Images/").c_str());
    viewMan->setFolder(k_pathFonts, (folder + "Fonts/").c_str());
    if (params_Info* gscale = editorInterface->findParameter("PCore", "GScale")) {
        const float value = steps; // 0 leaves the choice to the preferences: 100%
        editorInterface->setParameterFromView(gscale->ParamID, &value);
    }

    QV_Rect rect{0, 0, 690, 464};
    viewMan->initialize(&rect);
    const int32_t width = std::max(1, static_cast<int32_t>(std::lround(rect.width)));
    const int32_t height = std::max(1, static_cast<int32_t>(std::lround(rect.height)));
    QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
    static int hostParent = 0; // any parent will do headless
    window = new QV_WindowsWindow(width, height, &hostParent, viewMan);
    QV_HostWindow::setFactory(nullptr);

    // Idle ticks until the image loader has finished (and the scale settled).
    for (int32_t tick = 0; tick < k_maxTicks; ++tick) {
        viewMan->idle();
        if (tick >= 6 && (viewMan->imageLoaderDone || !viewMan->imageLoader)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(k_tickMs));
    }
    viewMan->stopBackgroundThread();
    viewMan->idle();
    return true;
}

bool takeSnapshot(const SnapshotOptions& options, SnapshotResult& result, std::string& error)
{
    SnapshotEditor editor;
    if (!editor.open(options, error)) return false;
    editor.drawAll();
    QV_AGG_Context* context = editor.getContext();
    if (!context || !context->pixels || context->width <= 0 || context->height <= 0) {
        error = "the editor drew nothing";
        return false;
    }
    result.width = context->width;
    result.height = context->height;
    result.pixels.resize(size_t(result.width) * size_t(result.height) * 4);
    for (int32_t y = 0; y < result.height; ++y)
        std::memcpy(&result.pixels[size_t(y) * size_t(result.width) * 4],
                    context->pixels + size_t(y) * size_t(context->stride) * 4, size_t(result.width) * 4);
    if (!options.output.empty() &&
        !writeRgbaPng(options.output, result.pixels.data(), result.width, result.height, result.width * 4)) {
        error = "cannot write " + options.output;
        return false;
    }
    return true;
}
