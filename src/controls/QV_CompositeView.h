// "CompositeView": builds one picture from up to 32 layers of its child
// controls. Each layer is drawn into an off-screen layer context, run through
// up to four effects, cut by a mask mode, faded by an alpha and blended into
// the composite context. The view shows the composite and can publish it as
// a skin graphic ("comp", QV_CompositeGraphic) that any control draws like an
// image.
//
// Files: QV_CompositeView.cpp (drawing, layers, effects, the graphic),
// QV_CompositeView_Edit.cpp (context menu, inspector binding, PROPERTY lines).
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/QV_Graphic.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_CompositeGraphic;
class QV_Context;

class QV_CompositeView : public QV_ViewControl
{
public:
    static constexpr int32_t k_maxLayers = 32;
    static constexpr int32_t k_nameSize = 32; // at most 31 characters used
    static constexpr int32_t k_numEffectSlots = 4;
    static constexpr int32_t k_numEffectParams = 4;
    static constexpr int32_t k_numEnableFlags = 6;

    // Mask modes of a layer.
    enum : int32_t {
        k_maskNormal = 0,
        k_maskMasked = 1,
        k_maskBehind = 2,
        k_maskOnly = 3,
        k_maskIntersect = 4,
        k_maskCutOut = 5,
        k_numMaskModes = 6,
    };

    // Effect types of an effect slot.
    enum : int32_t {
        k_fxNone = 0,
        k_fxShadow = 1,
        k_fxBlur = 2,
        k_fxSharpen = 3,
        k_fxNoise = 4,
        k_fxTint = 5,
        k_fxHsv = 6,
        k_fxBump = 7,
        k_numEffects = 8,
    };

    // Colour slots.
    enum : int32_t { k_colourBackground = 0, k_colourText = 1, k_colourHighlight = 2 };
    // Graphic slots.
    enum : int32_t { k_graphicAlpha = 0, k_graphicShape = 1 };

    // Messages.
    enum : int32_t {
        k_msgRedrawGraphic = 44, // mask 0x800, data = the graphic
        k_msgLayerChanged = 35,  // mask 0x800, value = the layer
        k_msgReapplyLayer = 93,
    };

    // One layer's settings.
    struct LayerRecord
    {
        char name[k_nameSize];
        int32_t blendMode; // QV_BlendMode; 0: the layer context's own mode
        int32_t maskMode;  // k_mask...
        int32_t alpha;     // 0..100 percent
        int32_t effectType[k_numEffectSlots];
        int32_t effectParam[k_numEffectSlots][k_numEffectParams]; // 0..100 each
        int32_t hidden;
        int32_t rayDepth;                 // stored and written back only
        int32_t oversampling;             // stored and written back only
        uint8_t enable[k_numEnableFlags]; // stored and written back only
    };

    // One effect type's name and its parameters as the inspector shows them.
    struct EffectInfo
    {
        char name[32];
        int32_t numParams;
        char paramNames[k_numEffectParams][32];
    };

    // Name tables, indexed by code, ended by an empty name.
    static const char blendModeNames[12][32];
    static const char maskModeNames[k_numMaskModes + 1][32];
    static const char effectNames[k_numEffects + 1][32];
    static const char enableFlagNames[k_numEnableFlags][32];
    static const EffectInfo effectInfo[k_numEffects];
    // The inspector offers blend modes 0 to this code.
    static constexpr int32_t k_maxInspectorBlendMode = 9;

    QV_CompositeView(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_CompositeView() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // --- QV_ViewControl -------------------------------------------------------
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    void setParameterValue(int32_t port, const void* value) override;
    bool handleKeyDown(int32_t keyCode, int32_t modifiers) override;
    void timer() override;
    bool createMenu(const QV_Point& point, bool open) override;                                               // _Edit
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override; // _Edit
    void draw(QV_Context* context) override;
    void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override;
    QV_Context* getOffscreenContext() override;
    void boundsChanged() override;
    void addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative) override;
    void setLayer(int32_t layer) override;
    const char* getLayerName(int32_t layer) override;
    void addLayer() override;
    void updateInspector() override;                                                        // _Edit
    void writeSetupText(FILE* file) override;                                               // _Edit
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override; // _Edit
    void copyPropertiesTo(QV_ViewControl* copy) override;                                   // _Edit

    // --- own operations --------------------------------------------------------
    // Draws one layer into the composite.
    virtual void renderLayer(int32_t layer);
    // Runs the layer's effects on the layer context.
    virtual void applyLayerEffects(int32_t layer);
    // Rebuilds the composite from all layers.
    virtual void compose();
    // The shaded cone into the layer context (fractions 0..1).
    virtual void renderCone(float radiusFraction, float heightFraction);
    virtual QV_ViewControl* duplicate(bool withSiblings, QV_ViewControl* newParent);
    // Publishes the composite under compositeGraphicName (found or made).
    virtual void attachCompositeGraphic();
    // Called by the graphic while it is destroyed.
    virtual void detachCompositeGraphic();

    // Releases the inspector widgets bound to the layer records (the
    // destructor calls it; QV_CompositeView_Edit.cpp).
    void unbindInspector();

    // --- helpers ----------------------------------------------------------------
    LayerRecord* getLayerRecord(int32_t layer);
    QV_CompositeGraphic* getCompositeGraphic() const { return compositeGraphic; }
    QV_Context* getCompositeContext() const { return compositeContext; }
    QV_Context* getLayerContext() const { return layerContext; }
    QV_Context* getScratchContext() const { return scratchContext; }
    QV_Context* getMaskContext() const { return maskContext; }
    // Index of a name in a table ended by an empty name, or -1.
    static int32_t findName(const char (*table)[32], const char* wanted);

    // --- fields -------------------------------------------------------------------
    QV_Context* compositeContext;
    QV_Context* layerContext;
    QV_Context* scratchContext;
    QV_Context* maskContext;
    float* bumpBuffer; // the bump's edge map: one float per pixel of the contexts, plus one row
    int32_t bumpBufferSize;
    LayerRecord layers[k_maxLayers];
    char compositeGraphicName[k_nameSize];
    QV_CompositeGraphic* compositeGraphic; // not owned: the view manager's graphics own it
    bool shadow;
    bool forwardingMouse;
    bool drawn;

private:
    void resizeContexts(int32_t w, int32_t h);
    void resizeBumpBuffer();
    void initLayers();
    void applyShadow(float size, float offsetX, float offsetY, float alpha);
    void applyBump(float blurAmount, float curve, float strength);
};

// The published picture of a composite view.
class QV_CompositeGraphic : public QV_Graphic
{
public:
    QV_CompositeGraphic(QV_GuiOwner* owner, int32_t kind);
    ~QV_CompositeGraphic() override;

    const char* getTypeName() const override;
    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;

    // Factory of the "comp" type of setup texts.
    static QV_Graphic* create(QV_ViewMan* viewMan, int32_t kind);

    virtual void setView(QV_CompositeView* newView);
    QV_CompositeView* getView() const { return view; }

    QV_CompositeView* view; // null when none
};
