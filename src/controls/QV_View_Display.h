// The text control of a stepped parameter (type "Display"). Port 0
// "integer" shows an integer parameter as the name of its step (or its
// number) and lets the user step it (iterate), drag it (ranges above 49) or
// pick it from a popup; bound to a parameter reference (a modulation slot's
// target) it shows the referenced parameter as "module: name" and is
// re-targeted by dragging a beam onto another control or by a menu of
// modulation targets. Port 1 "meter" shows a meter through the
// "DisplayValue" graphic; port 2 "target" is the float parameter a beam from
// another Display may point at. With port 0 unbound, the Display also shows
// port 2's value in the text of the port's value formatter ("1.20kHz"), so a
// skin can print a knob's value beside it. An attached pane ("clientpane")
// shows the layer of the current value.
//
// Value texts come from a value menu ("ModulationMenu" for modulation
// sources with many steps) when one is registered, else from a table of one
// text per step that the Display builds when port 0 is bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "controls/QV_FontControl.h"
#include "controls/QV_ValueTexts.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_ValueMenu;

class QV_View_Display : public QV_FontControl
{
public:
    QV_View_Display(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Display() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Messages 28 and 26: a pane or beam target leaving the tree is dropped;
    // a pane that undo brings back is attached again.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    QV_ValueMenu* getValueMenu(int32_t port) override;
    void setParameterValue(int32_t port, const void* value) override;
    void changeParameterValue(int32_t port, const void* value) override;
    // A target display prints its parameter through the target port's
    // formatter; controls of the same parameter report their value in it.
    QV_ValueToStringObject* getValueTextFormatter(const params_Info* parameter) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    // The wheel step the Display opened closes when the wheel gesture ends.
    void endParameterEdit() override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void drawTopLayer(QV_Context* context, const QV_Rect* dirty) override;
    void getTopLayerRect(QV_Rect* out) override;
    void copyPropertiesTo(QV_ViewControl* copy) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    bool isMidiLearnable() override { return true; }

    // One item per step (value texts, then value-menu entries) in the popup
    // being built; answers the item of the current value, 0 without one.
    virtual int32_t addValueMenuItems();
    // The menu of modulation targets for a parameter reference.
    virtual bool showTargetMenu(const QV_Point& point);
    // The beam's area: pointer and centre, the pointer's cross, the target;
    // with reset it replaces the process-wide area (the Display's bounds
    // included), otherwise the area grows by it.
    virtual void updateBeamRect(bool reset);
    virtual void drawBeam(QV_Context* context, const QV_Point& from, const QV_Point& to);
    virtual void drawBeamTarget(QV_Context* context, const QV_Point& point);

    // The text shown for a value (table, menu or reference), null for none.
    // Values outside the table show nothing.
    const char* getValueText(float v);
    // The text drawn now ("none" or "module: name" for a reference); empty
    // for none.
    void getShownText(char* text, size_t size);
    bool isReference() const;
    bool isCommand() const;
    QV_ViewControl* getClientPane() const { return clientPane; }
    void attachPane(QV_ViewControl* pane);

    // The one beam drag of the process: its target and the area it drew.
    static QV_ViewControl* beamTarget;
    static QV_Rect beamArea;

    static constexpr int32_t k_textSize = 32;

    float minimum;
    float maximum;
    float defaultValue;
    float value;
    QV_ValueTexts valueTexts;
    QV_ValueMenu* valueMenu;
    float meterValue;
    float targetValue; // port 2's parameter value, as the host sees it
    float meterMinimum;
    float meterMaximum;
    QV_ViewControl* clientPane;
    uint8_t iterate;
    uint8_t invisibleDefault;
    uint8_t menuUpsideDown;
    uint8_t sortMenu;
    int32_t normedMouseTravel;
    bool dragMode;
    bool beamDrag;
    bool linkOverlayHidden;
    QV_Point pressPoint;
    QV_Point beamPoint;
    QV_Point beamCentre;

private:
    void setValueAsUser(float v);
    void publishValueText();
    void selectPaneLayer(int32_t layer);
    float rounded() const;
    // The parameter a beam may point at on a control (port 2 of a Display,
    // port 0 of others), or null when it is no modulation target.
    static params_Info* beamParameterOf(QV_ViewControl* control);
    QV_ViewControl* findBelowRoot(const char* controlName) const;
    bool valuePopup(const QV_Point& point, bool withValues, bool withLearn);

    // The name of an attached pane that left the tree, to find it again when
    // undo brings it back.
    char lostPaneName[k_guiNameSize];
    // Texts of the menu being built that nobody else keeps.
    std::deque<std::string> menuTexts;
};
