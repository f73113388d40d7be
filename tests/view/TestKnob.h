// A small widget for the value and input tests: two parameter ports that take
// every kind, dragging and the wheel change port 0, and it records what the
// view manager hands it.
#pragma once

#include <vector>

#include "view/QV_ValueMenu.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

namespace qv_test {

class TestKnob : public QV_ViewControl
{
public:
    static constexpr int32_t k_allKinds[] = {k_int,          k_float,         k_floatTable,  k_meter,
                                             k_complexPlain, k_complexBinary, k_complexText, k_paramRef};
    static constexpr int32_t k_floatOnly[] = {k_float};
    static constexpr QV_PortDefinition k_ports[3] = {
        {0, "Value", 8, k_allKinds}, {1, "Other", 8, k_allKinds}, {2, "FloatOnly", 1, k_floatOnly}};

    TestKnob(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        initControl(0, 3, k_ports, 0, nullptr, 0, nullptr, 0, nullptr, false);
        creator = &make;
        gestures = true;
        // Controls are made in edit mode; these start outside the skin editor.
        controlFlags &= ~k_ctrlEditMode;
    }
    static QV_ViewControl* make(QV_ViewMan* vm, const QV_Rect& r) { return new TestKnob(vm, r); }

    bool mouseDown(const QV_Point&, int32_t) override
    {
        ++downs;
        startValue = getValue(0);
        return takesMouse;
    }
    // One unit of value per unit of upward travel.
    void mouseDrag(const QV_Point& p, int32_t) override
    {
        float v = startValue + (mouseDownPoint.y - p.y);
        changeParameterValue(0, &v);
    }
    void mouseUp(const QV_Point&, int32_t) override { ++ups; }
    void mouseWheel(int32_t direction, int32_t) override
    {
        ++wheels;
        float v = getValue(0) + static_cast<float>(direction) * wheelStep;
        changeParameterValue(0, &v);
    }
    void mouseDoubleClick(const QV_Point&, int32_t) override { ++doubleClicks; }
    void setParameterValue(int32_t port, const void* value) override
    {
        if (value && port >= 0 && port < 3) shown[port] = *static_cast<const float*>(value);
        QV_ViewControl::setParameterValue(port, value);
    }
    QV_ValueMenu* getValueMenu(int32_t port) override { return port == 0 ? menu : nullptr; }
    void* dragEnter(const QV_Point&, int32_t, int32_t) override
    {
        ++dragEnters;
        return this;
    }
    void* dragLeave() override
    {
        ++dragLeaves;
        return this;
    }
    void drop(const QV_Point&, int32_t, int32_t, uint32_t size, void*) override
    {
        dropped = static_cast<int32_t>(size);
    }

    bool takesMouse = true;
    float startValue = 0.0f;
    float wheelStep = 0.1f;
    float shown[3] = {-99.0f, -99.0f, -99.0f};
    int32_t downs = 0, ups = 0, wheels = 0, doubleClicks = 0, dragEnters = 0, dragLeaves = 0, dropped = -1;
    QV_ValueMenu* menu = nullptr;
};

} // namespace qv_test
