// Every registered control type, made at several sizes with its ports at the
// ends of their ranges, beyond them and NaN, paints nothing outside its
// bounds (or the paint bounds it declares) and survives the drawing. Nothing
// clips a control's drawing, so a stray pixel is left on the neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"

using namespace qv_test;

namespace {

// A picture that fills exactly the rectangle it is asked to draw into, so
// that a control placing it outside itself shows.
class FillingGraphic : public QV_Graphic
{
public:
    FillingGraphic() : QV_Graphic(nullptr, 0) {}
    float getWidth() override { return 8; }
    float getHeight() override { return 8; }
    void drawFrame(QV_Context* context, const QV_Rect& rect, float, float, float, QV_Colour*, QV_Colour*) override
    {
        draw(context, rect);
    }
    void draw(QV_Context* context, const QV_Rect& rect) override
    {
        context->setColour(0.2f, 0.9f, 0.4f, 1.0f);
        context->fillRect(rect);
    }
};

class ControlBoundsTest : public WidgetFixture
{
public:
    std::vector<FakeParameter> extraParameters() const override
    {
        auto list = WidgetFixture::extraParameters();
        list.push_back({"WMod", "FTab", "Float Table", k_floatTable, 0, 10, 0});
        list.push_back({"WMod", "Ref", "Reference", k_paramRef, 0, 64, 0});
        list.push_back({"WMod", "Cplx", "Complex", k_complex, 0, 256, 0, 0});
        list.push_back({"WMod", "Blk", "Block", k_complexBinary, 0, 1024, 0, 0});
        list.push_back({"WMod", "Grd", "Grid", k_complexGrid, 0, 4096, 0, 0});
        list.push_back({"WMod", "WSet", "Wave Set", 0x204, 0, 8196, 0, 0});
        list.push_back({"WMod", "Clus", "Cluster", 0x304, 0, 1024, 0, 0});
        list.push_back({"WMod", "WSmp", "Wave Samples", 0x404, 0, 8192, 0, 0});
        return list;
    }

protected:
    // The parameter a port is bound to, by the first of its accepted types
    // that the module has.
    const char* parameterFor(int32_t typeWord) const
    {
        static const std::map<int32_t, const char*> byType = {
            {k_float, "Wide"},      {k_int, "Steps"},    {k_meter, "Meter"},        {k_floatTable, "FTab"},
            {k_paramRef, "Ref"},    {k_complex, "Cplx"}, {k_complexText, "Text64"}, {k_complexBinary, "Blk"},
            {k_complexGrid, "Grd"}, {0x204, "WSet"},     {0x304, "Clus"},           {0x404, "WSmp"}};
        const auto found = byType.find(typeWord);
        return found == byType.end() ? nullptr : found->second;
    }
    std::vector<int32_t> bindAll(QV_ViewControl* control)
    {
        std::vector<int32_t> bound;
        for (int32_t i = 0; i < control->numPorts; ++i) {
            const QV_PortDefinition* d = control->ports[i].definition;
            if (!d) continue;
            for (int32_t t = 0; t < d->numTypes; ++t) {
                const char* name = parameterFor(d->types[t]);
                if (name && bind(control, d->name, name)) {
                    bound.push_back(param(name));
                    break;
                }
            }
        }
        return bound;
    }
    // Sets a parameter as the host would: scalars to the value, blocks to
    // that value in every float.
    void setAll(const std::vector<int32_t>& bound, int32_t which)
    {
        for (int32_t index : bound) {
            const params_Info* p = fake->getParameterInfo(index, false);
            const bool block = (p->type & 0xff) == k_complex;
            const float lo = block ? -1.0f : p->minValue;
            const float hi = block ? 1.0f : p->maxValue;
            const float values[] = {lo, hi, lo - 1e6f, hi + 1e6f, NAN};
            std::vector<float> buffer(block ? static_cast<size_t>(p->maxValue) / 4 + 4 : 4, values[which]);
            fake->setParameterFromView(index, buffer.data());
        }
    }

    void forgetTopLayer(QV_ViewControl* control)
    {
        viewMan->removeTopLayerControl(control);
        for (QV_ViewControl* c = control->getFirstChildControl(); c; c = c->getNextSiblingControl()) forgetTopLayer(c);
    }

    FillingGraphic picture; // outlives the controls the fixture tears down
    static constexpr int32_t k_margin = 128;
    static constexpr uint32_t k_sentinel = 0x01020304u;
};

// The drawing context's clip box takes in the device pixel at a clip
// rectangle's right and bottom edges, so a control that clips itself to its
// bounds may still touch that one column and row.
constexpr int32_t k_clipFringe = 1;

// Types allowed to paint a little below their bounds, with the reason.
struct Exception
{
    const char* type;
    float extraBelow; // times the control's height
    const char* reason;
};
const Exception k_exceptions[] = {
    {"Label", 0.5f, "its text is clipped to 1.5 times its height, so that descenders of text set tight show"},
};

TEST_F(ControlBoundsTest, EveryTypePaintsOnlyInsideItsBounds)
{
    std::map<std::string, float> extraBelow;
    for (const Exception& e : k_exceptions) extraBelow[e.type] = e.extraBelow;
    const uint32_t palette[] = {0xff0000ffu, 0x00ff00ffu, 0x0000ffffu, 0xffff00ffu,
                                0xff00ffffu, 0x00ffffffu, 0x808080ffu, 0xffffffffu};
    std::vector<QV_Colour*> colours;
    for (uint32_t rgba : palette) {
        auto* colour = new QV_Colour(viewMan, "boundsTest", rgba);
        viewMan->addColour(colour);
        colours.push_back(colour);
    }
    const char* valueNames[] = {"minimum", "maximum", "below", "above", "NaN"};
    std::vector<std::string> faults;
    QV_View_ControlsRegistrar* registrar = QV_View_ControlsRegistrar::getInstance();
    for (ControlTypeInfo* type = registrar->getFirstControlType(); type; type = type->next) {
        const QV_Rect sizes[] = {
            {0, 0, type->defaultWidth, type->defaultHeight}, {0, 0, 1, 1}, {0, 0, 8, 8}, {0, 0, 600, 4}};
        for (const QV_Rect& size : sizes) {
            if (!(size.width >= 1.0f && size.height >= 1.0f && size.width <= 2000.0f && size.height <= 2000.0f))
                continue;
            for (int32_t which = 0; which < 5; ++which) {
                const QV_Rect at{k_margin, k_margin, size.width, size.height};
                QV_ViewControl* control = addControl(type->typeName, at);
                ASSERT_NE(control, nullptr) << type->typeName;
                control->setEditMode(false);
                for (int32_t slot = 0; slot < control->numColours; ++slot)
                    control->setColour(colours[static_cast<size_t>(slot) % colours.size()], slot);
                for (int32_t slot = 0; slot < control->numGraphics; ++slot) control->setGraphic(&picture, slot);
                setAll(bindAll(control), which);
                pumpIdle(2);

                QV_AGG_Context context(static_cast<int32_t>(std::ceil(size.width)) + 2 * k_margin,
                                       static_cast<int32_t>(std::ceil(size.height)) + 2 * k_margin);
                context.setColourPacked(k_sentinel);
                context.fillRect({0, 0, 1e5f, 1e5f});
                uint32_t sentinel = 0;
                context.getPixel(&sentinel, 0, 0);
                control->draw(&context);

                QV_Rect allowed = control->bounds;
                allowed.unite(control->getPaintBounds());
                if (const auto found = extraBelow.find(type->typeName); found != extraBelow.end())
                    allowed.height += found->second * control->bounds.height;
                const auto left = static_cast<int32_t>(std::floor(allowed.x));
                const auto top = static_cast<int32_t>(std::floor(allowed.y));
                const auto right = static_cast<int32_t>(std::ceil(allowed.x + allowed.width)) + k_clipFringe;
                const auto bottom = static_cast<int32_t>(std::ceil(allowed.y + allowed.height)) + k_clipFringe;
                int32_t outside = 0;
                int32_t firstX = 0;
                int32_t firstY = 0;
                for (int32_t y = 0; y < context.getHeight(); ++y)
                    for (int32_t x = 0; x < context.getWidth(); ++x) {
                        if (x >= left && x < right && y >= top && y < bottom) continue;
                        uint32_t out = 0;
                        if (*context.getPixel(&out, x, y) == sentinel) continue;
                        if (outside++ == 0) {
                            firstX = x - k_margin;
                            firstY = y - k_margin;
                        }
                    }
                if (outside) {
                    std::ostringstream fault;
                    fault << type->typeName << " " << size.width << "x" << size.height << " at " << valueNames[which]
                          << ": " << outside << " pixels outside, first at (" << firstX << ", " << firstY << ")";
                    faults.push_back(fault.str());
                }
                for (int32_t slot = 0; slot < control->numGraphics; ++slot) control->setGraphic(nullptr, slot);
                // As the editor removes a deleted control: out of the top
                // layer (with its children) and the timer chain.
                forgetTopLayer(control);
                control->announceGoing();
                control->detach();
                delete control;
                viewMan->updateTimerChain();
                clearRecords();
            }
        }
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

} // namespace
