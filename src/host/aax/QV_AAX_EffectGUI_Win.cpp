#include "host/aax/QV_AAX_EffectGUI_Win.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/QV_STD.h"
#include "files/QV_SpecialFolders.h"
#include "host/aax/QV_AAX_Description.h"
#include "host/aax/QV_AAX_Ids.h"
#include "host/aax/QV_AAX_ViewInterface.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_WindowsWindow.h"

using namespace qaax;

qaax::EffectGUI* createAAXEffectGUI() { return new (std::nothrow) QV_AAX_EffectGUI_Win(); }

QV_AAX_EffectGUI_Win::~QV_AAX_EffectGUI_Win()
{
    try {
        // A host that never closed the view still gets everything freed.
        if (viewInterface || viewMan || window) DeleteViewContainer();
        QV_STD::debugPrint("~QV_AAX_EffectGUI_Win");
    } catch (...) {}
}

Result QV_AAX_EffectGUI_Win::GetViewSize(Point* size) const
{
    QV_STD::debugPrint("QV_AAX_EffectGUI_Win::GetViewSize (AAX_Point * oViewSize ) const");
    if (!size) return k_errNullObject;
    size->vert = 300.0f;
    size->horz = 300.0f;
    if (viewMan) {
        // Until a skin has built the root pane, the size given to the host.
        *size = sentSize;
        if (QV_ViewControl* root = viewMan->getRootPane()) {
            size->vert = root->bounds.height;
            size->horz = root->bounds.width;
        }
    }
    return k_success;
}

Result QV_AAX_EffectGUI_Win::ParameterUpdated(const char* id)
{
    if (!viewInterface) return k_success;
    const int32_t published = readAaxParameterId(id);
    const params_Info* r = viewInterface->getParameterInfo(published, true);
    if (!r || paramKind(r->type) == k_meter || (r->flags & 0x10000000u)) return k_success;
    viewInterface->extern_setParameter(r->ParamID, viewInterface->getParameterValue(r->ParamID), false);
    return k_success;
}

void QV_AAX_EffectGUI_Win::CreateViewContents() { QV_STD::debugPrint("Hello CreateViewContents"); }

void QV_AAX_EffectGUI_Win::CreateViewContainer()
{
    ViewContainer* container = GetViewContainer();
    if (!container || container->kind() != ViewContainerKind::NativeWindow) return;
    void* hostWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(container->windowHandle()));

    viewInterface = new QV_AAX_ViewInterface(GetEffectParameters(), this, hostWindow);
    viewMan = new QV_AGG_ViewMan(viewInterface, nullptr, nullptr, hostWindow);

    QV_PluginInfo info{};
    viewInterface->getPluginInfo(&info);
    viewMan->setPluginInfo(&info);

    // The product's Data folder holds the editor's scripts, images and fonts.
    QV_Directory data;
    const std::string product(info.componentName, strnlen(info.componentName, sizeof info.componentName));
    getSpecialFolder(1, 1, data, QV_String(QV_MAKER_FOLDER), QV_String(product.c_str()));
    char folder[256] = {};
    data.getPathRef().toMultiByte(folder, sizeof folder);
    const size_t length = strnlen(folder, sizeof folder);
    if (length > 0 && length + 1 < sizeof folder && folder[length - 1] != '\\') folder[length] = '\\';
    char path[512];
    QV_STD::Snprintf(path, sizeof path, "%sScripts\\", static_cast<const char*>(folder));
    viewMan->setFolder(3, path);
    QV_STD::Snprintf(path, sizeof path, "%sImages\\", static_cast<const char*>(folder));
    viewMan->setFolder(4, path);
    QV_STD::Snprintf(path, sizeof path, "%sFonts\\", static_cast<const char*>(folder));
    viewMan->setFolder(5, path);

    QV_Rect rect{0.0f, 0.0f, 690.0f, 464.0f};
    viewMan->initialize(&rect);
    const int32_t width = std::max(1, static_cast<int32_t>(std::lround(rect.width)));
    const int32_t height = std::max(1, static_cast<int32_t>(std::lround(rect.height)));
    window = new QV_WindowsWindow(width, height, hostWindow, viewMan);
    sentSize = Point{static_cast<float>(height), static_cast<float>(width)};
    container->setViewSize(sentSize);

    viewInterface->presentPresetChanged();
    viewMan->presetNameChanged();
}

void QV_AAX_EffectGUI_Win::DeleteViewContainer()
{
    QV_STD::debugPrint("/QV_AAX_EffectGUI_Win::DeleteViewContainer");
    // No engine change may reach the editor while its parts go away.
    if (viewInterface) viewInterface->unlink();
    delete window;
    window = nullptr;
    delete viewMan;
    viewMan = nullptr;
    delete viewInterface;
    viewInterface = nullptr;
    QV_STD::debugPrint("/QV_AAX_EffectGUI_Win::DeleteViewContainer");
}
