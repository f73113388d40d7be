// What the equaliser curve editors share: one float per port (value ports
// and their meter twins), the EQ mode, the six band shapes as virtual
// operations over the curve model (editors/QV_EQCurve.h), curve building,
// the band and gain-handle gestures, the run-time menu with copy, paste and
// clear over a scrapbook of the view class, the meter timer and the drawing
// frame.
//
// Ports come in groups of `bandGroup` (frequency, gain, Q of each band),
// then the output gain: value ports 0 .. V-1 (V = 3 x bandGroup + 1); port
// i + V is the meter twin of port i; port 2V is "EQ Mode".
#pragma once

#include <cstdint>

#include "editors/QV_EQCurve.h"
#include "view/QV_ViewControl.h"

struct QV_MenuItem;

class QV_View_EQBase : public QV_ViewControl
{
public:
    static constexpr int32_t k_maxPorts = 51;
    static constexpr int32_t k_maxBands = 8;
    // Menu commands (item codes (command << 16) | 5).
    static constexpr int32_t k_commandCopy = 1;
    static constexpr int32_t k_commandPaste = 2;
    static constexpr int32_t k_commandClear = 3;
    static constexpr int32_t k_commandMode = 4;

    QV_View_EQBase(QV_ViewMan* viewMan, const QV_Rect& bounds, int32_t bandGroup);

    // --- the six band shapes, in slot order, and the dispatcher by type code
    virtual void addPeakShape(QV_Point* points, int32_t n, float X, float G, float Q);
    virtual void addLowShelfShape(QV_Point* points, int32_t n, float X, float G, float Q);
    virtual void addHighShelfShape(QV_Point* points, int32_t n, float X, float G, float Q);
    virtual void addLowPassShape(QV_Point* points, int32_t n, float X, float G, float Q);
    virtual void addHighPassShape(QV_Point* points, int32_t n, float X, float G, float Q);
    virtual void addBandPassShape(QV_Point* points, int32_t n, float X, float G, float Q);
    // Other codes add nothing.
    virtual void addBandShape(QV_Point* points, int32_t n, float X, float G, float Q, int32_t type);

    void* getPortData(int32_t port) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    // Consumed: a turn over the curve does not reach the pane below.
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;

    int32_t numValuePorts() const { return 3 * bandGroup + 1; }
    int32_t freqPort(int32_t band) const { return band; }
    int32_t gainPort(int32_t band) const { return band + bandGroup; }
    int32_t qPort(int32_t band) const { return band + 2 * bandGroup; }
    int32_t outputPort() const { return 3 * bandGroup; }
    int32_t modePort() const { return 2 * numValuePorts(); }
    float portValue(int32_t port) const { return port >= 0 && port < k_maxPorts ? values[port] : 0.0f; }

    // Fills a port table: the value ports (float parameters) of these names,
    // their meter twins (the names followed by " M"; meter parameters), then
    // "EQ Mode" (an integer parameter). `out` holds 2 x count + 1 records.
    static void buildPortTable(QV_PortDefinition* out, const char (*valueNames)[32], int32_t count);
    // The port table of one view class, built on first use.
    template <typename View, int32_t N>
    static const QV_PortDefinition* portTableOf(const char (&valueNames)[N][32])
    {
        static QV_PortDefinition table[2 * N + 1];
        static const bool built = (buildPortTable(table, valueNames, N), true);
        (void)built;
        return table;
    }

    // The geometry curves are built with (the fixed views: 101 points, no scaling).
    const QV_EQCurve::Scale& getScale() const { return scale; }

    int32_t bandGroup;
    float values[k_maxPorts];
    int32_t eqMode;
    // -1 none, 0 .. bands - 1 a band, gainHandleIndex() the output gain.
    int32_t selectedHandle;
    bool rightButtonDrag;
    float dragReference;
    float margin;

protected:
    // Colour slots every view has first.
    enum { k_colourBackground = 0, k_colourBorder = 1, k_colourValue = 2, k_colourMeter = 3 };

    // The handle under the point (bands in band order, then the gain
    // handle; the first hit wins), -1 for none.
    virtual int32_t hitHandle(const QV_Point& point) = 0;
    virtual int32_t gainHandleIndex() const = 0;
    // The Alt press: what each value port is sent.
    virtual void sendAltValues() = 0;
    // The view class's scrapbook, numValuePorts() floats.
    virtual float* getScrapbook() = 0;
    // Mode entries after copy, paste and clear; their commands.
    virtual void addModeEntries() = 0;
    virtual void performModeCommand(int32_t command, QV_MenuItem* item) = 0;
    // The last port the timer polls (from the first meter twin on).
    virtual int32_t lastPolledPort() const { return 2 * numValuePorts() - 1; }
    // Gestures need a usable geometry.
    virtual bool acceptsGestures() const { return true; }

    // The set values (meter false) or the meter twins of one band.
    float bandValue(int32_t port, bool meter) const { return values[meter ? port + numValuePorts() : port]; }
    // The output gain (meter false) or its meter twin as the level it applies
    // in dB, which is how the curve and the gain handle place it: an
    // equaliser's output gain is taken over 40, so it applies half its value.
    float outputLevel(bool meter) const;
    // Pushes the clip, draws the background graphic and the "Background"
    // and "Border" colours; the caller pops the clip.
    void beginFrame(QV_Context* context, QV_Graphic* background);
    // Builds a curve: baseline (an EQ layout's lowered by the output meter
    // for the meter curve), then each band whose type is 0 or more; with
    // outputIntoFilterGain the meter curve of a filter layout adds the
    // output meter to each band's gain.
    void buildCurve(QV_Point* points, const int32_t* types, int32_t bands, bool meter, bool filterLayout,
                    bool outputIntoFilterGain);
    void drawCurve(QV_Context* context, const QV_Point* points, int32_t n, float width);
    // The shapes write through this target; the four-band view logs indices
    // outside the array.
    QV_EQCurve::Target targetOf(QV_Point* points, int32_t n) const { return {points, n, logSetPoints}; }
    QV_EQCurve::Scale shapeScale(int32_t n) const;
    void openRunTimeMenu(const QV_Point& point);
    static int32_t roundMode(float value);

    QV_EQCurve::Scale scale;
    bool logSetPoints;

private:
    void dragTo(const QV_Point& point);
    void sendValue(int32_t port, float value);
};
