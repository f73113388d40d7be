// The editor's status panel (type "InfoDisplay"). At rest it shows the
// loaded preset's name in large letters (the plug-in's name for the init
// preset) with the current mode as a faint word behind it; while the user
// touches a control it shows that control's hint for a while. Its popup
// lists the presets of the current list (the current one checked and
// highlighted), the MIDI-learn settings, the channel layouts and the modes.
// Wheel turns stop here.
#pragma once

#include <cstdint>

#include "controls/QV_FontControl.h"
#include "controls/QV_ValueTexts.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_InfoDisplay : public QV_FontControl
{
public:
    static constexpr int32_t k_hintTicks = 100;
    static constexpr int32_t k_muteTicks = 10;
    static constexpr int32_t k_nameSize = 128;

    QV_View_InfoDisplay(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_InfoDisplay() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Hints (message 50) and the preset name (message 51).
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    // Presets dropped here are not taken; another edition's are refused
    // with a message, as the preset browser refuses them.
    void drop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data) override;
    void mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) override {}
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    virtual void readMode();
    virtual void copyPluginName();

    // Whether the rest page shows the plug-in's name instead of the preset's.
    bool showsPluginName() const;
    // The font size the preset name is drawn at.
    float presetNameSize() const;
    // The mode text of the current mode, null outside the table.
    const char* currentModeText() const;

    uint32_t hintMask;
    int32_t shownHint;
    int32_t displayTime;
    // A copy: the sender's buffer may be gone by the next redraw.
    char presetName[k_nameSize];
    int32_t muteCountdown;
    uint8_t channelInfo;
    QV_ValueTexts modeTexts;
    int32_t modeMaximum;
    float modeValue;
    int32_t pollCountdown;
    char pluginName[32];
    float bigFontScale;
    float topOffset;
    float bottomOffset;
    float bigOffset;

    // Step texts of the MIDI-learn mode and type parameters (ports 1 and 2).
    QV_ValueTexts midiModeTexts;
    QV_ValueTexts midiTypeTexts;

private:
    void bindOnShow(int32_t port, const char* module, const char* parameter);
    // The "MIDI Controllers" submenu of the popup, and a separator after it.
    void addMidiMenu(QV_ViewMan* vm);
    float portValue(int32_t port) const;
    // The rest or hint page, inside the clip of the bounds.
    void drawPage(QV_Context* context, QV_FeedbackRecord* hint);
};
