// A column of toggle buttons over the bits of up to eight integer
// parameters (type "Radio/Buttongroup"): every set bit of a parameter's
// maximum is one button, stacked from the top in port order and bit order;
// clicking a button flips its bit in the parameter's value. Each button
// lights from its own bit, so maxima whose bits are not contiguous light and
// flip the same button.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Radio : public QV_ViewControl
{
public:
    static constexpr int32_t k_numPorts = 8;
    static constexpr int32_t k_maxButtons = 32;

    QV_View_Radio(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Radio() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;

    // One button: the port it belongs to and the bit of that port's value.
    struct Button
    {
        int32_t port;
        int32_t bit;
    };
    // The buttons of the bound ports, at most k_maxButtons; answers the count.
    int32_t collectButtons(Button* out) const;
    // Whether button j is lit (its own bit of its own port's value).
    bool isLit(const Button& button) const;
    // The button row under the point, -1 outside.
    int32_t rowAt(const QV_Point& point) const;

    int32_t numButtons;

private:
    int32_t portValue(int32_t port) const;
};
