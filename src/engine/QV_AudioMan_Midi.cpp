// MIDI input of the engine: raw bytes and decoded events from the host
// wrappers (any thread), queued in the double buffer, handed to the MIDI
// receiver chain chunk by chunk on the audio thread, and carried over to the
// next host call when they lie beyond the frames rendered. Then pages, MIDI
// learn and the MIDI controller path, and the MIDI program lists.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_Path.h"
#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_AudioMan_Shared.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "files/QV_VirtualFile.h"
#include "params/MidiAssignMap.h"
#include "params/QV_ParameterInterface.h"
#include "platform/os/QV_OsFiles.h"

namespace {

// Program changes in progress in the process; a rebuild of a program list
// waits for 0 before it frees the old list.
std::atomic<int32_t> g_runningProgramChanges{0};

const char* const k_programFolder = "/patches/MIDI Programs";
const char* const k_bankCachePath = "/patches/MIDI Programs/Midi.Bank.Cache.txt";

// Host frame offsets are signed in several plug-in formats; a negative one
// would turn into a huge unsigned timestamp that is carried for ever.
inline uint32_t frameOffset(int32_t offset) { return offset < 0 ? 0u : static_cast<uint32_t>(offset); }

} // namespace

using namespace QV_AudioManShared;

int32_t QV_AudioMan::receiveMidiBytes(const uint8_t* bytes, int32_t length, int32_t timestamp)
{
    // Returns how many bytes the message took (3 or 2), or 0 when nothing was used. The first byte
    // must be a status byte, since running status is not kept, and system messages are not read. A
    // caller walking a buffer can step by the result.
    if (!bytes || length < 1) return 0;
    const uint8_t status = bytes[0];
    const int32_t channel = status & 0x0F;
    int32_t needed = 0;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    // Note off/on, poly pressure, controller and pitch bend carry two data bytes; program change
    // and channel pressure carry one.
    case 0xE0: needed = 3; break;
    case 0xC0:
    case 0xD0: needed = 2; break;
    default: return 0; // system messages and stray data bytes
    }
    if (length < needed) {
        QV_STD::debugPrint("MIDI message 0x%x cut short: %d of %d bytes", static_cast<int32_t>(status), length, needed);
        return 0;
    }
    // Data bytes are 7 bits; a set top bit would push keys and controller
    // numbers out of their 0-127 tables.
    const int32_t d1 = bytes[1] & 0x7F;
    // Single-data-byte messages leave d2 at 0, so a two-byte message never reads bytes[2].
    const int32_t d2 = needed > 2 ? (bytes[2] & 0x7F) : 0;

    switch (status & 0xF0) {
    // A note off goes out as the same type 0 event as a note on, with velocity 0, so receivers
    // tell them apart by value2 alone.
    case 0x80: receiveMidiEvent(0, channel, static_cast<float>(d1), 0.0f, timestamp); break;
    case 0x90: receiveMidiEvent(0, channel, static_cast<float>(d1), static_cast<float>(d2), timestamp); break;
    case 0xA0:
        // Both pressure messages become type 4 events scaled to 0..1. Poly pressure keeps its key
        // in value1; channel pressure (below) sends -1 there.
        receiveMidiEvent(4, channel, static_cast<float>(d1), static_cast<float>(d2) * (1.0f / 127.0f), timestamp);
        break;
    // Controllers skip the event queue here; handleMidiController queues their events itself and
    // also drives learn and assignments.
    case 0xB0: handleMidiController(channel, d1, d2, frameOffset(timestamp)); break;
    // Channel and timestamp are dropped: the program is queued for applyQueuedMidiProgram and is
    // not rendered at a frame.
    case 0xC0: queueMidiProgram(d1); break;
    case 0xD0: receiveMidiEvent(4, channel, -1.0f, static_cast<float>(d1) * (1.0f / 127.0f), timestamp); break;
    case 0xE0:
        // The 14-bit bend is centred and scaled to -1..1. For example, d1=0, d2=64 gives 8192-8192
        // = 0. d1=d2=127 gives 8191/8192. d1=d2=0 gives exactly -1.
        receiveMidiEvent(2, channel, 0.0f, static_cast<float>(((d2 << 7) | d1) - 8192) * (1.0f / 8192.0f), timestamp);
        break;
    default: break;
    }
    return needed;
}

void QV_AudioMan::receiveMidiEvent(int32_t type, int32_t id, float value1, float value2, int32_t offset)
{
    // This host sends offsets that do not belong to the block being rendered.
    if (std::strcmp(getHostName(), "AULab") == 0) offset = 0;
    // Type 7 sets a parameter at once instead of being queued, and it also skips the activity flag
    // below. Types 5 and above 8 are dropped.
    if (type < 0) return;
    if (type == 7) {
        if (parameterInterface)
            parameterInterface->setParameter(id, value1, processBlock_ ? processBlock_->sampleRate : 0.0f, false);
        return;
    }
    if (type == 5 || type > 8) return;
    // With no receiver chain, events are not queued, but the activity flag is still raised.
    const bool haveChain = nextReceiver || (processBlock_ && processBlock_->midiChainHead);
    if (haveChain) midiEvents.push(QV_MidiEvent(type, id, value1, value2, frameOffset(offset)));
    // Written by any MIDI thread while the render call decays it.
    std::atomic_ref<float>(midiActivity).store(1.0f, std::memory_order_relaxed);
}

QV_HOT_PATH void QV_AudioMan::dispatchMidiEvents(uint32_t first, uint32_t last)
{
    QV_MidiEventChain* head = processBlock_ ? processBlock_->midiChainHead : nullptr;
    if (!head) head = nextReceiver;
    if (!head) return;
    for (const QV_MidiEvent* e = midiEvents.begin(); e != midiEvents.end(); ++e) {
        // Only events inside [first, last) are delivered, and their offset is made relative to the
        // chunk. For example, first=64, last=128 and timestamp 100 reach the chain at offset 36.
        // Events are not removed here, so one event may be seen by several chunk calls but goes
        // out only in the chunk that covers it.
        if (e->timestamp < first || e->timestamp >= last) continue;
        head->dispatchMidiEvent(e->type, e->id, e->field1, e->field2, static_cast<int32_t>(e->timestamp - first));
    }
}

// Called after the host call with the frames rendered; what happens to later events is left to the
// queue.
QV_HOT_PATH void QV_AudioMan::carryMidiEvents(uint32_t rendered) { midiEvents.carry(rendered); }

// ===========================================================================
// Pages, MIDI learn and programs
// ===========================================================================

int32_t QV_AudioMan::getCurrentPage() { return currentPage; }

void QV_AudioMan::setCurrentPage(int32_t page)
{
    // Returning early on the same page keeps a controller that keeps sending one page from
    // flooding the host with notifications.
    if (page == currentPage) return;
    currentPage = page;
    if (const params_Info* p = findParameter("PCore", "PAGE")) {
        const int32_t id = p->ParamID;
        setParameter(id, static_cast<float>(page), false);
        // The page-change notice is sent only if the host took the parameter notice.
        if (notifyHost(k_hostParameterChanged, id)) notifyHost(k_hostPageChanged, page);
    }
}

bool QV_AudioMan::setMidiLearnParameter(int32_t paramID)
{
    // Replaces any armed list with one parameter. A negative id disarms learning. The result tells
    // whether learning is armed.
    if (paramID >= 0) {
        midiLearnParams[0] = paramID;
        numMidiLearnParams = 1;
    } else {
        numMidiLearnParams = 0;
    }
    return numMidiLearnParams > 0;
}

void QV_AudioMan::addMidiLearnParameter(int32_t paramID)
{
    // Beyond k_maxMidiLearn entries, or for a negative id, the call does nothing and reports
    // nothing.
    if (paramID >= 0 && numMidiLearnParams < k_maxMidiLearn) midiLearnParams[numMidiLearnParams++] = paramID;
}

void QV_AudioMan::removeMidiAssignment(int32_t paramID)
{
    QV_InstanceRec* rec = getInstanceRec();
    MidiAssignMap* map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    if (map) map->removeAssignsOfParameter(paramID, true);
}

void QV_AudioMan::clearMidiAssignments()
{
    QV_InstanceRec* rec = getInstanceRec();
    MidiAssignMap* map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    if (map) {
        // Count reset and journal note happen under the map's mutex, so the timer thread's store
        // sees both or neither.
        boost::lock_guard<boost::mutex> lock(map->getMutex());
        map->setNumberOfMIDIassigns(0);
        MidiAssignChange change{};
        change.kind = MidiAssignChange::k_cleared;
        map->noteChange(change);
    }
}

MidiAssignPage* QV_AudioMan::getPageRecord(int32_t page)
{
    QV_InstanceRec* rec = getInstanceRec();
    MidiAssignMap* map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    if (map) {
        MidiAssignPage* pages = map->getPageLayout();
        // The page count is capped at the layout's capacity, so a larger stored count cannot index
        // past the array.
        const int32_t n = std::min(map->getNumberOfPages(), MidiAssignMap::k_pageCapacity);
        for (int32_t i = 0; pages && i < n; ++i)
            if (pages[i].number == page) return &pages[i];
    }
    QV_STD::debugPrint("can't find page %d", page);
    return nullptr;
}

void QV_AudioMan::saveMidiBankCache()
{
    // Uses the default wait budget, unlike the timer path, which waits at most k_timerFileWaitMs.
    QV_OsFiles::WaitBudget waitBudget;
    QV_AudioMan::writeMidiFiles();
}

void QV_AudioMan::storePendingMidiAssignments()
{
    MidiAssignMap* map = assignMapForTimer.load(std::memory_order_acquire);
    if (!map) return;
    // Room for the changes the audio thread notes, which never allocates.
    map->reserveJournal();
    if (!map->isStorePending()) return;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // A failed store is retried no sooner than k_midiStoreRetryMs later. A value of 0 lets the
    // next tick try at once.
    if (now < nextMidiStoreAttempt.load(std::memory_order_relaxed)) return;
    {
        // No host's call waits for this thread: a held file is tried
        // briefly, and again a little later, until the store goes through.
        QV_OsFiles::WaitBudget waitBudget(k_timerFileWaitMs);
        QV_AudioMan::writeMidiFiles();
    }
    // The next attempt time is set only while a store is still pending, so a successful write
    // clears the backoff.
    nextMidiStoreAttempt.store(map->isStorePending() ? now + int64_t{k_midiStoreRetryMs} * 1000000 : 0,
                               std::memory_order_relaxed);
}

void QV_AudioMan::writeMidiFiles()
{
    // An instance still under the default plug-in name writes neither file.
    if (std::strcmp(pluginInfo.pluginName, k_defaultPluginName) == 0) return;
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");
    if (!filesystem) return;
    QV_InstanceRec* rec = getInstanceRec();
    // The bank cache first: once the map's changes are stored, both files
    // are written.
    writeBankCache(rec);
    if (rec && rec->preferences) {
        if (MidiAssignMap* map = rec->preferences->getMidiAssignMap())
            MidiAssignMap::writeFile(filesystem.get(), getMidiAssignPath().c_str(), map, this);
        // The update message goes out even when the map is absent, as long as preferences exist.
        rec->preferences->sendUpdateMessage(messenger);
    }
}

void QV_AudioMan::writeBankCache(QV_InstanceRec* rec)
{
    QV_VirtualFilePtr file = filesystem->openFile(k_bankCachePath, 1);
    if (!file || file->hasError() || !file->prepareWrite()) {
        QV_STD::debugPrint("Can't open midiBankCacheFile for writing");
        return;
    }
    QV_STD::debugPrint("WRITING midiBankCache");
    // The header line is written even when no instance record exists, so the file then holds no
    // bank lines.
    std::string text = "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n";
    if (rec) {
        int32_t bank = 0;
        for (const QV_String& entry : rec->bankFolders) {
            const QV_Path folder(entry);
            // Non-folder entries are skipped without taking a bank number, so bank numbers here
            // count folders only.
            if (!filesystem->isDirectory(folder)) continue;
            const int32_t n = static_cast<int32_t>(filesystem->listDirectory(folder).size());
            char line[1024];
            const int len = QV_STD::Snprintf(line, sizeof(line), "Bank %d: %s (%d)\n", bank, folder.c_str('\\'), n);
            // Snprintf returns the untruncated length, so the append is capped at the buffer's
            // text. A path longer than the line is cut instead of overrunning.
            if (len > 0) text.append(line, std::min<size_t>(static_cast<size_t>(len), sizeof(line) - 1));
            ++bank;
        }
    }
    if (file->write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size()))
        QV_STD::debugPrint("Can't open midiBankCacheFile for writing");
}

namespace {

// Step of an assignment mode ("normal" .. "semitone"); 0 for the others.
float assignStep(int32_t mode)
{
    // Normal and integer share step 1. A step of 1 makes encoders count through the accumulator,
    // while any other step scales each encoder tick.
    switch (mode) {
    case k_assignNormal: return 1.0f;
    case k_assignInteger: return 1.0f;
    case k_assignFine: return 0.01f;
    case k_assignOctaves: return 12.0f;
    case k_assignSemitone: return 0.1f;
    default: return 0.0f;
    }
}

constexpr int32_t k_positionRange = 16128; // 14-bit controller positions 0 .. 126 * 128

} // namespace

void QV_AudioMan::handleMidiController(int32_t channel, int32_t controller, int32_t value, uint32_t timestamp)
{
    const int32_t t = static_cast<int32_t>(timestamp);
    // Bank select only stores the bank used by later program changes; it produces no event and
    // touches no assignment.
    if (controller == 0) {
        currentBank = value;
        QV_STD::debugPrint("MidiBankSelect %d", value);
        return;
    }
    // Sustain (64) and all-notes-off (123) become their own event types and take no part in learn
    // or assignments.
    if (controller == 64) {
        receiveMidiEvent(8, channel, 64.0f, static_cast<float>(value), t);
        return;
    }
    if (controller == 123) {
        receiveMidiEvent(6, channel, 123.0f, static_cast<float>(value), t);
        return;
    }
    const float normalised = static_cast<float>(value) / 127.0f;
    // The mod wheel sends both its type 3 event and the generic controller event.
    if (controller == 1) receiveMidiEvent(3, channel, 1.0f, normalised, t);
    receiveMidiEvent(1, channel, static_cast<float>(controller), normalised, t);

    // This runs on the audio thread: the record table and the map are only
    // used when their locks are free; otherwise this message drives no
    // assignment (and an armed learn waits for the next one).
    MidiAssignMap* map = nullptr;
    {
        // A busy record lock makes the whole learn and assignment step skip this message instead
        // of blocking the audio thread.
        std::unique_lock<std::recursive_mutex> recordLock(QV_InstanceRecs::processLock(), std::try_to_lock);
        if (!recordLock.owns_lock()) return;
        QV_InstanceRec* rec = getInstanceRec();
        map = (rec && rec->preferences) ? rec->preferences->getMidiAssignMap() : nullptr;
    }
    if (!map) return;

    // ---- learning ----
    if (numMidiLearnParams > 0) {
        // learnt stays true only if every armed parameter was handled. Parameters already handled
        // are marked -1 so that a later message does not learn them twice.
        bool learnt = true;
        for (int32_t i = 0; i < numMidiLearnParams; ++i) {
            const int32_t P = midiLearnParams[i];
            if (P < 0) continue;
            // Each parameter takes and drops the map's lock in turn. A busy map stops the loop
            // with the rest still armed.
            if (!map->tryLockForAudio()) {
                learnt = false;
                break;
            }
            const params_Info* learnMode = findParameter("PCore", "MidiL");
            QV_STD::debugPrint("Midi Learning %d", P);
            int32_t m = 0;
            if (learnMode) {
                m = static_cast<int32_t>(getParameterValue(learnMode->ParamID, false));
                QV_STD::debugPrint("mode %d", m);
            }
            const params_Info* typeParam = findParameter("PCore", "MidiT");
            // With learn mode 0 or no type parameter, no record is made, yet the parameter is
            // still marked as learnt and disarmed.
            if (m != 0 && typeParam) {
                const int32_t type = static_cast<int32_t>(getParameterValue(typeParam->ParamID, false));
                int32_t page = currentPage;
                // A negative page, or a map with no pages, stores the record on page 0, which is
                // not page-bound.
                if (page < 0 || map->getNumberOfPages() <= 0) page = 0;
                QV_STD::debugPrint("ch %d, cc %d, page %d, mode %d, type %d, parameter %d", channel, controller, page,
                                   m, type, P);
                MidiAssign record{};
                // Channels are stored 1-based, because 0 in a record means any channel (see the
                // match below).
                record.channel = static_cast<uint8_t>(channel + 1);
                record.controller = static_cast<uint8_t>(controller);
                record.parameter = P;
                record.mode = static_cast<uint8_t>(m);
                record.page = static_cast<uint8_t>(page);
                record.accumulator = 0;
                record.controllerType = static_cast<uint8_t>(type);
                // A record learnt on a page only acts while that page is shown.
                record.pageBound = page > 0 ? 1 : 0;
                bool known = false;
                const MidiAssign* a = map->getAssigns();
                // The match only looks at records with parsed == 0, and every stored field must be
                // equal. Repeating the same learn therefore adds no duplicate.
                for (int32_t k = 0; k < map->getNumberOfMIDIassigns() && !known; ++k)
                    known = a[k].parsed == 0 && a[k].parameter == P && a[k].page == record.page &&
                            a[k].channel == record.channel && a[k].mode == record.mode &&
                            a[k].controller == record.controller && a[k].controllerType == record.controllerType &&
                            a[k].pageBound == record.pageBound;
                // The file is stored by the timer thread: nothing here waits
                // for it, allocates or touches it. Without room to note the
                // learn (until the timer thread's next tick makes some), it
                // stays armed for a later message, as when the map is busy.
                if (!known && !map->claimJournalRoom()) {
                    // The lock taken at the top of this pass is dropped before leaving, so the map
                    // is never left locked.
                    map->unlock();
                    learnt = false;
                    break;
                }
                // A change is noted only when addAssign reports the record as added. The journal
                // room claimed above is then used.
                if (!known && map->addAssign(record)) {
                    MidiAssignChange change{};
                    change.kind = MidiAssignChange::k_added;
                    change.record = record;
                    map->noteChange(change);
                }
            }
            map->unlock();
            // Marked even when no record was made, so this parameter is not learnt again.
            midiLearnParams[i] = -1;
        }
        if (learnt) numMidiLearnParams = 0;
    }

    // ---- assignments ----
    if (!map->tryLockForAudio()) return;
    MidiAssign* assigns = map->getAssigns();
    const int32_t count = map->getNumberOfMIDIassigns();
    for (int32_t k = 0; k < count; ++k) {
        MidiAssign& a = assigns[k];
        if (a.controller != controller) continue;
        // A record channel of 0 matches every channel; any other value must equal the 1-based
        // channel.
        if (a.channel != 0 && a.channel != channel + 1) continue;

        if (a.page != 0) {
            if (!a.pageBound) {
                // An unbound page record first switches to its page, then goes on to change its
                // parameter.
                setCurrentPage(a.page);
            } else {
                QV_STD::debugPrint("if page %d selected - it is %d", a.page, currentPage);
                if (a.page != currentPage) continue;
            }
        }

        if (a.mode >= k_assignPageLeft && a.mode <= k_assignPageDown) {
            // Page moves act only on a non-zero value, so a button's release does not move twice.
            if (value > 0) {
                // The map's lock is held here: look the page up in it directly.
                MidiAssignPage* here = nullptr;
                MidiAssignPage* pages = map->getPageLayout();
                const int32_t numPages = std::min(map->getNumberOfPages(), MidiAssignMap::k_pageCapacity);
                for (int32_t i = 0; pages && i < numPages && !here; ++i)
                    if (pages[i].number == currentPage) here = &pages[i];
                if (!here) QV_STD::debugPrint("can't find page %d", currentPage);
                int32_t next = 0;
                if (here) {
                    switch (a.mode) {
                    case k_assignPageLeft:
                        next = here->left;
                        QV_STD::debugPrint("we are at page '%s' going LEFT to %d", here->name, next);
                        break;
                    case k_assignPageRight:
                        next = here->right;
                        QV_STD::debugPrint("we are at page '%s' going RIGHT to %d", here->name, next);
                        break;
                    case k_assignPageUp: next = here->up; break;
                    default: next = here->down; break;
                    }
                }
                // A missing page or neighbour (0) sends the view to page 1.
                setCurrentPage(next == 0 ? 1 : next);
            }
            continue;
        }

        int32_t P = a.parameter;
        int32_t m = a.mode;
        // Controllers 32..63 carry the low 7 bits of a 14-bit pair. They always move the fine bits
        // of the target, which also becomes the selected parameter.
        if (a.controllerType == k_typeContinuous14bit && controller >= 32 && controller <= 63) {
            QV_STD::debugPrint("rewriting CC to LSB");
            lastSetParameter = P;
            m = k_assignFine;
        } else if (m == k_assignSelected || m == k_assignFineSelected) {
            P = lastSetParameter;
            // The selected modes need an earlier assignment to have set lastSetParameter. Until
            // then, or for id 0, the record does nothing.
            if (P <= 0) continue;
            const params_Info* selected = getParameterInfo(P, false);
            // Fine-selected falls back to integer steps for integer parameters or unknown ones.
            m = (a.mode == k_assignFineSelected && selected && paramKind(selected->type) != k_int) ? k_assignFine
                                                                                                   : k_assignInteger;
        } else {
            lastSetParameter = P;
        }

        const float E = assignStep(m);
        if (E == 0.0f) continue; // "none" and the page modes change no parameter
        const params_Info* info = getParameterInfo(P, false);
        if (!info) continue;
        const float x = getParameterValue(P, false);
        const float lo = info->minValue;
        const float hi = info->maxValue;
        float v2 = x;

        switch (a.controllerType) {
        case k_typeEncoder127:
        case k_typeEncoder64: {
            // Relative values become signed ticks. For 127-style encoders, 1 → +1 and 127 → -1.
            // For 64-style encoders, 65 → +1 and 63 → -1.
            const int32_t r = a.controllerType == k_typeEncoder127 ? (value < 64 ? value : value - 128) : value - 64;
            if (E != 1.0f) {
                v2 = x + E * static_cast<float>(r);
            } else {
                a.accumulator += r;
                // Ticks are gathered until T of them make one step. For a range of 10, 128/10
                // gives 12, clamped to 10, so three ticks move nothing and stay in the
                // accumulator. For a range of 127 or more, T is 1.
                int32_t T = static_cast<int32_t>(128.0f / std::max(hi - lo, 1.0f));
                T = std::clamp(T, 1, 10);
                v2 = x + static_cast<float>(a.accumulator / T);
                // The remainder keeps its sign, so ticks in opposite directions cancel across
                // messages.
                a.accumulator %= T;
            }
            break;
        }
        case k_typeContinuous7bit:
        case k_typeContinuous14bit: {
            const float range = hi - lo;
            const int32_t position =
                range != 0.0f
                    ? static_cast<int32_t>(std::floor((x - lo) / range * static_cast<float>(k_positionRange) + 0.5f))
                    : 0;
            int32_t newPosition;
            if (m == k_assignFine) {
                // Fine mode keeps bits 7-13 and replaces the low 7 with the value, so it moves
                // within one coarse step.
                newPosition = (position & 0x3f80) | value;
            } else {
                const int32_t keep = a.controllerType == k_typeContinuous7bit ? 0 : 127;
                // 7-bit controllers replace the whole position. 14-bit ones keep the low 7 bits
                // written by the LSB controller. Value 63 gives 8064, half the range.
                newPosition = (position & keep) | (value * 128);
            }
            v2 = static_cast<float>(newPosition) * range / static_cast<float>(k_positionRange) + lo;
            // Value 127 gives 16256, past k_positionRange, so the top of the controller lands on
            // hi instead of beyond it.
            if (v2 > hi) v2 = hi;
            break;
        }
        default: continue;
        }

        if (m == k_assignInteger) {
            // Integer mode rounds the change, not the value, so a parameter at a fraction keeps
            // its fraction.
            v2 = x + std::floor(v2 - x + 0.5f);
        } else if (m == k_assignOctaves) {
            // Moves by whole octaves relative to the current value. For x=0 and v2=17,
            // floor(137/12)=11 and floor(120/12)=10, giving 12. A step that lands outside the
            // range leaves the value unchanged.
            v2 = (std::floor((v2 + 120.0f) / 12.0f) - std::floor((x + 120.0f) / 12.0f)) * 12.0f + x;
            if (v2 < lo || v2 > hi) v2 = x;
        } else if (m == k_assignSemitone && a.controllerType != k_typeEncoder127) {
            // Keeps the current octave block and sets the position within it from the controller.
            // For x=3, the base is 10*12-126 = -6. Value 0 adds 0.1 and value 127 adds 11.9,
            // giving -5.9 .. 5.9.
            v2 = std::floor((x + 126.0f) / 12.0f) * 12.0f - 126.0f + static_cast<float>(value * 118 / 127 + 1) * 0.1f;
            v2 = std::clamp(v2, lo, hi);
        }

        // A NaN would pass the clamp unchanged, so it is sent to lo first.
        if (std::isnan(v2)) v2 = lo;
        v2 = std::clamp(v2, lo, hi);
        // Unchanged values reach neither the parameter nor the host.
        if (v2 != x) {
            setParameter(P, v2, false);
            if (!notifyHost(k_hostParameterChanged, P)) QV_STD::debugPrint("No Host-Callback!");
        }
    }
    // The single unlock pairs with the tryLockForAudio above; every path through the loop uses
    // continue, never an early return.
    map->unlock();
}

// The caller's name buffer must hold 64 bytes, because applyMidiProgram copies up to that size.
bool QV_AudioMan::setMidiProgram(int32_t program, char* name) { return applyMidiProgram(currentBank, program, name); }

void QV_AudioMan::queueMidiProgram(int32_t program)
{
    std::atomic_ref<float>(midiActivity).store(1.0f, std::memory_order_relaxed);
    const int32_t bank = std::clamp(currentBank, 0, 127);
    // Bank and program are packed into one atomic value so they are always read as a pair. For
    // example, bank 2, program 5 gives 261, and 261/128=2, 261%128=5 on decode. Clamping keeps the
    // value non-negative, away from the empty marker -1.
    queuedMidiProgram.store(bank * 128 + std::clamp(program, 0, 127), std::memory_order_release);
}

void QV_AudioMan::applyQueuedMidiProgram()
{
    // Taking the value and resetting it in one step applies each queued program once. Programs
    // queued between two ticks leave only the last one.
    const int32_t queued = queuedMidiProgram.exchange(-1, std::memory_order_acquire);
    if (queued < 0) return;
    char name[64] = {};
    {
        // The program list is swapped and filled under the process-wide lock
        // by other threads; the timer reads it, and the program's chunk,
        // under the same lock (the audio thread only ever tries that lock).
        std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
        if (!QV_AudioMan::applyMidiProgram(queued / 128, queued % 128, name)) return;
    }
    // Only a found program updates the shown name and tells the host.
    QV_STD::copyText(midiProgramName, sizeof(midiProgramName), name);
    QV_AudioMan::callHost(k_hostProgramChanged, 1);
}

bool QV_AudioMan::applyMidiProgram(int32_t bank, int32_t program, char* name)
{
    // The record first: a caller holding the process-wide lock sees no log
    // line of this change before it lets go.
    QV_InstanceRec* rec = QV_AudioMan::getInstanceRec(); // also on the timer thread: this class's own
    QV_STD::debugPrint("QV_AudioMan::setMidiProgram( int inProgram, char* outText )");
    // The counter is held across the list walk, so createMidiPrograms does not free the list while
    // it is being read.
    g_runningProgramChanges.fetch_add(1);
    std::atomic_ref<float>(midiActivity).store(1.0f, std::memory_order_relaxed);
    bool found = false;
    if (rec) {
        for (QV_MidiProgram* p : rec->midiPrograms) {
            // The first entry with this bank and program wins; a program with no chunk still
            // counts as found.
            if (p && p->bank == bank && p->program == program) {
                if (name) QV_STD::copyText(name, 64, p->name);
                if (parameterInterface && p->chunk) parameterInterface->setParameterChunk(p->chunk);
                found = true;
                break;
            }
        }
    }
    g_runningProgramChanges.fetch_sub(1);
    return found;
}

void QV_AudioMan::createMidiPrograms()
{
    QV_STD::debugPrint("void QV_AudioMan::createMidiPrograms()");
    int32_t size = 0;
    std::string kept;
    // Loading each preset in createMidiBank changes this instance's state, so the state is saved
    // here and restored at the end.
    if (const char* state = getStateInfo(&size, 0, nullptr); state && size > 0)
        kept.assign(state, static_cast<size_t>(size));

    if (QV_InstanceRec* rec = getInstanceRec()) {
        std::vector<QV_MidiProgram*> list;
        const QV_Path folder(k_programFolder);
        if (filesystem && filesystem->exists(folder)) {
            const std::vector<QV_Path> entries = filesystem->listDirectory(folder);
            // All entries are kept, files included. writeBankCache later skips the files.
            rec->bankFolders.assign(entries.begin(), entries.end());
            // The cache file sits in this folder. If it is the only entry, nothing is scanned.
            // Files in the top folder form bank 0, and each subfolder becomes bank 1, 2, … in
            // listing order.
            const bool single = entries.size() == 1 && !filesystem->isDirectory(entries[0]);
            if (!entries.empty() && !single) {
                createMidiBank(entries, 0, list);
                int32_t bank = 1;
                for (const QV_Path& entry : entries)
                    if (filesystem->isDirectory(entry)) createMidiBank(filesystem->listDirectory(entry), bank++, list);
            }
        }
        // A program change may be reading the old list: wait until none runs.
        while (g_runningProgramChanges.load() != 0) std::this_thread::yield();
        std::vector<QV_MidiProgram*> old;
        // The old list is taken out before the new one goes in; the record is never left pointing
        // at freed programs.
        old.swap(rec->midiPrograms);
        rec->midiPrograms.swap(list);
        for (QV_MidiProgram* p : old) {
            if (!p) continue;
            // Chunks come from QV_MALLOC and are released with QV_FREE; the program object itself
            // was made with new.
            if (p->chunk) QV_FREE(p->chunk);
            delete p;
        }
    }

    if (!kept.empty()) setStateInfo(kept.data(), static_cast<int32_t>(kept.size()), 1);
}

void QV_AudioMan::createMidiBank(const std::vector<QV_Path>& entries, int32_t bank, std::vector<QV_MidiProgram*>& list)
{
    QV_STD::debugPrint("void QV_AudioMan::createMidiBank()");
    QV_ASSERT_MSG(filesystem, "Plugin must call createFilesystem() in it's constructor!");
    if (!filesystem) return;
    int32_t k = 0;
    for (const QV_Path& entry : entries) {
        if (filesystem->isDirectory(entry)) continue;
        // Only .h2p and .fxp files are read; others, such as the bank cache, take no program
        // number.
        if (!extensionIs(entry, "h2p") && !extensionIs(entry, "fxp")) continue;
        // Another edition's preset is no program of this one.
        bool refused = false;
        loadPreset(entry, &refused);
        if (refused) {
            // A refused preset still uses up its number, so program numbers follow the files'
            // order in the folder.
            ++k;
            continue;
        }

        const char* full = entry.c_str('\\');
        const char* leaf = std::strrchr(full, '\\');
        leaf = leaf ? leaf + 1 : full;
        char name[256];
        // Names look like "1:3 leaf.fxp". The extension is removed from the local copy after the
        // preset gets its name.
        QV_STD::Snprintf(name, sizeof(name), "%d:%d %s", bank, k, leaf);
        setPresetName(name);
        QV_STD::removeExtension(name, k_presetExtensions);

        int32_t chunkSize = 0;
        // The chunk shares the state texts' buffer: written and copied in turn with them.
        std::lock_guard<std::recursive_mutex> hold(stateLock);
        void* chunk = parameterInterface ? parameterInterface->getParameterChunk(&chunkSize) : nullptr;
        // A preset whose chunk is empty is not added but still takes its number.
        if (chunk && chunkSize > 0) {
            auto* program = new QV_MidiProgram();
            program->path = entry;
            QV_STD::copyText(program->name, sizeof(program->name), name);
            program->bank = bank;
            program->program = k;
            // The list owns this 16-byte-aligned copy until createMidiPrograms frees it on the
            // next rebuild.
            program->chunk = QV_MALLOC(static_cast<size_t>(chunkSize), 16);
            std::memcpy(program->chunk, chunk, static_cast<size_t>(chunkSize));
            program->chunkSize = chunkSize;
            list.push_back(program);
        }
        ++k;
    }
}
