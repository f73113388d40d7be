#include "platform/window/QV_MenuPresenter.h"

#include <atomic>

namespace {

class NoMenu : public QV_MenuPresenter
{
public:
    int32_t track(const QV_PopupMenu&, int32_t, int32_t, QV_HostWindow*) override { return 0; }
};

NoMenu g_noMenu;
std::atomic<QV_MenuPresenter*> g_presenter{nullptr};

} // namespace

QV_MenuPresenter* QV_MenuPresenter::current()
{
    QV_MenuPresenter* p = g_presenter.load();
    return p ? p : &g_noMenu;
}

void QV_MenuPresenter::install(QV_MenuPresenter* presenter) { g_presenter = presenter; }

namespace {

// a toward b until the two colours reach the contrast (or b itself).
uint32_t towardUntil(uint32_t a, uint32_t b, float amount, float contrast)
{
    uint32_t c = QV_mixColours(a, b, amount);
    while (amount < 1.0f && QV_contrastRatio(c, a) < contrast) c = QV_mixColours(a, b, amount += 0.05f);
    return c;
}

} // namespace

QV_MenuPalette QV_MenuPalette::from(const QV_DialogColours& c)
{
    QV_MenuPalette p{};
    p.background = c.background | 0xffu;
    p.frame = c.border | 0xffu;
    p.text = QV_legibleOn(p.background, c.text);
    p.highlight = c.accent | 0xffu;
    // On the accent, the text or the background colour, whichever reads
    // better (a light accent on a dark skin takes the dark one).
    const uint32_t onAccent =
        QV_contrastRatio(p.text, p.highlight) >= QV_contrastRatio(p.background, p.highlight) ? p.text : p.background;
    p.highlightText = QV_legibleOn(p.highlight, onAccent);
    p.separator = towardUntil(p.background, p.text, 0.3f, 1.6f);
    p.dimText = towardUntil(p.background, p.text, 0.5f, 3.0f);
    return p;
}
