// The editor's dialogs on X11, drawn by the editor itself: the save-preset
// dialog (name, author, description, usage), the "Preset exists" question and
// the one-line and multi-line text inputs, each in a small transient window
// of the editor painted with our own drawing context.
//
// Nothing here runs a loop of its own: a dialog's window is adopted by the
// editor window that owns it, so its events arrive through the same host
// idle or run-loop call that drains the editor (QV_X11HostWindow filters),
// and "Preset exists" is asked without blocking (the save goes on when it is
// answered). The dialog takes the keyboard focus when it appears and gives
// it back when it goes; text is typed through the X input method where one
// exists (Xutf8LookupString), else as Latin-1 from the key map.
//
// Keys: Tab and Shift+Tab move between fields and buttons; Left, Right,
// Home, End (Up and Down in a multi-line field), with Shift to select;
// Backspace, Delete, Ctrl+A; Enter presses the focused button, ends a line in
// a multi-line field and presses the default button elsewhere; Escape and the
// window's close box cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/window/QV_DialogProvider.h"

class QV_X11DialogProvider : public QV_DialogProvider
{
public:
    QV_X11DialogProvider();
    ~QV_X11DialogProvider() override;

    // False (the editor takes it as cancel) when the dialog has no X11 editor
    // window to belong to.
    bool show(QV_Dialog& dialog) override;
    void closed(QV_Dialog& dialog) override;
    // Never asked modally here (asksPresetExistsLater): answers "could not ask".
    int32_t askPresetExists(QV_HostWindow* owner) override;
    bool asksPresetExistsLater() const override { return true; }

    // Makes a provider of this kind the process's provider (once).
    static void installForProcess();

    // Tests: the X window showing the dialog (0 for none), and a call once a
    // dialog's window exists.
    unsigned long windowOf(const QV_Dialog& dialog) const;
    // Tests: whether the dialog's window has had the keyboard focus.
    bool hadKeyboard(const QV_Dialog& dialog) const;
    std::function<void(QV_Dialog& dialog, unsigned long window)> onShown;

    class Shown;

private:
    std::vector<std::unique_ptr<Shown>> shown;
};
