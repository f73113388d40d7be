// A small delay line of up to 4095 frames on a power-of-two ring of 4096
// floats. The engine keeps one per host channel so that audio passed through
// while the host bypasses the plug-in stays aligned with the processed signal.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/QV_STD.h"

class sampleDelay
{
public:
    static constexpr int32_t k_size = 4096;

    sampleDelay()
    {
        // One guard float on each side of the ring shows stray writes in a
        // memory view.
        storage = new float[k_size + 2];
        storage[0] = 1337.0f;
        storage[k_size + 1] = 1138.0f;
        buffer = storage + 1;
        std::memset(buffer, 0, sizeof(float) * k_size);
    }
    ~sampleDelay()
    {
        if (ownsBuffer) delete[] storage;
    }
    sampleDelay(const sampleDelay&) = delete;
    sampleDelay& operator=(const sampleDelay&) = delete;

    // Sets the delay; a length beyond the ring is logged and clamped.
    void set(int32_t inLen)
    {
        QV_ASSERT_MSG(inLen >= 0, "inLen >= 0");
        if (inLen < 0) inLen = 0;
        if (inLen > mask) {
            QV_STD::debugPrint("sampleDelay::set(): inLen (%d) >= mask (%d)", inLen, mask);
            length = mask;
        } else {
            length = inLen;
        }
    }

    // Writes one frame without reading (keeps the history filled).
    void feed(float x)
    {
        buffer[writeIndex & mask] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // Writes one frame and returns the frame written length + 1 frames ago.
    float process(float x)
    {
        const float y = buffer[(writeIndex + mask - length) & mask];
        buffer[writeIndex & mask] = x;
        writeIndex = (writeIndex + 1) & mask;
        return y;
    }

    int32_t getLength() const { return length; }
    bool guardsIntact() const { return storage[0] == 1337.0f && storage[k_size + 1] == 1138.0f; }

    float* buffer = nullptr;
    int32_t length = k_size - 1;
    int32_t size = k_size;
    int32_t mask = k_size - 1;
    int32_t writeIndex = 0;
    int32_t reserved = 0;
    int16_t ownsBuffer = 1;

private:
    float* storage = nullptr;
};
