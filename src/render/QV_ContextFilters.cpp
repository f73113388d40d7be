#include "render/QV_Context.h"

void QV_Context::multiplyAlpha(float) {}
void QV_Context::maskWith(QV_Context*, float, bool) {}
void QV_Context::alphaToGrey(QV_Context*) {}
void QV_Context::toGrey() {}
void QV_Context::alphaFromRed() {}
void QV_Context::smooth(float, float, float, float) {}
void QV_Context::smoothGraded(float, float, float, float, float, float, float, float) {}
void QV_Context::blur(float, float) {}
void QV_Context::adjustBrightnessContrast(float, float) {}
void QV_Context::applyGamma(float) {}
void QV_Context::gaussianBlur(float) {}
void QV_Context::sharpen(float) {}
void QV_Context::addNoise(float, float) {}
void QV_Context::addRandomNoise(float) {}
void QV_Context::tint(float, float) {}
void QV_Context::adjustHsv(float, float, float) {}
