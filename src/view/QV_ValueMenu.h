// A named list of (value, label) entries that stands in for a stepped
// parameter's plain value texts. The keyboard control of a focused control
// picks an entry by typing an abbreviation of its label.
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

    const QV_ValueMenuEntry* getEntries() const { return entries; }

private:
    const QV_ValueMenuEntry* entries;
};
