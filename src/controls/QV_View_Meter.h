// Shows engine values the editor polls (type "Meter"): a level bar or frame
// graphic for a meter parameter, up to eight channel markers from a
// multi-channel block, a two-row surround level display, or, as a running
// light, one lamp of a chain that lights while the value lies in its own
// window. A bar grows from the range's zero point (a value that swings both
// ways), or from the minimum with FromMinimum (a level in dB, empty at
// silence). Cloning a lamp continues the chain. With ModuleUpdate a change of
// the value re-sends the meter's module's parameters to their controls. The
// meter never changes a parameter.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Meter : public QV_ViewControl
{
public:
    static constexpr int32_t k_channels = 8;
    // Bytes a block must hold to be read: levels and divisor, levels only.
    static constexpr int32_t k_multiMeterBytes = 12;
    static constexpr int32_t k_surroundBytes = 8;

    QV_View_Meter(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Meter() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void* getPortData(int32_t port) override;
    void setParameterValue(int32_t port, const void* value) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void copyPropertiesTo(QV_ViewControl* target) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // Whether v lies in this lamp's window [runningStep, runningStep + runningRange).
    bool inWindow(float v) const { return v >= runningStep && v < runningStep + runningRange; }

    float minimum;
    float maximum;
    float defaultValue;
    float value;
    uint8_t levels[k_channels];
    int32_t divisor;
    int32_t pollCountdown;
    bool vertical;
    bool moduleUpdate;
    bool dimming;
    bool runningLight;
    bool fromMinimum;
    float runningStep;
    float runningRange;

private:
    // Reads a block port's levels (and divisor); false when unchanged.
    bool pollBlock(int32_t port, int32_t neededBytes, bool withDivisor);
    void resendModule(const params_Info* meter);
};
