#include "params/MidiAssignMap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_Filesystem.h"
#include "files/QV_PreferencesView.h"
#include "files/QV_VirtualFile.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/QV_IParameterProvider.h"

const char MidiAssignMap::modeNames[MidiAssignMap::k_numModes][32] = {
    "none", "normal",     "integer",       "fine",     "octaves",   "semitone", "selected", "fineSelected",
    "page", "pageUpDown", "pageLeftRight", "pageLeft", "pageRight", "pageUp",   "pageDown",
};

const char MidiAssignMap::typeNames[MidiAssignMap::k_numTypes][32] = {
    "Encoder127",
    "Encoder64",
    "Continuous7bit",
    "Continuous14bit",
};

namespace {

boost::mutex& writeCountMutex()
{
    static boost::mutex m;
    return m;
}

uint32_t& writeCounter()
{
    static uint32_t count = 0;
    return count;
}

// Tells editors that the map file now holds something they should reload.
void countWrite()
{
    std::lock_guard<boost::mutex> lock(writeCountMutex());
    ++writeCounter();
}

// Copies a fixed-width name field that need not be terminated.
void copyField(char* target, size_t capacity, const char* field, size_t width)
{
    size_t n = 0;
    while (n < width && n + 1 < capacity && field[n]) {
        target[n] = field[n];
        ++n;
    }
    target[n] = 0;
}

bool fieldEquals(const char* field, size_t width, const char* text)
{
    size_t n = 0;
    for (; n < width; ++n) {
        if (field[n] != text[n]) return false;
        if (!field[n]) return true;
    }
    return text[n] == 0;
}

const char* modeName(uint8_t mode)
{
    return mode < MidiAssignMap::k_numModes ? MidiAssignMap::modeNames[mode] : MidiAssignMap::modeNames[0];
}

const char* typeName(uint8_t type)
{
    return type < MidiAssignMap::k_numTypes ? MidiAssignMap::typeNames[type] : MidiAssignMap::typeNames[0];
}

// Two records that assign the same: the encoder's pending ticks and where a
// record came from do not count.
bool sameAssignment(const MidiAssign& a, const MidiAssign& b)
{
    return a.channel == b.channel && a.controller == b.controller && a.parameter == b.parameter && a.mode == b.mode &&
           a.page == b.page && a.controllerType == b.controllerType && a.pageBound == b.pageBound;
}

// One line of the file's bytes: its text from start, length bytes, and its
// line end (none, "\n", "\r" or "\r\n") up to end.
struct TextLine
{
    size_t start;
    size_t length;
    size_t end;
};

// The file's lines, breaking where the reader always did (at "\n" and at
// "\r"), over every byte: a NUL byte ends nothing.
std::vector<TextLine> splitLines(const char* data, size_t size)
{
    std::vector<TextLine> lines;
    size_t pos = 0;
    while (pos < size) {
        size_t cut = pos;
        while (cut < size && data[cut] != '\n' && data[cut] != '\r') ++cut;
        size_t end = cut;
        if (end < size) end += (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
        lines.push_back({pos, cut - pos, end});
        pos = end;
    }
    return lines;
}

// The map's own header line, as the writer puts it at the top of a file.
constexpr std::string_view k_headerLine = "// Global MidiCC Map";

} // namespace

MidiAssignMap::MidiAssignMap() : numAssigns(0), numPages(0), headerLength(0)
{
    std::memset(assigns, 0, sizeof(assigns));
    std::memset(pages, 0, sizeof(pages));
    std::memset(header, 0, sizeof(header));
    std::fill(std::begin(sourceLines), std::end(sourceLines), -1);
    journal.reserve(k_journalHeadroom);
    journalRoom.store(k_journalHeadroom, std::memory_order_relaxed);
}

MidiAssignMap::~MidiAssignMap()
{
    if (!journal.empty())
        QV_STD::debugPrint("MIDI assignments: %d change(s) never stored (the file could not be read or written; "
                           "the log names them at each store that failed)",
                           static_cast<int32_t>(journal.size()));
}

bool MidiAssignMap::tryLockForAudio()
{
    if (mutex.try_lock()) return true;
    skippedAudioAccesses.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void MidiAssignMap::setNumberOfMIDIassigns(int32_t n)
{
    if (n < k_capacity) {
        numAssigns = n < 0 ? 0 : n;
        return;
    }
    QV_STD::debugPrint("error: MidiAssignMap::setNumberOfMIDIassigns, number of assigns is limited to 1024");
    numAssigns = k_maxAssigns;
}

void MidiAssignMap::setNumberOfPages(int32_t n) { numPages = n < 0 ? 0 : (n > k_maxPages ? k_maxPages : n); }

bool MidiAssignMap::addAssign(const MidiAssign& record)
{
    if (numAssigns >= k_maxAssigns) {
        QV_STD::debugPrint("error: too many midi assigns. cannot set any more!");
        return false;
    }
    assigns[numAssigns] = record;
    sourceLines[numAssigns] = -1;
    ++numAssigns;
    return true;
}

MidiAssign* MidiAssignMap::findAssignForParameter(int32_t paramID)
{
    for (int32_t i = 0; i < numAssigns; ++i) {
        MidiAssign& a = assigns[i];
        if (a.parameter == paramID && a.mode != k_assignSelected && a.mode != k_assignFineSelected) return &a;
    }
    return nullptr;
}

void MidiAssignMap::removeAt(int32_t index)
{
    for (int32_t i = index; i + 1 < numAssigns; ++i) {
        assigns[i] = assigns[i + 1];
        sourceLines[i] = sourceLines[i + 1];
    }
    --numAssigns;
    std::memset(&assigns[numAssigns], 0, sizeof(MidiAssign));
    sourceLines[numAssigns] = -1;
}

void MidiAssignMap::removeAssignsOfParameter(int32_t paramID, bool asUserChange)
{
    std::lock_guard<boost::mutex> lock(mutex);
    // This may come on the audio thread: a removal the journal has no room
    // for is not made, so that the map never holds a change the file will
    // not get.
    if (asUserChange && !claimJournalRoom()) return;
    for (int32_t i = 0; i < numAssigns;) {
        if (assigns[i].parameter == paramID)
            removeAt(i);
        else
            ++i;
    }
    if (asUserChange) {
        MidiAssignChange change{};
        change.kind = MidiAssignChange::k_removedOfParameter;
        change.parameter = paramID;
        noteChange(change);
    }
}

void MidiAssignMap::removeAssign(const MidiAssign* record, bool asUserChange)
{
    std::lock_guard<boost::mutex> lock(mutex);
    if (record < assigns || record >= assigns + numAssigns) return;
    MidiAssignChange change{};
    change.kind = MidiAssignChange::k_removedRecord;
    change.record = *record;
    removeAt(static_cast<int32_t>(record - assigns));
    if (asUserChange) noteChange(change);
}

void MidiAssignMap::noteChange(const MidiAssignChange& change)
{
    // A clear leaves nothing of what came before it to replay.
    if (change.kind == MidiAssignChange::k_cleared) {
        journal.clear();
        ++journalResets;
    }
    // Only a caller off the audio thread comes here without room (the audio
    // thread claims it first; a clear always has it).
    if (journal.size() == journal.capacity()) journal.reserve(journal.size() + k_journalHeadroom);
    journal.push_back(change);
    journalRoom.store(static_cast<int32_t>(journal.capacity() - journal.size()), std::memory_order_relaxed);
    storePending.store(true, std::memory_order_release);
}

bool MidiAssignMap::claimJournalRoom()
{
    if (journal.size() < journal.capacity()) return true;
    skippedAudioAccesses.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void MidiAssignMap::reserveJournal()
{
    if (journalRoom.load(std::memory_order_relaxed) >= k_journalHeadroom / 2) return;
    std::lock_guard<boost::mutex> lock(mutex);
    makeJournalRoomLocked();
}

void MidiAssignMap::makeJournalRoomLocked()
{
    if (journal.capacity() - journal.size() < static_cast<size_t>(k_journalHeadroom / 2))
        journal.reserve(journal.size() + k_journalHeadroom);
    journalRoom.store(static_cast<int32_t>(journal.capacity() - journal.size()), std::memory_order_relaxed);
}

void MidiAssignMap::applyChange(const MidiAssignChange& change)
{
    auto find = [this](const MidiAssign& wanted) -> int32_t {
        for (int32_t i = 0; i < numAssigns; ++i)
            if (sameAssignment(assigns[i], wanted)) return i;
        return -1;
    };
    switch (change.kind) {
    case MidiAssignChange::k_added:
        if (find(change.record) < 0) addAssign(change.record);
        break;
    case MidiAssignChange::k_removedOfParameter:
        for (int32_t i = 0; i < numAssigns;) {
            if (assigns[i].parameter == change.parameter)
                removeAt(i);
            else
                ++i;
        }
        break;
    case MidiAssignChange::k_removedRecord:
        if (const int32_t i = find(change.record); i >= 0) removeAt(i);
        break;
    case MidiAssignChange::k_replaced:
        if (const int32_t i = find(change.record); i >= 0)
            assigns[i] = change.replacement;
        else if (find(change.replacement) < 0)
            addAssign(change.replacement);
        break;
    case MidiAssignChange::k_cleared: numAssigns = 0; break;
    default: break;
    }
}

void MidiAssignMap::takeContent(const MidiAssignMap& other)
{
    std::memcpy(assigns, other.assigns, sizeof(assigns));
    std::memcpy(sourceLines, other.sourceLines, sizeof(sourceLines));
    numAssigns = other.numAssigns;
    std::memcpy(pages, other.pages, sizeof(pages));
    numPages = other.numPages;
}

std::string MidiAssignMap::describeUnstoredLocked(QV_IParameterProvider* provider)
{
    std::string list;
    char line[512];
    auto printed = [&](const MidiAssign& record) {
        const int n = printAssign(line, sizeof(line), &record, provider);
        std::string text(line, n > 0 ? std::min(static_cast<size_t>(n), sizeof(line) - 1) : 0);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    for (const MidiAssignChange& c : journal) {
        if (!list.empty()) list += "; ";
        switch (c.kind) {
        case MidiAssignChange::k_added: list += "learned " + printed(c.record); break;
        case MidiAssignChange::k_removedOfParameter: {
            const params_Info* info = provider ? provider->getParameterInfo(c.parameter, false) : nullptr;
            char nameText[64];
            if (info)
                copyField(nameText, sizeof(nameText), info->shortName, sizeof(info->shortName));
            else
                QV_STD::Snprintf(nameText, sizeof(nameText), "%d", c.parameter);
            list += std::string("removed the assignments of parameter ") + nameText;
            break;
        }
        case MidiAssignChange::k_removedRecord: list += "removed " + printed(c.record); break;
        case MidiAssignChange::k_replaced:
            list += "changed " + printed(c.record) + " to " + printed(c.replacement);
            break;
        default: list += "removed every assignment"; break;
        }
    }
    return list;
}

int MidiAssignMap::printAssign(char* buffer, size_t capacity, const MidiAssign* record, QV_IParameterProvider* provider)
{
    const params_Info* info = nullptr;
    const QV_ModuleEntry* module = nullptr;
    if (record->parameter >= 0 && provider) {
        info = provider->getParameterInfo(record->parameter, false);
        if (info) module = provider->getModuleEntry(info->moduleID);
    }
    const char* bound = record->pageBound ? "Yes" : "No";
    if (info && module) {
        char moduleShort[9], paramShort[9], moduleLong[25], paramLong[61];
        copyField(moduleShort, sizeof(moduleShort), module->shortName, sizeof(module->shortName));
        copyField(paramShort, sizeof(paramShort), info->shortName, sizeof(info->shortName));
        copyField(moduleLong, sizeof(moduleLong), module->longName, sizeof(module->longName));
        copyField(paramLong, sizeof(paramLong), info->name, sizeof(info->name));
        return QV_STD::Snprintf(buffer, capacity, "%d:%d=%s:%s, %s, %d, %s, %s //%s:%s\n", record->channel,
                                record->controller, moduleShort, paramShort, modeName(record->mode), record->page,
                                typeName(record->controllerType), bound, moduleLong, paramLong);
    }
    return QV_STD::Snprintf(buffer, capacity, "%d:%d=none, %s, %d, %s, %s //no parameter\n", record->channel,
                            record->controller, modeName(record->mode), record->page, typeName(record->controllerType),
                            bound);
}

const params_Info* MidiAssignMap::findParameter(QV_IParameterProvider* provider, const char* moduleShortName,
                                                const char* parameterShortName)
{
    if (!provider || !moduleShortName || !parameterShortName) return nullptr;
    const QV_ModuleEntry* module = provider->findModuleEntry(moduleShortName);
    if (!module) return nullptr;
    const int32_t count = provider->getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        const params_Info* info = provider->getParameterInfo(i, false);
        if (info && info->moduleID == module->moduleIndex &&
            fieldEquals(info->shortName, sizeof(info->shortName), parameterShortName))
            return info;
    }
    return nullptr;
}

bool MidiAssignMap::parseAssignLine(const char* line, MidiAssign* record, QV_IParameterProvider* provider)
{
    int32_t channel = 0, controller = 0, page = 0;
    char token[128] = {0}, mode[64] = {0}, type[64] = {0}, bound[64] = {0};
    const int found =
        QV_STD::SScanf(line, "%d:%d=%s, %s, %d, %s, %s ", &channel, &controller, token, mode, &page, type, bound);
    QV_STD::debugPrint("numFounds = %d", found);
    if (found < 7) {
        QV_STD::debugPrint("Error: was not able to parse line: %s", line);
        return false;
    }
    QV_STD::debugPrint("Result: %d:%d=%s, %s, %d, %s, %s", channel, controller, token, mode, page, type, bound);
    // A controller outside 0-127 would be stored cut to a byte (-106 as 150)
    // and written back as a number that loses its parameter on the next read.
    if (controller < 0 || controller > 127) {
        QV_STD::debugPrint("Error: controller %d not in range 0-127, line skipped: %s", controller, line);
        return false;
    }

    int32_t parameter = -1;
    if (static_cast<signed char>(token[0]) < '!') {
        QV_STD::debugPrint("Param starts non-ascii '%s'", token);
    } else {
        // Module short names have up to 8 characters, so the ':' may stand
        // right behind an 8-character name.
        int colon = -1;
        for (int i = 0; i <= 8 && token[i]; ++i) {
            if (token[i] == ':') {
                colon = i;
                break;
            }
        }
        if (colon >= 0) {
            char moduleShort[9] = {0}, paramShort[9] = {0};
            std::memcpy(moduleShort, token, static_cast<size_t>(colon));
            const char* p = token + colon + 1;
            for (int i = 0; i < 8 && p[i] && p[i] != ' '; ++i) paramShort[i] = p[i];
            const params_Info* info = findParameter(provider, moduleShort, paramShort);
            if (!info) {
                QV_STD::debugPrint("Error: was not able to parse line: %s", line);
                return false;
            }
            parameter = info->ParamID;
        }
    }

    record->channel = static_cast<uint8_t>(channel);
    record->controller = static_cast<uint8_t>(controller);
    record->page = static_cast<uint8_t>(page);
    record->parameter = parameter;
    for (int i = 0; i < k_numTypes; ++i) {
        if (std::strcmp(type, typeNames[i]) == 0) {
            record->controllerType = static_cast<uint8_t>(i);
            QV_STD::debugPrint("Type = %d - %s", i, type);
            break;
        }
    }
    // Every mode the writer can produce is read back, page modes included.
    for (int i = 0; i < k_numModes; ++i) {
        if (std::strcmp(mode, modeNames[i]) == 0) {
            record->mode = static_cast<uint8_t>(i);
            QV_STD::debugPrint("Mode = %d - %s", i, mode);
            break;
        }
    }
    record->pageBound = std::strcmp(bound, "Yes") == 0 ? 1 : 0;
    record->parsed = 1;
    record->parsedToo = 1;
    return true;
}

std::string MidiAssignMap::getFileName(const char* makerName, const char* pluginName)
{
    char buffer[160];
    QV_STD::Snprintf(buffer, sizeof(buffer), "/support/com.%s.%s.midiassign.txt", makerName ? makerName : "",
                     pluginName ? pluginName : "");
    return buffer;
}

void MidiAssignMap::buildHeader()
{
    if (headerLength != 0) return;
    headerLength = QV_STD::Snprintf(header, sizeof(header), "%s\n\n\n", k_headerLine.data());
}

boost::mutex& MidiAssignMap::fileMutex()
{
    static boost::mutex m;
    return m;
}

uint32_t MidiAssignMap::getWriteCount()
{
    std::lock_guard<boost::mutex> lock(writeCountMutex());
    return writeCounter();
}

std::string MidiAssignMap::mergedText(const std::string& file, const std::vector<ReadRecord>& read,
                                      QV_IParameterProvider* provider)
{
    // The map reads the file as text that ends at its first NUL byte; from
    // there on the bytes stay as they stand, unread.
    const size_t readable = std::min(file.find('\0'), file.size());
    if (readable < file.size())
        QV_STD::debugPrint("midiassign-file holds a NUL byte at position %d: the %d bytes from it on are not read and "
                           "are kept as they stand",
                           static_cast<int32_t>(readable), static_cast<int32_t>(file.size() - readable));
    const std::vector<TextLine> lines = splitLines(file.data(), readable);
    // The record each assignment line held when read, and the record it
    // became (index into assigns; -1 once removed).
    std::vector<const MidiAssign*> readAt(lines.size(), nullptr);
    for (const ReadRecord& r : read)
        if (r.first >= 0 && static_cast<size_t>(r.first) < lines.size())
            readAt[static_cast<size_t>(r.first)] = &r.second;
    std::vector<int32_t> nowAt(lines.size(), -1);
    for (int32_t i = 0; i < numAssigns; ++i)
        if (sourceLines[i] >= 0 && static_cast<size_t>(sourceLines[i]) < lines.size())
            nowAt[static_cast<size_t>(sourceLines[i])] = i;

    char printed[512];
    auto printedLine = [&](const MidiAssign& record) {
        const int n = printAssign(printed, sizeof(printed), &record, provider);
        return std::string(printed, n > 0 ? std::min(static_cast<size_t>(n), sizeof(printed) - 1) : 0);
    };
    // What each line becomes.
    std::vector<std::string> out(lines.size());
    for (size_t index = 0; index < lines.size(); ++index) {
        const TextLine& l = lines[index];
        const MidiAssign* before = readAt[index];
        const int32_t now = nowAt[index];
        if (!before || (now >= 0 && sameAssignment(*before, assigns[now]))) {
            // Every line the map does not change stays as it stands.
            out[index].assign(file, l.start, l.end - l.start);
        } else if (now >= 0) {
            // A changed assignment: its new text, with the line's own end.
            out[index] = printedLine(assigns[now]);
            if (!out[index].empty() && out[index].back() == '\n') out[index].pop_back();
            out[index].append(file, l.start + l.length, l.end - l.start - l.length);
        }
        // A removed assignment's line goes.
    }
    std::string added;
    for (int32_t i = 0; i < numAssigns; ++i)
        if (sourceLines[i] < 0) added += printedLine(assigns[i]);

    buildHeader();
    std::string text;
    const bool hasHeader = std::any_of(lines.begin(), lines.end(), [&](const TextLine& l) {
        return std::string_view(file.data() + l.start, l.length) == k_headerLine;
    });
    if (!hasHeader) text.assign(header, static_cast<size_t>(headerLength));
    // New assignments follow the last line; when a NUL byte ends that line
    // early, they go before it, where the map reads them.
    const bool lastCut =
        readable < file.size() && !lines.empty() && lines.back().end == lines.back().start + lines.back().length;
    size_t uncut = lastCut ? lines.size() - 1 : lines.size();
    // The run of blank lines at the file's end goes (an in-place store killed
    // before its cut leaves such padding, and each would add to it); the
    // header's own two blank lines stay, in a map without assignments too.
    size_t fileEnd = file.size();
    if (readable == file.size()) {
        while (uncut > 0 && lines[uncut - 1].length == 0) --uncut;
        if (uncut > 0 &&
            std::string_view(file.data() + lines[uncut - 1].start, lines[uncut - 1].length) == k_headerLine)
            uncut = std::min(lines.size(), uncut + 2);
    } else {
        const std::vector<TextLine> tail = splitLines(file.data() + readable, file.size() - readable);
        size_t last = tail.size();
        while (last > 0 && tail[last - 1].length == 0) --last;
        if (last > 0) fileEnd = readable + tail[last - 1].end;
    }
    for (size_t index = 0; index < uncut; ++index) text += out[index];
    if (!added.empty()) {
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
        text += added;
    }
    if (lastCut) text += out.back();
    text.append(file, readable, fileEnd - readable);
    return text;
}

bool MidiAssignMap::writeFile(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map,
                              QV_IParameterProvider* provider)
{
    if (!map) return false;
    std::lock_guard<boost::mutex> fileLock(fileMutex());
    if (!map->storePending.load(std::memory_order_acquire)) return true;

    // What this store replays: the first `replayed` changes of the journal
    // as it was after `resetsSeen` clears.
    size_t replayed = 0;
    uint32_t resetsSeen = 0;
    bool wrote = false;
    auto merge = [&](const QV_OsFiles::FileContent& current, std::string& replacement) {
        // Parsed before the map's lock: the audio thread only tries that
        // lock, and skips its assignments while a store holds it.
        std::unique_ptr<MidiAssignMap> merged(new MidiAssignMap());
        const std::string none;
        const std::string& file = current.exists ? current.bytes : none;
        readFile(file.c_str(), merged.get(), provider);
        std::vector<ReadRecord> read;
        read.reserve(static_cast<size_t>(merged->numAssigns));
        for (int32_t i = 0; i < merged->numAssigns; ++i) read.emplace_back(merged->sourceLines[i], merged->assigns[i]);
        {
            std::lock_guard<boost::mutex> mapLock(map->mutex);
            replayed = map->journal.size();
            resetsSeen = map->journalResets;
            if (replayed == 0) return false;
            // However many changes this copy holds, only they go into what
            // the file holds: what other copies stored stays.
            for (const MidiAssignChange& change : map->journal) merged->applyChange(change);
            // This copy takes the file's assignments with its own changes.
            map->takeContent(*merged);
        }
        QV_STD::debugPrint("WRITING midiAssignFile");
        replacement = merged->mergedText(file, read, provider);
        wrote = true;
        return true;
    };
    const QV_FileErr err =
        (filesystem && path) ? filesystem->updateFile(QV_Path(path), merge) : QV_OsFiles::kErrNotFound;

    std::lock_guard<boost::mutex> mapLock(map->mutex);
    map->makeJournalRoomLocked();
    if (err != 0) {
        // A file the user may not write is named once by the file layer;
        // what stays unstored is named again at teardown.
        if (err != QV_OsFiles::kErrAccess)
            QV_STD::debugPrint("midiassign-file %s not stored (%s): %s; kept for this session and stored with the "
                               "next store",
                               path ? path : "", QV_OsFiles::describe(err),
                               map->describeUnstoredLocked(provider).c_str());
        return false;
    }
    // Changes noted while the file was written stay for the next store; a
    // clear noted meanwhile began the journal anew, and all of it is new.
    if (map->journalResets == resetsSeen)
        map->journal.erase(map->journal.begin(),
                           map->journal.begin() + static_cast<std::ptrdiff_t>(std::min(replayed, map->journal.size())));
    map->makeJournalRoomLocked();
    // Counted before the map says nothing is pending: whoever sees it stored
    // sees the write that a controller tells its host of.
    if (wrote) {
        QV_STD::debugPrint("midiassign-file %s stored", path ? path : "");
        countWrite();
    }
    if (map->journal.empty()) map->storePending.store(false);
    map->fileUnread = false;
    return true;
}

void MidiAssignMap::readFile(const char* text, MidiAssignMap* map, QV_IParameterProvider* provider)
{
    if (!text || !map) return;
    const std::vector<TextLine> lines = splitLines(text, std::strlen(text));
    std::lock_guard<boost::mutex> mapLock(map->mutex);
    map->numAssigns = 0;
    int32_t pageLines = 0;
    char line[128];
    for (size_t index = 0; index < lines.size(); ++index) {
        const TextLine& l = lines[index];
        // Read as ever: the first 127 bytes of each line.
        const size_t n = std::min(l.length, sizeof(line) - 1);
        std::memcpy(line, text + l.start, n);
        line[n] = 0;
        QV_STD::debugPrint("\n%s", line);
        if (line[0] == 'P') {
            QV_STD::debugPrint("PAGE!");
            int32_t number = 0, left = 0, right = 0, up = 0, down = 0;
            char name[128] = {0};
            const int found =
                QV_STD::SScanf(line, "Page%d:%s, %d, %d, %d, %d", &number, name, &left, &right, &up, &down);
            if (found == 6) {
                QV_STD::debugPrint("result: Page id %d, %s, %d, %d, %d, %d ", number, name, left, right, up, down);
                if (pageLines < k_maxPages) {
                    MidiAssignPage& p = map->pages[pageLines];
                    std::memset(p.name, 0, sizeof(p.name));
                    copyField(p.name, sizeof(p.name), name, sizeof(p.name) - 1);
                    p.number = static_cast<uint8_t>(number);
                    p.left = static_cast<uint8_t>(left);
                    p.right = static_cast<uint8_t>(right);
                    p.up = static_cast<uint8_t>(up);
                    p.down = static_cast<uint8_t>(down);
                    ++pageLines;
                }
                map->numPages = pageLines;
            } else {
                QV_STD::debugPrint("%d results", found);
            }
            continue;
        }
        // The writer's own header is a comment line, and blank lines follow
        // it: neither is an assignment, so neither is reported as one that
        // failed to parse.
        const char* start = line;
        while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') ++start;
        if (*start == 0 || (start[0] == '/' && start[1] == '/')) continue;
        MidiAssign record;
        std::memset(&record, 0, sizeof(record));
        if (!parseAssignLine(line, &record, provider)) continue;
        if (map->numAssigns < k_maxAssigns) {
            map->sourceLines[map->numAssigns] = static_cast<int32_t>(index);
            map->assigns[map->numAssigns++] = record;
        } else
            map->setNumberOfMIDIassigns(map->numAssigns + 1);
    }
}

bool MidiAssignMap::load(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map,
                         QV_IParameterProvider* provider)
{
    if (!map) return false;
    std::lock_guard<boost::mutex> fileLock(fileMutex());
    return loadLocked(filesystem, path, map, provider);
}

bool MidiAssignMap::loadLocked(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map,
                               QV_IParameterProvider* provider)
{
    {
        std::lock_guard<boost::mutex> mapLock(map->mutex);
        map->buildHeader();
    }
    if (!filesystem || !path || !filesystem->exists(path)) {
        QV_STD::debugPrint("No midiassign-file");
        map->fileUnread = false;
        return false;
    }
    QV_VirtualFilePtr file = filesystem->openFile(path, 0);
    if (!file || file->hasError() || !file->prepareRead()) {
        // There is a file, but not for us at this moment (another process
        // holds it, or reading failed): the map stays as it is and the file
        // is not written over.
        QV_STD::debugPrint("midiassign-file %s could not be read (in use by another process, or a read error): "
                           "the learned controllers stay in the file and will be read again before it is written",
                           path);
        map->fileUnread = true;
        return false;
    }
    QV_STD::debugPrint("READING midiAssignFile");
    std::unique_ptr<MidiAssignMap> read(new MidiAssignMap());
    const char* content = file->getContent();
    if (content && static_cast<int64_t>(std::strlen(content)) < file->getSize())
        QV_STD::debugPrint("midiassign-file %s holds a NUL byte at position %d: the text from it on is not read", path,
                           static_cast<int32_t>(std::strlen(content)));
    readFile(content, read.get(), provider);
    {
        // The file's assignments replace this copy's, never the user's
        // changes that are not stored yet: those are replayed on them.
        std::lock_guard<boost::mutex> mapLock(map->mutex);
        for (const MidiAssignChange& change : map->journal) read->applyChange(change);
        map->takeContent(*read);
    }
    map->fileUnread = false;
    return true;
}

// The preference registry keeps the product's map; its map operations live
// here so that the files library does not depend on the parameter layer.
MidiAssignMap* QV_PreferencesView::getMidiAssign()
{
    std::lock_guard<std::recursive_mutex> lock(listMutex);
    if (!midiAssignMap) {
        midiAssignMap = new MidiAssignMap();
        midiAssignMapDeleter = [](MidiAssignMap* map) { delete map; };
    }
    return midiAssignMap;
}

bool QV_PreferencesView::loadMidiAssignments(QV_Filesystem* filesystem, const char* path,
                                             QV_IParameterProvider* receiver)
{
    return MidiAssignMap::load(filesystem, path, getMidiAssign(), receiver);
}
