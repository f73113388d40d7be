// A control for the editor tests of the formats: connected to one parameter
// of an open editor, it records what the editor shows it (the text of a text
// parameter, the float of any other).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "module/params_Info.h"
#include "view/QV_View_Interface.h"
#include "view/QV_ViewControl.h"

namespace editortest {

class ParameterProbe : public QV_ViewControl
{
public:
    static constexpr int32_t k_kinds[] = {k_int, k_float, k_complexText};
    static constexpr QV_PortDefinition k_port[1] = {{0, "Value", 3, k_kinds}};

    ParameterProbe(QV_ViewMan* vm, QV_View_Interface* editor, int32_t parameter)
        : QV_ViewControl(vm, QV_Rect{0, 0, 10, 10}), editor(editor), parameter(parameter)
    {
        initControl(0, 1, k_port, 0, nullptr, 0, nullptr, 0, nullptr, false);
        setEditMode(false);
        connected = editor->connect(&ports[0], parameter, true);
        // As a bound port: disconnecting looks the parameter up here.
        if (connected) ports[0].parameter = editor->getParameterInfo(parameter, false);
    }
    ~ParameterProbe() override
    {
        if (connected) editor->connect(&ports[0], parameter, false);
        ports[0].parameter = nullptr;
    }
    void setParameterValue(int32_t, const void* value) override
    {
        if (!value) return;
        const char* text = static_cast<const char*>(value);
        texts.emplace_back(text, strnlen(text, 255));
        float v = 0.0f;
        std::memcpy(&v, value, sizeof v);
        values.push_back(v);
    }

    QV_View_Interface* editor;
    int32_t parameter;
    bool connected = false;
    std::vector<std::string> texts;
    std::vector<float> values;
};

} // namespace editortest
