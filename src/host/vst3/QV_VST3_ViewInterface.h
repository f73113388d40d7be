// The component format's editor: the editor interface (engine of the
// controller, edits told to the host through the component handler) and the
// plug-in view the host embeds in its X window. The controller keeps one
// view at a time; the view drives the editor from the host's run loop (a
// timer from the plug-in frame), never from a thread of ours. The same timer
// delivers the controller's engine reports while the view is open.
#pragma once

#include <cstdint>

#include "host/common/QV_Base_View_Interface.h"
#include "host/common/QV_HostEditor.h"
#include "platform/vst3/QV_Vst3Interfaces.h"
#include "platform/vst3/QV_Vst3Objects.h"

class QV_AGG_ViewMan;
class QV_VST3_Controller;
class QV_VST3_PlugView;
class QV_WindowsWindow;

class QV_VST3_ViewInterface : public QV_Base_View_Interface
{
public:
    QV_VST3_ViewInterface(QV_VST3_Controller* controller, QV_VST3_PlugView* view);

    QV_AudioMan* getAudioMan() override;
    void resizeEditor(int32_t width, int32_t height) override;
    // A control's change: texts and data blocks go to the engine; every other
    // value goes to the host (performEdit), which hands it to the processor,
    // so the engine and the host's automation see one order of changes. While
    // the host processes nothing (the instance is switched off) the engine
    // takes it at once as well.
    void setParameterFromView(int32_t index, const void* value) override;
    // Automatable parameters are bracketed by begin and end edits: hosts
    // ignore edits outside a gesture.
    void touchParameter(int32_t index, bool begin) override;
    void nativePresetChanged(const char* name) override;
    // The current preset becomes the one PCore/PFile names ("Lead.h2p" is
    // Lead with extension h2p; texts of 4 characters or fewer are not split).
    void presentPresetChanged() override;
    // A preset loaded by the editor goes straight to the engine (it is not a
    // host edit); the controls then show the loaded values.
    void setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item) override;
    void* getWindowHandle() override;

    // The editor character of a component-format key code: codes of 128 and
    // above give '0' + (code - 128), space gives ' ', escape, the arrows and
    // F1 to F5 map to editor characters; all else is 0.
    static int32_t characterOfKeyCode(int32_t keyCode);

protected:
    // The module selection of a module preset is the editor's own business:
    // straight to the engine, never to the host.
    void setModuleSelection(const params_Info& selMod, float value) override;

private:
    QV_VST3_Controller* controller;
    QV_VST3_PlugView* view;
};

class QV_VST3_PlugView : public qvst3::IPlugView,
                         public qvst3::ITimerHandler,
                         public qvst3::IEventHandler,
                         public qvst3::FObject
{
public:
    static constexpr uint64_t k_timerMs = 16;

    explicit QV_VST3_PlugView(QV_VST3_Controller* controller);
    ~QV_VST3_PlugView() override;

    qvst3::tresult queryInterface(const qvst3::TUID iid, void** obj) override;
    QV_VST3_REFCOUNT_METHODS

    qvst3::tresult isPlatformTypeSupported(qvst3::FIDString type) override;
    qvst3::tresult attached(void* parent, qvst3::FIDString type) override;
    qvst3::tresult removed() override;
    qvst3::tresult onWheel(float distance) override;
    qvst3::tresult onKeyDown(char16_t key, qvst3::int16 keyCode, qvst3::int16 modifiers) override;
    qvst3::tresult onKeyUp(char16_t key, qvst3::int16 keyCode, qvst3::int16 modifiers) override;
    qvst3::tresult getSize(qvst3::ViewRect* size) override;
    qvst3::tresult onSize(qvst3::ViewRect* newSize) override;
    qvst3::tresult onFocus(qvst3::TBool state) override;
    qvst3::tresult setFrame(qvst3::IPlugFrame* frame) override;
    qvst3::tresult canResize() override;
    qvst3::tresult checkSizeConstraint(qvst3::ViewRect* rect) override;

    void onTimer() override;
    void onFDIsSet(int fd) override;

    const char* isA() const override { return "QV_VST3_PlugView"; }

    // The editor asks for a new size: through the frame when there is one.
    void resizeTo(int32_t width, int32_t height);
    // The controller ends (terminate): the editor closes; the view stays an
    // empty view until the host releases it.
    void controllerGone();

    QV_VST3_ViewInterface* getViewInterface() const { return viewInterface; }
    QV_AGG_ViewMan* getViewMan() const { return parts.viewMan; }
    QV_WindowsWindow* getWindow() const { return parts.window; }
    bool isAttached() const { return parts.window != nullptr || parts.viewMan != nullptr; }

private:
    void destroy();

    QV_VST3_Controller* controller;
    qvst3::IPlugFrame* frame = nullptr;
    qvst3::IRunLoop* runLoop = nullptr;
    QV_VST3_ViewInterface* viewInterface = nullptr;
    QV_HostEditorParts parts;
    // Only while the run loop watches the X connection for us.
    bool eventHandlerRegistered = false;
    qvst3::ViewRect rect{0, 0, 690, 464};
    bool inResize = false;
};
