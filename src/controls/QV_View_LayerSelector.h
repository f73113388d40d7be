// A row (or column) of tabs (type "LayerSelector") that chooses the layer up
// to eight client panes show. The captions are the layer names of the first
// client pane; a press on a tab switches every client pane. Bound to an
// integer parameter, the parameter's value selects the layer (presets and
// automation switch pages), a press sets it, and without client panes the
// tabs show the parameter's value texts. A layer can be stored as the
// selector's default (preference "default" of a section named like the
// selector) and is applied when the editor opens. Presses reach the
// selector in edit mode too.
#pragma once

#include <cstdint>
#include <string>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_LayerSelector : public QV_ViewControl
{
public:
    static constexpr int32_t k_maxClientPanes = 8;
    static constexpr int32_t k_valueTextSize = 32;
    // Value texts of at most this many steps are kept.
    static constexpr int32_t k_maxSteps = 1024;

    enum : int32_t {
        k_colourBackground = 0,
        k_colourBorder,
        k_colourText,
        k_colourBackgroundHilite,
        k_colourTextHilite,
    };
    enum : int32_t { k_graphicBackground = 0, k_graphicForeground = 1 };
    // Own menu commands (kind 5).
    enum : int32_t { k_cmdSetDefault = 1, k_cmdSkipSelected = 1, k_cmdVertical = 2 };

    QV_View_LayerSelector(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_LayerSelector() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // 35 from the first pane redraws; 60 applies the stored default; 28
    // drops a client pane that leaves the tree.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // Takes the range and value texts of an integer parameter.
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    // Never takes the press.
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    // Keeps a name longer than the field whole for the stored default.
    void setName(const char* newName) override;

    // Selects the first pane's layer of that name; false without a first
    // pane or such a layer.
    virtual bool selectByName(const char* layerName);
    // Index 1 to 7 (with a first pane) sets that entry; a null pane clears
    // all; otherwise the pane is removed when attached, else attached.
    virtual void setClientPane(QV_ViewControl* pane, int32_t index);
    virtual bool isThroughMidiLearn() const { return throughMidiLearn != 0; }

    // --- fields ----------------------------------------------------------------
    float rangeMin;
    float rangeMax;
    float rangeDefault;
    float value;
    bool noneIsMinusOne;
    bool skipSelected;
    bool vertical;
    char (*valueTexts)[k_valueTextSize];
    int32_t valueTextCount;
    QV_ViewControl* clientPanes[k_maxClientPanes];
    uint8_t throughMidiLearn;

private:
    // The section of the stored default: the name as given (a skin's may be
    // longer than the name field holds, and then the store refuses it rather
    // than take another selector's default that begins alike).
    const char* defaultSection() const { return longName.empty() ? name : longName.c_str(); }
    // The stored default layer name, or null.
    const char* storedDefault();
    void switchPanes(int32_t layer);
    // The layer the value stands for (nearest whole number above rangeMin).
    int32_t valueLayer() const;
    bool parameterBound() const { return numPorts > 0 && ports[0].parameter; }
    // The tab under a press offset along a row of n tabs, the current one
    // left out when skipping it.
    int32_t tabAt(float offset, float length, int32_t n, int32_t current) const;
    // Sends a step of the bound parameter, held in its range.
    void sendStep(float v);

    std::string longName; // the name as given when the field cut it, else empty
};
