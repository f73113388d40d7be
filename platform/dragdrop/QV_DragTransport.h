// How one window takes part in the desktop's drag and drop: incoming drags
// go to the window's registered drop target, outgoing drags run until they
// end. Made per window by an installed factory; without a factory (no native
// drag support built for this display) windows take no part in drag and drop.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dragdrop/QV_DragData.h"

class QV_DropTarget;
class QV_DropSource;
class QV_HostWindow;

class QV_DragTransport
{
public:
    virtual ~QV_DragTransport() = default;

    // Incoming drags on the window reach target until revoked.
    virtual bool registerTarget(QV_DropTarget* target) = 0;
    virtual void revokeTarget() = 0;
    // Runs an outgoing drag of data from the window until it ends (dropped,
    // cancelled); answers the effect the receiver chose (none when cancelled).
    virtual int32_t runDrag(const QV_DataObject& data, const QV_DropSource& source, int32_t allowedEffects) = 0;

    // The transport for a window, or null when the window takes no part.
    static std::unique_ptr<QV_DragTransport> create(QV_HostWindow* window);
    using Factory = std::unique_ptr<QV_DragTransport> (*)(QV_HostWindow* window);
    // Replaces the factory (tests install their own); null restores the
    // default (XDND for X11 windows, nothing for others).
    static void setFactory(Factory factory);
};
