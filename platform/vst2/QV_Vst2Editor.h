// The plug-in side of a VST2 editor: the effect owns one editor object for
// its whole life; the host's editor opcodes (rectangle, open on the host's
// parent window, idle, close, keys) reach it through the effect's
// dispatcher. A concrete editor derives from it.
#pragma once

#include <cstdint>

#include "platform/vst2/QV_Vst2Abi.h"

namespace qvst2 {

class AudioEffect;

// A key from the host (k_effEditKeyDown/Up): the character (index), the
// virtual key (value) and the modifier bits (opt).
struct KeyCode
{
    int32_t character;
    uint8_t virt;
    uint8_t modifier;
};

// Virtual keys the editor maps to its own characters.
enum : uint8_t {
    k_vkEscape = 6,
    k_vkLeft = 11,
    k_vkUp = 12,
    k_vkRight = 13,
    k_vkDown = 14,
    k_vkDelete = 22,
    k_vkF1 = 40,
    k_vkF2 = 41,
    k_vkF3 = 42,
    k_vkF4 = 43,
    k_vkF5 = 44,
};

class AEffEditor
{
public:
    explicit AEffEditor(AudioEffect* owner) : effect(owner) {}
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;
    virtual ~AEffEditor() = default;

    virtual AudioEffect* getEffect() { return effect; }
    // Hands out the editor's rectangle (valid until the next call).
    virtual bool getRect(EditorRect** rect)
    {
        if (rect) *rect = nullptr;
        return false;
    }
    // parent: the host's X window id.
    virtual bool open(void* parent)
    {
        systemWindow = parent;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(KeyCode& /*key*/) { return false; }
    virtual bool onKeyUp(KeyCode& /*key*/) { return false; }
    virtual bool setKnobMode(int32_t /*mode*/) { return false; }
    virtual bool onWheel(float /*distance*/) { return false; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};

} // namespace qvst2
