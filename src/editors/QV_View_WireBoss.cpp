// The wire boss: the target socket bound to "WireSequence" and
// "WireColorMap". It keeps the table of all target sockets with their keys,
// writes the chain text and the colour map after every gesture and applies
// them on its timer when they change from outside (presets, undo, host).
//
// Both texts live in buffers of their parameter's size; every append is
// checked against it, so an entry that does not fit is dropped and logged
// rather than written past the end.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/QV_STD.h"
#include "editors/QV_View_Wires.h"
#include "editors/QV_WireDraw.h"
#include "editors/QV_WirePaint.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_colourMapEntries = 128;
constexpr int32_t k_orphanMapEntries = 500;
// reSequenceWires refuses chain texts longer than this.
constexpr size_t k_maxChainText = 10000;
// Dropped entries beyond this many get no line of their own, only the count in one summary line.
constexpr int32_t k_loggedChainProblems = 8;

// Appends text when it fits with its terminating zero; false (logged) when not.
bool appendBounded(char* buffer, int32_t capacity, const char* text, const char* what)
{
    // A missing buffer or a capacity of zero or less refuses every append.
    if (!buffer || capacity <= 0) return false;
    const size_t used = std::strlen(buffer);
    const size_t extra = std::strlen(text);
    // Capacity 16 with 10 bytes used takes 5 more (10 + 5 + 1 = 16) but not 6.
    if (used + extra + 1 > size_t(capacity)) {
        QV_STD::debugPrint("%s full (%d bytes): %s dropped", what, capacity, text);
        return false;
    }
    // The terminating zero is copied too, so the buffer stays a valid string after each append.
    std::memcpy(buffer + used, text, extra + 1);
    return true;
}

char* newTextBuffer(const params_Info* parameter, int32_t* capacity)
{
    // Capacity follows the parameter's maxValue; the out value is set even when it is 0 and no
    // buffer is made.
    const int32_t size = parameter && parameter->maxValue > 0 ? static_cast<int32_t>(parameter->maxValue) : 0;
    *capacity = size;
    if (size <= 0) return nullptr;
    auto* buffer = static_cast<char*>(QV_MALLOC(size_t(size), 16));
    // Zeroed, so the new buffer starts as an empty string.
    if (buffer) std::memset(buffer, 0, size_t(size));
    return buffer;
}

// Three characters of 0-9a-zA-Z from a hash, least significant first.
void keyFromHash(uint32_t h, char* out)
{
    // Base 62: h = 100 gives 100 % 62 = 38, which is 'C', then 1 and 0, so "C10". Only 62^3 values
    // are possible, and higher hash bits are ignored.
    for (int32_t i = 0; i < 3; ++i) {
        const uint32_t d = h % 62;
        out[i] = d < 10 ? char('0' + d) : (d < 36 ? char('a' + (d - 10)) : char('A' + (d - 36)));
        h /= 62;
    }
    out[3] = 0;
}

uint32_t hashText(uint32_t h, const char* text, size_t capacity)
{
    for (size_t i = 0; text && i < capacity && text[i]; ++i)
        h = h * 37u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    return h;
}

} // namespace

void QV_View_WireIn::freeBossBuffers()
{
    // Pointers and capacities are reset after freeing, so later calls see no buffer and free
    // nothing twice.
    if (table) QV_FREE(table);
    table = nullptr;
    tableSize = 0;
    if (chainBuffer) QV_FREE(chainBuffer);
    chainBuffer = nullptr;
    chainCapacity = 0;
    if (colourBuffer) QV_FREE(colourBuffer);
    colourBuffer = nullptr;
    colourCapacity = 0;
    colourMap.reset();
}

void QV_View_WireIn::connectBossPort(int32_t port, params_Info* parameter)
{
    // Reconnecting a port replaces its buffer with a new one sized for the new parameter; only the
    // chain port starts the timer.
    if (port == k_seqText) {
        if (chainBuffer) QV_FREE(chainBuffer);
        chainBuffer = newTextBuffer(parameter, &chainCapacity);
        setTimerActive(true);
    } else if (port == k_colourText) {
        QV_STD::debugPrint("wireColourMap initialized");
        // The colour port always gets a fresh map, discarding any entries held before.
        colourMap = std::make_unique<QV_StringMap>(k_colourMapEntries);
        if (colourBuffer) QV_FREE(colourBuffer);
        colourBuffer = newTextBuffer(parameter, &colourCapacity);
    }
}

// ---------------------------------------------------------------------------
// Start-up, registration and election
// ---------------------------------------------------------------------------

void QV_View_WireIn::startUp()
{
    // Counter starts at 1 and is passed by address with k_msgCountWires; its value afterwards
    // sizes the table.
    int32_t counter = 1;
    sendMessage(k_maskControls, k_msgCountWires, 99, &counter);
    if (table) QV_FREE(table);
    // One zeroed entry beyond the count ends every walk of the table.
    const size_t bytes = sizeof(TableEntry) * size_t(counter + 1);
    table = static_cast<TableEntry*>(QV_MALLOC(bytes, 16));
    // A failed allocation leaves tableSize 0, so every walk of the table ends at once.
    tableSize = table ? counter : 0;
    if (!table) return;
    std::memset(static_cast<void*>(table), 0, bytes);
    // This socket is handed the table first and the other controls after it, all with the same
    // count and table.
    receiveMessage(this, k_msgRegisterWire, counter, table);
    sendMessage(k_maskControls, k_msgRegisterWire, counter, table);
}

void QV_View_WireIn::registerWith(QV_View_WireIn* newBoss, TableEntry* entries, int32_t count)
{
    // The boss is recorded even when there is no table to register in.
    boss = newBoss;
    if (!entries || count <= 0) return;
    uint32_t h = 0;
    if (const params_Info* p = ports[k_wireParam].parameter) {
        // Key is hashed from the parameter's name and its module's long name; without a parameter
        // the hash stays 0 and the key starts as "000".
        h = hashText(h, p->name, sizeof(p->name));
        QV_ViewMan* vm = getViewManager();
        QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
        if (const QV_ModuleEntry* module = vi ? vi->getModuleInfo(p->moduleID) : nullptr)
            h = hashText(h, module->longName, sizeof(module->longName));
    }
    keyFromHash(h, key);
    // On a clash the hash is raised by one and the whole table rechecked, until no registered
    // entry holds the key.
    for (bool clash = true; clash;) {
        clash = false;
        // Entries are filled in order, so the first empty key ends the used part.
        for (int32_t i = 0; i < count && entries[i].key[0]; ++i) {
            if (std::strcmp(entries[i].key, key) != 0) continue;
            keyFromHash(++h, key);
            clash = true;
            break;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].key[0]) continue;
        // Four bytes: the three key characters and their terminator.
        std::memcpy(entries[i].key, key, 4);
        entries[i].socket = this;
        return;
    }
    // A socket that finds no free slot keeps its key but cannot be found by findWireByKey.
    QV_STD::debugPrint("wire table full: %s (%s) not registered", name, key);
}

QV_View_WireIn* QV_View_WireIn::findWireByKey(const char* wanted)
{
    if (!table || !wanted) return nullptr;
    // Linear scan in table order; the first match wins and the first empty key ends the search.
    for (int32_t i = 0; i < tableSize && table[i].key[0]; ++i)
        if (std::strcmp(table[i].key, wanted) == 0) return table[i].socket;
    return nullptr;
}

void QV_View_WireIn::electBoss()
{
    QV_STD::debugPrint("no wire boss found!!!");
    // Other controls can fill boss through this pointer; if one does, nothing else happens here.
    sendMessage(k_maskControls, k_msgFindWireBoss, 0, &boss);
    if (boss) {
        QV_STD::debugPrint("ALERT! Wireboss was not propagated!");
        return;
    }
    QV_STD::debugPrint("nope, none here");
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    params_Info* sequence = nullptr;
    params_Info* colourText = nullptr;
    const int32_t count = vi ? vi->getNumParameters(false) : 0;
    for (int32_t i = 0; i < count; ++i) {
        params_Info* p = vi->getParameterInfo(i, false);
        if (!p) continue;
        // Only exact names match; when several parameters share a name, the last one found is
        // used.
        if (std::strcmp(p->name, "WireSequence") == 0) sequence = p;
        if (std::strcmp(p->name, "WireColorMap") == 0) colourText = p;
    }
    if (sequence) connectParameterPort(k_seqText, sequence);
    if (colourText) connectParameterPort(k_colourText, colourText);
    // Both texts are needed; with either missing the ports found are connected but no table is
    // built.
    if (!sequence || !colourText) {
        QV_STD::debugPrint("can't find wire parameters...");
        return;
    }
    startUp();
    QV_View_WireIn* found = nullptr;
    sendMessage(k_maskControls, k_msgFindWireBoss, 0, &found);
    if (boss)
        QV_STD::debugPrint("You, %s Wireboss is %s", name, boss->name);
    else
        QV_STD::debugPrint("still no boss :-(");
}

// ---------------------------------------------------------------------------
// Writing the texts
// ---------------------------------------------------------------------------

void QV_View_WireIn::writeColourMap()
{
    if (!colourMap || !colourBuffer) return;
    // Rebuilt from the map on every call, so entries erased from the map vanish from the text.
    colourBuffer[0] = 0;
    // Entry by entry, so an entry that would not fit is dropped whole.
    for (const std::string& entryKey : colourMap->keys()) {
        // Each entry is turned into text through a one-entry map and appended with a ':' before
        // all but the first; the parameter is updated even when some entries were dropped.
        QV_StringMap one(1);
        one.set(entryKey, colourMap->get(entryKey));
        std::string text(colourBuffer[0] ? ":" : "");
        text += one.toText();
        appendBounded(colourBuffer, colourCapacity, text.c_str(), "WireColorMap");
    }
    changeParameterValue(k_colourText, colourBuffer);
}

std::string QV_View_WireIn::composeChainText() const
{
    std::string text;
    for (int32_t i = 0; table && i < tableSize && table[i].key[0]; ++i) {
        const QV_View_WireIn* s = table[i].socket;
        if (!s || !s->proxy) continue;
        // One "key>proxykey:" per chained socket in table order, for example "a1B>x9z:"; unchained
        // sockets add nothing.
        text += std::string(s->key) + ">" + s->proxy->key + ":";
    }
    return text;
}

void QV_View_WireIn::writeChainTextIfChanged()
{
    if (!table || !table[0].key[0] || !chainBuffer) return;
    const std::string now = composeChainText();
    // An unchanged text leaves the parameter alone, so no value change is sent back.
    if (now == std::string(chainBuffer, strnlen(chainBuffer, size_t(chainCapacity)))) return;
    chainBuffer[0] = 0;
    // Entry by entry, so that one that would not fit is dropped whole.
    for (size_t from = 0; from < now.size();) {
        // Every entry from composeChainText ends in ':', so end is always found and includes it.
        const size_t end = now.find(':', from);
        const std::string entry = now.substr(from, end - from + 1);
        appendBounded(chainBuffer, chainCapacity, entry.c_str(), "WireSequence");
        from = end + 1;
    }
    QV_STD::debugPrint("%s", chainBuffer);
    changeParameterValue(k_seqText, chainBuffer);
}

void QV_View_WireIn::updateWireTexts(QV_View_WireIn* socket)
{
    // Sockets chained to socket are told first with k_msgWireProxyMoved.
    for (int32_t i = 0; table && i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* other = table[i].socket;
        if (other && other != socket && other->proxy == socket && socket)
            other->receiveMessage(socket, k_msgWireProxyMoved, 0, socket);
    }
    if (!table || !table[0].key[0] || !chainBuffer) return;
    chainBuffer[0] = 0;
    if (colourMap && colourBuffer) colourBuffer[0] = 0;
    for (int32_t i = 0; i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* s = table[i].socket;
        if (!s || !s->proxy) continue;
        char entry[16];
        // Keys are three characters, so "abc>def:" needs 9 of the 16 bytes.
        QV_STD::Snprintf(entry, sizeof(entry), "%s>%s:", s->key, s->proxy->key);
        appendBounded(chainBuffer, chainCapacity, entry, "WireSequence");
        if (colourMap) {
            char index[16];
            QV_STD::Snprintf(index, sizeof(index), "%d", s->colourIndex);
            // Colour entries are refreshed only for chained sockets; unchained ones keep what the
            // map already holds.
            colourMap->set(s->key, index);
        }
    }
    QV_STD::debugPrint("%s", chainBuffer);
    if (colourMap) writeColourMap();
    changeParameterValue(k_seqText, chainBuffer);
}

void QV_View_WireIn::storeWireColour(QV_View_WireIn* socket)
{
    // For each socket chained to socket, the map records socket's colour index under its key, and
    // the socket is then given wireGlobals().colourCounter; socket's own entry follows.
    if (!colourMap || !socket) return;
    QV_ViewMan* vm = getViewManager();
    char index[16];
    for (int32_t i = 0; table && i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* other = table[i].socket;
        if (!other || other == socket || other->proxy != socket) continue;
        QV_STD::Snprintf(index, sizeof(index), "%d", socket->colourIndex);
        colourMap->set(other->key, index);
        other->setColourIndex(wireGlobals().colourCounter, vm != nullptr);
    }
    QV_STD::Snprintf(index, sizeof(index), "%d", socket->colourIndex);
    colourMap->set(socket->key, index);
    writeColourMap();
}

void QV_View_WireIn::notifyBossAboutWireColourRemoval(QV_View_WireIn* socket)
{
    QV_STD::debugPrint("QV_View_WireIn::notifyBossAboutWireColourRemoval");
    if (!colourMap || !socket) return;
    // The entry is removed and the text rewritten at once, so the parameter no longer names that
    // socket.
    colourMap->erase(socket->key);
    writeColourMap();
}

// ---------------------------------------------------------------------------
// Receiving the texts
// ---------------------------------------------------------------------------

void QV_View_WireIn::receiveBossText(int32_t port, const void* text)
{
    const params_Info* p = ports[port].parameter;
    if (!p || !text) return;
    // The block holds at most the parameter's size; it may come back as our
    // own buffer, so it is copied out before the buffer is cleared.
    const size_t limit = p->maxValue > 0 ? size_t(p->maxValue) : 0;
    const auto* bytes = static_cast<const char*>(text);
    const std::string copy(bytes, strnlen(bytes, limit));
    const bool gesture = wireGlobals().gestureInProgress;
    if (port == k_seqText) {
        if (!chainBuffer) return;
        std::memset(chainBuffer, 0, size_t(chainCapacity));
        if (copy.empty()) QV_STD::debugPrint("empty wire sequence set");
        // At most capacity - 1 bytes are copied, so the zero left by memset still ends the text.
        std::memcpy(chainBuffer, copy.data(), std::min(copy.size(), size_t(chainCapacity - 1)));
        // During a gesture orphans are removed at once; otherwise reSequenceWires runs on the next
        // timer call.
        if (gesture) {
            removeOrphanWires();
            return;
        }
        resequencePending = true;
        return;
    }
    if (!colourBuffer) return;
    // Our own map coming back changes nothing; dropping the cables' queued
    // pictures then would leave them waiting for a paint that never comes.
    if (copy == std::string(colourBuffer, strnlen(colourBuffer, size_t(colourCapacity)))) return;
    std::memset(colourBuffer, 0, size_t(colourCapacity));
    if (copy.empty()) return;
    std::memcpy(colourBuffer, copy.data(), std::min(copy.size(), size_t(colourCapacity - 1)));
    {
        // The paint queue's lock is held only while the boss's queued jobs are dropped.
        boost::mutex::scoped_lock queueLock(getPaintWireQueueMutex());
        dropPaintWireJobsOfBoss(this);
    }
    // The map is rebuilt from the new text before the wires are resequenced.
    if (colourMap) colourMap->fromText(colourBuffer);
    if (!gesture) resequencePending = true;
}

void QV_View_WireIn::timer()
{
    QV_ViewControl::timer();
    // A text that came from outside is applied first; chains that values
    // from outside ended are then written out, after the whole refresh that
    // brought them (a state's chain text comes after its selectors).
    if (resequencePending) reSequenceWires();
    // Cleared even when reSequenceWires returned early, so a text is applied at most once per
    // change.
    resequencePending = false;
    if (chainCheckPending) {
        chainCheckPending = false;
        writeChainTextIfChanged();
    }
    // Redrawing waiting pictures happens only at the natural wire weight.
    if (getWireWeight() != k_wireNatural) return;
    QV_ViewMan* vm = getViewManager();
    for (int32_t i = 0; vm && table && i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* s = table[i].socket;
        // A finished picture not drawn yet: its area is redrawn to show it.
        if (!s || !s->source || !s->isVisible(false) || !s->source->isVisible(false) || !s->registered || s->dragging ||
            !s->paint.isPictureWaiting())
            continue;
        QV_Rect r;
        s->getTopLayerRect(&r);
        vm->invalidateRect(&r);
    }
}

void QV_View_WireIn::reSequenceWires()
{
    if (!chainBuffer) return;
    QV_STD::debugPrint("RESEQUENCE!");
    const bool natural = getWireWeight() == k_wireNatural;
    // Every chain is undone first: each socket takes its mapped colour, is marked registered and
    // loses its proxy, so only the text below rebuilds chains.
    for (int32_t i = 0; table && i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* s = table[i].socket;
        if (!s) continue;
        if (colourMap && colourMap->contains(s->key)) s->setProperty("WireColor", 0, colourMap->get(s->key).c_str());
        s->registered = true;
        if (s->proxy) {
            s->invalidateCable();
            s->proxy = nullptr;
            s->updatePath(true);
            if (natural && registered) s->startWireCacheUpdater();
            s->invalidateCable();
        }
    }
    const std::string chain(chainBuffer, strnlen(chainBuffer, size_t(chainCapacity)));
    // Texts longer than k_maxChainText are not parsed, which leaves every socket unchained.
    if (chain.size() > k_maxChainText) {
        QV_STD::debugPrint("QV_View_WireIn::reSequenceWires exceeds max length of 10kB");
        return;
    }
    // The text comes with presets and host states: whatever of it is not
    // sound (unknown keys, a socket chained twice, a socket at 0, unequal
    // values, a loop, a last entry cut short) is dropped, the first few with
    // a line each. Value 0 names no source, even where its text reads like
    // one, so a chain cannot share it.
    int32_t dropped = 0;
    auto drop = [&dropped](const char* why, const std::string& what) {
        if (++dropped <= k_loggedChainProblems)
            QV_STD::debugPrint("wire chain entry %s dropped: %s", what.c_str(), why);
    };
    bool proxyState = false;
    QV_View_WireIn* chained = nullptr;
    std::string chainedKey;
    size_t from = 0;
    // Pieces end at '>' or ':'; proxyState is true after a '>', so the next piece names the
    // target. "a1B>x9z:c2D>x9z:" chains a1B and c2D to x9z.
    for (size_t at = 0; at < chain.size(); ++at) {
        const char c = chain[at];
        if (c != '>' && c != ':') continue;
        const std::string piece = chain.substr(from, at - from);
        from = at + 1;
        if (!proxyState) {
            chained = findWireByKey(piece.c_str());
            chainedKey = piece;
        } else {
            QV_View_WireIn* target = findWireByKey(piece.c_str());
            const std::string entry = chainedKey + ">" + piece;
            if (!chained || !target)
                drop("unknown key", entry);
            else if (chained->proxy)
                drop("socket already chained", entry);
            else if (chained->getValue() == 0 || target->getValue() == 0)
                drop("no source", entry);
            else if (!chained->namesSameSourceAs(target))
                drop("different sources", entry);
            else if (!chained->chainTo(target))
                drop("closes a loop", entry);
            else {
                chained->updatePath(true);
                chained->invalidateCable();
                if (natural && chained->registered) chained->startWireCacheUpdater();
            }
            // Reset so a later target cannot attach to this entry's socket.
            chained = nullptr;
        }
        proxyState = c == '>';
    }
    // A text not ending in ':' or ending right after '>' is logged with its last 16 characters;
    // "a1B>x9z:c2" is one such text.
    if (from < chain.size() || proxyState) drop("cut short", chain.substr(chain.size() > 16 ? chain.size() - 16 : 0));
    if (dropped > k_loggedChainProblems)
        QV_STD::debugPrint("wire chain: %d more entries dropped", dropped - k_loggedChainProblems);
    // Sockets without a map entry get their colour property from their own colourIndex.
    for (int32_t i = 0; colourMap && table && i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* s = table[i].socket;
        if (!s || colourMap->contains(s->key)) continue;
        char index[16];
        QV_STD::Snprintf(index, sizeof(index), "%d", s->colourIndex);
        s->setProperty("WireColor", 0, index);
    }
}

void QV_View_WireIn::removeOrphanWires()
{
    QV_StringMap links(k_orphanMapEntries);
    // Key to proxy key for every chained socket.
    for (int32_t i = 0; table && i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* s = table[i].socket;
        if (s && s->proxy) links.set(s->key, s->proxy->key);
    }
    for (int32_t i = 0; table && i < tableSize && table[i].key[0]; ++i) {
        QV_View_WireIn* s = table[i].socket;
        // removeEntriesLeadingTo is called with each socket that has a source and no proxy; keys
        // left afterwards are treated as orphans.
        if (s && s->source && !s->proxy) links.removeEntriesLeadingTo(s->key);
    }
    QV_STD::debugPrint("orphan wires:\n");
    QV_ViewMan* vm = getViewManager();
    QV_UndoObject* first = nullptr;
    for (const std::string& orphanKey : links.keys()) {
        QV_STD::debugPrint("will remove orphan wire: %s\n", orphanKey.c_str());
        QV_View_WireIn* s = findWireByKey(orphanKey.c_str());
        if (!s) continue;
        if (vm && s->ports[k_wireParam].parameter) {
            // Later steps become children of the first, and only the first goes to addUndoObject.
            auto* step = new QV_ViewControl_ParameterUndo(vm, "Change Parameter", s->ports[k_wireParam].parameter, s);
            if (!first) {
                first = step;
                vm->addUndoObject(step);
            } else {
                first->addChild(step);
            }
        }
        // Value 0 names no source, as reSequenceWires also assumes; the colour property is cleared
        // with it.
        s->setPortValue(0, false);
        s->setProperty("WireColor", 0, nullptr);
    }
}
