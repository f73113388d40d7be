// Shows a popup menu and answers the chosen entry. The editor builds the
// menu (QV_PopupMenu: the top-level menu and its submenus, as a native popup
// menu would hold them) and asks the process's presenter to run it at the
// pointer.
//
// The default presenter shows nothing and answers 0 (nothing chosen). Tests
// install a presenter that scripts the answer; a drawn presenter for X11
// installs itself the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/QV_DialogProvider.h"

class QV_HostWindow;

struct QV_PopupMenu
{
    struct Entry
    {
        std::string text;
        int32_t command = 0;  // the answer when chosen (items only; above 0)
        int32_t submenu = -1; // index in menus of the submenu it opens, or -1
        bool separator = false;
        bool checked = false;
    };
    // menus[0] is the top-level menu; menus[k] the submenu with index k.
    std::vector<std::vector<Entry>> menus;
    // The command of the top-level entry highlighted when the menu opens
    // (a value popup's current value); 0 for none.
    int32_t preselected = 0;
    // The editor's skin colours, the same its dialogs take, so that a drawn
    // menu sits beside the editor as part of it.
    QV_DialogColours colours;
};

// What a drawn menu is painted with, made from its colours: every text
// legible on the fill below it (a contrast of at least 4.5:1), the entry under
// the pointer on the accent, separators and entries that lead nowhere (an
// empty submenu) a step toward the background yet still plainly visible.
struct QV_MenuPalette
{
    uint32_t background, frame, text;
    uint32_t highlight, highlightText;
    uint32_t separator, dimText;

    static QV_MenuPalette from(const QV_DialogColours& colours);
};

class QV_MenuPresenter
{
public:
    virtual ~QV_MenuPresenter() = default;
    // Runs the menu at the screen point, owned by the window (null: none),
    // each menu kept whole inside the window where it fits there; the chosen
    // entry's command, or 0 when the menu was dismissed.
    virtual int32_t track(const QV_PopupMenu& menu, int32_t screenX, int32_t screenY, QV_HostWindow* owner) = 0;

    // The process's presenter (never null); set null to restore the default.
    static QV_MenuPresenter* current();
    static void install(QV_MenuPresenter* presenter);
};
