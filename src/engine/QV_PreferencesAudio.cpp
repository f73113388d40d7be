/*
 * Keeps one pooled preferences object per plug-in name, holding the engine's audio preference
 * values and a MIDI-assignment map made on first use. getPoolInstance finds or adds an instance
 * under the pool mutex, keyed by the plug-in name cut to 31 characters; destroy takes it out of
 * the pool, unregisters it from its host and deletes it. Each preference value is an atomic
 * pointer to a value object that lives for the process, so setting a preference means finding the
 * named value in the current value's own list and storing its address. receiveCom edits the
 * assignment map under the map's mutex for three subjects, then writes the map file and posts
 * update messages.
 */
#include "engine/QV_PreferencesAudio.h"
#include "files/QV_NamedInstancePool.h"

#include <cstring>
#include <mutex>

#include "core/QV_ObjectHost.h"
#include "core/QV_STD.h"
#include "engine/QV_InterComObject.h"
#include "params/MidiAssignMap.h"
#include "core/QV_HotPath.h"

namespace {

// The five value objects live for the process; each enumeration's list
// holds its values in number order.
struct SmoothingValues
{
    // Declared before the values so it is built first; the constructor's initializer only takes
    // the addresses of off, light and smooth, which exist before those members are constructed.
    std::vector<const SmartEnum*> list;
    MidiControlSmoothing off{"OFF", 0, &list};
    MidiControlSmoothing light{"LIGHT", 1, &list};
    MidiControlSmoothing smooth{"SMOOTH", 2, &list};
    SmoothingValues() : list{&off, &light, &smooth} {}
};

struct LatencyValues
{
    std::vector<const SmartEnum*> list;
    BaseLatency no{"NO", 0, &list};
    BaseLatency yes{"YES", 1, &list};
    LatencyValues() : list{&no, &yes} {}
};

// A function-local static, built on first call; C++ makes that first construction happen once even
// when several threads call at the same time.
SmoothingValues& smoothingValues()
{
    static SmoothingValues values;
    return values;
}

LatencyValues& latencyValues()
{
    static LatencyValues values;
    return values;
}

// Made at library load so that the value objects exist before any thread asks.
[[maybe_unused]] const bool valuesMade = (smoothingValues(), latencyValues(), true);

using AudioPrefPool = QV_NamedInstancePool<QV_PreferencesAudio, QV_PreferencesAudio::k_poolSize>;

AudioPrefPool& audioPrefPool()
{
    static AudioPrefPool pool;
    return pool;
}

// Copies at most capacity - 1 characters and ends the target with a zero whenever capacity is
// above zero; a null text gives an empty string. With capacity 4, "abcdef" becomes "abc".
void copyText(char* target, size_t capacity, const char* text)
{
    // A zero capacity writes nothing at all, not even the terminator.
    if (capacity == 0) return;
    size_t n = 0;
    if (text) {
        while (n + 1 < capacity && text[n]) {
            target[n] = text[n];
            ++n;
        }
    }
    target[n] = 0;
}

// Splits at the first ':' only, so "A:B:C" gives name "A" and value "B:C". Without a colon, or
// with null text, it returns false and leaves both buffers untouched.
bool splitAtColon(const char* text, char* nameBuffer, char* valueBuffer, size_t capacity)
{
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon) return false;
    const size_t nameLength = static_cast<size_t>(colon - text);
    if (capacity > 0) {
        // Cuts the name to fit the buffer: a 20-character name with capacity 8 keeps 7 characters
        // plus the terminator.
        const size_t n = nameLength < capacity - 1 ? nameLength : capacity - 1;
        std::memcpy(nameBuffer, text, n);
        nameBuffer[n] = 0;
    }
    copyText(valueBuffer, capacity, colon + 1);
    return true;
}

} // namespace

// ===========================================================================
// Value types
// ===========================================================================

const SmartEnum* SmartEnum::findValue(const char* text) const
{
    // Goes through the value list in order and returns the first value whose name matches exactly,
    // case included; no list or no text gives null.
    if (!text || !valueList) return nullptr;
    for (const SmartEnum* value : *valueList)
        if (value && std::strcmp(value->name, text) == 0) return value;
    return nullptr;
}

const AudioPrefEnum* AudioPrefEnum::findValue(const char* text) const
{
    // The cast holds because each list built in this file holds only the values of one
    // enumeration.
    return static_cast<const AudioPrefEnum*>(SmartEnum::findValue(text));
}

// Each accessor returns the address of the same process-lifetime object on every call.
const MidiControlSmoothing* MidiControlSmoothing::OFF() { return &smoothingValues().off; }
const MidiControlSmoothing* MidiControlSmoothing::LIGHT() { return &smoothingValues().light; }
const MidiControlSmoothing* MidiControlSmoothing::SMOOTH() { return &smoothingValues().smooth; }
const BaseLatency* BaseLatency::NO() { return &latencyValues().no; }
QV_HOT_PATH const BaseLatency* BaseLatency::YES() { return &latencyValues().yes; }

QV_AudioPrefValues::QV_AudioPrefValues()
{
    // The defaults are LIGHT smoothing and base latency YES. Both entries must start non-null,
    // because each lookup finds its entry through the name of the value it currently holds.
    entries[0].store(MidiControlSmoothing::LIGHT());
    entries[1].store(BaseLatency::YES());
}

void AudioPreferenceExtractor::setPreference(const char*, const char* name, const char* value, int32_t, int32_t type,
                                             bool)
{
    // Only type 3 entries are read; other types, a missing value list or a missing name are
    // dropped without a log line.
    if (type != 3 || !currentValues || !name) return;
    for (auto& entry : currentValues->entries) {
        const AudioPrefEnum* current = entry.load();
        if (!current || std::strcmp(current->getPreferenceName(), name) != 0) continue;
        if (const AudioPrefEnum* found = current->findValue(value)) {
            entry.store(found);
            return;
        }
        // An unknown value leaves the entry unchanged. The loop then goes on, so the
        // missing-preference warning below is printed as well.
        QV_STD::debugPrint(
            "Warning! AudioPreferenceExtractor::setPreference didn't find matching preference value for \"%s\"",
            value ? value : "");
    }
    // Reached when no entry has this preference name, or when the named entry had no matching
    // value.
    QV_STD::debugPrint("Warning! AudioPreferenceExtractor::setPreference didn't find matching preference for \"%s\"",
                       name);
}

// ===========================================================================
// Pool
// ===========================================================================

QV_PreferencesAudio* QV_PreferencesAudio::getPoolInstance(const QV_PluginInfo* info)
{
    // Without plug-in info there is no name to key on, so nothing is looked up or made.
    if (!info) return nullptr;
    AudioPrefPool& pool = audioPrefPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Same size as pluginName, so the key is cut exactly as the stored name was, and a long name
    // still finds its own instance.
    char key[32];
    copyText(key, sizeof(key), info->pluginName);
    // The pool compares the key with each instance's pluginName; the second lambda builds a new
    // instance only when nothing matches. A null result is what this code treats as a full pool.
    QV_PreferencesAudio* found = pool.findOrAdd(
        key, [](const QV_PreferencesAudio* p) { return p->pluginName; },
        [info] { return new QV_PreferencesAudio(info); });
    if (!found) QV_STD::debugPrint("ERROR more than %d %s QV_PreferencesAudio instances!", k_poolSize, key);
    return found;
}

void QV_PreferencesAudio::destroy(QV_PreferencesAudio* instance)
{
    if (!instance) return;
    AudioPrefPool& pool = audioPrefPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // An instance that is not in the pool is neither unregistered nor deleted, so a second destroy
    // of the same pointer does nothing.
    if (!pool.remove(instance)) return;
    QV_STD::debugPrint("QV_PreferencesAudio::destroy instance destroyed");
    // Unregistered from the host before the delete, so the host keeps no pointer to freed memory.
    if (instance->getHost()) instance->getHost()->unregisterObject(instance);
    delete instance;
}

// info must be non-null; getPoolInstance checks this before it builds an instance.
QV_PreferencesAudio::QV_PreferencesAudio(const QV_PluginInfo* info)
{
    messageMask = 0;
    copyText(makerName, sizeof(makerName), info->makerCode);
    copyText(pluginName, sizeof(pluginName), info->pluginName);
    const int32_t count = ++audioPrefPool().instanceCount; // under the pool mutex
    QV_STD::debugPrint("new instance of  QV_PreferencesAudio created for %s # %d", pluginName, count);
}

QV_PreferencesAudio::~QV_PreferencesAudio()
{
    const int32_t count = --audioPrefPool().instanceCount; // under the pool mutex (destroy)
    QV_STD::debugPrint("QV_PreferencesAudio::~QV_PreferencesAudio(), instanceCount after destruction: %d", count);
    // Takes the map out of the atomic before deleting it; if no map was ever made, this deletes
    // null, which does nothing.
    delete midiAssignMap.exchange(nullptr);
}

void QV_PreferencesAudio::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Message 160 is handled here with only a log line; every other message goes to the base
    // class.
    if (message == 160) {
        QV_STD::debugPrint("got the message! Host= %s", getHost() ? getHost()->getName() : "");
        return;
    }
    QV_Object::receiveMessage(sender, message, value, data);
}

// ===========================================================================
// Preferences
// ===========================================================================

const AudioPrefEnum* QV_PreferencesAudio::setPreference(const char* preferenceName, const char* valueText)
{
    // Unlike the extractor, this returns at the first entry whose name matches, so an unknown
    // value gives null and one log line, and the stored value stays as it was.
    if (!preferenceName) return nullptr;
    for (auto& entry : currentValues.entries) {
        const AudioPrefEnum* current = entry.load();
        if (!current || std::strcmp(current->getPreferenceName(), preferenceName) != 0) continue;
        const AudioPrefEnum* found = current->findValue(valueText);
        if (!found) {
            QV_STD::debugPrint("QV_AudioMan::setPreference called but didn't find matching preference value for \"%s\"",
                               valueText ? valueText : "");
            return nullptr;
        }
        entry.store(found);
        return found;
    }
    return nullptr;
}

// Searches the entries by the preference name of the value each one currently holds, and returns
// that value.
const AudioPrefEnum* QV_PreferencesAudio::getCurrentValue(const char* preferenceName)
{
    if (!preferenceName) return nullptr;
    for (auto& entry : currentValues.entries) {
        const AudioPrefEnum* current = entry.load();
        if (current && std::strcmp(current->getPreferenceName(), preferenceName) == 0) return current;
    }
    return nullptr;
}

bool QV_PreferencesAudio::getPreferenceText(char* buffer, size_t capacity, const char* preferenceName)
{
    const AudioPrefEnum* current = getCurrentValue(preferenceName);
    if (!current || !buffer) return false;
    // For example, "BaseLatencyBuffer16:YES" when the latency entry holds YES.
    QV_STD::Snprintf(buffer, capacity, "%s:%s", current->getPreferenceName(), current->name);
    return true;
}

bool QV_PreferencesAudio::decodeIntercomMessage(const char* text, char* nameBuffer, char* valueBuffer, size_t capacity)
{
    // The same split as decodeAudioPreferenceStateIntercomMessage; the two differ only in their
    // log text.
    if (splitAtColon(text, nameBuffer, valueBuffer, capacity)) return true;
    QV_STD::debugPrint("error: QV_PreferencesAudio::decodeIntercomMessage no delimiter ':' found");
    return false;
}

bool QV_PreferencesAudio::decodeAudioPreferenceStateIntercomMessage(const char* text, char* nameBuffer,
                                                                    char* valueBuffer, size_t capacity)
{
    if (splitAtColon(text, nameBuffer, valueBuffer, capacity)) return true;
    QV_STD::debugPrint("error: QV_PreferencesAudio::decodeAudioPreferenceStateIntercomMessage no delimiter ':' found");
    return false;
}

// ===========================================================================
// MIDI-assignment map
// ===========================================================================

MidiAssignMap* QV_PreferencesAudio::getMidiAssignMap()
{
    // The map is built on first request. When two threads race, each builds one, but only the
    // first compare-and-swap stores its map.
    MidiAssignMap* map = midiAssignMap.load();
    if (map) return map;
    MidiAssignMap* made = new MidiAssignMap();
    // When the swap fails, map is overwritten with the pointer the other thread stored, and that
    // is what the losing thread returns after deleting its own copy.
    if (midiAssignMap.compare_exchange_strong(map, made)) return made;
    delete made; // another thread made it first
    return map;
}

bool QV_PreferencesAudio::loadMidiAssignMap(QV_Filesystem* filesystem, const char* filePath,
                                            QV_IParameterProvider* provider)
{
    // Loads into the map, building an empty one first if none exists yet.
    return MidiAssignMap::load(filesystem, filePath, getMidiAssignMap(), provider);
}

std::string QV_PreferencesAudio::getMidiAssignFileName() const
{
    return MidiAssignMap::getFileName(makerName, pluginName);
}

void QV_PreferencesAudio::sendUpdateMessage(QV_InterComObject* messenger)
{
    if (!messenger) {
        QV_STD::debugPrint(
            "QV_PreferencesAudio::sendUpdateMessage: can't send message because intercom pointer is NULL!");
        return;
    }
    char count[16];
    // The map's write count, cast to 32 bits, is sent as decimal text to each of the three
    // listeners.
    QV_STD::Snprintf(count, sizeof(count), "%d", static_cast<int32_t>(MidiAssignMap::getWriteCount()));
    messenger->postMessage("Preferences", "MIDI_ASSIGN_MAP_CHANGED", count);
    messenger->postMessage("MidiLearnPane", "MIDI_ASSIGN_MAP_CHANGED", count);
    messenger->postMessage("MidiAssignMenu", "MIDI_ASSIGN_MAP_CHANGED", count);
}

void QV_PreferencesAudio::writeMapAndNotify(QV_InterComObject* messenger, QV_IParameterProvider* provider,
                                            QV_Filesystem* filesystem)
{
    // Writes the file before the messages go out, so a listener that reads the file after the
    // message sees the new content.
    MidiAssignMap::writeFile(filesystem, getMidiAssignFileName().c_str(), getMidiAssignMap(), provider);
    sendUpdateMessage(messenger);
}

void QV_PreferencesAudio::receiveCom(const char* subject, const char* text, QV_InterComObject* messenger,
                                     QV_IParameterProvider* provider, QV_Filesystem* filesystem)
{
    // A missing subject is ignored; a missing text is read as an empty string.
    if (!subject) return;
    if (!text) text = "";
    QV_STD::debugPrint("QV_PreferencesAudio::receiveCom %d, %s %s",
                       static_cast<int32_t>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu), subject, text);

    // The text has the form "<index>-><assignment line>".
    if (std::strcmp(subject, "SINGLE_MIDI_ASSIGN_CHANGED") == 0) {
        const char* arrow = std::strstr(text, "->");
        if (!arrow) {
            QV_STD::debugPrint("error: QV_PreferencesAudio::receiveCom no delimiter '->' found");
            return;
        }
        char indexText[16];
        const size_t indexLength = static_cast<size_t>(arrow - text);
        // A capacity of indexLength + 1 copies exactly the characters before the arrow: for
        // "12->..." the length is 2 and indexText becomes "12". An index longer than 15 characters
        // is cut short.
        copyText(indexText, indexLength + 1 < sizeof(indexText) ? indexLength + 1 : sizeof(indexText), text);
        if (!provider) {
            QV_STD::debugPrint(
                "error: QV_PreferencesAudio::receiveCom -> no parameter provider set, can't update midi assign");
            return;
        }
        MidiAssign parsed;
        // Zeroed first, so any field the parser does not set stays zero.
        std::memset(&parsed, 0, sizeof(parsed));
        // A line that does not parse would overwrite a good assignment with
        // an empty one: it is refused instead.
        if (!MidiAssignMap::parseAssignLine(arrow + 2, &parsed, provider)) return;
        int32_t index = -1;
        // A zero result from parseDecimal is taken as failure and gives -1, which the range check
        // below refuses.
        if (QV_STD::parseDecimal(indexText, &index) == 0) index = -1;
        MidiAssignMap* map = getMidiAssignMap();
        {
            // The range check and the replacement happen under one lock, so the number of
            // assignments cannot change between them.
            std::lock_guard<boost::mutex> lock(map->getMutex());
            if (index < 0 || index >= map->getNumberOfMIDIassigns()) {
                QV_STD::debugPrint("error: QV_PreferencesAudio::receiveCom -> wtf are you sending me?");
                return;
            }
            // The change keeps both the old record and its replacement for noteChange.
            MidiAssignChange change{};
            change.kind = MidiAssignChange::k_replaced;
            change.record = map->getAssigns()[index];
            change.replacement = parsed;
            map->getAssigns()[index] = parsed;
            map->noteChange(change);
        }
        // The file is written and messages are sent after the lock is released.
        writeMapAndNotify(messenger, provider, filesystem);
    } else if (std::strcmp(subject, "ADD_MIDI_ASSIGN") == 0) {
        if (!provider) {
            QV_STD::debugPrint(
                "error: QV_PreferencesAudio::receiveCom -> no parameter provider set, can't update midi assign");
            return;
        }
        char line[500];
        // The text is copied into 500 bytes, so anything past 499 characters is dropped before
        // parsing.
        copyText(line, sizeof(line), text);
        MidiAssign parsed;
        std::memset(&parsed, 0, sizeof(parsed));
        if (!MidiAssignMap::parseAssignLine(line, &parsed, provider)) return;
        MidiAssignMap* map = getMidiAssignMap();
        {
            std::lock_guard<boost::mutex> lock(map->getMutex());
            // Only a successful add is noted as a change, but the file is written and notices are
            // sent either way.
            if (map->addAssign(parsed)) {
                MidiAssignChange change{};
                change.kind = MidiAssignChange::k_added;
                change.record = parsed;
                map->noteChange(change);
            }
        }
        writeMapAndNotify(messenger, provider, filesystem);
    } else if (std::strcmp(subject, "SINGLE_MIDI_ASSIGN_DELETED") == 0) {
        // In this branch a missing provider, an unparsable index or an index out of range ends
        // without a log line.
        if (!provider) return;
        int32_t index = -1;
        if (QV_STD::parseDecimal(text, &index) == 0) return;
        MidiAssignMap* map = getMidiAssignMap();
        {
            std::lock_guard<boost::mutex> lock(map->getMutex());
            if (index < 0 || index >= map->getNumberOfMIDIassigns()) return;
        }
        // The index is checked under the lock, and removeAssign is then called with the record's
        // address, followed by the file write and the notices.
        map->removeAssign(&map->getAssigns()[index], true);
        writeMapAndNotify(messenger, provider, filesystem);
    }
}
