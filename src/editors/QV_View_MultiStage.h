// The editor of up to four multi-stage envelopes (type "MultiStage"). Ports
// "MSEG1".."MSEG4" take the envelope blocks, "Phase1".."Phase4" the meters
// with each envelope's playing position. One envelope is current (chosen by
// port binding and by the layer the widget is shown on); the others can be
// shown shaded behind it.
//
// The view: a zoomable plot of the current envelope, a strip above it with
// the loop markers and the unit labels, and three drag-mode icons below.
// Points are moved, painted, inserted (Alt on empty space) and erased (Alt
// on a point); segments are bent by dragging them and straightened by a
// click; empty space zooms (vertical) and scrolls (horizontal); a double
// click fits the envelope. Every edit sends the whole block.
#pragma once

#include <cstdint>

#include "editors/QV_BlockBuffer.h"
#include "editors/QV_MultiStageEnvelope.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_MultiStage : public QV_ViewControl
{
public:
    QV_View_MultiStage(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_MultiStage() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t, int32_t) override {}
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    void draw(QV_Context* context) override;
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;

    // Stores a view in which one unit spans a whole number of pixels and
    // unit 0 falls on a whole pixel.
    void setView(float range, float offset);
    // The point of the current envelope nearest to the press (within about
    // 4.5 pixels), or -1; keeps the grab offset.
    int32_t hitTestPoint(const QV_Point& point);
    // The segment whose curve passes through the press, or -1.
    int32_t hitTestSegment(const QV_Point& point);

    // The step between labelled grid lines for a view: the smallest power
    // of two that leaves at most 24 labels.
    static int32_t gridStep(float offset, float range);

    // The plot rectangle inside the bounds.
    QV_Rect plotRect() const;
    float viewX(float x) const;
    float viewY(float level) const;
    float unitsAt(float viewXPosition) const;

    QV_MultiStageEnvelope& currentEnvelope() { return envelopes[current]; }
    // The current envelope's whole block to its port.
    void send();
    // Decodes the current envelope's settings word.
    void decodeSettings();

    enum Gesture : int32_t {
        k_gestureNone = -1,
        k_gestureMove = 0,
        k_gestureZoom = 1,
        k_gestureBend = 2,
        k_gesturePaint = 3,
        k_gestureErase = 4,
        k_gestureLoopStart = 10,
        k_gestureLoopEnd = 11,
    };

    static constexpr int32_t k_numEnvelopes = 4;

    // One entry of the snap and pointer choices: its menu text and value.
    struct Choice
    {
        char text[16];
        float value;
    };

    // One copied envelope for all editors of the process (GUI thread only).
    struct Scrapbook
    {
        QV_MSEGBlock block;
        bool filled;
    };
    static Scrapbook scrapbook;

    QV_MultiStageEnvelope envelopes[k_numEnvelopes];
    // What goes to each port.
    QV_BlockBuffer wire[k_numEnvelopes];
    bool moduleActive[k_numEnvelopes];
    int32_t current;
    int32_t dragMode;
    int32_t unitSnap;
    int32_t valueSnap;
    int32_t pointerResolution; // 0 off, 1 coarse, 2 fine
    float lastPhase;           // below 0: none

    float range;
    float offset;
    float wantedRange;
    float wantedOffset;

    int32_t gesture;
    int32_t selected;
    int32_t hovered;
    QV_Point grab;
    QV_Point lastMouse;
    bool noSnap;
    bool applyToAll;
    float sumA;
    float sumB;
    bool bendMoved;
    QV_Rect iconRects[3];

private:
    void openPointMenu(const QV_Point& point, int32_t index);
    void openEnvelopeMenu(const QV_Point& point);
    void addChoices(const Choice* table, int32_t count, int32_t code, float present);
    void performCommand(int32_t code, const QV_MenuItem* item);
    void moveSelected(const QV_Point& cursor);
    void zoomAndScroll(const QV_Point& cursor);
    void bend(const QV_Point& cursor);
    void paintLevel(const QV_Point& cursor);
    void dragLoopMarker(const QV_Point& cursor, bool end);
    void setShapes(int32_t k, float a, float b);
    bool iconPressed(const QV_Point& point);
    bool loopStripPressed(const QV_Point& point);
    void drawIcon(QV_Context* context, int32_t mode);
    void drawPlainIcon(QV_Context* context, int32_t mode);
    void drawHeader(QV_Context* context);
    void drawGrid(QV_Context* context);
    void drawSegment(QV_Context* context, const QV_MultiStageEnvelope& envelope, int32_t k);
    void drawHandle(QV_Context* context, int32_t k);
};
