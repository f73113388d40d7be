// Whether a state the host restores into an instance is the project's load:
// one rule for both plug-in formats, switched on or off.
//
// A project's load brings the settings that belong to the whole state (the
// skin and page the editor shows, parameter locks, the channel layout); any
// other restore (a host's preset, an undo) brings the sound and leaves those
// as the user has them, so an open editor keeps its skin. Neither format
// tells the two apart, so the instance's own history does:
//  - a host loads a project into instances it has just made, before they
//    render audio, however long its load takes. It may switch them on first
//    (a VST2 effect is resumed at once; Ardour 7 sets a VST3 instance up,
//    activates it and sets it processing before it restores) and may keep
//    them switched off for good (a deactivated plug-in is restored and never
//    activated), so whether the instance is on says nothing;
//  - a host that renders before it restores does so right after making the
//    instance: a restore in the second the instance was made counts too;
//  - a project is loaded once into an instance, and first: any later restore
//    is the user's, whether the instance rendered since or not. Switching on
//    or off changes nothing, and another project's load makes new instances.
// Each format keeps its own clock for "the second the instance was made".
#pragma once

#include <atomic>

class QV_ProjectLoad
{
public:
    // Decides for one restore, and remembers that one came: rendered tells
    // whether the instance has rendered audio before it, inCreationSecond
    // whether it comes within the second the instance was made. Call it for
    // a state that is read, not for one refused unread.
    bool restore(bool rendered, bool inCreationSecond)
    {
        const bool first = !restored.exchange(true, std::memory_order_relaxed);
        return first && (!rendered || inCreationSecond);
    }

    // The instance's engine was made anew: its next restore is a first one.
    void reset() { restored.store(false, std::memory_order_relaxed); }

private:
    // Hosts restore on their main thread; atomic so that two restores on
    // different threads still leave only one of them the first.
    std::atomic<bool> restored{false};
};
