// MIDI controller assignments of one edition: which controller on which
// channel drives which parameter, in which mode and with which controller
// type, plus the page layout that page-bound assignments refer to. One map
// per edition is shared by every instance in the process; it is stored as a
// text file in the support folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/thread/mutex.hpp>

struct params_Info;
class QV_Filesystem;
class QV_IParameterProvider;

struct MidiAssign
{
    uint8_t channel;        // 0 any channel, else 1 .. 16
    uint8_t controller;     // controller number
    int32_t parameter;      // ParamID, -1 for none
    uint8_t mode;           // index into MidiAssignMap::modeNames
    uint8_t page;           // 0 for none
    int32_t accumulator;    // pending encoder ticks
    uint8_t controllerType; // index into MidiAssignMap::typeNames
    uint8_t parsed;         // both 1 for assignments read from a line, 0 for learnt ones
    uint8_t parsedToo;
    uint8_t pageBound; // 1: acts only while its page is shown ("Yes")
};

// One change the user made to a copy of the map, kept until the file has it:
// a store replays it on what the file holds then, so that what other copies
// of the plug-in stored meanwhile stays.
struct MidiAssignChange
{
    enum Kind : uint8_t {
        k_added = 0,              // record learned or added (kept once)
        k_removedOfParameter = 1, // every assignment of parameter removed
        k_removedRecord = 2,      // the assignment equal to record removed
        k_replaced = 3,           // the assignment equal to record becomes replacement
        k_cleared = 4,            // every assignment removed
    };
    uint8_t kind;
    int32_t parameter;
    MidiAssign record;
    MidiAssign replacement;
};

struct MidiAssignPage
{
    char name[24]; // zero-terminated
    uint8_t number;
    uint8_t left;
    uint8_t right;
    uint8_t up;
    uint8_t down;
};

// Assignment modes (index into modeNames).
enum MidiAssignMode : uint8_t {
    k_assignNone = 0,
    k_assignNormal = 1,
    k_assignInteger = 2,
    k_assignFine = 3,
    k_assignOctaves = 4,
    k_assignSemitone = 5,
    k_assignSelected = 6,
    k_assignFineSelected = 7,
    k_assignPage = 8,
    k_assignPageUpDown = 9,
    k_assignPageLeftRight = 10,
    k_assignPageLeft = 11,
    k_assignPageRight = 12,
    k_assignPageUp = 13,
    k_assignPageDown = 14,
};

// Controller types (index into typeNames).
enum MidiAssignType : uint8_t {
    k_typeEncoder127 = 0,
    k_typeEncoder64 = 1,
    k_typeContinuous7bit = 2,
    k_typeContinuous14bit = 3,
};

class MidiAssignMap
{
public:
    static constexpr int32_t k_capacity = 1024;   // records in the array
    static constexpr int32_t k_maxAssigns = 1023; // records ever used
    static constexpr int32_t k_pageCapacity = 128;
    static constexpr int32_t k_maxPages = 127;
    static constexpr int32_t k_numModes = 15;
    static constexpr int32_t k_numTypes = 4;
    static constexpr int32_t k_journalCapacity = 256; // changes kept until stored

    static const char modeNames[k_numModes][32];
    static const char typeNames[k_numTypes][32];

    MidiAssignMap();
    ~MidiAssignMap();
    MidiAssignMap(const MidiAssignMap&) = delete;
    MidiAssignMap& operator=(const MidiAssignMap&) = delete;

    // Callers hold getMutex() while they change the arrays.
    MidiAssign* getAssigns() { return assigns; }
    MidiAssignPage* getPageLayout() { return pages; }
    boost::mutex& getMutex() { return mutex; }

    // For the audio thread, which must never wait on the map: takes the
    // mutex only when it is free; otherwise counts the skipped attempt and
    // returns false (the caller then leaves the map alone for this event).
    bool tryLockForAudio();
    void unlock() { mutex.unlock(); }
    uint32_t getSkippedAudioAccesses() const { return skippedAudioAccesses.load(std::memory_order_relaxed); }

    int32_t getNumberOfMIDIassigns() const { return numAssigns; }
    // n below 1024 becomes the count; otherwise it is logged and the count
    // becomes 1023.
    void setNumberOfMIDIassigns(int32_t n);
    int32_t getNumberOfPages() const { return numPages; }
    void setNumberOfPages(int32_t n);

    // Appends a copy (the caller holds the mutex). Refused, with a log line,
    // once 1023 assignments are in use. True when appended.
    bool addAssign(const MidiAssign& record);
    // Records a change the user made to this copy (the caller holds the
    // mutex) and asks for a store. Neither allocates nor waits, so the audio
    // thread may call it under tryLockForAudio. A clear supersedes what came
    // before it; when the journal is full, the next store writes this copy
    // whole instead of merging.
    void noteChange(const MidiAssignChange& change);
    // True while changes noted here are not in the file.
    bool isStorePending() const { return storePending.load(std::memory_order_acquire); }
    // "learned 1:70=EQ1:B3G#0, ..." for each change not stored (the caller
    // holds the mutex).
    std::string describeUnstoredLocked(QV_IParameterProvider* provider);
    // The first assignment of the parameter whose mode is not "selected" or
    // "fineSelected"; null when none.
    MidiAssign* findAssignForParameter(int32_t paramID);
    // Both take the mutex themselves; later records move down and the freed
    // last record is zeroed. asUserChange: the removal is also noted as the
    // user's change (noteChange), under the same lock.
    void removeAssignsOfParameter(int32_t paramID, bool asUserChange = false);
    void removeAssign(const MidiAssign* record, bool asUserChange = false);

    // One assignment line as written to the file (line feed included).
    // Returns the length.
    static int printAssign(char* buffer, size_t capacity, const MidiAssign* record, QV_IParameterProvider* provider);
    static const params_Info* findParameter(QV_IParameterProvider* provider, const char* moduleShortName,
                                            const char* parameterShortName);
    // Fills record from an assignment line; true on success. Fields the
    // line does not name keep what the record held.
    static bool parseAssignLine(const char* line, MidiAssign* record, QV_IParameterProvider* provider);
    // "/support/com.<maker>.<plug-in>.midiassign.txt"
    static std::string getFileName(const char* makerName, const char* pluginName);

    // Stores the changes noted in map since they were last stored: under
    // the file's lock (held against every other locked open of the file in
    // this and other processes) it reads the file, replays the changes on
    // what the file holds, writes the result in one step, and the map takes
    // that result (the file's assignments with this copy's changes). True
    // when nothing was to be stored or the store succeeded; false, with a
    // log line naming what was not stored, when the file could not be read
    // or written (the changes stay noted for the next store). Holds the
    // process-wide file mutex, then the map's mutex: callers hold neither.
    static bool writeFile(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map,
                          QV_IParameterProvider* provider);
    // Reads page and assignment lines from text into map (under its mutex).
    static void readFile(const char* text, MidiAssignMap* map, QV_IParameterProvider* provider);
    // Opens and reads the file; the map takes its assignments and pages,
    // with the changes noted and not stored yet replayed on them. False when
    // there is none, or when it could not be read (held by another process
    // beyond the wait, a read error): the map then stays as it is and
    // remembers that its file is unread.
    static bool load(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map, QV_IParameterProvider* provider);
    // True while the map's file exists but could not be read.
    bool isFileUnread() const { return fileUnread.load(); }

    // Raised by every successful write of any map in the process.
    static uint32_t getWriteCount();

    // The serialiser of every map file read and write in the process.
    static boost::mutex& fileMutex();

    const char* getHeader() const { return header; }

private:
    void buildHeader();
    void removeAt(int32_t index);
    // Applies one change to this map's assignments (the caller holds its mutex).
    void applyChange(const MidiAssignChange& change);
    // Takes the assignments and pages of other (the caller holds this
    // map's mutex).
    void takeContent(const MidiAssignMap& other);
    // The file's text of this map (the caller holds its mutex).
    std::string fileText(QV_IParameterProvider* provider);
    // load without taking fileMutex (the caller holds it).
    static bool loadLocked(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map,
                           QV_IParameterProvider* provider);

    boost::mutex mutex;
    MidiAssign assigns[k_capacity];
    int32_t numAssigns;
    MidiAssignPage pages[k_pageCapacity];
    int32_t numPages;
    char header[128];
    int32_t headerLength;
    std::atomic<uint32_t> skippedAudioAccesses{0};
    std::atomic<bool> fileUnread{false};
    // The user's changes not stored yet, oldest first (under the mutex).
    MidiAssignChange journal[k_journalCapacity];
    int32_t journalLength = 0;
    // Raised when a change found the journal full: the next store writes
    // this copy whole (under the mutex).
    uint32_t journalOverflows = 0;
    std::atomic<bool> storePending{false};
};
