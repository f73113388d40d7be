#include "platform/dragdrop/QV_DragTransport.h"

#include "platform/dragdrop/QV_X11DragTransport.h"

namespace {

// X11 windows speak XDND; other windows (headless) take no part.
QV_DragTransport::Factory g_factory = QV_X11DragTransport::factory;

} // namespace

std::unique_ptr<QV_DragTransport> QV_DragTransport::create(QV_HostWindow* window)
{
    if (!window) return nullptr;
    return g_factory(window);
}

void QV_DragTransport::setFactory(Factory factory) { g_factory = factory ? factory : QV_X11DragTransport::factory; }
