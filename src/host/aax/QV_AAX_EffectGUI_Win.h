// The AAX editor object: opens the editor in the host's window. The editor
// never holds the engine; it reaches the effect only through the
// effect-parameters object's custom data and host parameters.
#pragma once

#include "platform/aax/QV_AaxEffect.h"

class QV_AAX_EffectGUI_Win : public qaax::EffectGUI
{
public:
    QV_AAX_EffectGUI_Win() = default;
    ~QV_AAX_EffectGUI_Win() override;

    qaax::Result GetViewSize(qaax::Point* size) const override;
    qaax::Result ParameterUpdated(const char* id) override;

protected:
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;
};
