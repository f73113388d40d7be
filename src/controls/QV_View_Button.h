// The on/off button (type "Button On-Off"). Bound to an integer parameter
// (port 0 "Button Value") it toggles between the parameter's minimum and its
// on value; buttons that share one parameter through a master each select
// their own on value. A button can also mirror its value into a second
// parameter (port 1), show or hide a pane, act as a push button that holds
// for at least three timer ticks, and run an editor command (next preset,
// undo, ...) or open a web link. Links go only to http and https addresses.
#pragma once

#include <cstdint>

#include "controls/QV_ValueTexts.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Button : public QV_ViewControl
{
public:
    QV_View_Button(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Button() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // 36 from the master, 60 at the end of loading, 28 and 26 for the pane
    // and master.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    QV_ViewControl* clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    bool isMidiLearnable() override { return true; }

    // Both texts become the text; the button turns push-only and runs the
    // command when pressed.
    virtual void setAction(uint32_t code, const char* text);
    virtual void attachPane(QV_ViewControl* pane);
    // Shows the pane when the value is not 0, hides it otherwise.
    virtual void updateClientPane();

    bool isLit() const { return onValue == value; }
    // The step's text of a value, null outside the table.
    const char* getValueText(float v) const;

    static constexpr int32_t k_textSize = 128;
    // Ticks a push holds its on value at least.
    static constexpr int32_t k_pushTicks = 3;

    float offValue;
    float maxValue;
    float defaultValue;
    float value;
    float onValue;
    char offText[k_textSize];
    char onText[k_textSize];
    uint8_t pushOnly;
    uint32_t actionCode;
    QV_ViewControl* clientPane;
    uint8_t isMaster;
    QV_View_Button* master;
    QV_ValueTexts valueTexts;
    int32_t pushCountdown;
    bool paneCheck;

private:
    void publishValueText();
    void setValueAsUser(int32_t port, float v);
    void openLink(const char* address);
    bool showLinksMenu(const QV_Point& point);
    QV_ViewControl* findBelowRoot(const char* controlName) const;

    // Names of a pane or master that left the tree, to find them again when
    // undo brings them back.
    char lostPaneName[k_guiNameSize];
    char lostMasterName[k_guiNameSize];
    char linkText[48];
};
