/*
 * Implements a ray-traced solid drawn into an offscreen context: a sphere, a vertical cylinder or
 * an extruded box, chosen by baseShape. preparePrimitive turns the bounds and properties into
 * cached geometry (centre, box corners, bevel width, specular exponent) that intersection and
 * shading read, and those values stay stale until it runs again. render casts one ray straight
 * down from z 1000 for each pixel of the shape's footprint. It shades each hit with ambient,
 * Lambert diffuse and Blinn-style specular terms from the context's lights, and caches the pixels
 * under a key of every value they depend on, replaying them when the key repeats. Lights reach the
 * other primitives through intersect to test for shadows, and renderSphere is a separate
 * 2×2-sampled sphere blended over existing pixels.
 */
#include "controls/QV_ViewPrimitive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "controls/QV_ViewLight.h"
#include "core/QV_STD.h"
#include "view/QV_ViewMan.h"

namespace {

// The slot order fixes the indices preparePrimitive reads: 0 diffuse, 1 specular, 2 ambient, 3
// reflection.
const char k_primitiveColourSlots[4][32] = {"Diffuse", "Specular", "Ambient", "Reflection"};
const char k_primitiveGraphicSlots[2][32] = {"Shape", "ReflectionMap"};
const QV_PortDefinition k_primitivePorts[1] = {{0, "Value", 0, nullptr}};

// Height the render rays start from; since they only travel downward, geometry above it is never
// hit.
constexpr float k_eyeZ = 1000.0f;


// A null source gives opaque white, so callers need not check for an empty colour slot.
void copyColour(QV_Colour& to, const QV_Colour* from)
{
    if (from)
        to.setColour(from->getRed(), from->getGreen(), from->getBlue(), from->getAlpha());
    else
        to.setColour(1, 1, 1, 1);
}

// A value that is not finite counts as 0; then limited to 0..1.
float unitChannel(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Exact comparison: only the render's own down vector takes the fast paths, and any tilted ray,
// however slight, uses the general intersection.
bool isStraightDown(const QV_Point3& d) { return d.x == 0.0f && d.y == 0.0f && d.z == -1.0f; }

// Indexes a point by axis (0 x, 1 y, anything else z), so the box code can loop over the three
// axes.
float axis(const QV_Point3& p, int32_t a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

} // namespace

// At most the first 32 context lights are examined and only QV_ViewLight instances kept, which
// keeps count within items and within renderSphere's 32-entry arrays.
QV_LightList::QV_LightList(QV_Context* context)
{
    const int32_t n = context ? std::min(context->getNumLights(), 32) : 0;
    for (int32_t i = 0; i < n; ++i)
        if (auto* l = dynamic_cast<QV_ViewLight*>(context->getLight(i))) items[count++] = l;
}

const ControlTypeInfo QV_ViewPrimitive::typeInfo = {"ViewPrimitive",           128,     32, 23 << 8,
                                                    &QV_ViewPrimitive::create, nullptr, 0};

QV_ViewControl* QV_ViewPrimitive::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_ViewPrimitive(viewMan, bounds);
}

QV_ViewPrimitive::QV_ViewPrimitive(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), specular(5), specDepth(0.3f), ambient(0.1f), diffuse(0.6f), reflection(0.1f),
      baseShape(1), capStyle(2), radius(0.5f), bevel(0), extrusion(10), extent1(0.5f), extent2(0.4f), parentBounds(0),
      anisotropyDensity(0.01f), anisotropyHeight(2), centre{0, 0, 0}, k(0), boxMin{0, 0, 0}, boxMax{0, 0, 0},
      bevelWidth(0)
{
    char primitiveName[k_guiNameSize];
    QV_STD::Snprintf(primitiveName, sizeof(primitiveName), "ViewPrimitive %d", instanceNumber);
    setName(primitiveName);
    creator = &QV_ViewPrimitive::create;
    initControl(0x10000, 1, k_primitivePorts, 0, nullptr, 4, k_primitiveColourSlots, 2, k_primitiveGraphicSlots, false);
    // Usable before the first registration with a context.
    preparePrimitive();
}

const ControlTypeInfo* QV_ViewPrimitive::getControlTypeInfo() const { return &typeInfo; }

// The wheel does nothing on a primitive.
void QV_ViewPrimitive::mouseWheel(int32_t, int32_t) {}

// With open, a menu is begun with the control's name as item 0, the base class adds its items
// without opening a menu of its own, and the popup is shown; without open only the base items are
// added to the menu being built. QV_ViewLight shares this.
bool QV_ViewPrimitive::createOwnMenu(QV_ViewControl* control, const QV_Point& point, bool open)
{
    QV_ViewMan* vm = control->getViewManager();
    if (open && vm) {
        vm->beginMenu(control, point, k_ownMenu);
        vm->addMenuItem(0, 0, control->getName(), nullptr, 0, nullptr);
    }
    const bool added = control->QV_ViewControl::createMenu(point, false);
    if (open && vm) return vm->showPopupMenu();
    return added;
}

// Index 0 is the name title from createOwnMenu and does nothing. Otherwise only ids with 5 in the
// low 16 bits are consumed, when chosen from this menu or from menu 0 with an upper half of at
// least 50: (50 << 16) | 5 from menu 0 is consumed, (49 << 16) | 5 is passed on.
bool QV_ViewPrimitive::swallowsMenuItem(int32_t menuValue, int32_t index, const QV_MenuItem* item)
{
    if (index == 0) return true;
    if (!item || (item->id & 0xffff) != 5) return false;
    return menuValue == k_ownMenu || (menuValue == 0 && (item->id >> 16) >= 50);
}

bool QV_ViewPrimitive::createMenu(const QV_Point& point, bool open) { return createOwnMenu(this, point, open); }

bool QV_ViewPrimitive::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (swallowsMenuItem(menuValue, index, item)) return true;
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// The Value port supplies no data.
void* QV_ViewPrimitive::getPortData(int32_t) { return nullptr; }

QV_Rect QV_ViewPrimitive::getPaintBounds()
{
    QV_ViewControl* parentControl = getParentControl();
    return parentControl ? *parentControl->getBounds() : bounds;
}

void QV_ViewPrimitive::draw(QV_Context* context) { render(context); }

// Appends fifteen properties after the base class's descriptors; the caller's array must have room
// for all of them.
int32_t QV_ViewPrimitive::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_ViewControl::getPropertyDescriptors(list);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "specular", &specular, 0, 100, 50, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "specDepth", &specDepth, 0, 1, 0.1f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "ambient", &ambient, 0, 1, 0.8f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "diffuse", &diffuse, 0, 1, 0.1f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "reflection", &reflection, 0, 1, 0, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_INT, "baseShape", &baseShape, 0, 3, 0, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_INT, "capStyle", &capStyle, 0, 2, 0, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "radius", &radius, 0.2f, 10, 1, 0.1f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "bevel", &bevel, 0, 1, 0.1f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "extrusion", &extrusion, 0, 100, 10, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "extent1", &extent1, 0.1f, 1, 0.5f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "extent2", &extent2, 0.1f, 1, 0.4f, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "parent bounds", &parentBounds, 0, 1, 1, 1);
    // The range reaches down to the constructor's 0.01, so that values read
    // back (clamped to the range) keep what a new primitive writes.
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "anisotropy_density", &anisotropyDensity, 0.01f, 4, 1, 0.01f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "anisotropy_height", &anisotropyHeight, 0, 2, 1, 0.01f);
    return n;
}

// Recomputes the cached state that intersect, shadeWith and sceneKey read; until it runs again
// after bounds or properties change, rays see the old geometry.
void QV_ViewPrimitive::preparePrimitive()
{
    QV_ViewMan* vm = getViewManager();
    const QV_Colour* d = numColours > 0 ? colours[0] : nullptr;
    if (!d && vm) d = vm->findColour("white");
    copyColour(diffuseColour, d);
    const QV_Colour* fallbacks[3] = {numColours > 1 ? colours[1] : nullptr, numColours > 2 ? colours[2] : nullptr,
                                     numColours > 3 ? colours[3] : nullptr};
    // Specular, ambient and reflection copy their slot when it exists and the diffuse colour
    // otherwise, so a primitive with only a diffuse colour shades in that colour throughout.
    copyColour(specularColour, fallbacks[0] ? fallbacks[0] : &diffuseColour);
    copyColour(ambientColour, fallbacks[1] ? fallbacks[1] : &diffuseColour);
    copyColour(reflectionColour, fallbacks[2] ? fallbacks[2] : &diffuseColour);
    // The solid stands on z = 0 and reaches up to z = extrusion, centred on the bounds in x and y.
    centre = {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2, extrusion};
    // The specular exponent: specular 5 gives (0.4 × 5)² = 4, specular 50 gives 400.
    k = (0.4f * specular) * (0.4f * specular);
    // extent1 and extent2 are half-sizes as fractions of width and height: bounds 100 × 60 with
    // 0.5 and 0.4 give a box 100 wide and 48 tall.
    boxMin = {centre.x - bounds.width * extent1, centre.y - bounds.height * extent2, 0};
    boxMax = {centre.x + bounds.width * extent1, centre.y + bounds.height * extent2, extrusion};
    // Bevel 1 makes the bevel band a fifth of the width.
    bevelWidth = bounds.width * 0.2f * bevel;
}

// Normal of the top surface at p for the cap style; a null normal does nothing, and styles other
// than 0 and 1 are flat.
void QV_ViewPrimitive::capNormal(QV_Point3* normal, const QV_Point3& c, const QV_Point3& p) const
{
    if (!normal) return;
    const QV_Point3 d = c - p;
    switch (capStyle) {
    case 0: {
        // Dome of radius radius × width around c: the normal takes the offset towards c and the
        // dome's height there, and outside the dome it points straight up.
        const float R = radius * bounds.width;
        const float rest = R * R - dot(d, d);
        *normal = rest >= 0 ? normalize({d.x, d.y, std::sqrt(rest)}) : QV_Point3{0, 0, 1};
        return;
    }
    case 1: {
        // At the centre (and for a zero result) the ripple's normal is
        // straight up: d / s is undefined there.
        const float s = length(d);
        if (s == 0.0f) {
            *normal = {0, 0, 1};
            return;
        }
        // The phase grows with distance from the centre: density 0.01 at s = 157 gives a ≈ 1.57, a
        // horizontal part of length about 1 and a vertical part of anisotropyHeight before
        // normalizing.
        const float a = s * anisotropyDensity;
        const QV_Point3 n{d.x / s * std::sin(a), d.y / s * std::sin(a), (std::cos(a) + 1) * anisotropyHeight};
        *normal = length(n) > 0.0f && std::isfinite(length(n)) ? normalize(n) : QV_Point3{0, 0, 1};
        return;
    }
    default: *normal = {0, 0, 1};
    }
}

bool QV_ViewPrimitive::intersectSphere(const QV_Point3& P, const QV_Point3& D, QV_Point3* normal, QV_Point3* hit,
                                       float* distance) const
{
    const float R = radius * bounds.width;
    QV_Point3 F;
    // distanceToLine gives the smallest distance m from the centre to the ray's line and the foot
    // F of that perpendicular; distance reports m − R, negative when the line passes through the
    // sphere.
    const float m = distanceToLine(centre, P, P + D, &F);
    if (distance) *distance = m - R;
    if (m > R) {
        // On a miss, hit still receives the closest point on the line.
        if (hit) *hit = F;
        return false;
    }
    // Steps back from the foot by half the chord to the near surface, taking D as a unit vector: R
    // = 10 and m = 6 put the hit 8 before F.
    const QV_Point3 H = F - D * std::sqrt(R * R - m * m);
    if (hit) *hit = H;
    if (normal) *normal = normalize(H - centre);
    return true;
}

bool QV_ViewPrimitive::intersectBox(const QV_Point3& P, const QV_Point3& D, QV_Point3* normal, QV_Point3* hit,
                                    float* distance, bool) const
{
    // Straight-down rays can only enter through the top face, so the hit is the ray's x, y at the
    // top; distance is not written on this path.
    if (isStraightDown(D)) {
        // The strict comparisons keep each P − boxMin and boxMax − P positive below, so with bevel
        // 0 (e = 0) no edge branch runs and nothing divides by zero.
        if (!(boxMin.x < P.x && P.x < boxMax.x && boxMin.y < P.y && P.y < boxMax.y)) return false;
        const QV_Point3 H{P.x, P.y, extrusion};
        if (hit) *hit = H;
        if (normal) {
            QV_Point3 N;
            capNormal(&N, centre, H);
            // In the band near an x edge, z ramps from 0 at the edge to 1 at the band's inner side
            // and the normal tilts outward: e = 10 and 2.5 from the left edge give z = 0.25, nx =
            // -0.75; the y edges set ny alike and scale z further at corners.
            const float e = bevelWidth;
            float z = N.z, nx = N.x, ny = N.y;
            if (P.x - boxMin.x < e) {
                z = (P.x - boxMin.x) / e;
                nx = z - 1;
            }
            if (boxMax.x - P.x < e) {
                z = (boxMax.x - P.x) / e;
                nx = 1 - z;
            }
            if (P.y - boxMin.y < e) {
                ny = (P.y - boxMin.y) / e - 1;
                z = z * (P.y - boxMin.y) / e;
            }
            if (boxMax.y - P.y < e) {
                ny = 1 - (boxMax.y - P.y) / e;
                z = z * (boxMax.y - P.y) / e;
            }
            *normal = z == 1.0f ? QV_Point3{nx, ny, z} : normalize({nx, ny, z});
        }
        return true;
    }
    // A general ray is treated as the segment from P to 4000 units along D.
    const QV_Point3 S = P, E = P + D * 4000.0f;
    for (int32_t a = 0; a < 3; ++a) {
        const float lo = axis(boxMin, a), hi = axis(boxMax, a);
        // Both ends beyond the same face on any axis means the segment cannot reach the box;
        // distance 100 reports a miss here, and -100 below a hit.
        if ((axis(S, a) < lo && axis(E, a) < lo) || (axis(S, a) > hi && axis(E, a) > hi)) {
            if (distance) *distance = 100;
            return false;
        }
    }
    // A start strictly inside the box counts as a hit at the start itself.
    if (boxMin.x < S.x && S.x < boxMax.x && boxMin.y < S.y && S.y < boxMax.y && boxMin.z < S.z && S.z < boxMax.z) {
        if (hit) *hit = P;
        if (distance) *distance = -100;
        return true;
    }
    // Faces are tried z, then x, then y, and on each axis only the face the segment enters
    // through: the minimum face when it moves toward larger values, whose outward normal is -1 on
    // that axis.
    static const int32_t order[3] = {2, 0, 1};
    for (int32_t a : order) {
        const bool atMinimum = axis(E, a) >= axis(S, a);
        const float plane = atMinimum ? axis(boxMin, a) : axis(boxMax, a);
        const float ds = axis(S, a) - plane, de = axis(E, a) - plane;
        // Skips planes the segment does not strictly cross, including one it lies in or only
        // touches at an end.
        if (!(ds * de < 0)) continue;
        const float t = ds / (ds - de);
        const QV_Point3 X = S + (E - S) * t;
        const int32_t b = (a + 1) % 3, c = (a + 2) % 3;
        // The crossing must lie strictly inside the face on the other two axes.
        if (!(axis(boxMin, b) < axis(X, b) && axis(X, b) < axis(boxMax, b) && axis(boxMin, c) < axis(X, c) &&
              axis(X, c) < axis(boxMax, c)))
            continue;
        if (hit) *hit = X;
        if (normal) {
            const float s = atMinimum ? -1.0f : 1.0f;
            *normal = {a == 0 ? s : 0.0f, a == 1 ? s : 0.0f, a == 2 ? s : 0.0f};
        }
        if (distance) *distance = -100;
        return true;
    }
    if (distance) *distance = 100;
    return false;
}

bool QV_ViewPrimitive::intersectCylinder(const QV_Point3& P, const QV_Point3& D, QV_Point3* normal, QV_Point3* hit,
                                         float* distance, bool) const
{
    // A vertical cylinder about the centre's x, y, from z = 0 up to centre.z: bounds 100 wide with
    // extent2 0.4 give radius 40.
    const float r = extent2 * bounds.width;
    auto across = [this](const QV_Point3& q) { return std::hypot(q.x - centre.x, q.y - centre.y); };
    bool hasTop = false;
    QV_Point3 T{0, 0, 0};
    float tTop = 0;
    // The top-plane point T exists when the ray is not nearly level (|D.z| at least 0.001) or lies
    // in the top plane itself.
    if (std::fabs(D.z) >= 0.001f) {
        tTop = (centre.z - P.z) / D.z;
        T = P + D * tTop;
        hasTop = true;
    } else if (P.z == centre.z) {
        T = P;
        hasTop = true;
    }
    // The top point's distance from the axis, worked out once.
    const float acrossTop = hasTop ? across(T) : 0.0f;
    // Straight-down rays inside the top disc hit the top, with distance negative by how far inside
    // the rim they land.
    if (isStraightDown(D) && hasTop && acrossTop < r) {
        if (hit) *hit = T;
        capNormal(normal, centre, T);
        if (distance) *distance = acrossTop - r;
        return true;
    }
    // Closest approach of the ray's line and the vertical axis.
    const QV_Point3 w0 = P - centre;
    // Closest points of the ray P + tD and the axis centre + s(0, 0, 1); det is zero for a ray
    // parallel to the axis, and then tc = 0 and sc = e pick the ray's start and the axis point
    // level with it.
    const float b = D.z, d = dot(D, w0), e = w0.z, a = dot(D, D);
    const float det = a - b * b;
    float tc = 0, sc = e;
    if (det >= 0.001f) {
        tc = (b * e - d) / det;
        sc = (a * e - b * d) / det;
    }
    const QV_Point3 onRay = P + D * tc;
    const QV_Point3 onAxis{centre.x, centre.y, centre.z + sc};
    const float B = length(onRay - onAxis);
    // distance defaults to how far the ray's line passes outside (positive) or inside (negative)
    // the side.
    if (distance) *distance = B - r;
    // Downward rays inside the top disc hit the top; when the top point lies beyond the closest
    // approach, distance is measured at the top point instead.
    if (D.z < 0 && hasTop && acrossTop < r) {
        if (hit) *hit = T;
        capNormal(normal, centre, T);
        if (distance && tTop > tc && B != r) *distance = acrossTop - r;
        return true;
    }
    // Upward rays are tested against the bottom disc at z = 0, whose normal points down.
    if (D.z > 0) {
        const float tBottom = -P.z / D.z;
        const QV_Point3 Q = P + D * tBottom;
        const float acrossBottom = across(Q);
        if (acrossBottom < r) {
            if (hit) *hit = Q;
            if (normal) *normal = {0, 0, -1};
            if (distance && tBottom > tc && B != r) *distance = acrossBottom - r;
            return true;
        }
    }
    // The side counts only when the closest approach lies between the ray's crossings of the
    // bottom and top planes (for a level ray, when P is within the height) and inside the radius;
    // the hit steps back from it by half the chord.
    bool between;
    if (std::fabs(D.z) >= 0.001f) {
        const float t0 = (0 - P.z) / D.z, t1 = (centre.z - P.z) / D.z;
        between = std::min(t0, t1) <= tc && tc <= std::max(t0, t1);
    } else {
        between = P.z >= 0 && P.z <= centre.z;
    }
    if (between && B - r < 0) {
        const QV_Point3 H = P + D * (tc - std::sqrt(r * r - B * B));
        if (hit) *hit = H;
        if (normal) *normal = normalize({H.x - centre.x, H.y - centre.y, 0});
        return true;
    }
    // Misses here report distance 10000.
    if (distance) *distance = 10000;
    return false;
}

// baseShape 1 is the cylinder, 2 the box, and 0, 3 or any other value the sphere; the flag is
// passed on but none of the three reads it.
bool QV_ViewPrimitive::intersect(const QV_Point3& origin, const QV_Point3& direction, QV_Point3* normal, QV_Point3* hit,
                                 float* distance, bool flag) const
{
    switch (baseShape) {
    case 1: return intersectCylinder(origin, direction, normal, hit, distance, flag);
    case 2: return intersectBox(origin, direction, normal, hit, distance, flag);
    default: return intersectSphere(origin, direction, normal, hit, distance);
    }
}

// Builds the light list for this one call; render builds both lists once and calls shadeWith
// instead.
void QV_ViewPrimitive::shadeIn(float* rgb, QV_Context* context, const QV_PrimitiveList& primitives, const QV_Point3& V,
                               const QV_Point3& H, const QV_Point3& N) const
{
    shadeWith(rgb, QV_LightList(context), primitives, V, H, N);
}

// Writes three unclamped channels, starting from the ambient colour scaled by ambient; render
// clamps them when packing.
void QV_ViewPrimitive::shadeWith(float* rgb, const QV_LightList& lights, const QV_PrimitiveList& primitives,
                                 const QV_Point3& V, const QV_Point3& H, const QV_Point3& N) const
{
    rgb[0] = ambient * ambientColour.getRed();
    rgb[1] = ambient * ambientColour.getGreen();
    rgb[2] = ambient * ambientColour.getBlue();
    const QV_Point3 minusN = -N;
    for (int32_t i = 0; i < lights.count; ++i) {
        QV_ViewLight* light = lights.items[i];
        QV_Point3 L;
        float I = 0;
        // The primitive excludes itself from its own shadow rays, and a light reporting no light
        // adds nothing; L points from the light toward H, so dot(L, -N) is the cosine between the
        // normal and the direction to the light.
        if (!light->lightAtIn(primitives, this, H, &L, &I)) continue;
        const QV_Colour* lc = light->getColour();
        const float Ip = I * lc->getAlpha();
        const float lrgb[3] = {lc->getRed(), lc->getGreen(), lc->getBlue()};
        // q already carries diffuse and the sum multiplies by it again: with diffuse 0.6 and light
        // straight along the normal the factor is 0.36, times diffuse alpha, Ip and both colours.
        const float q = dot(L, minusN) * diffuseColour.getAlpha() * diffuse;
        if (q > 0) {
            const float drgb[3] = {diffuseColour.getRed(), diffuseColour.getGreen(), diffuseColour.getBlue()};
            for (int32_t c = 0; c < 3; ++c) rgb[c] += q * diffuse * Ip * lrgb[c] * drgb[c];
        }
        // Half vector of the light and view directions; the exponent k × softness factor is 2 for
        // specular 5 (k = 4) and softness 1 (factor 0.5).
        const QV_Point3 Hv = normalize(L + V);
        const float s = dot(Hv, minusN);
        if (s > 0) {
            const float term =
                light->getSpecularity() * std::pow(s, k * light->getSoftnessFactor()) * Ip * specularColour.getAlpha();
            const float srgb[3] = {specularColour.getRed(), specularColour.getGreen(), specularColour.getBlue()};
            for (int32_t c = 0; c < 3; ++c) rgb[c] += term * lrgb[c] * srgb[c];
        }
    }
}

// Builds both the primitive and light lists for this single call.
void QV_ViewPrimitive::shade(float* rgb, QV_Context* context, const QV_Point3& view, const QV_Point3& hit,
                             const QV_Point3& normal) const
{
    shadeIn(rgb, context, QV_PrimitiveList(context), view, hit, normal);
}

namespace {
void appendColour(std::vector<float>& key, const QV_Colour* c)
{
    key.insert(key.end(), {c->getRed(), c->getGreen(), c->getBlue(), c->getAlpha()});
}
} // namespace

// Every value this primitive's rays depend on, its derived geometry included, for the render cache
// key.
void QV_ViewPrimitive::appendShape(std::vector<float>& key) const
{
    key.insert(key.end(), {bounds.x,
                           bounds.y,
                           bounds.width,
                           bounds.height,
                           static_cast<float>(baseShape),
                           static_cast<float>(capStyle),
                           radius,
                           extrusion,
                           extent1,
                           extent2,
                           anisotropyDensity,
                           anisotropyHeight,
                           centre.x,
                           centre.y,
                           centre.z,
                           boxMin.x,
                           boxMin.y,
                           boxMin.z,
                           boxMax.x,
                           boxMax.y,
                           boxMax.z,
                           bevelWidth});
}

bool QV_ViewPrimitive::sceneKey(QV_Context* context, const QV_LightList& lights, const QV_PrimitiveList& primitives,
                                std::vector<float>& key) const
{
    // Only the classes whose drawing these values describe completely.
    if (typeid(*this) != typeid(QV_ViewPrimitive)) return false;
    // Context size, truncated origin and shading values come first, then this primitive's shape
    // and colours, each light's position, parameters and colour, and each other primitive's shape,
    // with -1 marking this primitive's own place; a false return can leave key partly filled, and
    // render then ignores it.
    key.clear();
    key.insert(key.end(), {static_cast<float>(context->getWidth()), static_cast<float>(context->getHeight()),
                           std::trunc(context->getOriginX()), std::trunc(context->getOriginY()), ambient, diffuse, k,
                           static_cast<float>(lights.count), static_cast<float>(primitives.count)});
    appendShape(key);
    appendColour(key, &diffuseColour);
    appendColour(key, &specularColour);
    appendColour(key, &ambientColour);
    for (int32_t i = 0; i < lights.count; ++i) {
        const QV_ViewLight* l = lights.items[i];
        // A subclass light anywhere in the scene, like a subclass primitive below, disables
        // caching for this render.
        if (typeid(*l) != typeid(QV_ViewLight)) return false;
        const QV_Point3 at = l->getPosition();
        key.insert(key.end(), {at.x, at.y, at.z, l->brightness, l->size, l->getSpecularity(), l->getSoftnessFactor()});
        appendColour(key, l->getColour());
    }
    for (int32_t i = 0; i < primitives.count; ++i) {
        const QV_ViewPrimitive* p = primitives.items[i];
        if (p == this) {
            key.push_back(-1.0f);
            continue;
        }
        if (typeid(*p) != typeid(QV_ViewPrimitive)) return false;
        p->appendShape(key);
    }
    return true;
}

void QV_ViewPrimitive::footprint(const QV_Context* context, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const
{
    const int32_t w = context->getWidth(), h = context->getHeight();
    *x0 = 0;
    *y0 = 0;
    *x1 = w;
    *y1 = h;
    // The whole context stays the range unless the object is exactly QV_ViewPrimitive.
    if (typeid(*this) != typeid(QV_ViewPrimitive)) return;
    // A ray straight down can only meet the solid above its outline: the
    // box's rectangle, or the disc of the sphere or cylinder around the
    // centre. Two pixels of margin keep rounding on the safe side; the rays
    // inside still decide for themselves.
    float left, top, right, bottom;
    if (baseShape == 2) {
        left = boxMin.x;
        right = boxMax.x;
        top = boxMin.y;
        bottom = boxMax.y;
    } else {
        // Sphere and cylinder use a square around the centre whose half-side is the radius their
        // intersection uses.
        const float reach = baseShape == 1 ? extent2 * bounds.width : radius * bounds.width;
        left = centre.x - reach;
        right = centre.x + reach;
        top = centre.y - reach;
        bottom = centre.y + reach;
    }
    // Pixel = local coordinate + truncated origin, the inverse of render's x = px − ox.
    const float ox = std::trunc(context->getOriginX()), oy = std::trunc(context->getOriginY());
    left += ox;
    right += ox;
    top += oy;
    bottom += oy;
    // Non-finite or huge edges keep the whole context, which also keeps the integer conversions
    // below in range.
    if (!(std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom))) return;
    if (!(std::fabs(left) < 1e9f && std::fabs(right) < 1e9f && std::fabs(top) < 1e9f && std::fabs(bottom) < 1e9f))
        return;
    *x0 = std::clamp(static_cast<int32_t>(std::floor(left)) - 2, 0, w);
    *x1 = std::clamp(static_cast<int32_t>(std::ceil(right)) + 3, *x0, w);
    *y0 = std::clamp(static_cast<int32_t>(std::floor(top)) - 2, 0, h);
    *y1 = std::clamp(static_cast<int32_t>(std::ceil(bottom)) + 3, *y0, h);
}

void QV_ViewPrimitive::render(QV_Context* context)
{
    // Needs an offscreen context with pixel memory; otherwise nothing is drawn.
    if (!context || !context->getPixels()) {
        QV_STD::debugPrint("but not offscreen...");
        return;
    }
    const QV_PrimitiveList primitives(context);
    const QV_LightList lights(context);
    const int32_t w = context->getWidth(), h = context->getHeight();
    // The same scene as last time: its pixels again, without casting a ray.
    std::vector<float> key;
    const bool keyed = sceneKey(context, lights, primitives, key);
    // A byte-for-byte match with the last finished render's key, with a buffer of the same pixel
    // count, replays the stored pixels; zero entries were misses and leave the context's pixels as
    // they are.
    if (keyed && key.size() == renderKey.size() &&
        std::memcmp(key.data(), renderKey.data(), key.size() * sizeof(float)) == 0 &&
        renderedPixels.size() == static_cast<size_t>(w) * h) {
        for (int32_t py = 0; py < h; ++py)
            for (int32_t px = 0; px < w; ++px)
                if (const uint32_t raw = renderedPixels[static_cast<size_t>(py) * w + px])
                    context->setPixel(px, py, raw);
        return;
    }
    // Cleared before drawing so an uncached or unfinished render is never matched later; renderKey
    // is refilled only after every pixel is stored.
    renderKey.clear();
    if (keyed) renderedPixels.assign(static_cast<size_t>(w) * h, 0u); // 0: no hit (every hit is opaque)
    const float ox = std::trunc(context->getOriginX()), oy = std::trunc(context->getOriginY());
    const QV_Point3 down{0, 0, -1};
    int32_t x0, y0, x1, y1;
    footprint(context, &x0, &y0, &x1, &y1);
    for (int32_t py = y0; py < y1; ++py)
        for (int32_t px = x0; px < x1; ++px) {
            // Local scene coordinates of the pixel; the ray starts k_eyeZ above it and points
            // straight down, so boxes and cylinders can take their straight-down paths.
            const float x = static_cast<float>(px) - ox, y = static_cast<float>(py) - oy;
            QV_Point3 N{0, 0, 0};
            QV_Point3 H{x, y, 0};
            float v = 0;
            if (!intersect({x, y, k_eyeZ}, down, &N, &H, &v, false)) continue;
            float rgb[3];
            shadeWith(rgb, lights, primitives, down, H, N);
            // Red goes in the low byte, green and blue above it and full alpha on top: rgb (1,
            // 0.5, 0) gives 255, 128, 0 and raw 0xFF0080FF.
            uint32_t raw = 0xFF000000u;
            for (int32_t c = 0; c < 3; ++c)
                raw |= static_cast<uint32_t>(unitChannel(rgb[c]) * 255.0f + 0.5f) << (8 * c);
            context->setPixel(px, py, raw);
            if (keyed) renderedPixels[static_cast<size_t>(py) * w + px] = raw;
        }
    if (keyed) renderKey.swap(key);
}

void QV_ViewPrimitive::renderSphere(QV_Context* context, const QV_Point& c, float r)
{
    if (!context || !context->getPixels()) {
        QV_STD::debugPrint("but not offscreen...");
        return;
    }
    // Draws a shaded sphere of radius r centred at c, blended over the existing pixels, with no
    // shadows and none of the cached geometry.
    const QV_LightList lights(context);
    QV_Point3 dir[32];
    float power[32];
    QV_Colour colour[32];
    QV_ViewMan* vm = getViewManager();
    const QV_Colour* white = vm ? vm->findColour("white") : nullptr;
    for (int32_t i = 0; i < lights.count; ++i) {
        const QV_ViewLight* l = lights.items[i];
        // Light direction from the cubes of the light's x, y, z, relative to c in x and y; unlike
        // getPosition, the light's bounds play no part.
        dir[i] = normalize({l->x * l->x * l->x - c.x, l->y * l->y * l->y - c.y, l->z * l->z * l->z});
        const QV_Colour* lc = l->numColours > 0 && l->colours[0] ? l->colours[0] : white;
        copyColour(colour[i], lc);
        power[i] = l->brightness * colour[i].getAlpha();
        QV_STD::debugPrint("light %d %f %f %f x %f", i, dir[i].x, dir[i].y, dir[i].z, power[i]);
    }
    QV_Colour dc, sc, ac;
    // Missing slots become opaque white directly, without the view manager's white or the diffuse
    // fallback.
    copyColour(dc, numColours > 0 ? colours[0] : nullptr);
    copyColour(sc, numColours > 1 ? colours[1] : nullptr);
    copyColour(ac, numColours > 2 ? colours[2] : nullptr);
    const int32_t w = context->getWidth(), h = context->getHeight();
    // Inclusive pixel range one pixel beyond the disc, clamped to the context.
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(c.x - r - 1)));
    const int32_t x1 = std::min(w - 1, static_cast<int32_t>(std::ceil(c.x + r + 1)));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(c.y - r - 1)));
    const int32_t y1 = std::min(h - 1, static_cast<int32_t>(std::ceil(c.y + r + 1)));
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            if (std::hypot(x - c.x, y - c.y) > r + 1) continue;
            float diffuseSum[3] = {0, 0, 0}, specSum = 0;
            int32_t counted = 0;
            // Four samples per pixel at offsets 0 and 0.5 on each axis; only those within r count,
            // and counted measures coverage.
            for (int32_t kk = 0; kk < 2; ++kk)
                for (int32_t ll = 0; ll < 2; ++ll) {
                    const float sx = x + 0.5f * ll, sy = y + 0.5f * kk;
                    const float D = std::hypot(sx - c.x, sy - c.y);
                    if (D > r) continue;
                    ++counted;
                    // The normal's z is negative, so the surface faces negative z; the specular
                    // half vector combines the light direction with (0, 0, -1).
                    const QV_Point3 Ns = normalize({c.x - sx, c.y - sy, -std::sqrt(std::max(0.0f, r * r - D * D))});
                    for (int32_t i = 0; i < lights.count; ++i) {
                        const float Kd = power[i] * std::max(0.0f, dot(Ns, dir[i]));
                        diffuseSum[0] += Kd * colour[i].getRed();
                        diffuseSum[1] += Kd * colour[i].getGreen();
                        diffuseSum[2] += Kd * colour[i].getBlue();
                        const QV_Point3 Hs = normalize({dir[i].x, dir[i].y, dir[i].z - 1});
                        const float m = std::clamp(dot(Hs, Ns), 0.0f, 1.0f);
                        specSum += power[i] * std::pow(m, k);
                    }
                }
            if (!counted) continue;
            // Coverage alpha: one sample inside gives 63.75, all four give 255.
            const float a = std::min(255.0f, counted * 255.0f / 4.0f);
            const float sCol[3] = {sc.getRed(), sc.getGreen(), sc.getBlue()};
            const float dCol[3] = {dc.getRed(), dc.getGreen(), dc.getBlue()};
            const float aCol[3] = {ac.getRed(), ac.getGreen(), ac.getBlue()};
            uint32_t dst;
            context->getPixel(&dst, x, y);
            const uint32_t srcAlpha = static_cast<uint32_t>(a + 0.5f);
            uint32_t out = 0;
            for (int32_t ch = 0; ch < 4; ++ch) {
                uint32_t src = srcAlpha;
                if (ch < 3) {
                    const float v = sCol[ch] * (specDepth * specSum / counted) +
                                    dCol[ch] * (diffuse * diffuseSum[ch] / counted) + ambient * aCol[ch];
                    src = static_cast<uint32_t>(std::min(unitChannel(v), 1.0f) * a + 0.5f);
                }
                const uint32_t d = (dst >> (8 * ch)) & 0xFF;
                // Premultiplied source-over: the destination is scaled by (255 − alpha)/256,
                // rounded up, so alpha 255 replaces it entirely and alpha 64 keeps about three
                // quarters.
                out |= std::min(255u, src + ((d * (255u - srcAlpha) + 255u) >> 8)) << (8 * ch);
            }
            context->setPixel(x, y, out);
        }
}
