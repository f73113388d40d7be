// Keys and modifier state of the editor window.
//
// The editor knows few keys: digits and letters as their upper-case
// character values, Escape 27, the arrows 28 (left) to 31 (down) and the
// function keys F1 to F5 as 103, 99, 115, 105 and 104. Every other key
// gives 0 and is not passed on.
//
// Modifier flags of every mouse, wheel and key event: 1 shift, 2 secondary
// (right) button or the Super key, 4 control, 8 alt.
#pragma once

#include <cstdint>

// Bits of a window event's state word (the X server's own values, so an X
// event's state passes through unchanged).
namespace QV_WindowState {
constexpr uint32_t k_shift = 1u << 0;
constexpr uint32_t k_lock = 1u << 1;
constexpr uint32_t k_control = 1u << 2;
constexpr uint32_t k_alt = 1u << 3;   // Mod1
constexpr uint32_t k_super = 1u << 6; // Mod4
constexpr uint32_t k_button1 = 1u << 8;
constexpr uint32_t k_button2 = 1u << 9;
constexpr uint32_t k_button3 = 1u << 10;
// Left, middle or right button held.
constexpr uint32_t k_anyButton = k_button1 | k_button2 | k_button3;
} // namespace QV_WindowState

namespace QV_KeyMap {

// Modifier flags used by the editor.
constexpr int32_t k_modShift = 1;
constexpr int32_t k_modSecondary = 2;
constexpr int32_t k_modControl = 4;
constexpr int32_t k_modAlt = 8;

// The editor's character code of an X keysym (taken from the key without
// shift, as the key's symbol); 0 for keys the editor does not know.
int32_t charcodeFromKeysym(uint32_t keysym);

// The editor's character code of a Windows-style virtual-key code (hosts
// that deliver such codes); 0 for codes the table does not name and for
// every code from 128 on.
int32_t charcodeFromVirtualKey(uint8_t code);

// Modifier flags of a state word.
int32_t modifiersFromState(uint32_t state);
// The same for a button press: the state word is taken before the press, so
// the pressed button counts as held (a right-button press carries flag 2).
int32_t modifiersForButton(uint32_t state, uint32_t button);

} // namespace QV_KeyMap

// The input state at the time of the call: the shared X connection's pointer
// and keys when one is open, otherwise what the headless windows were last
// told (QV_HeadlessInput).
namespace QV_Input {

// Shift 1, control 4, alt 8.
int32_t getModifierKeys();
// The pointer's position on the screen; false when it cannot be read.
bool getCursorPosition(int32_t& x, int32_t& y);
// 2 while the right button is held, then shift 1, Super 2, control 4, alt 8.
int32_t getMouseButtonsAndModifiers();

} // namespace QV_Input

// The input state the headless windows report (tests set it; injected events
// update it).
namespace QV_HeadlessInput {
void set(uint32_t state, int32_t screenX, int32_t screenY);
uint32_t state();
} // namespace QV_HeadlessInput
