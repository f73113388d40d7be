// The parameter manager's writers: the state text (meta block, header lines,
// modulation-source table, one section per module, lock lines and the
// encoded binary section with the data of complex parameters) and the
// binary parameter chunk with its reader.
#include "params/QV_ParaMan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/QV_STD.h"
#include "files/QV_Filesystem.h"
#include "files/QV_PluginInfo.h"
#include "params/QV_BinaryCodec.h"
#include "params/QV_MetaText.h"

namespace {

constexpr uint32_t k_chunkMagic = 0x51566263u; // "QVbc" read as a big-endian word
constexpr int32_t k_msgStateSaving = 73;
constexpr int32_t k_msgStateLoading = 74;
constexpr int32_t k_audioPrefPrintState = 3;
// Record ids of a parameter chunk. 0xFFFF carries the selected module; ids from 0xFFF1 up are
// never used for parameters.
constexpr uint16_t k_selectedModuleRecord = 0xFFFF;
constexpr uint16_t k_firstReservedRecord = 0xFFF1;
constexpr int32_t k_chunkSlack = 20; // end mark and the slack handed out with a chunk

// Overlays nest per thread: each one keeps the one it replaced.
thread_local const QV_StateValueOverlay::Values* t_overlay = nullptr;

// Rounds halves up via floor(x + 0.5), saturates to the int32 range and maps NaN to 0. For
// example, 2.5 gives 3 and -2.5 gives -2.
int32_t roundToInt(float value)
{
    if (std::isnan(value)) return 0;
    const double r = std::floor(static_cast<double>(value) + 0.5);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// Byte capacity of a complex parameter.
int32_t capacityOf(const params_Info& info)
{
    // A non-positive or NaN maxValue gives 0; 100.7 gives 100.
    const float v = info.maxValue;
    if (!(v > 0.0f)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// A fixed name field (not terminated when full) as a text.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// These writers and readers are fixed little-endian, whatever the host's byte order.
void putLE16(char* at, uint16_t v)
{
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>(v >> 8);
}

void putLE32(char* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint16_t getLE16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t getLE32(const unsigned char* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The report callback of a one-pass write: appends every piece.
int32_t appendToString(QV_ParaMan*, const char* piece, void* user)
{
    // createSetting returns the last report result, which with this callback is the length of the
    // text.
    auto* text = static_cast<std::string*>(user);
    text->append(piece);
    return static_cast<int32_t>(text->size());
}

// Flag words and values are shared with other threads (lock commands, the
// process step): touch them the way the rest of the manager does.
void setFlagBits(uint32_t& flags, uint32_t bits)
{
    std::atomic_ref<uint32_t>(flags).fetch_or(bits, std::memory_order_relaxed);
}
void clearFlagBits(uint32_t& flags, uint32_t bits)
{
    std::atomic_ref<uint32_t>(flags).fetch_and(~bits, std::memory_order_relaxed);
}
float loadValue(float& v) { return std::atomic_ref<float>(v).load(std::memory_order_relaxed); }

// Compares the host's in-memory bytes of a fixed word with a fixed byte sequence. The result only
// chooses the #Endian header line.
bool isLittleEndian()
{
    const uint32_t word = 0x42626c4c;
    char bytes[4];
    std::memcpy(bytes, &word, 4);
    return std::memcmp(bytes, "LlbB", 4) == 0;
}

} // namespace

// ===== what the manager asks of its engine beyond the module calls ============

QV_PluginInfo* QV_ParaManServices::getPluginInfo() { return nullptr; }
// Default services. With no filesystem and no plugin info, getState writes no dump file and the
// #QV line carries an empty name.
boost::shared_ptr<QV_Filesystem> QV_ParaManServices::getFilesystem() const { return {}; }
int32_t QV_ParaManServices::getAudioPreference(int32_t) { return 0; }
void QV_ParaManServices::setAudioPreference(int32_t, int32_t) {}
QV_PresetAdapter* QV_ParaManServices::findPresetAdapter(const char*) { return nullptr; }

// ===== the settings text ======================================================

QV_StateValueOverlay::QV_StateValueOverlay(const Values& values) : previous(t_overlay) { t_overlay = &values; }

QV_StateValueOverlay::~QV_StateValueOverlay() { t_overlay = previous; }

// The innermost overlay of this thread wins, and within it the first entry with a matching id
// wins. Without a match the engine value is shown.
float QV_StateValueOverlay::shown(int32_t paramID, float engineValue)
{
    if (t_overlay)
        for (const auto& [id, value] : *t_overlay)
            if (id == paramID) return value;
    return engineValue;
}

// Each piece goes to report in output order, and the function returns report's last result. The
// order is: meta block, header lines, modulation-source tables, then one section per saved module,
// with a lock line after each locked value.
int32_t QV_ParaMan::createSetting(int32_t (*report)(QV_ParaMan*, const char*, void*), void* user)
{
    if (!report) {
        QV_STD::debugPrint("QV_ParaMan::createSetting: inParamReportProc is NULL!\n");
        return 0;
    }
    int32_t result = 0;
    auto emit = [&](const char* piece) { result = report(this, piece, user); };
    auto emitText = [&](const std::string& piece) { emit(piece.c_str()); };
    char line[512];

    // Meta block.
    const char* meta[3];
    // A null meta text counts as empty. The block is written only if at least one text is
    // non-empty.
    for (int i = 0; i < 3; ++i) meta[i] = metaTexts[i] ? metaTexts[i] : "";
    if (meta[0][0] || meta[1][0] || meta[2][0]) {
        emit("/*@meta\n\n");
        if (meta[0][0]) {
            // Provenance: the first author, and the preset's name when someone
            // else first saved it.
            if (!midiAuthor[0]) {
                const size_t n = strnlen(meta[0], 254);
                std::memcpy(midiAuthor, meta[0], n);
                midiAuthor[n] = 0;
            }
            if (std::strncmp(meta[0], midiAuthor, 254) != 0 && !midiPresetName[0]) {
                const size_t n = strnlen(patchFileName, std::min<size_t>(126, sizeof patchFileName));
                std::memcpy(midiPresetName, patchFileName, n);
                midiPresetName[n] = 0;
            }
        }
        // Each text is escaped and single-quoted under its key.
        static const char* const k_keys[3] = {"Author:\n'", "Description:\n'", "Usage:\n'"};
        for (int i = 0; i < 3; ++i) {
            if (!meta[i][0]) continue;
            emit(k_keys[i]);
            emitText(QV_MetaText::escape(meta[i]));
            emit("'\n\n");
        }
        emit("*/\n\n");
    }

    // Header lines.
    const QV_PluginInfo* info = services ? services->getPluginInfo() : nullptr;
    emitText("#QV=" + (info ? fieldText(info->pluginName) : std::string()) + "\n");
    QV_ProcessBlock* b = block();
    QV_STD::Snprintf(line, sizeof line, "#Vers=%X\n", b ? b->version : 0);
    emit(line);
    emit(isLittleEndian() ? "#Endian=little\n" : "#Endian=big\n");
    // Format 2 adds comment blocks and a trailing comment on each value line.
    const bool commented = patchFormat == 2;
    if (commented) emit("\n/*\n\n\tModulator Reference Table\n\n*/\n\n");

    // Modulation sources.
    QV_STD::Snprintf(line, sizeof line, "#nm=%d\n", modSources ? numModSourcesTotal : 0);
    emit(line);
    for (int32_t s = 0; modSources && s < numModSourcesTotal; ++s)
        emitText("#ms=" + fieldText(modSources[s].name) + "\n");
    QV_STD::Snprintf(line, sizeof line, "#nv=%d\n", altSources ? numAltSources : 0);
    emit(line);
    for (int32_t s = 0; altSources && s < numAltSources; ++s) emitText("#mv=" + fieldText(altSources[s].name) + "\n");

    // Module sections.
    const int32_t selected = selectModuleValue;
    // Reset so that the first saved parameter opens a #cm section.
    currentModule = -1;
    if (selected != 0) QV_STD::debugPrint("ParaMan selectedModule: %d\n", selected);
    // Disabled modules are skipped only when saving the whole state with patchCompression 1.
    const bool compress = patchCompression == 1 && selected == 0;
    // The saved decision is cached for each consecutive run of parameters with the same moduleID.
    int32_t checkedModule = std::numeric_limits<int32_t>::min();
    bool checkedSaved = true;
    int32_t chunkNumber = 0;

    auto moduleShortName = [&](int32_t m) -> std::string {
        const QV_ModuleEntry* e = services ? services->getModuleEntry(m) : nullptr;
        if (e) return fieldText(e->shortName);
        QV_AudioObject* mod = moduleAt(m);
        return mod ? std::string(mod->getShortName()) : std::string();
    };
    auto moduleLongName = [&](int32_t m) -> std::string {
        const QV_ModuleEntry* e = services ? services->getModuleEntry(m) : nullptr;
        if (e) return fieldText(e->longName);
        QV_AudioObject* mod = moduleAt(m);
        return mod ? std::string(mod->getName()) : std::string();
    };
    // Whether the parameters of module m belong to the text.
    auto moduleSaved = [&](int32_t m) -> bool {
        QV_AudioObject* mod = moduleAt(m);
        if (selected != 0) {
            if (m == selected) return true;
            if (!mod) {
                QV_STD::debugPrint("ALERT: Module with ID %d is NULL", m);
                return false;
            }
            for (QV_AudioObject* a = mod->parentModule(); a; a = a->parentModule())
                if (a->getModuleIndex() == selected && a->hasFlag(k_moduleCircuit)) return true;
            QV_STD::debugPrint("%s not part of save", mod->getName());
            return false;
        }
        if (compress && mod && !mod->isEnabled(m)) return false;
        return true;
    };

    for (int32_t j = 0; paramInfos && j < numParams; ++j) {
        params_Info& p = paramInfos[j];
        const int32_t kind = paramKind(p.type);
        // Meters and parameters flagged as control or display-only are never written.
        if (kind == k_meter || (p.flags & (k_control | k_displayOnly))) continue;
        if (p.moduleID != checkedModule) {
            checkedModule = p.moduleID;
            checkedSaved = moduleSaved(p.moduleID);
        }
        if (!checkedSaved) continue;

        if (p.moduleID != currentModule) {
            currentModule = p.moduleID;
            if (commented) emitText("\n/*\n\n\t" + moduleLongName(currentModule) + "\n\n*/\n\n");
            std::string cm = "#cm=" + moduleShortName(currentModule) + "\n";
            if (selected != 0) {
                // One module's text names its sections without their numbers
                // (Env1 is read back as Env), so it applies to any of its kind.
                for (int k = 0; k < 3 && cm.size() > 4 && static_cast<unsigned char>(cm.back()) <= 64; ++k)
                    cm.pop_back();
                cm += "\n";
            }
            emitText(cm);
        }

        const std::string name = fieldText(p.shortName);
        const std::string longName = fieldText(p.name);
        const float value = QV_StateValueOverlay::shown(j, getParameterValue(j, false));
        std::string out;
        switch (kind) {
        case k_int: {
            const int32_t v = roundToInt(value);
            const char* names = nullptr;
            // Value names are 32-byte entries, counted from minValue. With minValue -2 and value
            // 0, the name is entry 2, 64 bytes in.
            const int32_t count = getValueNames(j, &names);
            const int64_t position = static_cast<int64_t>(v) - roundToInt(p.minValue);
            const bool named = names && position >= 0 && position < count;
            const std::string valueName =
                named ? fieldText(*reinterpret_cast<const char(*)[32]>(names + 32 * position)) : std::string();
            std::string text = std::to_string(v);
            if (named && (p.flags & k_saveByName)) text = "'" + valueName + "'";
            out = name + "=" + text;
            if (commented) {
                out += "\t\t\t\t// " + longName;
                if (named) out += "=" + valueName;
            }
            out += "\n";
            break;
        }
        case k_float:
        case k_floatTable:
            // Two decimals, so 0.5 is written as 0.50 and finer digits are lost.
            QV_STD::Snprintf(line, sizeof line, "%.2f", static_cast<double>(value));
            out = name + "=" + line;
            if (commented) out += "\t\t\t// " + longName;
            out += "\n";
            break;
        case k_complex:
            // The chunk number counts complex parameters in id order. Each adds its capacity plus
            // a 16-byte header to chunkBytes and is marked, so writeBinaryChunks emits the same
            // set in the same order.
            out = name + "=" + std::to_string(chunkNumber++);
            if (commented) out += "\t\t\t\t// binary data for " + longName;
            out += "\n";
            chunkBytes += capacityOf(p) + 16;
            setFlagBits(p.flags, k_pendingMark);
            break;
        case k_paramRef: {
            // The target is written as module short name : parameter short name, or none:assigned
            // when it is out of range.
            const int32_t target = roundToInt(value);
            if (target < 0 || target >= numParams) {
                out = name + "=none:assigned";
            } else {
                const params_Info& t = paramInfos[target];
                out = name + "=" + moduleShortName(t.moduleID) + ":" + fieldText(t.shortName);
            }
            if (commented) out += "\t// " + longName;
            out += "\n";
            break;
        }
        default: continue;
        }
        emitText(out);
        if (p.flags & k_locked) emitText("#lock=" + moduleShortName(p.moduleID) + ":" + name + "\n");
    }
    return result;
}

// ===== the chunks of complex parameters =======================================

void* QV_ParaMan::getComplexData(int32_t id)
{
    if (!paramInfos || id < 0 || id >= numParams) return nullptr;
    const params_Info& info = paramInfos[id];
    if (paramKind(info.type) != k_complex) return nullptr;
    QV_AudioObject* module = moduleAt(info.moduleID);
    if (!module) return nullptr;
    // The module's own storage is preferred over a data request.
    if (void* storage = module->getParameterPointer(info.moduleParamIndex)) return storage;
    // The manager answers data requests by ParamID, every other module by
    // its own index.
    return module == this ? getParameterData(id) : module->getParameterData(info.moduleParamIndex);
}

// destination must hold chunkBytes. Each marked complex parameter gets a 16-byte header (magic,
// capacity, minValue, defaultValue, all in native order) followed by capacity bytes. Its mark is
// then cleared, so a chunk is written only once.
void QV_ParaMan::writeBinaryChunks(char* destination)
{
    if (!destination || !paramInfos) return;
    char* at = destination;
    for (int32_t j = 0; j < numParams; ++j) {
        params_Info& p = paramInfos[j];
        if (paramKind(p.type) != k_complex || !(p.flags & k_pendingMark)) continue;
        if (p.flags & (k_control | k_displayOnly)) continue;
        clearFlagBits(p.flags, k_pendingMark);
        const int32_t n = capacityOf(p);
        std::memcpy(at, &k_chunkMagic, 4); // in this machine's byte order: the reader detects the order by it
        std::memcpy(at + 4, &n, 4);
        std::memcpy(at + 8, &p.minValue, 4);
        std::memcpy(at + 12, &p.defaultValue, 4);
        const void* data = getComplexData(j);
        if (data) {
            std::memcpy(at + 16, data, static_cast<size_t>(n));
        } else {
            // Keep the chunk, zero-filled, so every later chunk keeps its number.
            QV_STD::debugPrint("dataPtr == NULL");
            std::memset(at + 16, 0, static_cast<size_t>(n));
        }
        at += 16 + n;
    }
}

// ===== the state text =========================================================

char* QV_ParaMan::getState(int32_t* size, int32_t, const char* header)
{
    // Saving starts with argument 0 and ends with 1, on the failure path as well.
    sendMessage(0, k_msgStateSaving, 0, nullptr);

    // Only what this text writes may carry a chunk mark.
    for (int32_t j = 0; paramInfos && j < numParams; ++j)
        if (paramKind(paramInfos[j].type) == k_complex) clearFlagBits(paramInfos[j].flags, k_pendingMark);

    // The settings text in one pass, so that its length and content agree
    // even when values change meanwhile.
    std::string text;
    // createSetting accumulates chunkBytes.
    chunkBytes = 0;
    createSetting(appendToString, &text);
    const int64_t headerLength = header ? static_cast<int64_t>(std::strlen(header)) : 0;
    // L counts the header and its newline, the text and a terminator, rounded up to a multiple of
    // 4 unless patchFormat is negative. With a 5-byte header and 10 bytes of text: 6 + 10 + 1 =
    // 17, rounded to 20.
    int64_t L = static_cast<int64_t>(text.size()) + 1 + (header ? headerLength + 1 : 0);
    if (patchFormat >= 0) L = (L + 3) & ~int64_t(3);
    const int64_t B = chunkBytes;
    // Without chunks the reported size is E, which equals L.
    const int64_t E = L + (patchFormat != 0 ? 2 * B : B);

    // With chunks, encode them first: the buffer is then sized from the exact
    // length of the section.
    std::string section;
    int64_t encodedLength = 0;
    if (B > 0) {
        std::vector<char>& chunks = binaryBuffers[0];
        // The chunk buffer is at least 16384 bytes and only ever grows.
        const size_t wanted = static_cast<size_t>(std::max<int64_t>(B, 16384));
        if (chunks.size() < wanted) chunks.assign(wanted, 0);
        writeBinaryChunks(chunks.data());
        char number[32];
        QV_STD::Snprintf(number, sizeof number, "%d", static_cast<int32_t>(B));
        section =
            std::string("\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$") + number + "\n";
        encodedLength = QV_BinaryCodec::encodedLength(chunks.data(), static_cast<int32_t>(B));
    }
    // Text and padding; or text up to the section, the section, "\n", the
    // final zero and the byte after it that the size takes in.
    const int64_t finalZero = L - 1 + static_cast<int64_t>(section.size()) + encodedLength + 1;
    const int64_t needed = B > 0 ? finalZero + 2 : E;
    if (needed > std::numeric_limits<int32_t>::max() - 16) {
        QV_STD::debugPrint("QV_ParaMan::getState: state of %d chunk bytes too large", static_cast<int32_t>(B));
        if (size) *size = 0;
        sendMessage(0, k_msgStateSaving, 1, nullptr);
        return nullptr;
    }
    if (static_cast<int64_t>(stateBuffer.size()) < needed) stateBuffer.assign(static_cast<size_t>(needed), 0);
    // Bytes left over from a larger earlier state are zeroed too.
    std::fill(stateBuffer.begin(), stateBuffer.end(), 0);
    char* buffer = stateBuffer.data();

    size_t at = 0;
    if (header) {
        std::memcpy(buffer, header, static_cast<size_t>(headerLength));
        buffer[headerLength] = '\n';
        at = static_cast<size_t>(headerLength) + 1;
    }
    std::memcpy(buffer + at, text.data(), text.size());

    int32_t resultSize = static_cast<int32_t>(E);
    if (B > 0) {
        // The section starts at L - 1, which may lie past the text's end when padding was added.
        char* sectionStart = buffer + (L - 1);
        std::memcpy(sectionStart, section.data(), section.size());
        char* encoded = sectionStart + section.size();
        const int32_t written = QV_BinaryCodec::encode(encoded, binaryBuffers[0].data(), static_cast<int32_t>(B));
        encoded[written] = '\n';
        encoded[written + 1] = 0;
        // Zeros between the end of the text and the section (from padding, or the text terminator)
        // become newlines, so the text runs into the section. For example, with 10 bytes of text,
        // L is 12 and byte 10 becomes "\n".
        for (int64_t k = std::max<int64_t>(0, L - 9); k < L + 3; ++k)
            if (buffer[k] == 0) buffer[k] = '\n';
        // The size counts through the final zero plus one more byte.
        resultSize = static_cast<int32_t>((encoded + written + 1 - buffer) + 2);
    }
    if (size) *size = resultSize;

    // With this preference set, the state is also dumped as a C array of signed bytes into a
    // support file named after the plugin and its hex version.
    if (services && services->getAudioPreference(k_audioPrefPrintState) != 0) {
        const QV_PluginInfo* info = services->getPluginInfo();
        boost::shared_ptr<QV_Filesystem> files = services->getFilesystem();
        QV_VirtualFilePtr file;
        if (info && files) {
            char path[128];
            QV_STD::Snprintf(path, sizeof path, "/support/%s.%X.state.h", fieldText(info->pluginName).c_str(),
                             info->version);
            file = files->openFile(path, 1);
        }
        if (file && !file->hasError() && file->prepareWrite()) {
            QV_STD::debugPrint("\n\nBINARY STATE\n\n");
            std::string dump = "int initStateSize = " + std::to_string(resultSize) + ";\n\nchar init_state[] = {\n";
            for (int32_t i = 0; i < resultSize; ++i) {
                if (i % 32 == 0) dump += "\n";
                dump += std::to_string(static_cast<int>(static_cast<signed char>(buffer[i]))) + ",";
            }
            dump += "\n};\n\n";
            file->write(dump.data(), static_cast<int64_t>(dump.size()));
        } else {
            QV_STD::debugPrint("can't do that file thing\n");
        }
    }

    sendMessage(0, k_msgStateSaving, 1, nullptr);
    return buffer;
}

// ===== binary parameter chunks ================================================

bool QV_ParaMan::writeParameterChunk(char* destination, int32_t capacity, int32_t* size)
{
    // Records must leave room behind them for the end mark and the slack
    // that is handed out with the chunk.
    const int64_t room = static_cast<int64_t>(capacity) - k_chunkSlack;
    int64_t pos = 0;
    bool complete = true;
    if (size) *size = 0;
    if (room < 0) return false;

    auto endMark = [&]() {
        if (destination) putLE16(destination + pos, 0);
    };
    // The first record, when it fits, holds the selected module.
    if (pos + 8 <= room) {
        if (destination) {
            putLE16(destination, 4);
            putLE16(destination + 2, k_selectedModuleRecord);
            putLE32(destination + 4, static_cast<uint32_t>(selectedModule));
        }
        pos = 8;
    } else {
        complete = false;
    }
    endMark();

    int32_t lastModule = std::numeric_limits<int32_t>::min();
    bool enabled = true;
    for (int32_t j = 0; paramInfos && memory && j < numParams; ++j) {
        const params_Info& p = paramInfos[j];
        const int32_t kind = paramKind(p.type);
        // Parameters flagged k_fullStateSetting are also left out of a chunk.
        if (kind == k_meter || (p.flags & (k_fullStateSetting | k_displayOnly | k_control))) continue;
        if (p.moduleID != lastModule) {
            lastModule = p.moduleID;
            if (QV_AudioObject* m = moduleAt(p.moduleID)) enabled = m->isEnabled(p.moduleID);
        }
        if (!enabled) continue;
        // Ids from 0xFFF1 up would collide with the reserved record ids.
        if (j >= k_firstReservedRecord) {
            QV_STD::debugPrint("parameter %d cannot be named in a chunk", j);
            continue;
        }
        if (kind == k_complex) {
            const int32_t n = capacityOf(p);
            if (n > 0xFFFF) {
                QV_STD::debugPrint("chunk record too long for %s (%d bytes)", fieldText(p.name).c_str(), n);
                continue;
            }
            // The payload is padded to 4 bytes: a capacity of 10 takes 4 + 12 = 16 bytes.
            const int64_t bytes = 4 + ((static_cast<int64_t>(n) + 3) & ~int64_t(3));
            if (pos + bytes > room) {
                complete = false;
                continue;
            }
            if (destination) {
                putLE16(destination + pos, static_cast<uint16_t>(n));
                putLE16(destination + pos + 2, static_cast<uint16_t>(j));
                const void* data = getComplexData(j);
                if (data)
                    std::memcpy(destination + pos + 4, data, static_cast<size_t>(n));
                else
                    std::memset(destination + pos + 4, 0, static_cast<size_t>(n));
                std::memset(destination + pos + 4 + n, 0, static_cast<size_t>(bytes - 4 - n));
            }
            pos += bytes;
        } else if (kind == k_int || kind == k_float || kind == k_floatTable || kind == k_paramRef) {
            if (pos + 8 > room) {
                complete = false;
                continue;
            }
            if (destination) {
                // k_int values come from values[], where they are held rounded. Other kinds use
                // getParameterValue, which returns a smoothed parameter's target.
                const float v = kind == k_int ? loadValue(memory->values[j]) : getParameterValue(j, false);
                putLE16(destination + pos, 4);
                putLE16(destination + pos + 2, static_cast<uint16_t>(j));
                putLE32(destination + pos + 4, floatBits(v));
            }
            pos += 8;
        } else {
            continue;
        }
        endMark();
    }
    // The size includes the slack after the last record.
    if (size) *size = static_cast<int32_t>(pos + k_chunkSlack);
    return complete;
}

// The measuring pass gets unlimited room. The returned pointer is stateBuffer, which getState and
// later calls reuse.
void* QV_ParaMan::getParameterChunk(int32_t* size)
{
    if (size) *size = 0;
    // Measure, then write into a buffer of exactly that room.
    int32_t needed = 0;
    writeParameterChunk(nullptr, std::numeric_limits<int32_t>::max(), &needed);
    if (static_cast<int32_t>(stateBuffer.size()) < needed) stateBuffer.assign(static_cast<size_t>(needed), 0);
    std::fill(stateBuffer.begin(), stateBuffer.end(), 0);
    int32_t written = 0;
    if (!writeParameterChunk(stateBuffer.data(), static_cast<int32_t>(stateBuffer.size()), &written)) {
        QV_STD::debugPrint("QV_ParaMan::getParameterChunk: the chunk does not fit into %d bytes",
                           static_cast<int32_t>(stateBuffer.size()));
        return nullptr;
    }
    if (size) *size = written;
    return stateBuffer.data();
}

void QV_ParaMan::setParameterChunk(const void* chunk)
{
    if (!chunk) {
        QV_STD::debugPrint("QV_ParaMan::setParameterChunk with NULL chunk");
        return;
    }
    // Loading starts with argument 0 and ends with k_paraManRevision.
    sendMessage(0, k_msgStateLoading, 0, nullptr);
    bool held = tryAcquire();
    // The audio thread does not wait; it loads without holding the manager and leaves the ramp
    // queue alone.
    if (!held && !isAudioThread()) {
        acquireOrWait();
        held = true;
    }
    const bool oldBypass = queueBypass;
    // queueBypass makes every set below immediate, so no ramps start.
    queueBypass = true;
    if (held && memory) {
        for (int32_t q = 0; q < memory->queueLength; ++q) memory->slots[memory->queue[q]].steps = 0;
        memory->queueLength = 0;
    }

    const auto* at = static_cast<const unsigned char*>(chunk);
    for (;;) {
        // Records are read until a zero length. Each record is skipped by its padded length, so
        // unknown or reserved ids cost nothing.
        const uint16_t length = getLE16(at);
        if (length == 0) break;
        const uint16_t id = getLE16(at + 2);
        const unsigned char* data = at + 4;
        at += 4 + ((static_cast<size_t>(length) + 3) & ~size_t(3));

        if (id == k_selectedModuleRecord) {
            if (length >= 4) selectModule(static_cast<int32_t>(getLE32(data)), false);
            continue;
        }
        if (id >= k_firstReservedRecord || id >= numParams || !paramInfos) continue;
        const params_Info& p = paramInfos[id];
        // Locked parameters keep their current values.
        if (p.flags & k_locked) continue;
        const int32_t kind = paramKind(p.type);
        if (kind == k_int || kind == k_float || kind == k_floatTable || kind == k_paramRef) {
            if (length < 4) continue;
            const uint32_t bits = getLE32(data);
            float v;
            std::memcpy(&v, &bits, 4);
            setParameter(id, v, 44100.0f, true);
        } else if (kind == k_complex) {
            // A record shorter than the block (an older layout) gives only its
            // own bytes; never read past it.
            const int32_t capacity = capacityOf(p);
            // A record at least as long as the capacity is passed as length 0, that is, full
            // capacity.
            setParameterValueComplex(id, data, length >= capacity ? 0 : length);
        }
    }

    // Sets stay immediate until the next runStep turns -1 back into 0.
    if (held && memory) memory->queueLength = -1;
    queueBypass = oldBypass;
    if (held) release();
    sendMessage(0, k_msgStateLoading, k_paraManRevision, nullptr);
}
