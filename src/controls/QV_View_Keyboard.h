// The on-screen piano keyboards. Both light the keys that the engine reports
// as held (port 4, a 16-byte block with one bit per note) and play notes by
// writing the note number (port 2) and then its velocity (port 3); velocity
// 0 releases the note.
//
// QV_View_KeyboardV2 ("KeyboardV2") takes its whole layout from the key
// images: the background image's width in white keys gives the key count,
// the held-key images their sizes. Dragging plays a glissando, the press
// height sets the velocity, and the "NoteOffOnMouseUp" mode releases the
// note with the button.
//
// QV_View_Keyboard ("Keyboard") is the older form: 61 keys laid out by fixed
// proportions of the bounds, key outlines drawn in the border colour, and
// every click toggles a note.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

// What both keyboards share: ports, slots, the received values and the
// layout of one octave.
class QV_View_KeyboardBase : public QV_ViewControl
{
public:
    enum : int32_t { k_portKeyMeter, k_portVelMeter, k_portInternalKey, k_portInternalVel, k_portKeyPressed };
    enum : int32_t { k_slotBackground, k_slotValue, k_slotHandle, k_slotTopKey, k_slotFirstKey };
    static constexpr int32_t k_lowestNote = 36;
    static constexpr int32_t k_keyBytes = 16;

    QV_View_KeyboardBase(QV_ViewMan* viewMan, const QV_Rect& bounds, const char* typeName);

    void* getPortData(int32_t port) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    void boundsChanged() override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    // The key images set the layout.
    void setGraphic(QV_Graphic* graphic, int32_t slot) override;

    // Plays note n with velocity v: the note as a user change, then the velocity.
    void sendNote(int32_t note, int32_t velocity);
    // InternalVel becomes 0 and the current InternalKey is sent with velocity 0.
    void releaseCurrentNote();
    bool isNoteHeld(int32_t note) const;
    static bool isBlackKey(int32_t pitchClass);
    // The white index (0-6) of a white pitch class, the nearest white below
    // for a black one.
    static int32_t whiteIndexOf(int32_t pitchClass);
    // The pitch class of white index k (0-6).
    static int32_t pitchClassOfWhite(int32_t whiteIndex);

    virtual void computeLayout() = 0;

    float keyMeter;
    float velMeter;
    float internalKey;
    float internalVel;
    uint8_t keyPressed[k_keyBytes];
    int32_t keyCount;
    float whiteWidth;
    float blackWidth;
    float octaveWidth;
    float blackHeight;
    float keyLeft[12];

protected:
    // The common edit menu: name, base entries, a separator, "vertical".
    void beginEditMenu(const QV_Point& point, bool open);
    // The last played note of the meter, as an index of a 128-entry table.
    int32_t meterNote() const;
};

class QV_View_KeyboardV2 : public QV_View_KeyboardBase
{
public:
    QV_View_KeyboardV2(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    void computeLayout() override;
    // The note under a point in editor coordinates, 0..127.
    int32_t noteAt(const QV_Point& point) const;
    // The press velocity at a point for that note, 1..127.
    int32_t velocityAt(const QV_Point& point, int32_t note) const;

    float blackPosition[5]; // C#, D#, F#, G#, A#: centre as a fraction of the octave
    int32_t controlMode;    // 1: the note ends with the mouse button
    float velocityEffectOnAlpha;
    float level[128];
    float imageScale;
    int32_t whiteKeyCount;

private:
    void playAt(const QV_Point& point);
    float opacityOf(int32_t note) const;
};

class QV_View_Keyboard : public QV_View_KeyboardBase
{
public:
    QV_View_Keyboard(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;

    void computeLayout() override;
    int32_t noteAt(const QV_Point& point) const;
    int32_t velocityAt(const QV_Point& point, int32_t note) const;
};
