#include "platform/window/QV_DialogProvider.h"

#include <atomic>
#include <string>

#include "platform/os/QV_Os.h"

namespace {

class NoDialogs : public QV_DialogProvider
{
public:
    bool show(QV_Dialog& dialog) override
    {
        QV_Os::debugOutput(("no dialog can be shown here: \"" + dialog.title + "\" is cancelled\n").c_str());
        return false;
    }
    int32_t askPresetExists(QV_HostWindow*) override
    {
        QV_Os::debugOutput("no dialog can be shown here: \"Preset exists\" is cancelled\n");
        return -1;
    }
};

NoDialogs g_noDialogs;
std::atomic<QV_DialogProvider*> g_provider{nullptr};

} // namespace

QV_Dialog::QV_Dialog(QV_DialogKind dialogKind, const char* dialogTitle, Handler onAnswer)
    : kind(dialogKind), title(dialogTitle ? dialogTitle : ""), handler(std::move(onAnswer))
{}

QV_Dialog::~QV_Dialog()
{
    if (shownBy) shownBy->closed(*this);
}

bool QV_Dialog::answer(bool ok)
{
    if (answered) return false;
    answered = true;
    // The handler may delete this dialog: nothing of it is touched after.
    Handler run = std::move(handler);
    handler = nullptr;
    if (run) run(*this, ok);
    return true;
}

QV_DialogProvider* QV_DialogProvider::current()
{
    QV_DialogProvider* p = g_provider.load();
    return p ? p : &g_noDialogs;
}

void QV_DialogProvider::install(QV_DialogProvider* provider) { g_provider = provider; }
