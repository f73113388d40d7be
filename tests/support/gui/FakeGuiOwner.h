// A stand-in for the view manager: its instance counter, Graphics Gamma
// level and edit mode.
#pragma once

#include "render/QV_GuiObject.h"

class FakeGuiOwner : public QV_GuiOwner
{
public:
    int32_t takeInstanceNumber() override { return next++; }
    int32_t getGraphicsGamma() override { return gammaLevel; }
    bool isEditMode() override { return editMode; }

    int32_t next = 0;
    int32_t gammaLevel = 2;
    bool editMode = false;
};
