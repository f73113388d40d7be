#include "files/QV_PreferencesView.h"
#include "files/QV_NamedInstancePool.h"

#include <algorithm>
#include <cstring>
#include <string>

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
};

RegistryPool& pool()
{
    static RegistryPool p;
    return p;
}

// Node fields hold 31 characters: a longer text matches by its first 31.
bool fieldMatches(const char* field, const char* text)
{
    return text && std::strncmp(field, text, QV_Preference::k_textSize - 1) == 0;
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '='; }

// Kinds of preference kept in the loaded list, the one the file holds.
bool isFileKind(int32_t type) { return type == 0 || type == 1 || type == 3; }

bool isLineEnd(char c) { return c == 0 || c == '\n' || c == '\r'; }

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
    if (existed)
        QV_STD::debugPrint("found existing QV_PreferencesView");
    else if (!view)
        QV_STD::debugPrint("ERROR more than %d %s QV_PreferencesView instances!", k_maxInstances, key);
    return view;
}

void QV_PreferencesView::destroy(QV_PreferencesView* instance)
{
    if (!instance) return;
    RegistryPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.remove(instance)) return;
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
    for (QV_Preference* list : {loadedPreferences, defaultPreferences}) {
        for (QV_Preference* node = list; node; node = node->next) {
            if (node->id == id && fieldMatches(node->section, section) && fieldMatches(node->name, prefName))
                return node;
        }
    }
    return nullptr;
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
    int32_t n = 0;
    for (QV_Preference* node = loadedPreferences; node; node = node->next) ++n;
    return n;
}

QV_Preference* QV_PreferencesView::getPreferenceAt(int32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    if (index < 0) return nullptr;
    QV_Preference* node = loadedPreferences;
    for (; node && index > 0; --index) node = node->next;
    return node;
}

void QV_PreferencesView::setPreference(const char* section, const char* prefName, const char* value, int32_t id,
                                       int32_t type, const QV_PluginInfo* info, bool store, bool notify)
{
    std::vector<QV_PreferenceChangeListener*> listeners;
    char notifiedName[QV_Preference::k_textSize];
    char notifiedValue[QV_Preference::k_textSize];
    const bool userChange = store && !isLoading();
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex);
        QV_Preference* node = findLocked(section, prefName, id);
        if (node) {
            // A value read from the file or registered as a default never
            // replaces one the user set that the file does not have yet.
            if (!userChange && node->pendingChange != 0) return;
            QV_STD::copyText(node->value, sizeof(node->value), value);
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
            QV_Preference*& head = isFileKind(type) ? loadedPreferences : defaultPreferences;
            node->next = head;
            head = node;
            QV_STD::debugPrint("created for %s %s %d", node->section, node->name, id);
        }
        // Only the loaded list goes to the file (a skin's DEFAULT lines stay
        // the skin's).
        if (userChange && isFileKind(node->type)) {
            if (++changeCounter == 0) ++changeCounter;
            node->pendingChange = changeCounter;
        }
    }
    // The file and the listeners are handled outside the list lock: the file
    // write takes the preferences mutex first, and listeners may call back.
    if (userChange) {
        char author[128];
        getAuthorText(author, sizeof(author));
        storePreferences(info, author);
    }
    for (QV_PreferenceChangeListener* listener : listeners)
        listener->notifyPreferenceChanged(notifiedName, notifiedValue);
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
    void setPreference(const char* s, const char* n, const char* v, int32_t i, int32_t t, bool) override
    {
        isPreference = true;
        section = s;
        name = n;
        value = v;
        id = i;
        type = t;
    }
    const char* getPreference(const char*, const char*, int32_t) override { return nullptr; }
    void setAuthor(const char*) override { isAuthor = true; }
};

// The lines of text, each without its line end.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t cut = end;
        if (cut > start && text[cut - 1] == '\r') --cut;
        lines.emplace_back(text, start, cut - start);
        start = end + 1;
    }
    return lines;
}
} // namespace

bool QV_PreferencesView::hasUnstoredChanges()
{
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    for (const QV_Preference* node = loadedPreferences; node; node = node->next)
        if (node->pendingChange != 0) return true;
    return false;
}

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
    char fileName[128];
    QV_STD::Snprintf(fileName, sizeof(fileName), "com.%s.%s.Preferences.txt", info->makerCode, info->pluginName);
    std::lock_guard<std::mutex> fileLock(preferencesMutex());
    if (!hasUnstoredChanges()) return true;

    // The changes written, each with the number it had when it was written:
    // one the user makes again meanwhile stays to be stored.
    std::vector<std::pair<QV_Preference*, uint32_t>> written;
    auto merge = [&](const QV_OsFiles::FileContent& current, std::string& replacement) {
        written.clear();
        std::string base = current.bytes;
        if (base.empty()) {
            // No current file, or an empty one: the older file, when there
            // is one, holds what the user stored.
            char older[128];
            QV_STD::Snprintf(older, sizeof(older), "com.%s.%s.UIprefs.txt", info->makerCode, info->pluginName);
            QV_PrefsFileRead outcome = k_prefsFileMissing;
            if (char* bytes = readPreferencesBytes(older, info, outcome)) {
                base = bytes;
                QV_FREE(bytes);
            }
        }
        const std::vector<std::string> lines = splitLines(base);
        std::vector<LineContent> contents(lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            setPreferencesFromText(lines[i].c_str(), static_cast<int32_t>(lines[i].size()), &contents[i]);

        std::lock_guard<std::recursive_mutex> lock(listMutex);
        // The file's values replace what this copy holds of others: the
        // defaults, and values read or stored before another copy changed
        // them (setPreference keeps the user's own).
        for (const LineContent& c : contents)
            if (c.isPreference)
                setPreference(c.section.c_str(), c.name.c_str(), c.value.c_str(), c.id, c.type, info, false, false);
        // The file line by line: each value the user set replaces its line,
        // every other line stays as it is; values the file lacks follow.
        replacement = authorLine(author);
        std::vector<QV_Preference*> placed;
        for (size_t i = 0; i < lines.size(); ++i) {
            const LineContent& c = contents[i];
            if (c.isAuthor) continue;
            QV_Preference* node = c.isPreference ? findLocked(c.section.c_str(), c.name.c_str(), c.id) : nullptr;
            if (!node || node->pendingChange == 0) {
                replacement += lines[i] + "\n";
                continue;
            }
            if (std::find(placed.begin(), placed.end(), node) != placed.end()) continue; // a repeated line
            placed.push_back(node);
            written.emplace_back(node, node->pendingChange);
            replacement += preferenceLine(node);
        }
        for (QV_Preference* node = loadedPreferences; node; node = node->next) {
            if (node->pendingChange == 0 || std::find(placed.begin(), placed.end(), node) != placed.end()) continue;
            written.emplace_back(node, node->pendingChange);
            replacement += preferenceLine(node);
        }
        return true;
    };

    QV_Directory folder;
    QV_FileErr err = supportFolder(info, folder);
    if (err == 0) err = folder.updateFile(QV_String(fileName), merge);
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    if (err != 0) {
        // A file the user may not write is named once by the file layer;
        // what stays unstored is named again at teardown.
        if (err != QV_OsFiles::kErrAccess)
            QV_STD::debugPrint("Preferences of %s not stored (%s): %s; they are kept for this session and stored "
                               "with the next store",
                               name, QV_OsFiles::describe(err), describeUnstoredLocked().c_str());
        return false;
    }
    for (const auto& [node, number] : written)
        if (node->pendingChange == number) node->pendingChange = 0;
    return true;
}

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
    if (std::strcmp(name, "Preference") == 0)
        decodePreferenceValue(id, value, storage);
    else if (std::strcmp(name, "Author") == 0)
        storage->setAuthor(value);
}

int escapePreferenceField(char* target, size_t capacity, const char* text)
{
    if (capacity == 0) return 0;
    size_t n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        const bool escape = *p == ':' || *p == '\\';
        if (n + (escape ? 2 : 1) + 1 > capacity) break;
        if (escape) target[n++] = '\\';
        target[n++] = *p;
    }
    target[n] = 0;
    return static_cast<int>(n);
}

bool decodePreferenceValue(int32_t id, const char* text, QV_IPreferencesStorage* storage)
{
    char copy[255];
    QV_STD::copyText(copy, sizeof(copy), text);

    // Split at ':' unless a backslash escapes it; "\:" and "\\" are undone in
    // each part, any other backslash stays as it is.
    char parts[3][sizeof(copy)];
    int32_t numParts = 1;
    size_t n = 0;
    parts[0][0] = 0;
    for (const char* p = copy; *p; ++p) {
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
    // Escaped so that a ':' inside a field does not split it on reading.
    char section[72], name[72], value[72], line[512];
    escapePreferenceField(section, sizeof(section), node->section);
    escapePreferenceField(name, sizeof(name), node->name);
    escapePreferenceField(value, sizeof(value), node->value);
    const int length = QV_STD::Snprintf(line, sizeof(line), "V_PROPERTY name='Preference' id='%d' value='%s:%s:%s'\n",
                                        node->id, section, name, value);
    return length > 0 ? std::string(line, std::min(static_cast<size_t>(length), sizeof(line) - 1)) : std::string();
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
    if (size <= 0 || size > 0x7FFFFFF0) {
        file.close();
        if (size <= 0) outcome = k_prefsFileRead;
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
    char line[256];
    int lengthPlusOne = 0;
    while ((lengthPlusOne = reader.readLine(line, 255)) > 0) {
        QV_STD::debugPrint("try to parse: %s", line);
        setPreferencesFromText(line, lengthPlusOne - 1, storage);
        QV_STD::debugPrint("done parsing");
    }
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
    parsePreferences(buffer, storage);
    QV_PreferencesView::setLoading(false);
    QV_FREE(buffer);
    return true;
}
