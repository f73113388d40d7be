// A lit three-dimensional solid rendered by casting one ray per pixel (type
// "ViewPrimitive"): a sphere, a vertical cylinder or a box with bevelled
// edges, whose top may carry a dome or ripples. Lit by the lights registered
// with the same context; it is also an occluder for their shadow tests. The
// eye looks along (0, 0, -1) from z = 1000.
#pragma once

#include <vector>

#include "render/QV_Context.h"
#include "render/QV_Facet.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

struct QV_PrimitiveList;
class QV_ViewLight;

// The lights of a context, collected once per rendering.
struct QV_LightList
{
    QV_ViewLight* items[32];
    int32_t count = 0;
    explicit QV_LightList(QV_Context* context);
};

class QV_ViewPrimitive : public QV_ViewControl, public QV_ContextPrimitive
{
public:
    QV_ViewPrimitive(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool createMenu(const QV_Point& point, bool open) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    void* getPortData(int32_t port) override;
    QV_Rect getPaintBounds() override;
    void draw(QV_Context* context) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    virtual void capNormal(QV_Point3* normal, const QV_Point3& centre, const QV_Point3& point) const;
    virtual bool intersectCylinder(const QV_Point3& origin, const QV_Point3& direction, QV_Point3* normal,
                                   QV_Point3* hit, float* distance, bool flag) const;
    virtual bool intersectBox(const QV_Point3& origin, const QV_Point3& direction, QV_Point3* normal, QV_Point3* hit,
                              float* distance, bool flag) const;
    // Chooses by the base shape; what renderers and lights call. The normal
    // may be null.
    virtual bool intersect(const QV_Point3& origin, const QV_Point3& direction, QV_Point3* normal, QV_Point3* hit,
                           float* distance, bool flag) const;
    // Red, green, blue (0.. unlimited) of the hit point.
    virtual void shade(float* rgb, QV_Context* context, const QV_Point3& view, const QV_Point3& hit,
                       const QV_Point3& normal) const;
    virtual void render(QV_Context* context);
    virtual void renderSphere(QV_Context* context, const QV_Point& centre, float radius);
    void preparePrimitive() override;

    // Shading over already collected lights and primitives.
    void shadeIn(float* rgb, QV_Context* context, const QV_PrimitiveList& primitives, const QV_Point3& view,
                 const QV_Point3& hit, const QV_Point3& normal) const;
    void shadeWith(float* rgb, const QV_LightList& lights, const QV_PrimitiveList& primitives, const QV_Point3& view,
                   const QV_Point3& hit, const QV_Point3& normal) const;
    bool intersectSphere(const QV_Point3& origin, const QV_Point3& direction, QV_Point3* normal, QV_Point3* hit,
                         float* distance) const;

    // The context menu of primitives and lights: their name first, then the
    // base entries; and the entries of it that are swallowed.
    static bool createOwnMenu(QV_ViewControl* control, const QV_Point& point, bool open);
    static bool swallowsMenuItem(int32_t menuValue, int32_t index, const QV_MenuItem* item);

    static constexpr int32_t k_ownMenu = 0x7fffffff;

    float specular;
    float specDepth;
    float ambient;
    float diffuse;
    float reflection;
    int32_t baseShape;
    int32_t capStyle;
    float radius;
    float bevel;
    float extrusion;
    float extent1;
    float extent2;
    uint8_t parentBounds;
    float anisotropyDensity;
    float anisotropyHeight;

    // Prepared values.
    QV_Colour diffuseColour;
    QV_Colour specularColour;
    QV_Colour ambientColour;
    QV_Colour reflectionColour;
    QV_Point3 centre;
    float k;
    QV_Point3 boxMin;
    QV_Point3 boxMax;
    float bevelWidth;

private:
    // What the picture depends on besides the classes' code: the context's
    // size and origin, this solid's shape and shading, each light's place,
    // strength and colour, each other primitive's shape. False for classes
    // derived from these, whose drawing the values may not describe.
    bool sceneKey(QV_Context* context, const QV_LightList& lights, const QV_PrimitiveList& primitives,
                  std::vector<float>& key) const;
    void appendShape(std::vector<float>& key) const;
    // The pixels a straight-down ray can hit, [x0, x1) x [y0, y1).
    void footprint(const QV_Context* context, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const;
    // The last picture (0 where no ray hit) and the scene it shows.
    std::vector<float> renderKey;
    std::vector<uint32_t> renderedPixels;
};
