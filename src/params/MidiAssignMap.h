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
#include <utility>
#include <vector>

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
    // Room for changes kept free in the journal beyond those it holds, so
    // that the audio thread notes a learn without allocating.
    static constexpr int32_t k_journalHeadroom = 256;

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
    // mutex) and asks for a store; the journal keeps every change, however
    // many, until a store has them. A clear supersedes what came before it.
    // Never waits. Allocates only when the journal's room is used up: a
    // caller on the audio thread first makes sure of room with
    // claimJournalRoom (a clear needs none).
    void noteChange(const MidiAssignChange& change);
    // For a caller that may be on the audio thread, before it changes the
    // map (it holds the mutex): true when noteChange has room for one change
    // without allocating; otherwise counts a skipped attempt (as
    // tryLockForAudio does) and returns false, and the caller leaves the map
    // alone for this event. Neither allocates nor waits.
    bool claimJournalRoom();
    // Makes k_journalHeadroom places free in the journal when fewer than
    // half of them are (takes the mutex then; allocates): the engine's timer
    // thread calls it every tick, and every store does it. Never on the
    // audio thread.
    void reserveJournal();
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
    // user's change (noteChange), under the same lock. The removal by
    // parameter may come on the audio thread: it never allocates, and when
    // claimJournalRoom refuses it removes nothing.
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
    // that result (the file's assignments with this copy's changes). Every
    // line stays byte for byte where it stands (comments, lines the map does
    // not understand or does not hold, the bytes from a NUL byte on, which
    // it never reads): only a removed assignment's line goes, a changed one
    // is rewritten, and new ones follow the last line read. A file without
    // the header line gets it at the top. True when nothing was to be
    // stored or the store succeeded; false, with a log line naming what was
    // not stored, when the file could not be read or written (the changes
    // stay noted for the next store). Holds the process-wide file mutex,
    // then the map's mutex: callers hold neither.
    static bool writeFile(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map,
                          QV_IParameterProvider* provider);
    // Reads page and assignment lines from text into map (under its mutex);
    // the text ends at its first NUL byte.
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
    // Makes k_journalHeadroom places free when fewer than half of them are
    // (the caller holds the mutex; allocates).
    void makeJournalRoomLocked();
    // A record as read from the file, with the index of its line.
    using ReadRecord = std::pair<int32_t, MidiAssign>;
    // What file becomes (see writeFile): this map holds file's records, as
    // listed in read, with the changes replayed on them. Called on a map no
    // other thread sees.
    std::string mergedText(const std::string& file, const std::vector<ReadRecord>& read,
                           QV_IParameterProvider* provider);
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
    // The file line each record was read from, -1 for one not read from a
    // file (kept in step with assigns).
    int32_t sourceLines[k_capacity];
    // The user's changes not stored yet, oldest first (under the mutex).
    // Its capacity is what the audio thread may fill without allocating.
    std::vector<MidiAssignChange> journal;
    // Free places in the journal, for reserveJournal's look without the mutex.
    std::atomic<int32_t> journalRoom{0};
    // Raised by each clear, which begins the journal anew (under the mutex).
    uint32_t journalResets = 0;
    std::atomic<bool> storePending{false};
};
