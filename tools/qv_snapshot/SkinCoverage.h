// Which of an edition's parameters a user can reach in its editor: every
// integer, float and float-table parameter that is not a control or display
// parameter and has a range, checked against the controls bound to it that
// the user can bring into view (each page and layer of every container in
// turn, and the panes that buttons open).
#pragma once

#include <string>
#include <vector>

class SnapshotEditor;

struct CoverageGap
{
    std::string moduleShort; // the module's short name, as PARAMETER lines name it
    std::string module;      // the module's long name
    std::string parameter;   // its short name
    std::string name;        // its long name
    std::string control;     // a control bound to it that cannot be reached; empty when none is bound
};

// A parameter that no editor sets by design: it is told apart from the gaps
// and is no finding.
struct CoverageException
{
    const char* parameter; // "<module short name>:<parameter short name>"
    const char* reason;
};

// The documented exceptions, parameters of the core that every edition has.
const std::vector<CoverageException>& coverageExceptions();

struct CoverageReport
{
    int userParameters = 0;
    std::vector<CoverageGap> gaps;
    // Parameters without a reachable control that are documented exceptions.
    std::vector<CoverageGap> exceptions;
};

// Walks the open editor; pages and layers are switched while walking and
// put back afterwards.
CoverageReport skinCoverage(SnapshotEditor& editor, const std::vector<std::string>& openablePanes);

// The setup files the open editor read for its edition: its own setup, then
// the files that INCLUDE lines name, each once. Another edition's setup that
// lies in the same Scripts folder (as installed) is none of them.
std::vector<std::string> skinSetupFiles(SnapshotEditor& editor);

// The names of panes that buttons and selectors of the setup files open
// (their "clientpane" properties).
std::vector<std::string> skinClientPanes(const std::vector<std::string>& setupFiles);

// The tree's layout faults: a control that sticks out of its parent, two
// siblings that cover each other on a shared layer at one level (panes
// that open over the rest aside), a label, button or value display whose
// fixed text is wider than its bounds at the editor's scale, the error pane.
std::vector<std::string> skinLayoutProblems(SnapshotEditor& editor, const std::vector<std::string>& popupPanes);

// The PARAMETER lines of the setup files that bind nothing in the open
// editor: an unknown control, port, module or parameter, each with its file
// and line.
std::vector<std::string> skinUnboundParameterLines(SnapshotEditor& editor, const std::vector<std::string>& setupFiles);

// The report's counts, then its gaps one module to a line, then the
// documented exceptions it met, each with its reason.
std::string formatCoverage(const std::string& edition, const CoverageReport& report);

struct SnapshotOptions;

// Everything the coverage mode checks in one opened editor.
struct SkinCheck
{
    CoverageReport coverage;
    // Layout faults, the skin's "CONSISTENCY ERROR" and "Crazy Bounds" log
    // lines, and PARAMETER lines that bind nothing.
    std::vector<std::string> problems;
    // The error pane's text (among the problems too); empty when it is not shown.
    std::string errorPane;
};

// Opens the editor of options (under the caller's folder root) with its load
// log kept and runs the checks; false with a message when it does not open.
bool checkSkin(const SnapshotOptions& options, SkinCheck& result, std::string& error);

// The problems, counted and one to a line.
std::string formatSkinProblems(const std::string& edition, const std::vector<std::string>& problems);

// The command's coverage mode: opens the edition's editor under a folder
// root of its own and writes the report (parameters without a reachable
// control, layout faults, the skin's "CONSISTENCY ERROR" and "Crazy Bounds"
// lines, and the documented exceptions met) to report; exit code 0 when it
// lists no finding, 1 when it does. An unknown edition code (exit code 2) or
// an editor that does not open (1) leaves report empty and says why in error;
// a skin that shows the error pane fills both, error with the pane's text.
int runCoverageCommand(const std::string& edition, const std::string& skinFolder, std::string& report,
                       std::string& error);

// The command's where mode: the named control's bounds in the editor at
// scale 1.0 ("x y width height", editor pixels from its top left corner),
// for scripts that click into the editor. On failure message says why (exit
// code 2 for an unknown edition code, 1 otherwise).
int runWhereCommand(const std::string& edition, const std::string& control, const std::string& skinFolder,
                    std::string& message);
