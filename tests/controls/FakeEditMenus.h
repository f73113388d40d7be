// Recording stand-ins for the skin editor's inspector widgets: an edit-menu
// widget that keeps its one binding and can play the user's change through
// it, and a rack that records which of its layers it was told to show.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_IEditMenus.h"

namespace qv_test {

// Each edit call replaces the single Binding, so only the latest request, from whichever owner
// made it, can be played back.
class FakeEditMenus : public QV_ViewControl, public QV_View_IEditMenus
{
public:
    enum class Kind { none, value, text, layer };
    // Which fields are meaningful depends on kind. Every call starts from Binding{}, so the fields
    // another kind uses keep their defaults.
    struct Binding
    {
        Kind kind = Kind::none;
        QV_ViewControl* owner = nullptr;
        std::string title;
        int32_t* value = nullptr;
        // A pointer to rows of 32-character names, indexed by the value itself.
        const char (*choices)[32] = nullptr;
        int32_t minimum = 0;
        int32_t maximum = 0;
        char* text = nullptr;
        int32_t length = 0;
        int32_t layer = -1;
    };

    static QV_ViewControl* make(QV_ViewMan* vm, const QV_Rect& r) { return new FakeEditMenus(vm, r); }
    static inline const ControlTypeInfo typeInfo = {"EditMenus", 64, 12, 0, &FakeEditMenus::make, nullptr, 0};

    // creator is the same factory that typeInfo names, so copies made through it are fakes too.
    FakeEditMenus(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r) { creator = &make; }
    const ControlTypeInfo* getControlTypeInfo() const override { return &typeInfo; }

    void editValue(QV_ViewControl* owner, const char* title, int32_t* value, const char (*choiceNames)[32],
                   int32_t minimum, int32_t maximum) override
    {
        binding = Binding{};
        binding.kind = Kind::value;
        binding.owner = owner;
        // A null title is recorded as the text "(null)", so tests can still compare strings.
        binding.title = title ? title : "(null)";
        binding.value = value;
        binding.choices = choiceNames;
        binding.minimum = minimum;
        binding.maximum = maximum;
    }
    void editText(QV_ViewControl* owner, char* text, int32_t length, const char* label) override
    {
        binding = Binding{};
        binding.kind = Kind::text;
        binding.owner = owner;
        binding.title = label ? label : "(null)";
        binding.text = text;
        binding.length = length;
    }
    void editLayer(QV_ViewControl* owner, int32_t layer) override
    {
        binding = Binding{};
        binding.kind = Kind::layer;
        binding.owner = owner;
        binding.layer = layer;
    }
    void unbind(QV_ViewControl* owner) override
    {
        // Every call is counted, but the binding is cleared only when the caller owns it, so
        // another owner's unbind leaves the current binding in place.
        ++unbindCalls;
        if (binding.owner == owner) binding = Binding{};
    }

    // A user's change as the widget applies it: limited to the range and
    // written through the bound address. False when bound to no value.
    bool userSets(int32_t v)
    {
        // The value is clamped before writing: with minimum 0 and maximum 3, userSets(7) writes 3.
        if (binding.kind != Kind::value || !binding.value) return false;
        *binding.value = std::clamp(v, binding.minimum, binding.maximum);
        return true;
    }
    bool userTypes(const char* text)
    {
        if (binding.kind != Kind::text || !binding.text) return false;
        // length is passed as the size of the bound buffer.
        QV_STD::copyText(binding.text, size_t(binding.length), text);
        return true;
    }
    // The choice names of the bound range.
    std::vector<std::string> choiceNames() const
    {
        std::vector<std::string> names;
        if (!binding.choices) return names;
        // Names are read from minimum to maximum inclusive. With minimum 1 and maximum 3, rows 1,
        // 2 and 3 are returned and row 0 is never read.
        for (int32_t v = binding.minimum; v <= binding.maximum; ++v) names.emplace_back(binding.choices[v]);
        return names;
    }

    Binding binding;
    int32_t unbindCalls = 0;
};

class FakeRack : public QV_ViewControl
{
public:
    static QV_ViewControl* make(QV_ViewMan* vm, const QV_Rect& r) { return new FakeRack(vm, r); }
    FakeRack(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        creator = &make;
        container = true;
        // Layers 0 to 31 are named "Rack 1" to "Rack 32".
        for (int32_t i = 0; i < 32; ++i) QV_STD::Snprintf(names[i], sizeof names[i], "Rack %d", i + 1);
    }
    // Layers outside 0..31 have no name.
    const char* getLayerName(int32_t layer) override { return layer >= 0 && layer < 32 ? names[layer] : nullptr; }
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        // Rack-layer messages are recorded and not passed to the base class. Every other message
        // goes on as usual.
        if (message == k_msgRackLayer) {
            // data is read as a C string, and null is recorded as "(null)".
            shown.push_back({value, data ? static_cast<const char*>(data) : "(null)"});
            return;
        }
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }

    struct Shown
    {
        int32_t value;
        std::string layer;
    };
    std::vector<Shown> shown;
    char names[32][32];
};

} // namespace qv_test
