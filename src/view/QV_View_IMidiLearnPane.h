// What the framework needs of the MIDI-learn overlay: the view manager finds
// it by name and reaches it through this, without knowing its class
// (src/editors).
#pragma once

#include <cstdint>

#include "render/QV_Rect.h"

class QV_ViewControl;

class QV_View_IMidiLearnPane
{
public:
    virtual ~QV_View_IMidiLearnPane() = default;
    // While on, hit tests pass through the overlay to what lies beneath.
    virtual void setClickThrough(bool on) = 0;
    virtual bool isClickThrough() const = 0;
    // The overlay's hit test (null where it is click-through).
    virtual QV_ViewControl* getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best) = 0;
    virtual int32_t getZLayer() const = 0;
    // Whether the overlay is shown now.
    virtual bool isShown() const = 0;
    // The view manager armed, added, unlearned or cancelled: the learn
    // marks are drawn again.
    virtual void learnSelectionChanged() = 0;
};

// The control name under which the view manager and the engine's messages
// find the overlay.
inline constexpr const char* k_midiLearnPaneName = "MidiLearnPane";
