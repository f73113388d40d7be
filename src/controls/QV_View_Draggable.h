// A small tile (type "Dragable") that turns the content of one parameter
// into something the user can drag: pressing and moving it starts a
// drag-and-drop carrying the parameter's data block, and a drop of the same
// kind onto another tile writes the dropped bytes into that tile's
// parameter. An optional integer parameter makes it a command menu whose
// chosen value falls back to 0 about 100 ms later. Lying over another
// control, it can let plain clicks through to it.
#pragma once

#include <cstdint>

#include "controls/QV_FunctorQueue.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

// Where a tile's click-through presses go.
struct QV_ClickForwarder
{
    QV_ViewControl* target = nullptr;
    bool pressTaken = false;
    bool enabled = true;

    // A press and at once a release on the target; never takes the press.
    bool forwardClick(const QV_Point& point, int32_t modifiers);
};

class QV_View_Draggable : public QV_ViewControl
{
public:
    QV_View_Draggable(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Draggable() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void* dragEnter(const QV_Point& point, int32_t modifiers, int32_t dragType) override;
    void* dragLeave() override;
    void drop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data) override;
    void* getDragData(uint32_t* size, uint32_t dragType) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    void draw(QV_Context* context) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // Drag types: what the tile offers and accepts.
    enum : int32_t { k_dragUnknown = 0, k_dragPresetPaths = 1, k_dragMidiFile = 2, k_dragText = 3 };
    static constexpr int32_t k_maxCommands = 63;
    static constexpr int32_t k_commandTextSize = 16;

    // The tile whose drag runs; only compared, never used to reach it.
    static QV_View_Draggable* currentDragSource;

    QV_ClickForwarder clickForwarder;
    int32_t dragDropType;
    uint8_t clickThrough;
    bool dragHover;
    char commandTexts[k_maxCommands + 1][k_commandTextSize];
    QV_FunctorQueue functorQueue;

private:
    // The port-0 block and its size (the parameter's maximum), or null.
    void* dataBlock(uint32_t* size);
    bool showCommandMenu(const QV_Point& point);
    void chooseTarget(const QV_Point& point);
};
