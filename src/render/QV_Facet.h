// A small polygon-mesh model for smooth-shaded solids drawn into pixel
// buffers: facets with face and vertex normals, triangles that tell whether a
// screen point lies on them, and solids built from facets (the cone). Points
// are x, y in context pixels and z towards the viewer.
#pragma once

#include <cmath>
#include <cstdint>

class QV_Context;

struct QV_Point3
{
    float x;
    float y;
    float z;
};

inline QV_Point3 operator+(QV_Point3 a, QV_Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline QV_Point3 operator-(QV_Point3 a, QV_Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline QV_Point3 operator-(QV_Point3 a) { return {-a.x, -a.y, -a.z}; }
inline QV_Point3 operator*(QV_Point3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(QV_Point3 a, QV_Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline QV_Point3 cross(QV_Point3 a, QV_Point3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(QV_Point3 a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero (no division by zero).
inline QV_Point3 normalize(QV_Point3 a)
{
    const float l = length(a);
    return l > 0.0f ? a * (1.0f / l) : a;
}

// An abstract face with its face normal.
class facet
{
public:
    virtual ~facet() = default;
    virtual bool contains(float x, float y) const = 0;
    virtual int32_t vertexCount() const = 0;
    virtual QV_Point3* const* vertices() const = 0;
    virtual QV_Point3* const* vertexNormals() const = 0;

    // normalize((T1 - T2) x (T0 - T1)); fewer than three vertices change
    // nothing.
    void computeNormal();

    QV_Point3 normal{0.0f, 0.0f, 0.0f};
};

// A face of three vertices and three vertex normals, all pointing into the
// owning mesh's arrays.
class triangle : public facet
{
public:
    // Points on an edge count as inside for either winding; only x and y are
    // used.
    bool contains(float x, float y) const override;
    int32_t vertexCount() const override { return 3; }
    QV_Point3* const* vertices() const override { return v; }
    QV_Point3* const* vertexNormals() const override { return n; }

    QV_Point3* v[3] = {nullptr, nullptr, nullptr};
    QV_Point3* n[3] = {nullptr, nullptr, nullptr};
};

// The value record of a solid (no use beyond answering it).
struct QV_PrimitiveValue
{
    float v[4];
};

// An abstract solid built from facets.
class primitive
{
public:
    virtual ~primitive() = default;
    virtual QV_PrimitiveValue value() const { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
    virtual const facet* facetAt(float x, float y) const = 0;
};

// A cone whose apex looks at the viewer and whose rim lies height below it.
class cone : public primitive
{
public:
    static constexpr int32_t k_rimPoints = 72;

    cone(QV_Point3 apex, float radius, float height);
    cone(const cone&) = delete;
    cone& operator=(const cone&) = delete;

    // None beyond the radius from the apex; else the first triangle in rim
    // order that holds the point.
    const facet* facetAt(float x, float y) const override;

    QV_Point3 apex;
    QV_Point3 rim[k_rimPoints];
    QV_Point3 normals[k_rimPoints + 1]; // one per rim point, the apex's last
    triangle triangles[k_rimPoints];
    float radius;
    float height;
};

// Distance from q to the line through a and b; the foot point goes to foot
// when given. A line whose points coincide answers the distance to a.
float distanceToLine(QV_Point3 q, QV_Point3 a, QV_Point3 b, QV_Point3* foot = nullptr);

// Draws a smooth-shaded cone lit from the top left into the whole context:
// radius fraction 0..1 (1 to 100 pixels), height fraction 0..1 (0 to 100).
void renderShadedCone(QV_Context* context, float radiusFraction, float heightFraction);
