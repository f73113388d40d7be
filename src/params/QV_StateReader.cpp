// The state text reader (see QV_StateReader.h) and the walk over the chunks
// of a binary section.
#include "params/QV_StateReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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
#include "params/QV_MetaText.h"
#include "params/QV_ParaMan.h"
#include "params/QV_PresetAdapter.h"
#include "script/QV_PScript.h"

namespace {

constexpr uint32_t k_chunkMagic = 0x51566263u; // as the writer stores it, in this machine's order
constexpr int32_t k_msgStateLoading = 74;
constexpr int32_t k_maxLevel = 7;
constexpr int32_t k_lineKeep = 251;
constexpr int32_t k_maxBinarySize = 1000000;
constexpr char k_guard[] = "DEADBEEF_HERE";

uint32_t swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

void setFlagBits(uint32_t& flags, uint32_t bits)
{
    std::atomic_ref<uint32_t>(flags).fetch_or(bits, std::memory_order_relaxed);
}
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

// Numbers are read as the framework's scanner reads "%d", "%x" and "%f":
// an optional "-" and digits, hexadecimal digits without prefix, and a
// decimal fraction after "." or ","; no "+", no exponent, no "inf". Each
// reads the number the text starts with and ignores what follows; false
// when the text does not start with one.
bool readDecimal(const char* text, int32_t* out) { return QV_STD::parseDecimal(text, out) > 0; }

bool readHex(const char* text, int32_t* out)
{
    uint32_t v = 0;
    if (QV_STD::parseHex(text, &v) <= 0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool readFloat(const char* text, float* out)
{
    float v = 0.0f;
    // A run of digits too long for a float is no number either.
    if (QV_STD::parseFloat(text, &v) <= 0 || !std::isfinite(v)) return false;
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
{}

QV_StateReader::~QV_StateReader() = default;

void QV_StateReader::read()
{
    enter();
    if (wholeState) {
        readMetaBlock();
        if (pm.selectModuleValue < 1) findProductLine();
    }
    pm.currentModule = -1;
    if (pm.selectModuleValue != 0 || mode == 2) defaultsMode = 2;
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
    if (adapter) {
        const bool oldBypass = pm.queueBypass;
        pm.queueBypass = true;
        adapter->applyRules();
        pm.queueBypass = oldBypass;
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

// The block's keywords are looked for outside its quoted values and before
// the "*/" that closes it, so that a text holding "Usage:" or "*/" cannot
// be taken for a keyword or the block's end.
void QV_StateReader::readMetaBlock()
{
    static const char* const k_keys[3] = {"Author:", "Description:", "Usage:"};
    const int32_t meta = findIn(text, 0, readable, "@meta");
    if (meta < 0) return;
    int32_t valueStart[3] = {0, 0, 0}, valueEnd[3] = {0, 0, 0};
    // The end of a quoted value that starts at from: its closing quote; a
    // backslash takes the character after it along (so "\\'" ends it).
    auto closingQuote = [&](int32_t from) {
        int32_t q = from;
        while (q < readable && text[q] != '\'') q += text[q] == '\\' ? 2 : 1;
        return q;
    };
    int32_t close = -1;
    int32_t p = meta + 5;
    while (p < readable) {
        if (text[p] == '\'') {
            p = closingQuote(p + 1) + 1;
            continue;
        }
        if (text[p] == '*' && p + 1 < readable && text[p + 1] == '/') {
            close = p;
            break;
        }
        int key = -1;
        for (int i = 0; i < 3 && key < 0; ++i) {
            const size_t n = std::strlen(k_keys[i]);
            if (!metaFound[i] && static_cast<size_t>(readable - p) >= n && std::memcmp(text + p, k_keys[i], n) == 0)
                key = i;
        }
        if (key < 0) {
            ++p;
            continue;
        }
        p += static_cast<int32_t>(std::strlen(k_keys[key]));
        // Only blanks and control characters may stand between the keyword
        // and its value.
        while (p < readable && text[p] != '\'' && static_cast<unsigned char>(text[p]) < 33) ++p;
        if (p >= readable || text[p] != '\'') continue;
        const int32_t q = closingQuote(p + 1);
        if (q >= readable) break;
        metaFound[key] = true;
        valueStart[key] = p + 1;
        valueEnd[key] = q;
        p = q + 1;
    }
    const bool any = metaFound[0] || metaFound[1] || metaFound[2];
    if (pm.selectModuleValue < 1 && any) {
        pm.allocateTextBuffers(valueEnd[0] - valueStart[0] + 1, valueEnd[1] - valueStart[1] + 1,
                               valueEnd[2] - valueStart[2] + 1);
        for (int i = 0; i < 3; ++i) {
            if (!metaFound[i] || !pm.metaTexts[i]) continue;
            const int32_t n = std::min(valueEnd[i] - valueStart[i], pm.metaSizes[i] - 1);
            std::memset(pm.metaTexts[i], 0, static_cast<size_t>(pm.metaSizes[i]));
            std::memcpy(pm.metaTexts[i], text + valueStart[i], static_cast<size_t>(n));
            QV_MetaText::unescape(pm.metaTexts[i], i == 0);
        }
    }
    // Reading starts behind the block; a block with a value but no end
    // leaves nothing to read.
    if (any) start = close >= 0 ? close + 2 : readable;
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
    QV_STD::debugPrint("seeking for a PresetAdapter for '%s'", name.c_str());
    pickAdapter(name.c_str());
}

// Presets of another product are read through the engine's adapter for it,
// when it has one; without, their values are read as they stand.
void QV_StateReader::pickAdapter(const char* name)
{
    QV_PresetAdapter* found = pm.services ? pm.services->findPresetAdapter(name) : nullptr;
    if (!found) return;
    QV_STD::debugPrint("FOUND IT");
    adapter = found;
    adapterRenamesParameters = false;
    adapter->begin();
    if (!adapter->hasDefaults()) {
        QV_STD::debugPrint("no defaults");
        defaultsMode = 2;
    }
}

// A text may hold several "$$$$" markers; the last one whose section
// decodes gives the binary data. The encoding has no "$", so a section ends
// at the next marker: each attempt reads only its own stretch of the text,
// sections are first checked and only the chosen one is written, and the
// whole search stays linear in the length of the text.
void QV_StateReader::decodeBinarySection()
{
    std::vector<char>& buf = *buffer;
    std::vector<int32_t> markers;
    for (int32_t i = 0; i + 50 < readable; ++i) {
        if (text[i] != '$' || std::memcmp(text + i, "$$$$", 4) != 0) continue;
        markers.push_back(i);
        i += 3;
    }
    for (size_t k = markers.size(); k-- > 0 && !binaryData;) {
        const int32_t from = markers[k] + 4;
        const int32_t to = k + 1 < markers.size() ? markers[k + 1] : readable;
        int32_t n = 0;
        if (!readDecimal(text + from, &n) || n <= 0) {
            QV_STD::debugPrint("couldn't determine max size of compressed binary chunk.../n");
            continue;
        }
        if (n > k_maxBinarySize) {
            QV_STD::debugPrint("Horribly big number for binary chunk: %d/n", n);
            continue;
        }
        if (!QV_BinaryCodec::decode(nullptr, text + from, to - from, n)) continue;
        const size_t wanted = static_cast<size_t>(n) + 16;
        if (buf.size() < wanted) buf.resize(wanted, 0);
        std::memcpy(buf.data() + n + 2, k_guard, sizeof k_guard);
        guardAt = n + 2;
        int32_t produced = 0;
        if (QV_BinaryCodec::decode(buf.data(), text + from, to - from, n, &produced)) {
            binaryData = buf.data();
            binaryBytes = produced;
        }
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

// The chunks are walked once, at the first complex value line; headers
// written in the other byte order are turned then, data words when a
// parameter that holds words takes its chunk.
void QV_StateReader::indexChunks()
{
    chunksIndexed = true;
    if (!binaryData) return;
    auto* at = reinterpret_cast<unsigned char*>(buffer->data());
    const int64_t limit = std::min<int64_t>(binaryBytes, static_cast<int64_t>(buffer->size()));
    int64_t offset = 0;
    while (offset + 16 <= limit) {
        uint32_t header[4];
        std::memcpy(header, at + offset, 16);
        bool turned = false;
        if (header[0] == swap32(k_chunkMagic)) {
            for (uint32_t& w : header) w = swap32(w);
            std::memcpy(at + offset, header, 16);
            turned = true;
        }
        const int32_t n = static_cast<int32_t>(header[1]);
        if (header[0] != k_chunkMagic || n < 0 || offset + 16 + n > limit) break;
        chunks.push_back({static_cast<int32_t>(offset + 16), n, turned});
        offset += 16 + n;
    }
}

void* QV_StateReader::findChunk(int32_t c, int32_t* size, bool byteData)
{
    *size = 0;
    if (!binaryData) {
        QV_STD::debugPrint("Binary Chunks are NULL!\n");
        return nullptr;
    }
    if (!chunksIndexed) indexChunks();
    if (c < 0) return nullptr;
    if (c >= static_cast<int32_t>(chunks.size())) {
        QV_STD::debugPrint("FOUND INVALID BINARY CHUNK #%d\n", static_cast<int32_t>(chunks.size()));
        return nullptr;
    }
    Chunk& chunk = chunks[static_cast<size_t>(c)];
    // A nested read at the deepest level shares this buffer and may have
    // rewritten it: the chunk must still be where it was found.
    auto* at = reinterpret_cast<unsigned char*>(buffer->data());
    uint32_t header[2];
    if (static_cast<size_t>(chunk.offset) + static_cast<size_t>(chunk.size) > buffer->size()) return nullptr;
    std::memcpy(header, at + chunk.offset - 16, 8);
    if (header[0] != k_chunkMagic || static_cast<int32_t>(header[1]) != chunk.size) {
        QV_STD::debugPrint("FOUND INVALID BINARY CHUNK #%d\n", c);
        return nullptr;
    }
    if (chunk.turned && !byteData) {
        for (int32_t k = 0; k + 4 <= chunk.size; k += 4) {
            uint32_t w;
            std::memcpy(&w, at + chunk.offset + k, 4);
            w = swap32(w);
            std::memcpy(at + chunk.offset + k, &w, 4);
        }
    }
    chunk.turned = false;
    *size = chunk.size;
    return at + chunk.offset;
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
        case '\r': endLine(); break;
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
        default: line[lineLength++] = ch; break;
        }
    }
    if (!stop) endLine();
}

// pos stands on the "?" of "<?".
void QV_StateReader::readScriptBlock(int32_t& pos)
{
    QV_STD::debugPrint("start Compile in line %d\n", lineNumber);
    if (!script) script = std::make_unique<QV_PScript>(pm.keyWords);
    // The compiler takes a writable text that ends in a zero: one copy of
    // the lines serves every block of this text.
    if (scriptText.empty()) {
        scriptText.assign(base, base + end);
        scriptText.push_back(0);
    }
    const int32_t from = pos + 1;
    const int32_t consumed = script->compileAndRun(scriptText.data() + from, lineNumber, 0);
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
        if (sourceMap.size() == 13 && !adapter && pluginName == "VellumcrestKT") {
            QV_STD::debugPrint("importing Marrowfen preset into VellumcrestKT\n");
            pickAdapter("Marrowfen");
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
        if (readHex(value, &v) && v != 0) {
            version = v;
            if (adapter) adapter->setVersion(v);
        }
    } else if (std::strcmp(name, "#patchname") == 0) {
        if (std::strcmp(value, "no") == 0)
            pm.patchNamed = 0;
        else if (std::strcmp(value, "yes") == 0)
            pm.patchNamed = 1;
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
    if (readDecimal(value, &n) && n > 0 && n <= 65536)
        map.assign(static_cast<size_t>(n), 0);
    else
        map.clear();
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
    if (id >= 0)
        setFlagBits(pm.paramInfos[id].flags, k_locked);
    else
        QV_STD::debugPrint("#lock, no Param found : '%s:%s'\n", module.c_str(), parameter.c_str());
}

// Switches of the engine's audio preferences, honoured only while the
// engine reads its own default preset.
void QV_StateReader::readSwitchLine(const char* name, const char* value)
{
    if (!pm.debugSwitches || !pm.services) return;
    struct Switch
    {
        const char* name;
        int32_t preference;
    };
    static const Switch k_yesSwitches[] = {
        {"!EDITOR", 0}, {"!DEBUG_SOME_MIDI_NOTE_CASES", 5}, {"!PRINT_PUBLIC_PARAMS", 2}, {"!PRINT_BINARY_STATE", 3}};
    for (const Switch& s : k_yesSwitches) {
        if (std::strcmp(name, s.name) != 0) continue;
        if (std::strcmp(value, "YES") == 0) pm.services->setAudioPreference(s.preference, 1);
        return;
    }
    if (std::strcmp(name, "!SMOOTH_MIDI_CTRLS") == 0) {
        static const char* const k_levels[3] = {"OFF", "LIGHT", "SMOOTH"};
        for (int32_t level = 0; level < 3; ++level)
            if (std::strcmp(value, k_levels[level]) == 0) pm.services->setAudioPreference(4, level);
        return;
    }
    QV_STD::debugPrint("unknown switch '%s'", name);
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
    if (name == "COsc1")
        name = "OSC1";
    else if (name == "COsc2")
        name = "OSC2";
    if (adapter) {
        // The adapter renames into a buffer of at least 9 bytes.
        std::vector<char> renamed(std::max<size_t>(name.size() + 1, 16), 0);
        std::memcpy(renamed.data(), name.data(), name.size());
        adapterRenamesParameters = adapter->renameModule(renamed.data());
        name = renamed.data();
    }
    pm.currentModule = findModuleByShortName(name.c_str());
}

// A text of one module (or one circuit with its modules) names its sections
// as the writer heads them there: without trailing digits, so that it applies
// to any module of its kind. The n-th section of a name goes to the n-th
// module of the selection that bears it (the selected module first, then the
// others in module order); sections beyond them are ignored.
void QV_StateReader::readSectionInSelection(const char* value)
{
    const int32_t occurrence = sectionsSeen[value]++;

    const int32_t selectedIndex = pm.selectModuleValue;
    std::vector<int32_t> candidates;
    if (sectionNameMatches(selectedIndex, value)) candidates.push_back(selectedIndex);
    const int32_t count = pm.services ? pm.services->getNumModules() : 0;
    for (int32_t k = 0; k < count; ++k)
        if (k != selectedIndex && sectionNameMatches(k, value) && insideSelection(k)) candidates.push_back(k);
    if (!candidates.empty()) {
        const bool known = occurrence < static_cast<int32_t>(candidates.size());
        pm.currentModule = known ? candidates[static_cast<size_t>(occurrence)] : -1;
        return;
    }

    // Names written by hand: the selected module accepts what its name
    // test accepts; else a module of that name inside the selection.
    QV_AudioObject* selected = pm.moduleAt(selectedIndex);
    if (selected && selected->matchesShortName(value)) {
        pm.currentModule = selectedIndex;
        return;
    }
    int32_t m = findModuleByShortName(value);
    if (m < 0) {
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

// Whether a section named `name` heads module m: its short name as it
// stands, or as the writer heads it in one module's text (without up to two
// trailing characters of code 64 or below).
bool QV_StateReader::sectionNameMatches(int32_t m, const char* name)
{
    std::string shortName;
    if (const QV_ModuleEntry* e = pm.services ? pm.services->getModuleEntry(m) : nullptr)
        shortName.assign(e->shortName, strnlen(e->shortName, sizeof e->shortName));
    else if (QV_AudioObject* mod = pm.moduleAt(m))
        shortName = mod->getShortName();
    else
        return false;
    if (shortName.empty()) return false;
    if (shortName == name) return true;
    for (int k = 0; k < 2 && !shortName.empty() && static_cast<unsigned char>(shortName.back()) <= 64; ++k) {
        shortName.pop_back();
        if (shortName == name) return true;
    }
    return false;
}

void QV_StateReader::readValueLine(const char* name, const char* value)
{
    if (adapter && adapterRenamesParameters) name = adapter->renameParameter(name);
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
    } else if (!readDecimal(value, &v)) {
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
    if (!readFloat(value, &v)) {
        QV_STD::debugPrint("no number for '%s': '%s'", name, value);
        return;
    }
    applyValue(id, v, false);
}

void QV_StateReader::readComplexValue(int32_t id, const char* value)
{
    int32_t chunk = 0;
    if (!readDecimal(value, &chunk)) {
        QV_STD::debugPrint("CHUNK INDEX UNDEFINED - '%s'", value);
        return;
    }
    int32_t size = 0;
    const bool byteData = (loadFlags(pm.paramInfos[id].flags) & k_byteData) != 0;
    void* data = findChunk(chunk, &size, byteData);
    if (!data) {
        QV_STD::debugPrint("CHUNK IS NULL\n");
        return;
    }
    // A chunk gives exactly its own bytes: an empty one changes nothing
    // (handed on, its length 0 would read as "the whole block"), and one
    // larger than the block is refused by the manager.
    if (size == 0) {
        QV_STD::debugPrint("chunk %d of '%s' is empty", chunk, pm.paramInfos[id].name);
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
    if (mode == 2)
        pm.setParam(id, v, sampleRate, true);
    else
        pm.setParameter(id, v, sampleRate, true);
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
