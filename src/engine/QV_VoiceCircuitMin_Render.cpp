// Voice allocation and rendering of the voice circuit: scheduler events
// become per-voice next-note entries, notes start, steal and release voices,
// pitches glide, the per-voice modulation sources are written, and each
// voice's module chain runs over its block range.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_VoiceCircuitMin.h"
#include "script/QVM_Machine.h"
#include "engine/QV_VoiceWorkers.h"
#include "engine/note_scheduler.h"
#include "module/QV_ModuleOwner.h"

namespace {

using VC = QV_VoiceCircuitMin;

// Poly release fade, used by releaseVoice for note-offs and hanging notes. beginVoice lowers the
// gate level by this step on each value and lowers the countdown by the block count. 111 blocks
// are 444 values, so the level has fallen by 444/448 when the countdown reaches zero and forces it
// to 0.
constexpr float kReleaseFade = 1.0f / 448.0f;
constexpr int32_t kReleaseCountdown = 111;
// Mono release fade, used in processMono. 127 blocks are 508 values, so the level has dropped by
// 508/512 before the countdown silences the voice.
constexpr float kMonoReleaseFade = 1.0f / 512.0f;
constexpr int32_t kMonoReleaseCountdown = 127;
// Steal fade. The level goes from 1 to 0 in 127 values, and gateAndPressure clamps it there. The
// 32-block countdown (128 values) then frees the stolen voice. The group countdown of 31 blocks
// (124 values) cuts it off with 3/127 of the level left.
constexpr float kStealFade = 1.0f / 127.0f;
constexpr int32_t kStealCountdown = 32;
constexpr int32_t kGroupStealCountdown = 31;
// Added to the event's block offset e and written into chunksTillNextEvent only after the chunk's
// decrement. The stolen voice's pending key and velocity stay in place for that later start.
constexpr int32_t kStealDelay = 31; // blocks a stolen voice's note waits
// Written into the scheduler's timeOffset before each drain of events in both map functions and in
// processMono.
constexpr int32_t kSchedulerOffset = 8;
// Lies outside 0..127, so hangingNoteDue and releaseHangingNote pass over a voice that holds it.
constexpr int32_t kNoKey = 150;

// Read only through driftOf, which masks the voice index with 31. Voice 33 therefore drifts like
// voice 1.
constexpr float kDrift[32] = {0.0f,     0.01f,    -0.01f,   0.03f,   -0.032f, 0.024f,   -0.022f,  0.008f,
                              -0.006f,  0.02f,    0.012f,   -0.012f, 0.032f,  -0.0322f, 0.0242f,  -0.0222f,
                              0.0082f,  -0.0062f, 0.018f,   0.015f,  -0.015f, 0.0318f,  -0.0325f, 0.0245f,
                              -0.0225f, 0.0185f,  -0.0165f, 0.013f,  0.0113f, -0.0154f, 0.0118f,  -0.0125f};

// The process-wide generator behind the Random source.

// Flags of one process call, handed to the event mapping as an int array.
enum CallFlag : int32_t {
    // Set by mapEventsMono in legato mode. processPoly then sends no voice event, and the voice
    // keeps its sounding velocity.
    f_legato,
    // Starts at 1 in processPoly. Legato mapping clears it when the reference voice has no pending
    // note or a note-off came earlier in the same call; without it, new notes start at their own
    // pitch.
    f_glideAllowed,
    f_firstNote,
    f_allReleased,
    // Set by a non-legato note-off in mapEventsMono. A later legato note-on in the same call then
    // loses its glide.
    f_noteOffSeen,
    f_mode,
    f_stack,
    f_current,
    // Counts note-ons seen by mapEventsMono during this call. A count of 1 lets a contEnv legato
    // note set f_legato.
    f_noteOns,
    f_count
};

// Only these three values take mapEventsPoly and the poly steal path in processPoly; every other
// mode goes through mapEventsMono.
bool isPolyModeValue(int32_t m) { return m == VC::k_modePoly || m == VC::k_modeUnison || m == VC::k_modePoly2; }
// Inclusive range: any mode value from k_modeRetrigger through k_modeDuo counts as mono.
bool isMonoModeValue(int32_t m) { return m >= VC::k_modeRetrigger && m <= VC::k_modeDuo; }

// Guards the 128-entry tuningTable and keyPressure lookups. A transposed key of 130 reads entry
// 127.
int32_t clampKey(int32_t k) { return std::clamp(k, 0, 127); }

// Pitch of a key on the circuit's pitch scale (12 added); voice v's drift is
// added when Drift is on (v < 0: none, as the mono renderer plays).
float keyPitch(const VC::Params& p, int32_t key, int32_t v)
{
    // Only the table lookup clamps the key; a plain key keeps its transposed value. Key 60 without
    // drift gives pitch 72.
    float pitch = p.tuningMode == 1 ? p.tuningTable[clampKey(key)] : static_cast<float>(key);
    if (p.drift && v >= 0) pitch += VC::driftOf(v);
    return pitch + 12.0f;
}

float stackValue(const VC::Params& p, int32_t stackIndex)
{
    // Spreads the stack evenly from 1 down to -1. With voicing 3, indices 0, 1 and 2 give 1, 0 and
    // -1. A voicing below 2 gives 1.
    if (p.voicing < 2) return 1.0f;
    return 1.0f - 2.0f * static_cast<float>(stackIndex) / static_cast<float>(p.voicing - 1);
}

void sendEvent(QV_ProcessBlock* pb, int32_t v, int32_t kind, float velocity, float pitch)
{
    // Does nothing without a process block or event head. The voice and kind are copied into
    // locals because sendVoiceEvent takes pointers.
    if (!pb || !pb->voiceEventHead) return;
    int32_t vv = v, k = kind;
    pb->voiceEventHead->sendVoiceEvent(&vv, &k, velocity, pitch);
}

// Fast fade of a sounding voice that another note takes over.
void stealFast(VC::Voice& r, int32_t v, int32_t countdown, bool onlyWithoutFade, QV_ProcessBlock* pb)
{
    // The voice is marked Stolen at once. With onlyWithoutFade, a fade already running (countdown
    // below k_noFade) keeps its own step and countdown; group steals always restart it.
    r.state = VC::k_voiceStolen;
    if (!onlyWithoutFade || r.fadeCountdown > VC::k_noFade - 1) {
        r.gateFadeStep = kStealFade;
        r.fadeCountdown = countdown;
    }
    sendEvent(pb, v, VC::k_voiceSteal, 0.0f, r.pitch1);
}

void releaseVoice(VC::Voice& r, int32_t v, float fade, int32_t countdown, QV_ProcessBlock* pb)
{
    // chunksSinceGateOff becomes 1 at once, so the Poly2 search in mapEventsPoly treats the voice
    // as released within the same chunk. The state is left as it is; the fade countdown in
    // beginVoice silences the voice later.
    r.gateFadeStep = fade;
    r.fadeCountdown = countdown;
    r.gate = 0;
    r.chunksSinceGateOff = 1;
    sendEvent(pb, v, VC::k_voiceOff, 0.0f, r.pitch1);
}

// Linear blend: progress 0 gives start and 1 gives the target. Start 60, pitch 72 and progress
// 0.25 give 63.
float glidePosition(float start, float pitch, float progress) { return (pitch - start) * progress + start; }

// Workers render into private areas of a fixed size and must not share the
// modules' parameter blocks through matrix writes; otherwise voices render on
// the audio thread.
bool workersFit(VC* self, const QV_CircuitEntry* entry, const QV_ProcessBlock* pb)
{
    // Without workers, settings or a circuit entry table, the function returns false, as it does
    // when the engine has more modulation buffers than a worker area holds.
    const QV_VoiceWorkers* w = self->workers();
    const QV_CircuitParams* cp = self->params();
    if (!w || !cp || !cp->entries || pb->numModBuffers > QV_VoiceWorkers::k_modBuffers) return false;
    const int32_t idx = self->getCircuitIndex();
    // Any matrix apply or restore registered for this circuit's index rules workers out.
    if (pb->numMatrixSlots > 0 && idx >= 0 && idx < pb->numIndexedModules &&
        ((pb->matrixApplyCount && pb->matrixApplyCount[idx] > 0) ||
         (pb->matrixRestoreCount && pb->matrixRestoreCount[idx] > 0)))
        return false;
    const int32_t buffers = w->bufferCount();
    // Every buffer range must lie below the worker's buffer count. With 8 buffers, output buffer 6
    // with 2 channels fits and 7 does not.
    if (entry->outputBuffer + self->getNumChannels() > buffers) return false;
    for (int32_t i = 0; i < cp->orderLength; ++i) {
        const QV_CircuitEntry& e = cp->entries[cp->orderList[i]];
        if (!e.module) continue;
        const int32_t k = e.module->getNumChannels();
        if (e.inputBuffer + k > buffers || e.outputBuffer + k > buffers) return false;
    }
    return true;
}

// Writes count values (a multiple of 4) of x.
void fillValues(float* b, int32_t count, float x)
{
    using f32x4 = float __attribute__((vector_size(16)));
    const f32x4 v = {x, x, x, x};
    // Each step copies one 16-byte vector. Callers pass values = count*4 or end+1 =
    // (start+count)*4, both multiples of 4.
    for (int32_t i = 0; i < count; i += 4) std::memcpy(b + i, &v, sizeof v);
}

// The condition under which releaseHangingNote acts.
bool hangingNoteDue(const VC* self, int32_t v)
{
    const note_scheduler* sch = self->scheduler();
    const VC::Voice* r = self->voice(v);
    // The same tests as releaseHangingNote, without its print and release. processPoly can
    // therefore wait for pending renders only when a release will really happen.
    if (!sch || !r || sch->sustainState == 1 || !r->gate) return false;
    return r->nextNoteKey1 >= 0 && r->nextNoteKey1 <= 127 && sch->dispatchedKeyCount[r->nextNoteKey1] == 0;
}

// Waits for all jobs and adds their audio into the circuit's output; the
// current voice's modulation buffers and flags go back to the engine.
void mixWorkers(VC* self, const QV_CircuitEntry* entry, QV_ProcessBlock* pb, int32_t current, int32_t blocks)
{
    QV_VoiceWorkers* w = self->workers();
    // Worker areas are read only after every job has finished.
    w->waitAll();
    const int32_t channels = self->getNumChannels();
    bool currentRendered = false;
    for (int32_t v = 0; v < w->count(); ++v) {
        QV_VoiceJob& job = w->job(v);
        if (job.state != QV_VoiceJob::k_done) continue;
        const float* area = w->area(v);
        // Adds frames from the job's mix start to the end of its block range; jobs that are not
        // done add nothing.
        const int32_t from = w->mixStart(v) * k_blockFrames;
        const int32_t to = (job.start + job.count) * k_blockFrames;
        if (pb->audioBuffers)
            for (int32_t c = 0; c < channels; ++c) {
                const float* src = area + static_cast<ptrdiff_t>(entry->outputBuffer + c) * k_bufferFrames;
                float* dst = qvAudioBuffer(pb, entry->outputBuffer + c);
                for (int32_t i = from; i < to; ++i) dst[i] += src[i];
            }
        // The current voice's modulation values and flags are copied into the engine's buffers.
        // They sit after bufferCount audio buffers in the area, with the flags after k_modBuffers
        // modulation buffers.
        if (v == current) {
            currentRendered = true;
            const int32_t m = std::min(pb->numModBuffers, QV_VoiceWorkers::k_modBuffers);
            const float* mods = area + static_cast<ptrdiff_t>(w->bufferCount()) * k_bufferFrames;
            const int32_t* flags =
                reinterpret_cast<const int32_t*>(mods + QV_VoiceWorkers::k_modBuffers * k_modValuesPerBuffer);
            if (pb->modBuffers && m > 0)
                std::memcpy(pb->modBuffers, mods, sizeof(float) * static_cast<size_t>(m) * k_modValuesPerBuffer);
            if (pb->modBufferInts && m > 0)
                std::memcpy(pb->modBufferInts, flags, sizeof(int32_t) * static_cast<size_t>(m));
        }
        // Each mixed job slot is returned to idle for the next chunk.
        w->setIdle(v);
    }
    // Switch crossfades advance by the chunk, as the current voice's
    // sequential render would have advanced them.
    QV_CircuitParams* cp = self->params();
    for (int32_t i = 0; cp && cp->entries && i < cp->orderLength; ++i) {
        QV_CircuitEntry& e = cp->entries[cp->orderList[i]];
        const int32_t r = e.fadeCount();
        // Fades move only when the current voice ran on a worker, matching renderVoice, which
        // writes fades back only on the engine's block.
        if (r == 0 || !currentRendered) continue;
        // Floors at zero: a count of 5 with a chunk of 8 blocks gives 0, and a count of 20 gives
        // 12.
        const int32_t next = r - blocks > 0 ? r - blocks : 0;
        e.flags = (e.flags & ~k_entryFadeMask) | (next << k_entryFadeShift);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Small helpers of the class
// ---------------------------------------------------------------------------

float QV_VoiceCircuitMin::driftOf(int32_t v) { return kDrift[static_cast<uint32_t>(v) & 31u]; }

float QV_VoiceCircuitMin::nextRandom()
{
    // The process-wide generator that the script function "rand" draws from too.
    const float x = QVM_RandomDraw();
    // A draw x becomes 2x - 3, so 1.0 gives -1 and 1.5 gives 0.
    return (x - 1.0f) * 2.0f - 1.0f;
}

int32_t QV_VoiceCircuitMin::countPlayingVoices(int32_t count)
{
    int32_t n = 0;
    // Only Sounding voices count; stolen voices that are still fading do not.
    const int32_t limit = std::min(count, maxVoices);
    for (int32_t v = 0; v < limit; ++v)
        if (voice(v)->state == k_voiceSounding) ++n;
    return n;
}

void QV_VoiceCircuitMin::releaseHangingNote(int32_t v)
{
    Voice* r = voice(v);
    note_scheduler* sch = noteScheduler;
    // Sustain state 1 in the scheduler, a missing scheduler or an unknown voice stops the release.
    if (!r || !sch || sch->sustainState == 1) return;
    const int32_t key = r->nextNoteKey1;
    if (key < 0 || key > 127) return;
    // The voice's key must have no dispatched count while its gate is still open.
    if (sch->dispatchedKeyCount[key] != 0 || !r->gate) return;
    QV_STD::debugPrint("releasing hanging note");
    // The event goes to the owner's engine process block, or nowhere when there is no owner.
    QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
    releaseVoice(*r, v, kReleaseFade, kReleaseCountdown, pb);
}

void QV_VoiceCircuitMin::releaseHangingNotes()
{
    State* s = state();
    Params* p = vparams();
    // Uses the circuit's own input key counts and sustain flag, not the scheduler's counts that
    // releaseHangingNote reads.
    if (!s || !p || s->sustain) return;
    const int32_t voices = std::min(p->voiceCount, maxVoices);
    for (int32_t v = 0; v < voices; ++v) {
        Voice* r = voice(v);
        if (r->state != k_voiceSounding || r->nextVelocity <= 0) continue;
        const int32_t key = r->nextNoteKey1;
        if (key < 0 || key > 127 || s->inputKeyCount[key] != 0) continue;
        // Turns the pending note into a note-off at block 0. The next processPoly sees e <= n with
        // velocity 0 and releases the voice at the start of that chunk.
        r->nextVelocity = 0;
        r->chunksTillNextEvent = 0;
        QV_STD::debugPrint("Found a hanging note. Releasing it!");
    }
}

// ---------------------------------------------------------------------------
// Event mapping
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::mapEventsPoly(int32_t* flags, int32_t blockCount)
{
    Params* p = vparams();
    note_scheduler* sch = noteScheduler;
    if (!p || !sch) return;
    const int32_t voices = std::clamp(p->voiceCount, 1, maxVoices);
    const int32_t stack = std::max(flags[f_stack], 1);
    const int32_t mode = flags[f_mode];
    // With 8 voices and a stack of 3 there are 2 groups. Voices 6 and 7 never lead a group in the
    // Poly2 search.
    const int32_t groups = std::max(voices / stack, 1);
    sch->timeOffset = kSchedulerOffset;
    for (;;) {
        // Events are drawn up to the end of this chunk; a null event or a negative note ends the
        // drain.
        const note_node* ev = sch->getNextEvent(blockCount * k_blockFrames);
        if (!ev || ev->note < 0) break;
        const int32_t block = std::max(ev->timeStamp, 0) / k_blockFrames;
        // The default group reverses the scheduler slot. With 4 slots, slot 0 maps to group 3.
        int32_t g = sch->slotCount - ev->voiceSlot - 1;

        if (mode == k_modePoly2) {
            int32_t chosen = -1, released = -1, releasedDist = 0, freeGroup = -1, freeDist = 0;
            // The search stops at the first group whose lead voice holds the same key.
            for (int32_t k = 0; k < groups && chosen < 0; ++k) {
                const Voice* first = voice(std::min(k * stack, voices - 1));
                // A group whose lead voice already has an event inside this chunk is passed over,
                // so two events in one chunk do not land on the same group.
                if (first->chunksTillNextEvent < blockCount) continue;
                const int32_t dist = std::abs(first->nextNoteKey1 - ev->note);
                if (first->state != k_voiceFree) {
                    if (first->nextNoteKey1 == ev->note) {
                        QV_STD::debugPrint("found same note!");
                        chosen = k;
                    } else if (first->chunksSinceGateOff > 0 && (released < 0 || dist < releasedDist)) {
                        released = k;
                        releasedDist = dist;
                    }
                } else if (dist < 128 && (freeGroup < 0 || dist < freeDist)) {
                    freeGroup = k;
                    freeDist = dist;
                }
            }
            // Order of choice: same key, then the nearest released group, then the nearest free
            // group.
            if (chosen < 0) chosen = released >= 0 ? released : freeGroup;
            if (chosen >= 0) {
                g = chosen;
            } else {
                for (int32_t v = 0; v < voices; ++v) {
                    const Voice* r = voice(v);
                    QV_STD::debugPrint(
                        " %d: note note %d, playing %d chunksTillNextEvent %d, nextNoteKey1 %d, chunksSinceGateOff %d",
                        v, r->note, r->state, r->chunksTillNextEvent, r->nextNoteKey1, r->chunksSinceGateOff);
                }
                QV_STD::debugPrint("couldn't map voice...?!?");
            }
        }
        // If nothing fits, the slot-derived group is kept; a negative one becomes group 0.
        if (g < 0) g = 0;

        for (int32_t i = 0; i < stack; ++i) {
            int32_t vi = i + g * stack;
            // Indices past the voice count wrap to voice 0. With 7 voices, a stack of 2 and group
            // 3, the event writes voices 6 and 0.
            if (vi >= voices) vi = 0;
            Voice* r = voice(vi);
            r->stackIndex = i;
            r->nextNoteKey1 = r->nextNoteKey2 = ev->note;
            r->nextVelocity = ev->velocity;
            // A later event for the same voice in this chunk overwrites these values. Note-offs
            // take the same path with velocity 0.
            r->chunksTillNextEvent = block;
        }
    }
}

void QV_VoiceCircuitMin::mapEventsMono(int32_t* flags, int32_t blockCount)
{
    Params* p = vparams();
    State* s = state();
    note_scheduler* sch = noteScheduler;
    if (!p || !s || !sch) return;
    const int32_t voices = std::clamp(p->voiceCount, 1, maxVoices);
    const int32_t stack = std::max(flags[f_stack], 1);
    const bool contEnv = p->contEnv != 0;
    sch->timeOffset = kSchedulerOffset;
    for (;;) {
        const note_node* ev = sch->getNextEvent(blockCount * k_blockFrames);
        if (!ev || ev->note < 0) break;
        int32_t t = ev->timeStamp;
        if (t < 0) {
            QV_STD::debugPrint("TimeStamp < 0 - %d", t);
            t = 0;
        }
        const int32_t block = t / k_blockFrames;
        const int32_t n = ev->note;
        const int32_t vel = ev->velocity;

        if (vel > 0) {
            ++flags[f_noteOns];
        } else {
            // A note-off cancels a note-on of the same key that has not started yet.
            for (int32_t v = 0; v < voices; ++v) {
                Voice* r = voice(v);
                // A pending note-on of this key fewer than 5 blocks away is dropped, and its voice
                // is marked free.
                if (r->chunksTillNextEvent < 5 && r->nextVelocity > 0 && r->nextNoteKey1 == n) {
                    r->nextVelocity = 0;
                    r->chunksTillNextEvent = k_noEvent;
                    r->state = k_voiceFree;
                }
            }
        }

        const int32_t cur = flags[f_current];
        for (int32_t j = 0; j < stack; ++j) {
            if (vel > 0) {
                if (s->heldKeyCount == 0) flags[f_firstNote] = 1;
                ++s->heldKeyCount;
                // Without contEnv, the note goes to the group after the current one. With 4
                // voices, a stack of 2 and current voice 0, it lands on voices 2 and 3.
                int32_t t2 = contEnv ? j : (j + cur + stack) % voices;
                if (flags[f_mode] == k_modeLegato) {
                    const Voice* ref = voice(contEnv ? j % voices : cur);
                    // The reference is voice j under contEnv, otherwise the current voice. No
                    // pending note there, or a note-off earlier in this call, turns glide off.
                    if (ref->nextVelocity == 0 || flags[f_noteOffSeen]) {
                        flags[f_glideAllowed] = 0;
                    } else if (flags[f_noteOns] == 1 || !contEnv) {
                        flags[f_legato] = 1;
                        // A legato note stays on the current group instead of moving to the next.
                        if (!contEnv) t2 = (j + cur) % voices;
                    }
                }
                Voice* r = voice(t2 % voices);
                r->nextNoteKey1 = r->nextNoteKey2 = n;
                r->stackIndex = j;
                // Under legato the voice's sounding velocity is turned back into 0..127; 0.5
                // becomes 63.
                r->nextVelocity = flags[f_legato] ? static_cast<int32_t>(r->velocity * 127.0f) : vel;
                r->chunksTillNextEvent = block;
            } else {
                // The count stays at zero or above; reaching zero sets f_allReleased.
                if (s->heldKeyCount > 0) --s->heldKeyCount;
                if (s->heldKeyCount == 0) flags[f_allReleased] = 1;
                if (!flags[f_legato]) {
                    // The note-off goes to the current group (or voice j under contEnv) and is
                    // written only while f_legato is still clear.
                    Voice* r = voice(contEnv ? j % voices : (j + cur) % voices);
                    r->chunksTillNextEvent = block;
                    r->nextNoteKey1 = r->nextNoteKey2 = n;
                    r->nextVelocity = 0;
                    flags[f_noteOffSeen] = 1;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Poly and retrigger/legato processing
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::processPoly(int32_t* startPtr, int32_t* countPtr, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    // Runs as the entry's process function and takes its circuit from the entry's module; anything
    // other than this class returns at once.
    VC* self = entry ? dynamic_cast<VC*>(entry->module) : nullptr;
    if (!self || !pb) return;
    Params* p = self->vparams();
    State* st = self->state();
    if (!p || !st || !self->noteScheduler) return;
    const int32_t s = *startPtr;
    const int32_t n = *countPtr;
    const int32_t voices = std::clamp(p->voiceCount, 1, self->maxVoices);
    const int32_t mode = p->effectiveMode;
    const bool poly = isPolyModeValue(mode);
    const bool mono = isMonoModeValue(mode);
    const bool contEnv = p->contEnv != 0;

    int32_t flags[f_count] = {};
    flags[f_glideAllowed] = 1;
    flags[f_mode] = mode;
    // The stack size handed to the mapping is limited to 1..8.
    flags[f_stack] = std::clamp(p->voicing, 1, 8);
    int32_t cur = pb->currentVoice;
    // A current voice outside the voice range starts at 0.
    if (cur < 0 || cur >= voices) cur = 0;
    flags[f_current] = cur;

    // Workers only when every buffer a voice touches lies in their private
    // area and no matrix slot writes into the shared parameter blocks.
    QV_VoiceWorkers* workers = self->voiceWorkers.load(std::memory_order_acquire);
    // Workers need the multiCore setting, a poly mode or a stack larger than 2, and a layout that
    // fits their areas.
    const bool useWorkers = workers && p->multiCore && (poly || flags[f_stack] > 2) && workersFit(self, entry, pb);
    if (useWorkers) workers->setAllIdle();

    // Reference glide position.
    const Voice* ref = self->voice(mono && contEnv ? 0 : cur);
    // New notes glide from this position when porta is on: the reference voice's glide, blended by
    // the current voice's glide progress.
    const float G = (ref->pitch1 - ref->glideStart1) * self->voice(cur)->glideProgress1 + ref->glideStart1;

    // Clear the circuit's output over the chunk.
    const int32_t f0 = s * k_blockFrames;
    const int32_t frames = n * k_blockFrames;
    if (pb->audioBuffers && frames > 0)
        for (int32_t c = 0; c < self->numChannels; ++c)
            std::memset(qvAudioBuffer(pb, entry->outputBuffer + c) + f0, 0,
                        sizeof(float) * static_cast<size_t>(frames));

    if (poly)
        self->mapEventsPoly(flags, n);
    else
        self->mapEventsMono(flags, n);

    // Modules shared by all voices run once here, and only when some voice is sounding.
    if (useWorkers && self->countPlayingVoices(voices) > 0) self->runSharedModules(s, n, entry, pb);

    // Otherwise renders wait in a list and voices of the same range go
    // through the lanes together.
    const bool useLanes = !useWorkers && self->lanesFit(entry, pb);
    self->pendingCount = 0;
    QV_CircuitEntry voiceEntry = *entry;
    // Ranges of no length are dropped. Without workers or lanes, a voice renders at once.
    auto render = [&](int32_t v, int32_t from, int32_t blocks) {
        if (blocks <= 0) return;
        voiceEntry.voiceIndex = static_cast<uint8_t>(v);
        if (useWorkers) {
            self->dispatchVoiceToWorker(from, blocks, &voiceEntry, pb);
        } else if (useLanes) {
            // When the pending list is full it is flushed first, so no render is lost.
            if (self->pendingCount == static_cast<int32_t>(std::size(self->pending))) self->flushPending(entry, pb);
            self->pending[self->pendingCount++] = {v, from, blocks};
        } else {
            self->renderVoice(from, blocks, &voiceEntry, pb);
        }
    };
    // Before the audio thread changes a voice record or sends a voice event,
    // every render asked for so far is done.
    auto quiesce = [&]() {
        if (useWorkers) workers->waitAll();
        if (self->pendingCount > 0) self->flushPending(entry, pb);
    };

    // Steal delays by voice; -1 means none.
    int32_t putOff[k_maxVoices];
    std::fill(std::begin(putOff), std::end(putOff), -1);
    const int32_t curAtStart = cur;
    for (int32_t idx = 0; idx < voices; ++idx) {
        // The current voice goes last. With 4 voices and current voice 1 the order is 0, 2, 3, 1,
        // so its values are the last ones left in the engine's modulation buffers.
        int32_t v = idx < curAtStart ? idx : idx + 1;
        if (idx == voices - 1) v = curAtStart;
        Voice* r = self->voice(v);
        int32_t e = r->chunksTillNextEvent;
        if (e < 0) {
            QV_STD::debugPrint("chunksTillNextEvent < 0 - %d", e);
            e = 0;
        }
        // The voice has an event inside this chunk, e blocks from its start.
        if (e <= n) {
            // Renders the part before the event, then waits for every pending render before the
            // voice record changes.
            if (r->state == k_voiceSounding && e > 0) render(v, s, e);
            quiesce();
            bool renderRest = true;
            if (r->nextVelocity > 0) {
                const int32_t key = r->nextNoteKey1 + p->transpose;
                const float pitch = keyPitch(*p, key, v);
                const float velocity = static_cast<float>(r->nextVelocity) / 127.0f;
                // In poly modes without contEnv a sounding voice is faded first. Its pending key
                // and velocity stay, and the note starts kStealDelay blocks after the event.
                if (r->state == k_voiceSounding && poly && !contEnv) {
                    stealFast(*r, v, kStealCountdown, true, pb);
                    r->gate = 0;
                    putOff[v] = e + kStealDelay;
                } else {
                    int32_t kind = k_voiceOn;
                    // Under contEnv, a sounding voice without a retrigger request gets a legato
                    // event instead of a note-on.
                    if (contEnv && r->state == k_voiceSounding && !r->retrigger) kind = k_voiceLegato;
                    if (r->state == k_voiceStolen) QV_STD::debugPrint("oopsidoopsie - stealing a stolen note!");
                    r->retrigger = 0;
                    r->note = key;
                    r->pitch1 = r->pitch2 = pitch;
                    r->velocity = velocity;
                    r->pressure = st->keyPressure[clampKey(key)];
                    r->gateFadeStep = 0.0f;
                    r->gateLevel = 1.0f;
                    r->fadeCountdown = k_noFade;
                    r->state = k_voiceSounding;
                    // The alternate sign flips once per stack (at its lead voice) or on every mono
                    // note, so voices of one stack share a sign.
                    if (r->stackIndex == 0 || mono) st->alternate = -st->alternate;
                    r->alternate = st->alternate;
                    r->random = nextRandom();
                    r->stack = stackValue(*p, r->stackIndex);
                    if ((p->porta > 0.0f || p->porta2 > 0.0f) && flags[f_glideAllowed]) {
                        // Glide starts portaRange percent of the way back from G. With G 60, pitch
                        // 72 and portaRange 25, it starts at 69.
                        r->glideStart1 = r->glideStart2 = (pitch - G) * (1.0f - p->portaRange * 0.01f) + G;
                        r->glideProgress1 = r->glideProgress2 = 0.0f;
                    } else {
                        r->glideStart1 = r->glideStart2 = pitch;
                        r->glideProgress1 = r->glideProgress2 = 1.0f;
                    }
                    if (!flags[f_legato]) sendEvent(pb, v, kind, velocity, pitch);
                    // A mono lead note outside contEnv steals every other sounding voice beyond
                    // its stack with the group countdown.
                    if (mono && r->stackIndex == 0 && !contEnv) {
                        const int32_t stack = flags[f_stack];
                        for (int32_t k = 0; k < voices - stack; ++k) {
                            const int32_t o = (v + stack + k) % voices;
                            Voice* other = self->voice(o);
                            if (other->state == k_voiceSounding) stealFast(*other, o, kGroupStealCountdown, false, pb);
                        }
                    }
                    // The current voice follows the newest note: a poly voice or a stack's lead
                    // voice.
                    if (r->stackIndex == 0 || poly) cur = v;
                    r->gate = 1;
                    r->chunksSinceGateOff = 0;
                    // k_noEvent keeps the decrement at the end of the loop from touching this
                    // voice.
                    r->chunksTillNextEvent = k_noEvent;
                }
            } else if (!flags[f_legato]) {
                // A plain note-off fades a sounding voice; otherwise it only clears the pending
                // event.
                if (r->state == k_voiceSounding) releaseVoice(*r, v, kReleaseFade, kReleaseCountdown, pb);
                r->chunksTillNextEvent = k_noEvent;
            } else {
                // A note-off under a legato note waits for the next chunk.
                renderRest = r->state != k_voiceFree;
            }
            // Renders from the event to the chunk's end. With 8 blocks and the event at 3, blocks
            // 3 to 7 (5 blocks) follow, which also covers a stolen voice's fade.
            if (renderRest && e < n && r->state != k_voiceFree) render(v, s + e, n - e);
        } else {
            if (r->state != k_voiceFree) {
                // Pending renders finish before the hanging release changes this voice.
                if (hangingNoteDue(self, v)) {
                    quiesce();
                    self->releaseHangingNote(v);
                }
                render(v, s, n);
            }
        }
        // A pending event moves closer by the chunk: 20 blocks with a chunk of 8 become 12.
        if (r->chunksTillNextEvent != k_noEvent) r->chunksTillNextEvent -= n;
    }

    // Worker audio is mixed first, then any lane renders still pending.
    if (useWorkers) mixWorkers(self, entry, pb, cur, n);
    if (self->pendingCount > 0) self->flushPending(entry, pb);

    for (int32_t v = 0; v < voices; ++v) {
        Voice* r = self->voice(v);
        // Steal delays go in only after the decrement above, so they start counting in the next
        // chunk.
        if (putOff[v] >= 0) r->chunksTillNextEvent = putOff[v];
        // Counts blocks since the gate closed; an open gate keeps it at 0.
        r->chunksSinceGateOff = r->gate ? 0 : r->chunksSinceGateOff + n;
    }

    if (self->voice(cur)->state == k_voiceFree) {
        int32_t best = -1;
        for (int32_t v = 0; v < voices; ++v) {
            const Voice* r = self->voice(v);
            if (r->state != k_voiceSounding) continue;
            if (best < 0) {
                best = v;
                continue;
            }
            const Voice* b = self->voice(best);
            // Priority 0 prefers the higher stack index, 1 the lower key and any other value the
            // higher key. Ties keep the lowest voice index.
            const bool better = p->priority == 0   ? r->stackIndex > b->stackIndex
                                : p->priority == 1 ? r->nextNoteKey1 < b->nextNoteKey1
                                                   : r->nextNoteKey1 > b->nextNoteKey1;
            if (better) best = v;
        }
        if (best >= 0) cur = best;
    }
    // Editor plots read the current voice from their own thread.
    std::atomic_ref<int32_t>(pb->currentVoice).store(cur, std::memory_order_relaxed);
    // Runs after every render, so a cancelled note takes effect in the next chunk.
    self->releaseHangingNotes();
}

// ---------------------------------------------------------------------------
// Mono, duo and single-slot processing
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::processMono(int32_t* startPtr, int32_t* countPtr, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    VC* self = entry ? dynamic_cast<VC*>(entry->module) : nullptr;
    if (!self || !pb) return;
    Params* p = self->vparams();
    State* st = self->state();
    note_scheduler* sch = self->noteScheduler;
    if (!p || !st || !sch) return;
    const int32_t s = *startPtr;
    const int32_t n = *countPtr;
    const int32_t voices = std::clamp(p->voiceCount, 1, self->maxVoices);
    // The stack cannot be larger than the voice count.
    const int32_t stack = std::min(std::clamp(p->voicing, 1, 8), voices);
    const int32_t mode = p->effectiveMode;
    const bool contEnv = p->contEnv != 0;

    const int32_t f0 = s * k_blockFrames;
    const int32_t frames = n * k_blockFrames;
    if (pb->audioBuffers && frames > 0)
        for (int32_t c = 0; c < self->numChannels; ++c)
            std::memset(qvAudioBuffer(pb, entry->outputBuffer + c) + f0, 0,
                        sizeof(float) * static_cast<size_t>(frames));

    // While voice 0 is free, the stack's keys are reset and the last mono key is cleared, so the
    // next held key counts as new.
    if (self->voice(0)->state == k_voiceFree) {
        for (int32_t j = 0; j < stack; ++j) {
            self->voice(j)->nextNoteKey1 = kNoKey;
            self->voice(j)->nextNoteKey2 = 0;
        }
        st->lastMonoKey = 0;
    }

    sch->timeOffset = kSchedulerOffset;
    // Events set only timing and, for note-ons, velocity. The keys come from the scheduler's
    // dispatched key counts below.
    for (;;) {
        const note_node* ev = sch->getNextEvent(n * k_blockFrames);
        if (!ev || ev->note < 0) break;
        const int32_t block = std::max(ev->timeStamp, 0) / k_blockFrames;
        for (int32_t j = 0; j < stack; ++j) {
            Voice* r = self->voice(j);
            if (ev->velocity > 0) {
                r->stackIndex = j;
                r->nextVelocity = ev->velocity;
            }
            r->chunksTillNextEvent = block;
        }
    }

    // Lowest and highest held keys. Duo takes pitch1 from the lowest and pitch2 from the highest.
    int32_t low = -1, high = -1;
    for (int32_t k = 0; k < 128; ++k)
        if (sch->dispatchedKeyCount[k]) {
            if (low < 0) low = k;
            high = k;
        }
    const bool held = low >= 0;
    bool retrigger = false;
    if (held && (mode == k_modeRetrigger || mode == k_modeLegato)) {
        // Priority 1 plays the lowest held key, any other value the highest. In retrigger mode, a
        // change of that key retriggers the voice.
        const int32_t key = p->priority == 1 ? low : high;
        low = high = key;
        if (static_cast<uint8_t>(key) != st->lastMonoKey) {
            st->lastMonoKey = static_cast<uint8_t>(key);
            if (mode == k_modeRetrigger) retrigger = true;
        }
    }

    QV_CircuitEntry voiceEntry = *entry;
    auto render = [&](int32_t v, int32_t from, int32_t blocks) {
        if (blocks <= 0) return;
        voiceEntry.voiceIndex = static_cast<uint8_t>(v);
        self->renderVoice(from, blocks, &voiceEntry, pb);
    };

    for (int32_t v = 0; v < voices; ++v) {
        Voice* r = self->voice(v);
        int32_t e = r->chunksTillNextEvent;
        // Only stack voices with an event in this chunk change; other sounding voices render the
        // whole chunk.
        if (v < stack && e <= n) {
            if (e < 0) {
                QV_STD::debugPrint("chunksTillNextEvent < 0 - %d", e);
                e = 0;
            }
            if (r->state == k_voiceSounding && e > 0) render(v, s, e);
            if (held) {
                // Voice -1 leaves drift out of mono pitches.
                const float pitch1 = keyPitch(*p, low + p->transpose, -1);
                const float pitch2 = keyPitch(*p, high + p->transpose, -1);
                const float velocity = static_cast<float>(r->nextVelocity) / 127.0f;
                int32_t kind = k_voiceOn;
                if (contEnv && r->state == k_voiceSounding && !r->retrigger) kind = k_voiceLegato;
                r->retrigger = 0;
                // A closed gate starts the note and sends its event; an open gate sends again only
                // on a retrigger.
                if (!r->gate) {
                    r->velocity = velocity;
                    retrigger = true;
                    sendEvent(pb, v, kind, velocity, pitch1);
                } else if (retrigger) {
                    sendEvent(pb, v, kind, velocity, pitch1);
                }
                r->gate = 1;
                const int32_t note = low + p->transpose;
                // The note is clamped only under the tuning table.
                r->note = p->tuningMode == 1 ? clampKey(note) : note;
                // Glide progress restarts at 1 - portaRange%. With portaRange 25 a pitch change
                // starts three quarters of the way to its target; with 100 it glides the whole
                // way.
                const float range = 1.0f - p->portaRange * 0.01f;
                if (pitch1 != r->pitch1) {
                    r->glideStart1 = r->pitch1;
                    r->pitch1 = pitch1;
                    r->glideProgress1 = range;
                }
                if (pitch2 != r->pitch2) {
                    r->glideStart2 = r->pitch2;
                    r->pitch2 = pitch2;
                    r->glideProgress2 = range;
                }
                r->pressure = st->keyPressure[clampKey(r->note)];
                r->gateLevel = 1.0f;
                r->gateFadeStep = 0.0f;
                r->fadeCountdown = k_noFade;
                r->state = k_voiceSounding;
                st->alternate = -st->alternate;
                r->alternate = st->alternate;
                r->random = nextRandom();
                r->stack = stackValue(*p, r->stackIndex);
                // Without porta the pitches jump at once, replacing the glide set above.
                if (p->porta <= 0.0f && p->porta2 <= 0.0f) {
                    r->glideStart1 = r->pitch1;
                    r->glideStart2 = r->pitch2;
                    r->glideProgress1 = r->glideProgress2 = 1.0f;
                }
            } else {
                // With no key held, the last mono key is cleared and a sounding voice fades with
                // the mono release.
                st->lastMonoKey = 0;
                if (r->state == k_voiceSounding) {
                    r->gateFadeStep = kMonoReleaseFade;
                    r->fadeCountdown = kMonoReleaseCountdown;
                    r->gate = 0;
                    r->nextVelocity = 0;
                    // Pressure is read at voice 0's pitch1, truncated to an integer and clamped to
                    // a key.
                    r->pressure = st->keyPressure[clampKey(static_cast<int32_t>(self->voice(0)->pitch1))];
                    sendEvent(pb, v, k_voiceOff, 0.0f, r->pitch1);
                }
            }
            if (e < n && r->state != k_voiceFree) render(v, s + e, n - e);
            // Every handled stack voice ends with no pending event.
            r->chunksTillNextEvent = k_noEvent;
        } else if (r->state != k_voiceFree) {
            render(v, s, n);
        }
        if (r->chunksTillNextEvent != k_noEvent) r->chunksTillNextEvent -= n;
    }
    // Mono playback reports voice 0 as the current voice.
    std::atomic_ref<int32_t>(pb->currentVoice).store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// One voice
// ---------------------------------------------------------------------------

bool QV_VoiceCircuitMin::beginVoice(int32_t start, int32_t count, int32_t v, QV_ProcessBlock* pb)
{
    Params* p = vparams();
    State* st = state();
    QV_CircuitParams* cp = params();
    // A render needs modulation buffers and at least one block; on failure the voice is not
    // rendered.
    if (!p || !st || !cp || !pb || !pb->modBuffers || count <= 0) return false;
    Voice* r = voice(v);
    if (!r) return false;
    const int32_t first = p->firstModBuffer;
    const int32_t numBuffers = pb->numModBuffers;
    const int32_t values = count * 4;
    const int32_t pos0 = start * 4;
    // Four values per block. With start 2 and count 3, values 8 to 19 are written and end is 19.
    const int32_t end = pos0 + values - 1;
    const int32_t own = ownSources;
    auto buffer = [&](int32_t k) -> float* {
        const int32_t m = first + k;
        // Only the circuit's own sources (k < ownSources) are written, and never buffer 0 or one
        // past the engine's count.
        return k < own && m > 0 && m < numBuffers ? qvModBuffer(pb, m) : nullptr;
    };

    // Pitch terms.
    const float* wheel = numBuffers > 2 ? qvModBuffer(pb, 2) + pos0 : nullptr;
    // Per-stack detune applies only when the circuit has at least six own sources.
    const float detune = own >= 6 ? p->detune[std::clamp(r->stackIndex, 0, 7)] : 0.0f;
    const float fine = p->fineTune * 0.01f / 64.0f;
    const float w =
        (wheel && wheel[0] < 0.0f ? static_cast<float>(p->bendDown) : static_cast<float>(p->bendUp)) / 64.0f;
    const float oldPos1 = glidePosition(r->glideStart1, r->pitch1, r->glideProgress1);
    const float oldPos2 = glidePosition(r->glideStart2, r->pitch2, r->glideProgress2);
    // Pitch is mapped as (x - 64)/64: a position of 72 without detune gives 0.125.
    const float p1Old = (detune + oldPos1 - 64.0f) / 64.0f;
    const float p2Old = (detune + oldPos2 - 64.0f) / 64.0f;

    // 1. End values of the own sources for the matrix step.
    const float presets[5] = {r->gateLevel, r->velocity, r->pressure, w + p1Old + fine, w + p2Old + fine};
    for (int32_t k = 0; k < 5; ++k)
        if (float* b = buffer(k)) b[end] = presets[k];

    // 2. Buffers after the own sources carry the voice's values of its last render.
    for (int32_t m = std::max(first + own, 1); m < std::min(numBuffers, k_voiceModValues); ++m)
        fillValues(qvModBuffer(pb, m), end + 1, r->lastMod[m]);

    // 3. Per-voice modulation matrix.
    applyMatrix(start, count, pb);

    // 5. Glide.
    const float T = static_cast<float>(pb->secondsPerSample);
    float f = 1.0f;
    // A spread entry of 1 slows this voice's glide by 1.9.
    if (p->glideSpread && p->glideSpreadCount > 0) f = p->glideSpread[v % p->glideSpreadCount] * 0.9f + 1.0f;
    auto advance = [&](float& progress, float startPitch, float pitch, float percent) {
        if (progress >= 1.0f) return;
        // A porta of zero or less ends the glide at once.
        const float K = std::max(percent * 0.01f * f, 0.0f);
        if (K <= 0.0f) {
            progress = 1.0f;
            return;
        }
        // The step grows with the square of the block count and falls with the cube of the scaled
        // porta. 4 blocks at 1/48000 s with K 0.5 give about 0.00267.
        float inc = static_cast<float>(count) * (static_cast<float>(count) * T / (K * K * K));
        if (p->portaMode == 1) {
            const float octaves = std::fabs(pitch - startPitch) / 64.0f * 5.3333335f;
            // In portaMode 1 the step is divided by the distance / 64 * 5.3333335. A distance of
            // 24 gives 2 and halves the step.
            if (octaves > 0.0f) inc /= octaves;
        }
        progress = std::min(progress + inc, 1.0f);
    };
    advance(r->glideProgress1, r->glideStart1, r->pitch1, p->porta);
    // The second pitch glides with porta plus porta2.
    advance(r->glideProgress2, r->glideStart2, r->pitch2, p->porta + p->porta2);
    const float p1New = (detune + glidePosition(r->glideStart1, r->pitch1, r->glideProgress1) - 64.0f) / 64.0f;
    const float p2New = (detune + glidePosition(r->glideStart2, r->pitch2, r->glideProgress2) - 64.0f) / 64.0f;

    // 6. Pressure toward the key's pressure.
    const float target = st->keyPressure[clampKey(r->note)];
    // Pressure moves at most 0.0003 per value. A gap of 0.5 over 32 values is clamped to that
    // step.
    const float pressureStep = std::clamp((target - r->pressure) / static_cast<float>(values), -0.0003f, 0.0003f);

    // 7. The per-value sources.
    float* gate = buffer(0);
    float* velocity = buffer(1);
    float* pressure = buffer(2);
    float* key1 = buffer(3);
    float* key2 = buffer(4);
    float* alternate = buffer(5);
    float* random = buffer(6);
    float* stack = buffer(7);
    float level = r->gateLevel;
    float fade = r->gateFadeStep;
    float press = r->pressure;
    // The wheel buffer lies apart from the buffers written here (always, but
    // for a circuit whose first buffer is the wheel's): each source in a
    // loop of its own, the constant ones and the pitches four values a step.
    // The gate's fade and the pressure's glide of value `at`, one after the other.
    auto gateAndPressure = [&](int32_t at) {
        press += pressureStep;
        // The gate is written as the square of the level: 0.5 gives 0.25.
        if (gate) gate[at] = level * level;
        level -= fade;
        if (level <= 0.0f) {
            level = 0.0f;
            fade = 0.0f;
        }
        if (pressure) pressure[at] = press;
    };
    // The wheel (buffer 2) is apart unless it is one of the own-source buffers written here. With
    // first 1 and 8 sources it is the velocity buffer, so the loop below reads each wheel value
    // before writing over it.
    const bool wheelApart = !wheel || first > 2 || first + std::min(own, 8) <= 2;
    if (wheelApart) {
        for (int32_t i = 0; i < values; ++i) gateAndPressure(pos0 + i);
        if (velocity) fillValues(velocity + pos0, values, r->velocity);
        if (alternate) fillValues(alternate + pos0, values, r->alternate);
        if (random) fillValues(random + pos0, values, r->random);
        if (stack) fillValues(stack + pos0, values, r->stack);
        using f32x4 = float __attribute__((vector_size(16)));
        // t runs from 1/values up to 1, so the last value reaches the new glide position; with 8
        // values it goes 0.125 to 1.
        const f32x4 count4 = f32x4{1.0f, 1.0f, 1.0f, 1.0f} * static_cast<float>(values);
        for (int32_t i = 0; i < values; i += 4) {
            const f32x4 t = f32x4{static_cast<float>(i + 1), static_cast<float>(i + 2), static_cast<float>(i + 3),
                                  static_cast<float>(i + 4)} /
                            count4;
            f32x4 bend = {0.0f, 0.0f, 0.0f, 0.0f};
            if (wheel) std::memcpy(&bend, wheel + i, sizeof bend);
            bend = w * bend;
            if (key1) {
                const f32x4 k = bend + p1Old + (p1New - p1Old) * t + fine;
                std::memcpy(key1 + pos0 + i, &k, sizeof k);
            }
            if (key2) {
                const f32x4 k = bend + p2Old + (p2New - p2Old) * t + fine;
                std::memcpy(key2 + pos0 + i, &k, sizeof k);
            }
        }
    } else
        for (int32_t i = 0; i < values; ++i) {
            const int32_t at = pos0 + i;
            const float t = static_cast<float>(i + 1) / static_cast<float>(values);
            const float bend = w * (wheel ? wheel[i] : 0.0f);
            gateAndPressure(at);
            if (velocity) velocity[at] = r->velocity;
            if (key1) key1[at] = bend + p1Old + (p1New - p1Old) * t + fine;
            if (key2) key2[at] = bend + p2Old + (p2New - p2Old) * t + fine;
            if (alternate) alternate[at] = r->alternate;
            if (random) random[at] = r->random;
            if (stack) stack[at] = r->stack;
        }
    // The gate fade and pressure carry over to the voice's next render.
    r->gateLevel = level;
    r->gateFadeStep = fade;
    r->pressure = press;

    // 8. Gate activity and the fade countdown.
    int32_t* active = pb->modBufferInts;
    // The activity flag of the first own buffer is set while the voice renders.
    if (active && first > 0 && first < numBuffers) active[first] = 1;
    if (r->fadeCountdown < k_noFade) {
        // The countdown is in blocks. When it runs out, the voice is silenced, its activity flag
        // is cleared and a stolen voice becomes free.
        r->fadeCountdown -= count;
        if (r->fadeCountdown <= 0) {
            r->gateFadeStep = 0.0f;
            r->gateLevel = 0.0f;
            if (active && first > 0 && first < numBuffers) active[first] = 0;
            if (r->state == k_voiceStolen) r->state = k_voiceFree;
            r->fadeCountdown = 0;
        }
    }
    return true;
}

void QV_VoiceCircuitMin::endVoice(int32_t start, int32_t count, int32_t v, bool finished, QV_ProcessBlock* pb)
{
    Voice* r = voice(v);
    // A module in the chain reporting the finished flag frees the voice.
    if (finished) r->state = k_voiceFree;

    // 10. Matrix restore.
    restoreMatrix(pb);

    // 11. End values for the next render.
    const int32_t end = (start + count) * 4 - 1;
    // Each buffer's value at the range's end is kept and refilled in beginVoice next time.
    for (int32_t m = 0; m < std::min(pb->numModBuffers, k_voiceModValues); ++m) r->lastMod[m] = qvModBuffer(pb, m)[end];
}

void QV_VoiceCircuitMin::renderVoice(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (!entry || !beginVoice(start, count, entry->voiceIndex, pb)) return;
    const int32_t v = entry->voiceIndex;
    QV_CircuitParams* cp = params();

    // 9. The processing order for this voice.
    const bool onEngineBlock = owner && pb == owner->getProcessBlock();
    // Per-voice module data lies childStride bytes apart: with a stride of 256, voice 3 starts 768
    // bytes on.
    const ptrdiff_t offset = static_cast<ptrdiff_t>(v) * vparams()->childStride;
    int32_t finished = 0;
    for (int32_t i = 0; i < cp->orderLength; ++i) {
        QV_CircuitEntry* original = &cp->entries[cp->orderList[i]];
        // Each module runs on a copy of its entry, so the voice offset and flags never reach the
        // shared table.
        QV_CircuitEntry e = *original;
        if (e.voiceData) e.voiceData = reinterpret_cast<float*>(reinterpret_cast<char*>(e.voiceData) + offset);
        e.voiceIndex = static_cast<uint8_t>(v);
        e.inheritedByte = entry->inheritedByte;
        // The finished flag is passed from module to module through the chain.
        e.flags = (e.flags & ~k_entryVoiceFinished) | finished;
        runModule(start, count, &e, pb);
        finished = e.flags & k_entryVoiceFinished;
        // A switch crossfade advances once per chunk, with the current voice
        // (workers leave it to the audio thread's mixing).
        if (v == pb->currentVoice && onEngineBlock)
            original->flags = (original->flags & ~k_entryFadeMask) | (e.flags & k_entryFadeMask);
    }
    endVoice(start, count, v, finished != 0, pb);
}

// ---------------------------------------------------------------------------
// Voices in lanes
// ---------------------------------------------------------------------------

bool QV_VoiceCircuitMin::lanesFit(const QV_CircuitEntry* entry, const QV_ProcessBlock* pb)
{
    const QV_CircuitParams* cp = params();
    // Lanes need lanes enabled, lane memory, audio and modulation buffers, and no more modulation
    // buffers than a lane holds.
    if (!lanesEnabled || !cp || !cp->entries || !entry || !pb || !pb->audioBuffers || !pb->modBuffers ||
        laneMemory.empty() || pb->numModBuffers > k_voiceModValues)
        return false;
    const int32_t idx = getCircuitIndex();
    if (pb->numMatrixSlots > 0 && idx >= 0 && idx < pb->numIndexedModules &&
        ((pb->matrixApplyCount && pb->matrixApplyCount[idx] > 0) ||
         (pb->matrixRestoreCount && pb->matrixRestoreCount[idx] > 0)))
        return false;
    // A lane holds the circuit's channel buffers plus its input buffers, and every range in the
    // chain must fall inside them.
    const int32_t buffers = std::max(numChannels, 0) + std::max(numInputs, 0);
    if (entry->outputBuffer + numChannels > buffers) return false;
    for (int32_t i = 0; i < cp->orderLength; ++i) {
        const QV_CircuitEntry& e = cp->entries[cp->orderList[i]];
        // Any entry in a crossfade rules out lanes for the whole chunk.
        if (e.fadeCount() != 0) return false;
        if (!e.module) continue;
        const int32_t k = e.module->getNumChannels();
        if (e.inputBuffer + k > buffers || e.outputBuffer + k > buffers) return false;
    }
    return true;
}

void QV_VoiceCircuitMin::renderVoiceLanes(const int32_t* voices, int32_t lanes, int32_t start, int32_t count,
                                          QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    QV_CircuitParams* cp = params();
    Params* p = vparams();
    // From 1 to k_maxLanes lanes; any other count renders nothing.
    if (!cp || !p || !entry || !pb || lanes < 1 || lanes > k_maxLanes) return;
    const int32_t buffers = std::max(numChannels, 0) + std::max(numInputs, 0);
    const int32_t mods = std::min(pb->numModBuffers, k_voiceModValues);
    const int32_t f0 = start * k_blockFrames;
    const int32_t frames = count * k_blockFrames;

    // Each lane starts from the engine's modulation buffers (the global
    // sources; beginVoice writes the voice's own) and silent audio buffers.
    QV_ProcessBlock lanePb[k_maxLanes];
    QV_ProcessBlock* pbs[k_maxLanes] = {};
    int32_t live[k_maxLanes] = {};
    int32_t liveCount = 0;
    for (int32_t k = 0; k < lanes; ++k) {
        // Each lane area holds its audio buffers, then k_voiceModValues modulation buffers, then
        // their int flags.
        float* area = laneMemory.data() + static_cast<ptrdiff_t>(k) * laneAreaWords;
        float* audio = area;
        float* modArea = area + static_cast<ptrdiff_t>(buffers) * k_bufferFrames;
        int32_t* flags = reinterpret_cast<int32_t*>(modArea + k_voiceModValues * k_modValuesPerBuffer);
        QV_ProcessBlock& l = lanePb[k];
        // The lane copies the engine block, then its buffer pointers move into the lane area.
        l = *pb;
        std::memcpy(modArea, pb->modBuffers, sizeof(float) * static_cast<size_t>(mods) * k_modValuesPerBuffer);
        if (pb->modBufferInts) std::memcpy(flags, pb->modBufferInts, sizeof(int32_t) * static_cast<size_t>(mods));
        l.audioBuffers = audio;
        l.modBuffers = modArea;
        l.modBufferInts = pb->modBufferInts ? flags : nullptr;
        l.numAudioBuffers = buffers - numChannels;
        // Every lane audio buffer is cleared over the range.
        for (int32_t b = 0; b < buffers; ++b)
            std::memset(audio + static_cast<ptrdiff_t>(b) * k_bufferFrames + f0, 0,
                        sizeof(float) * static_cast<size_t>(frames));
        // Lanes whose beginVoice fails drop out; live maps the packed index back to its lane.
        if (beginVoice(start, count, voices[k], &l)) {
            live[liveCount] = k;
            pbs[liveCount++] = &l;
        }
    }

    // The chain: modules with a lane function run once for all voices; the
    // others run voice by voice over each stretch of them, so that whatever
    // they draw from shared generators comes in the order of a voice-by-voice
    // render.
    QV_CircuitEntry laneEntry[k_maxLanes];
    QV_CircuitEntry* entries[k_maxLanes] = {};
    int32_t finished[k_maxLanes] = {};
    for (int32_t k = 0; k < liveCount; ++k) entries[k] = &laneEntry[k];
    auto entryFor = [&](int32_t k, const QV_CircuitEntry& original) {
        const int32_t v = voices[live[k]];
        QV_CircuitEntry& e = laneEntry[k];
        e = original;
        // The same voice offset as renderVoice, so lane and direct renders see the same per-voice
        // data.
        if (e.voiceData)
            e.voiceData = reinterpret_cast<float*>(reinterpret_cast<char*>(e.voiceData) +
                                                   static_cast<ptrdiff_t>(v) * p->childStride);
        e.voiceIndex = static_cast<uint8_t>(v);
        e.inheritedByte = entry->inheritedByte;
        e.flags = (e.flags & ~k_entryVoiceFinished) | finished[k];
    };
    auto laneFunctionOf = [&](const QV_CircuitEntry& e) -> QV_LaneProcessFunction {
        // The shared path needs at least two live voices and an enabled entry that is not in a
        // crossfade.
        if (liveCount < 2 || !e.module || !e.process || !(e.flags & k_entryEnabled) || e.fadeCount() != 0)
            return nullptr;
        return e.module->getLaneProcessFunction(e.process);
    };
    int32_t i = 0;
    while (i < cp->orderLength && liveCount > 0) {
        const QV_CircuitEntry& first = cp->entries[cp->orderList[i]];
        if (QV_LaneProcessFunction lane = laneFunctionOf(first)) {
            for (int32_t k = 0; k < liveCount; ++k) entryFor(k, first);
            lane(start, count, entries, pbs, liveCount);
            const int32_t sources = first.module->getNumModSources();
            const int32_t firstSource = first.module->getFirstModSource();
            for (int32_t k = 0; k < liveCount; ++k) {
                finished[k] = laneEntry[k].flags & k_entryVoiceFinished;
                // Each lane records the module's source values at the range's end.
                if (pbs[k]->latestModValues && firstSource > 0)
                    for (int32_t n = 0; n < sources; ++n)
                        pbs[k]->latestModValues[firstSource + n] =
                            qvModBuffer(pbs[k], firstSource + n)[(start + count) * 4 - 1];
            }
            ++i;
            continue;
        }
        // Consecutive entries without a lane function form one stretch. Voice one runs the whole
        // stretch, then voice two, and so on.
        int32_t stretch = i + 1;
        while (stretch < cp->orderLength && !laneFunctionOf(cp->entries[cp->orderList[stretch]])) ++stretch;
        for (int32_t k = 0; k < liveCount; ++k)
            for (int32_t j = i; j < stretch; ++j) {
                entryFor(k, cp->entries[cp->orderList[j]]);
                runModule(start, count, &laneEntry[k], pbs[k]);
                finished[k] = laneEntry[k].flags & k_entryVoiceFinished;
            }
        i = stretch;
    }

    // The voices' audio into the circuit's output, in voice order.
    for (int32_t k = 0; k < liveCount; ++k) {
        // Voice state is finished before its audio is added to the engine's output.
        endVoice(start, count, voices[live[k]], finished[k] != 0, pbs[k]);
        for (int32_t c = 0; c < numChannels; ++c) {
            const float* src = qvAudioBuffer(pbs[k], entry->outputBuffer + c) + f0;
            float* dst = qvAudioBuffer(pb, entry->outputBuffer + c) + f0;
            // Steps of four frames; ranges are whole 16-frame blocks, so no frames are left over.
            for (int32_t f = 0; f < frames; f += 4) {
                // Four frames a step (a range is whole 16-frame blocks).
                using f32x4 = float __attribute__((vector_size(16)));
                f32x4 a, b;
                std::memcpy(&a, dst + f, sizeof a);
                std::memcpy(&b, src + f, sizeof b);
                a += b;
                std::memcpy(dst + f, &a, sizeof a);
            }
        }
    }
    // The engine's buffers carry the last voice's values on, as after a
    // voice-by-voice render.
    if (liveCount > 0) {
        const QV_ProcessBlock* last = pbs[liveCount - 1];
        std::memcpy(pb->modBuffers, last->modBuffers, sizeof(float) * static_cast<size_t>(mods) * k_modValuesPerBuffer);
        if (pb->modBufferInts)
            std::memcpy(pb->modBufferInts, last->modBufferInts, sizeof(int32_t) * static_cast<size_t>(mods));
    }
}

void QV_VoiceCircuitMin::flushPending(QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    QV_CircuitEntry voiceEntry = *entry;
    int32_t i = 0;
    // Consecutive renders with equal start and count are grouped, up to k_maxLanes. Pending (0, 0,
    // 8), (1, 0, 8), (2, 3, 5) gives lanes for voices 0 and 1, then a single render of voice 2.
    while (i < pendingCount) {
        const PendingRender& at = pending[i];
        int32_t run = 1;
        while (run < k_maxLanes && i + run < pendingCount && pending[i + run].start == at.start &&
               pending[i + run].count == at.count)
            ++run;
        // A group of one renders directly, without setting up lanes.
        if (run == 1) {
            voiceEntry.voiceIndex = static_cast<uint8_t>(at.voice);
            renderVoice(at.start, at.count, &voiceEntry, pb);
        } else {
            int32_t voices[k_maxLanes];
            for (int32_t k = 0; k < run; ++k) voices[k] = pending[i + k].voice;
            renderVoiceLanes(voices, run, at.start, at.count, entry, pb);
        }
        i += run;
    }
    // The list starts empty again for the next renders.
    pendingCount = 0;
}
