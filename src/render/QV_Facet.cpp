/*
 * Builds a cone as a fan of triangles and draws it smooth-shaded, in grey, into a context's
 * pixels. The cone constructor lays out the rim, gives each triangle its face normal and averages
 * those into vertex normals. renderShadedCone asks the cone for the triangle under each pixel,
 * blends that triangle's vertex normals by the pixel's barycentric weights and lights the result
 * from one fixed direction. Triangles point into the cone's own arrays, so they are valid only
 * while the cone lives.
 */
#include "render/QV_Facet.h"

#include <algorithm>
#include <numbers>

#include "render/QV_Context.h"

void facet::computeNormal()
{
    if (vertexCount() < 3) return;
    QV_Point3* const* t = vertices();
    normal = normalize(cross(*t[1] - *t[2], *t[0] - *t[1]));
}

bool triangle::contains(float x, float y) const
{
    const QV_Point3 &t0 = *v[0], &t1 = *v[1], &t2 = *v[2];
    // Each s is twice the signed area of one edge and the point, so its sign tells on which side
    // of that edge the point lies.
    const float s01 = (t1.y - y) * t0.x + (y - t0.y) * t1.x + (t0.y - t1.y) * x;
    const float s12 = (t2.y - y) * t1.x + (y - t1.y) * t2.x + (t1.y - t2.y) * x;
    const float s20 = (t0.y - y) * t2.x + (y - t2.y) * t0.x + (t2.y - t0.y) * x;
    const bool a = s01 >= 0.0f, b = s12 >= 0.0f, c = s20 >= 0.0f;
    // Both windings: an edge (s = 0) counts as either sign.
    const bool allPositive = a && b && c;
    const bool allNegative = s01 <= 0.0f && s12 <= 0.0f && s20 <= 0.0f;
    return allPositive || allNegative;
}

cone::cone(QV_Point3 apexPoint, float r, float h) : apex(apexPoint), rim{}, normals{}, radius(r), height(h)
{
    // 18 steps of 5 degrees per quarter turn, each giving the point of all
    // four quarters.
    constexpr int32_t quarter = k_rimPoints / 4;
    for (int32_t s = 0; s < quarter; ++s)
        for (int32_t q = 0; q < 4; ++q) {
            // Index s + 18q gets 5(s + 18q) degrees, so rim[i] always lies at 5i degrees: s = 3, q
            // = 2 fills rim[39] at 195 degrees.
            const double angle = (5.0 * s + 90.0 * q) * std::numbers::pi / 180.0;
            rim[s + q * quarter] = {apex.x + r * static_cast<float>(std::cos(angle)),
                                    apex.y + r * static_cast<float>(std::sin(angle)), apex.z - h};
        }
    QV_Point3* apexNormal = &normals[k_rimPoints];
    for (int32_t k = 0; k < k_rimPoints; ++k) {
        // The last triangle wraps round, joining rim[71] to rim[0].
        const int32_t next = (k + 1) % k_rimPoints;
        triangle& t = triangles[k];
        t.v[0] = &apex;
        t.v[1] = &rim[k];
        t.v[2] = &rim[next];
        t.n[0] = apexNormal;
        t.n[1] = &normals[k];
        t.n[2] = &normals[next];
        t.computeNormal();
    }
    // Each vertex normal sums the face normals that share it (all 72 at the apex, triangles k − 1
    // and k at rim point k); normalizing then averages their directions.
    for (const triangle& t : triangles)
        for (QV_Point3* n : t.n) *n = *n + t.normal;
    for (QV_Point3& n : normals) n = normalize(n);
}

const facet* cone::facetAt(float x, float y) const
{
    const float dx = x - apex.x, dy = y - apex.y;
    // Points beyond the rim circle skip the search; a point on an edge shared by two triangles
    // gets the lower-index one.
    if (std::sqrt(dx * dx + dy * dy) > radius) return nullptr;
    for (const triangle& t : triangles)
        if (t.contains(x, y)) return &t;
    return nullptr;
}

float distanceToLine(QV_Point3 q, QV_Point3 a, QV_Point3 b, QV_Point3* foot)
{
    const QV_Point3 ab = b - a;
    const float l2 = dot(ab, ab);
    // q = (1, 1, 0), a at the origin and b = (2, 0, 0) give t = 0.5, foot (1, 0, 0) and distance
    // 1; t is not clamped, so the foot may lie beyond a or b.
    const float t = l2 > 0.0f ? dot(q - a, ab) / l2 : 0.0f;
    const QV_Point3 f = a + ab * t;
    if (foot) *foot = f;
    return length(q - f);
}

namespace {

// Distances in the screen plane of a vertex and of the pixel from the line
// through two other vertices; -1 for both when those two nearly coincide.
void lineDistances(QV_Point3 vertex, QV_Point3 a, QV_Point3 b, QV_Point3 pixel, float* dVertex, float* dPixel)
{
    a.z = b.z = vertex.z = pixel.z = 0.0f;
    if (length(b - a) < 0.001f) {
        *dVertex = *dPixel = -1.0f;
        return;
    }
    *dVertex = distanceToLine(vertex, a, b);
    *dPixel = distanceToLine(pixel, a, b);
}

} // namespace

void renderShadedCone(QV_Context* context, float radiusFraction, float heightFraction)
{
    if (!context || !context->getPixels()) return;
    const int32_t w = context->getWidth(), hgt = context->getHeight();
    const float H = heightFraction * 100.0f;
    // The apex sits over the context's centre at z = H with the rim at z = 0, so heightFraction
    // 0.5 makes a cone 50 high.
    const cone shape({static_cast<float>(w) / 2.0f, static_cast<float>(hgt) / 2.0f, H}, radiusFraction * 99.0f + 1.0f,
                     H);
    const float r3 = 1.0f / std::sqrt(3.0f);
    const QV_Point3 light{r3, r3, -r3};
    for (int32_t y = 0; y < hgt - 1; ++y)
        for (int32_t x = 0; x < w - 1; ++x) {
            const facet* f = shape.facetAt(static_cast<float>(x), static_cast<float>(y));
            if (!f) continue;
            QV_Point3* const* v = f->vertices();
            QV_Point3* const* n = f->vertexNormals();
            const QV_Point3 p{static_cast<float>(x), static_cast<float>(y), 0.0f};
            float d[3], pd[3];
            lineDistances(*v[0], *v[1], *v[2], p, &d[0], &pd[0]);
            lineDistances(*v[1], *v[0], *v[2], p, &d[1], &pd[1]);
            lineDistances(*v[2], *v[0], *v[1], p, &d[2], &pd[2]);
            QV_Point3 N{0.0f, 0.0f, 0.0f};
            for (int32_t i = 0; i < 3; ++i) {
                // The pixel's distance from the edge opposite vertex i, over the vertex's own, is
                // the pixel's barycentric weight for that vertex: 1 at the vertex, 0 on that edge.
                const float weight = d[i] != 0.0f ? std::fabs(pd[i] / d[i]) : 0.0f;
                N = N + *n[i] * weight;
            }
            const float intensity = std::clamp(dot(N, light), 0.0f, 1.0f);
            // Intensity 0.5 gives g = 127, written as 0xFF7F7F7F: the same byte in the three low
            // bytes and 0xFF above them.
            const uint32_t g = static_cast<uint32_t>(intensity * 255.0f);
            context->setPixel(x, y, g | (g << 8) | (g << 16) | 0xFF000000u);
        }
}
