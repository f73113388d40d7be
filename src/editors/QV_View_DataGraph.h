// The data graph (type "DataGraph"): plots what a module publishes in block
// parameters, an oscilloscope trace of 512 byte samples, a spectrum over a
// logarithmic frequency axis with frequency marks and a dB grid, or curves of
// values 0..1 split into two colours at a meter level. The trace is rendered
// into an off-screen picture that the process-wide "Graph Mode" preference
// either clears every frame ("eco", "fast") or fades and smears into a trail
// ("glow", "fire", "wind").
//
// Every block is checked against its parameter's capacity and its own counts
// before it is read; a block that fails draws no trace and logs once.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/QV_FontControl.h"
#include "files/QV_PreferencesView.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_AGG_Context;
class QV_Graphic;

class QV_View_DataGraph : public QV_FontControl
{
public:
    QV_View_DataGraph(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_DataGraph() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    // One float per port that the graph keeps and never changes.
    void* getPortData(int32_t port) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t, int32_t) override {}
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void boundsChanged() override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    void getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list) override;
    void notifyPreferenceChanged(const char* name, const char* value) override;
    bool isPreferenceHandled(const char* name) override;

    // Fills the point list from the current source.
    virtual void computePoints();
    // Updates the off-screen trace picture.
    virtual void renderTrace();
    // Draws the background picture into the context at the bounds.
    virtual void composeBackground(QV_Context* context);
    // Frequency marks and the dB grid.
    virtual void drawScale(QV_Context* context);

    enum Port : int32_t { k_curves = 0, k_scope = 1, k_doUpdate = 2, k_spectrum = 3, k_blur = 4, k_meter = 5 };
    enum Colour : int32_t { k_background = 0, k_border, k_value, k_value2, k_marks, k_grid };
    static constexpr int32_t k_maxPoints = 1024;
    static constexpr int32_t k_maxColumns = 1024;
    static constexpr int32_t k_maxMarks = 32;
    static constexpr int32_t k_scopeBytes = 512;
    static constexpr int32_t k_spectrumBytes = 8200;
    static constexpr int32_t k_numModes = 5;

    // The process-wide mode (0 "eco" .. 4 "wind") and its names.
    static int32_t graphMode;
    static const char k_modeNames[10][32];
    // dB of a power through the fast base-2 logarithm.
    static float powerToDb(float power);
    // Applies one trail mode's pixel rule and smoothing to a picture.
    static void fadeTrail(QV_Context* picture, int32_t mode, bool scopeBound);
    // The trail modes' per-pixel rule alone (before smoothing).
    static void applyTrailPixels(QV_Context* picture, int32_t mode);

    int32_t source;
    QV_Point points[k_maxPoints];
    int32_t numPoints;
    float yTable[256];
    float columnDb[k_maxColumns];
    float peakDb[k_maxColumns];
    int32_t peakHold[k_maxColumns];
    int32_t markColumns[k_maxMarks];
    float markFrequencies[k_maxMarks];
    int32_t numMarks;
    float lowestHz;
    float highestHz;
    float meterLevel;
    int32_t meterSplit;
    int32_t redrawCountdown;
    int32_t updateCountdown;
    float minDb;
    float rangeDb;
    float lineWidthNormal;
    float lineWidthThick;
    QV_AGG_Context* tracePicture;
    QV_AGG_Context* backgroundPicture;
    QV_AGG_Context* imagePicture;
    QV_AGG_Context* maskPicture;
    QV_Graphic* lastMask;

private:
    // The curves block's counts when it passes its checks (c x n floats
    // follow), else false after logging once per kind of fault.
    bool curvesBlock(const uint8_t** data, int32_t* curves, int32_t* perCurve);
    void computeScope();
    void computeSpectrum();
    void computeCurves();
    void logOnce(int32_t fault, const char* text);
    QV_AGG_Context* makePicture(QV_AGG_Context* existing);
    // Sizes a picture to the bounds at the GUI scale and clears it.
    void fitPicture(QV_AGG_Context* picture, float scale);
    void drawCurvesDirect(QV_Context* context);
    int32_t numModesOffered() const;
    float portFloat(int32_t port) const;

    float portValues[6];
    uint32_t loggedFaults;
};
