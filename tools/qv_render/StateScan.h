#pragma once
// A read-only pass over a state or preset text that tells the user what the
// engine's reader will use and what it will pass over. The reader itself keeps
// going silently past names it does not know; this pass follows the same line
// rules and asks the engine's public look-ups about every module and parameter
// name, so the command can report skipped lines and refuse files that hold no
// state text at all.
#include <cstddef>
#include <string>
#include <vector>

class QV_AudioMan;

namespace qv_render {

struct StateScanSummary
{
    int linesRead = 0;                          // lines that hold anything besides blanks and comments
    int linesSkipped = 0;                       // of those, lines the reader passes over
    int sections = 0;                           // module sections naming a module of the edition
    int values = 0;                             // value lines naming a parameter of their section
    int scripts = 0;                            // script blocks ("<?" .. "?>")
    std::string product;                        // the "#QV=" line's value, empty without one
    bool foreignProduct = false;                // product differs from the edition's plug-in name
    bool adapted = false;                       // ... and the engine has an adapter that translates it
    std::vector<std::string> unknownModules;    // "#cm=" names the edition lacks
    std::vector<std::string> unknownParameters; // "MODULE:PARAM"
    std::vector<std::string> badValues;         // "MODULE:PARAM=VALUE" that are not values
    bool binaryDropped = false;                 // a binary section ("$$$$") that does not decode (cut short)

    // True when the text holds something the reader applies.
    bool isStateText() const { return sections > 0 || scripts > 0; }
    bool hasProblems() const { return linesSkipped > 0 || binaryDropped || (foreignProduct && !adapted); }
    // "12 lines read, 2 skipped; unknown modules: X; unknown parameters: EQ1:Foo"
    std::string describe() const;
};

// Scans text[0 .. length) (up to its first zero byte) as the engine's reader would
// read it into `engine`. Changes nothing in the engine.
StateScanSummary scanStateText(QV_AudioMan& engine, const char* text, size_t length);

} // namespace qv_render
