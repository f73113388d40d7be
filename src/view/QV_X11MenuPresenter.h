// The popup menu on X11, drawn by the editor itself: each open menu is an
// override-redirect window at the pointer, painted with our own drawing
// context (rows, check marks, submenu arrows, separators, the highlighted
// row). While it runs, the pointer and keyboard are grabbed and a nested
// event loop on the process's X connection feeds the platform-neutral
// tracker (platform/window/QV_MenuLayout.h), so that track() answers only
// once the user chose or dismissed, as a native popup menu does.
//
// It lives above the renderer because it draws with QV_AGG_Context; the
// window layer below knows only QV_MenuPresenter.
#pragma once

#include <functional>
#include <vector>

#include "platform/window/QV_MenuLayout.h"
#include "platform/window/QV_MenuPresenter.h"

class QV_AGG_Context;
class QV_X11Surface;

// Copies a finished picture of the context (width x height pixels from its
// top-left) to an X window's surface (menus and dialogs).
void QV_X11PresentContext(QV_AGG_Context& context, QV_X11Surface& surface, int32_t width, int32_t height);

class QV_X11MenuPresenter : public QV_MenuPresenter
{
public:
    // Answers 0 at once when no X display can be opened.
    int32_t track(const QV_PopupMenu& menu, int32_t screenX, int32_t screenY, QV_HostWindow* owner) override;

    // Makes a presenter of this kind the process's presenter (once).
    static void installForProcess();

    // Tests: called once the first menu window is mapped, with the open
    // menus' window ids (same order as the tracker's levels) and the tracker.
    std::function<void(const std::vector<unsigned long>& windows, const QV_MenuTracker& tracker)> onShown;
};
