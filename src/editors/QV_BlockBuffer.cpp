/*
 * take grows the buffer to the larger of the block size and the parameter's capacity, then copies
 * that capacity. wrap later overwrites only the first blockSize bytes and keeps the carried tail.
 */
#include "editors/QV_BlockBuffer.h"

#include <algorithm>
#include <cstring>

#include "module/params_Info.h"

namespace {

constexpr size_t k_largestCarried = size_t(1) << 20;

} // namespace

size_t QV_BlockBuffer::capacityOf(const params_Info* parameter)
{
    // The negated test also sends a NaN maximum to 0.
    if (!parameter || !(parameter->maxValue > 0.0f)) return 0;
    if (parameter->maxValue >= static_cast<float>(k_largestCarried)) return k_largestCarried;
    return static_cast<size_t>(parameter->maxValue);
}

size_t QV_BlockBuffer::take(const params_Info* parameter, const void* value)
{
    if (!value || isOwn(value)) return 0;
    const size_t capacity = capacityOf(parameter);
    bytes.resize(std::max(blockSize, capacity));
    std::memcpy(bytes.data(), value, capacity);
    return std::min(capacity, blockSize);
}

const void* QV_BlockBuffer::wrap(const void* block)
{
    std::memcpy(bytes.data(), block, blockSize);
    return bytes.data();
}
