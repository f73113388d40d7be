// A bank of small faders for up to 16 float parameters (type "FaderBox16"),
// painted by dragging across them; one fader is highlighted by a step
// parameter polled on the idle tick (for example a sequencer's current step).
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_FaderBox : public QV_ViewControl
{
public:
    static constexpr int32_t k_maxFaders = 16;

    QV_View_FaderBox(QV_ViewMan* viewMan, const QV_Rect& bounds, int32_t faderCount);
    ~QV_View_FaderBox() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void* getPortData(int32_t port) override;
    void setParameterValue(int32_t port, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // Cell of fader i (the inner area split across the faders' direction).
    QV_Rect getCell(int32_t i) const;
    // The fader under the point, -1 outside every cell.
    int32_t faderAt(const QV_Point& point) const;

    int32_t count;
    float minimum[k_maxFaders];
    float maximum[k_maxFaders];
    float defaultValue[k_maxFaders];
    float value[k_maxFaders];
    float dragValue;
    bool vertical;
    int32_t highlightedStep;

private:
    void dragTo(const QV_Point& point);
};
