// The composite view in the skin editor: its context menu, the inspector
// rows bound to the layer records, and its PROPERTY lines.
#include "controls/QV_CompositeView.h"

bool QV_CompositeView::createMenu(const QV_Point& point, bool open) { return QV_ViewControl::createMenu(point, open); }

bool QV_CompositeView::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_CompositeView::updateInspector() { QV_ViewControl::updateInspector(); }

void QV_CompositeView::writeSetupText(FILE* file) { QV_ViewControl::writeSetupText(file); }

void QV_CompositeView::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
}

void QV_CompositeView::unbindInspector() { boundWidgets.clear(); }
