// A dialog provider for editor tests: it takes every dialog as shown and
// answers the open text input with what the user "typed".
#pragma once

#include <gtest/gtest.h>

#include "platform/window/QV_DialogProvider.h"

namespace qv_test {

class TypingDialogs : public QV_DialogProvider
{
public:
    TypingDialogs() { install(this); }
    ~TypingDialogs() override { install(nullptr); }
    bool show(QV_Dialog& dialog) override
    {
        dialog.shownBy = this;
        open = &dialog;
        return true;
    }
    void closed(QV_Dialog& dialog) override
    {
        if (open == &dialog) open = nullptr;
    }
    int32_t askPresetExists(QV_HostWindow*) override { return 0; }
    void type(const char* text)
    {
        ASSERT_NE(open, nullptr);
        // Answering closes the dialog, which clears `open`.
        QV_Dialog* d = open;
        d->fields[0] = text;
        d->answer(true);
    }
    QV_Dialog* open = nullptr;
};

} // namespace qv_test
