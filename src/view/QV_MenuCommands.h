// The view manager's standard menu commands (four-character codes that
// buttons and menus trigger) and the names of the skin graphics' paths.
#pragma once

#include <cstdint>

// A four-character code written as one literal ("nepr"): the first character
// in the most significant byte, as the four-character form in engine/QV_AudioMan.h.
constexpr uint32_t qvFourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

// One row of the standard command table; a menu item of a standard command
// carries its row as the item's target.
struct QV_StandardMenuCommand
{
    uint32_t code;
    char text[32];
};

// The 15 rows, ended by a row with code 0 and the text "EOL".
const QV_StandardMenuCommand* qvStandardMenuCommands();

inline constexpr int32_t k_numGraphicPaths = 8;

// The site opened by '_web' and '_lnk' without a text of their own; empty
// until the maker has one (then the command only logs).
inline constexpr const char* k_makerWebAddress = "";

// The maker's forum and pages on social-media services, offered by a
// links button; empty until the maker has them (the items then only log).
// Only http and https addresses are ever opened.
inline constexpr const char* k_makerForumAddress = "";
inline constexpr const char* k_makerTwitterAddress = "";
inline constexpr const char* k_makerFacebookAddress = "";
inline constexpr const char* k_makerYoutubeAddress = "";
