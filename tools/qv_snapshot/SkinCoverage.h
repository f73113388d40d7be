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
    std::string module;    // the module's long name
    std::string parameter; // its short name
    std::string name;      // its long name
    std::string control;   // a control bound to it that cannot be reached; empty when none is bound
};

struct CoverageReport
{
    int userParameters = 0;
    std::vector<CoverageGap> gaps;
};

// Walks the open editor; pages and layers are switched while walking and
// put back afterwards.
CoverageReport skinCoverage(SnapshotEditor& editor, const std::vector<std::string>& openablePanes);

// The names of panes that buttons and selectors of a skin's setup files open
// (their "clientpane" properties).
std::vector<std::string> skinClientPanes(const std::string& scriptsFolder);

// The tree's layout faults: a control that sticks out of its parent, two
// siblings that cover each other on a shared layer at one level (panes
// that open over the rest aside), a label, button or value display whose
// fixed text is wider than its bounds at the editor's scale, the error pane.
std::vector<std::string> skinLayoutProblems(SnapshotEditor& editor, const std::vector<std::string>& popupPanes);

std::string formatCoverage(const std::string& edition, const CoverageReport& report);

// The command's coverage mode: opens the edition's editor under a folder
// root of its own and writes the report (parameters without a reachable
// control, layout faults, the skin's "CONSISTENCY ERROR" and "Crazy Bounds"
// lines) to message; exit code 0 when there is nothing to report, 1
// otherwise or when the editor does not open.
int runCoverageCommand(const std::string& edition, const std::string& skinFolder, std::string& message);

// The command's where mode: the named control's bounds in the editor at
// scale 1.0 ("x y width height", editor pixels from its top left corner),
// for scripts that click into the editor.
int runWhereCommand(const std::string& edition, const std::string& control, const std::string& skinFolder,
                    std::string& message);
