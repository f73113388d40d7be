// "Shadow": directional highlight and shade edges plus a blurred drop shadow
// on the pixels of the parent's off-screen context (or the context drawn
// into when it has the parent's size).
#pragma once

#include <vector>

#include "controls/QV_FilterResultCache.h"
#include "render/QV_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Shadow : public QV_ViewControl
{
public:
    QV_View_Shadow(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Shadow() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    QV_Rect getPaintBounds() override;
    void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // The context's alpha, smeared along the direction of the turn (0..1 of
    // a full circle), into the work buffer.
    virtual void buildEdgeMap(QV_Context* context, float turn);
    // Four one-pole passes over the work buffer.
    virtual void blurBuffer(float coefficient, float gain);
    virtual void paintShadow(QV_Context* context, const QV_Rect& dirty);

    float angle;
    float distance;
    float blur;
    float alpha;
    uint8_t inside;
    uint8_t parentBounds;
    float highLight;
    float shade;
    float depth;
    float softness;
    int32_t width;
    int32_t height;
    uint8_t* work;
    uint8_t* mask;

private:
    void freeBuffers();
    // One running value per column for the column passes.
    float* runningValues();
    // The log lines of a run, for a reused result.
    void logSteps() const;
    std::vector<float> running;
    std::vector<uint8_t> key;
    QV_FilterResultCache result;
};
