// The smallest editor interface and view manager the editor benchmarks need:
// no engine, no window; the view manager draws into an off-screen context of
// the editor's size, as the window view manager draws into its window.
#pragma once

#include <cstdint>
#include <memory>

#include "render/QV_AGG_Context.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

class BenchInterface : public QV_View_Interface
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
};

class BenchViewMan : public QV_ViewMan
{
public:
    explicit BenchViewMan(QV_View_Interface* vi, int32_t width = 690, int32_t height = 464)
        : QV_ViewMan(vi, nullptr, nullptr), window(std::make_unique<QV_AGG_Context>(width, height))
    {}
    QV_AGG_Context* createOffscreenContext(const QV_Rect& rect) override
    {
        return new QV_AGG_Context(static_cast<int32_t>(rect.width), static_cast<int32_t>(rect.height));
    }
    QV_AGG_Context* getContext() override { return window.get(); }

private:
    std::unique_ptr<QV_AGG_Context> window;
};
