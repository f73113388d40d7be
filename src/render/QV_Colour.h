// The skin's colour object. A colour with children is a gradient: the colour
// itself is the first stop, each child a further stop at its own location.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/QV_GuiObject.h"

class QV_Colour : public QV_GuiObject
{
public:
    // Opaque black without owner or name (temporary and embedded colours).
    QV_Colour();
    // Named colour: "GRADIENT" becomes "Gradient %d", no name "Colour %d".
    QV_Colour(QV_GuiOwner* owner, const char* colourName);
    // Named colour from 0xRRGGBBAA: no name gives "Colour %d".
    QV_Colour(QV_GuiOwner* owner, const char* colourName, uint32_t rgba);

    // Message 29 (write the skin, data = FILE*): mutable colours write their line.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;

    virtual bool hasStops() const;
    virtual int32_t getNumStops() const;       // children + 1
    virtual QV_Colour* getStop(int32_t index); // 0 = this colour
    virtual void copyRgba(const QV_Colour* other);
    // This colour takes the source (or the source gradient) at the position.
    virtual void evaluateAt(const QV_Colour* source, float position);
    virtual void setLocation(float newLocation);
    virtual float getLocation() const;
    // trunc(channel * A) for the colours and trunc(A) with A = alpha * 255,
    // each clamped to 0..255; writes 4 bytes red, green, blue, alpha.
    virtual uint8_t* getPremultipliedPixel(uint8_t* out, float position);
    virtual float computeHsv();
    virtual void applyHsv();
    virtual void shiftHsv(float hueDelta, float saturationFactor, float valueFactor);
    virtual void tintWith(const QV_Colour* tint);
    virtual void setRgba(int32_t r, int32_t g, int32_t b, int32_t a);
    virtual void setPacked(uint32_t rgba);
    // Colour channels divided by alpha; alpha 0 gives (0, 0, 0, 0).
    virtual void unpremultiply();
    virtual void writeSkinLines(FILE* stream);
    virtual float getRed() const { return red; }
    virtual float getGreen() const { return green; }
    virtual float getBlue() const { return blue; }
    virtual float getAlpha() const { return alpha; }

    // 0xRRGGBBAA; each channel is clamped to 0..1 before it is scaled and
    // truncated, so no channel spills into its neighbour.
    uint32_t getPacked() const;
    void setColour(float r, float g, float b, float a)
    {
        red = r;
        green = g;
        blue = b;
        alpha = a;
    }
    bool isStopColour() const { return isStop != 0; }
    void setStopFlag(bool stop) { isStop = stop ? 1 : 0; }

    // The process-wide counter of the named constructors (GUI thread only).
    static int32_t getNameCounter();
    static void setNameCounter(int32_t value); // tests

    float red;
    float green;
    float blue;
    float alpha;
    float hue;
    float saturation;
    float value;
    float location;
    uint8_t isStop;
};

// A channel clamped to 0..1, times 255, truncated.
uint32_t packChannel(float channel);
