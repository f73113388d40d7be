// A graphic that records every drawFrame call (value, angle, opacity), for
// tests of what multi-frame graphics and controls draw.
#pragma once

#include <string>
#include <vector>

#include "render/QV_Graphic.h"

class RecordingGraphic : public QV_Graphic
{
public:
    struct Call
    {
        std::string graphic; // the name of the graphic drawn
        float value;
        float angle;
        float opacity;
    };

    // All recording graphics made from one log share it.
    explicit RecordingGraphic(std::vector<Call>* log, const char* graphicName = nullptr, int32_t kind = 0)
        : QV_Graphic(nullptr, kind), calls(log)
    {
        if (graphicName) setName(graphicName);
    }

    void drawFrame(QV_Context*, const QV_Rect&, float value, float angle, float opacity, QV_Colour*,
                   QV_Colour*) override
    {
        if (calls) calls->push_back(Call{name, value, angle, opacity});
    }

    std::vector<Call>* calls;
};
