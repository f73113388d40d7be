// The view manager the format wrappers create: the editor bound to one host
// window. It owns the window's drawing context, tells double clicks from
// single presses, shows popup menus through the menu presenter, starts drags,
// runs the save-preset, "Preset exists" and text-input dialogs through the
// dialog provider (platform/window), and scans the images folder into skin
// graphics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "render/QV_Rect.h"
#include "view/QV_ViewMan.h"

class QV_AGG_Context;
class QV_Dialog;
struct QV_DialogColours;
class QV_DragDropWin;
class QV_HostWindow;
class QV_MultiFrameGraphic;

class QV_AGG_ViewMan : public QV_ViewMan
{
public:
    // window: the host's window the editor opens in (stored, not used here;
    // the editor window binds the context to our own child window).
    QV_AGG_ViewMan(QV_View_Interface* editorInterface, void* hostData, void* editor, void* window);
    ~QV_AGG_ViewMan() override;

    bool initialize(QV_Rect* rect) override;
    // Double-click detection first, then the base press.
    bool handleMouseDown(const QV_Point& point, int32_t modifiers) override;
    bool initDragDrop(QV_ViewControl* control, int32_t dragType, uint32_t size, void* data) override;
    void presetNameChanged() override;
    QV_AGG_Context* getContext() override;
    QV_AGG_Context* createOffscreenContext(const QV_Rect& rect) override;
    bool showPopupMenu() override;
    void startTextInput(QV_ViewControl* control, int32_t maxLength, char* text, void* data, bool multiLine,
                        const char* prompt = nullptr) override;
    void abortTextInput() override;
    void showSavePresetDialog(const char* moduleName) override;
    int32_t askPresetExists() override;
    int32_t askPresetExistsFor(const char* name, const char* moduleName) override;
    void scanImages(const char* folder, int32_t kind) override;
    QV_Graphic* createGraphic(const char* path, const char* fileName, int32_t kind) override;

    // The window context takes the drawing rectangle and the fonts folder.
    virtual void applyViewport();

    // The process's double-click time (milliseconds).
    static constexpr uint32_t k_doubleClickTime = 500;
    // Room of the text-input buffer, terminator included.
    static constexpr int32_t k_textInputSize = 512;

    QV_Dialog* getDialog() const { return dialog.get(); }
    // Ends an open dialog as if cancelled (the editor is closing: a text
    // input keeps its text, nothing is saved). Callbacks run now, while the
    // editor is whole; none can come later.
    void cancelDialog();
    const char* getTextInputText() const { return textInputText; }
    // The platform window the context draws into, or null.
    QV_HostWindow* getHostWindow() const;
    // Owner, scale and colours of a dialog about to be shown.
    void prepareDialog(QV_Dialog& made);
    // The skin's background, text, border and accent colours, which the
    // editor's dialogs and popup menus are drawn in.
    QV_DialogColours skinColours();

    // --- fields -------------------------------------------------------------------
    void* windowHandle;
    QV_AGG_Context* windowContext;
    QV_Rect drawingRect;
    QV_DragDropWin* dragDropHandler; // set by the editor window; not owned
    std::unique_ptr<QV_Dialog> dialog;
    uint32_t lastMouseDownTime;
    QV_Point lastMouseDownPosition;
    bool hasLastMouseDown;
    // The text being edited, in its dialog's form (line breaks as "\r\n"):
    // one buffer per editor, so that two editors' inputs stay apart.
    char textInputText[k_textInputSize];
    bool textInputConfirmed;

private:
    struct ScanState;
    void scanFolder(const std::string& frameworkFolder, int32_t level, const std::string& name, ScanState& state);
    void finishTextInput(bool ok);
    void finishSavePreset(bool ok);
    void finishPresetExists(bool ok, int32_t choice);

    // A save whose "Preset exists" question is open, and then the answer it
    // runs again with.
    struct QuestionedSave
    {
        std::string name;
        std::string moduleName;
        bool hasModule = false;
        int32_t answer = -1; // -1 while not answered
    };
    std::unique_ptr<QuestionedSave> questionedSave;
};
