#include "params/MidiAssignMap.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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

} // namespace

MidiAssignMap::MidiAssignMap() : numAssigns(0), numPages(0), headerLength(0)
{
    std::memset(assigns, 0, sizeof(assigns));
    std::memset(pages, 0, sizeof(pages));
    std::memset(header, 0, sizeof(header));
}

MidiAssignMap::~MidiAssignMap()
{
    if (journalLength > 0 || journalOverflows > 0)
        QV_STD::debugPrint("MIDI assignments: %d change(s) never stored (the file could not be read or written; "
                           "the log names them at each store that failed)",
                           journalLength);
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
    for (int32_t i = index; i + 1 < numAssigns; ++i) assigns[i] = assigns[i + 1];
    --numAssigns;
    std::memset(&assigns[numAssigns], 0, sizeof(MidiAssign));
}

void MidiAssignMap::removeAssignsOfParameter(int32_t paramID, bool asUserChange)
{
    std::lock_guard<boost::mutex> lock(mutex);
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
    if (change.kind == MidiAssignChange::k_cleared) journalLength = 0;
    if (journalLength < k_journalCapacity)
        journal[journalLength++] = change;
    else
        ++journalOverflows;
    storePending.store(true, std::memory_order_release);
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
    for (int32_t i = 0; i < journalLength; ++i) {
        const MidiAssignChange& c = journal[i];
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
    if (journalOverflows > 0) list += (list.empty() ? "" : "; ") + std::string("and more (the map as a whole)");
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
    headerLength = QV_STD::Snprintf(header, sizeof(header), "// %s %s %s\n\n\n", "Global", "MidiCC", "Map");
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

std::string MidiAssignMap::fileText(QV_IParameterProvider* provider)
{
    buildHeader();
    std::string text(header, static_cast<size_t>(headerLength));
    char line[512];
    auto put = [&](int n) {
        if (n > 0) text.append(line, std::min(static_cast<size_t>(n), sizeof(line) - 1));
    };
    for (int32_t i = 0; i < numPages; ++i) {
        const MidiAssignPage& p = pages[i];
        char pageName[25];
        copyField(pageName, sizeof(pageName), p.name, sizeof(p.name));
        put(QV_STD::Snprintf(line, sizeof(line), "Page%d:%s, %d, %d, %d, %d\n", p.number, pageName, p.left, p.right,
                             p.up, p.down));
    }
    for (int32_t i = 0; i < numAssigns; ++i) put(printAssign(line, sizeof(line), &assigns[i], provider));
    return text;
}

bool MidiAssignMap::writeFile(QV_Filesystem* filesystem, const char* path, MidiAssignMap* map,
                              QV_IParameterProvider* provider)
{
    if (!map) return false;
    std::lock_guard<boost::mutex> fileLock(fileMutex());
    if (!map->storePending.load(std::memory_order_acquire)) return true;

    // What this store replays: the first `replayed` changes, and the map
    // whole when the journal had overflowed (`overflowsSeen` of them).
    int32_t replayed = 0;
    uint32_t overflowsSeen = 0;
    bool wrote = false;
    auto merge = [&](const QV_OsFiles::FileContent& current, std::string& replacement) {
        // Parsed before the map's lock: the audio thread only tries that
        // lock, and skips its assignments while a store holds it.
        std::unique_ptr<MidiAssignMap> merged(new MidiAssignMap());
        if (current.exists) readFile(current.bytes.c_str(), merged.get(), provider);
        std::lock_guard<boost::mutex> mapLock(map->mutex);
        replayed = map->journalLength;
        overflowsSeen = map->journalOverflows;
        if (replayed == 0 && overflowsSeen == 0) return false;
        if (overflowsSeen > 0) {
            // Some changes were not noted: this copy as it is replaces the
            // file's assignments (its pages stay the file's).
            QV_STD::debugPrint("MIDI assignments: too many changes to merge, this copy's map is written whole");
            std::memcpy(merged->assigns, map->assigns, sizeof(map->assigns));
            merged->numAssigns = map->numAssigns;
        } else {
            for (int32_t i = 0; i < replayed; ++i) merged->applyChange(map->journal[i]);
        }
        // This copy takes the file's assignments with its own changes.
        map->takeContent(*merged);
        QV_STD::debugPrint("WRITING midiAssignFile");
        replacement = map->fileText(provider);
        wrote = true;
        return true;
    };
    const QV_FileErr err =
        (filesystem && path) ? filesystem->updateFile(QV_Path(path), merge) : QV_OsFiles::kErrNotFound;

    std::lock_guard<boost::mutex> mapLock(map->mutex);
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
    // Changes noted while the file was written stay for the next store.
    const int32_t left = map->journalLength - replayed;
    for (int32_t i = 0; i < left; ++i) map->journal[i] = map->journal[replayed + i];
    map->journalLength = left;
    if (map->journalOverflows == overflowsSeen) map->journalOverflows = 0;
    if (map->journalLength == 0 && map->journalOverflows == 0) map->storePending.store(false);
    map->fileUnread = false;
    if (wrote) {
        QV_STD::debugPrint("midiassign-file %s stored", path ? path : "");
        countWrite();
    }
    return true;
}

void MidiAssignMap::readFile(const char* text, MidiAssignMap* map, QV_IParameterProvider* provider)
{
    if (!text || !map) return;
    std::lock_guard<boost::mutex> mapLock(map->mutex);
    map->numAssigns = 0;
    int32_t pageLines = 0;
    QV_STD::LineReader reader(text);
    char line[128];
    while (reader.readLine(line, 127) > 0) {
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
        if (map->numAssigns < k_maxAssigns)
            map->assigns[map->numAssigns++] = record;
        else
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
    readFile(file->getContent(), read.get(), provider);
    {
        // The file's assignments replace this copy's, never the user's
        // changes that are not stored yet: those are replayed on them.
        std::lock_guard<boost::mutex> mapLock(map->mutex);
        if (map->journalOverflows == 0) {
            for (int32_t i = 0; i < map->journalLength; ++i) read->applyChange(map->journal[i]);
            map->takeContent(*read);
        }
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
