// The drop target of one window: applies the drag rules to a drag that
// enters, moves over, leaves or is dropped on the window, and hands the
// results to its sink (the editor's drag-and-drop handler). A transport
// calls it on the window's thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dragdrop/QV_DragData.h"

class QV_DropSink
{
public:
    virtual ~QV_DropSink() = default;
    virtual void takeDropFocus() {}
    virtual void handleDragOver(int32_t dragType) = 0;
    virtual void handleDragLeave() = 0;
    virtual void handleDrop(int32_t dragType, uint32_t size, void* data) = 0;
    virtual void handleDroppedFile(const char* path) = 0;
};

class QV_DropTarget
{
public:
    explicit QV_DropTarget(QV_DropSink* sink) : sink(sink) {}

    // Each answers the effect (none for a drag that is not accepted). The
    // data object must outlive the drag (enter to leave or drop).
    int32_t dragEnter(const QV_DataObject* data, int32_t modifiers, int32_t allowedEffects);
    int32_t dragOver(int32_t modifiers, int32_t allowedEffects);
    void dragLeave();
    // Each private type the drag offers (1, 2, 3 in this order) is handed to
    // the sink; the first file of a file list only when no private format
    // was delivered (our own MIDI drag offers both, and must arrive once).
    int32_t drop(const QV_DataObject* data, int32_t modifiers, int32_t allowedEffects);

    bool isAccepted() const { return accepted; }
    const QV_DataObject* getDataObject() const { return dataObject; }

    // Where the drag is on the screen, for a transport whose messages say so
    // (the sink then need not ask the pointer); cleared by clearPoint.
    void setScreenPoint(int32_t x, int32_t y)
    {
        pointX = x;
        pointY = y;
        hasPoint = true;
    }
    void clearPoint() { hasPoint = false; }
    bool getScreenPoint(int32_t& x, int32_t& y) const
    {
        x = pointX;
        y = pointY;
        return hasPoint;
    }

private:
    bool hasPoint = false;
    int32_t pointX = 0;
    int32_t pointY = 0;
    QV_DropSink* sink;
    bool accepted = false;
    const QV_DataObject* dataObject = nullptr; // the drag in progress (not owned)
};
