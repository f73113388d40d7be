// The note scheduler: slot choice and stealing, last-note priority with the
// restore flag, minimum note length, sustain, time ordering and offsets, the
// bounded event queue and damaged lists.
#include <gtest/gtest.h>

#include <vector>

#include "core/QV_STD.h"
#include "engine/note_scheduler.h"

namespace {

struct Ev
{
    int note;
    int velocity;
    int time;
    int slot;
    bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ev& e)
{
    return os << "{" << e.note << "," << e.velocity << "," << e.time << "," << e.slot << "}";
}

// Hands out everything due in one slice, as the renderer does.
std::vector<Ev> drain(note_scheduler& s, int slice = 64)
{
    std::vector<Ev> out;
    for (int guard = 0; guard < 1000; ++guard) {
        const note_node* n = s.getNextEvent(slice);
        if (n->note < 0) return out;
        out.push_back({n->note, n->velocity, n->timeStamp, n->voiceSlot});
    }
    ADD_FAILURE() << "getNextEvent never returned note -1";
    return out;
}

void configure(note_scheduler& s, int slots, int restore)
{
    s.setSlots(slots, restore);
    s.reset();
}

TEST(NoteScheduler, FreshSchedulerHasNothingDue)
{
    note_scheduler s;
    EXPECT_EQ(s.slotCount, 24);
    EXPECT_EQ(s.restoreFlag, 0);
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(s.noteTail->next, nullptr);
    EXPECT_EQ(s.eventTail->next, nullptr);
}

TEST(NoteScheduler, FreeSlotsHighestFirstThenOldestRecentNoteIsStolen)
{
    note_scheduler s;
    configure(s, 4, 0);
    for (int i = 0; i < 5; ++i) s.putEvent(60 + i, 100, i);
    EXPECT_EQ(drain(s),
              (std::vector<Ev>{{60, 100, 0, 3}, {61, 100, 1, 2}, {62, 100, 2, 1}, {63, 100, 3, 0}, {64, 100, 4, 3}}));
    // The stolen note was freed: its note-off has nothing left to end.
    s.putEvent(60, 0, 0);
    EXPECT_TRUE(drain(s).empty());
    // The others end on their own slots.
    s.putEvent(62, 0, 0);
    s.putEvent(64, 0, 1);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{62, 0, 0, 1}, {64, 0, 1, 3}}));
}

TEST(NoteScheduler, FreeSlotReleasedLongestAgoIsReused)
{
    note_scheduler s;
    configure(s, 4, 0);
    for (int i = 0; i < 4; ++i) s.putEvent(60 + i, 90, 0);
    drain(s);              // slots 3, 2, 1, 0
    s.putEvent(62, 0, 0);  // slot 1 released first
    s.putEvent(61, 0, 10); // then slot 2
    drain(s);
    s.putEvent(70, 80, 0);
    s.putEvent(71, 80, 1);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{70, 80, 0, 1}, {71, 80, 1, 2}}));
}

TEST(NoteScheduler, RestoreFlagGivesTheVoiceBackToTheHeldKey)
{
    note_scheduler s;
    configure(s, 1, 1);
    s.putEvent(60, 100, 0);
    s.putEvent(62, 90, 5);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 100, 0, 0}, {62, 90, 5, 0}}));
    s.putEvent(62, 0, 3);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 100, 3, 0}}));
    s.putEvent(60, 0, 7);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 0, 7, 0}}));
    EXPECT_EQ(s.dispatchedKeyCount[60], 0);
    EXPECT_EQ(s.dispatchedKeyCount[62], 0);
}

TEST(NoteScheduler, ReleasingAWaitingKeyMeansItIsNotRestored)
{
    note_scheduler s;
    configure(s, 1, 1);
    s.putEvent(60, 100, 0);
    s.putEvent(62, 90, 1);
    drain(s);
    s.putEvent(60, 0, 0); // 60 is waiting: it ends silently
    EXPECT_TRUE(drain(s).empty());
    s.putEvent(62, 0, 0);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{62, 0, 0, 0}}));
    EXPECT_TRUE(drain(s).empty());
}

TEST(NoteScheduler, QueuedNoteLastsAtLeast128Frames)
{
    note_scheduler s;
    s.putEvent(60, 100, 5);
    s.putEvent(60, 0, 15); // off at 5 + 128 = 133
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 100, 5, 23}}));
    EXPECT_TRUE(drain(s).empty());                          // 69 left
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 0, 5, 23}})); // 133 - 128
}

TEST(NoteScheduler, LateNoteOffKeepsItsOwnTime)
{
    note_scheduler s;
    s.putEvent(60, 100, 0);
    s.putEvent(60, 0, 200); // already past the minimum length
    EXPECT_EQ(drain(s).size(), 1u);
    EXPECT_TRUE(drain(s).empty());
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 0, 8, 23}})); // 200 - 3 * 64
}

TEST(NoteScheduler, EventsComeOutInTimeOrderTiesNearerTheTailFirst)
{
    note_scheduler s;
    s.putEvent(62, 70, 10);
    s.putEvent(60, 70, 3);
    s.putEvent(64, 70, 3);  // same time as 60; 60 sits nearer the tail
    s.putEvent(66, 70, 80); // beyond the slice
    const auto out = drain(s);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].note, 60);
    EXPECT_EQ(out[1].note, 64);
    EXPECT_EQ(out[2].note, 62);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{66, 70, 16, 20}}));
}

TEST(NoteScheduler, TimeOffsetDelaysEventsAndWearsOff)
{
    note_scheduler s;
    s.timeOffset = 8;
    s.putEvent(60, 100, 60); // 68: not in this slice
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(s.timeOffset, 0);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 100, 4, 23}}));
    // A short slice keeps part of the offset.
    s.timeOffset = 8;
    drain(s, 5);
    EXPECT_EQ(s.timeOffset, 3);
}

TEST(NoteScheduler, SustainHoldsNoteOffsUntilReleased)
{
    note_scheduler s;
    configure(s, 3, 0);
    s.putEvent(60, 100, 0);
    s.putEvent(64, 100, 0);
    s.putEvent(67, 100, 0);
    drain(s); // slots 2, 1, 0
    s.setSustain(127);
    s.putEvent(60, 0, 1);
    s.putEvent(64, 0, 2);
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(s.dispatchedKeyCount[60], 0);
    // A new note may take a held slot; its held note-off is then dropped.
    s.putEvent(72, 100, 0);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{72, 100, 0, 2}}));
    s.setSustain(0);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{64, 0, -1, 1}}));
    EXPECT_EQ(s.sustainState, 0);
    // Note-offs pass straight through again.
    s.putEvent(67, 0, 9);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{67, 0, 9, 0}}));
}

TEST(NoteScheduler, SustainReleaseHandsOutPendingOffsOneByOne)
{
    note_scheduler s;
    configure(s, 2, 0);
    s.putEvent(60, 100, 0);
    s.putEvent(61, 100, 0);
    drain(s); // slots 1, 0
    s.setSustain(1);
    s.putEvent(60, 0, 0);
    s.putEvent(61, 0, 0);
    drain(s);
    s.setSustain(0);
    const note_node* first = s.getNextEvent(64);
    EXPECT_EQ(first->note, 61);
    EXPECT_EQ(first->voiceSlot, 0);
    EXPECT_EQ(first->timeStamp, -1);
    const note_node* second = s.getNextEvent(64);
    EXPECT_EQ(second->note, 60);
    EXPECT_EQ(second->voiceSlot, 1);
    EXPECT_EQ(s.getNextEvent(64)->note, -1);
}

TEST(NoteScheduler, KeyTablesFollowHandedOutNotes)
{
    note_scheduler s;
    s.putEvent(60, 100, 0);
    EXPECT_EQ(s.queuedKeyCount[60], 1);
    EXPECT_EQ(s.dispatchedKeyCount[60], 0); // not handed out yet
    drain(s);
    EXPECT_EQ(s.dispatchedKeyCount[60], 1);
    EXPECT_EQ(s.dispatchedVelocity[60], 100);
    s.putEvent(60, 0, 0);
    EXPECT_EQ(s.queuedKeyCount[60], 0);
    drain(s);
    EXPECT_EQ(s.dispatchedKeyCount[60], 0);
    EXPECT_EQ(s.dispatchedVelocity[60], 0);
    // Counts never go below zero.
    s.putEvent(61, 0, 0);
    drain(s);
    EXPECT_EQ(s.dispatchedKeyCount[61], 0);
    EXPECT_EQ(s.queuedKeyCount[61], 0);
}

TEST(NoteScheduler, StrayAndDuplicateNoteOffsAreIgnored)
{
    note_scheduler s;
    s.putEvent(50, 0, 0); // never played
    EXPECT_TRUE(drain(s).empty());
    s.putEvent(60, 100, 0);
    drain(s);
    s.putEvent(60, 0, 1);
    s.putEvent(60, 0, 2); // second off of the same key
    EXPECT_EQ(drain(s), (std::vector<Ev>{{60, 0, 1, 23}}));
}

TEST(NoteScheduler, ResetForgetsEverything)
{
    note_scheduler s;
    s.putEvent(60, 100, 0);
    s.putEvent(61, 100, 100);
    drain(s);
    s.setSustain(1);
    s.timeOffset = 8;
    s.reset();
    EXPECT_EQ(s.dispatchedKeyCount[60], 0);
    EXPECT_EQ(s.queuedKeyCount[61], 0);
    EXPECT_EQ(s.sustainState, 0);
    EXPECT_EQ(s.timeOffset, 0);
    EXPECT_TRUE(drain(s).empty());
    EXPECT_TRUE(drain(s).empty());
    s.putEvent(60, 0, 0); // the sounding note is gone
    EXPECT_TRUE(drain(s).empty());
    s.putEvent(62, 100, 0);
    EXPECT_EQ(drain(s), (std::vector<Ev>{{62, 100, 0, 23}}));
}

TEST(NoteScheduler, EventQueueIsBoundedTo64)
{
    note_scheduler s;
    for (int k = 0; k < 65; ++k) s.putEvent(k, 100, 0);
    const auto out = drain(s);
    ASSERT_EQ(out.size(), 64u);
    for (const Ev& e : out) EXPECT_NE(e.note, 64); // the 65th was dropped
    EXPECT_EQ(s.dispatchedKeyCount[64], 0);
}

TEST(NoteScheduler, NoteOffIntoAFullQueueCancelsItsQueuedNoteOn)
{
    note_scheduler s;
    for (int k = 0; k < 64; ++k) s.putEvent(k, 100, 0);
    s.putEvent(10, 0, 0);
    const auto out = drain(s);
    EXPECT_EQ(out.size(), 63u);
    for (const Ev& e : out) EXPECT_NE(e.note, 10);
}

TEST(NoteScheduler, NoteOffIntoAFullQueueTakesAnotherKeysNoteOn)
{
    note_scheduler s;
    s.putEvent(100, 100, 0);
    drain(s);
    for (int k = 0; k < 64; ++k) s.putEvent(k, 100, 1);
    s.putEvent(100, 0, 0); // no free node, no queued note-on of 100
    const auto out = drain(s);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out[0], (Ev{100, 0, 0, 23}));
    for (size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i].velocity, 0);
}

TEST(NoteScheduler, KeysOutsideMidiRangeAreRejected)
{
    note_scheduler s;
    for (int key : {-1, 128, 100000}) {
        SCOPED_TRACE(key);
        s.putEvent(key, 100, 0);
        s.putEvent(key, 0, 1);
        EXPECT_TRUE(drain(s).empty());
    }
    s.putEvent(127, 100, 0);
    EXPECT_EQ(drain(s).size(), 1u);
}

TEST(NoteScheduler, CircularListsAreCutNotFollowedForever)
{
    note_scheduler s;
    // A loop in the note list is cut on reset.
    s.noteNodes[20]->next = s.noteNodes[10];
    s.reset();
    EXPECT_EQ(s.noteTail->next, nullptr);

    // A loop in the event list found while handing out resets the scheduler.
    note_scheduler t;
    t.putEvent(60, 100, 0);
    t.eventNodes[5]->prev = t.eventTail;
    EXPECT_EQ(t.getNextEvent(64)->note, -1);
}

} // namespace
