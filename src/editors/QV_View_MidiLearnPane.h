// The MIDI-learn overlay (type "MidiLearnPane"): a pane that covers the
// editor while the user assigns MIDI controllers. It tints what lies beneath
// with its background colour and marks every MIDI-learnable control under it
// with that control's learn state (assigned, armed, unassigned). A press on a
// marked control arms learning for its parameters, a double click removes
// their assignments; presses, drags and wheel turns on layer selectors that
// let it ("throughMidiLearn") and on racks pass through, so pages can be
// changed while the overlay is open. It follows the engine's
// "MIDI_ASSIGN_MAP_CHANGED" message, message 160 and, as a fallback, the
// process-wide write count of the assignment map.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/QV_View_Pane.h"
#include "render/QV_Colour.h"
#include "view/QV_View_IMidiLearnPane.h"

class QV_View_MidiLearnPane : public QV_View_Pane, public QV_View_IMidiLearnPane
{
public:
    static constexpr int32_t k_zLayer = 30;
    // Click-through alpha of a new pane, and the default of its descriptor.
    static constexpr float k_startAlpha = 0.5f;
    // Ticks of redrawing after a pass-through gesture (pages may slide in)
    // and after message 160.
    static constexpr int32_t k_passThroughTicks = 30;
    static constexpr int32_t k_assignChangedTicks = 5;
    // The map's write count is polled every this many ticks.
    static constexpr int32_t k_pollTicks = 25;

    QV_View_MidiLearnPane(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_MidiLearnPane() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;
    // Seeds the generator of the poll counters' starting points, so that
    // tests know when a new overlay polls.
    static void seedPollCounter(uint32_t seed);

    // Message 160 redraws for a few ticks; message 28 drops a covered
    // control or pass-through target that leaves the tree.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    void receiveCom(const char* subject, const char* text) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    void draw(QV_Context* context) override;
    // Drawn in the top layer; while panes of the skin hold the top layer
    // back, drawn in its place in the tree instead, so an open overlay is
    // always seen.
    void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override;
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;
    // While click-through (outside edit mode) hit tests pass the overlay by
    // as if it were not there, so controls after it in the tree are found.
    bool isVisible(bool forHitTest = false) const override;
    // Offers "clickThroughAlpha" only.
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // --- QV_View_IMidiLearnPane ---------------------------------------------------
    void setClickThrough(bool on) override { clickThrough = on ? 1 : 0; }
    bool isClickThrough() const override { return clickThrough != 0; }
    QV_ViewControl* getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best) override;
    int32_t getZLayer() const override { return getLevel(); }
    bool isShown() const override { return visible; }
    void learnSelectionChanged() override { invalidate(); }

    // Rebuilds the list of the controls beneath the overlay: visible, below
    // its Z layer and found by the root's hit test at their own centres.
    virtual void collectCoveredControls();

    // The control under the point with the overlay out of the way, or null.
    QV_ViewControl* findControlBeneath(const QV_Point& point);
    const std::vector<QV_ViewControl*>& getCoveredControls() const { return covered; }
    QV_ViewControl* getPassThroughTarget() const { return passThroughTarget; }
    int32_t getRedrawCountdown() const { return redrawCountdown; }
    int32_t getLastWriteCount() const { return lastWriteCount; }
    void setClickThroughAlpha(float alpha);
    float getClickThroughAlpha() const { return clickThroughAlpha; }
    // The tinted background drawn under the marks (with its cut-outs), or
    // null before the first drawing.
    const QV_Context* getBackgroundPicture() const;

private:
    // A rectangle of image pixels.
    struct PixelBox
    {
        int32_t x, y, width, height;
    };

    // Remembers the count; a new one reloads the editor's map and redraws.
    void takeWriteCount(int32_t count);
    void rebuildImages();
    // The background with its cut-outs softened in (maskedImage), remade
    // only in the bands of rows that the old or new cut-outs reach.
    void maskBackground(QV_ViewMan* vm, const std::vector<QV_Rect>& cutOuts, int32_t level);
    // Rows first..last-1 of the masked background from the mask canvas;
    // `settled` rows lie where the column passes change nothing.
    void remakeMaskedRows(int32_t first, int32_t last, bool settled = false);
    // The image pixels a cut-out's fill touches, clipped to the images.
    PixelBox pixelBoxOf(const QV_Rect& r) const;
    void freeImages();

    float clickThroughAlpha;
    std::vector<QV_ViewControl*> covered;
    QV_ViewControl* passThroughTarget;
    int32_t redrawCountdown;
    int32_t lastWriteCount;
    int32_t pollCounter;
    bool hidGeneralLink;
    // The mask canvas: white with the cut-outs filled in, not yet softened.
    QV_Context* maskImage;
    // The background colour alone, and the same masked by the softened canvas.
    QV_Context* backgroundImage;
    QV_Context* maskedImage;
    // Work rows of the softened mask (its alpha), and its alphas packed four
    // rows or four columns to a pixel while softened.
    QV_Context* bandMask;
    QV_Context* alongRows;
    QV_Context* alongColumns;
    // The canvas pixels under each painted cut-out, to take it out again.
    std::vector<PixelBox> savedBoxes;
    std::vector<uint32_t> savedPixels;
    // What maskedImage shows, when valid, and whether it is drawn.
    std::vector<QV_Rect> maskedCutOuts;
    int32_t maskedLevel;
    bool maskedValid;
    bool showMasked;
    int32_t imagePixels;
    float imageAlpha;
    float imageScale;
    QV_Rect imageBounds;
    uint32_t imageColour;
    std::vector<QV_Rect> imageCutOuts;
    bool rebuild;
    QV_Colour cutOutColour;
};
