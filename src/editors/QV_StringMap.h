// A small ordered map from text keys to text values with a fixed maximum
// number of entries and a one-line text form: "key>value" entries in key
// order joined by ':', with '>' and ':' inside keys and values escaped by a
// backslash (a backslash itself is not escaped, so a value ending in one
// does not survive the round trip). The cables keep their colours in one
// and find orphaned chains with another. Editor thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QV_StringMap
{
public:
    explicit QV_StringMap(int32_t maxEntries) : maximum(maxEntries) {}

    bool contains(const std::string& key) const { return entries.count(key) != 0; }
    // The value, or the empty text when the key is absent (not added).
    std::string get(const std::string& key) const;
    // Adds or replaces; a new key beyond the maximum is dropped and logged.
    void set(const std::string& key, const std::string& value);
    void erase(const std::string& key) { entries.erase(key); }
    void clear() { entries.clear(); }
    bool hasValue(const std::string& value) const;
    // The first key (in key order) holding the value, or the empty text.
    std::string keyOfValue(const std::string& value) const;
    std::vector<std::string> keys() const;
    int32_t size() const { return static_cast<int32_t>(entries.size()); }
    int32_t maxSize() const { return maximum; }
    // Removes every entry whose value is v and, transitively, every entry
    // whose value is the key of one removed; ends on cycles too.
    void removeEntriesLeadingTo(const std::string& value);
    std::string toText() const;
    // Replaces the content by the entries of a text form; malformed entries
    // are logged and skipped.
    void fromText(const std::string& text);

    // The index of the first separator not preceded by a backslash, searched
    // from index 1; -1 when there is none.
    static int32_t findUnescaped(const std::string& text, char separator);

private:
    void readEntry(std::string_view entry);

    // std::string orders by unsigned bytes, a prefix first.
    std::map<std::string, std::string> entries;
    int32_t maximum;
};
