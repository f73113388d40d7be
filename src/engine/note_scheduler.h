// Note scheduler: sits between a voice circuit's note input and its voices.
// It queues note-ons and note-offs with their frame time stamps, hands them
// out in time order one render slice at a time, and picks the voice slot each
// note plays on (a free slot released longest ago, or the oldest of the most
// recent notes when all slots are taken). With the restore flag set, a note
// that lost its slot gets it back when the newer note ends (last-note
// priority). It also holds note-offs back while the sustain pedal is down and
// counts the keys handed out, which the circuit reads to find held keys.
//
// All nodes exist from construction and are recycled: nothing allocates after
// the constructor. Not locked: used only from the rendering audio thread.
#pragma once

#include <cstdint>

// One queued event or one note in the note list. A free node holds
// note -1, velocity 0, time stamp -1, voice slot -1.
struct note_node
{
    int32_t note = -1;      // -1: free
    int32_t velocity = 0;   // 0: note-off
    int32_t timeStamp = -1; // frames from the start of the current slice, -1 none
    int32_t voiceSlot = -1; // -1 none; in the event list: -1 queued, 0 handed out
    note_node* next = nullptr;
    note_node* prev = nullptr;

    void makeFree()
    {
        note = -1;
        velocity = 0;
        timeStamp = -1;
        voiceSlot = -1;
    }
    bool isFree() const { return note < 0; }
};

class note_scheduler
{
public:
    static constexpr int32_t kMaxSlots = 24;
    static constexpr int32_t kNoteNodes = 128;
    static constexpr int32_t kEventNodes = 64;
    static constexpr int32_t kKeys = 128;
    // A note whose note-on is still queued lasts at least this many frames.
    static constexpr int32_t kMinNoteFrames = 128;

    note_scheduler();
    ~note_scheduler();
    note_scheduler(const note_scheduler&) = delete;
    note_scheduler& operator=(const note_scheduler&) = delete;

    void reset();
    // The caller keeps the slot count within 1..24 and follows with reset().
    void setSlots(int32_t slotCount, int32_t restoreFlag);
    // Velocity 0 is a note-off. Time stamp in frames from the slice start.
    void putEvent(int32_t note, int32_t velocity, int32_t timeStamp);
    // The output node with the next due event and its voice slot, or with
    // note -1 when nothing more is due within sliceLength frames. The call
    // that returns note -1 ages the remaining queued events by the slice.
    note_node* getNextEvent(int32_t sliceLength);
    // Non-zero holds, zero releases (pending note-offs then come out one by one).
    void setSustain(int32_t value);

    // Fields (read directly by the voice circuit).
    int32_t slotCount = kMaxSlots;
    int32_t restoreFlag = 0;
    note_node* noteHead = nullptr;
    note_node* noteTail = nullptr;
    note_node* eventHead = nullptr;
    note_node* eventTail = nullptr;
    note_node* noteNodes[kNoteNodes] = {};
    note_node* eventNodes[kEventNodes] = {};
    note_node* output = nullptr;
    int32_t releaseCounter = 0;
    int32_t releaseStamp[kMaxSlots] = {};
    int32_t slotBusy[kMaxSlots] = {};
    int32_t timeOffset = 0; // frames added to every put time stamp, never negative
    int32_t pendingNoteOff[kMaxSlots] = {};
    int32_t sustainState = 0;               // 0 off, 1 held, 2 just released
    uint8_t dispatchedKeyCount[kKeys] = {}; // note-ons minus note-offs handed out
    uint8_t dispatchedVelocity[kKeys] = {}; // last note-on velocity handed out, 0 after its note-off
    uint8_t queuedKeyCount[kKeys] = {};     // note-ons accepted by putEvent
    uint32_t lastTimeSlice = 0;

private:
    // Note-list helpers.
    void unlinkNote(note_node* node);
    void insertNoteBefore(note_node* node, note_node* before);
    void insertNoteAfterTail(note_node* node);
};
