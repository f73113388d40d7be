// The curve editor of a four-band equaliser with selectable modes (type
// "EQView"): the six-band view with two shelves and two mid bands, its own
// band layouts, a menu of the modes, and set points tested against the
// curve's bounds (an index outside is skipped and logged).
#pragma once

#include <cstdint>

#include "editors/QV_View_EQ6_View.h"

class QV_View_EQView : public QV_View_EQ6_View
{
public:
    QV_View_EQView(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;
    const ControlTypeInfo* getControlTypeInfo() const override;

    bool getLayout(int32_t mode, int32_t* types) const override;

    // One for all four-band views of the process.
    static float scrapbook[13];

protected:
    float* getScrapbook() override { return scrapbook; }
    void addModeEntries() override;
};
