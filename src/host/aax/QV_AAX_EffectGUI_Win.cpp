/*
 * The Windows editor of an AAX effect. When the host offers a native-window container, it builds a
 * view interface over the effect's parameters, opens the shared host editor in that window and
 * tells the container the resulting size. Host parameter updates are pushed into the view.
 * Teardown first unlinks the view interface from the engine and then closes the editor parts, and
 * the destructor repeats this for a host that never deleted the view.
 */
#include "host/aax/QV_AAX_EffectGUI_Win.h"

#include <exception>
#include <new>

#include "core/QV_STD.h"
#include "host/aax/QV_AAX_Description.h"
#include "host/aax/QV_AAX_Ids.h"
#include "host/aax/QV_AAX_ViewInterface.h"
#include "host/common/QV_HostEditor.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_WindowsWindow.h"

using namespace qaax;

qaax::EffectGUI* createAAXEffectGUI() { return new (std::nothrow) QV_AAX_EffectGUI_Win(); }

QV_AAX_EffectGUI_Win::~QV_AAX_EffectGUI_Win()
{
    try {
        // A host that never closed the view still gets everything freed.
        if (viewInterface || parts.viewMan || parts.window) DeleteViewContainer();
        QV_STD::debugPrint("~QV_AAX_EffectGUI_Win");
    } catch (...) {}
}

Result QV_AAX_EffectGUI_Win::GetViewSize(Point* size) const
{
    QV_STD::debugPrint("QV_AAX_EffectGUI_Win::GetViewSize (AAX_Point * oViewSize ) const");
    if (!size) return k_errNullObject;
    // 300 × 300 is answered only while no view manager exists. After that the size sent to the
    // host is used, and the root pane's bounds win once a skin has built it.
    size->vert = 300.0f;
    size->horz = 300.0f;
    if (parts.viewMan) {
        // Until a skin has built the root pane, the size given to the host.
        *size = sentSize;
        if (QV_ViewControl* root = parts.viewMan->getRootPane()) {
            size->vert = root->bounds.height;
            size->horz = root->bounds.width;
        }
    }
    return k_success;
}

Result QV_AAX_EffectGUI_Win::ParameterUpdated(const char* id)
{
    try {
        if (!viewInterface) return k_success;
        const int32_t published = readAaxParameterId(id);
        const params_Info* r = viewInterface->getParameterInfo(published, true);
        // Meters, parameters unknown to the view and parameters carrying the 0x10000000 flag are
        // left alone. Every path, including an exception, answers k_success to the host.
        if (!r || paramKind(r->type) == k_meter || (r->flags & 0x10000000u)) return k_success;
        viewInterface->extern_setParameter(r->ParamID, viewInterface->getParameterValue(r->ParamID), false);
    } catch (...) {
        QV_STD::debugPrint("QV_AAX_EffectGUI_Win::ParameterUpdated failed");
    }
    return k_success;
}

void QV_AAX_EffectGUI_Win::CreateViewContents() { QV_STD::debugPrint("Hello CreateViewContents"); }

void QV_AAX_EffectGUI_Win::CreateViewContainer()
{
    ViewContainer* container = GetViewContainer();
    // Only a native window container gets an editor; with any other kind the call does nothing.
    if (!container || container->kind() != ViewContainerKind::NativeWindow) return;
    void* hostWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(container->windowHandle()));

    try {
        viewInterface = new QV_AAX_ViewInterface(GetEffectParameters(), this, hostWindow);
        openHostEditor(parts, viewInterface, hostWindow, nullptr, 690.0f, 464.0f);
        // The container is sized to the dimensions openHostEditor produced, and sentSize keeps
        // them for GetViewSize.
        sentSize = Point{static_cast<float>(parts.height), static_cast<float>(parts.width)};
        container->setViewSize(sentSize);

        viewInterface->presentPresetChanged();
        parts.viewMan->presetNameChanged();
        return;
    } catch (const std::exception& e) {
        QV_STD::debugPrint("QV_AAX_EffectGUI_Win::CreateViewContainer failed: %s", e.what());
    } catch (...) {
        QV_STD::debugPrint("QV_AAX_EffectGUI_Win::CreateViewContainer failed");
    }
    // No half-made editor stays behind.
    DeleteViewContainer();
}

void QV_AAX_EffectGUI_Win::DeleteViewContainer()
{
    QV_STD::debugPrint("/QV_AAX_EffectGUI_Win::DeleteViewContainer");
    try {
        // No engine change may reach the editor while its parts go away.
        if (viewInterface) viewInterface->unlink();
        // closeHostEditor runs even when no view interface exists, so parts left by a failed
        // CreateViewContainer are released too.
        closeHostEditor(parts, viewInterface);
    } catch (...) {
        QV_STD::debugPrint("QV_AAX_EffectGUI_Win::DeleteViewContainer failed");
    }
    QV_STD::debugPrint("/QV_AAX_EffectGUI_Win::DeleteViewContainer");
}
