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
