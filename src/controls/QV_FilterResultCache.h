// The last result of an image effect, kept so that a redraw over the same
// pixels with the same settings copies it instead of running the effect
// again. The pixels are compared in full (not hashed), so a reused result is
// always the one the effect would make; any change of a pixel, the size or a
// setting runs the effect again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class QV_FilterResultCache
{
public:
    // When pixels (bytes long) and the settings (count bytes, compared as
    // bytes) equal those of the stored run, writes the stored result over the pixels and answers true.
    // A context without pixels (none could be made for its size) has nothing
    // to keep.
    bool reuse(uint8_t* pixels, size_t bytes, const void* settings, size_t count) const
    {
        if (!pixels || !bytes || !valid || input.size() != bytes || key.size() != count) return false;
        if (count && std::memcmp(key.data(), settings, count) != 0) return false;
        if (std::memcmp(input.data(), pixels, bytes) != 0) return false;
        std::memcpy(pixels, output.data(), bytes);
        return true;
    }
    // Before the effect runs: the pixels it starts from and its settings.
    void begin(const uint8_t* pixels, size_t bytes, const void* settings, size_t count)
    {
        valid = false;
        if (!pixels || !bytes) {
            input.clear();
            return;
        }
        const auto* first = static_cast<const uint8_t*>(settings);
        key.assign(first, first + count);
        input.resize(bytes);
        std::memcpy(input.data(), pixels, bytes);
    }
    // After the effect: what it made of them.
    void end(const uint8_t* pixels, size_t bytes)
    {
        if (!pixels || !bytes || bytes != input.size()) return;
        output.resize(bytes);
        std::memcpy(output.data(), pixels, bytes);
        valid = true;
    }
    void clear()
    {
        valid = false;
        std::vector<uint8_t>().swap(input);
        std::vector<uint8_t>().swap(output);
    }

private:
    std::vector<uint8_t> key;
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    bool valid = false;
};
