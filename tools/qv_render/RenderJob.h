#pragma once
// The render command: drives an edition's engine the way a host does and renders an
// audio file through it. Kept apart from main() so tests can run it in-process.
#include <string>
#include <vector>

namespace qv_render {

struct ParameterSetting {
    std::string module;     // module short name, e.g. "EQ1"
    std::string parameter;  // parameter short name
    float value = 0.0f;
};

struct NoteEvent {
    int key = 60;           // MIDI note number 0..127
    int velocity = 100;     // 1..127
    double start = 0.0;     // seconds
    double length = 1.0;    // seconds
};

struct Options {
    std::string edition = "RID9";
    std::string input;
    std::string output;
    std::vector<ParameterSetting> settings;
    std::vector<NoteEvent> notes;  // played through the engine's MIDI input
    std::string preset;            // a state or preset text applied before the --set values
    int blockSize = 512;
    int sampleRate = 0;          // 0: the input file's rate
    double tempo = 120.0;
    std::string hostName = "qv_render";
    std::string apiName = "VST3";
    bool compensateLatency = true;
    bool quiet = false;
    bool verbose = false;       // show the engine's debug log on standard error
};

// Parses the command line; on failure returns false and fills `error` (usage included).
bool parseArguments(int argc, const char* const* argv, Options& out, std::string& error);

// Renders; returns the process exit code (0 success, 1 render or file error, 2 usage error)
// and fills `error` with a one-line reason on failure.
int render(const Options& options, std::string& error);

std::string usage();

// "RID9" -> the edition's four-character code as an integer; 0 when the text is not 4 characters.
int editionCodeFromText(const std::string& text);

} // namespace qv_render
