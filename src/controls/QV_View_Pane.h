// The container control of the editor (types "Pane", "CollPane",
// "RoundedPane"). A pane holds up to 32 named layers and shows the children
// of one layer at a time; the current layer may follow an integer plug-in
// parameter ("LayerMem"). A pane can collapse its parent while it shows a
// layer without a name, be dragged, reordered in a rack, clicked through,
// hidden at start, and drawn through an off-screen image of its own with a
// blend mode, surfaces and image workers among its children
// (QV_View_Pane_Draw.cpp).
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Pane : public QV_ViewControl
{
public:
    static constexpr int32_t k_maxLayers = 32;
    static constexpr int32_t k_layerNameSize = 32; // at most 31 characters used
    static constexpr int32_t k_noHighlight = 32;

    // Colour slots.
    enum : int32_t { k_colourBackground = 0, k_colourBorder = 1, k_colourBackHighlight = 2, k_colourTint = 3 };

    QV_View_Pane(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Pane() override;

    // Factories of the three type names.
    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static QV_ViewControl* createCollapsible(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static QV_ViewControl* createRounded(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;            // "Pane"
    static const ControlTypeInfo collapsibleTypeInfo; // "CollPane"
    static const ControlTypeInfo roundedTypeInfo;     // "RoundedPane"

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void setParameterValue(int32_t port, const void* value) override;
    void setGraphic(QV_Graphic* graphic, int32_t slot) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void drawOverlay(QV_Context* context) override;
    void drawTopLayer(QV_Context* context, const QV_Rect* dirty) override;
    void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override;
    QV_Context* getOffscreenContext() override;
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;
    void boundsChanged() override;
    QV_ViewControl* getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best) override;
    void addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative) override;
    void setLayer(int32_t layer) override;
    const char* getLayerName(int32_t layer) override;
    void addLayer() override;
    QV_ViewControl* clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy) override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    virtual void setCollapsible();
    virtual void addOffscreenContext();
    virtual void setLayerName(int32_t layer, const char* layerName);

    // The graphic of a layer's slot (0 to 31), or null.
    QV_Graphic* getLayerGraphic(int32_t layer) const;
    bool isCached() const { return cached != 0; }
    void uncache() { cached = 0; }

    // Skin-editor menu entries (command 5, these indices).
    enum : int32_t {
        k_cmdMovable = 1,
        k_cmdHideOnInit,
        k_cmdRackMember,
        k_cmdCollapsible,
        k_cmdKeepCached,
        k_cmdFiltersOnBackground,
        k_cmdEmbed,
        k_cmdRename,
        k_cmdSaveToFile,
        k_cmdEditScript,
        k_cmdEnumerate,
        k_cmdIntegerize,
        k_cmdResize,
        k_cmdUncache,
        k_cmdInject,
        k_cmdBlendFirst = 32, // + blend mode
    };

    // --- fields ----------------------------------------------------------------
    char layerNames[k_maxLayers][k_layerNameSize];
    int32_t highlightedLayer;
    QV_Context* offscreen;
    float radius;
    float inset;
    int32_t blendMode;
    uint8_t movable;
    uint8_t hideOnInit;
    uint8_t aboveOverlays;
    uint8_t rackMember;
    uint8_t collapsible;
    uint8_t collapsed;
    uint8_t mouseForwarded;
    uint8_t clickThrough;
    uint8_t useOffscreen;
    uint8_t cached;
    uint8_t keepOffscreenCached;
    uint8_t filtersOnBackground;
    int8_t lastLevel;
    uint8_t drawingAsOverlay;
    uint8_t disableStandardMenu;

private:
    // The collapse rule for layer i's name.
    void applyCollapse(const char* layerName);
    // Draws the children through the off-screen image (non-edit mode).
    void composite(QV_Context* window, const QV_Rect& dirty, bool drawIt, bool overlay);
    // Holds the view manager's top layer back exactly while the pane is an
    // above-overlays pane and visible; returns it when either stops.
    void holdTopLayer();

    QV_Point dragStart;
    QV_Rect dragStartBounds;
    bool holdsTopLayer = false;
};
