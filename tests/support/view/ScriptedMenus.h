// The menu presenter of the editor tests: it answers a scripted entry (by its
// text, or a fixed command) and keeps the menu it was shown. One installs
// itself for its lifetime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/QV_MenuPresenter.h"

namespace qv_test {

class ScriptedMenus : public QV_MenuPresenter
{
public:
    explicit ScriptedMenus(std::string choice = {}) : wanted(std::move(choice)) { install(this); }
    ~ScriptedMenus() override { install(nullptr); }
    ScriptedMenus(const ScriptedMenus&) = delete;
    ScriptedMenus& operator=(const ScriptedMenus&) = delete;

    // The entry of the wanted text, in any menu, else the fixed answer.
    int32_t track(const QV_PopupMenu& menu, int32_t, int32_t, QV_HostWindow* owner) override
    {
        shown = menu;
        shownOwner = owner;
        ++shows;
        if (!wanted.empty()) {
            for (const auto& entries : menu.menus)
                for (const auto& entry : entries)
                    if (entry.text == wanted && entry.command > 0) return entry.command;
            return 0;
        }
        return answer;
    }

    // The top-level entries of the last menu.
    std::vector<QV_PopupMenu::Entry> entries() const
    {
        return shown.menus.empty() ? std::vector<QV_PopupMenu::Entry>{} : shown.menus[0];
    }
    // The top-level entry of that text, or null.
    const QV_PopupMenu::Entry* find(const std::string& text) const
    {
        if (shown.menus.empty()) return nullptr;
        for (const auto& entry : shown.menus[0])
            if (entry.text == text) return &entry;
        return nullptr;
    }
    // The entries of the submenu opened by the top-level entry of that text.
    std::vector<QV_PopupMenu::Entry> submenu(const std::string& text) const
    {
        const QV_PopupMenu::Entry* entry = find(text);
        if (!entry || entry->submenu <= 0 || size_t(entry->submenu) >= shown.menus.size()) return {};
        return shown.menus[size_t(entry->submenu)];
    }

    std::string wanted;
    int32_t answer = 0;
    QV_PopupMenu shown;
    QV_HostWindow* shownOwner = nullptr;
    int32_t shows = 0;
};

} // namespace qv_test
