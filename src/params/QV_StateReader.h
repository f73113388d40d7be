// Reads one state text (a host state, a preset file or one module's text)
// into the parameter manager: the meta block, the binary section, the
// modulation-source maps, the module sections with their value lines, locks,
// switches and script blocks, and at the end the reset of every parameter
// the text did not name. One reader lives for one call of
// QV_ParaMan::setState; a nested call (a script or a message applying
// another text) makes a reader of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QV_ParaMan;
class QV_PresetAdapter;
class QV_PScript;

class QV_StateReader
{
public:
    // mode: 0 preset, 1 full state, 2 one module.
    QV_StateReader(QV_ParaMan& manager, const char* text, int32_t length, int32_t mode);
    ~QV_StateReader();
    QV_StateReader(const QV_StateReader&) = delete;
    QV_StateReader& operator=(const QV_StateReader&) = delete;

    void read();

private:
    // --- entry and exit ---
    void enter();
    void leave();
    void resetUnnamed();

    // --- what stands before the lines ---
    void readMetaBlock();
    void findProductLine();
    void seekAdapter(const std::string& productName);
    void pickAdapter(const char* productName);
    void decodeBinarySection();
    void indexChunks();
    void* findChunk(int32_t chunk, int32_t* size, bool byteData);

    // --- the lines ---
    void readLines();
    void readScriptBlock(int32_t& pos);
    void readLine(char* line, int32_t separator);
    void readSourceCount(std::vector<int32_t>& map, int32_t& lines, const char* value);
    void readSourceName(const char* value);
    void readAltSourceName(const char* value);
    void readDefaultsLine(const char* value);
    void readLockLine(const char* value);
    void readSwitchLine(const char* name, const char* value);
    void readSection(const char* name);
    void readSectionInSelection(const char* name);
    void readValueLine(const char* name, const char* value);
    void readIntValue(int32_t id, const char* name, const char* value);
    void readFloatValue(int32_t id, const char* name, const char* value);
    void readComplexValue(int32_t id, const char* value);
    void readReferenceValue(int32_t id, const char* value);

    // --- helpers ---
    void applyValue(int32_t id, float value, bool always);
    void markAllPending();
    bool moduleShortNameIs(int32_t module, const char* name);
    int32_t findModuleByShortName(const char* name);
    int32_t findByShortNames(const std::string& module, const std::string& parameter);
    bool insideSelection(int32_t module);
    bool sectionNameMatches(int32_t module, const char* name);

    QV_ParaMan& pm;
    const char* text;
    int32_t length;
    int32_t readable; // up to the terminating zero or the given length
    int32_t mode;
    bool wholeState;
    int32_t level = 0;
    bool held = false;
    std::string pluginName;
    int32_t savedModule = -1;
    int32_t savedReadPosition = 0;

    // Meta block and where the lines start.
    bool metaFound[3] = {false, false, false};
    int32_t start = 0;

    // Binary section.
    std::vector<char>* buffer = nullptr;
    void* binaryData = nullptr;
    int32_t binaryBytes = -1;
    int32_t guardAt = -1;
    struct Chunk
    {
        int32_t offset; // of its data in the buffer
        int32_t size;
        bool turned; // written in the other byte order, data words not yet turned
    };
    std::vector<Chunk> chunks;
    bool chunksIndexed = false;

    // What the lines have told so far.
    int32_t defaultsMode = 0; // 0 undecided, 1 reset what is not named, 2 no reset
    std::vector<int32_t> sourceMap, altMap;
    int32_t sourceLines = 0, altLines = 0;
    int32_t presetRevision = 1;
    int32_t version = 0;
    int32_t lastMatched = -1;
    bool stop = false;
    int32_t lineNumber = 1;
    float sampleRate = 44100.0f;
    std::unique_ptr<QV_PScript> script;                    // made at the first script block of this text
    QV_PresetAdapter* adapter = nullptr;                   // the engine's, for presets of another product
    bool adapterRenamesParameters = false;                 // in the current section
    std::unordered_map<std::string, int32_t> sectionsSeen; // one module's text: sections read per name

    // The lines: the readable text from `start` on.
    const char* base = nullptr;
    int32_t end = 0;
    std::vector<char> scriptText; // the lines, copied once for the script compiler
};
