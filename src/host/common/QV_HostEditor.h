// The steps every format wrapper takes to open and close its editor inside
// the window the host gives: the view manager over the format's editor
// interface, the product's data folders, the skin (which fixes the size), our
// child window, and the drawn popup menus and dialogs when that window is a
// real X11 one. Closing cancels an open dialog, then goes the other way
// round: the window still refers to the view manager while it closes, and the
// view manager to the interface.
#pragma once

#include <cstdint>

class QV_AGG_ViewMan;
class QV_View_Interface;
class QV_WindowsWindow;

struct QV_HostEditorParts
{
    QV_AGG_ViewMan* viewMan = nullptr;
    QV_WindowsWindow* window = nullptr;
    // The size the skin asked for (at least 1 x 1, at most 32767 x 32767).
    int32_t width = 0;
    int32_t height = 0;
};

// Opens the editor of editorInterface in the host's window parent; editor
// is the format's editor object the view manager hands back to its callers
// (may be null); defaultWidth x defaultHeight is the size before a skin sets
// one. What throws is the caller's to catch (and then to close the parts
// made so far, which are stored in parts as they are made).
void openHostEditor(QV_HostEditorParts& parts, QV_View_Interface* editorInterface, void* parent, void* editor,
                    float defaultWidth, float defaultHeight);

// The size (in window pixels, at the editor's GUI scale) that
// openHostEditor would give the editor: the skin is loaded the same way into
// a view manager of its own, without a window, which is then deleted. Hosts
// ask for the size before they open the editor. What throws is the caller's
// to catch.
void measureHostEditor(QV_View_Interface* editorInterface, float defaultWidth, float defaultHeight, int32_t& width,
                       int32_t& height);

// Cancels an open dialog, deletes the window, then the view manager, then the
// interface, and nulls the pointers. The caller has unlinked the interface from every thread that
// may still call it.
void closeHostEditor(QV_HostEditorParts& parts, QV_View_Interface*& editorInterface);

template <class Interface>
void closeHostEditor(QV_HostEditorParts& parts, Interface*& editorInterface)
{
    QV_View_Interface* base = editorInterface;
    editorInterface = nullptr;
    closeHostEditor(parts, base);
}
