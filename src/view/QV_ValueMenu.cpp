/*
 * Looks up the entries of a value menu by typed abbreviation, by value, and by stepping forward or
 * back. Every walk ends at the first entry with an empty label. The registry is one file-level
 * pointer that findValueMenu searches by name; it stays null until setRegistryRoot sets it.
 */
#include "view/QV_ValueMenu.h"

#include "core/QV_STD.h"

namespace {
// One registry for all editors of the process; GUI threads only.
QV_ValueMenu* g_registryRoot = nullptr;
} // namespace

QV_ValueMenu::QV_ValueMenu(const char* menuName, const QV_ValueMenuEntry* menuEntries)
    : QV_GuiObject(nullptr), entries(menuEntries)
{
    setName(menuName);
}

const QV_ValueMenuEntry* QV_ValueMenu::findBestMatch(const char* typed) const
{
    if (!entries || !typed || !*typed) return nullptr;
    const QV_ValueMenuEntry* best = nullptr;
    // A score of 64 or more never matches. The strict comparison keeps the earliest of equal
    // scores.
    int bestScore = 64;
    for (const QV_ValueMenuEntry* e = entries; e->label[0]; ++e) {
        const int score = QV_STD::matchAbbreviation(e->label, typed);
        if (score > 0 && score < bestScore) {
            best = e;
            bestScore = score;
        }
    }
    return best;
}

const QV_ValueMenuEntry* QV_ValueMenu::findValue(int32_t value) const
{
    for (const QV_ValueMenuEntry* e = entries; e && e->label[0]; ++e)
        if (e->value == value) return e;
    return nullptr;
}

const QV_ValueMenuEntry* QV_ValueMenu::getNextEntry(int32_t value) const
{
    const QV_ValueMenuEntry* e = findValue(value);
    if (!e) return nullptr;
    // Headings (negative values) are skipped. With values 1, -1, 2, the entry after 1 is 2, and
    // the entry after 2 is null.
    for (++e; e->label[0]; ++e)
        if (e->value >= 0) return e;
    return nullptr;
}

const QV_ValueMenuEntry* QV_ValueMenu::getPreviousEntry(int32_t value) const
{
    const QV_ValueMenuEntry* found = findValue(value);
    if (!found) return nullptr;
    const QV_ValueMenuEntry* previous = nullptr;
    // The walk runs from the start up to the found entry, keeping the last non-negative value it
    // passes.
    for (const QV_ValueMenuEntry* e = entries; e != found; ++e)
        if (e->value >= 0) previous = e;
    return previous;
}

void QV_ValueMenu::setRegistryRoot(QV_ValueMenu* root) { g_registryRoot = root; }

QV_ValueMenu* findValueMenu(const char* name)
{
    if (!g_registryRoot || !name) return nullptr;
    return dynamic_cast<QV_ValueMenu*>(g_registryRoot->findByName(name));
}
