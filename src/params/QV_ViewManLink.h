// What the engine side needs of the editor's view manager, as small
// interfaces the editor implements later. The engine and the editor interface
// talk to the view manager only through these.
#pragma once

#include <cstdint>

// Messenger addressee through which the editor interface reaches the view
// manager, and the subjects the engine sends it.
inline constexpr const char* k_viewManAddressee = "ViewMan";
// Text "reset": the base-latency preference had to be switched on.
inline constexpr const char* k_comLatencyEmergency = "COM_LATENCY_EMERGENCY";
// Text: an audio preference's state text (name and value).
inline constexpr const char* k_comAudioPrefStateReport = "COM_AUDIO_PREF_STATE_REPORT";

// The control that has the keyboard focus, as the value formatters see it.
class QV_FocusControl
{
public:
    virtual ~QV_FocusControl() = default;
    // The control's flag word; bit 0 is its fine-display flag (more decimals).
    virtual uint32_t getFlagWord() const = 0;
};

inline constexpr uint32_t k_focusFineDisplay = 0x1;

// The view manager as the core sees it.
class QV_ViewManLink
{
public:
    virtual ~QV_ViewManLink() = default;

    // Messenger messages addressed to "ViewMan" (subject and text are only
    // valid during the call).
    virtual void receiveCom(const char* subject, const char* text) = 0;

    // The control that has the keyboard focus, or null.
    virtual QV_FocusControl* getFocusControl() = 0;
};
