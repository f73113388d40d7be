// The rotary control of one continuous parameter (type "Knob"). Port 0
// "Knob Value" takes a float parameter; the optional port 1 "Menu" takes an
// integer parameter whose value names say what the knob controls now (a name
// "none" switches the knob off). Vertical travel changes the value by one of
// several laws (plain, fine with shift, scaled, in percent of the editor
// height), a ring around the knob sets it by angle, the wheel nudges it,
// double click and control-click reset it; quantised steps, a modulo display
// and snapping are settings of the skin.
//
// Drawn from three skin graphics (background, foreground, pointer); a knob
// without any of them draws a plain ring with a pointer, so a skin without
// knob art still shows a working knob.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Knob : public QV_ViewControl
{
public:
    QV_View_Knob(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Knob() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Message 159 lists the knob in a control-choice submenu.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // Port 0 takes over range, default and travel step; port 1 reads the
    // value names of its parameter.
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    bool hasRoundOutline() const override { return true; }
    bool acceptsKeyFocus() override;
    // The ring counts as the knob outside edit mode.
    QV_ViewControl* getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best) override;
    void addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    bool isMidiLearnable() override { return true; }

    // Hit test with the ring around the knob (radialExtent).
    virtual QV_ViewControl* getControlInRadius(const QV_Point& point, bool relative);
    // The value an angle around the centre stands for (300-degree sweep,
    // 30 degrees left of straight down, clockwise over the top).
    virtual float getValueFromPoint(const QV_Point& point);

    // The angle of the point, 0 at the start of the sweep, in [0, 360].
    float getSweepAngle(const QV_Point& point) const;
    // The knob position 0..1 as drawn.
    float getDrawPosition() const;
    // Where the plain look's value arc starts: the position of zero for a
    // range around it, else the start of the travel.
    float getArcOrigin();
    // The menu entry's name for the current menu value (clamped to the
    // table), null without names.
    const char* getCurrentMenuName() const;
    // Its index in the names, -1 without names.
    int32_t getCurrentMenuIndex() const;
    bool isActive() const { return active; }
    // The quantise step as the loops use it: never negative.
    float getStep() const { return quantiseStep > 0.0f ? quantiseStep : 0.0f; }
    // Modulo mode only with a positive length.
    bool isModulo() const { return useModulo && getStep() > 0.0f; }

    // One flag for all knobs of all editors: the current press set the
    // value by angle, so the drag follows the angle.
    static bool radialDrag;

    static constexpr int32_t k_menuNameSize = 32;
    // The value names of an integer menu parameter, one per integer step
    // from its minimum, read through the owner's editor interface; null (and
    // a count of 0) for a broken range. The caller frees them with delete[].
    static char (*makeMenuNames(QV_ViewControl* owner, const params_Info* parameter, int32_t* count))[k_menuNameSize];
    // Locks a new child label's own text and gives it the menu entry the
    // knob stands on ("..." while inactive).
    static void lockMenuLabel(QV_ViewControl* child, const char* entry, bool active);

    float minimum;
    float maximum;
    float defaultValue;
    float value;
    float menuMinimum;
    float menuMaximum;
    float menuDefault;
    float menuValue;
    char (*menuNames)[k_menuNameSize];
    int32_t numMenuNames;
    float valueAtPress;
    QV_Point pressPoint;
    QV_Point lastPoint;
    float travelStep;
    float customScale;
    float customSnap;
    float radialExtent;
    float quantiseStep;
    int32_t normedMouseTravel;
    float pointerSize;
    float pointerRadius;
    int32_t foreGroundBlend;
    int32_t pointerBlend;
    uint8_t snapHold;
    uint8_t useModulo;
    bool fineMode;
    bool active;
    uint8_t touchSelect;
    uint8_t pointerNeedsRotation;
    uint8_t backgroundNeedsValue;

private:
    void sendValue(float v);
    void freeMenuNames();
    void updateChildLabel();
    void drawPlain(QV_Context* context, float position);
};
