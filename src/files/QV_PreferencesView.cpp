#include "files/QV_PreferencesView.h"
#include "files/QV_NamedInstancePool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/QV_ObjectHost.h"
#include "core/QV_STD.h"
#include "files/QV_Directory.h"
#include "files/QV_File.h"
#include "files/QV_SpecialFolders.h"
#include "platform/os/QV_OsFiles.h"

namespace {

// Process-wide registry state.
struct RegistryPool : QV_NamedInstancePool<QV_PreferencesView, QV_PreferencesView::k_maxInstances>
{
    std::mutex authorMutex;
    char author[128] = {};
    std::atomic<bool> loading{false};
    // Running retriers by edition (under mutex).
    std::unordered_map<std::string, int32_t> retriers;

    // With the mutex held.
    QV_PreferencesView* find(const char* edition)
    {
        char key[32];
        QV_STD::copyText(key, sizeof(key), edition);
        for (QV_PreferencesView* place : places)
            if (place && std::strcmp(place->getRegistryName(), key) == 0) return place;
        return nullptr;
    }
    bool holds(const QV_PreferencesView* instance) const
    {
        return std::find(std::begin(places), std::end(places), instance) != std::end(places);
    }
    int32_t retrierCount(const char* edition)
    {
        const auto found = retriers.find(edition);
        return found == retriers.end() ? 0 : found->second;
    }
};

RegistryPool& pool()
{
    static RegistryPool p;
    return p;
}

// Set while this thread hands the values of the preference file to a
// registry (a read, or a store taking the file's values): those are what
// the file holds, not defaults.
thread_local bool t_deliveringFile = false;
// The moment the file's line being handed over recorded (0: none).
thread_local int64_t t_lineMoment = 0;

// The longest section, name or value a preference holds, in bytes.
constexpr size_t k_maxFieldLength = QV_Preference::k_textSize - 1;

// The first of section, name and value (null: left out) that is longer than
// a preference holds, as its part's name; null when all fit. *length gets
// that text's length.
const char* overLongField(const char* section, const char* name, const char* value, size_t* length)
{
    const char* const texts[3] = {section, name, value};
    static const char* const k_parts[3] = {"section", "name", "value"};
    for (int i = 0; i < 3; ++i) {
        const size_t n = texts[i] ? std::strlen(texts[i]) : 0;
        if (n > k_maxFieldLength) {
            *length = n;
            return k_parts[i];
        }
    }
    return nullptr;
}

// The index key of a preference: section, name (each whole: a longer text
// than a node holds is in no node, and is never looked up) and id. buffer
// holds k_keySize bytes.
constexpr size_t k_keySize = 2 * QV_Preference::k_textSize + sizeof(int32_t);
std::string_view makeKey(char* buffer, const char* section, const char* name, int32_t id)
{
    size_t n = 0;
    for (const char* text : {section, name}) {
        const size_t length = std::min(std::strlen(text), k_maxFieldLength);
        std::memcpy(buffer + n, text, length);
        n += length;
        buffer[n++] = 0;
    }
    std::memcpy(buffer + n, &id, sizeof(id));
    return std::string_view(buffer, n + sizeof(id));
}

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The moments changes are chosen at: the real-time clock, which every
// process of the machine shares (a file's date is another clock's, and that
// of its last store of any preference).
int64_t realNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What a store writes after a value: " // chosen " and the moment's digits.
constexpr char k_momentMark[] = " // chosen ";
constexpr size_t k_momentMarkLength = sizeof(k_momentMark) - 1;
// The longest line the reader takes whole (its line buffer).
constexpr size_t k_maxLineLength = 255;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '='; }

// Kinds of preference kept in the loaded list, the one the file holds.
bool isFileKind(int32_t type) { return type == 0 || type == 1 || type == 3; }

bool isLineEnd(char c) { return c == 0 || c == '\n' || c == '\r'; }

// The line of a preference, without its line end, into line (512 bytes):
// each field escaped, and the moment it was chosen when that is known.
// Returns the length.
size_t formatPreferenceLine(char* line, const char* section, const char* name, const char* value, int32_t id,
                            int64_t chosenAt)
{
    // Each field holds 31 bytes at most (a longer one is never set), and an
    // escape takes 4.
    char fields[3][4 * QV_Preference::k_textSize];
    const char* texts[3] = {section, name, value};
    for (int i = 0; i < 3; ++i) escapePreferenceField(fields[i], sizeof(fields[i]), texts[i]);
    constexpr size_t kSize = 512;
    const int length = QV_STD::Snprintf(line, kSize, "V_PROPERTY name='Preference' id='%d' value='%s:%s:%s'", id,
                                        fields[0], fields[1], fields[2]);
    if (length <= 0) return 0;
    size_t end = std::min(static_cast<size_t>(length), kSize - 1);
    if (chosenAt > 0 && end + k_momentMarkLength + 20 < kSize) {
        std::memcpy(line + end, k_momentMark, k_momentMarkLength);
        end += k_momentMarkLength;
        end = static_cast<size_t>(std::to_chars(line + end, line + kSize - 1, chosenAt).ptr - line);
    }
    line[end] = 0;
    return end;
}

// Whether section, name and value each fit a preference's field, whatever
// sets them; a text is never cut to fit. Logged when not.
bool fitsFields(const char* section, const char* name, const char* value)
{
    size_t length = 0;
    const char* part = overLongField(section, name, value, &length);
    if (!part) return true;
    QV_STD::debugPrint("Preference %s:%s not set: its %s is %d bytes long, more than the %d a preference's section, "
                       "name or value holds",
                       section ? section : "", name ? name : "", part, static_cast<int32_t>(length),
                       static_cast<int32_t>(k_maxFieldLength));
    return false;
}

// Whether a value the user sets reads back whole from its line, the moment
// included; the reader takes k_maxLineLength bytes of a line. Logged when not.
bool fitsOneLine(const char* section, const char* name, const char* value, int32_t id)
{
    char line[512];
    const size_t length =
        formatPreferenceLine(line, section ? section : "", name ? name : "", value ? value : "", id, INT64_MAX);
    if (length <= k_maxLineLength) return true;
    QV_STD::debugPrint("Preference %s:%s not set: with its special characters written out its line in the preference "
                       "file would be %d bytes long, more than the %d the file's reader takes",
                       section ? section : "", name ? name : "", static_cast<int32_t>(length),
                       static_cast<int32_t>(k_maxLineLength));
    return false;
}

} // namespace

// ===========================================================================
// Tokenizer
// ===========================================================================

void QV_PropertyLine::clear() { std::memset(this, 0, sizeof(*this)); }

int32_t tokenizePropertyLine(const char* text, int32_t length, int32_t* cursor, QV_PropertyLine* line)
{
    line->clear();
    if (!text || !cursor) return 0;
    constexpr int32_t kMaxStarts = QV_PropertyLine::k_maxWords + 1;
    constexpr int32_t kLimit = QV_PropertyLine::k_bufferSize - 1;

    int32_t pos = *cursor;
    int32_t used = 0;
    int32_t starts = 0;
    bool quoted = false;
    bool afterSeparator = false;
    bool dropping = false; // word table or buffer full: the rest of the line is read but not kept

    auto startWord = [&]() {
        if (!dropping && starts < kMaxStarts && used < kLimit)
            line->wordStarts[starts++] = line->words + used;
        else
            dropping = true;
    };
    auto store = [&](char c) {
        if (starts == 0) startWord();
        if (!dropping && used < kLimit) line->words[used++] = c;
        afterSeparator = false;
    };

    while (pos < length) {
        const char c = text[pos];
        if (isLineEnd(c)) {
            ++pos;
            break;
        }
        if (c == '/' && pos + 1 < length && text[pos + 1] == '/') {
            while (pos < length && !isLineEnd(text[pos])) ++pos;
            if (pos < length) ++pos;
            break;
        }
        if (c == '/' && pos + 1 < length && text[pos + 1] == '*') {
            pos += 2;
            while (pos < length && !(text[pos] == '*' && pos + 1 < length && text[pos + 1] == '/')) ++pos;
            pos = pos < length ? pos + 2 : length;
            continue;
        }
        ++pos;
        if (c == '\'') {
            quoted = !quoted;
            if (starts == 0) startWord();
            afterSeparator = false;
            continue;
        }
        if (isSeparator(c)) {
            if (quoted) {
                store(' ');
            } else if (starts > 0 && !afterSeparator) {
                // The word's terminator is already there (the buffer is zeroed).
                if (!dropping && used < kLimit) ++used;
                startWord();
                afterSeparator = true;
            }
            continue;
        }
        store(c);
    }
    *cursor = pos;
    line->numWords = starts > 0 ? starts - 1 : 0;
    return starts;
}

const char* getPropertyValue(QV_PropertyLine* line, const char* keyword, int32_t kind, int32_t* count)
{
    if (count) *count = 0;
    if (!line || !keyword) return nullptr;
    const int32_t total = line->totalWords();
    const char* value = nullptr;
    for (int32_t i = 0; i + 1 < total; ++i) {
        if (std::strcmp(line->wordStarts[i], keyword) == 0) {
            value = line->wordStarts[i + 1];
            break;
        }
    }
    if (!value) return nullptr;
    if (kind == k_propText) {
        if (count) *count = 1;
        return value;
    }
    QV_STD::copyText(line->scratch, sizeof(line->scratch), value);
    int32_t n = 0;
    char* p = line->scratch;
    while (*p && n < 16) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* word = p;
        while (*p && *p != ' ') ++p;
        if (*p) *p++ = 0;
        switch (kind) {
        case k_propFloat: QV_STD::parseFloat(word, &line->floats[n]); break;
        case k_propHex: QV_STD::parseHex(word, &line->hex[n]); break;
        case k_propUnsigned: {
            uint32_t u = 0;
            QV_STD::parseUnsigned(word, &u);
            line->ints[n] = static_cast<int32_t>(u);
            break;
        }
        default: QV_STD::parseDecimal(word, &line->ints[n]); break;
        }
        ++n;
    }
    if (count) *count = n;
    return value;
}

// ===========================================================================
// Preference nodes
// ===========================================================================

QV_PreferenceUIInfo::~QV_PreferenceUIInfo()
{
    if (valueNames) QV_FREE(valueNames);
}

void QV_PreferenceUIInfo::setValues(const char (*table)[32], int32_t count)
{
    if (valueNames) QV_FREE(valueNames);
    valueNames = nullptr;
    numValues = 0;
    if (!table || count <= 0) return;
    valueNames = static_cast<char(*)[32]>(QV_MALLOC(static_cast<size_t>(count) * 32, 16));
    if (!valueNames) return;
    std::memcpy(valueNames, table, static_cast<size_t>(count) * 32);
    for (int32_t i = 0; i < count; ++i) valueNames[i][31] = 0;
    numValues = count;
}

// ===========================================================================
// Registry
// ===========================================================================

QV_PreferencesView* QV_PreferencesView::getInstance(const char* name)
{
    RegistryPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    char key[32];
    QV_STD::copyText(key, sizeof(key), name);
    bool existed = false;
    QV_PreferencesView* view = p.findOrAdd(
        key, [](const QV_PreferencesView* v) { return v->name; }, [&key] { return new QV_PreferencesView(key); },
        &existed);
    if (existed) {
        QV_STD::debugPrint("found existing QV_PreferencesView");
        // A registry kept for its unstored values serves editors again.
        view->released = false;
    } else if (!view)
        QV_STD::debugPrint("ERROR more than %d %s QV_PreferencesView instances!", k_maxInstances, key);
    return view;
}

void QV_PreferencesView::destroy(QV_PreferencesView* instance)
{
    if (!instance) return;
    RegistryPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.holds(instance)) return;
    const bool unstored = instance->unstoredCount.load() > 0;
    if (instance->retriesRunning > 0 || (unstored && p.retrierCount(instance->name) > 0)) {
        // A retrier stores them (and lets the registry go after it). The
        // editors are gone, and so are the listeners they registered.
        std::lock_guard<std::recursive_mutex> listLock(instance->listMutex);
        for (QV_Preference* list : {instance->loadedPreferences, instance->defaultPreferences})
            for (QV_Preference* node = list; node; node = node->next) node->uiInfo.listeners.clear();
        if (unstored && !instance->released) {
            QV_STD::debugPrint("Preferences of %s kept after the last editor closed, with values not stored yet: %s; "
                               "the plug-in tries again every %d seconds while it runs",
                               instance->name, instance->describeUnstoredLocked().c_str(), k_retryIntervalMs / 1000);
        }
        instance->released = true;
        return;
    }
    p.remove(instance);
    QV_STD::debugPrint("QV_PreferencesView::destroy instance destroyed");
    if (instance->getHost()) instance->getHost()->unregisterObject(instance);
    delete instance;
}

QV_PreferencesView::QV_PreferencesView(const char* registryName)
{
    messageMask = 0;
    QV_STD::copyText(name, sizeof(name), registryName);
    RegistryPool& p = pool();
    const int32_t count = ++p.instanceCount; // under the pool mutex (getInstance)
    {
        std::lock_guard<std::mutex> lock(p.authorMutex);
        p.author[0] = 0;
    }
    QV_STD::debugPrint("new instance of QV_PreferencesView created for %s # %d, %d", name, count,
                       static_cast<int32_t>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu));
}

QV_PreferencesView::~QV_PreferencesView()
{
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex);
        const std::string unstored = describeUnstoredLocked();
        if (!unstored.empty())
            QV_STD::debugPrint("Preferences of %s never stored (the file could not be read or written): %s", name,
                               unstored.c_str());
    }
    const int32_t count = --pool().instanceCount; // under the pool mutex (destroy)
    QV_STD::debugPrint("QV_PreferencesView::~QV_PreferencesView(), instanceCount after destruction: %d", count);
    if (midiAssignMap && midiAssignMapDeleter) midiAssignMapDeleter(midiAssignMap);
    midiAssignMap = nullptr;
    for (QV_Preference* list : {loadedPreferences, defaultPreferences}) {
        while (list) {
            QV_Preference* next = list->next;
            delete list;
            list = next;
        }
    }
    loadedPreferences = defaultPreferences = nullptr;
}

void QV_PreferencesView::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == 160) {
        QV_STD::debugPrint("got the message! Host= %s", getHost() ? getHost()->getName() : "");
        return;
    }
    QV_Object::receiveMessage(sender, message, value, data);
}

QV_Preference* QV_PreferencesView::findLocked(const char* section, const char* prefName, int32_t id)
{
    size_t length = 0;
    if (!section || !prefName || overLongField(section, prefName, nullptr, &length)) return nullptr;
    char buffer[k_keySize];
    const auto found = index.find(makeKey(buffer, section, prefName, id));
    return found == index.end() ? nullptr : found->second;
}

QV_Preference* QV_PreferencesView::getSetupPreferences(const char* section, const char* prefName, int32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    if (!loadedPreferences) QV_STD::debugPrint("QV_PreferencesView::getSetupPreferences: NO PREFS LOADED");
    return findLocked(section, prefName, id);
}

const char* QV_PreferencesView::getPreferenceValue(const char* section, const char* prefName, int32_t id)
{
    QV_Preference* node = getSetupPreferences(section, prefName, id);
    return node ? node->value : nullptr;
}

int32_t QV_PreferencesView::getNumPreferences()
{
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    return static_cast<int32_t>(loadedInOrder.size());
}

QV_Preference* QV_PreferencesView::getPreferenceAt(int32_t position)
{
    // The list's order: the newest first.
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    const size_t count = loadedInOrder.size();
    if (position < 0 || static_cast<size_t>(position) >= count) return nullptr;
    return loadedInOrder[count - 1 - static_cast<size_t>(position)];
}

void QV_PreferencesView::markPendingLocked(QV_Preference* node)
{
    if (node->pendingChange == 0) ++unstoredCount;
    if (++changeCounter == 0) ++changeCounter;
    node->pendingChange = changeCounter;
    lastChosenAt = std::max(realNowNs(), lastChosenAt + 1);
    node->chosenAt = lastChosenAt;
}

void QV_PreferencesView::clearPendingLocked(QV_Preference* node)
{
    if (node->pendingChange != 0) --unstoredCount;
    node->pendingChange = 0;
}

void QV_PreferencesView::setPreference(const char* section, const char* prefName, const char* value, int32_t id,
                                       int32_t type, const QV_PluginInfo* info, bool store, bool notify)
{
    std::vector<QV_PreferenceChangeListener*> listeners;
    char notifiedName[QV_Preference::k_textSize];
    char notifiedValue[QV_Preference::k_textSize];
    const bool userChange = store && !isLoading();
    if (!fitsFields(section, prefName, value)) return;
    if (userChange && !fitsOneLine(section, prefName, value, id)) return;
    // The moment a value from the file was chosen, as the file recorded it.
    const int64_t fileMoment = !userChange && t_deliveringFile ? t_lineMoment : 0;
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex);
        QV_Preference* node = findLocked(section, prefName, id);
        if (node) {
            // A value read from the file or registered as a default never
            // replaces one the user set that the file does not have yet.
            if (!userChange && node->pendingChange != 0) return;
            QV_STD::copyText(node->value, sizeof(node->value), value);
            node->chosenAt = fileMoment;
            if (notify) {
                listeners = node->uiInfo.listeners;
                QV_STD::copyText(notifiedName, sizeof(notifiedName), node->name);
                QV_STD::copyText(notifiedValue, sizeof(notifiedValue), node->value);
            }
        } else {
            node = new QV_Preference();
            QV_STD::copyText(node->section, sizeof(node->section), section);
            QV_STD::copyText(node->name, sizeof(node->name), prefName);
            QV_STD::copyText(node->value, sizeof(node->value), value);
            node->id = id;
            node->type = type;
            node->chosenAt = fileMoment;
            QV_Preference*& head = isFileKind(type) ? loadedPreferences : defaultPreferences;
            node->next = head;
            head = node;
            if (isFileKind(type)) loadedInOrder.push_back(node);
            // (The file's lines are logged as they are read.)
            if (!t_deliveringFile) QV_STD::debugPrint("created for %s %s %d", node->section, node->name, id);
            char buffer[k_keySize];
            index.emplace(makeKey(buffer, node->section, node->name, id), node);
        }
        // Only the loaded list goes to the file (a skin's DEFAULT lines stay
        // the skin's).
        if (userChange && isFileKind(node->type)) markPendingLocked(node);
    }
    // The file and the listeners are handled outside the list lock: the file
    // write takes the preferences mutex first, and listeners may call back.
    if (userChange && info) {
        char author[128];
        getAuthorText(author, sizeof(author));
        std::lock_guard<std::mutex> fileLock(preferencesMutex());
        storeLocked(info, author, k_storeNow);
    }
    for (QV_PreferenceChangeListener* listener : listeners)
        listener->notifyPreferenceChanged(notifiedName, notifiedValue);
    // A change that gave way: after the value set, the one that stays.
    if (userChange) tellKeptValues();
}

namespace {
std::string preferenceLine(const QV_Preference* node);
std::string authorLine(const char* author);
char* readPreferencesBytes(const char* fileName, const QV_PluginInfo* info, QV_PrefsFileRead& outcome);
QV_FileErr supportFolder(const QV_PluginInfo* info, QV_Directory& folder);

// What one line of a preference file sets, as the reader delivers it.
struct LineContent : QV_IPreferencesStorage
{
    bool isPreference = false;
    bool isAuthor = false;
    std::string section, name, value;
    int32_t id = 0;
    int32_t type = 0;
    int64_t moment = 0; // when the value was chosen, as the line records it
    void setPreference(const char* s, const char* n, const char* v, int32_t i, int32_t t, bool) override
    {
        isPreference = true;
        section = s;
        name = n;
        value = v;
        id = i;
        type = t;
        moment = t_lineMoment;
    }
    const char* getPreference(const char*, const char*, int32_t) override { return nullptr; }
    void setAuthor(const char*) override { isAuthor = true; }
};

// The lines of text, each without its '\n' but with the '\r' of a CR LF
// line end, so that a line written back stays as it was (the reader ends a
// line at the '\r').
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool isBlankLine(std::string_view line) { return line.empty() || line == "\r"; }

// A value the store wrote: the node and the number of the change.
struct WrittenValue
{
    QV_Preference* node;
    uint32_t number;
};
} // namespace

bool QV_PreferencesView::hasUnstoredChanges() { return unstoredCount.load() > 0; }

std::string QV_PreferencesView::describeUnstoredLocked()
{
    std::string list;
    for (const QV_Preference* node = loadedPreferences; node; node = node->next) {
        if (node->pendingChange == 0) continue;
        if (!list.empty()) list += ", ";
        list += std::string(node->section) + ":" + node->name + ":" + node->value;
    }
    return list;
}

bool QV_PreferencesView::storePreferences(const QV_PluginInfo* info, const char* author)
{
    if (!info) return false;
    bool stored = false;
    {
        std::lock_guard<std::mutex> fileLock(preferencesMutex());
        stored = storeLocked(info, author, k_storeNow);
    }
    // (Listeners may store again: told outside the file lock.)
    tellKeptValues();
    return stored;
}

int32_t QV_PreferencesView::tellKeptValues()
{
    if (keptUntoldCount.load() == 0) return 0;
    struct Telling
    {
        std::vector<QV_PreferenceChangeListener*> listeners;
        char name[QV_Preference::k_textSize];
        char value[QV_Preference::k_textSize];
    };
    std::vector<Telling> told;
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex);
        for (QV_Preference* node = loadedPreferences; node; node = node->next) {
            if (!node->keptUntold) continue;
            node->keptUntold = false;
            --keptUntoldCount;
            Telling t{node->uiInfo.listeners, {}, {}};
            QV_STD::copyText(t.name, sizeof(t.name), node->name);
            QV_STD::copyText(t.value, sizeof(t.value), node->value);
            told.push_back(std::move(t));
        }
    }
    for (const Telling& t : told)
        for (QV_PreferenceChangeListener* listener : t.listeners) listener->notifyPreferenceChanged(t.name, t.value);
    return static_cast<int32_t>(told.size());
}

bool QV_PreferencesView::storeLocked(const QV_PluginInfo* info, const char* author, StoreKind kind)
{
    char fileName[128];
    QV_STD::Snprintf(fileName, sizeof(fileName), "com.%s.%s.Preferences.txt", info->makerCode, info->pluginName);
    if (!hasUnstoredChanges()) return true;

    QV_Directory folder;
    QV_FileErr err = supportFolder(info, folder);
    QV_String fullName(folder.getPathRef());
    fullName.append(QV_String(fileName));
    const std::string path = QV_FileObject::toNative(fullName);

    // The changes written, each with the number it had when it was written:
    // one the user makes again meanwhile stays to be stored.
    std::vector<WrittenValue> written;
    bool tooLarge = false;
    bool wouldPassLimit = false; // the file is read, but with the changes it would be too large
    auto merge = [&](const QV_OsFiles::FileContent& current, std::string& replacement) {
        written.clear();
        if (static_cast<int64_t>(current.bytes.size()) > k_maxFileBytes) {
            tooLarge = true;
            return false;
        }
        std::string older;
        const bool fromCurrent = !current.bytes.empty();
        if (!fromCurrent) {
            // No current file, or an empty one: the older file, when there
            // is one, holds what the user stored.
            char olderName[128];
            QV_STD::Snprintf(olderName, sizeof(olderName), "com.%s.%s.UIprefs.txt", info->makerCode, info->pluginName);
            QV_PrefsFileRead outcome = k_prefsFileMissing;
            if (char* bytes = readPreferencesBytes(olderName, info, outcome)) {
                older = bytes;
                QV_FREE(bytes);
            }
        }
        const std::vector<std::string_view> lines = splitLines(fromCurrent ? current.bytes : older);
        std::vector<LineContent> contents(lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            setPreferencesFromText(lines[i].data(), static_cast<int32_t>(lines[i].size()), &contents[i]);
        // No value was chosen after now: a later moment is another clock's
        // (a clock set back since, a file from another machine), and so
        // unknown.
        const int64_t now = realNowNs();

        std::lock_guard<std::recursive_mutex> lock(listMutex);
        // Each line's preference as this copy knows it, and the file's value
        // (its last line) of each preference the user changed here.
        std::vector<QV_Preference*> nodes(lines.size(), nullptr);
        std::unordered_map<QV_Preference*, const LineContent*> fileValues;
        for (size_t i = 0; i < lines.size(); ++i) {
            const LineContent& c = contents[i];
            if (!c.isPreference) continue;
            nodes[i] = findLocked(c.section.c_str(), c.name.c_str(), c.id);
            if (nodes[i] && nodes[i]->pendingChange != 0) fileValues[nodes[i]] = &c;
        }
        // A value chosen after the user's change here (by another copy) is
        // the user's last choice: it stays, and the change goes. One chosen
        // before, or at no known moment, is replaced; on equal moments the
        // value that sorts later stays, whichever store comes first.
        for (const auto& [node, c] : fileValues) {
            const int64_t fileMoment = c->moment <= now ? c->moment : 0;
            const int order = std::strcmp(c->value.c_str(), node->value);
            if (fileMoment < node->chosenAt || (fileMoment == node->chosenAt && order <= 0)) continue;
            if (fileMoment > node->chosenAt)
                QV_STD::debugPrint("Preferences of %s: %s:%s:%s not stored: another copy of the plug-in chose %s "
                                   "%.3f s after it, and that value stays",
                                   name, node->section, node->name, node->value, c->value.c_str(),
                                   static_cast<double>(fileMoment - node->chosenAt) * 1e-9);
            else
                QV_STD::debugPrint("Preferences of %s: %s:%s:%s not stored: another copy of the plug-in chose %s at "
                                   "the same moment, and that value stays (it sorts after)",
                                   name, node->section, node->name, node->value, c->value.c_str());
            // (Taking the file's value below tells the listeners.)
            clearPendingLocked(node);
        }
        // The file's values replace what this copy holds of others: the
        // defaults, and values read or stored before another copy changed
        // them (setPreference keeps the user's own).
        // A value that differs from the one a listener knows (another copy's
        // choice, or the one a change here gave way to) is told to it on an
        // editor's thread (tellKeptValues), as a read tells it: what the
        // editor shows and applies is the value in effect.
        t_deliveringFile = true;
        for (size_t i = 0; i < contents.size(); ++i) {
            const LineContent& c = contents[i];
            if (!c.isPreference) continue;
            QV_Preference* node = nodes[i];
            const bool untold = node && node->pendingChange == 0 && !node->keptUntold &&
                                !node->uiInfo.listeners.empty() && std::strcmp(node->value, c.value.c_str()) != 0;
            t_lineMoment = c.moment;
            setPreference(c.section.c_str(), c.name.c_str(), c.value.c_str(), c.id, c.type, info, false, false);
            if (untold) {
                node->keptUntold = true;
                ++keptUntoldCount;
            }
        }
        t_lineMoment = 0;
        t_deliveringFile = false;
        // The file line by line: each value the user set replaces its line,
        // every other line stays as it is; values the file lacks follow.
        // The run of blank lines at the file's end goes: an in-place store
        // killed before its cut leaves such padding, and it would pile up.
        size_t kept = lines.size();
        while (kept > 0 && isBlankLine(lines[kept - 1])) --kept;
        std::unordered_set<QV_Preference*> placed;
        auto write = [&](QV_Preference* node) {
            written.push_back({node, node->pendingChange});
            replacement += preferenceLine(node);
        };
        replacement = authorLine(author);
        replacement.reserve(replacement.size() + (fromCurrent ? current.bytes.size() : older.size()) + 256);
        for (size_t i = 0; i < kept; ++i) {
            if (contents[i].isAuthor) continue;
            QV_Preference* node = nodes[i];
            if (!node || node->pendingChange == 0) {
                replacement.append(lines[i]);
                replacement += '\n';
                continue;
            }
            if (!placed.insert(node).second) continue; // a repeated line
            write(node);
        }
        if (static_cast<int32_t>(placed.size()) < unstoredCount.load())
            for (QV_Preference* node = loadedPreferences; node; node = node->next)
                if (node->pendingChange != 0 && !placed.count(node)) write(node);
        // A file the reader would refuse is not written either.
        if (static_cast<int64_t>(replacement.size()) > k_maxFileBytes) {
            wouldPassLimit = tooLarge = true;
            written.clear();
            return false;
        }
        // Every change gave way to a newer value: the file stays as it is.
        return !written.empty();
    };

    if (err == 0) {
        // Refused before updateFile reads it whole.
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(path, sizeError);
        if (!sizeError && static_cast<int64_t>(size) > k_maxFileBytes) tooLarge = true;
    }
    if (err == 0 && !tooLarge) err = folder.updateFile(QV_String(fileName), merge);
    int32_t retriers = 0;
    if (err != 0 || tooLarge) {
        // (The pool's mutex comes before the list's.)
        RegistryPool& p = pool();
        std::lock_guard<std::mutex> poolLock(p.mutex);
        retriers = p.retrierCount(name);
    }
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    if (err != 0 || tooLarge) {
        nextRetry = steadyNowNs() + int64_t{k_retryIntervalMs} * 1000000;
        // A retrier's failures in a row are told once; what the last try
        // leaves is named as never stored when the registry goes.
        if ((++failedStores > 1 && kind == k_storeRetry) || kind == k_storeLast) return false;
        char later[96];
        if (retriers > 0)
            QV_STD::Snprintf(later, sizeof(later), "the plug-in tries again every %d seconds while it runs",
                             k_retryIntervalMs / 1000);
        else
            QV_STD::copyText(later, sizeof(later), "they are kept in memory until a store of them succeeds");
        if (wouldPassLimit)
            QV_STD::debugPrint("Preferences of %s not stored: with them %s would be larger than %d MB, which no reader "
                               "takes; it stays as it is: %s; %s",
                               name, path.c_str(), static_cast<int32_t>(k_maxFileBytes >> 20),
                               describeUnstoredLocked().c_str(), later);
        else if (tooLarge)
            QV_STD::debugPrint("Preferences of %s not stored: %s is larger than %d MB, no preference file, and stays "
                               "as it is: %s; %s",
                               name, path.c_str(), static_cast<int32_t>(k_maxFileBytes >> 20),
                               describeUnstoredLocked().c_str(), later);
        // A file the user may not write is named once by the file layer;
        // what stays unstored is named again at teardown.
        else if (err != QV_OsFiles::kErrAccess)
            QV_STD::debugPrint("Preferences of %s not stored (%s): %s; %s", name, QV_OsFiles::describe(err),
                               describeUnstoredLocked().c_str(), later);
        return false;
    }
    for (const WrittenValue& w : written)
        if (w.node->pendingChange == w.number) clearPendingLocked(w.node);
    if (failedStores > 0 && !written.empty())
        QV_STD::debugPrint("Preferences of %s stored, after %d failed tries", name, failedStores);
    failedStores = 0;
    return true;
}

void QV_PreferencesView::addRetrier(const char* edition)
{
    RegistryPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    char key[32];
    QV_STD::copyText(key, sizeof(key), edition);
    ++p.retriers[key];
}

bool QV_PreferencesView::storeAgain(const QV_PluginInfo* info)
{
    if (!info) return true;
    RegistryPool& p = pool();
    QV_PreferencesView* view = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        view = p.find(info->pluginName);
        if (!view || view->unstoredCount.load() == 0) return true;
        if (steadyNowNs() < view->nextRetry.load()) return false;
        ++view->retriesRunning;
    }
    {
        // Another store (an editor's, another engine's try) is under way:
        // this try waits for the next round rather than for it.
        std::unique_lock<std::mutex> fileLock(preferencesMutex(), std::try_to_lock);
        if (fileLock.owns_lock()) {
            QV_OsFiles::WaitBudget wait(k_retryWaitMs);
            char author[128];
            getAuthorText(author, sizeof(author));
            view->storeLocked(info, author, k_storeRetry);
        }
    }
    std::lock_guard<std::mutex> lock(p.mutex);
    const bool stored = view->unstoredCount.load() == 0;
    if (--view->retriesRunning == 0 && view->released && (stored || p.retrierCount(view->name) == 0)) {
        p.remove(view);
        if (view->getHost()) view->getHost()->unregisterObject(view);
        delete view;
    }
    return stored;
}

void QV_PreferencesView::removeRetrier(const QV_PluginInfo* info)
{
    if (!info) return;
    RegistryPool& p = pool();
    QV_PreferencesView* view = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        char key[32];
        QV_STD::copyText(key, sizeof(key), info->pluginName);
        const auto found = p.retriers.find(key);
        if (found == p.retriers.end()) return;
        if (--found->second > 0) return;
        p.retriers.erase(found);
        // The edition's last retrier: a registry no editor holds goes now,
        // after one more try if it holds unstored values.
        view = p.find(key);
        if (!view || !view->released) return;
        ++view->retriesRunning;
    }
    if (view->unstoredCount.load() > 0) {
        std::lock_guard<std::mutex> fileLock(preferencesMutex());
        QV_OsFiles::WaitBudget wait(k_retryWaitMs);
        char author[128];
        getAuthorText(author, sizeof(author));
        view->storeLocked(info, author, k_storeLast);
    }
    std::lock_guard<std::mutex> lock(p.mutex);
    if (--view->retriesRunning == 0 && view->released && p.retrierCount(view->name) == 0) {
        p.remove(view);
        if (view->getHost()) view->getHost()->unregisterObject(view);
        delete view; // names what it still holds unstored as never stored
    }
}

QV_PreferenceStoreRetries::QV_PreferenceStoreRetries(const QV_PluginInfo& pluginInfo) : info(pluginInfo)
{
    QV_PreferencesView::addRetrier(info.pluginName);
}

QV_PreferenceStoreRetries::~QV_PreferenceStoreRetries() { QV_PreferencesView::removeRetrier(&info); }

void QV_PreferencesView::setPreferenceUIInf(QV_Preference* node, const QV_PreferenceDefinition* description)
{
    if (!node || !description) {
        if (description)
            QV_STD::debugPrint(
                "QV_PreferencesView::setPreferenceUIInf: can't set description because preference is null: %s",
                description->name);
        else
            QV_STD::debugPrint(
                "QV_PreferencesView::setPreferenceUIInf: can't set description because preference is null");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    node->uiInfo.setValues(description->valueNames, description->valueCount);
    node->uiInfo.kind = 2;
}

void QV_PreferencesView::registerListenerToPreference(QV_Preference* node, QV_PreferenceChangeListener* listener)
{
    if (!node || !listener) {
        QV_STD::debugPrint("QV_PreferencesView::registerListenerToPreference: why are you passing NULLs?");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    auto& list = node->uiInfo.listeners;
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void QV_PreferencesView::unregisterListenerToPreference(QV_Preference* node, QV_PreferenceChangeListener* listener)
{
    if (!node || !listener) {
        QV_STD::debugPrint("QV_PreferencesView::unregisterListenerToPreference: why are you passing NULLs?");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    auto& list = node->uiInfo.listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void QV_PreferencesView::writeDefaults(std::FILE* stream)
{
    if (!stream) return;
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    if (!defaultPreferences) return;
    std::fputs("\n\n/********************************************************", stream);
    std::fputs("\n*                                                       *", stream);
    std::fputs("\n*\t\t\t\t\t   Default/Pref Properties           *", stream);
    std::fputs("\n*                                                       *", stream);
    std::fputs("\n********************************************************/", stream);
    int32_t count = 0;
    char line[256];
    for (const QV_Preference* node = defaultPreferences; node; node = node->next) {
        QV_STD::Snprintf(line, sizeof(line), "\n\nDEFAULT type='%s' property='%s' id='%d' value='%s'", node->section,
                         node->name, node->id, node->value);
        std::fputs(line, stream);
        ++count;
    }
    QV_STD::debugPrint("%d preferences written", count);
}

void QV_PreferencesView::setAuthorText(const char* author)
{
    RegistryPool& p = pool();
    std::lock_guard<std::mutex> lock(p.authorMutex);
    QV_STD::copyText(p.author, sizeof(p.author), author);
}

void QV_PreferencesView::getAuthorText(char* target, size_t capacity)
{
    RegistryPool& p = pool();
    std::lock_guard<std::mutex> lock(p.authorMutex);
    QV_STD::copyText(target, capacity, p.author);
}

std::mutex& QV_PreferencesView::preferencesMutex()
{
    static std::mutex m;
    return m;
}

bool QV_PreferencesView::isLoading() { return pool().loading.load(); }

void QV_PreferencesView::setLoading(bool loading) { pool().loading.store(loading); }

// ===========================================================================
// Preference texts
// ===========================================================================

void setPreferencesFromText(const char* text, int32_t length, QV_IPreferencesStorage* storage)
{
    QV_PropertyLine line;
    int32_t cursor = 0;
    if (tokenizePropertyLine(text, length, &cursor, &line) == 0) return; // blank or comment only
    if (std::strcmp(line.wordStarts[0], "V_PROPERTY") != 0) {
        QV_STD::debugPrint("setPreferencesFromText error: expecting \"V_PROPERTY\" got \"%s\"", line.wordStarts[0]);
        return;
    }
    int32_t idCount = 0;
    getPropertyValue(&line, "id", k_propDecimal, &idCount);
    const int32_t id = idCount > 0 ? line.ints[0] : 0;
    const char* value = getPropertyValue(&line, "value", k_propText, nullptr);
    const char* name = getPropertyValue(&line, "name", k_propText, nullptr);
    if (!value || !name || !storage) return;
    if (std::strcmp(name, "Preference") == 0) {
        // The file's reader takes k_maxLineLength bytes of a line: a longer
        // one is not read in part (its value would be cut) but left as it is.
        int32_t lineLength = 0;
        while (lineLength < length && !isLineEnd(text[lineLength])) ++lineLength;
        if (static_cast<size_t>(lineLength) > k_maxLineLength) {
            char start[64];
            QV_STD::copyText(start, sizeof(start), text);
            QV_STD::debugPrint("Preference line not read: it is longer than the %d bytes the file's reader takes, and "
                               "is left as it is: %s...",
                               static_cast<int32_t>(k_maxLineLength), start);
            return;
        }
        t_lineMoment = preferenceLineMoment(text, length);
        decodePreferenceValue(id, value, storage);
        t_lineMoment = 0;
    } else if (std::strcmp(name, "Author") == 0)
        storage->setAuthor(value);
}

int64_t preferenceLineMoment(const char* line, int32_t length)
{
    if (!line || length <= 0) return 0;
    size_t end = static_cast<size_t>(length);
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || isLineEnd(line[end - 1]))) --end;
    size_t start = end;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
    // 19 digits hold every moment up to the year 2262.
    if (start == end || end - start > 19 || start < k_momentMarkLength ||
        std::memcmp(line + start - k_momentMarkLength, k_momentMark, k_momentMarkLength) != 0)
        return 0;
    int64_t moment = 0;
    for (size_t i = start; i < end; ++i) {
        const int digit = line[i] - '0';
        if (moment > (INT64_MAX - digit) / 10) return 0;
        moment = moment * 10 + digit;
    }
    return moment;
}

int escapePreferenceField(char* target, size_t capacity, const char* text)
{
    if (capacity == 0) return 0;
    const char* source = text ? text : "";
    size_t n = 0;
    for (const char* p = source; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Between the quotes of a line the reader drops a quote, reads '='
        // and a tab as a blank, ends the line at a line end or at "//", and
        // skips a comment from "/*": each of those is written as a byte
        // number.
        const bool asNumber =
            c == '\'' || c == '=' || c < 0x20 || c == 0x7f || (c == '/' && (p[1] == '/' || p[1] == '*'));
        const bool withBackslash = c == ':' || c == '\\';
        const size_t needed = asNumber ? 4 : withBackslash ? 2 : 1;
        if (n + needed + 1 > capacity) {
            // The bytes of a character are written as they are, one each:
            // those of the character cut here go.
            const size_t at = static_cast<size_t>(p - source);
            n -= at - QV_STD::characterStart(source, at);
            break;
        }
        if (asNumber) {
            static const char k_hex[] = "0123456789ABCDEF";
            target[n++] = '\\';
            target[n++] = 'x';
            target[n++] = k_hex[c >> 4];
            target[n++] = k_hex[c & 15];
            continue;
        }
        if (withBackslash) target[n++] = '\\';
        target[n++] = *p;
    }
    target[n] = 0;
    return static_cast<int>(n);
}

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

bool decodePreferenceValue(int32_t id, const char* text, QV_IPreferencesStorage* storage)
{
    char copy[255];
    if (QV_STD::Strlen(text) >= static_cast<int32_t>(sizeof(copy))) {
        QV_STD::debugPrint("Preference not read: its text is longer than the %d bytes a preference line holds",
                           static_cast<int32_t>(sizeof(copy)) - 1);
        return false;
    }
    QV_STD::copyText(copy, sizeof(copy), text);

    // Split at ':' unless a backslash escapes it; "\:", "\\" and "\xHH" (a
    // byte other than 0) are undone in each part, any other backslash stays
    // as it is.
    char parts[3][sizeof(copy)];
    int32_t numParts = 1;
    size_t n = 0;
    parts[0][0] = 0;
    for (const char* p = copy; *p; ++p) {
        if (*p == '\\' && p[1] == 'x' && hexDigit(p[2]) >= 0 && hexDigit(p[3]) >= 0 &&
            (hexDigit(p[2]) | hexDigit(p[3])) != 0) {
            if (numParts <= 3) parts[numParts - 1][n++] = static_cast<char>(hexDigit(p[2]) * 16 + hexDigit(p[3]));
            p += 3;
            continue;
        }
        if (*p == '\\' && (p[1] == ':' || p[1] == '\\')) {
            ++p;
        } else if (*p == ':') {
            if (numParts <= 3) parts[numParts - 1][n] = 0;
            ++numParts;
            n = 0;
            if (numParts <= 3) parts[numParts - 1][0] = 0;
            continue;
        }
        if (numParts <= 3) parts[numParts - 1][n++] = *p;
    }
    if (numParts <= 3) parts[numParts - 1][n] = 0;

    if (numParts != 3) {
        QV_STD::debugPrint("Detected strange number of strings for prefs property '%s'", copy);
        return false;
    }
    // A field longer than a preference holds is not cut to fit: the line is
    // not taken (a store leaves it as it is), so that two long names never
    // become one preference.
    size_t length = 0;
    if (const char* part = overLongField(parts[0], parts[1], parts[2], &length)) {
        QV_STD::debugPrint("Preference %s:%s not read: its %s is %d bytes long, more than the %d a preference's "
                           "section, name or value holds; the line is left as it is",
                           parts[0], parts[1], part, static_cast<int32_t>(length),
                           static_cast<int32_t>(k_maxFieldLength));
        return false;
    }
    const int32_t type = std::strcmp(parts[0], "AudioPrefs") == 0 ? 3 : 0;
    if (storage) storage->setPreference(parts[0], parts[1], parts[2], id, type, false);
    return true;
}

namespace {

QV_FileErr supportFolder(const QV_PluginInfo* info, QV_Directory& folder)
{
    return getSpecialFolder(8, 0, folder, QV_String(QV_MAKER_FOLDER), QV_String(info->componentName));
}

std::string authorLine(const char* author)
{
    char line[512];
    const int length =
        QV_STD::Snprintf(line, sizeof(line), "V_PROPERTY name='Author' id='0' value='%s'\n", author ? author : "");
    return length > 0 ? std::string(line, std::min(static_cast<size_t>(length), sizeof(line) - 1)) : std::string();
}

std::string preferenceLine(const QV_Preference* node)
{
    char line[512];
    const size_t length = formatPreferenceLine(line, node->section, node->name, node->value, node->id, node->chosenAt);
    std::string text(line, length);
    text += '\n';
    return text;
}

bool writePreferencesFileLocked(const char* fileName, const QV_Preference* list, const QV_PluginInfo* info,
                                const char* author)
{
    if (!info || !fileName) return false;
    // The whole text first: the file is replaced in one step, so another
    // process reading it meanwhile finds the old file or the new one, never
    // an empty or half written one.
    std::string text = authorLine(author);
    if (!list) QV_STD::debugPrint("myPrefRec == NULL");
    for (const QV_Preference* node = list; node; node = node->next) text += preferenceLine(node);
    QV_Directory folder;
    if (supportFolder(info, folder) != 0 ||
        folder.replaceFile(QV_String(fileName), text.data(), static_cast<uint32_t>(text.size())) != 0) {
        QV_STD::debugPrint("Can't store UI Preferences");
        return false;
    }
    return true;
}

} // namespace

bool writePreferencesFile(const char* fileName, const QV_Preference* list, const QV_PluginInfo* info,
                          const char* author)
{
    std::lock_guard<std::mutex> lock(QV_PreferencesView::preferencesMutex());
    return writePreferencesFileLocked(fileName, list, info, author);
}

namespace {

// The whole preference file, zero-terminated (a tracked block the caller
// frees), or null when it is missing, empty or unreadable; outcome tells
// which: an empty file counts as read, one that is there but could not be
// read (held by another process beyond the wait, a read error) as unreadable.
char* readPreferencesBytes(const char* fileName, const QV_PluginInfo* info, QV_PrefsFileRead& outcome)
{
    outcome = k_prefsFileUnreadable;
    if (!info || !fileName) return nullptr;
    QV_Directory folder;
    const QV_FileErr folderErr = supportFolder(info, folder);
    if (folderErr != 0) {
        QV_STD::debugPrint("loadDefaults e: %d", folderErr);
        return nullptr;
    }
    const QV_String name(fileName);
    bool isFolder = false;
    if (!folder.contains(name, &isFolder)) {
        outcome = k_prefsFileMissing;
        return nullptr;
    }
    QV_File file;
    QV_FileErr err = folder.openFile(name, file, false);
    if (err != 0 || isFolder) {
        QV_STD::debugPrint("loadDefaults e: %d", err != 0 ? err : 2);
        return nullptr;
    }
    QV_STD::debugPrint("DEFAULT FILE %d %X", file.exists() ? 1 : 0, file.getModificationDate());
    err = file.open(0);
    if (err == QV_OsFiles::kErrNotFound) {
        // Removed since it was looked for.
        outcome = k_prefsFileMissing;
        return nullptr;
    }
    if (err != 0) {
        QV_STD::debugPrint("Can't open UIprefsFile for reading: %d (%s)", err, QV_OsFiles::describe(err));
        return nullptr;
    }
    int64_t size = 0;
    err = file.size(&size);
    if (err != 0) {
        QV_STD::debugPrint("Can't get size of UIprefsFile: %d", err);
        file.close();
        return nullptr;
    }
    if (size > QV_PreferencesView::k_maxFileBytes) {
        file.close();
        QV_STD::debugPrint("%s is not read: at %d bytes it is larger than %d MB, no preference file; it stays as it is",
                           fileName, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)),
                           static_cast<int32_t>(QV_PreferencesView::k_maxFileBytes >> 20));
        return nullptr;
    }
    if (size <= 0) {
        file.close();
        outcome = k_prefsFileRead;
        return nullptr;
    }
    char* buffer = static_cast<char*>(QV_MALLOC(static_cast<size_t>(size) + 1, 16));
    if (!buffer) {
        file.close();
        return nullptr;
    }
    std::memset(buffer, 0, static_cast<size_t>(size) + 1);
    uint32_t read = 0;
    err = file.readBytes(buffer, static_cast<uint32_t>(size), &read);
    file.close();
    if (err != 0) {
        QV_STD::debugPrint("Can't read bytes of UIprefsFile: %d", err);
        QV_FREE(buffer);
        return nullptr;
    }
    outcome = k_prefsFileRead;
    return buffer;
}

// The edition's preference file, else the older one when there is none;
// the caller holds the preferences mutex. The older file is never taken in
// place of a current file that is there but could not be read.
char* readPreferencesBytesLocked(const QV_PluginInfo* info, QV_PrefsFileRead& outcome)
{
    char primary[128], older[128];
    QV_STD::Snprintf(primary, sizeof(primary), "com.%s.%s.Preferences.txt", info->makerCode, info->pluginName);
    QV_STD::Snprintf(older, sizeof(older), "com.%s.%s.UIprefs.txt", info->makerCode, info->pluginName);
    char* buffer = readPreferencesBytes(primary, info, outcome);
    if (buffer || outcome == k_prefsFileUnreadable) return buffer;
    // No current file, or an empty one: the older file, when there is one,
    // holds what the user stored.
    QV_PrefsFileRead olderOutcome = k_prefsFileMissing;
    buffer = readPreferencesBytes(older, info, olderOutcome);
    if (olderOutcome != k_prefsFileMissing) outcome = olderOutcome;
    return buffer;
}

void parsePreferences(const char* buffer, QV_IPreferencesStorage* storage)
{
    QV_STD::LineReader reader(buffer);
    // One byte more than a line may hold: a longer line is seen as such.
    char line[k_maxLineLength + 2];
    int lengthPlusOne = 0;
    // The first lines are logged; all of a large file would use up the
    // log's messages.
    constexpr int32_t kLoggedLines = 64;
    int32_t count = 0;
    while ((lengthPlusOne = reader.readLine(line, static_cast<int>(k_maxLineLength) + 1)) > 0) {
        if (++count <= kLoggedLines) QV_STD::debugPrint("try to parse: %s", line);
        setPreferencesFromText(line, lengthPlusOne - 1, storage);
    }
    if (count > kLoggedLines) QV_STD::debugPrint("parsed %d more preference lines", count - kLoggedLines);
}

} // namespace

bool readPreferencesFile(const char* fileName, const QV_PluginInfo* info, QV_IPreferencesStorage* storage)
{
    QV_PrefsFileRead outcome = k_prefsFileMissing;
    char* buffer = nullptr;
    {
        std::lock_guard<std::mutex> lock(QV_PreferencesView::preferencesMutex());
        buffer = readPreferencesBytes(fileName, info, outcome);
    }
    if (!buffer) return false;
    parsePreferences(buffer, storage);
    QV_FREE(buffer);
    return true;
}

bool readPreferences(const QV_PluginInfo* info, QV_IPreferencesStorage* storage, QV_PrefsFileRead* outcome)
{
    QV_PrefsFileRead found = k_prefsFileUnreadable;
    char* buffer = nullptr;
    if (info) {
        std::lock_guard<std::mutex> lock(QV_PreferencesView::preferencesMutex());
        buffer = readPreferencesBytesLocked(info, found);
    }
    if (outcome) *outcome = found;
    if (!buffer) return false;
    // The file lock covers the file only: each line goes to the storage,
    // which may reach the engine's instance records (taken before this lock
    // while an engine starts) or store preferences itself.
    QV_PreferencesView::setLoading(true);
    t_deliveringFile = true;
    parsePreferences(buffer, storage);
    t_deliveringFile = false;
    QV_PreferencesView::setLoading(false);
    QV_FREE(buffer);
    return true;
}
