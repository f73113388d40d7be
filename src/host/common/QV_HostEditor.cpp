#include "host/common/QV_HostEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "editors/QV_Editors.h"
#include "core/QV_STD.h"
#include "files/QV_SpecialFolders.h"
#include "platform/window/QV_X11HostWindow.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_View_Interface.h"
#include "view/QV_WindowsWindow.h"
#include "view/QV_X11DialogProvider.h"
#include "view/QV_X11MenuPresenter.h"

namespace {

int32_t editorExtent(float extent)
{
    if (!std::isfinite(extent)) return 1;
    return static_cast<int32_t>(std::clamp(std::lround(extent), 1L, 32767L));
}

// The product's Data folder holds the editor's scripts, images and fonts:
// the one installed with the plug-in file first, so that every installation
// brings its own skins, else the per-user one.
void setDataFolders(QV_AGG_ViewMan* viewMan, const QV_PluginInfo& info)
{
    QV_Directory data;
    const std::string product(info.componentName, strnlen(info.componentName, sizeof info.componentName));
    if (!getShippedDataFolder(data))
        getSpecialFolder(1, 1, data, QV_String(QV_MAKER_FOLDER), QV_String(product.c_str()));
    char folder[256] = {};
    data.getPathRef().toMultiByte(folder, sizeof folder);
    const size_t length = strnlen(folder, sizeof folder);
    if (length > 0 && length + 1 < sizeof folder && folder[length - 1] != '\\') folder[length] = '\\';
    static constexpr const char* k_subfolders[] = {"Scripts", "Images", "Fonts"};
    for (int32_t k = 0; k < 3; ++k) {
        char path[512];
        QV_STD::Snprintf(path, sizeof path, "%s%s\\", static_cast<const char*>(folder), k_subfolders[k]);
        viewMan->setFolder(3 + k, path);
    }
}

// The skin editor is a tool for whoever makes skins: it opens instead of
// the plain editor when the environment asks for it (QV_SKIN_EDITOR=1).
void applySkinEditorWish(QV_PluginInfo& info)
{
    const char* wish = std::getenv("QV_SKIN_EDITOR");
    if (wish && std::strcmp(wish, "1") == 0) info.skinEditor = true;
}

} // namespace

void openHostEditor(QV_HostEditorParts& parts, QV_View_Interface* editorInterface, void* parent, void* editor,
                    float defaultWidth, float defaultHeight)
{
    // The skin's controls are built from the control library's type table.
    QV_installAllControlTypes();
    parts.viewMan = new QV_AGG_ViewMan(editorInterface, nullptr, editor, parent);
    QV_PluginInfo info{};
    editorInterface->getPluginInfo(&info);
    applySkinEditorWish(info);
    parts.viewMan->setPluginInfo(&info);
    setDataFolders(parts.viewMan, info);

    QV_Rect area{0.0f, 0.0f, defaultWidth, defaultHeight};
    QV_STD::debugPrint("Before ViewMan->initialize()");
    parts.viewMan->initialize(&area);
    QV_STD::debugPrint("After ViewMan->initialize()");
    parts.width = editorExtent(area.width);
    parts.height = editorExtent(area.height);
    parts.window = new QV_WindowsWindow(parts.width, parts.height, parent, parts.viewMan);
    // Popup menus and dialogs in a real X11 window are drawn by the editor
    // itself; a headless window (tests, tools) keeps whatever presenter and
    // dialog provider are installed.
    const QV_HostWindow* hostWindow = parts.window->getHostWindow();
    if (dynamic_cast<const QV_X11HostWindow*>(hostWindow) && hostWindow->isOpen()) {
        QV_X11MenuPresenter::installForProcess();
        QV_X11DialogProvider::installForProcess();
    }
}

void measureHostEditor(QV_View_Interface* editorInterface, float defaultWidth, float defaultHeight, int32_t& width,
                       int32_t& height)
{
    QV_installAllControlTypes();
    std::unique_ptr<QV_AGG_ViewMan> viewMan(new QV_AGG_ViewMan(editorInterface, nullptr, nullptr, nullptr));
    QV_PluginInfo info{};
    editorInterface->getPluginInfo(&info);
    applySkinEditorWish(info);
    viewMan->setPluginInfo(&info);
    setDataFolders(viewMan.get(), info);
    QV_Rect area{0.0f, 0.0f, defaultWidth, defaultHeight};
    viewMan->initialize(&area);
    viewMan->stopBackgroundThread();
    width = editorExtent(area.width);
    height = editorExtent(area.height);
}

void closeHostEditor(QV_HostEditorParts& parts, QV_View_Interface*& editorInterface)
{
    // A dialog still open goes with the editor, as if cancelled, while the
    // editor is still whole: nothing of it can call back later.
    if (parts.viewMan) parts.viewMan->cancelDialog();
    delete parts.window;
    parts.window = nullptr;
    delete parts.viewMan;
    parts.viewMan = nullptr;
    delete editorInterface;
    editorInterface = nullptr;
}
