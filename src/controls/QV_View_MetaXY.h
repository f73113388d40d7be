// The meta XY pad (type "MetaXY"): a small handle whose horizontal motion
// moves up to four parameters (ports 0-3) and whose vertical motion moves up
// to four others (ports 4-7), each relative to where it stood at the press,
// so one gesture sweeps several targets. The wheel moves the vertical
// targets. Display modes: none, a pan-and-width bar, or a glowing grab
// feedback with four quadrant indicators. In the skin editor "Selection 2 X"
// and "Selection 2 Y" take the targets from the selected controls
// (messages 24 and 72).
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_MetaXY : public QV_ViewControl
{
public:
    static constexpr int32_t k_numTargets = 8;

    QV_View_MetaXY(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_MetaXY() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Message 72 from a selected control binds its parameter (pending axis).
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // The axis waiting for the selection's answers (1 X, 2 Y, 0 none), one
    // for the process, set and cleared within one menu command.
    static int32_t pendingAxis;

    float startValue[k_numTargets];
    float targetMin[k_numTargets];
    float targetMax[k_numTargets];
    QV_Point pressPoint;
    QV_Point dragPoint;
    float stepX;
    float stepY;
    float sensitivityX;
    float sensitivityY;
    bool fine;
    bool invertOdd;
    bool dragging;
    float glow;
    int32_t displayMode;
    float displayLineWidth;
    float displayPaddingSides;
    float displayPaddingHigh;

private:
    float currentMapped(int32_t port);
    void publishTargetHint(int32_t port, int32_t formatterPort, float value);
    void assignFromSelection(int32_t axis);
    void drawPanWidth(QV_Context* context);
    void drawGrabFeedback(QV_Context* context);
};
