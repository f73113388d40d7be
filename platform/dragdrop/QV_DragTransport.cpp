#include "platform/dragdrop/QV_DragTransport.h"

namespace {

// No native transport is built yet: by default windows take no part.
std::unique_ptr<QV_DragTransport> noTransport(QV_HostWindow*) { return nullptr; }

QV_DragTransport::Factory g_factory = noTransport;

} // namespace

std::unique_ptr<QV_DragTransport> QV_DragTransport::create(QV_HostWindow* window)
{
    if (!window) return nullptr;
    return g_factory(window);
}

void QV_DragTransport::setFactory(Factory factory) { g_factory = factory ? factory : noTransport; }
