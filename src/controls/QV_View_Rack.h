// A container (type "Rack") that stacks its children in one vertical,
// scrollable column. Each child belongs to one or more of 32 named layers
// (its layer mask); the rack shows the children of any set of layers at
// once, one under the other in child order, slides them into place over a
// few timer ticks, hides those scrolled out of view and draws a thin scroll
// bar at its right edge. Other controls steer it by layer name: show, hide
// and focus requests (messages 25 and 63), a grid's module slots, a rack
// member asking for its layer (83), and the skin editor's "embed to Layer".
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Rack : public QV_ViewControl
{
public:
    static constexpr int32_t k_maxLayers = 32;
    static constexpr int32_t k_layerNameSize = 32; // at most 31 characters used
    // Width of the scroll-bar strip at the right edge.
    static constexpr float k_barWidth = 12.0f;

    enum : int32_t { k_colourBackground = 0, k_colourBorder, k_colourScrollBorder, k_colourScrollBar };
    enum : int32_t { k_autoScrollNone = 0, k_autoScrollIntoView = 1, k_autoScrollSelectedOnTop = 2 };
    // Modes of showLayer and of message 25.
    enum : int32_t { k_hideLayer = 0, k_showLayer = 1, k_focusLayer = 2 };

    QV_View_Rack(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Rack() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // The right button opens the scroll-mode menu; a press in the bar strip
    // of a column taller than the rack drags the thumb.
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    // Scrolls a column taller than the rack; a fitting column ignores it.
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    // Pushes a clip to the bounds for the children; drawLockIndicator,
    // which the walk calls after them, pops it again.
    void draw(QV_Context* context) override;
    void drawOverlay(QV_Context* context) override;
    void drawLockIndicator(QV_Context* context) override;
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;
    // A mask of -1 gives the child a new layer of its own.
    void addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative) override;
    void setLayer(int32_t layer) override;
    const char* getLayerName(int32_t layer) override;
    void addLayer() override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // One layout step: slides the shown children towards their places in
    // the column, hides those out of view and finds the column's height.
    virtual void arrangeChildren();
    // Hides (0), shows (1) or focuses (2) the layer of that name.
    virtual void showLayer(const char* layerName, int32_t mode);

    // The layer of that name (exact, first match), or -1.
    int32_t findLayer(const char* layerName) const;
    static uint32_t layerBit(int32_t layer) { return 1u << (layer & 31); }

    // Commands of the two menus (kind 5, these arguments).
    enum : int32_t {
        k_cmdAutoScroll = 1,
        k_cmdSelectedOnTop = 2,
        k_cmdMovable = 1,
        k_cmdEmbed = 2,
        k_cmdHideOnInit = 3,
        k_cmdRename = 4,
    };

    // --- fields ----------------------------------------------------------------
    char layerNames[k_maxLayers][k_layerNameSize];
    uint32_t shownLayers;
    bool movable;
    bool allowSwapping;
    bool hideOnInit;
    bool barHidden;
    float contentHeight;
    float scrollOffset;
    float ease;
    QV_Point lastMousePoint;
    int32_t autoScrollMode;
    char focusedLayerName[k_layerNameSize];

private:
    // The focus reaction: announces the focus (when asked) and scrolls the
    // layer's children into view or to the top.
    void focusLayer(int32_t layer, const char* layerName, bool announce);
    // scrollOffset held to [height - contentHeight, 0].
    void clampScroll();
    // Runs f with the view manager's redraw requests clipped to the rack.
    template <typename F>
    void insideClip(F&& f);

    // The clip draw pushed (context, depth and rectangle), until it is popped.
    QV_Context* clipContext;
    int32_t clipDepth;
    QV_Rect clipRect;
};
