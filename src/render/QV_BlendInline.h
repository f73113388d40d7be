// Per-pixel blending on raw premultiplied pixels (red in the low byte), for
// the compositing, fill and filter loops. Two channels are worked in one
// 32-bit word (16-bit lanes); every lane stays below 65536, so the results are
// those of the byte-by-byte integer formulas.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/QV_BlendMode.h"

namespace qv_blend {

inline int32_t channel(uint32_t pixel, int shift) { return static_cast<int32_t>((pixel >> shift) & 0xff); }

inline uint32_t byteAt(int32_t value, int shift)
{
    // Results are stored in one byte, as the integer formulas give them.
    return (static_cast<uint32_t>(value) & 0xffu) << shift;
}

// d' = s + ((d * (255 - sa) + 255) >> 8) on all four bytes.
inline uint32_t normal(uint32_t d, uint32_t s)
{
    const uint32_t sa = s >> 24;
    if (sa == 255) return s;
    if (s == 0) return d;
    const uint32_t k = 255 - sa;
    uint32_t rb = (((d & 0x00ff00ffu) * k + 0x00ff00ffu) >> 8) & 0x00ff00ffu;
    uint32_t ga = ((((d >> 8) & 0x00ff00ffu) * k + 0x00ff00ffu) >> 8) & 0x00ff00ffu;
    rb += s & 0x00ff00ffu;
    ga += (s >> 8) & 0x00ff00ffu;
    return (rb & 0x00ff00ffu) | ((ga & 0x00ff00ffu) << 8);
}

// normal() over a row of n pixels, d[i] = normal(d[i], s[i]), four at a time
// in 16-bit vector lanes: (byte * (255 - sa) + 255) >> 8 stays below 65536
// in each lane, so the bytes are those of the word-wise form. Four opaque
// source pixels are stored as they are, four transparent ones leave the
// destination alone (the formula gives exactly that too).
inline void normalRow(uint32_t* d, const uint32_t* s, int32_t n)
{
    typedef uint32_t Words __attribute__((vector_size(16)));
    typedef uint16_t Halves __attribute__((vector_size(16)));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t pairs[2];
        std::memcpy(pairs, s + i, sizeof pairs);
        constexpr uint64_t opaque = 0xff000000ff000000u;
        if ((pairs[0] & pairs[1] & opaque) == opaque) {
            std::memcpy(d + i, pairs, sizeof pairs);
            continue;
        }
        if ((pairs[0] | pairs[1]) == 0) continue;
        Words src, dst;
        std::memcpy(&src, s + i, sizeof src);
        const Words alpha = src >> 24;
        std::memcpy(&dst, d + i, sizeof dst);
        const Words k = 255 - alpha;
        const Halves k16 = reinterpret_cast<Halves>(k | (k << 16));
        const Words low = {0x00ff00ffu, 0x00ff00ffu, 0x00ff00ffu, 0x00ff00ffu};
        const Halves round = reinterpret_cast<Halves>(low);
        Halves rb = reinterpret_cast<Halves>(dst & low);
        Halves ga = reinterpret_cast<Halves>((dst >> 8) & low);
        rb = ((rb * k16 + round) >> 8) + reinterpret_cast<Halves>(src & low);
        ga = ((ga * k16 + round) >> 8) + reinterpret_cast<Halves>((src >> 8) & low);
        const Words out = (reinterpret_cast<Words>(rb) & low) | ((reinterpret_cast<Words>(ga) & low) << 8);
        std::memcpy(d + i, &out, sizeof out);
    }
    for (; i < n; ++i) d[i] = normal(d[i], s[i]);
}

// d[0 .. n) = s, four pixels to a store (a plain loop stays one store per
// pixel at the optimisation level of the drawing code).
inline void fillRow(uint32_t* d, uint32_t s, int32_t n)
{
    typedef uint32_t Words __attribute__((vector_size(16)));
    const Words four = {s, s, s, s};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) std::memcpy(d + i, &four, sizeof four);
    for (; i < n; ++i) d[i] = s;
}

// Sum over four pixels of (channel * weight + 255) >> 8, added in 8 bits.
// Weights are at most 254, so every lane stays below 65536.
inline uint32_t weighted4(uint32_t p0, uint32_t w0, uint32_t p1, uint32_t w1, uint32_t p2, uint32_t w2, uint32_t p3,
                          uint32_t w3)
{
    auto term = [](uint32_t p, uint32_t w, uint32_t& rb, uint32_t& ga) {
        rb += (((p & 0x00ff00ffu) * w + 0x00ff00ffu) >> 8) & 0x00ff00ffu;
        ga += ((((p >> 8) & 0x00ff00ffu) * w + 0x00ff00ffu) >> 8) & 0x00ff00ffu;
    };
    // A zero weight or a transparent pixel adds (0 + 255) >> 8 = 0: skipped.
    // At whole scales half the weights are zero.
    uint32_t rb = 0, ga = 0;
    if (w0 && p0) term(p0, w0, rb, ga);
    if (w1 && p1) term(p1, w1, rb, ga);
    if (w2 && p2) term(p2, w2, rb, ga);
    if (w3 && p3) term(p3, w3, rb, ga);
    return (rb & 0x00ff00ffu) | ((ga & 0x00ff00ffu) << 8);
}

inline int32_t commonAlpha(int32_t sa, int32_t da) { return sa + da - ((sa * da + 255) >> 8); }

template <int32_t Mode>
inline int32_t separable(int32_t s, int32_t sa, int32_t d, int32_t da)
{
    if constexpr (Mode == QV_BLEND_MULTIPLY)
        return ((255 - da + d) * s + (255 - sa) * d + 255) >> 8;
    else if constexpr (Mode == QV_BLEND_OVERLAY) {
        if (2 * d < da) return (d * (255 - sa) + (2 * d + 255 - da) * s) >> 8;
        return (d * (255 - sa) + da * sa + s * (255 - da) + (2 * d - 2 * da) * (sa - s) + 255) >> 8;
    } else if constexpr (Mode == QV_BLEND_DARKEN)
        return (std::min(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    else if constexpr (Mode == QV_BLEND_LIGHTEN)
        return (std::max(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    else if constexpr (Mode == QV_BLEND_COLOURDODGE) {
        const int32_t denominator = 255 - (s * 256) / sa;
        // A denominator of 0 or less (source colour at or above its alpha)
        // takes the saturated branch instead of dividing by it.
        if (d * sa + s * da < da * sa && denominator > 0)
            return (d * sa) / denominator + ((d * (255 - sa) + s * (255 - da) + 255) >> 8);
        return (d * (255 - sa) + s * (255 - da) + da * sa + 255) >> 8;
    } else if constexpr (Mode == QV_BLEND_COLOURBURN) {
        const int32_t m = d * sa + s * da;
        const int32_t n = d * (255 - sa) + s * (255 - da);
        // s = 0 with d above da (straight-alpha pixels share the buffer)
        // would divide by zero: it takes the other branch.
        if (da * sa < m && s != 0) return (n + (m - da * sa) * sa / s + 255) >> 8;
        return n >> 8;
    } else // difference
        return d + s - ((std::min(s * da, d * sa) * 2 + 255) >> 8);
}

template <int32_t Mode>
inline void blend(uint32_t* destination, uint32_t s)
{
    const uint32_t d = *destination;
    if constexpr (Mode == QV_BLEND_SELECTED || Mode == QV_BLEND_NORMAL)
        *destination = normal(d, s);
    else if constexpr (Mode == QV_BLEND_SCREEN) {
        if ((s >> 24) == 0) return;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int32_t sc = channel(s, shift), dc = channel(d, shift);
            out |= byteAt(dc + sc - ((dc * sc + 255) >> 8), shift);
        }
        *destination = out;
    } else if constexpr (Mode == QV_BLEND_COLOUR) {
        const int32_t sa = channel(s, 24), da = channel(d, 24);
        if (sa == 0) return;
        // The destination's luminance r + 2g + b (0..1020) scaled to 0..255,
        // plus the uncovered part 255 - da: an opaque white destination and
        // an empty one pass the source colour through, black gives black. For
        // premultiplied pixels the sum stays within 255.
        const int32_t luminance = channel(d, 0) + 2 * channel(d, 8) + channel(d, 16);
        const int32_t f = std::min(255, (luminance >> 2) + 255 - da);
        uint32_t out = byteAt(commonAlpha(sa, da), 24);
        for (int shift = 0; shift < 24; shift += 8) out |= byteAt((channel(s, shift) * f) >> 8, shift);
        *destination = out;
    } else if constexpr (Mode >= QV_BLEND_MULTIPLY && Mode <= QV_BLEND_DIFFERENCE) {
        const int32_t sa = channel(s, 24), da = channel(d, 24);
        if (sa == 0) return;
        *destination = byteAt(commonAlpha(sa, da), 24) |
                       byteAt(separable<Mode>(channel(s, 0), sa, channel(d, 0), da), 0) |
                       byteAt(separable<Mode>(channel(s, 8), sa, channel(d, 8), da), 8) |
                       byteAt(separable<Mode>(channel(s, 16), sa, channel(d, 16), da), 16);
    }
    // codes above 10 leave the destination
}

// Calls f.template operator()<Mode>() with the mode as a constant, so loops
// over many pixels choose their formula once.
template <class F>
inline void withMode(int32_t mode, F&& f)
{
    switch (mode) {
    case 0:
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    case 4: f.template operator()<4>(); break;
    case 5: f.template operator()<5>(); break;
    case 6: f.template operator()<6>(); break;
    case 7: f.template operator()<7>(); break;
    case 8: f.template operator()<8>(); break;
    case 9: f.template operator()<9>(); break;
    case 10: f.template operator()<10>(); break;
    default: break; // nothing changes
    }
}

} // namespace qv_blend
