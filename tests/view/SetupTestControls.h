// Controls for the setup-text tests: a widget with every kind of slot, port
// and property a setup line can reach, and a container that links its
// children as the control tree does (offset by its own position when the
// child's bounds are relative). SetupFixture puts a container as the root
// pane and another named "root" under it, as an editor has them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ViewManFixture.h"
#include "core/QV_STD.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"

namespace setup_test {

inline const int32_t k_anyType[] = {0};
inline const QV_PortDefinition k_widgetPorts[2] = {{0, "value", 0, k_anyType}, {1, "mod", 0, k_anyType}};
inline const QV_PortDefinition k_widgetListeners[1] = {{0, "watch", 0, k_anyType}};
inline const char k_widgetColours[2][32] = {"Back", "Front"};
inline const char k_widgetGraphics[2][32] = {"Face", "Cap"};
inline const char k_widgetModes[4][32] = {"off", "soft", "hard", ""};

class TestWidget : public QV_ViewControl
{
public:
    static const ControlTypeInfo typeInfo;

    TestWidget(QV_ViewMan* vm, const QV_Rect& rect) : QV_ViewControl(vm, rect)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "TestWidget %d", instanceNumber);
        setName(text);
        initControl(0, 2, k_widgetPorts, 1, k_widgetListeners, 2, k_widgetColours, 2, k_widgetGraphics, false);
        std::memset(label, 0, sizeof(label));
    }
    const ControlTypeInfo* getControlTypeInfo() const override { return &typeInfo; }
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override
    {
        int32_t n = QV_ViewControl::getPropertyDescriptors(list);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "speed", &speed, 0, 10, 1, 0.1f);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "fine", &fine, 0, 1, 0, 0.001f);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_INT, "mode", &mode, 0, 2, 0, 1, k_widgetModes);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_INT, "count", &count, 0, 100, 3, 1);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_TEXT, "label", label, 0, sizeof(label), 0, 0);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "hidden", &hidden, 0, 1, 0, 1);
        list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "gain", &gain, 0, 2, 1, 0.1f);
        return n;
    }
    // Binds the port as the value road does.
    void connectParameterPort(int32_t port, params_Info* parameter) override
    {
        if (port >= 0 && port < numPorts) ports[port].parameter = parameter;
    }

    float speed = 1;
    float fine = 0;
    int32_t mode = 0;
    int32_t count = 3;
    char label[32];
    uint8_t hidden = 0;
    float gain = 0.25f; // made in the editor; read from a setup text it starts at its default 1
};

class TestPane : public QV_ViewControl
{
public:
    static const ControlTypeInfo typeInfo;

    TestPane(QV_ViewMan* vm, const QV_Rect& rect) : QV_ViewControl(vm, rect)
    {
        container = true;
        char text[32];
        std::snprintf(text, sizeof(text), "TestPane %d", instanceNumber);
        setName(text);
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    const ControlTypeInfo* getControlTypeInfo() const override { return &typeInfo; }
    void addChildControl(QV_ViewControl* child, int32_t mask, bool relative) override
    {
        if (!child) return;
        addChild(child);
        if (relative) {
            child->bounds.x += bounds.x;
            child->bounds.y += bounds.y;
        }
        child->setLayerMask(mask);
        if (QV_ViewMan* vm = getViewManager()) vm->registerControl(child, true);
        child->visible = visible;
    }
};

inline QV_ViewControl* makeWidget(QV_ViewMan* vm, const QV_Rect& rect) { return new TestWidget(vm, rect); }
inline QV_ViewControl* makePane(QV_ViewMan* vm, const QV_Rect& rect) { return new TestPane(vm, rect); }

inline const ControlTypeInfo TestWidget::typeInfo = {"TestWidget", 40, 20, 0, &makeWidget, nullptr, 0};
inline const ControlTypeInfo TestPane::typeInfo = {"TestPane", 200, 200, 0, &makePane, nullptr, 0};

inline void registerTestTypes(QV_ViewMan* vm)
{
    if (!vm || !vm->getRegistrar()) return;
    vm->getRegistrar()->registerControlType(&TestWidget::typeInfo, sizeof(TestWidget));
    vm->getRegistrar()->registerControlType(&TestPane::typeInfo, sizeof(TestPane));
}

// Test types, a TestPane root pane holding a TestPane named "root", and the
// scripts folder; answers "root".
inline QV_ViewControl* prepareSetupEditor(QV_ViewMan* vm, const std::string& scripts)
{
    registerTestTypes(vm);
    QV_ViewControl* old = vm->rootPane;
    vm->rootPane = nullptr;
    delete old;
    const QV_Rect whole{0, 0, 690, 464};
    QV_ViewControl* pane = vm->createControl("TestPane", &whole);
    pane->setName("rootPane");
    pane->setControlFlags(0);
    vm->registerControl(pane, false);
    pane->visible = true;
    QV_ViewControl* skin = vm->createControl("TestPane", &whole);
    skin->setName("root");
    pane->addChildControl(skin, k_allLayers, false);
    vm->setFolder(k_pathScripts, scripts.c_str());
    return skin;
}

inline std::string readWholeFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// The editor of the setup tests: test types registered, a TestPane as the
// root pane and a TestPane named "root" in it, scripts in a folder of the
// temporary root.
class SetupFixture : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        scripts = folderRoot.path() + "/Scripts";
        std::string command = "mkdir -p '" + scripts + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        skinRoot = prepareEditor(viewMan);
    }

    QV_ViewControl* prepareEditor(QV_ViewMan* vm) { return prepareSetupEditor(vm, scripts); }

    // Writes a file of the scripts folder; answers its path.
    std::string writeScript(const std::string& name, const std::string& text)
    {
        const std::string path = scripts + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return path;
    }

    static std::string readFile(const std::string& path) { return readWholeFile(path); }

    void parse(const std::string& text, bool editable = true)
    {
        viewMan->parseSetupText(text.c_str(), static_cast<int32_t>(text.size()), editable ? 1 : 0);
    }

    QV_ViewControl* find(const char* controlName) const
    {
        return dynamic_cast<QV_ViewControl*>(viewMan->getRootPane()->findByName(controlName));
    }
    TestWidget* widget(const char* controlName) const { return dynamic_cast<TestWidget*>(find(controlName)); }

    QV_ViewControl* skinRoot = nullptr;
    std::string scripts;
};

} // namespace setup_test
