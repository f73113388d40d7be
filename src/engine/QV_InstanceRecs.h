// Process-wide records, one per edition code in use, shared by every engine
// of that edition: how many instances live, the edition's published order,
// its MIDI banks and programs, and its pooled audio preferences.
//
// Hosts may create and delete instances from several threads at once, so the
// table and every engine's construction, initialisation and destruction are
// serialised by one process-wide (recursive) mutex, processLock().
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/QV_String.h"

class CustomParamTable;
class QV_PreferencesAudio;

// One MIDI program built from a preset file of the bank folder.
struct QV_MidiProgram
{
    QV_String path; // the preset file
    char name[64];  // "%d:%d %s" (bank, program, file name without extension)
    int32_t bank;
    int32_t program;
    void* chunk; // binary parameter chunk, tracked allocation owned here
    int32_t chunkSize;
};

struct QV_InstanceRec
{
    QV_InstanceRec() = default;
    ~QV_InstanceRec();
    QV_InstanceRec(const QV_InstanceRec&) = delete;
    QV_InstanceRec& operator=(const QV_InstanceRec&) = delete;

    // Frees the program list (and each program's chunk) and the bank list.
    void clearPrograms();

    int32_t code = 0; // edition code, 0 = free
    int32_t instanceCount = 0;
    CustomParamTable* customParamTable = nullptr; // owned once the published order exists
    std::vector<QV_String> bankFolders;           // entries of "/patches/MIDI Programs"
    std::vector<QV_MidiProgram*> midiPrograms;    // owned
    QV_PreferencesAudio* preferences = nullptr;   // pooled; the pool owns it
};

class QV_InstanceRecs
{
public:
    static constexpr int32_t k_count = 32;

    // Record i (0 .. 31); the table is created on first use and lives until
    // the library is unloaded.
    static QV_InstanceRec& at(int32_t i);
    // The record of an edition code, or null (code 0 finds nothing).
    static QV_InstanceRec* find(int32_t code);
    // Adds one instance of code: the record with this code, else the first
    // free one is claimed. Null when all 32 belong to other codes.
    static QV_InstanceRec* addInstance(int32_t code);

    // Serialises construction, initialisation and destruction of engines and
    // every access to this table. Recursive: an edition's constructor may
    // hold it around the base constructor.
    static std::recursive_mutex& processLock();
};
