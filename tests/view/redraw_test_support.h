// Small controls and a view manager with an off-screen window context for
// the tree, redraw and idle tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/QV_AGG_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace redraw_test {

// An editor interface without engine; records the resize requests.
class PlainInterface : public QV_View_Interface
{
public:
    void nativePresetChanged(const char*) override {}
    char* getStateInfo(const char*, int32_t* size) override
    {
        if (size) *size = 0;
        return nullptr;
    }
    void setStateInfo(const char*, int32_t, const char*, PresetListItem*) override {}
    void* getWindowHandle() override { return nullptr; }
    void resizeEditor(int32_t w, int32_t h) override { resizes.emplace_back(w, h); }
    std::vector<std::pair<int32_t, int32_t>> resizes;
};

// A view manager whose window context is an off-screen context.
class OffscreenViewMan : public QV_ViewMan
{
public:
    OffscreenViewMan(QV_View_Interface* vi, int32_t w, int32_t h)
        : QV_ViewMan(vi, nullptr, nullptr), context(std::make_unique<QV_AGG_Context>(w, h))
    {}
    QV_AGG_Context* getContext() override { return context.get(); }
    std::unique_ptr<QV_AGG_Context> context;
};

// A control that fills its bounds with one colour and counts what happens to it.
class Box : public QV_ViewControl
{
public:
    Box(QV_ViewMan* vm, const QV_Rect& r, uint32_t rgba = 0xff0000ff, const char* boxName = nullptr)
        : QV_ViewControl(vm, r), colour(rgba)
    {
        if (boxName) setName(boxName);
    }
    void draw(QV_Context* c) override
    {
        ++draws;
        c->setColour(static_cast<float>((colour >> 24) & 0xff) / 255.0f,
                     static_cast<float>((colour >> 16) & 0xff) / 255.0f,
                     static_cast<float>((colour >> 8) & 0xff) / 255.0f, static_cast<float>(colour & 0xff) / 255.0f);
        c->fillRect(bounds);
    }
    void drawTopLayer(QV_Context*, const QV_Rect*) override { ++topDraws; }
    void timer() override
    {
        ++timers;
        if (onTimer) onTimer();
    }
    uint32_t colour;
    int32_t draws = 0;
    int32_t topDraws = 0;
    int32_t timers = 0;
    std::function<void()> onTimer;
};

// The editor: a 200 x 100 root pane (a container) on an off-screen context
// of the same size.
struct Editor
{
    explicit Editor(float w = 200, float h = 100) : vm(&vi, static_cast<int32_t>(w), static_cast<int32_t>(h))
    {
        root = new Box(&vm, QV_Rect{0, 0, w, h}, 0x000000ff, "root");
        root->container = true;
        vm.registerControl(root, false);
        root->setVisible(true, k_allLayers, false);
        root->setEditMode(false);
    }
    Box* add(const QV_Rect& r, QV_ViewControl* parent = nullptr, uint32_t colour = 0x00ff00ff,
             const char* boxName = nullptr)
    {
        auto* b = new Box(&vm, r, colour, boxName);
        b->setEditMode(false);
        (parent ? parent : root)->addChildControl(b, k_allLayers, false);
        return b;
    }
    // The eight dirty slots.
    std::vector<QV_Rect> slots() const
    {
        std::vector<QV_Rect> out;
        for (int32_t i = 0; i < k_numDirtySlots; ++i) out.push_back(*vm.dirtyRects[i]);
        return out;
    }
    std::vector<QV_Rect> dirty() const
    {
        std::vector<QV_Rect> out;
        for (const QV_Rect& r : slots())
            if (r.width * r.height >= 1) out.push_back(r);
        return out;
    }
    void clearDirty()
    {
        for (int32_t i = 0; i < k_numDirtySlots; ++i) *vm.dirtyRects[i] = QV_Rect{};
    }
    uint32_t pixel(int32_t x, int32_t y)
    {
        uint32_t raw = 0;
        vm.context->getPixel(&raw, x, y);
        return raw;
    }

    PlainInterface vi;
    OffscreenViewMan vm;
    Box* root;
};

} // namespace redraw_test
