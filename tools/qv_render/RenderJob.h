#pragma once
// The render command: drives an edition's engine the way a host does and renders an
// audio file through it. Kept apart from main() so tests can run it in-process.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qv_render {

struct ParameterSetting
{
    std::string module;    // module short name, e.g. "EQ1"
    std::string parameter; // parameter short name
    float value = 0.0f;
};

struct NoteEvent
{
    int key = 60;        // MIDI note number 0..127
    int velocity = 100;  // 1..127
    double start = 0.0;  // seconds
    double length = 1.0; // seconds
};

// The exit codes of the command.
enum ExitCode { k_exitOk = 0, k_exitFailed = 1, k_exitUsage = 2 };

struct Options
{
    std::string edition = "RID9";
    std::string input; // empty with --length or when nothing is rendered
    std::string output;
    std::vector<ParameterSetting> settings;
    std::vector<NoteEvent> notes; // played through the engine's MIDI input
    std::string preset;           // a preset text applied as the editor loads one, before --set
    std::string state;            // a state text applied as a host restores one, before --set
    std::string saveState;        // where the full state text goes after the render
    std::string savePreset;       // where the preset text goes after the render
    int blockSize = 512;
    int sampleRate = 0; // 0: the input file's rate (48000 without an input)
    double tempo = 120.0;
    double tail = -1.0;  // seconds rendered past the end; < 0: until the output is quiet
    double length = 0.0; // > 0: render this many seconds without an input file
    std::string hostName = "qv_render";
    std::string apiName = "VST3";
    bool compensateLatency = true;
    bool verbose = false; // the engine's log and the tool's progress on standard error
    bool help = false;    // --help: print the usage and stop
    bool list = false;    // --list: print the edition's modules and parameters and stop

    // Where the tool's own messages go (warnings and, with --verbose, progress).
    // Unset: standard error, each line prefixed "qv_render: ".
    std::function<void(const std::string&)> message;
};

// Parses the command line; on failure returns false and fills `error` (usage included).
bool parseArguments(int argc, const char* const* argv, Options& out, std::string& error);

// Renders (and saves the state or preset when asked); returns an ExitCode and fills
// `error` with a one-line reason on failure. An existing output file is
// replaced only when it is an audio file (or empty), and only after a
// complete render.
int render(const Options& options, std::string& error);

// Writes every module and parameter of the edition to `out`; returns an ExitCode.
int listParameters(const Options& options, std::FILE* out, std::string& error);

std::string usage();

// Makes an interrupted run (Ctrl-C, SIGTERM, SIGHUP) remove the unfinished
// files it writes beside their targets before it ends.
void removeUnfinishedFilesOnInterrupt();

// "RID9" -> the edition's four-character code as an integer; 0 when the text is not 4 characters.
int editionCodeFromText(const std::string& text);

} // namespace qv_render
