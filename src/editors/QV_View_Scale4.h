// The four-point scale curve (type "Scale4"): one block holds a curve over
// MIDI notes (key scaling) and one over velocities; the widget shows and
// edits one of them (the "secondary" setting picks the velocity curve). Each
// point is a 7-bit position and a 7-bit level. A point is grabbed within 7
// pixels and dragged; the points keep their order by swapping places, and
// the information display shows the grabbed point ("Key Scale" "C#2 -> 100").
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>

#include "editors/QV_BlockBuffer.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

// The scale block in host byte order (little-endian machines only): point i
// of a curve sits in bits (24 - 8 i) .. (30 - 8 i) of each word.
struct QV_ScaleBlock
{
    uint32_t keyPositions;
    uint32_t keyLevels;
    uint32_t velocityPositions;
    uint32_t velocityLevels;
};
static_assert(sizeof(QV_ScaleBlock) == 16, "the scale block is 16 bytes");
static_assert(std::endian::native == std::endian::little, "blocks are stored little-endian");

class QV_View_Scale4 : public QV_ViewControl
{
public:
    QV_View_Scale4(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Scale4() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void setParameterValue(int32_t port, const void* value) override;
    // Sends the block and shows the grabbed point in hint record 0.
    void sendParameterValue(int32_t port, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override { mouseDrag(point, modifiers); }
    void mouseWheel(int32_t, int32_t) override {}
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // Where point index of a curve lies in the view: the velocity curve
    // spans 0..127 across the plot, the key curve notes 20..110.
    virtual QV_Point velocityPoint(uint32_t positions, uint32_t levels, int32_t index);
    virtual QV_Point keyPoint(uint32_t positions, uint32_t levels, int32_t index);

    // The 7-bit field of point index in a word, and the word with it set.
    static int32_t field(uint32_t word, int32_t index);
    static uint32_t withField(uint32_t word, int32_t index, int32_t value);
    // "C#2" for note 61: the name and the octave (note / 12 - 3).
    static void noteName(int32_t note, char* out, size_t size);

    QV_Rect plotRect() const;
    QV_Point pointAt(int32_t index);

    QV_ScaleBlock block;
    // What goes to the port.
    QV_BlockBuffer wire;
    uint8_t secondary; // 1: the velocity curve
    int32_t grabbed;   // -1: none
    QV_Point grabView;
    QV_Point lastMouse;
    QV_Point pressPoint;
    bool grabMoved;
    int32_t infoPosition;
    int32_t infoLevel;

private:
    void send();
};
