// The preference store: per-product registries of user preferences shared by
// every instance in the process, the reader and writer of the product's
// preference text, and the line tokenizer that preference and setup texts
// share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/QV_Object.h"
#include "files/QV_PluginInfo.h"

class MidiAssignMap;
class QV_Filesystem;
class QV_IParameterProvider;

// ===========================================================================
// Line tokenizer
// ===========================================================================

// One line of a setup or preference text, split into words.
struct QV_PropertyLine
{
    static constexpr int32_t k_bufferSize = 1024;
    static constexpr int32_t k_maxWords = 32; // after the keyword

    char words[k_bufferSize];         // every word, zero-terminated, keyword first
    int32_t numWords;                 // words after the keyword
    char* wordStarts[k_maxWords + 1]; // keyword and each following word
    float floats[16];                 // numeric results of the last lookup
    int32_t ints[16];
    uint32_t hex[16];
    char scratch[128];

    void clear();
    int32_t totalWords() const { return wordStarts[0] ? numWords + 1 : 0; }
};

// Reads one line of text[0 .. length) starting at *cursor, advancing *cursor
// past the line end. Separators are blank, tab and '=' outside single quotes;
// quotes toggle and are dropped, and inside them the separators become a
// blank. "//" ends the line, "/*" skips to behind the next "*/" (possibly on a
// later line). Returns the number of words read, keyword included.
int32_t tokenizePropertyLine(const char* text, int32_t length, int32_t* cursor, QV_PropertyLine* line);

// Conversion kinds of a keyword's value.
enum QV_PropertyKind : int32_t {
    k_propDecimal = 0,
    k_propUnsigned = 1,
    k_propFloat = 2,
    k_propText = 3,
    k_propHex = 4,
};

// The word after the first word equal to keyword (searched from the keyword
// on), or null. For the numeric kinds the value is split at blanks and each
// number converted into the line's array of that kind; *count (may be null)
// gets how many were read (the text kind gives 1).
const char* getPropertyValue(QV_PropertyLine* line, const char* keyword, int32_t kind, int32_t* count);

// ===========================================================================
// Preferences
// ===========================================================================

// Something that follows a preference.
class QV_PreferenceChangeListener
{
public:
    virtual ~QV_PreferenceChangeListener() = default;
    virtual void notifyPreferenceChanged(const char* name, const char* value) = 0;
};

// A preference as an editor offers it: its default and its value names.
struct QV_PreferenceDefinition
{
    char section[32];
    char name[32];
    char defaultValue[32];
    int32_t id;
    int32_t type;
    const char (*valueNames)[32];
    int32_t valueCount;
};
static_assert(sizeof(QV_PreferenceDefinition) == 120, "preference definitions are 120-byte records");

struct QV_PreferenceUIInfo
{
    QV_PreferenceUIInfo() = default;
    ~QV_PreferenceUIInfo();
    QV_PreferenceUIInfo(const QV_PreferenceUIInfo&) = delete;
    QV_PreferenceUIInfo& operator=(const QV_PreferenceUIInfo&) = delete;

    // Replaces the value-name table with a copy of count entries.
    void setValues(const char (*table)[32], int32_t count);

    int32_t kind = -1; // 2 once value names are attached
    int32_t numValues = 0;
    char (*valueNames)[32] = nullptr; // tracked allocation
    std::vector<QV_PreferenceChangeListener*> listeners;
};

struct QV_Preference
{
    // A section, name or value holds 31 bytes at most: a longer text is
    // refused wherever it is set or read, never cut.
    static constexpr int32_t k_textSize = 32;

    char section[k_textSize];
    char name[k_textSize];
    char value[k_textSize];
    int32_t id = 0;
    int32_t type = 0; // 3 audio preferences, 0 others read from files
    // The number of the user's last change of this value that is not in the
    // file yet; 0 when the file has it (or it was never changed here).
    uint32_t pendingChange = 0;
    // When the value was chosen, on the real-time clock every process of the
    // machine shares (ns since 1970): the moment of the user's change here,
    // or the one the file recorded beside the value; 0 when unknown. A store
    // keeps a value chosen after the user's change instead of the change.
    int64_t chosenAt = 0;
    // A store took from the file a value the listeners do not know (another
    // copy's, or one this copy's change gave way to); they are not told yet.
    bool keptUntold = false;
    QV_Preference* next = nullptr;
    QV_PreferenceUIInfo uiInfo;
};

// What reading a preference file found: the file read (an empty one too),
// no file, or a file that is there but could not be read (held by another
// process for longer than the wait, a read error).
enum QV_PrefsFileRead : int32_t {
    k_prefsFileRead = 0,
    k_prefsFileMissing = 1,
    k_prefsFileUnreadable = 2,
};

// Where the preference text reader delivers what it understands.
class QV_IPreferencesStorage
{
public:
    virtual ~QV_IPreferencesStorage() = default;
    virtual void setPreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                               bool store) = 0;
    virtual const char* getPreference(const char* section, const char* name, int32_t id) = 0;
    virtual void setAuthor(const char* author) = 0;
};

class QV_PreferencesView : public QV_Object
{
public:
    static constexpr int32_t k_maxInstances = 32;
    // A preference file larger than this is no preference file (a real one
    // holds a few kilobytes): it is neither read nor written, with a log
    // line, and stays as it is.
    static constexpr int64_t k_maxFileBytes = 16 * 1024 * 1024;
    // Stores that failed are tried again this often by an engine's timer
    // thread, waiting this long at most for a file held elsewhere.
    static constexpr int32_t k_retryIntervalMs = 2000;
    static constexpr int32_t k_retryWaitMs = 250;

    // The registry of that name, created in the first free place; null (and
    // a log line) when all 32 places hold other names.
    static QV_PreferencesView* getInstance(const char* name);
    // Deletes the registry, unless it holds values the user set that are not
    // stored and an engine of its edition tries stores again (a retrier, see
    // QV_PreferenceStoreRetries): then it stays, without editors, until they
    // are stored or the edition's last retrier ends, and getInstance hands it
    // to the next editor. Values deleted unstored are logged as never stored.
    static void destroy(QV_PreferencesView* instance);

    ~QV_PreferencesView() override;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const char* getName() const override { return "Preferences"; }
    const char* getRegistryName() const { return name; }

    // The loaded list is searched first, then the defaults. Null when none.
    QV_Preference* getSetupPreferences(const char* section, const char* name, int32_t id);
    // The value text, or null when there is no such preference.
    const char* getPreferenceValue(const char* section, const char* name, int32_t id);
    int32_t getNumPreferences();
    QV_Preference* getPreferenceAt(int32_t position);

    // store: the user set the value (in an editor or its menus), so it is
    // written to the file now and at every later store until one succeeds.
    // Without store (a value read from the file, a registered default), or
    // while a file is being loaded, the value never replaces one the user
    // set and that is not stored yet. A section, name or value longer than
    // a preference holds is not set, from anywhere, with a log line; so is a
    // value the user sets whose line would not fit the file's reader.
    void setPreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                       const QV_PluginInfo* info, bool store, bool notify);
    // Stores the values the user set in this copy since they were last
    // stored into "com.<maker>.<plug-in>.Preferences.txt": under the file's
    // lock it reads the file, takes its values for every preference the
    // user did not set here, puts the user's values into it and writes it
    // back, replacing it in one step. Other values and lines of the file
    // stay as the file has them. Each value goes in with the moment it was
    // chosen; a change for which the file holds a value chosen later (by
    // another copy of the plug-in) is dropped with a log line and the other
    // value taken. Listeners of a preference whose value the file changed
    // are told it (on this thread; a retrier's store leaves that to
    // tellKeptValues). A value the file
    // holds without a moment (an earlier version's, a hand edit) counts as
    // older than any change, and so does one recorded after the store's own
    // moment (a clock set back, a file from another machine). On equal
    // moments the value that sorts later byte by byte stays.
    // Nothing set since the last store: nothing is written (true). False,
    // with a log line naming the values not stored, when the file could not
    // be read or written, or is larger than k_maxFileBytes or would be with
    // them (they stay in memory, for an engine's retries or a later store).
    bool storePreferences(const QV_PluginInfo* info, const char* author);
    // True while values the user set are not in the file.
    bool hasUnstoredChanges();

    // Retries of failed stores, for the engines' timer threads: while one
    // retrier of an edition is registered, storeAgain (called as often as
    // the thread likes) stores the unstored values of the edition's registry
    // (the one named after info->pluginName) once per k_retryIntervalMs
    // after a failed store, waiting k_retryWaitMs at most for a held file,
    // and never while another store of preferences is under way. When the
    // edition's last retrier leaves, a registry that its editors let go is
    // tried once more and deleted. storeAgain answers whether nothing is
    // left unstored.
    static void addRetrier(const char* edition);
    // Tells each listener of a preference whose value a store took from the
    // file (another copy's choice, or the one a change here gave way to) the
    // value now in effect. An editor's thread calls it (its idle tick) for
    // the stores of other threads. Returns how many preferences were told
    // (0 at once when there are none).
    int32_t tellKeptValues();
    static void removeRetrier(const QV_PluginInfo* info);
    static bool storeAgain(const QV_PluginInfo* info);

    void setPreferenceUIInf(QV_Preference* node, const QV_PreferenceDefinition* description);
    void registerListenerToPreference(QV_Preference* node, QV_PreferenceChangeListener* listener);
    void unregisterListenerToPreference(QV_Preference* node, QV_PreferenceChangeListener* listener);

    // Appends the framed block of default preferences to an open text stream.
    void writeDefaults(std::FILE* stream);

    // The product's MIDI-assignment map, made on first use.
    MidiAssignMap* getMidiAssign();
    bool loadMidiAssignments(QV_Filesystem* filesystem, const char* path, QV_IParameterProvider* receiver);

    // The process-wide author text written at the top of preference files.
    static void setAuthorText(const char* author);
    static void getAuthorText(char* target, size_t capacity);

    // Held while a preference file is read or written.
    static std::mutex& preferencesMutex();
    // Set while a preference file is being read: stores are skipped then.
    static bool isLoading();
    static void setLoading(bool loading);

private:
    explicit QV_PreferencesView(const char* name);
    QV_Preference* findLocked(const char* section, const char* name, int32_t id);
    // "section:name:value" of each value the user set that is not stored.
    std::string describeUnstoredLocked();
    // storePreferences with preferencesMutex() held, for a store asked now,
    // a retrier's try (failures in a row are logged once) or the last try
    // before the registry goes (its failure is not logged: the registry's
    // end names what stays unstored).
    enum StoreKind : int32_t { k_storeNow, k_storeRetry, k_storeLast };
    bool storeLocked(const QV_PluginInfo* info, const char* author, StoreKind kind);
    void markPendingLocked(QV_Preference* node);
    void clearPendingLocked(QV_Preference* node);

    // Hashes the keys of the index, and finds them by a view of a key too.
    struct KeyHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    char name[32];
    MidiAssignMap* midiAssignMap = nullptr;
    void (*midiAssignMapDeleter)(MidiAssignMap*) = nullptr;
    QV_Preference* loadedPreferences = nullptr;
    QV_Preference* defaultPreferences = nullptr;
    // Every node of both lists by section, name and id (a preference is in
    // one list only), and the loaded list's nodes oldest first: a file of
    // many preferences is read and stored in time linear in its size.
    std::unordered_map<std::string, QV_Preference*, KeyHash, std::equal_to<>> index;
    std::vector<QV_Preference*> loadedInOrder;
    // Guards both lists and the index, the nodes' values and listener lists,
    // and the map pointer. Taken after preferencesMutex() when both are
    // needed, and after the pool's mutex.
    std::recursive_mutex listMutex;
    // Numbers the user's changes (under listMutex).
    uint32_t changeCounter = 0;
    // Nodes with a pending change (written under listMutex).
    std::atomic<int32_t> unstoredCount{0};
    // The moment of the last change the user made here: each later one is
    // later still, so one copy's changes never tie.
    int64_t lastChosenAt = 0;
    // Nodes whose listeners have not been told the file's value.
    std::atomic<int32_t> keptUntoldCount{0};
    // Steady-clock time (ns) before which a retrier does not try again.
    std::atomic<int64_t> nextRetry{0};
    int32_t failedStores = 0; // in a row (under preferencesMutex())
    // Under the pool's mutex: retriers' stores under way, and whether the
    // editors let the registry go (destroy) while it was kept.
    int32_t retriesRunning = 0;
    bool released = false;
};

// An engine's timer thread holds one while it runs: it counts as a retrier
// of the edition's preference stores (QV_PreferencesView::addRetrier), and
// tick() tries the stores that failed.
class QV_PreferenceStoreRetries
{
public:
    explicit QV_PreferenceStoreRetries(const QV_PluginInfo& info);
    ~QV_PreferenceStoreRetries();
    QV_PreferenceStoreRetries(const QV_PreferenceStoreRetries&) = delete;
    QV_PreferenceStoreRetries& operator=(const QV_PreferenceStoreRetries&) = delete;
    void tick() { QV_PreferencesView::storeAgain(&info); }

private:
    QV_PluginInfo info;
};

// ===========================================================================
// Preference texts
// ===========================================================================

// One line of a preference text. Lines that are no V_PROPERTY, or lack a
// name or value, are logged or ignored; a preference line longer than the
// 255 bytes the file's reader takes is not read, with a log line.
void setPreferencesFromText(const char* line, int32_t length, QV_IPreferencesStorage* storage);
// Splits "section:name:value" at every ':' not escaped by a backslash, undoes
// the escapes ("\:", "\\" and "\xHH", two hex digits of a byte other than
// 0; any other backslash stays) and hands the three parts to storage (type 3
// for "AudioPrefs"). False, with a log line, for any other number of parts,
// a part longer than a preference holds, or a text of 255 bytes or more.
bool decodePreferenceValue(int32_t id, const char* text, QV_IPreferencesStorage* storage);
// Escapes text so that, between the quotes of a preference line, the reader
// and decodePreferenceValue give it back whole: ':' and '\' by a backslash,
// and as "\xHH" the quote, '=', a '/' that a '/' or '*' follows (which would
// start a comment) and every control byte (tab, line ends). Returns the
// length written (target is always terminated; a text that does not fit is
// cut before an escape or a UTF-8 character, never inside one).
int escapePreferenceField(char* target, size_t capacity, const char* text);
// The moment a preference line records beside its value (" // chosen <ns>"
// at the end of the line), or 0 when it records none.
int64_t preferenceLineMoment(const char* line, int32_t length);

// Reads "com.<maker>.<plug-in>.Preferences.txt", else (when there is none)
// the older "com.<maker>.<plug-in>.UIprefs.txt", from the product's support
// folder. True when a file with content was read; outcome says what was found
// (a file larger than QV_PreferencesView::k_maxFileBytes is refused, with a
// log line, as unreadable).
bool readPreferences(const QV_PluginInfo* info, QV_IPreferencesStorage* storage, QV_PrefsFileRead* outcome = nullptr);
bool readPreferencesFile(const char* fileName, const QV_PluginInfo* info, QV_IPreferencesStorage* storage);
// Writes the author line and one line per preference of list, replacing the
// file. Takes preferencesMutex().
bool writePreferencesFile(const char* fileName, const QV_Preference* list, const QV_PluginInfo* info,
                          const char* author);
