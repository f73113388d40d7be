#include "render/QV_Context.h"

// Bodies follow.
int32_t QV_Context::fillPolygonWith(const QV_Point*, int32_t, QV_Colour*) { return 0; }
void QV_Context::drawPolylineWith(const QV_Point*, int32_t, float, bool, QV_Colour*) {}
void QV_Context::drawPolyline(const QV_Point*, int32_t, float, bool) {}
int32_t QV_Context::fillPolygon(const QV_Point*, int32_t, QV_PixelCallback*) { return 0; }
int32_t QV_Context::fillPolygonSpans(const QV_Point*, int32_t, QV_PixelCallback*) { return 0; }
int32_t QV_Context::fillPolygonSpansPresorted(const QV_Point*, int32_t, QV_PixelCallback*) { return 0; }
void QV_Context::frameRect(const QV_Rect&, float) {}
void QV_Context::strokeCircle(QV_Point, float, float) {}
