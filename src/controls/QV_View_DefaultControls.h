// The control types and value formatters every editor registers, in their
// fixed order. Types whose class is not built yet are registered with a
// placeholder factory: a plain control that answers the type's record, so
// setups naming the type load and save unchanged.
#pragma once

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_ValueToStringObject;

// A type whose class lives above this library (src/editors): its row of the
// table takes this record and object size instead of a placeholder.
struct QV_View_TypeRow
{
    const char* name;
    const ControlTypeInfo* record;
    int32_t objectSize;
};

// Registers the default types (57) and formatters (13); formatters refused as
// duplicates are deleted. Rows named in `rows` take the given records; the
// order of the table stays as it is.
void QV_View_registerDefaultControls(QV_View_ControlsRegistrar* registrar, const QV_View_TypeRow* rows = nullptr,
                                     int32_t rowCount = 0);

// Registers a formatter, or deletes it when the registry refuses it (a
// formatter of that name is registered already); answers whether it was taken.
bool QV_View_registerFormatter(QV_View_ControlsRegistrar* registrar, QV_ValueToStringObject* formatter);

// Makes QV_ViewMan::registerDefaults register the table above with only this
// library's classes (the rest as placeholders). Editors call
// QV_installAllControlTypes (editors/QV_Editors.h) instead; this one serves
// the tests of the controls alone.
void QV_View_installDefaultControls();

// A control standing in for a type whose class is not built yet.
class QV_View_PlaceholderControl : public QV_ViewControl
{
public:
    QV_View_PlaceholderControl(QV_ViewMan* viewMan, const QV_Rect& bounds, const ControlTypeInfo* record);
    const ControlTypeInfo* getControlTypeInfo() const override;

    const ControlTypeInfo* record;
};

// The number of default types.
inline constexpr int32_t k_numDefaultControlTypes = 57;
