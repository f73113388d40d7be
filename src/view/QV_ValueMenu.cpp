#include "view/QV_ValueMenu.h"

#include "core/QV_STD.h"

QV_ValueMenu::QV_ValueMenu(const char* menuName, const QV_ValueMenuEntry* menuEntries)
    : QV_GuiObject(nullptr), entries(menuEntries)
{
    setName(menuName);
}

const QV_ValueMenuEntry* QV_ValueMenu::findBestMatch(const char* typed) const
{
    if (!entries || !typed || !*typed) return nullptr;
    const QV_ValueMenuEntry* best = nullptr;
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
