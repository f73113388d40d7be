// The editor snapshot: an edition's editor opened as a host opens it (engine,
// engine-backed editor interface, the window view manager in a headless child
// window, start-up, idle ticks until the image loader has finished, one full
// draw) and its picture written as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OutputFile.h"

struct SnapshotOptions
{
    std::string edition;    // "QVEQ", "RID9" or "DEZE"
    float scale = 1.0f;     // one of the editor's GUI scales, 0.7 to 2.0
    std::string skinFolder; // holds Scripts/ and Images/; empty: the per-user data folder's
    std::string output;     // the PNG file to write
    // The output as the command found it before the work: only that file (or
    // none) is replaced. Without it (an empty path) the output is looked at
    // when the picture is written.
    qv_tools::OutputTarget outputFound;
    // Example presets ("Folder/Name") saved into the plug-in's preset folder
    // before the picture, so that the preset browser shows some; the first
    // one is made the current preset.
    std::vector<std::string> presets;
    // A control whose page or layer is shown for the picture (each container
    // above it switches to the layer holding it); empty: the skin's first pages.
    std::string show;
    // The skin editor: the skin in edit mode with the first knob selected
    // and the inspector and transform tools open (the editor's own setup,
    // EditorSetup.txt, from the Scripts folder or the folder of all skins).
    bool editMode = false;
};

struct SnapshotResult
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // red, green, blue, alpha; rows top-down
};

class EQ_AudioMan;
class QV_AGG_Context;
class QV_AGG_ViewMan;
class QV_WindowsWindow;
namespace qv_test {
class EngineViewInterface;
}

// An editor opened as a host opens it, kept open (benchmarks redraw it).
class SnapshotEditor
{
public:
    SnapshotEditor();
    ~SnapshotEditor();
    SnapshotEditor(const SnapshotEditor&) = delete;
    SnapshotEditor& operator=(const SnapshotEditor&) = delete;

    // Starts the editor and lets the image loader finish; false with a message
    // on failure. After closeEditor it opens again over the same engine.
    bool open(const SnapshotOptions& options, std::string& error);
    // Draws the whole editor into its window.
    void drawAll();
    QV_AGG_Context* getContext() const;
    QV_AGG_ViewMan* getViewMan() const { return viewMan; }
    qv_test::EngineViewInterface* getEditorInterface() const { return editorInterface; }
    QV_WindowsWindow* getWindow() const { return window; }
    // Closes the editor as the wrappers do (window, view manager, interface)
    // and keeps the engine, which the host may go on playing.
    void closeEditor();

private:
    EQ_AudioMan* engine = nullptr;
    qv_test::EngineViewInterface* editorInterface = nullptr;
    QV_AGG_ViewMan* viewMan = nullptr;
    QV_WindowsWindow* window = nullptr;
};

// The maker's Data folder in the per-user data folder: skins put there by
// hand, not the skins installed with the plug-ins (those lie beside them).
std::string snapshotInstalledSkinFolder();

class QV_ViewMan;

// Brings the named control into view: it may sit on a page or layer that is
// not shown, so each container on its way up switches to the layer that
// holds it; with show the control itself is made visible too. Answers
// whether the skin has it.
bool revealControl(QV_ViewMan* vm, const char* name, bool show);

// The message the editor's error pane shows (its lines joined by "; "), or
// an empty text when the pane is not showing.
std::string snapshotErrorPaneText(QV_AGG_ViewMan* viewMan);

// A folder root of the command's own under the temporary folder, for the
// object's lifetime: the preferences, caches and logs an editor writes go
// there and go with it; the caller's root comes back afterwards.
class PrivateFolderRoot
{
public:
    PrivateFolderRoot();
    ~PrivateFolderRoot();
    PrivateFolderRoot(const PrivateFolderRoot&) = delete;
    PrivateFolderRoot& operator=(const PrivateFolderRoot&) = delete;
    bool made() const { return !folder.empty(); }

private:
    std::string folder;
    std::string previous;
    bool hadRoot = false;
    int slot = -1; // in the interrupt handler's list of folders
};

// Makes an interrupted run (Ctrl-C, SIGTERM, SIGHUP) remove the temporary
// folders of its PrivateFolderRoot objects, then end by the signal.
void removeTemporaryFoldersOnInterrupt();

// Exit codes of the command.
constexpr int k_snapshotExitOk = 0;
constexpr int k_snapshotExitFailed = 1; // the skin, the drawing or the output failed
constexpr int k_snapshotExitUsage = 2;  // the arguments were wrong

// The whole command on its arguments (argv[0] is the program): parses them,
// opens the editor under a temporary folder root of its own (removed
// afterwards, so nothing reaches the user's folders) and writes the picture.
// message receives the one line to show: the result, or the reason of a
// failure. The output must be a PNG file; an existing file that is not a PNG
// is never overwritten.
int runSnapshotCommand(int argc, const char* const* argv, std::string& message);
const char* snapshotUsage();

// The edition code of a four-character text, 0 when it names no edition.
int32_t snapshotEditionCode(const std::string& text);

// Opens the editor and draws it; false with a message in error on failure.
// The PNG is written only when options.output is set.
bool takeSnapshot(const SnapshotOptions& options, SnapshotResult& result, std::string& error);

// Whether the file a checked target names may be replaced by a picture: only
// a PNG picture itself is; otherwise reason says why (at the last look before
// the rename, that it came while the command ran).
bool mayReplaceWithPng(const qv_tools::OutputTarget& target, std::string& reason, bool lastLook = false);

// Writes 8-bit RGBA pixels as a PNG file, replacing an existing file as the
// tools do (OutputFile.h); false, with the reason when asked, when the file
// cannot be written, or when it is one that is no PNG picture.
bool writeRgbaPng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  std::string* reason = nullptr);

// The same for an output checked before the picture was made (found): only
// the file found then is replaced, and only when it is still a PNG picture.
// A file that came to the name since stays as it is, and the picture is kept
// beside it (OUT.new.png ...): false, with a reason that names both.
bool writeRgbaPng(const qv_tools::OutputTarget& found, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t stride, std::string* reason = nullptr);

// Encodes 8-bit RGBA pixels as PNG into bytes; false when there is nothing
// to encode or the encoder fails.
bool encodeRgbaPng(std::vector<uint8_t>& bytes, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
