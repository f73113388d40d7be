// The engine's own preferences ("BaseLatencyBuffer16", "SmoothMidiCtrls"),
// shared by all instances of one plug-in in the process, together with that
// plug-in's MIDI-assignment map and the messenger subjects that edit it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QV_Object.h"
#include "files/QV_PluginInfo.h"
#include "files/QV_PreferencesView.h"

class MidiAssignMap;
class QV_Filesystem;
class QV_IParameterProvider;
class QV_InterComObject;

// An enumeration whose values are objects: each value knows its name and
// the list of all values of its enumeration.
class SmartEnum
{
public:
    SmartEnum(const char* name, const std::vector<const SmartEnum*>* valueList) : name(name), valueList(valueList) {}
    virtual ~SmartEnum() = default;

    // The value of this enumeration whose name equals text, or null.
    const SmartEnum* findValue(const char* text) const;
    std::string getValueName() const { return name; }
    const char* getName() const { return name; }

    const char* name;
    const std::vector<const SmartEnum*>* valueList;
};

class AudioPrefEnum : public SmartEnum
{
public:
    AudioPrefEnum(const char* name, int32_t number, const std::vector<const SmartEnum*>* valueList)
        : SmartEnum(name, valueList), number(number)
    {}

    virtual const AudioPrefEnum* findValue(const char* text) const;
    virtual const char* getPreferenceName() const = 0;
    virtual int32_t getPreferenceIndex() const = 0;

    int32_t number;
};

// "SmoothMidiCtrls": how the circuit ramps the MIDI controller sources.
class MidiControlSmoothing : public AudioPrefEnum
{
public:
    using AudioPrefEnum::AudioPrefEnum;
    const char* getPreferenceName() const override { return "SmoothMidiCtrls"; }
    int32_t getPreferenceIndex() const override { return 4; }

    static const MidiControlSmoothing* OFF();
    static const MidiControlSmoothing* LIGHT();
    static const MidiControlSmoothing* SMOOTH();
};

// "BaseLatencyBuffer16": whether the engine always renders with a 16-frame
// base latency.
class BaseLatency : public AudioPrefEnum
{
public:
    using AudioPrefEnum::AudioPrefEnum;
    const char* getPreferenceName() const override { return "BaseLatencyBuffer16"; }
    int32_t getPreferenceIndex() const override { return 1; }

    static const BaseLatency* NO();
    static const BaseLatency* YES();
};

// The current value of each audio preference, in the order
// "SmoothMidiCtrls", "BaseLatencyBuffer16". Entries are single pointer
// stores that other threads may read at any time.
struct QV_AudioPrefValues
{
    static constexpr int32_t k_count = 2;
    QV_AudioPrefValues();
    std::atomic<const AudioPrefEnum*> entries[k_count];
};

// Feeds the audio preferences ("AudioPrefs" section) of a preference text
// into a list of current values.
class AudioPreferenceExtractor : public QV_IPreferencesStorage
{
public:
    explicit AudioPreferenceExtractor(QV_AudioPrefValues* currentValues) : currentValues(currentValues) {}

    void setPreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                       bool store) override;
    const char* getPreference(const char*, const char*, int32_t) override { return nullptr; }
    void setAuthor(const char*) override {}

private:
    QV_AudioPrefValues* currentValues;
};

class QV_PreferencesAudio : public QV_Object
{
public:
    static constexpr int32_t k_poolSize = 32;

    // The pooled instance of the identity's plug-in name, else a new one in
    // the first free place; null (and a log line) when the pool is full.
    static QV_PreferencesAudio* getPoolInstance(const QV_PluginInfo* info);
    static void destroy(QV_PreferencesAudio* instance);

    ~QV_PreferencesAudio() override;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const char* getName() const override { return "Preferences"; }

    // Sets the named preference to the value named by valueText; the value
    // object, or null when the name or the value is unknown.
    const AudioPrefEnum* setPreference(const char* preferenceName, const char* valueText);
    // Writes "<name>:<value name>" into buffer; false for an unknown name.
    bool getPreferenceText(char* buffer, size_t capacity, const char* preferenceName);
    const AudioPrefEnum* getCurrentValue(const char* preferenceName);

    // Split "name:value" at the first ':' (the buffers hold capacity bytes).
    static bool decodeIntercomMessage(const char* text, char* nameBuffer, char* valueBuffer, size_t capacity);
    static bool decodeAudioPreferenceStateIntercomMessage(const char* text, char* nameBuffer, char* valueBuffer,
                                                          size_t capacity);

    MidiAssignMap* getMidiAssignMap();
    bool loadMidiAssignMap(QV_Filesystem* filesystem, const char* filePath, QV_IParameterProvider* provider);
    // Posts "MIDI_ASSIGN_MAP_CHANGED" with the write count to "Preferences",
    // "MidiLearnPane" and "MidiAssignMenu".
    void sendUpdateMessage(QV_InterComObject* messenger);
    // Messages for the addressee "Preferences".
    void receiveCom(const char* subject, const char* text, QV_InterComObject* messenger,
                    QV_IParameterProvider* provider, QV_Filesystem* filesystem);

    // The path of this plug-in's assignment file.
    std::string getMidiAssignFileName() const;

    const char* getMakerName() const { return makerName; }
    const char* getPluginName() const { return pluginName; }
    QV_AudioPrefValues* getCurrentValues() { return &currentValues; }
    // Set while the preference file exists but could not be read: the
    // current values are then defaults, not the user's.
    bool isFileUnread() const { return fileUnread.load(); }
    void setFileUnread(bool unread) { fileUnread.store(unread); }

private:
    explicit QV_PreferencesAudio(const QV_PluginInfo* info);
    void writeMapAndNotify(QV_InterComObject* messenger, QV_IParameterProvider* provider, QV_Filesystem* filesystem);

    char makerName[32];
    char pluginName[32];
    std::atomic<MidiAssignMap*> midiAssignMap{nullptr};
    QV_AudioPrefValues currentValues;
    std::atomic<bool> fileUnread{false};
};
