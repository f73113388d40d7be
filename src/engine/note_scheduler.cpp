/*
 * Implements the scheduler over two fixed pools of doubly linked nodes: an event list of 64 queued
 * note-ons and note-offs, and a note list of 128 notes. In the note list, freed nodes gather at
 * the head, where each new note takes its node, and the newest note sits at the tail. putEvent
 * fills a free event node; for a note-off with no free node, it cancels or overwrites a queued
 * note-on instead. getNextEvent hands out the earliest due event through the single output node
 * and picks its voice slot. Event nodes it hands out are marked with voice slot 0 and become free
 * only at the next putEvent.
 */
#include "engine/note_scheduler.h"

#include <algorithm>

#include "core/QV_STD.h"

namespace {

// Finds the tail of a list by walking from its head; a list longer than
// maxSteps can only be circular, so it is cut there.
note_node* findTail(note_node* head, int32_t maxSteps, const char* circularText)
{
    // An empty list has no tail and nothing to cut.
    if (head == nullptr) return nullptr;
    note_node* node = head;
    int32_t steps = 1;
    while (node->next != nullptr) {
        // steps counts the nodes seen so far, so with maxSteps 64 the 64th node loses its
        // successor and becomes the tail.
        if (steps >= maxSteps) {
            QV_STD::debugPrint(circularText);
            node->next = nullptr;
            break;
        }
        node = node->next;
        ++steps;
    }
    return node;
}

bool validKey(int32_t note) { return note >= 0 && note < note_scheduler::kKeys; }

void incrementCount(uint8_t& count)
{
    // Key counts saturate at 255 instead of wrapping in the uint8_t.
    if (count < 255) ++count;
}

void decrementCount(uint8_t& count)
{
    // Stops at 0, so a note-off without a matching note-on leaves the count at 0.
    if (count > 0) --count;
}

} // namespace

// Both pools are allocated once and chained in table order, so node i starts between nodes i-1 and
// i+1; output is never linked into a list.
note_scheduler::note_scheduler()
{
    for (int32_t i = 0; i < kNoteNodes; ++i) noteNodes[i] = new note_node;
    for (int32_t i = 0; i < kNoteNodes; ++i) {
        noteNodes[i]->prev = i > 0 ? noteNodes[i - 1] : nullptr;
        noteNodes[i]->next = i + 1 < kNoteNodes ? noteNodes[i + 1] : nullptr;
    }
    noteHead = noteNodes[0];
    noteTail = noteNodes[kNoteNodes - 1];

    for (int32_t i = 0; i < kEventNodes; ++i) eventNodes[i] = new note_node;
    for (int32_t i = 0; i < kEventNodes; ++i) {
        eventNodes[i]->prev = i > 0 ? eventNodes[i - 1] : nullptr;
        eventNodes[i]->next = i + 1 < kEventNodes ? eventNodes[i + 1] : nullptr;
    }
    eventHead = eventNodes[0];
    eventTail = eventNodes[kEventNodes - 1];

    output = new note_node;
    reset();
}

note_scheduler::~note_scheduler()
{
    // The tables reach every node even when a list was cut.
    for (note_node* node : noteNodes) delete node;
    for (note_node* node : eventNodes) delete node;
    delete output;
}

void note_scheduler::reset()
{
    // Stamps of 0 rank first when a free slot is picked, as slots released longest ago.
    releaseCounter = 0;
    timeOffset = 0;
    for (int32_t s = 0; s < kMaxSlots; ++s) {
        releaseStamp[s] = 0;
        slotBusy[s] = 0;
        pendingNoteOff[s] = -1;
    }
    // Only node contents are cleared; both lists keep their order and links.
    for (note_node* node : noteNodes) node->makeFree();
    for (note_node* node : eventNodes) node->makeFree();
    output->makeFree();

    // Re-terminating both ends and walking to the tails again cuts a list that became circular
    // after its 64th (events) or 128th (notes) node.
    eventHead->prev = nullptr;
    eventTail->next = nullptr;
    noteHead->prev = nullptr;
    noteTail->next = nullptr;
    eventTail = findTail(eventHead, kEventNodes, "circular queue - tweak for thread safety");
    noteTail = findTail(noteHead, kNoteNodes, "circular, again! -");

    sustainState = 0;
    for (int32_t k = 0; k < kKeys; ++k) {
        dispatchedKeyCount[k] = 0;
        dispatchedVelocity[k] = 0;
        queuedKeyCount[k] = 0;
    }
}

void note_scheduler::setSlots(int32_t newSlotCount, int32_t newRestoreFlag)
{
    slotCount = newSlotCount;
    restoreFlag = newRestoreFlag;
}

// Any non-zero value holds (1); zero gives 2, which getNextEvent turns into 0 once every pending
// note-off is out.
void note_scheduler::setSustain(int32_t value) { sustainState = value != 0 ? 1 : 2; }

// ---------------------------------------------------------------------------
// Note-list helpers
// ---------------------------------------------------------------------------
void note_scheduler::unlinkNote(note_node* node)
{
    // A node without predecessor is the head, so the head moves to its successor; the tail is
    // handled the same way below.
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        noteHead = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        noteTail = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
}

// before must be in the note list and node unlinked; inserting before the head makes node the new
// head.
void note_scheduler::insertNoteBefore(note_node* node, note_node* before)
{
    node->next = before;
    node->prev = before->prev;
    if (before->prev != nullptr)
        before->prev->next = node;
    else
        noteHead = node;
    before->prev = node;
}

void note_scheduler::insertNoteAfterTail(note_node* node)
{
    node->prev = noteTail;
    node->next = nullptr;
    noteTail->next = node;
    noteTail = node;
}

// ---------------------------------------------------------------------------
// Intake
// ---------------------------------------------------------------------------
void note_scheduler::putEvent(int32_t note, int32_t velocity, int32_t timeStamp)
{
    // getNextEvent zeroes lastTimeSlice, so the order check holds only within one slice; an
    // earlier stamp is logged and still queued.
    if (timeStamp < static_cast<int32_t>(lastTimeSlice))
        QV_STD::debugPrint("note_scheduler::putEvent lastTimeSlice %d > inTimeStamp %d",
                           static_cast<int32_t>(lastTimeSlice), timeStamp);
    lastTimeSlice = static_cast<uint32_t>(timeStamp);

    // Key tables are indexed by the note: a key outside MIDI's range would
    // write past them.
    if (!validKey(note)) {
        QV_STD::debugPrint("note_scheduler::putEvent note %d out of range\n", note);
        return;
    }

    // Events handed out since the last call are recycled here.
    note_node* freeNode = nullptr;
    // A node marked 0 was handed out by getNextEvent and is freed here; freeNode ends as the free
    // node with the highest table index.
    for (note_node* node : eventNodes) {
        if (node->voiceSlot == 0) node->makeFree();
        if (node->isFree()) freeNode = node;
    }

    const int32_t effectiveTime = timeStamp + timeOffset;

    // A note-on is counted even when all 64 event nodes are taken, in which case it is not queued.
    if (velocity != 0) {
        incrementCount(queuedKeyCount[note]);
        if (freeNode != nullptr) {
            freeNode->note = note;
            freeNode->velocity = velocity;
            freeNode->timeStamp = effectiveTime;
            freeNode->voiceSlot = -1;
        }
        return;
    }

    decrementCount(queuedKeyCount[note]);

    int32_t noteListCount = 0;
    note_node* waiting = nullptr;
    // Counts this key's notes in the note list and keeps the one nearest the head that waits
    // without a slot.
    for (note_node* node = noteHead; node != nullptr; node = node->next) {
        if (node->note != note) continue;
        ++noteListCount;
        if (waiting == nullptr && node->voiceSlot < 0) waiting = node;
    }

    int32_t queuedOns = 0;
    int32_t queuedOffs = 1; // this note-off
    note_node* latestOn = nullptr;
    // Only queued events of this key at or before this note-off count; on equal stamps the latest
    // note-on is the one further from the head.
    for (note_node* node = eventHead; node != nullptr; node = node->next) {
        if (node->note != note || node->timeStamp > effectiveTime) continue;
        if (node->velocity != 0) {
            ++queuedOns;
            if (latestOn == nullptr || node->timeStamp >= latestOn->timeStamp) latestOn = node;
        } else {
            ++queuedOffs;
        }
    }

    // A note whose note-on is still queued is never shorter than the minimum.
    int32_t offTime = effectiveTime;
    // Example: a queued note-on at frame 10 and this note-off at 50 give max(50, 10 + 128) = 138.
    if (latestOn != nullptr) offTime = std::max(effectiveTime, latestOn->timeStamp + kMinNoteFrames);

    if (waiting != nullptr) {
        // A note that lost its slot ends before it regains one.
        waiting->makeFree();
        // At the head, the freed node is the next one getNextEvent takes for a note-on.
        if (waiting != noteHead) {
            unlinkNote(waiting);
            insertNoteBefore(waiting, noteHead);
        }
        // No note-off is queued for the waiting note, so its key count drops here.
        decrementCount(dispatchedKeyCount[note]);
        return;
    }

    // Example: one playing note and no queued events give 1 + 0 < 1, false, so the note-off is
    // queued; with another note-off already queued, 1 + 0 < 2 drops this one.
    if (noteListCount + queuedOns < queuedOffs || (noteListCount == 0 && queuedOns == 0))
        return; // nothing of this key is playing or queued

    if (freeNode != nullptr) {
        freeNode->note = note;
        freeNode->velocity = 0;
        freeNode->timeStamp = offTime;
        freeNode->voiceSlot = -1;
        return;
    }
    // With no free node, a queued note-on of this key is cancelled instead.
    if (latestOn != nullptr) {
        latestOn->makeFree(); // the queued note simply never plays
        return;
    }
    // Last resort: the queued note-on nearest the head, of any key, is overwritten with this
    // note-off and never plays.
    for (note_node* node = eventHead; node != nullptr; node = node->next) {
        if (!node->isFree() && node->velocity != 0) {
            node->note = note;
            node->velocity = 0;
            node->timeStamp = offTime;
            node->voiceSlot = -1;
            return;
        }
    }
    // Every event node holds a queued note-off, so this one is lost.
    QV_STD::debugPrint("You have to play slower for me!");
}

// ---------------------------------------------------------------------------
// Hand-out
// ---------------------------------------------------------------------------
note_node* note_scheduler::getNextEvent(int32_t sliceLength)
{
    // Loops until it has an event to return; note-offs held by the pedal and those of notes
    // without a slot are consumed without returning.
    for (;;) {
        // output is shared by every call, so the caller reads it before calling again.
        output->makeFree();
        lastTimeSlice = 0;

        // After the pedal is released, the held note-offs come out one per call, stamped -1,
        // before any queued event.
        if (sustainState == 2) {
            for (int32_t s = 0; s < slotCount && s < kMaxSlots; ++s) {
                if (pendingNoteOff[s] >= 0) {
                    output->note = pendingNoteOff[s];
                    output->velocity = 0;
                    output->timeStamp = -1;
                    output->voiceSlot = s;
                    pendingNoteOff[s] = -1;
                    return output;
                }
            }
            sustainState = 0;
        }

        note_node* due = nullptr;
        bool circular = false;
        int32_t steps = 0;
        // A strictly earlier stamp replaces the pick, so on equal stamps the node nearest the tail
        // wins.
        for (note_node* node = eventTail; node != nullptr; node = node->prev) {
            if (++steps > kEventNodes) {
                QV_STD::debugPrint("circular, this is circular!\n");
                circular = true;
                break;
            }
            if (node->note < 0 || node->voiceSlot == 0 || node->timeStamp >= sliceLength) continue;
            if (due == nullptr || node->timeStamp < due->timeStamp) due = node;
        }
        // More than 64 steps means the event list loops; reset drops every queued event and this
        // call reports nothing due.
        if (circular) {
            reset();
            due = nullptr;
        }

        // Example: with sliceLength 512, an event at 700 becomes 188 and is due next slice.
        if (due == nullptr) {
            for (note_node* node : eventNodes)
                if (node->timeStamp >= 0) node->timeStamp -= sliceLength;
            timeOffset = std::max(0, timeOffset - sliceLength);
            output->makeFree();
            return output;
        }

        // Handed out; putEvent frees it on its next call.
        due->voiceSlot = 0;
        const int32_t note = due->note;

        if (due->velocity != 0) {
            incrementCount(dispatchedKeyCount[note]);
            dispatchedVelocity[note] = static_cast<uint8_t>(due->velocity);

            // The slot-count-th most recent note.
            note_node* candidate = noteTail;
            // With 4 slots, the candidate is the fourth newest node; a shorter list stops at the
            // head.
            for (int32_t i = 0; i < slotCount - 1; ++i) {
                if (candidate->prev == nullptr) {
                    QV_STD::debugPrint("myNoteEvent->prev was NULL!\n");
                    break;
                }
                candidate = candidate->prev;
            }

            int32_t slot = -1;
            // A candidate holding a slot gives it up to the new note; restoreFlag decides whether
            // it waits to regain it or is freed.
            if (candidate->voiceSlot >= 0) {
                slot = candidate->voiceSlot; // steal the oldest of the recent notes
                if (restoreFlag != 0)
                    candidate->voiceSlot = -1; // waits to get its slot back
                else
                    candidate->makeFree();
                // After this, slots stamped later than the counter are passed over below until as
                // many releases are counted again.
                releaseCounter = 0;
            } else {
                int32_t bestStamp = 0;
                const int32_t slots = std::min(slotCount, kMaxSlots);
                // The lowest stamp among slots not busy and stamped no later than releaseCounter
                // wins; <= gives ties to the higher slot. Example: stamps 3, 1, 1 with counter 3
                // pick slot 2.
                for (int32_t s = 0; s < slots; ++s) {
                    if (slotBusy[s] != 0 || releaseStamp[s] > releaseCounter) continue;
                    if (slot < 0 || releaseStamp[s] <= bestStamp) {
                        slot = s;
                        bestStamp = releaseStamp[s];
                    }
                }
                if (slot < 0) slot = 0;
            }
            releaseStamp[slot] = 0;
            slotBusy[slot] = 1;
            pendingNoteOff[slot] = -1;

            // The head node becomes the newest note at the tail; in a one-node list it stays where
            // it is.
            note_node* fresh = noteHead;
            if (fresh->next == nullptr) {
                QV_STD::debugPrint("Queue Fault, firstMemory == NULL\n");
            } else {
                noteHead = fresh->next;
                noteHead->prev = nullptr;
                fresh->next = nullptr;
            }
            if (fresh == noteTail)
                QV_STD::debugPrint("self referencing insert_after...\n");
            else
                insertNoteAfterTail(fresh);
            fresh->note = note;
            fresh->velocity = due->velocity;
            fresh->timeStamp = due->timeStamp;
            fresh->voiceSlot = slot;

            output->note = note;
            output->velocity = due->velocity;
            output->timeStamp = due->timeStamp;
            output->voiceSlot = slot;
            return output;
        }

        // Note-off.
        decrementCount(dispatchedKeyCount[note]);
        dispatchedVelocity[note] = 0;

        note_node* found = nullptr;
        // The first match from the head is this key's oldest note.
        for (note_node* node = noteHead; node != nullptr; node = node->next) {
            if (node->note == note) {
                found = node;
                break;
            }
        }
        // A note-off with no note of its key is consumed and the next due event is tried.
        if (found == nullptr) continue;

        if (found->voiceSlot < 0) {
            // A waiting note ends silently; its node joins the free ones.
            if (found != noteHead) {
                unlinkNote(found);
                // Inserted before the first node without a slot, it stays behind the notes at the
                // head that still hold slots.
                note_node* firstWithoutSlot = noteHead;
                while (firstWithoutSlot != nullptr && firstWithoutSlot->voiceSlot >= 0)
                    firstWithoutSlot = firstWithoutSlot->next;
                insertNoteBefore(found, firstWithoutSlot != nullptr ? firstWithoutSlot : noteHead);
            }
            found->makeFree();
            continue;
        }

        const int32_t slot = found->voiceSlot;
        output->note = note;
        output->velocity = 0;
        output->voiceSlot = slot;
        // Moved to the head, the ended note's node is the next one taken for a note-on.
        if (found == noteHead) {
            QV_STD::debugPrint("self referencing insert_before...\n");
        } else {
            unlinkNote(found);
            insertNoteBefore(found, noteHead);
        }
        found->makeFree();

        // The newest note without a slot takes over the freed slot, and output becomes its
        // note-on, so no release is counted.
        if (restoreFlag != 0) {
            note_node* back = noteTail;
            while (back != nullptr && back->voiceSlot >= 0) back = back->prev;
            // A free node also lacks a slot; note >= 0 tells a waiting note from it.
            if (back != nullptr && back->note >= 0) {
                output->note = back->note;
                output->velocity = back->velocity;
                back->voiceSlot = slot;
            }
        }

        // Only a true note-off releases the slot: the rising counter stamps it, so later releases
        // rank after this one.
        if (output->velocity == 0) {
            ++releaseCounter;
            slotBusy[slot] = 0;
            releaseStamp[slot] = releaseCounter;
            if (sustainState == 1) {
                // Held by the pedal until it is released.
                pendingNoteOff[slot] = output->note;
                // A later held note-off on the same slot replaces this one.
                continue;
            }
        }
        // Restored note-ons and note-offs both carry the due event's stamp.
        output->timeStamp = due->timeStamp;
        return output;
    }
}
