// The arpeggiator mode of the voice circuit: the held keys are played one
// step at a time in a tempo-synced pattern of up to 16 steps, each step with
// its own gate length, transposition, voice count, duration, position control
// and modulation value. Every held key keeps its own scheduler slot (16 slots,
// no restore), so a note-off can find its entry in the held-note list.
#include <algorithm>
#include <atomic>

#include "core/QV_STD.h"
#include "engine/QV_VoiceCircuitMin.h"
#include "engine/note_scheduler.h"
#include "module/QV_ProcessBlock.h"

namespace {

// Steps per quarter note by Arp Sync: straight 1/64 .. 1/1, dotted 1/32 .. 1/2,
// triplet 1/16 .. 1/1.
constexpr double kStepsPerQuarter[17] = {
    16.0,      8.0,       4.0,       2.0, 1.0, 0.5, 0.25, 16.0 / 3.0, 8.0 / 3.0,
    4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0, 6.0, 3.0, 1.5, 0.75, 0.375,
};

// Gate length as a fraction of a step; the last setting ties into the next step.
constexpr float kGateLength[6] = {0.1f, 0.25f, 0.5f, 0.75f, 0.99f, 1.25f};
constexpr int32_t kTiedGate = 5;

// Phase advance factor by Arp Duration: a step of duration d lasts d grid steps.
constexpr float kPhaseFactor[5] = {0.0f, 1.0f, 0.5f, 1.0f / 3.0f, 0.25f};

constexpr int32_t kArpModSource = 8;
constexpr int32_t kStealDelayBlocks = 31;

enum : int32_t {
    kLoopForward = 0,
    kLoopBackward = 1,
    kLoopForwardBack = 2,
    kLoopBackForward = 3,
};

enum : int32_t {
    kControlNext = 0,
    kControlSame = 1,
    kControlFirst = 2,
    kControlLast = 3,
};

int32_t wrapIndex(int32_t i, int32_t n)
{
    const int32_t r = i % n;
    return r < 0 ? r + n : r;
}

using VC = QV_VoiceCircuitMin;

// Inserts a key into the held-note list, in pitch order or as played.
void addHeldNote(VC::State* s, int32_t order, int32_t note, int32_t velocity, int32_t slot)
{
    const VC::ArpNote entry{note, velocity, slot};
    int32_t& count = s->arpHeldCount;
    count = std::clamp(count, 0, VC::k_arpSteps);
    if (order != 0) {
        if (count < VC::k_arpSteps) s->arpHeld[count++] = entry;
        return;
    }
    // When the list is full the last place is given up for the new key.
    const int32_t searched = count < VC::k_arpSteps ? count : VC::k_arpSteps - 1;
    int32_t pos = searched;
    for (int32_t i = 0; i < searched; ++i) {
        if (s->arpHeld[i].note > note) {
            pos = i;
            break;
        }
    }
    for (int32_t i = searched; i > pos; --i) s->arpHeld[i] = s->arpHeld[i - 1];
    s->arpHeld[pos] = entry;
    if (count < VC::k_arpSteps) ++count;
}

void removeHeldSlot(VC::State* s, int32_t slot)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < s->arpHeldCount && i < VC::k_arpSteps; ++i)
        if (s->arpHeld[i].slot != slot) s->arpHeld[kept++] = s->arpHeld[i];
    s->arpHeldCount = kept;
}

// Moves the position for a new step and answers the held-list entry it plays.
int32_t advancePosition(VC::State* s, int32_t control, int32_t loop, int32_t m)
{
    switch (control) {
    case kControlSame: break;
    case kControlFirst: s->arpPosition = 0; break;
    case kControlLast: s->arpPosition = m - 1; break;
    default: ++s->arpPosition; break;
    }
    const bool twoWay = loop == kLoopForwardBack || loop == kLoopBackForward;
    const int32_t wrapAt = twoWay ? 2 * m - 2 : m;
    if (s->arpPosition >= wrapAt || s->arpPosition < 0) {
        ++s->arpOctave;
        s->arpPosition = 0;
    }
    const int32_t pos = s->arpPosition;
    int32_t t = pos;
    switch (loop) {
    case kLoopBackward: t = m - pos - 1; break;
    case kLoopForwardBack:
        if (t >= m) t = 2 * m - t - 2;
        break;
    case kLoopBackForward:
        t = 2 * m - pos - 2;
        if (t >= m) t = pos;
        break;
    default: break;
    }
    return t;
}

} // namespace

void QV_VoiceCircuitMin::processArpeggiator(int32_t* startPtr, int32_t* countPtr, QV_CircuitEntry* entry,
                                            QV_ProcessBlock* pb)
{
    if (!startPtr || !countPtr || !entry || !pb) return;
    auto* self = static_cast<QV_VoiceCircuitMin*>(entry->module);
    Params* p = self ? self->vparams() : nullptr;
    State* s = self ? self->state() : nullptr;
    note_scheduler* sch = self ? self->scheduler() : nullptr;
    if (!p || !s || !sch) return;

    const int32_t start = *startPtr;
    const int32_t n = *countPtr;
    if (n <= 0) return;
    const int32_t voices = std::clamp(p->voiceCount, 1, self->getMaxVoices());
    int32_t current = wrapIndex(pb->currentVoice, voices);

    // The circuit's outputs collect the voices of this chunk.
    if (pb->audioBuffers) {
        const int32_t channels = self->getNumChannels();
        for (int32_t c = 0; c < channels; ++c)
            std::fill_n(qvAudioBuffer(pb, entry->outputBuffer + c) + start * k_blockFrames, n * k_blockFrames, 0.0f);
    }

    // 1. Glide reference and the running step's gate.
    const Voice* ref = self->voice(current);
    const float glideRef = (ref->pitch1 - ref->glideStart1) * ref->glideProgress1 + ref->glideStart1;
    s->arpStep = wrapIndex(s->arpStep, k_arpSteps);
    const ArpStep* running = &p->steps[s->arpStep];
    float gate = kGateLength[std::clamp(running->gate, 0, 5)];
    int32_t prevGate = std::clamp(running->gate, 0, 5);

    // 2. Phase advance over this chunk.
    const double advance = static_cast<double>(n) * k_blockFrames * kStepsPerQuarter[std::clamp(p->arpSync, 0, 16)] *
                           pb->secondsPerSample * pb->tempo / 60.0;
    float phase = s->arpPhase + static_cast<float>(advance) * kPhaseFactor[std::clamp(running->duration, 0, 4)];
    bool restart = false;
    const int32_t octaves = std::max(p->arpOctave, 0) + 1;

    // 3. Drain the scheduler.
    sch->timeOffset = 8;
    for (;;) {
        const note_node* ev = sch->getNextEvent(n * k_blockFrames);
        if (ev->note < 0) break;
        if (ev->velocity == 0) {
            removeHeldSlot(s, ev->voiceSlot);
            if (s->arpHeldCount == 0) gate = 0.25f; // releasing all keys closes the step early
            continue;
        }
        if (s->arpHeldCount <= 0) {
            restart = true;
            s->arpOctave = -1;
            s->arpStep = 0;
            phase = 1.0f;
            prevGate = 0;
        }
        addHeldNote(s, p->arpOrder, ev->note, ev->velocity, ev->voiceSlot);

        // A key pressed while the running step's gate is open joins it at once.
        const ArpStep& step = p->steps[s->arpStep];
        if (s->arpPhase < gate && s->arpStarted < step.voices) {
            for (int32_t i = 0; i < voices; ++i) {
                const int32_t v = (current + i) % voices;
                Voice* r = self->voice(v);
                if (r->state != k_voiceFree || r->nextVelocity != 0) continue;
                r->nextNoteKey1 = r->nextNoteKey2 = ev->note + 12 * (s->arpOctave % octaves) + step.transpose;
                r->nextVelocity = ev->velocity;
                r->chunksTillNextEvent = 0;
                current = v;
                ++s->arpStarted;
                break;
            }
        }
    }

    // 4a. The gate closes (or nothing is held): sounding notes end at the chunk start.
    if (gate < phase || s->arpHeldCount <= 0) {
        for (int32_t v = 0; v < voices; ++v) {
            Voice* r = self->voice(v);
            if (r->state != k_voiceFree && r->nextVelocity != 0) {
                r->nextVelocity = 0;
                r->chunksTillNextEvent = 0;
            }
        }
    }

    // 4b. A new step.
    if (phase >= 1.0f) {
        if (restart) {
            s->arpStep = 0;
            self->sendMessage(0, k_msgVoicesStarted, 0, nullptr);
        } else {
            ++s->arpStep;
            if (s->arpStep >= std::clamp(p->arpLoopLength, 1, k_arpSteps)) s->arpStep = 0;
        }
        phase -= 1.0f;
        const int32_t m = std::min(s->arpHeldCount, static_cast<int32_t>(k_arpSteps));
        if (m > 0) {
            const ArpStep& step = p->steps[s->arpStep];
            const int32_t t = advancePosition(s, step.control, p->arpLoop, m);
            if (s->arpOctave < 0) s->arpOctave = 0;
            const int32_t octave = s->arpOctave % octaves;

            const int32_t firstBuffer = p->firstModBuffer + kArpModSource;
            if (pb->modBuffers && p->firstModBuffer > 0 && firstBuffer < pb->numModBuffers)
                std::fill_n(qvModBuffer(pb, firstBuffer), k_modValuesPerBuffer, step.modDepth * 0.01f);
            p->arpRunning = s->arpStep;

            const int32_t count = std::min(m, std::max(step.voices, 0));
            int32_t d = current + 1;
            if (prevGate == kTiedGate && !restart)
                d -= std::min(s->arpStarted, count); // tied notes continue on their voices
            d = wrapIndex(d, voices);
            s->arpStarted = count;
            for (int32_t i = 0; i < count; ++i) {
                const ArpNote& held = s->arpHeld[wrapIndex(t + i, m)];
                Voice* r = self->voice(d);
                r->nextNoteKey1 = r->nextNoteKey2 = 12 * octave + held.note + step.transpose;
                r->nextVelocity = held.velocity;
                r->chunksTillNextEvent = 0;
                current = d;
                d = (d + 1) % voices;
            }

            // Fewer voices ring on: the oldest get the steal event.
            int32_t thinned = 0;
            if (p->voices == 0)
                thinned = voices - 6;
            else if (p->voices == 1)
                thinned = (voices - 6) / 2;
            for (int32_t i = 0; i < thinned; ++i) {
                const int32_t v = (d + i) % voices;
                const Voice* r = self->voice(v);
                if (r->state == k_voiceSounding) self->sendEventToChain(v, k_voiceSteal, 0.0f, r->pitch1);
            }
        }
    }

    // 4c.
    s->arpPhase = phase;
    std::atomic_ref<int32_t>(pb->currentVoice).store(current, std::memory_order_relaxed);

    // 5. Voices in index order, the current one last.
    QV_CircuitEntry voiceEntry = *entry;
    auto render = [&](int32_t v, int32_t from, int32_t blocks) {
        if (blocks <= 0) return;
        voiceEntry.voiceIndex = static_cast<uint8_t>(v);
        self->renderVoice(from, blocks, &voiceEntry, pb);
    };
    const bool glideOn = p->porta > 0.0f || p->porta2 > 0.0f;
    for (int32_t i = 0; i < voices; ++i) {
        const int32_t v = i < voices - 1 ? (i < current ? i : i + 1) : current;
        Voice* r = self->voice(v);
        int32_t e = r->chunksTillNextEvent;
        if (e < n) {
            if (e < 0) {
                QV_STD::debugPrint("chunksTillNextEvent < 0 - %d", e);
                e = 0;
            }
            if (r->state == k_voiceSounding) render(v, start, e);
            if (r->nextVelocity < 1) {
                if (r->state != k_voiceFree) {
                    r->gateFadeStep = 1.0f / 448.0f;
                    r->fadeCountdown = 111;
                    self->sendEventToChain(v, k_voiceOff, 0.0f, r->pitch1);
                }
                r->chunksTillNextEvent = k_noEvent;
            } else if (r->state == k_voiceSounding && prevGate < kTiedGate) {
                // The voice is busy: fade it fast and start the note after the fade.
                r->state = k_voiceStolen;
                if (r->fadeCountdown > k_noFade - 1) {
                    r->gateFadeStep = 1.0f / 127.0f;
                    r->fadeCountdown = 32;
                }
                self->sendEventToChain(v, k_voiceSteal, 0.0f, r->pitch1);
                r->chunksTillNextEvent = e + kStealDelayBlocks + n;
            } else {
                const bool continues = prevGate == kTiedGate && r->state != k_voiceFree;
                float pitch = static_cast<float>(r->nextNoteKey1);
                if (p->drift != 0) pitch += driftOf(v);
                r->note = r->nextNoteKey1;
                r->pitch1 = r->pitch2 = pitch;
                r->velocity = static_cast<float>(r->nextVelocity) / 127.0f;
                r->pressure = s->keyPressure[std::clamp(r->nextNoteKey1, 0, k_keys - 1)];
                r->gateFadeStep = 0.0f;
                r->gateLevel = 1.0f;
                r->fadeCountdown = k_noFade;
                s->alternate = -s->alternate;
                r->alternate = s->alternate;
                r->random = nextRandom();
                r->stack = p->voicing < 2
                               ? 1.0f
                               : 1.0f - 2.0f * static_cast<float>(r->stackIndex) / static_cast<float>(p->voicing - 1);
                if (glideOn && (p->arpGlide == 0 || prevGate == kTiedGate)) {
                    const float g = (pitch - glideRef) * (1.0f - p->portaRange * 0.01f) + glideRef;
                    r->glideStart1 = r->glideStart2 = g;
                    r->glideProgress1 = r->glideProgress2 = 0.0f;
                } else {
                    r->glideStart1 = r->glideStart2 = pitch;
                    r->glideProgress1 = r->glideProgress2 = 1.0f;
                }
                if (!continues) self->sendEventToChain(v, k_voiceOn, r->velocity, pitch);
                r->state = k_voiceSounding;
                r->chunksTillNextEvent = k_noEvent;
            }
            if (r->state != k_voiceFree) render(v, start + e, n - e);
        } else if (r->state != k_voiceFree) {
            render(v, start, n);
        }
        if (r->chunksTillNextEvent != k_noEvent) r->chunksTillNextEvent -= n;
    }
}
