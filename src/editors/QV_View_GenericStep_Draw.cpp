// The step editor's drawing: frame, zero line, the three step styles with
// their dots, and the wave scope with its fading history.
#include <cmath>

#include "core/QV_STD.h"
#include "editors/QV_View_GenericStep.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"

void QV_View_GenericStep::draw(QV_Context* context)
{
    if (!context) return;
    // Everything drawn below is clipped to the editor's bounds.
    const QV_ClipScope clip(context, bounds);
    const QV_Rect& b = bounds;
    if (QV_Colour* background = colours[k_colBackground]) {
        context->setPaintColour(background);
        context->fillRect(b);
    }
    if (QV_Colour* border = colours[k_colBorder]) {
        context->setPaintColour(border);
        // The half-pixel offsets centre 1-pixel lines on the pixel grid.
        context->frameRect({b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f}, 1.0f);
    }
    if (graphics[0]) graphics[0]->drawFrame(context, b, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (QV_Colour* dot = colours[k_colDot]) {
        context->setPaintColour(dot);
        // The zero line runs through the vertical centre of the area inset by 2.5 on each side.
        const float y = b.y + 2.5f + (b.height - 5.0f) / 2.0f;
        context->drawLine({b.x + 2.5f, y}, {b.x + 2.5f + b.width - 5.0f, y}, 0.5f);
    }
    // The steps are drawn only when the step display is on and a Steps parameter is connected;
    // otherwise the wave scope is drawn.
    if (stepDisplay && ports[k_portSteps].parameter) {
        // An editor smaller than its margins has no room for steps.
        const QV_Rect inner = innerRect();
        if (!(inner.width > 0.0f) || !(inner.height > 0.0f)) return;
        switch (stepMode) {
        case 0: drawStaircase(context); break;
        case 1: drawLines(context); break;
        case 2: drawBars(context); break;
        // An unknown mode leaves only the frame and zero line.
        default: QV_STD::debugPrint("unknown step mode in generic Step view"); break;
        }
        return;
    }
    // drawWave uses the dot colour without checking it, so it is only called when that colour
    // exists.
    if (colours[k_colDot]) drawWave(context);
}

void QV_View_GenericStep::drawDot(QV_Context* context, int32_t step, bool barsStyle)
{
    QV_Colour* colour = colours[k_colDot];
    // In bars style, or with no selection, only the playing step gets the meter colour. With a
    // selection in the other styles, marked steps use the select-dot colour, falling back to the
    // meter colour, and the playing step is not highlighted.
    if (barsStyle || !selectionActive) {
        if (step == highlightedStep && colours[k_colMeter]) colour = colours[k_colMeter];
    } else if (marks[step]) {
        if (colours[k_colSelectDot])
            colour = colours[k_colSelectDot];
        else if (colours[k_colMeter])
            colour = colours[k_colMeter];
    }
    if (!colour) return;
    const QV_Point p = getStepPoint(step);
    context->setPaintColour(colour);
    // The dot is a 3×3 square centred on the step point with its coordinates truncated.
    const QV_Rect square{std::trunc(p.x) - 1.0f, std::trunc(p.y) - 1.0f, 3.0f, 3.0f};
    for (int32_t n = 0; n < 4; ++n) context->fillRect(square);
}

void QV_View_GenericStep::drawStaircase(QV_Context* context)
{
    const QV_Rect r = innerRect();
    // The staircase starts and ends on this centre line.
    const float yc = std::trunc(r.height) * 0.5f + r.y + 0.5f;
    if (QV_Colour* line = colours[k_colLine]) {
        context->setPaintColour(line);
        float level = yc;
        QV_Point p{};
        for (int32_t i = 0; i < numSteps; ++i) {
            p = getStepPoint(i);
            const float x = p.x + 0.5f;
            const float y = p.y + 0.5f;
            // Each step draws a riser from the previous level, then a tread stepWidth long.
            // stepWidth was refreshed by getStepPoint.
            context->drawLine({x, level}, {x, y}, 1.0f);
            context->drawLine({x + stepWidth, y}, {x, y}, 1.0f);
            level = y;
        }
        // After the last step, the outline drops back to the centre line.
        const float right = p.x + 0.5f + stepWidth;
        context->drawLine({right, level}, {right, yc}, 1.0f);
    }
    for (int32_t i = 0; i < numSteps; ++i) drawDot(context, i, false);
}

void QV_View_GenericStep::drawLines(QV_Context* context)
{
    if (QV_Colour* line = colours[k_colLine]) {
        context->setPaintColour(line);
        const QV_Point first = getStepPoint(0);
        QV_Point previous = first;
        for (int32_t i = 1; i < numSteps; ++i) {
            const QV_Point p = getStepPoint(i);
            context->drawLine({previous.x + 0.5f, previous.y + 0.5f}, {p.x + 0.5f, p.y + 0.5f}, 1.0f);
            previous = p;
        }
        // The closing segment runs one step to the right and ends at the first step's height.
        context->drawLine({previous.x + 0.5f, previous.y + 0.5f}, {previous.x + 0.5f + stepWidth, first.y + 0.5f},
                          1.0f);
    }
    for (int32_t i = 0; i < numSteps; ++i) drawDot(context, i, false);
}

void QV_View_GenericStep::drawBars(QV_Context* context)
{
    const QV_Rect r = innerRect();
    const float yc = std::trunc(r.height) * 0.5f + r.y;
    for (int32_t i = 0; i < numSteps; ++i) {
        QV_Colour* colour = colours[k_colDot];
        if (i == highlightedStep && colours[k_colMeter]) colour = colours[k_colMeter];
        if (!colour) continue;
        const QV_Point p = getStepPoint(i);
        // Bars at least 3 px wide are stepWidth - 1 wide, floored, and centred in their step. For
        // example, a stepWidth of 12 gives an 11-px bar at floor(p.x + 0.5) + 5.5. Narrower bars
        // are 1 px wide at the left edge.
        const bool wide = stepWidth >= 3.0f;
        const float width = wide ? std::floor(stepWidth - 1.0f) : 1.0f;
        const float x = wide ? std::floor(p.x + 0.5f) + width / 2.0f : p.x + 0.5f;
        context->setPaintColour(colour);
        // Each bar runs from the centre line to the step's value, offset half a pixel in the
        // direction it grows.
        if (steps[i] <= 0.0f)
            context->drawLine({x, yc - 0.5f}, {x, p.y + 0.5f}, width);
        else
            context->drawLine({x, yc + 0.5f}, {x, p.y - 0.5f}, width);
    }
    for (int32_t i = 0; i < numSteps; ++i) drawDot(context, i, true);
}

void QV_View_GenericStep::drawWave(QV_Context* context)
{
    QV_Colour* dot = colours[k_colDot];
    // The eight history entries move back one slot per draw, dropping the oldest.
    for (int32_t k = 7; k >= 1; --k) {
        historyX[k] = historyX[k - 1];
        historyY[k] = historyY[k - 1];
    }
    const float left = bounds.x + 2.5f;
    const float top = bounds.y + 2.5f;
    const float width = bounds.width - 5.0f;
    const float height = bounds.height - 5.0f;
    params_Info* waveVal = ports[k_portWaveVal].parameter;
    const float lo = waveVal ? waveVal->minValue : -1.0f;
    const float hi = waveVal ? waveVal->maxValue : 1.0f;
    // A range of zero width is treated as 1.
    const float span = hi - lo != 0.0f ? hi - lo : 1.0f;
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    // Phase and value beyond their ranges are drawn at the scope's edges.
    auto within = [](float v, float a, float b) { return v >= a ? (v <= b ? v : b) : a; };
    // The zero line lies at value 0's height within lo..hi. For example, a range of -1..1 puts it
    // in the middle.
    const float zero = within(top + height * hi / span, top, top + height);
    historyX[0] = left + width * within(lastPhase, 0.0f, 1.0f);
    historyY[0] = within(zero - height * waveValue / span, top, top + height);
    const float alpha = dot->getAlpha();
    float fade = 1.0f;
    // Older entries fade by a factor of 0.7 per age (0.7, 0.49, and so on), the newest past entry
    // being k = 1.
    for (int32_t k = 1; k <= 7; ++k) {
        fade *= 0.7f;
        context->setColour(dot->getRed(), dot->getGreen(), dot->getBlue(), alpha * fade);
        context->drawLine({historyX[k], zero}, {historyX[k], historyY[k]}, 2.0f);
    }
    context->setPaintColour(dot);
    // The current value is drawn last, in full colour, on top of the faded history.
    context->drawLine({historyX[0], zero}, {historyX[0], historyY[0]}, 2.0f);
}
