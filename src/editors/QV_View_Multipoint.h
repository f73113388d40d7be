// The wave-set editor (type "MultiPoint"): 16 waves, each either a closed or
// open curve through up to 32 points or 128 samples, bound to two block
// parameters of a module. The view edits a private copy of both blocks
// (QV_WaveSet) and sends the whole changed block back on every edit. Points
// are picked, rubber-banded, moved, reshaped, inserted and removed with the
// mouse; samples are drawn freehand, in lines or erased. A linked strip
// (QV_View_MultiOrder) shows the 16 waves and reorders, copies and morphs
// them through this view.
#pragma once

#include <cstdint>
#include <vector>

#include "editors/QV_WaveSet.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_MultiOrder;

class QV_View_Multipoint : public QV_ViewControl
{
public:
    QV_View_Multipoint(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Multipoint() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Ports: 0 "Curve" (point form), 1 "Wavetables" (samples), 2 "Select"
    // (float: the selected wave), 3 "Mode" (integer).
    enum : int32_t { k_portCurve = 0, k_portSamples = 1, k_portSelect = 2, k_portMode = 3 };
    // Colour slots.
    enum : int32_t {
        k_colourBackground = 0,
        k_colourBorder,
        k_colourDot,
        k_colourLine,
        k_colourText,
        k_colourSelectDot,
        k_colourMorph,
    };
    // Own menu commands (item id (code << 16) | 5).
    enum : int32_t {
        k_cmdCopy = 32,
        k_cmdPaste = 33,
        k_cmdInsert = 35,
        k_cmdRemove = 36,
        k_cmdSmooth = 40,
        k_cmdLinear = 41,
        k_cmdPeaks = 42,
        k_cmdDistribute = 45,
        k_cmdClearOrLineUp = 46,
        k_cmdBlur = 50,
        k_cmdSharpen = 51,
        k_cmdMaximize = 52,
    };

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void setParameterValue(int32_t port, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    // The wheel does nothing here.
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    void draw(QV_Context* context) override;

    virtual int32_t getCurrentWave() const;
    // Makes w current and, with a bound "Select" port, sends it there.
    virtual void selectWave(int32_t w);
    // Wave operations of the current form; each sends the changed block.
    virtual void moveWave(int32_t from, int32_t to);
    virtual void duplicateWave(int32_t from, int32_t to);
    virtual void morphWaves(int32_t a, int32_t b);
    // Links the strip that shows the waves (null unlinks).
    virtual void setOrderView(QV_View_MultiOrder* view);
    // Wave w reduced to n values, in the process-wide render buffer.
    virtual float* getWaveSamples(int32_t w, int32_t n);
    virtual float* renderWave(int32_t w);

    QV_View_MultiOrder* getOrderView() const { return orderView; }
    // The plot: the bounds inset by 5 on every side.
    QV_Rect plotRect() const;
    // Centre of handle i (0 .. count; count is the end handle standing for
    // point 0), as hit tests take it.
    QV_Point handleCentre(int32_t i) const;
    // The handle under the point, -1 for none.
    int32_t hitHandle(const QV_Point& point) const;

    QV_WaveSet waves;
    float selectPosition;

    // Gesture state.
    QV_Point pressPoint;
    QV_Point lastPoint;
    QV_Point menuPoint;
    float insertX;
    float insertLevel;
    int32_t storedPoint;
    // Point forms: 1 adjusts entry shapes, 2 exit shapes. Sample form: the
    // draw mode, 0 freehand, 1 lines from the press sample, 2 erase.
    int32_t shapeBits;
    bool rubberBand;
    QV_Rect band;
    QV_Rect allowedBox;
    int32_t anchor;

private:
    bool pressPoints(const QV_Point& point, int32_t modifiers);
    bool pressSamples(const QV_Point& point, int32_t modifiers);
    void dragPoints(const QV_Point& point);
    void dragSamples(const QV_Point& point);
    void movePoints(const QV_Point& point);
    void computeAllowedBox(const QV_Point& point);
    void openPointMenu(const QV_Point& point, int32_t handle);
    void openSampleMenu(const QV_Point& point);
    // Sends the block that changed (through a buffer as large as the
    // parameter when it is larger than the block).
    void send(QV_WaveSet::Changed changed);
    void sendBlock(int32_t port);
    bool isOwnValue(const void* value) const;
    void allWavesChanged();
    // Flags the strip's thumbnails of waves lo..hi (both included).
    void wavesChanged(int32_t lo, int32_t hi);
    // Runs an edit of the current wave, sends the port's block and flags the
    // wave's thumbnail.
    template <typename Edit>
    void editCurrentWave(int32_t port, Edit edit);
    void sampleAt(int32_t index, const QV_Point& point);
    float sampleValue(const QV_Point& point) const;
    void setSlotColour(QV_Context* context, int32_t slot);
    void drawSamples(QV_Context* context, const QV_Rect& plot);
    void drawPoints(QV_Context* context, const QV_Rect& plot);

    QV_View_MultiOrder* orderView;
    std::vector<uint8_t> padded[2];
};
