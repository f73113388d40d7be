/*
 * Implements the point light that the shaded primitives query. Its position is the centre of its
 * bounds shifted by the signed squares of x and y, at height z·|z|. prepareLight caches its colour
 * and softness factor before any query runs. Each query casts a ray from the light towards the
 * queried point through the context's primitives, skipping the excluded one: the hard query is all
 * or nothing, the soft one grades the light by how narrowly the nearest occluder was missed, and
 * the area one averages four offset samples. The context-taking queries collect the primitive list
 * themselves, while the ...In variants reuse a list built once per rendering.
 */
#include "controls/QV_ViewLight.h"

#include <algorithm>
#include <cmath>

#include "controls/QV_ViewPrimitive.h"
#include "core/QV_STD.h"
#include "view/QV_ViewMan.h"

namespace {
// The single colour slot handed to initControl; prepareLight reads slot 0 as the light's colour.
const char k_lightColourSlots[1][32] = {"Light"};
} // namespace

const ControlTypeInfo QV_ViewLight::typeInfo = {"ViewLight", 128, 32, 0, &QV_ViewLight::create, nullptr, 0};

// Only context primitives that are QV_ViewPrimitive instances are kept, so count can be below the
// number examined; at most the first 256 are examined, which keeps count within items, and a null
// context leaves the list empty.
QV_PrimitiveList::QV_PrimitiveList(QV_Context* context)
{
    const int32_t n = context ? std::min(context->getNumPrimitives(), 256) : 0;
    for (int32_t i = 0; i < n; ++i)
        if (auto* p = dynamic_cast<QV_ViewPrimitive*>(context->getPrimitive(i))) items[count++] = p;
}

QV_ViewControl* QV_ViewLight::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_ViewLight(viewMan, bounds);
}

QV_ViewLight::QV_ViewLight(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), x(0), y(0), z(0), brightness(1), fallOff(1), specularity(1), softness(1), size(1),
      lightColour(), softnessFactor(0.5f)
{
    char lightName[k_guiNameSize];
    QV_STD::Snprintf(lightName, sizeof(lightName), "ViewLight %d", instanceNumber);
    setName(lightName);
    creator = &QV_ViewLight::create;
    initControl(0x10000, 0, nullptr, 0, nullptr, 1, k_lightColourSlots, 0, nullptr, false);
    lightColour.setColour(1, 1, 1, 1);
}

const ControlTypeInfo* QV_ViewLight::getControlTypeInfo() const { return &typeInfo; }

bool QV_ViewLight::createMenu(const QV_Point& point, bool open)
{
    return QV_ViewPrimitive::createOwnMenu(this, point, open);
}

bool QV_ViewLight::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (QV_ViewPrimitive::swallowsMenuItem(menuValue, index, item)) return true;
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

QV_Rect QV_ViewLight::getPaintBounds()
{
    QV_ViewControl* parentControl = getParentControl();
    return parentControl ? *parentControl->getBounds() : bounds;
}

// Appends the eight light properties after the base class's descriptors; the caller's array must
// have room for both, and the returned count covers both.
int32_t QV_ViewLight::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_ViewControl::getPropertyDescriptors(list);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "x", &x, -100, 100, 0, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "y", &y, -100, 100, 0, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "z", &z, -100, 100, 0, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "brightness", &brightness, 0, 100, 1, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "fallOff", &fallOff, 0, 1, 1, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "specularity", &specularity, 0, 1, 1, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "softness", &softness, 0, 10, 1, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "size", &size, 1, 100, 1, 0.01f);
    return n;
}

// x, y and z act as signed squares: x = 3 moves the light 9 right of the bounds' centre, x = -3
// moves it 9 left, and z = 10 puts it at height 100 whatever the bounds.
QV_Point3 QV_ViewLight::getPosition() const
{
    return {bounds.x + bounds.width / 2 + std::fabs(x) * x, bounds.y + bounds.height / 2 + std::fabs(y) * y,
            std::fabs(z) * z};
}

void QV_ViewLight::prepareLight()
{
    // Colour comes from slot 0, else the view manager's "white", else opaque white; run this
    // before the queries so getColour and getSoftnessFactor are current.
    const QV_Colour* slot = numColours > 0 ? colours[0] : nullptr;
    QV_ViewMan* man = getViewManager();
    if (!slot && man) slot = man->findColour("white");
    if (slot)
        lightColour.setColour(slot->getRed(), slot->getGreen(), slot->getBlue(), slot->getAlpha());
    else
        lightColour.setColour(1, 1, 1, 1);
    // Each step of softness halves the factor: softness 0 gives 1, 1 gives 0.5, 3 gives 0.125;
    // shadeWith multiplies the specular exponent by it.
    softnessFactor = 1.0f / std::pow(2.0f, softness);
}

float QV_ViewLight::getSoftnessFactor() const { return softnessFactor; }
float QV_ViewLight::getSpecularity() const { return specularity; }
const QV_Colour* QV_ViewLight::getColour() const { return &lightColour; }

bool QV_ViewLight::lightAt(QV_Context* context, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                           QV_Point3* direction, float* intensity)
{
    return lightAtIn(QV_PrimitiveList(context), excluded, point, direction, intensity);
}

bool QV_ViewLight::lightAtHard(QV_Context* context, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                               QV_Point3* direction, float* intensity)
{
    return lightAtHardIn(QV_PrimitiveList(context), excluded, point, direction, intensity);
}

bool QV_ViewLight::lightAtHardIn(const QV_PrimitiveList& primitives, const QV_ViewPrimitive* excluded,
                                 const QV_Point3& point, QV_Point3* direction, float* intensity) const
{
    const QV_Point3 L = getPosition();
    const QV_Point3 D = normalize(point - L);
    const float g = dot(point - L, point - L);
    // Any primitive other than the excluded one that the ray hits at a smaller squared distance
    // than the point shadows it, and then direction and intensity are left untouched.
    for (int32_t i = 0; i < primitives.count; ++i) {
        QV_ViewPrimitive* p = primitives.items[i];
        if (p == excluded) continue;
        QV_Point3 hit{0, 0, 0};
        float v = 0;
        if (p->intersect(L, D, nullptr, &hit, &v, false) && dot(hit - L, hit - L) < g) return false;
    }
    if (direction) *direction = D;
    if (intensity) *intensity = brightness;
    return true;
}

bool QV_ViewLight::lightAtIn(const QV_PrimitiveList& primitives, const QV_ViewPrimitive* excluded,
                             const QV_Point3& point, QV_Point3* direction, float* intensity) const
{
    // Only size exactly 1 takes the hard path; any other size, smaller or larger, grades the light
    // instead.
    if (size == 1.0f) return lightAtHardIn(primitives, excluded, point, direction, intensity);
    const QV_Point3 L = getPosition();
    const QV_Point3 D = normalize(point - L);
    const float g = dot(point - L, point - L);
    // m keeps the smallest signed miss distance among occluders lying before the point and l their
    // squared distance from the light; 1000 with l = g stands for no such occluder.
    float m = 1000.0f, l = g;
    for (int32_t i = 0; i < primitives.count; ++i) {
        QV_ViewPrimitive* p = primitives.items[i];
        if (p == excluded) continue;
        QV_Point3 hit{0, 0, 0};
        float v = 0;
        // The return value is ignored: a ray that misses still reports through v how far it passed
        // from the shape, which is what grades the shadow edge.
        p->intersect(L, D, nullptr, &hit, &v, false);
        const float t = dot(hit - L, hit - L);
        if (g > t && v < m) {
            m = v;
            l = t;
        }
    }
    // Size 2, a ray missing by 0.5 and an occluder halfway (g/l = 4 in squared distances) give s =
    // 0.5 / 4 × 4 = 0.5, so the intensity is 0.75 × brightness; with no occluder s = 1000 / size²
    // usually clamps to 1.
    float s = l > 0.0f ? m / (size * size) * (g / l) : 1.0f;
    if (!std::isfinite(s)) s = s < 0 ? -1.0f : 1.0f;
    s = std::clamp(s, -1.0f, 1.0f);
    // s from -1 to 1 maps to 0 to brightness, so a ray passing deep enough inside an occluder
    // gives zero and the query reports no light.
    const float result = brightness * 0.5f * (s + 1.0f);
    if (direction) *direction = D;
    if (intensity) *intensity = result;
    return result != 0.0f;
}

bool QV_ViewLight::lightAtArea(QV_Context* context, const QV_ViewPrimitive* excluded, const QV_Point3& point,
                               QV_Point3* direction, float* intensity)
{
    const QV_PrimitiveList primitives(context);
    const QV_Point3 L = getPosition();
    // The four samples sit at the corners of a square around the light at its height, size² off in
    // x and y: size 2 puts them 4 units off in each axis.
    const float spread = size * size;
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    QV_Point3 sum{0, 0, 0};
    float total = 0;
    for (const auto& c : corners) {
        const QV_Point3 S{L.x + spread * c[0], L.y + spread * c[1], L.z};
        const QV_Point3 Ds = normalize(point - S);
        const float reach = dot(point - S, point - S);
        bool counts = true;
        for (int32_t i = 0; i < primitives.count && counts; ++i) {
            QV_ViewPrimitive* p = primitives.items[i];
            if (p == excluded) continue;
            QV_Point3 hit{0, 0, 0};
            float v = 0;
            if (p->intersect(L, Ds, nullptr, &hit, &v, false) && dot(hit - S, hit - S) < reach) counts = false;
        }
        // Each clear sample adds its direction and a full brightness: three clear samples give the
        // normalized sum of their directions and intensity 0.75 × brightness, and none reports no
        // light with outputs untouched.
        if (!counts) continue;
        sum = sum + Ds;
        total += brightness;
    }
    if (total == 0.0f) return false;
    if (direction) *direction = normalize(sum);
    if (intensity) *intensity = total * 0.25f;
    return true;
}
