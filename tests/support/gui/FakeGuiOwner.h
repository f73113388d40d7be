// A stand-in for the view manager's instance counter.
#pragma once

#include "render/QV_GuiObject.h"

class FakeGuiOwner : public QV_GuiOwner
{
public:
    int32_t takeInstanceNumber() override { return next++; }
    int32_t next = 0;
};
