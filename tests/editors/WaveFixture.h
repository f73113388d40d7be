// The fixture of the wave-set editor and strip tests: WMod gains a wave set
// (type word 0x204, starting as the editor's default set), a sample block
// (0x404), a select float 0..15 and blocks of other capacities.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "editors/QV_View_MultiOrder.h"
#include "editors/QV_View_Multipoint.h"
#include "platform/window/QV_KeyMap.h"

namespace qv_test {

class WaveFixture : public WidgetFixture
{
public:
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> list = WidgetFixture::extraParameters();
        const QV_WaveSet defaults;
        const std::string curve(reinterpret_cast<const char*>(&defaults.curve), sizeof defaults.curve);
        list.push_back({"WMod", "Wave", "Wave Set", 0x204, 0, 8196, 0, 0, {}, 0.5f, curve});
        list.push_back({"WMod", "Smp", "Wave Samples", 0x404, 0, 8192, 0, 0});
        list.push_back({"WMod", "WSel", "Wave Select", k_float, 0, 15, 0});
        list.push_back({"WMod", "WBig", "Big Wave Set", 0x204, 0, 9000, 0, 0, {}, 0.5f, curve});
        list.push_back({"WMod", "SmpOdd", "Odd Samples", 0x404, 0, 4096, 0, 0});
        return list;
    }

protected:
    static constexpr uint32_t k_shift = QV_WindowState::k_shift;
    static constexpr uint32_t k_ctrl = QV_WindowState::k_control;
    static constexpr uint32_t k_alt = QV_WindowState::k_alt;

    // An editor bound to Wave, Smp and WSel, outside edit mode. At the
    // default bounds the plot is (105, 105, 200, 100).
    QV_View_Multipoint* makeEditor(const QV_Rect& r = {100, 100, 210, 110}, const char* curve = "Wave")
    {
        auto* editor = dynamic_cast<QV_View_Multipoint*>(addControl("MultiPoint", r));
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        editor->setEditMode(false);
        EXPECT_TRUE(bind(editor, "Curve", curve));
        EXPECT_TRUE(bind(editor, "Wavetables", "Smp"));
        EXPECT_TRUE(bind(editor, "Select", "WSel"));
        clearRecords();
        return editor;
    }
    void setMode(QV_View_Multipoint* editor, int32_t mode)
    {
        const auto v = static_cast<float>(mode);
        editor->setParameterValue(QV_View_Multipoint::k_portMode, &v);
    }
    void rightClick(int32_t x, int32_t y, uint32_t state = 0)
    {
        press(x, y, state | QV_WindowState::k_button3, 3);
        release(x, y, state, 3);
    }
    // A block as a host or preset sends it.
    template <typename Block>
    void hostSends(const char* shortName, const Block& block)
    {
        fake->setParameterFromView(param(shortName), &block);
        fake->clearRecords();
    }
    std::vector<FakeViewInterface::SetCall> sends(const char* shortName) const
    {
        return fake->setCallsOf(param(shortName));
    }
};

} // namespace qv_test
