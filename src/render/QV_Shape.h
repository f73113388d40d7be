// The skin's vector shapes: graphics drawn from polygons and polylines
// instead of images (a rotating arrow head, a ring of ticks, rounded
// rectangles plain, with a shadow or with a caption band, a ring segment with
// a colour ramp, a star). Each kind has its own parameters and colour slots.
//
// QV_Shape.cpp holds the classes, their parameters, colour slots, editing
// and setup lines; QV_ShapeDraw.cpp what each kind draws and the outline
// routines.
//
// Two parameter styles: the arrow head and the tick ring list property
// descriptors (written only when they differ from their defaults); the
// other kinds keep a fixed table of parameters that are always written.
//
// Angles are degrees. The arrow head, tick ring and circle count from twelve
// o'clock clockwise, the star from three o'clock clockwise.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "render/QV_Graphic.h"

// Largest outline of roundRectOutline (63 points per corner).
inline constexpr int32_t k_roundRectMaxPoints = 252;
// Largest outline of one tick (a dot of 30 points).
inline constexpr int32_t k_tickMaxPoints = 30;
// Size of the array a star's outline is built in.
inline constexpr int32_t k_starMaxPoints = 600;

// The outline of a rectangle with rounded corners of radius r (pixels), top
// corners first: 4 corner points when r < 2, else int(r) clamped to 2..63
// points per corner. Never writes more than capacity points; a capacity below
// 4 points per corner makes the corners coarser, below 4 writes nothing.
// Answers the number of points.
int32_t roundRectOutline(const QV_Rect& rect, float r, QV_Point* out, int32_t capacity);

// One tick of a tick ring at angle (degrees, twelve o'clock clockwise) from
// centre: shape 0 a bar from innerRadius to outerRadius, width wide; shape 1
// a dot of radius outerRadius around the inner point (5 to 30 points); any
// other shape nothing. Answers the number of points (at most capacity).
int32_t tickOutline(QV_Point centre, float angle, float innerRadius, float outerRadius, float width, int32_t shape,
                    QV_Point* out, int32_t capacity);

// A star of n edges (3..23) around centre with radius R: vertices at a0 +
// i 2pi/n (radians, three o'clock clockwise), corners rounded with radius
// corner, edges bowed by bow (1 = straight). Answers the number of points
// (at most capacity).
int32_t starOutline(QV_Point centre, float R, int32_t n, float corner, float bow, float a0, QV_Point* out,
                    int32_t capacity);

// Fixed parameters of the kinds that keep their own table: the name the shape
// editor shows, the setup key and id, the label of the feedback text, and how
// a nudge changes the value (value + delta x scale, clamped to the range,
// then to the neighbouring parameters named by lowerBound and upperBound).
struct QV_ShapeParameter
{
    const char* name;
    const char* key;
    int32_t id;
    const char* feedbackLabel;
    float scale;
    float minimum;
    float maximum;
    int32_t lowerBound; // index of a parameter this one stays at or above, -1 none
    int32_t upperBound; // index of a parameter this one stays at or below, -1 none
};

class QV_Shape : public QV_Graphic
{
public:
    static constexpr int32_t k_numColourSlots = 16;
    static constexpr uint32_t k_shapeFlag = 0x400000;

    ~QV_Shape() override;

    // Message 46 about a colour in a used slot: tells the controls (44).
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    void writeSkinLines(FILE* stream) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    const char* getTypeName() const override;

    virtual int32_t getNumColourSlots() const;
    // Slots outside 0..15 are ignored (answer null).
    virtual void setColourSlot(int32_t slot, QV_Colour* colour);
    virtual QV_Colour* getColourSlot(int32_t slot) const;
    virtual int32_t getNumParameters();
    virtual const char* getParameterName(int32_t index);
    virtual void nudgeParameter(int32_t index, float delta);
    // The name the shape editor calls it by.
    void setParameter(int32_t index, float delta) { nudgeParameter(index, delta); }
    // The outline at the value into points (at most capacity); 0 for the
    // kinds that have none.
    virtual int32_t getOutline(QV_Point* points, const QV_Rect& rect, float value, float angle, int32_t capacity);

    // The own-style parameter table and the parameter at an index; null for
    // the descriptor-style kinds.
    virtual const QV_ShapeParameter* getParameterTable(int32_t* count) const;
    virtual float* getParameterField(int32_t index);
    // The order in which the own parameters are written (indices into the
    // table); null writes them in table order.
    virtual const int32_t* getWriteOrder() const;
    // The feedback tag of a nudge.
    virtual const char* getFeedbackTag() const;
    // Whether a setup line's id picks among parameters of the same key.
    virtual bool idSelectsParameter() const;

    // The colour of slot n unless the override is given.
    QV_Colour* colourOr(QV_Colour* override, int32_t slot) const { return override ? override : getColourSlot(slot); }

    // The process-wide descriptor cache (tests): the shape it holds, or null.
    static const QV_Shape* getCachedDescriptorOwner();

    QV_Colour* colourSlots[k_numColourSlots];

protected:
    // typeName is the kind's name in GRAPHIC lines (a literal); the kind
    // uses the first numColourSlots slots.
    QV_Shape(QV_GuiOwner* owner, int32_t kind, const char* typeName, int32_t numColourSlots);
    QV_Shape(const QV_Shape&) = delete;
    QV_Shape& operator=(const QV_Shape&) = delete;

    // Fills the cache with this shape's descriptors when it holds another
    // shape's; answers the cached records and their count.
    QV_PropertyDescriptor* cachedDescriptors(int32_t* count);
    void announceChange();
    // Names the shape "<label> #<instance number>".
    void nameInstance(const char* label);

private:
    const char* typeName;
    int32_t usedColourSlots;
};

// The kinds drawn around the centre of their rectangle between two angles
// and two radii (percent of half the width); their parameters are property
// descriptors.
class QV_DialShape : public QV_Shape
{
public:
    float minAngle;
    float maxAngle;
    float innerRadius;
    float outerRadius;

protected:
    QV_DialShape(QV_GuiOwner* owner, int32_t kind, const char* typeName);
    // Append the descriptors of the angles, or of the radii, at list[n];
    // answer the new count.
    int32_t addAngleDescriptors(QV_PropertyDescriptor* list, int32_t n);
    int32_t addRadiusDescriptors(QV_PropertyDescriptor* list, int32_t n);
};

class QV_ShapeRotateTri : public QV_DialShape
{
public:
    QV_ShapeRotateTri(QV_GuiOwner* owner, int32_t kind);

    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;
    // Base left, tip, base right and a copy of base right (capacity 4); the
    // count is 3.
    int32_t getOutline(QV_Point* points, const QV_Rect& rect, float value, float angle, int32_t capacity) override;

    float arrowAngle;
};

class QV_ShapeTickRing : public QV_DialShape
{
public:
    // The most ticks drawn, whatever the setup text asks for.
    static constexpr int32_t k_maxTicks = 4096;

    QV_ShapeTickRing(QV_GuiOwner* owner, int32_t kind);

    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;

    // The number of ticks drawn: (ticks - 1) x (divisions + 1) + 1, at least
    // 1 (a ring of fewer than 2 ticks draws one at minAngle).
    int32_t getTickCount() const;

    float numTicks;
    float numDivs;
    float tickWidth;
    float divWidth;
    float divLen;
    float shape;
};

// The kinds with a fixed parameter table: each table row edits the field
// bound to it.
class QV_TableShape : public QV_Shape
{
public:
    static constexpr int32_t k_maxFields = 8;

    const QV_ShapeParameter* getParameterTable(int32_t* count) const override;
    float* getParameterField(int32_t index) override;

protected:
    // table has count rows (at most k_maxFields); bindFields gives their
    // fields in the same order.
    QV_TableShape(QV_GuiOwner* owner, int32_t kind, const char* typeName, int32_t numColourSlots,
                  const QV_ShapeParameter* table, int32_t count);
    void bindFields(std::initializer_list<float*> rowFields);

private:
    const QV_ShapeParameter* table;
    int32_t rowCount;
    float* fields[k_maxFields];
};

// The rectangles with rounded corners: border width and corner radius are
// fractions (x 25 and x 100 pixels), halved until they fit the rectangle.
class QV_RoundedShape : public QV_TableShape
{
public:
    float border;
    float radius;

protected:
    QV_RoundedShape(QV_GuiOwner* owner, int32_t kind, const char* typeName, int32_t numColourSlots,
                    const QV_ShapeParameter* table, int32_t count);
    // In pixels, for a rectangle of that height and width.
    float borderWithin(float height, float width) const;
    float radiusWithin(float height, float width) const;
};

class QV_LolliRect : public QV_RoundedShape
{
public:
    QV_LolliRect(QV_GuiOwner* owner, int32_t kind);

    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;

    float shadowSize;
    float shadowAlpha;
};

class QV_ShapeCirc : public QV_TableShape
{
public:
    QV_ShapeCirc(QV_GuiOwner* owner, int32_t kind);

    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;
    const int32_t* getWriteOrder() const override;
    const char* getFeedbackTag() const override;
    bool idSelectsParameter() const override;

    // The ramp colour at a value (slots 0, 1, 2), as drawn: red, green, blue,
    // alpha into rgba.
    void rampColour(float value, float* rgba) const;

    // Start angle, arc length, inner and outer radius at value 0, then the
    // same at value 1.
    float params[8];
    float centreX;
    float centreY;
};

class QV_RoundRect : public QV_RoundedShape
{
public:
    QV_RoundRect(QV_GuiOwner* owner, int32_t kind);

    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;
};

class QV_ShapeStar : public QV_TableShape
{
public:
    QV_ShapeStar(QV_GuiOwner* owner, int32_t kind);

    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;
    // The outline when it fits the capacity, else the plain polygon of
    // numEdges points; 0 when the capacity is below numEdges.
    int32_t getOutline(QV_Point* points, const QV_Rect& rect, float value, float angle, int32_t capacity) override;

    // numEdges as drawn: 3 to 23.
    int32_t getEdgeCount() const;

    float minAngle;
    float maxAngle;
    float numEdges;
    float cornerRadius;
    float edgeBow;
    float outlineWidth;

private:
    // The star's outline into out (k_starMaxPoints); plain without corners
    // and bow.
    int32_t buildOutline(QV_Point* out, const QV_Rect& rect, float value, bool plain) const;
};

class QV_CaptionRect : public QV_RoundedShape
{
public:
    QV_CaptionRect(QV_GuiOwner* owner, int32_t kind);

    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;

    float caption;
};
