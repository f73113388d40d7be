// The whole of an open editor as its drawing context holds it, and the
// comparison of two such pictures, for the tests that check an editor draws
// the same whatever way it reached its state.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/QV_AGG_Context.h"
#include "view/QV_AGG_ViewMan.h"

namespace editortest {

struct Picture
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels; // RGBA, one row after another
};

// The editor drawn whole from a cleared context: the skin's anti-aliased
// outer edge (at 200 %) blends with what was there, which depends on how
// often it was drawn before. Empty without a context.
inline Picture drawnPicture(QV_AGG_ViewMan* vm)
{
    Picture taken;
    QV_AGG_Context* context = vm ? vm->getContext() : nullptr;
    if (!context || !context->pixels) return taken;
    std::memset(context->pixels, 0, size_t(context->stride) * size_t(context->height) * 4);
    vm->redrawAll();
    taken.width = context->width;
    taken.height = context->height;
    taken.pixels.resize(size_t(taken.width) * size_t(taken.height));
    for (int32_t y = 0; y < taken.height; ++y)
        std::memcpy(&taken.pixels[size_t(y) * size_t(taken.width)],
                    context->pixels + size_t(y) * size_t(context->stride) * 4, size_t(taken.width) * 4);
    return taken;
}

// The pixels that differ, and the box around them, for the failure message.
inline ::testing::AssertionResult samePicture(const Picture& expected, const Picture& actual)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << actual.width << " x " << actual.height << " instead of "
                                             << expected.width << " x " << expected.height;
    size_t differing = 0;
    int32_t left = expected.width, top = expected.height, right = -1, bottom = -1;
    for (int32_t y = 0; y < expected.height; ++y)
        for (int32_t x = 0; x < expected.width; ++x) {
            const size_t i = size_t(y) * size_t(expected.width) + size_t(x);
            if (expected.pixels[i] == actual.pixels[i]) continue;
            ++differing;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, within x " << left << ".." << right << ", y "
                                         << top << ".." << bottom;
}

} // namespace editortest
