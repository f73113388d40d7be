// The curve editor of an equaliser whose band types follow the value names
// of its "EQ Mode" parameter (type "GenericEQ_View"): up to eight bands. Each
// mode name that it knows becomes a filter configuration (a list of band
// types); the layout switches whenever the mode changes, and a mode without
// a configuration (or an unbound "EQ Mode") shows six bands: low shelf, four
// peaks, high shelf. The curve, the shapes and the handles scale with the
// bounds against the reference size 221 x 117; each band's shape is filled
// translucently in the band's colour under the curve; bands are discs and
// the output gain a wedge at the right edge.
#pragma once

#include <cstdint>
#include <vector>

#include "editors/QV_View_EQBase.h"
#include "view/QV_View_ControlsRegistrar.h"

// One EQ mode: the band type codes of its bands.
class FilterConfiguration
{
public:
    FilterConfiguration(int32_t id, const int32_t* types, int32_t count);
    virtual ~FilterConfiguration();
    FilterConfiguration(const FilterConfiguration&) = delete;
    FilterConfiguration& operator=(const FilterConfiguration&) = delete;

    int32_t id;         // the "EQ Mode" value it belongs to
    int32_t* bandTypes; // tracked allocation
    int32_t count;
};

class QV_View_GenericEQ_View : public QV_View_EQBase
{
public:
    static constexpr int32_t k_modeNameCount = 10;
    static constexpr int32_t k_colourGainHandle = 12;

    QV_View_GenericEQ_View(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_GenericEQ_View() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;
    const ControlTypeInfo* getControlTypeInfo() const override;

    void setParameterValue(int32_t port, const void* value) override;
    void timer() override;
    void draw(QV_Context* context) override;
    void resizeBy(float left, float top, float right, float bottom, bool withSelection) override;
    void scaleBy(float xFactor, float yFactor, bool withSiblings, bool withSelection) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    void copyPropertiesTo(QV_ViewControl* copy) override;

    virtual void setEQMode(int32_t id);
    // Reads the value names of "EQ Mode" (at most k_modeNameCount) into
    // configurations; runs on the first draw after "EQ Mode" is bound.
    void initializeFilterConfigurations();
    void addFilterConfigurationForName(int32_t id, const char* name);

    // Recomputes the scales from the bounds.
    void updateScales();
    // Bounds narrower than one curve point, or without height, draw the
    // frame only and take no gestures.
    bool isDegenerate() const { return scale.n < 1 || !(scale.sy > 0.0f); }
    int32_t numActiveBands() const { return activeBands; }
    int32_t bandType(int32_t band) const { return band >= 0 && band < k_maxBands ? bandTypes[band] : -1; }
    int32_t getCurrentModeId() const { return currentModeId; }
    bool areConfigurationsBuilt() const { return configurationsBuilt; }
    const std::vector<FilterConfiguration*>& getConfigurations() const { return configurations; }
    int32_t getPointCount() const { return pointCount; }
    // Centre of a band's disc and the corners of the gain wedge, as drawn.
    QV_Point bandHandleCentre(int32_t band) const;
    void gainTriangle(QV_Point* corners) const;

    float meterLineWidth;
    float fillEQAlpha;

    // One for all generic views of the process.
    static float scrapbook[25];

protected:
    int32_t hitHandle(const QV_Point& point) override;
    int32_t gainHandleIndex() const override { return activeBands; }
    void sendAltValues() override;
    float* getScrapbook() override { return scrapbook; }
    void addModeEntries() override;
    void performModeCommand(int32_t command, QV_MenuItem* item) override;
    int32_t lastPolledPort() const override { return modePort(); }
    bool acceptsGestures() const override { return !isDegenerate(); }

private:
    void useBandTypes(const int32_t* types, int32_t count);
    bool ensureBuffers(int32_t n);
    void drawSetCurve(QV_Context* context, float y0);
    void drawHandles(QV_Context* context);
    // How many mode values the name tables take from the parameter (at most
    // k_modeNameCount; the rest is logged and left out).
    int32_t modeValueCount(const params_Info* parameter) const;

    int32_t bandTypes[k_maxBands];
    int32_t activeBands;
    int32_t currentModeId;
    bool configurationsBuilt;
    std::vector<FilterConfiguration*> configurations;
    QV_Point* curveBuffer;
    QV_Point* fillBuffer;
    int32_t pointCount;
};
