// Walks over the control tree that the view manager and the controls share
// (QV_ViewControl_Tree.cpp).
#pragma once

#include <cstdint>
#include <vector>

class QV_ViewControl;

// The nearest ancestor whose type record is named "Rack"; the search stops
// with none at the first ancestor without a type record.
QV_ViewControl* findParentRack(QV_ViewControl* control);
// Appends every visible control of the subtree whose level is at most level
// and which the root's hit test finds at its own centre.
void collectControlsOnTop(QV_ViewControl* control, std::vector<QV_ViewControl*>& list, int32_t level);
// Link, depth first from start (a control, its children, its later
// siblings), the controls that want timer calls (not in edit mode) or the
// display chain; answers the new tail, *head gets the first control.
QV_ViewControl* collectTimerChain(QV_ViewControl* start, QV_ViewControl* tail, QV_ViewControl** head);
QV_ViewControl* collectDisplayChain(QV_ViewControl* start, QV_ViewControl* tail, QV_ViewControl** head);
// Calls timer() along the chain; a control met again inside its own timer
// call ends the walk with "circular timer!".
void runTimerChain(QV_ViewControl* head);
