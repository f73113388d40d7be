// Limits and helpers of the setup texts (skins) that QV_SetupLoader.cpp reads
// and QV_SetupWriter.cpp writes.
#pragma once

#include <cstdint>
#include <cstdio>

// Rows of the attribute table the keyword handlers look attributes up in.
inline constexpr int32_t k_numSetupAttributes = 46;
// The deepest nesting of included setup files (the file itself is level 0).
inline constexpr int32_t k_maxSetupNesting = 16;
// The most includes (INCLUDE lines and themes, read or refused) one load of a
// setup file takes: includes may repeat a file, so depth alone does not bound
// the work.
inline constexpr int32_t k_maxSetupIncludesPerLoad = 256;
// The largest width or height of a control, a pane, the editor and any drawing
// context (a 2x editor on the largest screens is well inside), and the room
// for positions: a control whose bounds reach beyond either is refused.
inline constexpr float k_maxSkinExtent = 16384.0f;
inline constexpr float k_maxSkinCoordinate = 65536.0f;
// The problems of one load shown in the error pane (all are logged), and the
// most kept per skin.
inline constexpr int32_t k_skinProblemsShown = 5;
inline constexpr int32_t k_maxSkinProblems = 1000;
// Room of the current setup path and of a block's path, terminator included.
inline constexpr int32_t k_setupPathCapacity = 512;

// The name of attribute row id, null outside the table.
const char* getSetupAttributeName(int32_t id);

// Whether a file name from a setup text (INCLUDE, ALTERNATIVE) stays inside
// the scripts folder: not empty, not absolute, no ".." component.
bool isSafeSetupFileName(const char* name);

// How many setup files are being read right now (nested includes).
int32_t getSetupIncludeDepth();

// Whether a control name can name a block file: no "/", "\\" or control
// character, and not "..".
bool isUsableBlockName(const char* name);

// Whether a name or text value written into a setup line reads back as it
// was: the line format has no escape for a quote, "//", "/*", a tab, "=" or a
// line end. Logs the value (with what it is) when it does not.
bool checkSetupValue(const char* what, const char* text);

// The section banner of a setup file: a block comment around the title line.
void writeSetupBanner(FILE* file, const char* titleLine);

// Title lines of the banners.
extern const char* const k_bannerColours;
extern const char* const k_bannerGraphics;
extern const char* const k_bannerControls;
extern const char* const k_bannerBlockControls;
extern const char* const k_bannerProperties;
