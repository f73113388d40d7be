#include "editors/QV_StringMap.h"

#include <string_view>
#include <utility>

#include "core/QV_STD.h"

namespace {

// Both run in one pass: replacing pair by pair with std::string::replace
// moves the rest of the text each time, quadratic in long texts.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '>' || c == ':') out += '\\';
        out += c;
    }
    return out;
}

// Every "\>" becomes ">" and every "\:" becomes ":"; a backslash before
// anything else stays.
std::string unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '>' || text[i + 1] == ':')) ++i;
        out += text[i];
    }
    return out;
}

// The index of the first separator at or after from whose preceding
// character is not a backslash (from >= 1); npos when there is none.
size_t unescapedFrom(std::string_view text, char separator, size_t from)
{
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] == separator && text[i - 1] != '\\') return i;
    return std::string_view::npos;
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
    const size_t at = unescapedFrom(text, separator, 1);
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

void QV_StringMap::readEntry(std::string_view entry)
{
    const size_t at = unescapedFrom(entry, '>', 1);
    if (at == std::string_view::npos) {
        QV_STD::debugPrint("parser error: can't find '>' in string %s", std::string(entry).c_str());
        return;
    }
    const std::string_view key = entry.substr(0, at);
    const std::string_view value = entry.substr(at + 1);
    if (key.empty() || value.empty()) {
        QV_STD::debugPrint("error: key or value is empty!");
        return;
    }
    set(unescaped(key), unescaped(value));
}

void QV_StringMap::fromText(const std::string& text)
{
    clear();
    // One pass: each entry is read where it stands (copying the rest of the
    // text after every entry made long texts quadratic), and reading stops
    // once the map is full, with one line for all that is dropped.
    const std::string_view all(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = unescapedFrom(all, ':', start + 1);
        if (end == std::string_view::npos) end = all.size();
        if (static_cast<int32_t>(entries.size()) >= maximum) {
            int32_t dropped = 0;
            for (size_t at = start; at < all.size(); ++dropped) {
                const size_t next = unescapedFrom(all, ':', at + 1);
                at = next == std::string_view::npos ? all.size() : next + 1;
            }
            QV_STD::debugPrint("can't add new entry. max size of %d entries reached. %d entries dropped.", maximum,
                               dropped);
            return;
        }
        readEntry(all.substr(start, end - start));
        start = end + 1;
    }
}
