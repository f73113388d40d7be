/*
 * Translates X keysyms and Windows-style virtual-key codes into the editor's character codes, and
 * X state words into the editor's modifier flags. QV_Input reads the pointer and key state through
 * the shared X connection. When no connection is open or the query fails, it falls back to the
 * state that QV_HeadlessInput last stored in three atomics.
 */
#include "platform/window/QV_KeyMap.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>

#include "platform/window/QV_X11Display.h"

namespace QV_KeyMap {

int32_t charcodeFromKeysym(uint32_t keysym)
{
    if (keysym >= XK_0 && keysym <= XK_9) return int32_t(keysym);
    if (keysym >= XK_A && keysym <= XK_Z) return int32_t(keysym);
    // Lower-case letters map onto their upper-case codes, so 'q' gives 'Q' and a key reports the
    // same code with or without shift.
    if (keysym >= XK_a && keysym <= XK_z) return int32_t(keysym - XK_a + XK_A);
    switch (keysym) {
    case XK_Escape: return 27;
    case XK_Left: return 28;
    case XK_Right: return 29;
    case XK_Up: return 30;
    case XK_Down: return 31;
    case XK_F1: return 103;
    case XK_F2: return 99;
    case XK_F3: return 115;
    case XK_F4: return 105;
    case XK_F5: return 104;
    default: return 0;
    }
}

int32_t charcodeFromVirtualKey(uint8_t code)
{
    // Codes 48 to 90 cover the digits and letters (58 to 64 name no key).
    if (code >= 48 && code <= 90) return code;
    switch (code) {
    case 27: return 27;   // Escape
    case 37: return 28;   // Left
    case 39: return 29;   // Right
    case 38: return 30;   // Up
    case 40: return 31;   // Down
    case 112: return 103; // F1
    case 113: return 99;  // F2
    case 114: return 115; // F3
    case 115: return 105; // F4
    case 116: return 104; // F5
    default: return 0;
    }
}

int32_t modifiersFromState(uint32_t state)
{
    using namespace QV_WindowState;
    int32_t flags = 0;
    if (state & k_shift) flags |= k_modShift;
    // The right button and Super share the secondary flag; a state of k_shift | k_button3 gives 1
    // | 2 = 3.
    if (state & (k_button3 | k_super)) flags |= k_modSecondary;
    if (state & k_control) flags |= k_modControl;
    if (state & k_alt) flags |= k_modAlt;
    return flags;
}

int32_t modifiersForButton(uint32_t state, uint32_t button)
{
    // Only button 3 adds a bit, since modifiersFromState ignores the bits of buttons 1 and 2; a
    // left press with shift held gives just 1.
    if (button == 3) state |= QV_WindowState::k_button3;
    return modifiersFromState(state);
}

} // namespace QV_KeyMap

namespace {

// Atomics let headless state be stored and read from different threads; each of the three values
// is loaded on its own.
std::atomic<uint32_t> g_headlessState{0};
std::atomic<int32_t> g_headlessX{0};
std::atomic<int32_t> g_headlessY{0};

// The pointer and key state from the shared X connection; false without one.
bool queryX(uint32_t& state, int32_t& x, int32_t& y)
{
    Display* display = QV_X11Display::current();
    if (!display) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // The root coordinates are kept, so the position is on the screen rather than in any window.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return false;
    state = mask;
    x = rootX;
    y = rootY;
    return true;
}

uint32_t currentState(int32_t* x = nullptr, int32_t* y = nullptr)
{
    uint32_t state = 0;
    int32_t px = 0, py = 0;
    // When the X query fails, the state and both coordinates all come from the headless store.
    if (!queryX(state, px, py)) {
        state = g_headlessState.load();
        px = g_headlessX.load();
        py = g_headlessY.load();
    }
    if (x) *x = px;
    if (y) *y = py;
    return state;
}

} // namespace

namespace QV_HeadlessInput {

void set(uint32_t state, int32_t screenX, int32_t screenY)
{
    g_headlessState = state;
    g_headlessX = screenX;
    g_headlessY = screenY;
}

uint32_t state() { return g_headlessState.load(); }

} // namespace QV_HeadlessInput

namespace QV_Input {

int32_t getModifierKeys()
{
    // Masked to shift, control and alt before mapping, so held buttons and Super never add flag 2
    // here.
    return QV_KeyMap::modifiersFromState(currentState() &
                                         (QV_WindowState::k_shift | QV_WindowState::k_control | QV_WindowState::k_alt));
}

bool getCursorPosition(int32_t& x, int32_t& y)
{
    // currentState fills both coordinates in every case, from X or from the headless store.
    currentState(&x, &y);
    return true;
}

int32_t getMouseButtonsAndModifiers() { return QV_KeyMap::modifiersFromState(currentState()); }

} // namespace QV_Input
