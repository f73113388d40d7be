// A small handle (type "ControlLink") that drives two other controls at once,
// usually two knobs or sliders whose parameters pair. A press, drag,
// release, double click or wheel turn on the link reaches both linked
// controls, so one gesture moves both parameters; with alt held at the press
// the first control's drag is mirrored about the press point, so the two
// move in opposite directions. For MIDI learn the link stands for the
// parameters of both: the MIDI-learn overlay arms all of them from one
// press, and the link's right-click menu locks, learns and unlearns them.
#pragma once

#include <cstdint>
#include <vector>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_ControlLink : public QV_ViewControl
{
public:
    enum : int32_t { k_graphicBackground = 0, k_graphicActive = 1 };
    // Ticks the active-state graphic stays after the last gesture.
    static constexpr int32_t k_activityTicks = 3;

    QV_View_ControlLink(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_ControlLink() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // 28 drops a linked control that leaves the tree; 26 takes it back
    // when undo returns it.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // Values arriving on "dummyParam" change nothing.
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    // Lock and learn entries of the linked knobs' and sliders' parameters,
    // sorted by name.
    void addMidiLearnMenu(int32_t menu) override;
    void draw(QV_Context* context) override;
    // The learn frame over the link, from its linked controls' parameters.
    void addMidiCCMenu(QV_Context* context) override;
    QV_ViewControl* getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    bool isMidiLearnable() override { return midiLearnable != 0; }
    void getLearnableParameters(std::vector<params_Info*>& list) override;

    // The control under the link's centre, the link itself left out.
    virtual QV_ViewControl* findControlBeneath();

    QV_ViewControl* getLinkedControl(int32_t n) const { return n == 0 ? linked[0] : linked[1]; }
    // A control that would close a loop of links (this link itself, or a
    // link whose chain comes back here) is refused and logged: the slot
    // becomes empty.
    void setLinkedControl(int32_t n, QV_ViewControl* control);
    bool isPressed() const { return pressed; }
    int32_t getActivityTicks() const { return activityTicks; }

private:
    bool showsActive() const { return pressed || activityTicks > 0; }
    // Whether linking the control would lead back to this link.
    bool wouldLoop(QV_ViewControl* control) const;

    QV_ViewControl* linked[2];
    // Names of linked controls taken away by a delete, found again when undo
    // brings them back.
    char lostNames[2][32];
    bool tookPress[2];
    QV_Point pressPoint;
    QV_Point dragPoint;
    bool rightPressed;
    bool pressed;
    int32_t activityTicks;
    int32_t menus[2];
    bool mirrorDrag;
    bool hidingFromSearch;
    // Set while a gesture or a question is being passed on to the linked
    // controls.
    bool forwarding;
    uint8_t midiLearnable;
};
