// Xlib defines macros (None, Bool, Status): its headers come after ours.
#include "view/QV_X11DialogProvider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/QV_STD.h"
#include "platform/window/QV_TextEdit.h"
#include "platform/window/QV_X11Display.h"
#include "platform/window/QV_X11HostWindow.h"
#include "platform/window/QV_X11Surface.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_X11MenuPresenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// Set on the context when it is made and again at the start of every paint, so the widths
// textWidth measures match the text that is drawn.
constexpr float k_fontSize = 11.0f;

// Dialog units of the layouts below in pixels (wider than a classic dialog
// font's units: our font is wider).
constexpr float k_unitX = 1.9f;
// Layout sizes are units times these factors, e.g. the preset dialog is int32_t(186 * 1.9) = 353
// by int32_t(239 * 1.625) = 388 before the scale is applied.
constexpr float k_unitY = 1.625f;
// Inset from an edit's rect to its text on each side; offsetAt, scrollToCursor and paintEdit all
// use it, so the caret, clicks and drawn text agree only while all three share this value.
constexpr float k_padding = 4.0f;
// Height of one row of a multi-line edit. A 49-unit edit is 79.625 high, so (79.625 - 8) / 16 =
// 4.47 gives 4 visible rows in scrollToCursor.
constexpr float k_lineHeight = 16.0f;

// Button results: 1 OK (or "Backup + Save"), 2 Cancel, 1006 "Overwrite".
constexpr int32_t k_idOk = 1;
// Escape, the window manager's close request and the Cancel button all answer false through this
// id, before any field is copied back.
constexpr int32_t k_idCancel = 2;
// Used only by PresetExists; pressButton turns it into choice 2 and any other id except Cancel
// into choice 1.
constexpr int32_t k_idOverwrite = 1006;

// Labels never take the focus or clicks; moveFocus and buttonPressed skip them.
enum class WidgetKind { Label, Edit, Button };

// Its rect is in unscaled pixels: mouse coordinates are divided by the scale before they are
// compared with it, and the context multiplies it by the scale when drawing.
struct Widget
{
    WidgetKind kind = WidgetKind::Label;
    QV_Rect rect{0, 0, 0, 0}; // pixels
    std::string text;         // label and button text
    // For an edit this is the index into the dialog's fields; pressButton writes back only indexes
    // 0 to 3.
    int32_t id = 0;           // button result, or the edit's field index
    bool isDefault = false;
    QV_TextEdit edit;
    float scrollX = 0;  // one-line edit: pixels scrolled to the left
    size_t topLine = 0; // multi-line edit: first line shown
};

// Turns dialog units into unscaled pixels, e.g. (7, 19) becomes (13.3, 30.875).
Widget label(float x, float y, float w, float h, const char* text)
{
    Widget widget;
    widget.kind = WidgetKind::Label;
    widget.rect = {x * k_unitX, y * k_unitY, w * k_unitX, h * k_unitY};
    widget.text = text;
    return widget;
}

// Built on a label so the rect conversion and text are shared; a button fires on release, not
// here.
Widget button(float x, float y, float w, float h, const char* text, int32_t id, bool isDefault)
{
    Widget widget = label(x, y, w, h, text);
    widget.kind = WidgetKind::Button;
    widget.id = id;
    widget.isDefault = isDefault;
    return widget;
}

// The edit starts with the dialog's field text; layout later selects it all if it gets the first
// focus.
Widget edit(float x, float y, float w, float h, int32_t field, bool multiLine, const std::string& text)
{
    Widget widget = label(x, y, w, h, "");
    widget.kind = WidgetKind::Edit;
    widget.id = field;
    widget.edit = QV_TextEdit(multiLine, 511);
    widget.edit.setText(text);
    return widget;
}

// The lines of a text, as byte ranges.
std::vector<std::pair<size_t, size_t>> linesOf(const std::string& text)
{
    // Ranges exclude the '\n', and there is always at least one range: "" gives (0,0) and "ab\n"
    // gives (0,2),(3,3). Callers index lines[0] and lines.size() - 1 relying on that.
    std::vector<std::pair<size_t, size_t>> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            lines.emplace_back(start, i);
            start = i + 1;
        }
    return lines;
}

// Latin-1 (from the key map, without an input method) as UTF-8.
std::string latin1ToUtf8(const char* bytes, int count)
{
    // Each byte of 0x80 or more becomes two bytes, e.g. 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80
    // | 0x29).
    std::string out;
    for (int i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Climbs parents until the parent is the root or none and returns the window just below the root;
// on a failed query it returns the start window, and it stops after 64 steps.
Window topLevelOf(Display* display, Window window)
{
    Window current = window;
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == 0 || parent == root) return current;
        current = parent;
    }
    return current;
}

} // namespace

// One dialog on the screen: its window, widgets and editing state.
class QV_X11DialogProvider::Shown : public QV_X11EventFilter
{
public:
    // Only stores the dialog and owner; the display, window and drawing context are acquired in
    // open.
    Shown(QV_Dialog& shownDialog, QV_X11HostWindow* ownerWindow) : dialog(&shownDialog), owner(ownerWindow) {}
    ~Shown() override;

    bool open();
    void close();
    bool filterXEvent(XEvent& event) override;
    // Closing first, while owner is still set, removes the filter and releases the window through
    // the owner; clearing owner afterwards keeps close and the destructor from touching it again.
    void windowClosing() override
    {
        close();
        owner = nullptr;
    }

    QV_Dialog* dialog;
    Window window = 0;
    // Set on the first FocusIn and never cleared, unlike hasFocus; the provider reports it through
    // hadKeyboard.
    bool hadFocus = false;

private:
    void layout();
    void paint();
    void paintEdit(const Widget& w, bool focused, const QV_DialogPalette& p);
    void keyPressed(XKeyEvent& key);
    void buttonPressed(const XButtonEvent& press);
    void pressButton(int32_t id);
    void moveFocus(int32_t step);
    void scrollToCursor(Widget& w);
    size_t offsetAt(const Widget& w, float x, float y);
    // Null when nothing has the focus, the index is out of range, or the focus is on a button.
    Widget* focusedEdit()
    {
        if (focus < 0 || size_t(focus) >= widgets.size()) return nullptr;
        Widget& w = widgets[size_t(focus)];
        return w.kind == WidgetKind::Edit ? &w : nullptr;
    }

    // Widgets live in logical units; the window has them times the scale.
    float textWidth(const std::string& text) { return context->getTextWidth(text.c_str()) / scale; }

    // Null once the owner's window has closed; close checks it before each use.
    QV_X11HostWindow* owner;
    // Between 1 and 4; open clamps the dialog's value into that range.
    float scale = 1.0f;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    Display* display = nullptr;
    XIM inputMethod = nullptr;
    XIC inputContext = nullptr;
    // The X focus found at open, given back by close if the dialog still has the focus then.
    Window previousFocus = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Widget> widgets;
    // Index into widgets of an edit or button, or -1.
    int32_t focus = -1;
    // Index of the button under a mouse-button-1 press, waiting for the release; -1 otherwise. It
    // is also what paint draws as pushed.
    int32_t pressedButton = -1;
    // Whether the dialog window has the X focus now; the caret is drawn only while it does.
    bool hasFocus = false;
    std::unique_ptr<QV_X11Surface> surface;
    std::unique_ptr<QV_AGG_Context> context;
};

// Runs once, from open, appending to widgets. It reads fields 0 to 3 for SavePreset and field 0
// for the text kinds, so the dialog must have those entries.
void QV_X11DialogProvider::Shown::layout()
{
    const QV_Dialog& d = *dialog;
    switch (d.kind) {
    case QV_DialogKind::SavePreset:
        width = int32_t(186 * k_unitX);
        height = int32_t(239 * k_unitY);
        widgets.push_back(label(7, 7, 172, 8, "Preset name"));
        widgets.push_back(edit(7, 19, 172, 14, 0, false, d.fields[0]));
        widgets.push_back(label(7, 41, 172, 8, "Author"));
        widgets.push_back(edit(7, 54, 172, 14, 1, false, d.fields[1]));
        widgets.push_back(label(7, 77, 172, 8, "Description - What is it? What does it sound like?"));
        widgets.push_back(edit(7, 90, 172, 49, 2, true, d.fields[2]));
        widgets.push_back(label(7, 146, 171, 8, "Usage - How to use and/or play it. What does MIDI do?"));
        widgets.push_back(edit(7, 160, 172, 49, 3, true, d.fields[3]));
        widgets.push_back(button(73, 218, 50, 14, "Cancel", k_idCancel, false));
        widgets.push_back(button(129, 218, 50, 14, "OK", k_idOk, true));
        break;
    // With a prompt everything below moves down 14 units: the height is (46 + 14) * 1.625 = 97
    // pixels instead of 46 * 1.625 = 74.
    case QV_DialogKind::TextLine: {
        // A prompt gets a line of its own above the field.
        const float top = d.prompt.empty() ? 0.0f : 14.0f;
        width = int32_t(186 * k_unitX);
        height = int32_t((46 + top) * k_unitY);
        if (!d.prompt.empty()) widgets.push_back(label(7, 7, 171, 8, d.prompt.c_str()));
        widgets.push_back(edit(7, 7 + top, 171, 14, 0, false, d.fields[0]));
        widgets.push_back(button(69, 26 + top, 50, 14, "Cancel", k_idCancel, false));
        widgets.push_back(button(128, 26 + top, 50, 14, "OK", k_idOk, true));
        break;
    }
    case QV_DialogKind::TextMultiLine:
        width = int32_t(186 * k_unitX);
        height = int32_t(90 * k_unitY);
        widgets.push_back(edit(7, 7, 172, 54, 0, true, d.fields[0]));
        widgets.push_back(button(70, 69, 50, 14, "Cancel", k_idCancel, false));
        widgets.push_back(button(129, 69, 50, 14, "OK", k_idOk, true));
        break;
    case QV_DialogKind::PresetExists:
        width = int32_t(192 * k_unitX);
        height = int32_t(62 * k_unitY);
        widgets.push_back(label(7, 7, 143, 8, "A preset with that filename already exists!"));
        widgets.push_back(label(7, 23, 139, 8, "What do you want me to do?"));
        widgets.push_back(button(7, 41, 59, 14, "Backup + Save", k_idOk, true));
        widgets.push_back(button(75, 41, 50, 14, "Cancel", k_idCancel, false));
        widgets.push_back(button(135, 41, 50, 14, "Overwrite", k_idOverwrite, false));
        break;
    }
    // The first field (else the default button) has the focus, its text selected.
    for (size_t i = 0; i < widgets.size() && focus < 0; ++i)
        if (widgets[i].kind == WidgetKind::Edit) focus = int32_t(i);
    // Reached only when no edit exists, as in PresetExists, where the focus goes to "Backup +
    // Save".
    for (size_t i = 0; i < widgets.size() && focus < 0; ++i)
        if (widgets[i].isDefault) focus = int32_t(i);
    // Selecting the whole first field lets the first keystroke replace it.
    if (Widget* w = focusedEdit()) w->edit.selectAll();
}

// Failure after the display is acquired leaves it held; the destructor releases it. layout must
// run first because the pixel size is computed from its width and height.
bool QV_X11DialogProvider::Shown::open()
{
    if (!owner || !owner->isOpen()) return false;
    display = QV_X11Display::acquire();
    if (!display) return false;
    layout();
    // A non-finite scale becomes 1; others are clamped, e.g. 0.5 becomes 1, 2.5 stays, 6 becomes
    // 4.
    scale = std::isfinite(dialog->scale) ? std::clamp(dialog->scale, 1.0f, 4.0f) : 1.0f;
    // Rounded up so no widget is cut off: 353 at scale 1.5 gives ceil(529.5) = 530.
    pixelWidth = int32_t(std::ceil(float(width) * scale));
    pixelHeight = int32_t(std::ceil(float(height) * scale));

    // X errors from the calls below are caught by the trap; a non-zero sync result is treated as
    // failure.
    QV_X11ErrorTrap trap(display);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    int32_t ox = 0, oy = 0;
    owner->getScreenOrigin(ox, oy);
    // Centred on the owner: an owner 800 wide and a dialog 530 wide gives ox + 135.
    int32_t x = ox + (owner->getWidth() - pixelWidth) / 2;
    int32_t y = oy + (owner->getHeight() - pixelHeight) / 2;
    if (dialog->kind == QV_DialogKind::TextLine || dialog->kind == QV_DialogKind::TextMultiLine) {
        // Text inputs appear at the control they edit.
        x = ox + int32_t(float(dialog->offsetX) * scale);
        y = oy + int32_t(float(dialog->offsetY) * scale);
    }
    // Keeps the whole window on the display; the max with 0 pins a window larger than the display
    // to 0 and keeps the clamp's upper bound from falling below its lower one.
    x = std::clamp(x, 0, std::max(0, DisplayWidth(display, screen) - pixelWidth));
    y = std::clamp(y, 0, std::max(0, DisplayHeight(display, screen) - pixelHeight));

    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            FocusChangeMask | StructureNotifyMask;
    // A child of the root, so it is its own top-level window; the white background shows until the
    // first paint.
    window = XCreateWindow(display, root, x, y, unsigned(pixelWidth), unsigned(pixelHeight), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (trap.sync() != 0 || !window) {
        window = 0;
        QV_STD::debugPrint("dialog \"%s\": no window could be made", dialog->title.c_str());
        return false;
    }
    // The window manager keeps it above the editor, at a fixed size.
    XSetTransientForHint(display, window, topLevelOf(display, owner->getHandle()));
    XStoreName(display, window, dialog->title.c_str());
    // The title is also set as UTF-8 in _NET_WM_NAME, since XStoreName does not carry an encoding.
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(dialog->title.c_str()), int(dialog->title.size()));
    Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    // With this protocol the close button arrives as a ClientMessage, which filterXEvent answers
    // as Cancel.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        // Equal minimum and maximum sizes keep the window manager from resizing it.
        size->flags = PPosition | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->min_width = size->max_width = pixelWidth;
        size->min_height = size->max_height = pixelHeight;
        XSetWMNormalHints(display, window, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        // Asks the window manager to give this window keyboard input.
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(display, window, hints);
        XFree(hints);
    }

    // Typing through the input method when there is one.
    inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (inputMethod) {
        inputContext = XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                 window, XNFocusWindow, window, nullptr);
        if (!inputContext) {
            XCloseIM(inputMethod);
            inputMethod = nullptr;
        }
    }

    int revert = 0;
    // Read before mapping, because MapNotify moves the focus to the dialog.
    XGetInputFocus(display, &previousFocus, &revert);
    // Registering as the owner's filter is how X events for this window reach filterXEvent.
    owner->adoptWindow(window);
    owner->addFilter(this);
    XMapRaised(display, window);
    surface = std::make_unique<QV_X11Surface>(window, display);
    // The context is in pixels; setScale lets widgets be drawn in their unscaled coordinates.
    context = std::make_unique<QV_AGG_Context>(pixelWidth, pixelHeight);
    context->setScale(scale, float(pixelWidth), float(pixelHeight));
    context->setFontSize(k_fontSize);
    // Must come after the context exists, since scrollToCursor measures text through it.
    for (Widget& w : widgets)
        if (w.kind == WidgetKind::Edit) scrollToCursor(w);
    // A second sync catches errors from mapping and the input method; close then undoes what was
    // made.
    if (trap.sync() != 0) {
        QV_STD::debugPrint("dialog \"%s\": its window could not be shown", dialog->title.c_str());
        close();
        return false;
    }
    return true;
}

// Safe to call more than once: window becomes 0 on the first call. The filter is removed first so
// no event reaches the dialog while it is torn down, and the focus is moved before the window is
// destroyed.
void QV_X11DialogProvider::Shown::close()
{
    if (!display || !window) return;
    if (owner) owner->removeFilter(this);
    QV_X11ErrorTrap trap(display);
    if (window) {
        // The keyboard goes back where it was (the editor, as a rule).
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        if (focused == window) {
            // None and PointerRoot are not windows, so anything not above PointerRoot falls back
            // to the owner's window.
            const Window back = previousFocus > PointerRoot ? previousFocus : (owner ? owner->getHandle() : 0);
            if (back) XSetInputFocus(display, back, RevertToParent, CurrentTime);
            trap.sync();
        }
    }
    if (inputContext) XDestroyIC(inputContext);
    if (inputMethod) XCloseIM(inputMethod);
    inputContext = nullptr;
    inputMethod = nullptr;
    surface.reset();
    if (window) {
        XDestroyWindow(display, window);
        if (owner) owner->releaseWindow(window);
        window = 0;
    }
    trap.sync();
}

// The display was acquired by open even when open failed later, so it is released whenever it is
// set.
QV_X11DialogProvider::Shown::~Shown()
{
    close();
    if (display) QV_X11Display::release(display);
}

// Returns true for an event it has taken; events for other windows go back to the owner with
// false.
bool QV_X11DialogProvider::Shown::filterXEvent(XEvent& event)
{
    if (!window) return false;
    // The input method sees every key first (compose sequences and the like).
    if ((event.type == KeyPress || event.type == KeyRelease) && event.xany.window == window && inputContext &&
        XFilterEvent(&event, None))
        return true;
    if (event.xany.window != window) return false;
    switch (event.type) {
    case Expose:
        // Only the last Expose of a series repaints, so a burst of exposed regions costs one
        // paint.
        if (event.xexpose.count == 0) paint();
        break;
    case MapNotify: {
        QV_X11ErrorTrap trap(display);
        // The dialog takes the keyboard as soon as it is mapped.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        trap.sync();
        break;
    }
    case FocusIn:
        hasFocus = true;
        hadFocus = true;
        if (inputContext) XSetICFocus(inputContext);
        paint();
        break;
    case FocusOut:
        hasFocus = false;
        if (inputContext) XUnsetICFocus(inputContext);
        paint();
        break;
    // Returns at once because a key may answer the dialog and delete this object.
    case KeyPress: keyPressed(event.xkey); return true; // may have closed the dialog
    case ButtonPress:
        if (event.xbutton.button == 1) buttonPressed(event.xbutton);
        break;
    case ButtonRelease:
        // A button fires only if the release is inside the button that was pressed: pressing OK,
        // dragging off it and releasing just repaints it unpressed.
        if (event.xbutton.button == 1 && pressedButton >= 0) {
            const Widget& w = widgets[size_t(pressedButton)];
            const float bx = float(event.xbutton.x) / scale, by = float(event.xbutton.y) / scale;
            const bool inside =
                bx >= w.rect.x && bx < w.rect.x + w.rect.width && by >= w.rect.y && by < w.rect.y + w.rect.height;
            // Copied and cleared before pressButton, which may delete this object.
            const int32_t id = w.id;
            pressedButton = -1;
            if (inside) {
                pressButton(id);
                return true;
            }
            paint();
        }
        break;
    case ClientMessage:
        // Only a 32-bit message whose first value is the WM_DELETE_WINDOW atom counts as the close
        // request.
        if (event.xclient.format == 32 &&
            Atom(event.xclient.data.l[0]) == XInternAtom(display, "WM_DELETE_WINDOW", False)) {
            pressButton(k_idCancel);
            return true;
        }
        break;
    default: break;
    }
    // Every other event for the dialog's window is taken as well.
    return true;
}

// Cancel answers false without copying anything back; otherwise the edits' texts (multi-line ones
// with CRLF line ends) or the PresetExists choice are stored before answering true.
void QV_X11DialogProvider::Shown::pressButton(int32_t id)
{
    // Answering may delete the dialog and with it this object: nothing of
    // this is touched afterwards.
    QV_Dialog* d = dialog;
    if (id == k_idCancel) {
        d->answer(false);
        return;
    }
    if (d->kind == QV_DialogKind::PresetExists) {
        d->choice = id == k_idOverwrite ? 2 : 1;
    } else {
        for (const Widget& w : widgets)
            if (w.kind == WidgetKind::Edit && w.id >= 0 && w.id < 4)
                d->fields[w.id] = w.edit.isMultiLine() ? w.edit.getTextCrLf() : w.edit.getText();
    }
    d->answer(true);
}

// Steps through widgets with wrap-around, skipping labels. In SavePreset, focus 1 with step -1
// tries index 0 (a label) and then ((1 - 2) % 10 + 10) % 10 = 9, the OK button; the double modulo
// keeps negative remainders in range.
void QV_X11DialogProvider::Shown::moveFocus(int32_t step)
{
    const int32_t n = int32_t(widgets.size());
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = ((focus + step * k) % n + n) % n;
        if (widgets[size_t(i)].kind == WidgetKind::Label) continue;
        focus = i;
        if (Widget* w = focusedEdit()) w->edit.selectAll();
        return;
    }
}

// Reads the key through the input method when there is one; typed text and keysym then pick an
// edit action, and only a change causes scrolling and repainting.
void QV_X11DialogProvider::Shown::keyPressed(XKeyEvent& key)
{
    char buffer[64];
    KeySym keysym = NoSymbol;
    int count = 0;
    std::string typed;
    if (inputContext) {
        Status status = 0;
        count = Xutf8LookupString(inputContext, &key, buffer, sizeof buffer - 1, &keysym, &status);
        // An overflowing buffer yields no text at all rather than a cut one.
        if (status == XBufferOverflow) count = 0;
        if (status == XLookupChars || status == XLookupBoth) typed.assign(buffer, size_t(std::max(count, 0)));
        // Text without a keysym falls to the default branch below and is inserted.
        if (status == XLookupChars) keysym = NoSymbol;
    } else {
        count = XLookupString(&key, buffer, sizeof buffer - 1, &keysym, nullptr);
        typed = latin1ToUtf8(buffer, std::max(count, 0));
    }
    const bool shift = (key.state & ShiftMask) != 0;
    const bool control = (key.state & ControlMask) != 0;
    Widget* w = focusedEdit();
    // True by default so navigation keys repaint; only the default branch can clear it.
    bool changed = true;
    switch (keysym) {
    // Returns at once: answering may delete this object.
    case XK_Escape: pressButton(k_idCancel); return;
    case XK_Tab: moveFocus(shift ? -1 : 1); break;
    case XK_ISO_Left_Tab: moveFocus(-1); break;
    // In a multi-line edit Return inserts a line break; on a focused button it presses that
    // button; in a one-line edit it presses the default button.
    case XK_Return:
    case XK_KP_Enter:
        if (w && w->edit.isMultiLine()) {
            w->edit.insert("\n");
        } else if (!w && focus >= 0) {
            pressButton(widgets[size_t(focus)].id);
            return;
        } else {
            for (const Widget& b : widgets)
                if (b.isDefault) {
                    pressButton(b.id);
                    return;
                }
        }
        break;
    // On a focused button space presses it, as Return does.
    case XK_space:
        if (!w && focus >= 0) {
            pressButton(widgets[size_t(focus)].id);
            return;
        }
        if (w) w->edit.insert(" ");
        break;
    case XK_Left:
    case XK_KP_Left:
        if (w) w->edit.left(shift);
        break;
    case XK_Right:
    case XK_KP_Right:
        if (w) w->edit.right(shift);
        break;
    case XK_Home:
    case XK_KP_Home:
        if (w) w->edit.home(shift);
        break;
    case XK_End:
    case XK_KP_End:
        if (w) w->edit.end(shift);
        break;
    case XK_Up:
    case XK_KP_Up:
        if (w && w->edit.isMultiLine()) w->edit.up(shift);
        break;
    case XK_Down:
    case XK_KP_Down:
        if (w && w->edit.isMultiLine()) w->edit.down(shift);
        break;
    case XK_BackSpace:
        if (w) w->edit.backspace();
        break;
    case XK_Delete:
    case XK_KP_Delete:
        if (w) w->edit.deleteForward();
        break;
    default:
        // Ctrl+A selects all; other Control or Alt combinations insert nothing, and insert reports
        // whether the text changed.
        if (control && (keysym == XK_a || keysym == XK_A)) {
            if (w) w->edit.selectAll();
        } else if (w && !control && !(key.state & Mod1Mask) && !typed.empty()) {
            changed = w->edit.insert(typed);
        } else {
            changed = false;
        }
        break;
    }
    if (!changed) return;
    // The caret is scrolled into view before painting so the repaint shows it.
    if (Widget* e = focusedEdit()) scrollToCursor(*e);
    paint();
}

size_t QV_X11DialogProvider::Shown::offsetAt(const Widget& w, float x, float y)
{
    const std::string& text = w.edit.getText();
    const auto lines = linesOf(text);
    size_t line = 0;
    if (w.edit.isMultiLine()) {
        const float row = (y - w.rect.y - k_padding) / k_lineHeight;
        line = std::min(lines.size() - 1, w.topLine + size_t(std::max(0.0f, row)));
    }
    const auto [start, stop] = lines[line];
    const float left = w.rect.x + k_padding - w.scrollX;
    size_t best = start;
    for (size_t i = start; i <= stop;) {
        const float px = left + textWidth(text.substr(start, i - start));
        if (px > x) {
            // The nearer of the two boundaries around the point.
            const float before = left + textWidth(text.substr(start, best - start));
            // E.g. boundaries at 7 and 14 around a click at 12: 12 - 7 = 5 is not less than 14 -
            // 12 = 2, so the later boundary wins.
            return (x - before) < (px - x) ? best : i;
        }
        best = i;
        if (i == stop) break;
        ++i;
        while (i < stop && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    }
    // A click right of the line's text lands at its end.
    return best;
}

// The first non-label widget under the point takes the focus; a button is only marked pressed
// here, and an edit gets its cursor, extending the selection with Shift. A click elsewhere only
// repaints.
void QV_X11DialogProvider::Shown::buttonPressed(const XButtonEvent& press)
{
    const float px = float(press.x) / scale, py = float(press.y) / scale;
    for (size_t i = 0; i < widgets.size(); ++i) {
        Widget& w = widgets[i];
        if (w.kind == WidgetKind::Label) continue;
        if (px < w.rect.x || px >= w.rect.x + w.rect.width || py < w.rect.y || py >= w.rect.y + w.rect.height) continue;
        focus = int32_t(i);
        if (w.kind == WidgetKind::Button)
            pressedButton = int32_t(i);
        else
            w.edit.setCursor(offsetAt(w, px, py), (press.state & ShiftMask) != 0);
        break;
    }
    paint();
}

// The caret's line is the first whose end is not before the cursor.
void QV_X11DialogProvider::Shown::scrollToCursor(Widget& w)
{
    const std::string& text = w.edit.getText();
    const auto lines = linesOf(text);
    size_t line = 0;
    while (line + 1 < lines.size() && lines[line].second < w.edit.getCursor()) ++line;
    if (w.edit.isMultiLine()) {
        const size_t visible = std::max<size_t>(1, size_t((w.rect.height - 2 * k_padding) / k_lineHeight));
        if (line < w.topLine) w.topLine = line;
        if (line >= w.topLine + visible) w.topLine = line + 1 - visible;
    }
    // Sideways, the caret's line decides (all lines move together).
    const size_t start = lines[line].first;
    // E.g. room 172 * 1.9 - 8 = 318.8 and the caret at 350 with scrollX 0 gives scrollX 31.2.
    const float room = w.rect.width - 2 * k_padding;
    const float caret = textWidth(text.substr(start, w.edit.getCursor() - start));
    if (caret - w.scrollX > room) w.scrollX = caret - room;
    if (caret < w.scrollX) w.scrollX = caret;
}

// Frames sit on half pixels so 1-pixel lines stay sharp, and text is clipped to the inner rect so
// scrolled text does not cover the frame.
void QV_X11DialogProvider::Shown::paintEdit(const Widget& w, bool focused, const QV_DialogPalette& p)
{
    QV_AGG_Context& c = *context;
    c.setColourPacked(p.field);
    c.fillRect(w.rect);
    c.setColourPacked(focused ? p.focusFrame : p.frame);
    c.frameRect(QV_Rect{w.rect.x + 0.5f, w.rect.y + 0.5f, w.rect.width - 1, w.rect.height - 1}, focused ? 1.5f : 1.0f);

    const std::string& text = w.edit.getText();
    const auto lines = linesOf(text);
    const QV_Rect inner{w.rect.x + 2, w.rect.y + 2, w.rect.width - 4, w.rect.height - 4};
    c.pushClip();
    c.clipTo(inner);
    // A one-line edit has one row filling the rect less padding; multi-line rows are k_lineHeight
    // high, starting at topLine.
    const float rowHeight = w.edit.isMultiLine() ? k_lineHeight : w.rect.height - 2 * k_padding;
    const size_t from = w.edit.isMultiLine() ? w.topLine : 0;
    for (size_t line = from; line < lines.size(); ++line) {
        const float top = w.rect.y + k_padding + float(line - from) * rowHeight;
        if (top > w.rect.y + w.rect.height) break;
        const auto [start, stop] = lines[line];
        const float left = w.rect.x + k_padding - w.scrollX;
        auto xOf = [&](size_t offset) {
            const size_t o = std::clamp(offset, start, stop);
            return left + textWidth(text.substr(start, o - start));
        };
        // The selection's part on this line.
        const size_t s0 = w.edit.selectionStart(), s1 = w.edit.selectionEnd();
        if (focused && s0 != s1 && s0 <= stop && s1 >= start) {
            const float x0 = xOf(s0);
            float x1 = xOf(s1);
            // Four extra pixels show that the selection runs past the end of the line.
            if (s1 > stop) x1 += 4; // the line break is selected too
            c.setColourPacked(p.selection);
            c.fillRect(QV_Rect{x0, top, x1 - x0, rowHeight});
        }
        c.setColourPacked(p.fieldText);
        // The wide rect leaves the cutting to the clip set above.
        c.drawText(text.substr(start, stop - start).c_str(), QV_Rect{left, top, 4000, rowHeight}, 0, 1);
        const size_t cursor = w.edit.getCursor();
        // The caret is drawn only in the focused edit while the window has the X focus; floor plus
        // 0.5 keeps it one pixel wide.
        if (focused && hasFocus && cursor >= start && cursor <= stop) {
            const float x = std::floor(xOf(cursor)) + 0.5f;
            c.drawLine(QV_Point{x, top + 1}, QV_Point{x, top + rowHeight - 1}, 1.0f);
        }
    }
    c.popClip();
}

// Redraws the whole dialog into the context and copies it to the window; before open has made the
// surface, and after close, it does nothing.
void QV_X11DialogProvider::Shown::paint()
{
    if (!context || !surface) return;
    QV_AGG_Context& c = *context;
    // In the editor's skin colours, beside the editor it belongs to.
    const QV_DialogPalette p = QV_DialogPalette::from(dialog->colours);
    c.setFontSize(k_fontSize);
    c.setColourPacked(p.background);
    c.fillRect(QV_Rect{0, 0, float(width), float(height)});
    for (size_t i = 0; i < widgets.size(); ++i) {
        const Widget& w = widgets[i];
        const bool focused = int32_t(i) == focus;
        switch (w.kind) {
        case WidgetKind::Label:
            c.setColourPacked(p.text);
            // Label text gets 3 pixels above and below its rect and room up to 2 pixels from the
            // dialog's right edge, so long labels are not cut at their own width.
            c.drawText(w.text.c_str(), QV_Rect{w.rect.x, w.rect.y - 3, float(width) - w.rect.x - 2, w.rect.height + 6},
                       0, 1);
            break;
        case WidgetKind::Edit: paintEdit(w, focused, p); break;
        case WidgetKind::Button: {
            const bool down = int32_t(i) == pressedButton;
            c.setColourPacked(down ? p.buttonDown : p.button);
            c.fillRect(w.rect);
            c.setColourPacked(focused ? p.focusFrame : p.frame);
            // The default button keeps a thicker frame even without the focus.
            const float frame = (focused || w.isDefault) ? 1.5f : 1.0f;
            c.frameRect(QV_Rect{w.rect.x + 0.5f, w.rect.y + 0.5f, w.rect.width - 1, w.rect.height - 1}, frame);
            c.setColourPacked(down ? p.buttonDownText : p.buttonText);
            c.drawText(w.text.c_str(), w.rect, 1, 1);
            break;
        }
        }
    }
    QV_X11PresentContext(c, *surface, pixelWidth, pixelHeight);
    // Flushed so the drawing reaches the server without waiting for the next request.
    XFlush(display);
}

// ---------------------------------------------------------------------------

QV_X11DialogProvider::QV_X11DialogProvider() = default;

// The Shown objects are destroyed with the list after this loop.
QV_X11DialogProvider::~QV_X11DialogProvider()
{
    // Dialogs still shown forget us: their deletion must not call back.
    for (const auto& s : shown)
        if (s->dialog) s->dialog->shownBy = nullptr;
}

// A function-local static: made on the first call and kept until the process ends; later calls
// install the same object again.
void QV_X11DialogProvider::installForProcess()
{
    static QV_X11DialogProvider provider;
    QV_DialogProvider::install(&provider);
}

// Needs the dialog's owner to be an open X11 host window. If open fails, the Shown is destroyed
// here, its window closed and display released, and the dialog is not registered.
bool QV_X11DialogProvider::show(QV_Dialog& dialog)
{
    auto* owner = dynamic_cast<QV_X11HostWindow*>(dialog.owner);
    if (!owner || !owner->isOpen()) {
        QV_STD::debugPrint("dialog \"%s\": no editor window to show it in; cancelled", dialog.title.c_str());
        return false;
    }
    auto made = std::make_unique<Shown>(dialog, owner);
    if (!made->open()) return false;
    dialog.shownBy = this;
    // Read before the move, which empties made.
    const unsigned long window = made->window;
    shown.push_back(std::move(made));
    if (onShown) onShown(dialog, window);
    return true;
}

// The entry leaves the list before the Shown is destroyed; a dialog not in the list is ignored.
void QV_X11DialogProvider::closed(QV_Dialog& dialog)
{
    for (auto it = shown.begin(); it != shown.end(); ++it)
        if ((*it)->dialog == &dialog) {
            std::unique_ptr<Shown> gone = std::move(*it);
            shown.erase(it);
            gone.reset(); // closes the window, gives the focus back
            return;
        }
}

// Always -1, and it only logs.
int32_t QV_X11DialogProvider::askPresetExists(QV_HostWindow*)
{
    QV_STD::debugPrint("\"Preset exists\" is asked without a loop of its own here; nothing is overwritten");
    return -1;
}

// False for a dialog not shown by this provider.
bool QV_X11DialogProvider::hadKeyboard(const QV_Dialog& dialog) const
{
    for (const auto& s : shown)
        if (s->dialog == &dialog) return s->hadFocus;
    return false;
}

// 0 for a dialog not shown, and after its window has been closed, since close sets window to 0.
unsigned long QV_X11DialogProvider::windowOf(const QV_Dialog& dialog) const
{
    for (const auto& s : shown)
        if (s->dialog == &dialog) return s->window;
    return 0;
}
