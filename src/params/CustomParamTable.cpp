/*
 * Builds the table that maps each host-visible published index to an internal parameter and a
 * display name. init sizes it from the provider with every entry unpublished; load or loadText
 * then pins entries to indices from a text file, one line at a time; complete then gives each
 * index still free to the next free entry in order. Three arrays stay in step: entries indexed by
 * automation position, and entryOfPublished and idOfPublished indexed by published index, so a
 * lookup in either direction is one array read.
 */
#include "params/CustomParamTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "files/QV_Filesystem.h"
#include "files/QV_VirtualFile.h"
#include "module/params_Info.h"
#include "params/MidiAssignMap.h"
#include "params/QV_IParameterProvider.h"

namespace {

constexpr int32_t k_maxLineChars = 63;
constexpr int32_t k_shortNameChars = 8;

// Copies at most k_nameSize - 1 = 23 characters and always writes a terminator; a null text gives
// an empty name.
void copyName(char* target, const char* text)
{
    size_t n = 0;
    if (text)
        while (n + 1 < static_cast<size_t>(CustomParamTable::k_nameSize) && text[n]) {
            target[n] = text[n];
            ++n;
        }
    target[n] = 0;
}

} // namespace

CustomParamTable::CustomParamTable() = default;

CustomParamTable::~CustomParamTable() { release(); }

const char* CustomParamTable::getName() const { return "CustomParamTable"; }

void CustomParamTable::release()
{
    delete[] entries;
    delete[] entryOfPublished;
    delete[] idOfPublished;
    entries = nullptr;
    entryOfPublished = nullptr;
    idOfPublished = nullptr;
    count = 0;
}

void CustomParamTable::init(QV_IParameterProvider* provider)
{
    // Frees any earlier arrays so init can run again; a provider with no parameters leaves count
    // 0.
    release();
    completionCursor = 0;
    const int32_t n = provider ? provider->getNumParameters(true) : 0;
    if (n <= 0) return;
    count = n;
    entries = new Entry[static_cast<size_t>(n)];
    entryOfPublished = new int32_t[static_cast<size_t>(n)];
    idOfPublished = new int32_t[static_cast<size_t>(n)];
    for (int32_t i = 0; i < n; ++i) {
        entries[i].publishedIndex = -1;
        entries[i].automationIndex = i;
        const params_Info* info = provider->getParameterInfo(i, true);
        // Without an info record the ParamID is taken as the position i and the name is empty.
        entries[i].paramID = info ? info->ParamID : i;
        copyName(entries[i].name, info ? info->name : "");
        entryOfPublished[i] = -1;
        idOfPublished[i] = -1;
    }
}

std::string CustomParamTable::getFileName(const char* makerName, const char* pluginName)
{
    char buffer[256];
    // Null names become empty text; the path is cut to fit 256 bytes.
    QV_STD::Snprintf(buffer, sizeof(buffer), "/support/com.%s.%s.publicparams.txt", makerName ? makerName : "",
                     pluginName ? pluginName : "");
    return buffer;
}

void CustomParamTable::load(QV_Filesystem* filesystem, const char* makerName, const char* pluginName,
                            QV_IParameterProvider* provider)
{
    const std::string path = getFileName(makerName, pluginName);
    if (filesystem && filesystem->exists(path.c_str())) {
        QV_VirtualFilePtr file = filesystem->openFile(path.c_str(), 0);
        // A missing or unreadable file is logged, and control falls through to completion.
        if (!file || file->hasError() || !file->prepareRead()) {
            QV_STD::debugPrint("Can't load Published: %d", file ? 1 : 0);
        } else {
            QV_STD::debugPrint("LOADING CUSTOM PARAMS");
            const int64_t size = file->getSize();
            if (size < 1) {
                QV_STD::debugPrint("published file Size < 1");
            } else if (const char* content = file->getContent()) {
                // Bounded: a file larger than 2 GB is read only as far as that.
                const int32_t length = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
                loadText(content, length, provider);
                return;
            }
        }
    }
    // Reached on every path that loaded no text, so the order is complete even without a file.
    complete();
}

void CustomParamTable::loadText(const char* text, int32_t length, QV_IParameterProvider* provider)
{
    int32_t previous = -1;
    int32_t at = 0;
    while (text && at < length) {
        int32_t end = at;
        while (end < length && text[end] != '\n' && text[end] != '\r' && text[end] != 0) ++end;
        char line[k_maxLineChars + 1];
        // Longer lines are cut to 63 characters before parsing.
        const int32_t n = std::min(end - at, k_maxLineChars);
        std::memcpy(line, text + at, static_cast<size_t>(n));
        line[n] = 0;
        if (n > 0) readLine(line, &previous, provider);
        // A zero byte ends the whole text, not just the line.
        if (end < length && text[end] == 0) break;
        at = end + 1;
    }
    complete();
}

void CustomParamTable::readLine(const char* line, int32_t* previous, QV_IParameterProvider* provider)
{
    int32_t b = 0;
    char names[k_maxLineChars + 1] = {0};
    char published[k_maxLineChars + 1] = {0};
    // Lines with fewer than three conversions are skipped before previous changes, so they do not
    // disturb the order check.
    if (QV_STD::SScanf(line, "%d:%s\"%s\" ", &b, names, published) != 3) return;

    // Widened: an index of 2147483647 must not overflow the expected next one.
    if (b != static_cast<int64_t>(*previous) + 1) QV_STD::debugPrint("Out Of order: Param %d after %d", b, *previous);
    *previous = b;
    // Out-of-order indices are only logged; an index outside 0 .. count-1 is dropped after
    // previous has moved to it.
    if (b < 0 || b >= count) return;
    // A published index that already has a parameter keeps its first one.
    if (idOfPublished[b] != -1) {
        QV_STD::debugPrint("double assignemnt to Param %d - ignored", b);
        return;
    }

    // "module:parameter", the module name at most 8 characters long.
    char moduleName[k_shortNameChars + 1] = {0};
    char paramName[k_shortNameChars + 1] = {0};
    int32_t colon = -1;
    // The colon is searched for only in the first nine characters, so a module name has at most
    // eight. Example: "osc1:pitch" gives colon 4, module "osc1" and parameter "pitch".
    for (int32_t i = 0; i <= k_shortNameChars && names[i]; ++i)
        if (names[i] == ':') {
            colon = i;
            break;
        }
    if (colon < 0) return;
    std::memcpy(moduleName, names, static_cast<size_t>(colon));
    const char* rest = names + colon + 1;
    // The parameter name stops at eight characters, a space or a second colon.
    for (int32_t i = 0; i < k_shortNameChars && rest[i] && rest[i] != ' ' && rest[i] != ':'; ++i)
        paramName[i] = rest[i];

    const params_Info* info = MidiAssignMap::findParameter(provider, moduleName, paramName);
    if (!info) return;
    if (!(info->flags & k_automatable)) {
        QV_STD::debugPrint("non-automatable parameter %s %s can not be assigned automation slot", moduleName,
                           paramName);
        return;
    }
    // The record's publishedIndex is used as the entry position; outside 0 .. count-1 the line is
    // dropped.
    const int32_t entry = info->publishedIndex;
    if (entry < 0 || entry >= count) return;
    if (entries[entry].publishedIndex != -1) {
        // The same parameter named again under another index keeps its first slot.
        QV_STD::debugPrint("double assignemnt to Param %d - ignored", b);
        return;
    }
    // The three arrays are written together so lookups in both directions agree.
    entries[entry].publishedIndex = b;
    copyName(entries[entry].name, published);
    entryOfPublished[b] = entry;
    idOfPublished[b] = info->ParamID;
}

void CustomParamTable::complete()
{
    for (int32_t i = 0; i < count; ++i) {
        if (idOfPublished[i] != -1) continue;
        // The cursor persists between calls and only moves forward, because every entry behind it
        // is already published. Example: with three entries and entry 1 pinned to index 0, index 1
        // takes entry 0 and index 2 skips entry 1 to take entry 2.
        int32_t e = completionCursor;
        while (e < count && entries[e].publishedIndex != -1) ++e;
        // With no free entry left, the index keeps -1.
        if (e >= count) continue;
        completionCursor = e + 1;
        entries[e].publishedIndex = i;
        entryOfPublished[i] = e;
        idOfPublished[i] = entries[e].paramID;
    }
}

int32_t CustomParamTable::getInternalIDFromPublished(int32_t publishedIndex)
{
    if (publishedIndex < 0 || publishedIndex >= count) {
        QV_STD::debugPrint("CustomParamTable::getInternalIDFromPublished out of bounds!");
        // Out of range gives 0, not -1.
        return 0;
    }
    return idOfPublished[publishedIndex];
}

const char* CustomParamTable::getPublishedName(int32_t publishedIndex)
{
    if (publishedIndex < 0 || publishedIndex >= count) {
        QV_STD::debugPrint("CustomParamTable::getInternalIDFromPublished out of bounds!");
        return nullptr;
    }
    const int32_t e = entryOfPublished[publishedIndex];
    // An index never filled has entry -1 and gives null.
    return e >= 0 ? entries[e].name : nullptr;
}
