// Xlib defines macros (None, Bool, Status): its headers come after ours.
#include "view/QV_X11MenuPresenter.h"

#include <memory>

#include "core/QV_STD.h"
#include "platform/window/QV_HostWindow.h"
#include "platform/window/QV_X11Display.h"
#include "platform/window/QV_X11Surface.h"
#include "render/QV_AGG_Context.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// Measuring rows in track() and drawing them in paint() both use this size, so the widths the
// tracker lays out match the text that is drawn.
constexpr float k_fontSize = 12.0f;

// One mapped window per open menu level. menu, x and y are kept so that update() can tell whether
// the tracker's menu at the same level is still this window's menu at the same place. The surface
// is reset before its window is destroyed.
struct PopupWindow
{
    Window window = 0;
    int32_t menu = -1;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::unique_ptr<QV_X11Surface> surface;
};

// One open menu painted into a context and copied to its window.
void paint(const QV_MenuTracker& tracker, size_t level, PopupWindow& popup, QV_AGG_Context& context)
{
    // The tracker's open menu at this level supplies the size, rows and highlighted row. update()
    // paints only levels that have a matching window, so level is always below openMenus().size().
    const QV_MenuTracker::OpenMenu& m = tracker.openMenus()[level];
    const QV_PopupMenu& menu = tracker.getMenu();
    const auto& entries = menu.menus[size_t(m.menu)];
    const QV_MenuPalette palette = QV_MenuPalette::from(menu.colours);
    // One context serves every level: it is resized and filled afresh for each menu, and presented
    // before the next level reuses it.
    context.resize(m.width, m.height);
    context.setOrigin(0, 0);
    context.setColourPacked(palette.background);
    context.fillRect(QV_Rect{0, 0, float(m.width), float(m.height)});
    context.setColourPacked(palette.frame);
    // The half-pixel inset puts the 1-pixel frame on pixel centres, so it covers exactly the outer
    // ring of pixels rather than blending across two.
    context.frameRect(QV_Rect{0.5f, 0.5f, float(m.width) - 1, float(m.height) - 1}, 1.0f);
    context.setFontSize(k_fontSize);
    for (size_t r = 0; r < m.rows.size(); ++r) {
        const QV_MenuTracker::Row& row = m.rows[r];
        const QV_PopupMenu::Entry& e = entries[size_t(row.entry)];
        const float top = float(row.y);
        if (e.separator) {
            context.setColourPacked(palette.separator);
            // The separator is drawn on the middle of its row: a row at y 40 with height 8 gives y
            // 44.5.
            const float y = top + float(row.height) / 2 + 0.5f;
            context.drawLine(QV_Point{4, y}, QV_Point{float(m.width) - 4, y}, 1.0f);
            continue;
        }
        // highlighted counts rows, not entries, so the row index r is compared and not row.entry.
        const bool lit = int32_t(r) == m.highlighted;
        if (lit) {
            context.setColourPacked(palette.highlight);
            context.fillRect(QV_Rect{2, top, float(m.width) - 4, float(row.height)});
        }
        // A submenu with nothing in it opens nothing: shown, but dimmed.
        const bool opens =
            e.submenu > 0 && size_t(e.submenu) < menu.menus.size() && !menu.menus[size_t(e.submenu)].empty();
        // A submenu index of 0, one past the end of menus, or one naming an empty menu all lead
        // nowhere and are dimmed. Only an index below 0 means a plain entry.
        const bool leadsNowhere = e.submenu >= 0 && !opens;
        // Highlighting wins over dimming, so a lit dead-end entry is drawn in highlight text.
        const uint32_t ink = lit ? palette.highlightText : leadsNowhere ? palette.dimText : palette.text;
        context.setColourPacked(ink);
        if (e.checked) {
            const QV_Point tick[3] = {{6, top + 9}, {9, top + 13}, {15, top + 5}};
            context.drawPolyline(tick, 3, 1.6f, false);
        }
        // The arrow is drawn for every submenu index, including dead ends, so a dimmed entry still
        // shows that it was meant to open something.
        if (e.submenu >= 0) {
            const float cx = float(m.width) - 12;
            const QV_Point arrow[3] = {{cx, top + 5}, {cx + 5, top + 9}, {cx, top + 13}};
            context.fillPolygon(arrow, 3, nullptr);
        }
        context.setColourPacked(ink);
        context.drawText(e.text.c_str(),
                         QV_Rect{float(QV_MenuTracker::k_textLeft), top,
                                 float(m.width - QV_MenuTracker::k_textLeft - QV_MenuTracker::k_textRight),
                                 float(row.height)},
                         0, 1);
    }
    // A popup without a surface is painted into the context but never shown.
    if (popup.surface) QV_X11PresentContext(context, *popup.surface, m.width, m.height);
}

} // namespace

// Copies row by row, reading the first three bytes of each context pixel and packing them in the
// surface's channel layout with opaque alpha. It does nothing on an unusable surface, a
// non-positive size, or a missing staging buffer.
void QV_X11PresentContext(QV_AGG_Context& context, QV_X11Surface& surface, int32_t width, int32_t height)
{
    if (!surface.isUsable() || width <= 0 || height <= 0) return;
    uint32_t* stage = surface.stagingBuffer(width, height);
    if (!stage) return;
    const QV_ChannelLayout layout = surface.channelLayout();
    const uint8_t* pixels = context.getPixels();
    const int32_t stride = context.getStride();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The stride is multiplied by 4 together with x, so here it counts pixels per row, not
            // bytes.
            const uint8_t* p = pixels + (size_t(y) * size_t(stride) + size_t(x)) * 4;
            stage[size_t(y) * size_t(width) + size_t(x)] = layout.pack(p[0], p[1], p[2], 0xff);
        }
    QV_SurfaceCopy copy;
    // All four rectangles are equal, so the whole picture is copied one to one, from the origin to
    // the origin.
    copy.device = copy.source = copy.target = copy.bitmap = QV_PixelRect{0, 0, width, height};
    surface.present(copy);
}

void QV_X11MenuPresenter::installForProcess()
{
    // Function-local static: built on the first call and kept until exit. Later calls install the
    // same presenter again.
    static QV_X11MenuPresenter presenter;
    QV_MenuPresenter::install(&presenter);
}

int32_t QV_X11MenuPresenter::track(const QV_PopupMenu& menu, int32_t screenX, int32_t screenY, QV_HostWindow* owner)
{
    // Every return after this point releases the display first.
    Display* display = QV_X11Display::acquire();
    if (!display) return 0;
    const int screen = DefaultScreen(display);
    const Window rootWindow = RootWindow(display, screen);

    // This 1x1 context only measures text widths for the tracker and is never drawn to the screen.
    QV_AGG_Context measure(1, 1);
    measure.setFontSize(k_fontSize);
    // The menu keeps inside the editor's window where it fits there, so that
    // it reads as part of the editor; else inside the screen.
    const QV_MenuTracker::Area screenArea{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    QV_MenuTracker::Area editorArea = screenArea;
    int32_t ownerX = 0, ownerY = 0;
    // When the owner is closed, or its origin cannot be found, the editor area stays the whole
    // screen.
    if (owner && owner->isOpen() && owner->getScreenOrigin(ownerX, ownerY))
        editorArea = QV_MenuTracker::Area{ownerX, ownerY, owner->getWidth(), owner->getHeight()};
    QV_MenuTracker tracker(menu, screenX, screenY, screenArea, editorArea,
                           [&measure](const std::string& text) { return int32_t(measure.getTextWidth(text.c_str())); });
    // When the tracker is done before anything is shown, no window is made and nothing is grabbed.
    if (tracker.isDone()) {
        QV_X11Display::release(display);
        return tracker.result();
    }

    QV_AGG_Context context(1, 1);
    std::vector<PopupWindow> popups;
    // Window ids in level order, the order that onShown promises.
    auto windowIds = [&popups]() {
        std::vector<unsigned long> ids;
        for (const PopupWindow& p : popups) ids.push_back(p.window);
        return ids;
    };
    // Matches the windows to the tracker's open menus, then paints them all.
    auto update = [&]() {
        const auto& open = tracker.openMenus();
        // Pops from the deepest level while there are more windows than open menus, or while the
        // last window's menu or position differs from the open menu at its level. Example: windows
        // at levels 0, 1 and 2, and the tracker now has level 0 plus a different level-1 menu.
        // Level 2 goes because there are too many, level 1 goes because its menu differs, level 0
        // matches and stays, and the next loop creates the new level 1.
        while (popups.size() > open.size() || (!popups.empty() && (popups.back().menu != open[popups.size() - 1].menu ||
                                                                   popups.back().x != open[popups.size() - 1].x ||
                                                                   popups.back().y != open[popups.size() - 1].y))) {
            popups.back().surface.reset();
            XDestroyWindow(display, popups.back().window);
            popups.pop_back();
        }
        while (popups.size() < open.size()) {
            const QV_MenuTracker::OpenMenu& m = open[popups.size()];
            XSetWindowAttributes attributes{};
            // override_redirect keeps the window manager from placing or decorating the popup, so
            // it appears exactly at m.x, m.y.
            attributes.override_redirect = True;
            attributes.background_pixel = WhitePixel(display, screen);
            attributes.event_mask = ExposureMask | ButtonPressMask | PointerMotionMask | KeyPressMask;
            PopupWindow p;
            p.window =
                XCreateWindow(display, rootWindow, m.x, m.y, unsigned(m.width), unsigned(m.height), 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
            p.menu = m.menu;
            p.x = m.x;
            p.y = m.y;
            p.width = m.width;
            p.height = m.height;
            XMapRaised(display, p.window);
            p.surface = std::make_unique<QV_X11Surface>(p.window, display);
            popups.push_back(std::move(p));
        }
        // Every level is repainted on each update, not just the levels that changed.
        for (size_t level = 0; level < popups.size(); ++level) paint(tracker, level, popups[level], context);
        XFlush(display);
    };

    update();
    // Waits until the server has handled the map requests: a grab on a window that is not yet
    // viewable fails.
    XSync(display, False);
    const unsigned int pointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Both grabs are on the level-0 window with owner_events False, so pointer events anywhere are
    // reported to that window. The tracker is therefore fed root coordinates, never
    // window-relative ones.
    const bool pointerGrabbed = XGrabPointer(display, popups[0].window, False, pointerEvents, GrabModeAsync,
                                             GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess;
    // A failed keyboard grab is not reported. Each grab is released later only when it succeeded.
    const bool keyboardGrabbed =
        XGrabKeyboard(display, popups[0].window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!pointerGrabbed) QV_STD::debugPrint("popup menu: pointer not grabbed");
    if (onShown) onShown(windowIds(), tracker);

    // Events of other windows (the editor's exposures, its timer's client
    // messages) wait until the menu is gone.
    std::vector<XEvent> others;
    auto ours = [&popups](Window w) {
        for (const PopupWindow& p : popups)
            if (p.window == w) return true;
        return false;
    };
    while (!tracker.isDone()) {
        XEvent event;
        // Blocks until the next event from any window on this connection, including the editor's.
        XNextEvent(display, &event);
        bool changed = false;
        switch (event.type) {
        case MotionNotify: changed = tracker.pointerMoved(event.xmotion.x_root, event.xmotion.y_root); break;
        case ButtonPress: changed = tracker.buttonPressed(event.xbutton.x_root, event.xbutton.y_root); break;
        case KeyPress: {
            // Keysym index 0 ignores Shift. Keys not listed leave changed false and are dropped.
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            if (key == XK_Escape)
                changed = tracker.keyPressed(QV_MenuTracker::KeyEscape);
            else if (key == XK_Return || key == XK_KP_Enter)
                changed = tracker.keyPressed(QV_MenuTracker::KeyEnter);
            else if (key == XK_Up)
                changed = tracker.keyPressed(QV_MenuTracker::KeyUp);
            else if (key == XK_Down)
                changed = tracker.keyPressed(QV_MenuTracker::KeyDown);
            else if (key == XK_Left)
                changed = tracker.keyPressed(QV_MenuTracker::KeyLeft);
            else if (key == XK_Right)
                changed = tracker.keyPressed(QV_MenuTracker::KeyRight);
            break;
        }
        case Expose:
            // An exposure of one of our popups repaints all of them. An exposure of any other
            // window is kept for later.
            changed = ours(event.xexpose.window);
            if (!changed) others.push_back(event);
            break;
        // Releases are ignored: the tracker acts on presses and motion only.
        case ButtonRelease: break;
        default:
            // Other events for the popups themselves are dropped. Events for other windows are
            // kept.
            if (!ours(event.xany.window)) others.push_back(event);
            break;
        }
        // Nothing is repainted once the tracker is done, because the windows are destroyed right
        // after the loop.
        if (changed && !tracker.isDone()) update();
    }

    if (pointerGrabbed) XUngrabPointer(display, CurrentTime);
    if (keyboardGrabbed) XUngrabKeyboard(display, CurrentTime);
    while (!popups.empty()) {
        popups.back().surface.reset();
        XDestroyWindow(display, popups.back().window);
        popups.pop_back();
    }
    // XPutBackEvent puts each event at the head of the queue. Putting them back last-first leaves
    // them in their original order, ahead of anything that arrived meanwhile.
    for (auto it = others.rbegin(); it != others.rend(); ++it) XPutBackEvent(display, &*it);
    XFlush(display);
    QV_X11Display::release(display);
    return tracker.result();
}
