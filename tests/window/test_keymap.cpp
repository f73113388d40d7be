// Keys and modifiers of the editor window.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include "platform/window/QV_KeyMap.h"

// Letters of either case map to the upper-case code (a and A both 65), and digits keep their own
// codes. The arrows take 28 to 31, and F1 to F5 take the codes listed. F6 and every other key,
// punctuation and keypad keys included, give 0.
TEST(KeyMap, KeysymTable)
{
    const struct
    {
        const char* what;
        uint32_t keysym;
        int32_t code;
    } cases[] = {
        {"a", XK_a, 65},
        {"A", XK_A, 65},
        {"z", XK_z, 90},
        {"Z", XK_Z, 90},
        {"0", XK_0, 48},
        {"9", XK_9, 57},
        {"Escape", XK_Escape, 27},
        {"Left", XK_Left, 28},
        {"Right", XK_Right, 29},
        {"Up", XK_Up, 30},
        {"Down", XK_Down, 31},
        {"F1", XK_F1, 103},
        {"F2", XK_F2, 99},
        {"F3", XK_F3, 115},
        {"F4", XK_F4, 105},
        {"F5", XK_F5, 104},
        {"F6", XK_F6, 0},
        {"Space", XK_space, 0},
        {"Return", XK_Return, 0},
        {"BackSpace", XK_BackSpace, 0},
        {"Tab", XK_Tab, 0},
        {"Delete", XK_Delete, 0},
        {"keypad 0", XK_KP_0, 0},
        {"keypad Insert", XK_KP_Insert, 0},
        {"colon", XK_colon, 0},
        {"at", XK_at, 0},
        {"bracketleft", XK_bracketleft, 0},
        {"grave", XK_grave, 0},
        {"braceleft", XK_braceleft, 0},
        {"adiaeresis", XK_adiaeresis, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(QV_KeyMap::charcodeFromKeysym(c.keysym), c.code) << c.what;
}

// Every byte value is checked. 48 to 90 pass through unchanged, and 27 stays 27. 37, 39, 38 and 40
// become 28, 29, 30 and 31. The rest, apart from the function keys, give 0.
TEST(KeyMap, VirtualKeyTable)
{
    const int32_t functionKeys[] = {103, 99, 115, 105, 104};
    for (int code = 0; code < 256; ++code) {
        int32_t expected = 0;
        if (code >= 48 && code <= 90) expected = code;
        if (code == 27) expected = 27;
        if (code == 37) expected = 28;
        if (code == 39) expected = 29;
        if (code == 38) expected = 30;
        if (code == 40) expected = 31;
        // 112 to 116 index functionKeys, so 112 gives 103 and 116 gives 104, the same codes the
        // keysym table gives F1 to F5.
        if (code >= 112 && code <= 116) expected = functionKeys[code - 112];
        EXPECT_EQ(QV_KeyMap::charcodeFromVirtualKey(uint8_t(code)), expected) << code;
    }
}

TEST(KeyMap, Modifiers)
{
    using namespace QV_WindowState;
    // Shift gives 1, super 2, control 4, alt 8, and caps lock nothing. The right button, pressed
    // (button 3) or held during a move, also sets 2, while a held left button adds nothing. All
    // four modifiers give 15.
    const struct
    {
        uint32_t state;
        uint32_t button;
        int32_t flags;
    } cases[] = {
        {0, 1, 0},         {k_shift, 1, 1},
        {k_control, 1, 4}, {k_alt, 1, 8},
        {k_super, 1, 2},   {k_lock, 1, 0},
        {0, 3, 2},         // a right press counts as held
        {k_button3, 0, 2}, // right button held during a move
        {k_button1, 0, 0}, {k_shift | k_control | k_alt | k_super, 2, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV_KeyMap::modifiersForButton(c.state, c.button), c.flags) << c.state << " " << c.button;
}
