/*
 * Makes the editor's child windows through the installed factory, or the X11 one when none is set;
 * the atomic pointer keeps setFactory and create free of data races.
 */
#include "platform/window/QV_HostWindow.h"

#include <atomic>

#include "platform/window/QV_X11HostWindow.h"

namespace {
std::atomic<QV_HostWindow::Factory> g_factory{nullptr};
}

std::unique_ptr<QV_HostWindow> QV_HostWindow::create(unsigned long parent, int32_t width, int32_t height)
{
    const Factory factory = g_factory.load();
    return factory ? factory(parent, width, height) : QV_X11HostWindow::factory(parent, width, height);
}

void QV_HostWindow::setFactory(Factory factory) { g_factory = factory; }
