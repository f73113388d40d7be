// The editor's preference page (type "PreferencesMenu"): every preference of
// the edition's store that has a list of allowed values, grouped under
// headers, each row its name and current value. A click on a value opens a
// popup of the allowed values; the choice is stored and its listeners told,
// with the GUI size, graphics gamma, skin and cable settings acted on here.
// The setup text decides the groups, the shown names and value texts, and
// what is left out. The list scrolls with the wheel, two buttons and a
// thumb; groups can fold with expand buttons. While shown, the page draws a
// value that changed, by whatever path, at the next idle tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/QV_FontControl.h"
#include "view/QV_View_ControlsRegistrar.h"

struct QV_Preference;

class QV_View_PreferencesMenu : public QV_FontControl
{
public:
    // One header of the list and the preferences under it.
    struct PreferencesMenuGroup
    {
        struct Entry
        {
            QV_Preference* preference;
            std::string displayName; // empty: the preference's own name
            const char* shownName() const;
        };
        std::string name;
        std::vector<std::string> members; // section names
        std::vector<Entry> entries;
        bool open = true;
        QV_Rect expandRect{0, 0, 0, 0}; // editor coordinates, set when drawn
    };
    struct ValueDisplayName
    {
        std::string preference; // or "All"
        std::string value;
        std::string display;
    };
    struct ValueCell
    {
        QV_Rect rect; // relative to the control
        QV_Preference* preference;
        std::string drawnValue; // the value the cell shows (drawn, or asked to be)
    };

    QV_View_PreferencesMenu(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_PreferencesMenu() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    void draw(QV_Context* context) override;
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;
    void timer() override;
    void copyPropertiesTo(QV_ViewControl* copy) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    virtual void refresh();
    virtual bool isGroupIgnored(const char* section);
    virtual bool isPreferenceIgnored(const char* name);
    virtual void setPreferenceDisplayName(const char* name, const char* display);
    virtual void setValueDisplayName(const char* preference, const char* value, const char* display);

    // Rebuilds the groups from the preference store.
    void buildGroups();
    // Width, list area and the row pitch.
    void layout();
    int32_t getContentHeight() const;
    float getListHeight() const { return listArea.height; }
    // Keeps the scroll offset between -(content - list height) and 0.
    void clampScroll();
    // The display text of a value: the preference's own entry, else the
    // "All" entry, else null.
    const char* getValueDisplayText(const char* preference, const char* value) const;

    // Shared by every menu of the process.
    static float headerHeight;
    static float gapYRow;
    static float gapXColumn;
    static float rowPitch;

    float headerWidth;
    float headerFontSize;
    int32_t padding;
    int32_t headerTextVOffset;
    int32_t nameTextAlignment;
    int32_t headerTextAlignment;
    int32_t valueTextAlignment;
    float rowHeightFactor;
    float propertyNameOffsetX;
    float valueWidth;
    float propertyNameWidth;
    float scrollbarOffsetX;
    float scrollbarWidth;
    float expandButtonSizeFactor;
    float scrollSpeed;
    uint8_t showExpandButtons;
    float underscoreLength;
    float underscoreOffsetY;
    float underscoreWidth;
    int32_t displayTextAlignment;
    int32_t displayTextVAlignment;
    float displayTextSize;

    std::vector<PreferencesMenuGroup> predefinedGroups;
    std::vector<PreferencesMenuGroup> groups;
    std::vector<std::pair<std::string, std::string>> preferenceDisplayNames;
    std::vector<ValueDisplayName> valueDisplayNames;
    std::vector<std::string> groupIgnoreList;
    std::vector<std::string> preferenceIgnoreList;
    std::vector<ValueCell> valueCells;
    QV_Preference* editedPreference;
    float scrollOffset;
    bool thumbDrag;
    float grabOffset;
    QV_Rect listArea;
    float visibleHeight;
    float trackTop;
    float trackLength;
    float thumbTop;
    float thumbLength;
    float downButtonTop;

private:
    float scrollbarX() const;
    void choose(const char* value);
};
