// The wave order strip (type "MultiOrder"): 16 slots, one per wave of a
// linked wave-set editor (its client), each showing a 20-point thumbnail.
// A press selects a wave, a Ctrl-drag moves it to another place with the
// slots sliding aside, an Alt-drag morphs the waves between two slots,
// Ctrl+Alt copies the selected wave onto the pressed slot, and a right press
// offers morph, duplicate and exchange. The strip keeps no wave data: every
// change goes through the client, and the thumbnails are fetched from it one
// per timer tick.
#pragma once

#include <cstdint>
#include <cstdio>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Multipoint;

class QV_View_MultiOrder : public QV_ViewControl
{
public:
    static constexpr int32_t k_numSlots = 16;
    static constexpr int32_t k_thumbPoints = 20;
    enum : int32_t { k_modeSelect = 0, k_modeMove = 1, k_modeRange = 2 };
    enum : int32_t { k_cmdMorph = 1, k_cmdDuplicate = 2, k_cmdExchange = 3 };

    QV_View_MultiOrder(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_MultiOrder() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // The ports only let a skin bind parameters: values are ignored.
    void setParameterValue(int32_t port, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    // Any call sends the slots flying out from the middle again.
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;
    void boundsChanged() override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    virtual void layoutSlot(int32_t index);
    // Asks for wave index's thumbnail to be fetched again.
    virtual void waveChanged(int32_t index);
    virtual void setCurrentWave(int32_t index);

    QV_View_Multipoint* getClient() const { return client; }
    // Links a client (null unlinks); anything but a wave-set editor is refused.
    bool attachClient(QV_ViewControl* control);
    // The slot whose rectangle holds the point, -1 for none.
    int32_t slotAt(const QV_Point& point) const;
    // The slot a drag at x hovers (the selected one when none).
    int32_t hoveredSlot(const QV_Point& point) const;

    struct Slot
    {
        float position;
        float target;
        QV_Rect rect;
        float thumb[k_thumbPoints];
        bool refresh;
    };
    Slot slots[k_numSlots];
    int32_t numFlagged;
    int32_t selected;
    int32_t trail;
    int32_t dropIndex;
    int32_t mode;
    int32_t countdown;
    QV_Point lastPoint;
    int32_t pressedSlot;

private:
    void resetSlots();
    void flagAll();
    void flagBetween(int32_t a, int32_t b);
    void releaseMove();
    void setSlotColour(QV_Context* context, int32_t slot, const char* fallback);
    void drawSlot(QV_Context* context, int32_t i);

    QV_View_Multipoint* client;
};
