// The state text reader (see QV_StateReader.h) and the walk over the chunks
// of a binary section.
#include "params/QV_StateReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_PluginInfo.h"
#include "params/ParamKeyWords.h"
#include "params/QV_BinaryCodec.h"
#include "params/QV_ParaMan.h"
#include "script/QV_PScript.h"

namespace {

constexpr uint32_t k_chunkMagic = 0x51566263u; // as the writer stores it, in this machine's order
constexpr int32_t k_msgStateLoading = 74;
constexpr int32_t k_maxLevel = 7;
constexpr int32_t k_lineKeep = 251;
constexpr int32_t k_maxBinarySize = 1000000;
constexpr char k_guard[] = "DEADBEEF_HERE";

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void setFlagBits(uint32_t& flags, uint32_t bits) { std::atomic_ref<uint32_t>(flags).fetch_or(bits, std::memory_order_relaxed); }
void clearFlagBits(uint32_t& flags, uint32_t bits)
{
    std::atomic_ref<uint32_t>(flags).fetch_and(~bits, std::memory_order_relaxed);
}
uint32_t loadFlags(uint32_t& flags) { return std::atomic_ref<uint32_t>(flags).load(std::memory_order_relaxed); }
float loadValue(float& v) { return std::atomic_ref<float>(v).load(std::memory_order_relaxed); }

// A fixed name field (not terminated when full) compared with a text.
template <size_t N>
bool fieldEquals(const char (&field)[N], const char* text)
{
    const size_t n = strnlen(field, N);
    return std::strlen(text) == n && std::memcmp(field, text, n) == 0;
}

std::string withoutSpaces(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c)
        if (*c != ' ') out += *c;
    return out;
}

template <size_t N>
std::string fieldWithoutSpaces(const char (&field)[N])
{
    return withoutSpaces(std::string(field, strnlen(field, N)).c_str());
}

// Position of needle in text[from, end), or -1.
int32_t findIn(const char* text, int32_t from, int32_t end, const char* needle)
{
    const int32_t n = static_cast<int32_t>(std::strlen(needle));
    for (int32_t i = std::max(from, 0); i + n <= end; ++i)
        if (std::memcmp(text + i, needle, static_cast<size_t>(n)) == 0) return i;
    return -1;
}

// Parses a whole decimal (or, with base 16, hexadecimal) integer; false
// when the text does not start with one.
bool parseInt(const char* text, int base, int32_t* out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, base);
    if (end == text) return false;
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool parseFloatValue(const char* text, float* out)
{
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text) return false;
    *out = v;
    return true;
}

// Splits "module:parameter" at the last ":" among the first 8 characters.
bool splitReference(const char* value, std::string* module, std::string* parameter)
{
    int32_t colon = -1;
    for (int32_t i = 0; i < 8 && value[i]; ++i)
        if (value[i] == ':') colon = i;
    if (colon < 0) return false;
    *module = std::string(value, static_cast<size_t>(colon));
    *parameter = std::string(value + colon + 1);
    return true;
}

// Old source names exchanged in either direction when a saved name is not
// found as it stands.
const char* const k_sourceSwaps[][2] = {
    {"ArpModulator", "ArpMod"}, {"Pressure", "ATouch"}, {"KeyFollow", "KeyFol"}, {"Voice", "StackVoice"},
    {"ADSR1", "Env1"},          {"ADSR2", "Env2"},      {"ADSR3", "Env3"},       {"ADSR4", "Env4"},
};

bool replaceOnce(std::string& text, const char* from, const char* to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, std::strlen(from), to);
    return true;
}

int32_t findSource(const QV_ModSourceRecord* records, int32_t count, const char* name, bool allSwaps)
{
    if (!records) return -1;
    for (int32_t s = 0; s < count; ++s)
        if (fieldEquals(records[s].name, name)) return s;
    const std::string compact = withoutSpaces(name);
    for (int32_t s = 0; s < count; ++s)
        if (fieldEquals(records[s].name, compact.c_str())) return s;
    const size_t first = allSwaps ? 0 : 4;
    for (size_t k = first; k < sizeof k_sourceSwaps / sizeof k_sourceSwaps[0]; ++k) {
        for (int d = 0; d < 2; ++d) {
            std::string swapped = compact;
            if (!replaceOnce(swapped, k_sourceSwaps[k][d], k_sourceSwaps[k][1 - d])) continue;
            for (int32_t s = 0; s < count; ++s)
                if (fieldWithoutSpaces(records[s].name) == swapped) return s;
        }
    }
    if (allSwaps && compact == "KeyFollow2")
        for (int32_t s = 0; s < count; ++s)
            if (fieldEquals(records[s].name, "KeyFollow")) return s;
    return -1;
}

} // namespace

// ===== binary chunks ==========================================================

void* QV_ParaMan::findBinaryChunk(void* binaryData, int32_t chunk, int32_t* size, bool byteData, int32_t available)
{
    if (size) *size = 0;
    if (!binaryData) {
        QV_STD::debugPrint("Binary Chunks are NULL!\n");
        return nullptr;
    }
    if (chunk < 0) return nullptr;
    const int64_t limit = available < 0 ? INT64_MAX : available;
    auto* at = static_cast<unsigned char*>(binaryData);
    int64_t offset = 0;
    for (int32_t c = 0;; ++c) {
        if (offset + 16 > limit) {
            QV_STD::debugPrint("FOUND INVALID BINARY CHUNK #%d\n", c);
            return nullptr;
        }
        uint32_t header[4];
        std::memcpy(header, at + offset, 16);
        if (header[0] == swap32(k_chunkMagic)) {
            // Written on a machine of the other byte order.
            for (uint32_t& w : header) w = swap32(w);
            std::memcpy(at + offset, header, 16);
            const int64_t n = static_cast<int32_t>(header[1]);
            if (!byteData && n > 0 && offset + 16 + n <= limit) {
                for (int64_t k = 0; k + 4 <= n; k += 4) {
                    uint32_t w;
                    std::memcpy(&w, at + offset + 16 + k, 4);
                    w = swap32(w);
                    std::memcpy(at + offset + 16 + k, &w, 4);
                }
            }
        }
        const int32_t n = static_cast<int32_t>(header[1]);
        if (header[0] != k_chunkMagic || n < 0 || offset + 16 + n > limit) {
            QV_STD::debugPrint("FOUND INVALID BINARY CHUNK #%d\n", c);
            return nullptr;
        }
        if (c == chunk) {
            if (size) *size = n;
            return at + offset + 16;
        }
        offset += 16 + n;
    }
}


// ===== the state text =========================================================

void QV_ParaMan::setState(const char* text, int32_t length, int32_t mode)
{
    if (!text || length <= 0) {
        QV_STD::debugPrint("QV_ParaMan::setState: empty state text");
        return;
    }
    QV_StateReader(*this, text, length, mode).read();
}

QV_StateReader::QV_StateReader(QV_ParaMan& manager, const char* text_, int32_t length_, int32_t mode_)
    : pm(manager), text(text_), length(length_),
      readable(static_cast<int32_t>(strnlen(text_, static_cast<size_t>(length_)))), mode(mode_),
      wholeState(mode_ == 0 || mode_ == 1)
{
}

QV_StateReader::~QV_StateReader() = default;

void QV_StateReader::read()
{
    enter();
    if (wholeState) {
        readMetaBlock();
        if (pm.selectModuleValue < 1) findProductLine();
    }
    pm.currentModule = -1;
    defaultsMode = (pm.selectModuleValue != 0 || mode == 2) ? 2 : 0;
    pm.patchNamed = 1;
    pm.readPosition = 0;
    decodeBinarySection();
    readLines();
    leave();
}

// ----- entry and exit ---------------------------------------------------------

void QV_StateReader::enter()
{
    savedModule = pm.currentModule;
    savedReadPosition = pm.readPosition;
    ++pm.stateInfoLevel;
    level = pm.stateInfoLevel;
    if (level > k_maxLevel) {
        QV_STD::debugPrint("stateInfoLevel exceeds limit");
        level = k_maxLevel;
    } else if (level < 0) {
        QV_STD::debugPrint("stateInfoLevel negative");
        level = 0;
    }
    buffer = &pm.binaryBuffers[level];

    held = pm.tryAcquire();
    if (!held && !pm.isAudioThread()) {
        pm.acquireOrWait();
        held = true;
    }
    if (wholeState) {
        pm.midiAuthor[0] = 0;
        pm.midiPresetName[0] = 0;
        if (held && pm.memory) {
            pm.memory->queueLength = 0;
            for (int32_t s = 0; s < pm.numSmoothed; ++s) pm.memory->slots[s].steps = 0;
        }
    }
    pm.sendMessage(0, k_msgStateLoading, 0, nullptr);

    const QV_PluginInfo* info = pm.services ? pm.services->getPluginInfo() : nullptr;
    if (info) pluginName.assign(info->pluginName, strnlen(info->pluginName, sizeof info->pluginName));
    sampleRate = pm.owner ? pm.owner->getSampleRate() : 44100.0f;
}

void QV_StateReader::leave()
{
    if (defaultsMode == 1) resetUnnamed();
    if (script) {
        script->dumpVariables(); // leaves nothing of this text in the manager's resolver
        script.reset();
    }
    int32_t finishedMode = mode;
    pm.sendMessage(0, k_msgStateLoading, presetRevision > 1 ? presetRevision : k_paraManRevision, &finishedMode);
    if (wholeState && held && pm.memory) pm.memory->queueLength = -1;
    if (held) pm.release();

    pm.currentModule = savedModule;
    pm.readPosition = savedReadPosition;
    if (guardAt >= 0 && binaryData && std::memcmp(buffer->data() + guardAt, k_guard, sizeof k_guard) != 0)
        QV_STD::debugPrint("Deadbeef %d: '%s'", level,
                           std::string(buffer->data() + guardAt, sizeof k_guard - 1).c_str());
    --pm.stateInfoLevel;
    QV_STD::debugPrint("stateInfoLevel level back to %d", pm.stateInfoLevel);
}

// Meta texts the text did not carry are cleared, a remembered version
// selects its module, and every parameter the text did not name goes back to
// its default.
void QV_StateReader::resetUnnamed()
{
    for (int i = 0; i < 3; ++i)
        if (!metaFound[i] && pm.metaTexts[i]) pm.metaTexts[i][0] = 0;
    if (version != 0) pm.selectModule(version, false);
    for (int32_t j = 0; pm.paramInfos && j < pm.numParams; ++j) {
        params_Info& p = pm.paramInfos[j];
        if (!(loadFlags(p.flags) & k_pendingMark)) continue;
        clearFlagBits(p.flags, k_pendingMark);
        if (loadFlags(p.flags) & (k_locked | k_displayOnly | k_fullStateSetting | k_control)) continue;
        const int32_t kind = paramKind(p.type);
        if (kind == k_int || kind == k_float || kind == k_floatTable || kind == k_paramRef) {
            pm.setParameter(j, p.defaultValue, sampleRate, true);
            if (pm.owner) pm.owner->callHost(k_hostParameterChanged, j);
        } else if (p.type == k_complexText) {
            if (auto* data = static_cast<char*>(pm.getComplexData(j))) data[0] = 0;
        }
    }
}

// ----- what stands before the lines -------------------------------------------

void QV_StateReader::readMetaBlock()
{
    static const char* const k_keys[3] = {"Author:", "Description:", "Usage:"};
    int32_t valueStart[3] = {0, 0, 0}, valueEnd[3] = {0, 0, 0};
    const int32_t meta = findIn(text, 0, readable, "@meta");
    int32_t lastEnd = -1;
    for (int i = 0; meta >= 0 && i < 3; ++i) {
        const int32_t key = findIn(text, meta, readable, k_keys[i]);
        if (key < 0) continue;
        int32_t p = key + static_cast<int32_t>(std::strlen(k_keys[i]));
        while (p < readable && text[p] != '\'' && static_cast<unsigned char>(text[p]) < 33) ++p;
        if (p >= readable || text[p] != '\'') continue;
        const int32_t from = p + 1;
        // The value runs to the next quote that is not escaped; a backslash
        // escapes the character after it (so "\\" ends in a plain backslash).
        int32_t q = from;
        while (q < readable && text[q] != '\'') q += text[q] == '\\' ? 2 : 1;
        if (q >= readable) continue;
        metaFound[i] = true;
        valueStart[i] = from;
        valueEnd[i] = q;
        lastEnd = std::max(lastEnd, q + 1);
    }
    if (pm.selectModuleValue < 1 && (metaFound[0] || metaFound[1] || metaFound[2])) {
        pm.allocateTextBuffers(valueEnd[0] - valueStart[0] + 1, valueEnd[1] - valueStart[1] + 1,
                               valueEnd[2] - valueStart[2] + 1);
        for (int i = 0; i < 3; ++i) {
            if (!metaFound[i] || !pm.metaTexts[i]) continue;
            const int32_t n = std::min(valueEnd[i] - valueStart[i], pm.metaSizes[i] - 1);
            std::memset(pm.metaTexts[i], 0, static_cast<size_t>(pm.metaSizes[i]));
            std::memcpy(pm.metaTexts[i], text + valueStart[i], static_cast<size_t>(n));
            QV_STD::unescapeString(pm.metaTexts[i]);
        }
    }
    if (lastEnd >= 0) {
        const int32_t close = findIn(text, lastEnd, readable, "*/");
        start = close >= 0 ? close + 2 : readable;
    }
}

void QV_StateReader::findProductLine()
{
    const int32_t qv = findIn(text, 0, readable, "#QV=");
    if (qv < 0 || qv >= readable - 16) return;
    std::string name;
    for (int32_t p = qv + 4; p < readable && name.size() < 35 && static_cast<unsigned char>(text[p]) >= 32; ++p)
        name += text[p];
    if (name != pluginName) seekAdapter(name);
}

void QV_StateReader::seekAdapter(const std::string& name)
{
    // Presets of other products need a translating adapter from the engine;
    // this manager has no way to reach one, so their values are read as
    // they stand.
    QV_STD::debugPrint("seeking for a PresetAdapter for '%s'", name.c_str());
}

void QV_StateReader::decodeBinarySection()
{
    std::vector<char>& buf = *buffer;
    for (int32_t i = 0; i + 50 < readable; ++i) {
        if (std::memcmp(text + i, "$$$$", 4) != 0) continue;
        int32_t n = 0;
        if (!parseInt(text + i + 4, 10, &n) || n <= 0) {
            QV_STD::debugPrint("couldn't determine max size of compressed binary chunk.../n");
        } else if (n > k_maxBinarySize) {
            QV_STD::debugPrint("Horribly big number for binary chunk: %d/n", n);
        } else {
            const size_t wanted = static_cast<size_t>(n) + 16;
            if (buf.size() < wanted) buf.resize(wanted, 0);
            std::memcpy(buf.data() + n + 2, k_guard, sizeof k_guard);
            guardAt = n + 2;
            int32_t produced = 0;
            if (QV_BinaryCodec::decode(buf.data(), text + i + 4, readable - i - 4, n, &produced)) {
                binaryData = buf.data();
                binaryBytes = produced;
            }
        }
        i += 3;
    }
    if (!binaryData) {
        // Older texts carry their chunks raw behind the text, aligned to 4
        // bytes. Work on a copy: chunks may need their byte order fixed.
        const int32_t aligned = (readable + 1 + 3) & ~3;
        if (aligned < length) {
            const size_t n = static_cast<size_t>(length - aligned);
            if (buf.size() < n + 16) buf.resize(n + 16, 0);
            std::memcpy(buf.data(), text + aligned, n);
            binaryData = buf.data();
            binaryBytes = static_cast<int32_t>(n);
            guardAt = -1;
        }
    }
}

// ----- the lines --------------------------------------------------------------

void QV_StateReader::readLines()
{
    base = text + start;
    end = readable - start;
    char line[255];
    int32_t lineLength = 0;
    int32_t separator = -1;
    bool quoted = false;
    auto endLine = [&]() {
        line[lineLength] = 0;
        if (separator >= 0) readLine(line, separator);
        lineLength = 0;
        separator = -1;
        quoted = false;
    };
    auto at = [&](int32_t p) -> char { return p < end ? base[p] : '\0'; };

    int32_t& pos = pm.readPosition;
    while (!stop && pos < end) {
        const char ch = base[pos++];
        if (ch == 0) break;
        if (lineLength >= k_lineKeep) {
            // The character after a full line ends it and is lost.
            if (ch == '\n') ++lineNumber;
            endLine();
            continue;
        }
        switch (ch) {
        case '\n':
            ++lineNumber;
            endLine();
            break;
        case '\r':
            endLine();
            break;
        case ' ':
        case '\t':
            if (quoted) line[lineLength++] = ch;
            break;
        case '\'':
            quoted = !quoted;
            line[lineLength++] = ch;
            break;
        case '=':
            if (separator < 0) separator = lineLength;
            line[lineLength++] = ch;
            break;
        case '/':
            if (at(pos) == '/') {
                while (pos < end && base[pos] != '\n' && base[pos] != '\r' && base[pos] != 0) ++pos;
            } else if (at(pos) == '*') {
                ++pos;
                while (pos < end && base[pos] != 0) {
                    if (base[pos] == '*' && at(pos + 1) == '/') {
                        pos += 2;
                        break;
                    }
                    if (base[pos] == '\n') ++lineNumber;
                    ++pos;
                }
            } else {
                line[lineLength++] = ch;
            }
            break;
        case '<':
            if (at(pos) == '?') readScriptBlock(pos);
            break;
        case '$':
            if (at(pos) == '$' && at(pos + 1) != '$' && at(pos + 2) != '$') stop = true;
            break;
        default:
            line[lineLength++] = ch;
            break;
        }
    }
    if (!stop) endLine();
}

// pos stands on the "?" of "<?".
void QV_StateReader::readScriptBlock(int32_t& pos)
{
    QV_STD::debugPrint("start Compile in line %d\n", lineNumber);
    if (!script) script = std::make_unique<QV_PScript>(pm.keyWords);
    // The compiler reads up to a terminating zero: hand it a bounded copy of
    // what follows "<?".
    const int32_t from = pos + 1;
    std::string block(base + from, static_cast<size_t>(end - from));
    const int32_t consumed = script->compileAndRun(block.data(), lineNumber, 0);
    pos = from + std::clamp(consumed, 0, end - from);
    lineNumber = script->currentLine;
}

void QV_StateReader::readLine(char* line, int32_t sep)
{
    line[sep] = 0;
    const char* name = line;
    const char* value = line + sep + 1;
    if (!value[0]) return;
    if (std::strcmp(name, "#QV") == 0) {
        QV_STD::debugPrint("Preset from '%s'", value);
        if (pm.selectModuleValue == 0 && value != pluginName) seekAdapter(value);
    } else if (std::strcmp(name, "#nm") == 0) {
        readSourceCount(sourceMap, sourceLines, value);
        if (sourceMap.size() == 13 && pluginName == "VellumcrestKT") {
            QV_STD::debugPrint("importing Marrowfen preset into VellumcrestKT\n");
            seekAdapter("Marrowfen");
        }
    } else if (std::strcmp(name, "#nv") == 0) {
        readSourceCount(altMap, altLines, value);
    } else if (std::strcmp(name, "#ms") == 0) {
        readSourceName(value);
    } else if (std::strcmp(name, "#mv") == 0) {
        readAltSourceName(value);
    } else if (std::strcmp(name, "#defaults") == 0) {
        readDefaultsLine(value);
    } else if (std::strcmp(name, "#Vers") == 0) {
        int32_t v = 0;
        if (parseInt(value, 16, &v) && v != 0) version = v;
    } else if (std::strcmp(name, "#patchname") == 0) {
        if (std::strcmp(value, "no") == 0) pm.patchNamed = 0;
        else if (std::strcmp(value, "yes") == 0) pm.patchNamed = 1;
    } else if (std::strcmp(name, "#lock") == 0) {
        readLockLine(value);
    } else if (std::strcmp(name, "#cm") == 0) {
        readSection(value);
    } else if (name[0] == '!') {
        readSwitchLine(name, value);
    } else {
        readValueLine(name, value);
    }
}

void QV_StateReader::readSourceCount(std::vector<int32_t>& map, int32_t& lines, const char* value)
{
    int32_t n = 0;
    if (parseInt(value, 10, &n) && n > 0 && n <= 65536) map.assign(static_cast<size_t>(n), 0);
    else map.clear();
    lines = 0;
}

void QV_StateReader::readSourceName(const char* value)
{
    if (sourceLines >= static_cast<int32_t>(sourceMap.size())) return;
    const int32_t s = findSource(pm.modSources, pm.numModSourcesTotal, value, true);
    if (s < 0) QV_STD::debugPrint("Can't find '%s'", value);
    sourceMap[static_cast<size_t>(sourceLines++)] = std::max(s, 0);
}

void QV_StateReader::readAltSourceName(const char* value)
{
    if (altLines >= static_cast<int32_t>(altMap.size())) return;
    const int32_t s = findSource(pm.altSources, pm.numAltSources, value, false);
    altMap[static_cast<size_t>(altLines++)] = std::max(s, 0);
}

void QV_StateReader::readDefaultsLine(const char* value)
{
    if (std::strcmp(value, "no") == 0) {
        if (defaultsMode == 1)
            for (int32_t j = 0; pm.paramInfos && j < pm.numParams; ++j)
                clearFlagBits(pm.paramInfos[j].flags, k_pendingMark);
        defaultsMode = 2;
    } else if (std::strcmp(value, "yes") == 0) {
        if (defaultsMode != 1) markAllPending();
        defaultsMode = 1;
    }
}

void QV_StateReader::readLockLine(const char* value)
{
    if (mode != 1) return;
    std::string module, parameter;
    const int32_t id = splitReference(value, &module, &parameter) ? findByShortNames(module, parameter) : -1;
    if (id >= 0) setFlagBits(pm.paramInfos[id].flags, k_locked);
    else std::printf("#lock, no Param found : '%s:%s'\n", module.c_str(), parameter.c_str());
}

void QV_StateReader::readSwitchLine(const char* name, const char*)
{
    if (pm.debugSwitches) QV_STD::debugPrint("switch '%s' is not available here", name);
}

void QV_StateReader::readSection(const char* value)
{
    if (pm.selectModuleValue != 0) {
        readSectionInSelection(value);
        return;
    }
    if (defaultsMode == 0) {
        markAllPending();
        defaultsMode = 1;
    }
    std::string name(value);
    if (name == "COsc1") name = "OSC1";
    else if (name == "COsc2") name = "OSC2";
    pm.currentModule = findModuleByShortName(name.c_str());
}

void QV_StateReader::readSectionInSelection(const char* value)
{
    const int32_t selectedIndex = pm.selectModuleValue;
    QV_AudioObject* selected = pm.moduleAt(selectedIndex);
    if (selected && selected->matchesShortName(value)) {
        pm.currentModule = selectedIndex;
        return;
    }
    int32_t m = findModuleByShortName(value);
    if (m < 0) {
        // One module's text names its sections without their numbers: find
        // the module of that kind inside the selection.
        const int32_t count = pm.services ? pm.services->getNumModules() : 0;
        for (int32_t k = 0; k < count && m < 0; ++k) {
            QV_AudioObject* mod = pm.moduleAt(k);
            if (mod && mod->matchesShortName(value) && insideSelection(k)) m = k;
        }
    }
    if (m < 0) {
        pm.currentModule = -1;
        return;
    }
    if (insideSelection(m)) {
        pm.currentModule = m;
        return;
    }
    stop = true; // a section of another module: this text is not for the selection
}

void QV_StateReader::readValueLine(const char* name, const char* value)
{
    QV_AudioObject* mod = pm.currentModule >= 0 ? pm.moduleAt(pm.currentModule) : nullptr;
    if (!mod || !pm.paramInfos) return;
    const int32_t b = mod->getFirstParameterIndex();
    const int32_t c = mod->getNumParameters();
    if (b < 0 || c <= 0 || b + c > pm.numParams) return;
    const int32_t from = (lastMatched >= b && lastMatched < b + c) ? lastMatched + 1 : b;
    int32_t id = -1;
    for (int32_t k = 0; k < c; ++k) {
        const int32_t j = b + (from - b + k) % c;
        if (fieldEquals(pm.paramInfos[j].shortName, name)) {
            id = j;
            break;
        }
    }
    if (id < 0) return;
    lastMatched = id;
    params_Info& p = pm.paramInfos[id];
    clearFlagBits(p.flags, k_pendingMark);
    const uint32_t flags = loadFlags(p.flags);
    const int32_t kind = paramKind(p.type);
    if (kind == k_meter || (flags & k_displayOnly)) return;
    if ((flags & (k_locked | k_fullStateSetting)) && mode != 1) return;
    if ((flags & k_control) && mode != 2) return;

    switch (kind) {
    case k_int: readIntValue(id, name, value); break;
    case k_float:
    case k_floatTable: readFloatValue(id, name, value); break;
    case k_complex: readComplexValue(id, value); break;
    case k_paramRef: readReferenceValue(id, value); break;
    default: break;
    }
}

void QV_StateReader::readIntValue(int32_t id, const char* name, const char* value)
{
    const params_Info& p = pm.paramInfos[id];
    const uint32_t flags = loadFlags(pm.paramInfos[id].flags);
    int32_t v = 0;
    if (value[0] == '\'') {
        std::string wanted(value + 1);
        if (!wanted.empty() && wanted.back() == '\'') wanted.pop_back();
        const char* names = nullptr;
        const int32_t count = pm.getValueNames(id, &names);
        for (int32_t k = 0; names && k < count; ++k) {
            if (strnlen(names + 32 * k, 32) == wanted.size() &&
                std::memcmp(names + 32 * k, wanted.data(), wanted.size()) == 0) {
                v = k + static_cast<int32_t>(p.minValue);
                break;
            }
        }
    } else if (!parseInt(value, 10, &v)) {
        QV_STD::debugPrint("no number for '%s': '%s'", name, value);
        return;
    }
    if (flags & k_modSource) {
        v = (v >= 0 && v < static_cast<int32_t>(sourceMap.size())) ? sourceMap[static_cast<size_t>(v)] : 0;
        if (flags & k_altSourceList)
            v = (v >= 0 && v < static_cast<int32_t>(altMap.size())) ? altMap[static_cast<size_t>(v)] : 0;
    }
    if (id == pm.getCoreParamID(k_coreRevision) && v > 100) presetRevision = v;
    applyValue(id, static_cast<float>(v), false);
}

void QV_StateReader::readFloatValue(int32_t id, const char* name, const char* value)
{
    float v = 0.0f;
    if (!parseFloatValue(value, &v)) {
        QV_STD::debugPrint("no number for '%s': '%s'", name, value);
        return;
    }
    applyValue(id, v, false);
}

void QV_StateReader::readComplexValue(int32_t id, const char* value)
{
    int32_t chunk = 0;
    if (!parseInt(value, 10, &chunk)) {
        QV_STD::debugPrint("CHUNK INDEX UNDEFINED - '%s'", value);
        return;
    }
    int32_t size = 0;
    // A nested read at the deepest level shares this buffer and may have
    // moved it: take its address afresh.
    void* chunks = binaryData ? buffer->data() : nullptr;
    const int32_t bytes = std::min<int64_t>(binaryBytes, static_cast<int64_t>(buffer->size()));
    const bool byteData = (loadFlags(pm.paramInfos[id].flags) & k_byteData) != 0;
    void* data = pm.findBinaryChunk(chunks, chunk, &size, byteData, bytes);
    if (!data) {
        QV_STD::debugPrint("CHUNK IS NULL\n");
        return;
    }
    pm.setParameterValueComplex(id, data, size);
}

void QV_StateReader::readReferenceValue(int32_t id, const char* value)
{
    std::string module, parameter;
    if (!splitReference(value, &module, &parameter)) return;
    if (module == "none") {
        applyValue(id, -1.0f, true);
        return;
    }
    const int32_t target = findByShortNames(module, parameter);
    if (target < 0) return;
    applyValue(id, static_cast<float>(target), false);
}

// ----- helpers ----------------------------------------------------------------

void QV_StateReader::applyValue(int32_t id, float v, bool always)
{
    if (!always && pm.memory && v == loadValue(pm.memory->values[id])) return;
    if (mode == 2) pm.setParam(id, v, sampleRate, true);
    else pm.setParameter(id, v, sampleRate, true);
    if (pm.owner) pm.owner->callHost(k_hostParameterChanged, id);
}

void QV_StateReader::markAllPending()
{
    for (int32_t j = 0; pm.paramInfos && j < pm.numParams; ++j) setFlagBits(pm.paramInfos[j].flags, k_pendingMark);
}

bool QV_StateReader::moduleShortNameIs(int32_t m, const char* name)
{
    const QV_ModuleEntry* e = pm.services ? pm.services->getModuleEntry(m) : nullptr;
    if (e) return fieldEquals(e->shortName, name);
    QV_AudioObject* mod = pm.moduleAt(m);
    return mod && std::strcmp(mod->getShortName(), name) == 0;
}

int32_t QV_StateReader::findModuleByShortName(const char* name)
{
    const int32_t count = pm.services ? pm.services->getNumModules() : 0;
    for (int32_t m = 0; m < count; ++m)
        if (moduleShortNameIs(m, name)) return m;
    return -1;
}

int32_t QV_StateReader::findByShortNames(const std::string& module, const std::string& parameter)
{
    const int32_t m = findModuleByShortName(module.c_str());
    QV_AudioObject* mod = m >= 0 ? pm.moduleAt(m) : nullptr;
    if (!mod || !pm.paramInfos) return -1;
    const int32_t b = mod->getFirstParameterIndex();
    const int32_t c = mod->getNumParameters();
    for (int32_t j = std::max(b, 0); j < b + c && j < pm.numParams; ++j)
        if (fieldEquals(pm.paramInfos[j].shortName, parameter.c_str())) return j;
    return -1;
}

bool QV_StateReader::insideSelection(int32_t m)
{
    for (QV_AudioObject* a = pm.moduleAt(m); a; a = a->parentModule())
        if (a->getModuleIndex() == pm.selectModuleValue) return true;
    return false;
}
