// A point light for the shaded primitives (type "ViewLight"). It draws
// nothing; its position comes from its bounds and its x, y, z properties.
// Registered with a drawing context, it tells a primitive how much light
// reaches a point and from where, testing the context's other primitives
// for shadows.
#pragma once

#include "render/QV_Context.h"
#include "render/QV_Facet.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_ViewPrimitive;

// The primitives of a context, collected once per rendering so that the
// per-pixel light queries do not look them up again.
struct QV_PrimitiveList
{
    QV_ViewPrimitive* items[256];
    int32_t count = 0;
    explicit QV_PrimitiveList(QV_Context* context);
};

class QV_ViewLight : public QV_ViewControl, public QV_ContextLight
{
public:
    QV_ViewLight(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    bool createMenu(const QV_Point& point, bool open) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    QV_Rect getPaintBounds() override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // Whether light reaches the point; out: the unit direction from the light
    // towards the point and the intensity. Size 1 gives hard shadows, any
    // other size soft ones.
    virtual bool lightAt(QV_Context* context, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                         QV_Point3* direction, float* intensity);
    virtual bool lightAtHard(QV_Context* context, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                             QV_Point3* direction, float* intensity);
    // Four samples spread size^2 around the light.
    virtual bool lightAtArea(QV_Context* context, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                             QV_Point3* direction, float* intensity);
    virtual float getSoftnessFactor() const;
    virtual float getSpecularity() const;
    virtual const QV_Colour* getColour() const;
    void prepareLight() override;

    // The queries over an already collected primitive list.
    bool lightAtIn(const QV_PrimitiveList& primitives, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                   QV_Point3* direction, float* intensity) const;
    bool lightAtHardIn(const QV_PrimitiveList& primitives, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                       QV_Point3* direction, float* intensity) const;
    // The light's position from the bounds and properties.
    QV_Point3 getPosition() const;

    float x;
    float y;
    float z;
    float brightness;
    float fallOff;
    float specularity;
    float softness;
    float size;
    QV_Colour lightColour;
    float softnessFactor;
};
