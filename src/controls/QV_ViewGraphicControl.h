// "GraphicControl": a background (colour and graphic) and, centred on it, an
// image run through the context filters (blur, brightness/contrast, gamma,
// gradient or cellular noise), scaled and composited with a chosen blend
// mode. The context menu picks one of ten parameters, the wheel changes it.
#pragma once

#include "render/QV_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_ViewGraphicControl : public QV_ViewControl
{
public:
    static constexpr int32_t k_numParameters = 10;
    static constexpr int32_t k_numScaleAlgorithms = 8;
    struct Parameter
    {
        const char* name;
        float minimum;
        float maximum;
        float step;
    };
    static const Parameter k_parameters[k_numParameters];
    static const char* const k_scaleAlgorithmNames[k_numScaleAlgorithms];

    QV_ViewGraphicControl(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_ViewGraphicControl() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void boundsChanged() override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // The parameter by index (the table's order).
    float& parameter(int32_t index) { return values[index]; }

    // scale, blur, contrast, brightness, gamma, perlinAlpha, perlinBeta,
    // perlinN, WorleySeed, WorleyZoom
    float values[k_numParameters];
    int32_t selected;
    int32_t blendMode;
    int32_t scaleAlgorithm;
    QV_Context* composition; // owned
    QV_Context* image;       // owned

private:
    QV_Context* makeContext(int32_t w, int32_t h);
};
