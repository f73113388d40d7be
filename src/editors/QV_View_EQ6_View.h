// The curve editor of a six-band equaliser (type "EQ6_View"): a low shelf,
// four mid bands and a high shelf, the output gain, each with its meter
// twin, and the module's "EQ Mode". Fixed geometry (101 curve points
// whatever the bounds); band and gain handles are skin graphics, and a
// handle without its graphic is neither drawn nor hit. The meter curve
// (what the module uses now) is drawn under the set curve.
//
// The four-band view (QV_View_EQView) is this view with four bands, its
// own layouts and mode menu.
#pragma once

#include <cstdint>

#include "editors/QV_View_EQBase.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_EQ6_View : public QV_View_EQBase
{
public:
    QV_View_EQ6_View(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;
    const ControlTypeInfo* getControlTypeInfo() const override;

    void setParameterValue(int32_t port, const void* value) override;
    void draw(QV_Context* context) override;

    // The band type codes of the first `bands` bands for an EQ mode (-1: the
    // band adds nothing); answers whether the layout is a filter layout.
    virtual bool getLayout(int32_t mode, int32_t* types) const;

    int32_t numBands() const { return bandGroup; }
    // Graphic slots: 0 background, 1 .. bands the band handles, then the gain handle.
    QV_Graphic* bandGraphic(int32_t band) const { return graphics[1 + band]; }
    QV_Graphic* gainGraphic() const { return graphics[1 + bandGroup]; }
    // Top-left corners of the handles' boxes (their graphics' sizes).
    QV_Point bandHandleCorner(int32_t band, float w, float h, bool forHit) const;
    QV_Point gainHandleCorner(float w, float h) const;

    // One for all six-band views of the process.
    static float scrapbook[19];

    // The curve last built (after a draw: the set curve when "Value" is set).
    QV_Point curve[QV_EQCurve::k_resolution];

protected:
    // For views with other port and slot tables.
    QV_View_EQ6_View(QV_ViewMan* viewMan, const QV_Rect& bounds, int32_t bands);

    int32_t hitHandle(const QV_Point& point) override;
    int32_t gainHandleIndex() const override { return bandGroup; }
    void sendAltValues() override;
    float* getScrapbook() override { return scrapbook; }
    void addModeEntries() override;
    void performModeCommand(int32_t command, QV_MenuItem* item) override;
};
