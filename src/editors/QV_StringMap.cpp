#include "editors/QV_StringMap.h"

#include <utility>

#include "core/QV_STD.h"

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

std::string escaped(std::string text)
{
    replaceAll(text, ">", "\\>");
    replaceAll(text, ":", "\\:");
    return text;
}

std::string unescaped(std::string text)
{
    replaceAll(text, "\\>", ">");
    replaceAll(text, "\\:", ":");
    return text;
}

} // namespace

std::string QV_StringMap::get(const std::string& key) const
{
    const auto it = entries.find(key);
    return it == entries.end() ? std::string() : it->second;
}

void QV_StringMap::set(const std::string& key, const std::string& value)
{
    const auto it = entries.find(key);
    if (it != entries.end()) {
        it->second = value;
        return;
    }
    if (static_cast<int32_t>(entries.size()) >= maximum) {
        QV_STD::debugPrint("can't add new entry. max size of %d entries reached.", maximum);
        return;
    }
    entries.emplace(key, value);
}

bool QV_StringMap::hasValue(const std::string& value) const
{
    for (const auto& entry : entries)
        if (entry.second == value) return true;
    return false;
}

std::string QV_StringMap::keyOfValue(const std::string& value) const
{
    for (const auto& entry : entries)
        if (entry.second == value) return entry.first;
    return std::string();
}

std::vector<std::string> QV_StringMap::keys() const
{
    std::vector<std::string> list;
    list.reserve(entries.size());
    for (const auto& entry : entries) list.push_back(entry.first);
    return list;
}

void QV_StringMap::removeEntriesLeadingTo(const std::string& value)
{
    // Every step erases one entry, so a cycle of links ends too; a work list
    // instead of recursion keeps long chains off the stack.
    std::vector<std::string> pending{value};
    while (!pending.empty()) {
        auto it = entries.begin();
        while (it != entries.end() && it->second != pending.back()) ++it;
        if (it == entries.end()) {
            pending.pop_back();
            continue;
        }
        std::string key = it->first;
        entries.erase(it);
        pending.push_back(std::move(key));
    }
}

std::string QV_StringMap::toText() const
{
    std::string text;
    bool first = true;
    for (const auto& entry : entries) {
        if (!first) text += ':';
        first = false;
        text += escaped(entry.first);
        text += '>';
        text += escaped(entry.second);
    }
    return text;
}

int32_t QV_StringMap::findUnescaped(const std::string& text, char separator)
{
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] == separator && text[i - 1] != '\\') return static_cast<int32_t>(i);
    return -1;
}

void QV_StringMap::readEntry(const std::string& entry)
{
    const int32_t at = findUnescaped(entry, '>');
    if (at < 0) {
        QV_STD::debugPrint("parser error: can't find '>' in string %s", entry.c_str());
        return;
    }
    const std::string key = entry.substr(0, size_t(at));
    const std::string value = entry.substr(size_t(at) + 1);
    if (key.empty() || value.empty()) {
        QV_STD::debugPrint("error: key or value is empty!");
        return;
    }
    set(unescaped(key), unescaped(value));
}

void QV_StringMap::fromText(const std::string& text)
{
    clear();
    std::string rest = text;
    for (;;) {
        const int32_t at = findUnescaped(rest, ':');
        if (at < 0) break;
        readEntry(rest.substr(0, size_t(at)));
        rest = rest.substr(size_t(at) + 1);
        if (rest.empty()) break;
    }
    if (!rest.empty()) readEntry(rest);
}
