// The VST2 editor: exists for the effect's whole life and, while the host
// has it open, owns the editor interface, the view manager and our child
// window inside the host's X window. The host's editor idle (about every
// 40 ms, from its editor thread) drives the window's events and the view
// manager's tick; no thread of ours calls editor code.
#pragma once

#include <cstdint>

#include "host/common/QV_Base_View_Interface.h"
#include "host/common/QV_HostEditor.h"
#include "platform/vst2/QV_Vst2Editor.h"

class QV_AGG_ViewMan;
class QV_VST_base;
class QV_VST_Editor;
class QV_WindowsWindow;

// The VST2 editor interface: the engine is the effect's; the preset name
// follows the effect's program name; automatable changes and gestures go to
// the host.
class QV_VST_View_Interface : public QV_Base_View_Interface
{
public:
    explicit QV_VST_View_Interface(QV_VST_Editor* editor);
    ~QV_VST_View_Interface() override;

    params_Info* getParameterInfo(int32_t index, bool automatable) override;
    void resizeEditor(int32_t width, int32_t height) override;
    QV_AudioMan* getAudioMan() override;
    void touchParameter(int32_t index, bool begin) override;
    void nativePresetChanged(const char* name) override;
    void presentPresetChanged() override;
    void setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item) override;
    void* getWindowHandle() override;
    void externSetPresetName(const char* name) override;

protected:
    void plainValueSet(const params_Info& record, float value) override;

private:
    QV_VST_base* effectOf() const;
    QV_VST_Editor* editor;
};

class QV_VST_Editor : public qvst2::AEffEditor
{
public:
    explicit QV_VST_Editor(QV_VST_base* effect);
    ~QV_VST_Editor() override;

    bool getRect(qvst2::EditorRect** rect) override;
    bool open(void* parent) override;
    void close() override;
    bool isOpen() override { return opened; }
    void idle() override;
    bool onKeyDown(qvst2::KeyCode& key) override;
    bool onKeyUp(qvst2::KeyCode&) override { return false; }
    bool setKnobMode(int32_t) override { return false; }
    bool onWheel(float distance) override;

    QV_VST_base* getVstEffect() const { return vstEffect; }
    void resizeWindow(int32_t width, int32_t height);
    QV_VST_View_Interface* getViewInterface() const { return viewInterface; }
    void idleTick();
    int32_t handleKeyEvent(int32_t character);
    QV_AGG_ViewMan* getViewMan() const { return parts.viewMan; }
    QV_WindowsWindow* getWindow() const { return parts.window; }
    void* getWindowHandle() const;
    bool mouseDown(int32_t x, int32_t y);

    // The editor's character of a host key: virtual keys above 57 pass their
    // character; the few known virtual keys map to editor characters; all
    // else is 0.
    static int32_t characterOfKey(const qvst2::KeyCode& key);

private:
    void destroy();

    QV_VST_base* vstEffect;
    QV_VST_View_Interface* viewInterface = nullptr;
    qvst2::EditorRect rect{0, 0, 464, 690};
    qvst2::EditorRect reported{0, 0, 464, 690};
    bool opened = false;
    bool measured = false; // the skin's size was asked for before opening
    int32_t idleCounter = 100;
    QV_HostEditorParts parts;
};
