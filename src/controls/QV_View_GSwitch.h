// A small button that opens the editor's appearance menu: skin, making the
// current theme the default, GUI size, text antialiasing and gamma. It binds
// itself to the plug-in parameters "PCore" "GFile" and "GScale" so that the
// chosen skin and size travel with the plug-in's state.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_GSwitch : public QV_ViewControl
{
public:
    QV_View_GSwitch(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_GSwitch() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
};
