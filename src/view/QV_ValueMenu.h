// A named list of (value, label) entries that stands in for a stepped
// parameter's plain value texts. The keyboard control of a focused control
// picks an entry by typing an abbreviation of its label; a value display
// shows the labels, builds its popup from them and steps through them with
// the wheel.
//
// Menus are found by name in one process-wide registry, touched only from
// GUI threads. The registry starts empty and nothing of the plug-in fills it,
// so every lookup answers none and the users fall back to their own value
// texts.
#pragma once

#include <cstdint>

#include "render/QV_GuiObject.h"

struct QV_ValueMenuEntry
{
    // Negative values are headings that stepping skips.
    int32_t value;
    // "-" is a separator, "default" the parameter's default, "#hidden" an
    // entry not offered; an empty label ends the list.
    char label[32];
};

class QV_ValueMenu : public QV_GuiObject
{
public:
    // The entries are not copied: the array must outlive the menu and end
    // with an entry whose label is empty.
    QV_ValueMenu(const char* menuName, const QV_ValueMenuEntry* entries);

    // The entry whose label best matches the typed abbreviation (case-blind,
    // first characters equal, the rest in order): the smallest score above 0
    // and below 64, the earliest of equal scores; null when none scores or
    // the typed text is empty.
    const QV_ValueMenuEntry* findBestMatch(const char* typed) const;
    // The first entry after the first entry of that value whose value is not
    // negative; null when the value is absent or nothing follows.
    const QV_ValueMenuEntry* getNextEntry(int32_t value) const;
    // The last entry with a non-negative value before the first entry of
    // that value; null when the value is absent or nothing precedes it.
    const QV_ValueMenuEntry* getPreviousEntry(int32_t value) const;
    // The entry of that value (the first), or null.
    const QV_ValueMenuEntry* findValue(int32_t value) const;

    const QV_ValueMenuEntry* getEntries() const { return entries; }

    // The registry's root (menus are it, its children and later siblings);
    // null, the state of a plug-in, empties the registry. Not owned.
    static void setRegistryRoot(QV_ValueMenu* root);

private:
    const QV_ValueMenuEntry* entries;
};

// The registered menu of that name, or null (always null while the registry
// is empty).
QV_ValueMenu* findValueMenu(const char* name);
