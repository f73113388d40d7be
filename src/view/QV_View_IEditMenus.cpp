// Releasing the edit-menu widgets' bindings into a control that goes away.
#include "view/QV_View_IEditMenus.h"

#include <mutex>

#include "core/QV_Object.h"
#include "core/QV_ObjectHost.h"
#include "view/QV_ViewHost.h"

void QV_unbindEditMenus(QV_ObjectHost* host, QV_ViewControl* owner)
{
    if (!host || !owner) return;
    // The image loader walks the same table: hold the editor host's lock.
    std::unique_lock<boost::recursive_mutex> guard;
    if (auto* viewHost = dynamic_cast<QV_ViewHost*>(host))
        guard = std::unique_lock<boost::recursive_mutex>(viewHost->getLock());
    // An object leaves the table when it is destroyed, so every entry is a
    // live object. unbind does not register or remove objects.
    for (int32_t i = 0; i < host->getCount(); ++i) {
        QV_Object* object = host->getEntry(i).object;
        if (auto* widget = dynamic_cast<QV_View_IEditMenus*>(object)) widget->unbind(owner);
    }
}
