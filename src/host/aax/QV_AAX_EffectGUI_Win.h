// The AAX editor object: opens the editor in the host's window. It owns the
// editor interface, the view manager and the editor's child window while the
// host shows a view container. The editor never holds the engine.
#pragma once

#include "host/common/QV_HostEditor.h"
#include "platform/aax/QV_AaxEffect.h"

class QV_AAX_ViewInterface;
class QV_AGG_ViewMan;
class QV_WindowsWindow;

class QV_AAX_EffectGUI_Win : public qaax::EffectGUI
{
public:
    QV_AAX_EffectGUI_Win() = default;
    ~QV_AAX_EffectGUI_Win() override;

    qaax::Result GetViewSize(qaax::Point* size) const override;
    qaax::Result ParameterUpdated(const char* id) override;

    QV_AAX_ViewInterface* getViewInterface() const { return viewInterface; }
    QV_AGG_ViewMan* getViewMan() const { return parts.viewMan; }
    QV_WindowsWindow* getWindow() const { return parts.window; }

protected:
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    QV_AAX_ViewInterface* viewInterface = nullptr;
    QV_HostEditorParts parts;
    qaax::Point sentSize{300.0f, 300.0f};
};
