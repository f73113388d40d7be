// Skin graphics: named objects that draw themselves into a rectangle of a
// context. QV_Graphic is the base, QV_PngGraphic the base of images (their
// decoding lives in the window layer) and QV_MultiFrameGraphic a strip of
// frames (knob and LED animations).
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/QV_GuiObject.h"
#include "render/QV_PropertyDescriptor.h"
#include "render/QV_Rect.h"

class QV_Colour;
class QV_Context;

// Decoded image pixels as the drawing code reads them: bytes red, green,
// blue, alpha (straight alpha), rows top-down.
struct QV_ImageView
{
    const uint8_t* bits;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
};

class QV_Graphic : public QV_GuiObject
{
public:
    // Named "Shape %d" from a process-wide counter (GUI thread only).
    QV_Graphic(QV_GuiOwner* owner, int32_t kind);
    ~QV_Graphic() override;

    // Message 29 (write the skin, data = FILE*): mutable graphics write their lines.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    // Only graphics are taken as children.
    void addChild(QV_Tree* node) override;

    virtual bool hasTransparency() const;
    virtual void retain(void* user);
    virtual void setPath(int32_t index);
    virtual int32_t getPath() const;
    // Depth first: name and kind both equal.
    virtual QV_Graphic* findGraphic(const char* wanted, int32_t wantedKind);
    virtual const char* getTypeName() const;
    virtual bool isBitmap() const;
    virtual float getWidth();
    virtual float getHeight();
    virtual void setWidth(float w);
    virtual void setHeight(float h);
    virtual bool isScalable() const;
    virtual void setScalable(bool on);
    // Reloads the children and the later siblings; true when anything changed.
    virtual bool reload();
    // Passed on to the next sibling.
    virtual void setValue(float v);
    virtual void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                           QV_Colour* colourA, QV_Colour* colourB) = 0;
    virtual void draw(QV_Context* context, const QV_Rect& rect);
    virtual void writeSkinLines(FILE* stream);
    virtual void setProperty(const char* propertyName, int32_t id, const char* valueText);
    // Fills at most k_maxPropertyDescriptors records; base classes first.
    virtual int32_t getPropertyDescriptors(QV_PropertyDescriptor* list);

    // The setup reader calls this on a graphic it made from a GRAPHIC line,
    // before the line's GR_PROPERTY values: fields take their descriptor
    // defaults, since the writer leaves default values out.
    void applyPropertyDefaults();

    int32_t getKind() const { return kind; }
    int32_t getUserCount() const { return userCount; }

    static int32_t getShapeCounter();
    static void setShapeCounter(int32_t value); // tests

    uint8_t transparency;
    int32_t pathIndex;
    int32_t bitmap;
    float height;
    float width;
    uint8_t scalable;
    int32_t kind;
    int32_t userCount;
};

class QV_PngGraphic : public QV_Graphic
{
public:
    // Never throws: a file name of 255 characters or more is cut to fit the
    // field and logged (the image scan skips such files before, see
    // isUsablePngFileName).
    QV_PngGraphic(QV_GuiOwner* owner, const char* pngFileName, int32_t kind);

    // 29 is dropped while unused; 96 (data = int32_t counter) loads a used,
    // unloaded graphic while the round's counter is below 10.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    // Under the image lock: the loader thread reads the user count.
    void retain(void* user) override;
    const char* getTypeName() const override;
    void writeSkinLines(FILE* stream) override;

    virtual int32_t getNumFrames() const;
    virtual const char* getFileName() const;
    // This graphic or a later sibling's (children are not searched).
    virtual QV_PngGraphic* findByFileName(const char* wanted);
    virtual bool isLoaded() = 0;
    // Whether the last load failed: the loader thread does not try again
    // (a drawing or size query does, and decodes again only a changed file).
    virtual bool hasLoadFailed() const { return false; }
    virtual bool ensureLoaded() = 0;
    virtual bool load() = 0;
    // The decoded pixels, when loaded; the caller holds QV_imageLock() while
    // it reads them.
    virtual bool getImage(QV_ImageView* out);

    // Whether a file name fits the graphic's file-name field (at most 254
    // characters). The image scan skips other files with a log line.
    static bool isUsablePngFileName(const char* fileName);

    static constexpr int32_t k_fileNameSize = 256;
    static constexpr int32_t k_loadsPerRound = 10;

    int32_t frameCount;
    char fileName[k_fileNameSize];
};

class QV_MultiFrameGraphic : public QV_Graphic
{
public:
    QV_MultiFrameGraphic(QV_GuiOwner* owner, int32_t kind);

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    // Frames are kept in name order; other objects are refused.
    void addChild(QV_Tree* node) override;
    // "_rot%d" sets the rotation, "_LED" the LED flag.
    void setName(const char* newName) override;
    void retain(void* user) override;
    const char* getTypeName() const override;
    void setValue(float v) override;
    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;

    virtual void insertFrame(QV_Graphic* frame);
    virtual int32_t getNumFrames() const;
    virtual int32_t findFrame(const char* frameName) const;
    // The name of frame index (the last frame beyond the end) into buffer
    // (32 bytes); empty without frames.
    virtual void getFrameName(int32_t index, char* buffer) const;

    float getRotation() const { return rotation; }
    bool isLed() const { return led != 0; }
    float getStoredValue() const { return storedValue; }

    int32_t frameCount;
    float rotation;
    float storedValue;
    uint8_t led;
};
