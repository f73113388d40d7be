/*
 * Turns decibels into a gain factor through the shared fastPow2.
 */
#include "dsp/QV_FastMath.h"

namespace QV_STD {

float fastDbToGain(float dB)
{
    if (!(dB >= -120.0f)) return 0.0f;
    return fastPow2(0.16562499f * dB);
}

} // namespace QV_STD
