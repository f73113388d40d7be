// An image graphic whose "decoding" fills a small pixel block and counts how
// often it ran; drawing and sizing load on first use, all under the image
// lock, as the window layer's image graphics do.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "render/QV_Graphic.h"
#include "render/QV_ImageLock.h"

class FakeImageGraphic : public QV_PngGraphic
{
public:
    FakeImageGraphic(const char* fileName, int32_t kind = 0) : QV_PngGraphic(nullptr, fileName, kind) {}

    bool isLoaded() override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        return !pixels.empty();
    }
    bool ensureLoaded() override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        return load();
    }
    bool load() override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        if (!pixels.empty()) return true;
        ++decodes;
        pixels.assign(16 * 8, 0xff336699u);
        return true;
    }
    float getWidth() override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        ensureLoaded();
        return 16.0f;
    }
    float getHeight() override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        ensureLoaded();
        return static_cast<float>(pixels.size() / 16);
    }
    bool getImage(QV_ImageView* out) override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        if (pixels.empty()) return QV_PngGraphic::getImage(out);
        *out = QV_ImageView{reinterpret_cast<const uint8_t*>(pixels.data()), 16, 8, 64};
        return true;
    }
    void drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        ensureLoaded();
        QV_ImageView view{};
        if (getImage(&view)) checksum += view.bits[0];
    }

    std::vector<uint32_t> pixels;
    std::atomic<int> decodes{0};
    uint64_t checksum = 0;
};
