#include "dsp/QV_SDelay.h"

#include <atomic>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "dsp/QV_Simd.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_NoteValues.h"

namespace {

using DParams = QV_SDelay::Params;
using DVoice = QV_SDelay::Voice;


const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_SDelay::kNumParameters];
        Table()
        {
            using Row = params_Row;
            static const Row rows[QV_SDelay::kNumParameters] = {
                {"SncL", "Sync Left", k_int, 0, 16, 4, 0x4},   {"SncR", "Sync Right", k_int, 0, 16, 4, 0x4},
                {"FeeB", "Feedback", k_float, 0, 100, 0, 0xf}, {"CrsB", "Crossfeed", k_float, 0, 100, 0, 0xf},
                {"Mix", "Mix", k_float, 0, 100, 0, 0xf},       {"LED", "LED", k_meter, 0, 10, 0, 0x0},
            };
            fillParamTable(r, rows, QV_SDelay::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

inline bool validRange(int32_t u, int32_t n) { return n > 0 && u >= 0 && u + n <= k_unitsPerBuffer; }

// Half of the line (one side), or 0 when there is no usable line.
inline int32_t halfLength(const DVoice& v, const DParams& p)
{
    if (v.line == nullptr) return 0;
    const int32_t h = p.lineLength / 2;
    return h > QV_SDelay::kDelayMargin ? h : 0;
}

// The state a freshly reset loop starts from. Whichever of the two modules
// runs first after a reset request puts the loop here, so the result does not
// depend on their order (the write head would otherwise inherit a loop gain
// of 0 from cleared memory and stay nearly silent for seconds).
inline void restartLoop(DVoice& v)
{
    v.resetRequest = 0;
    v.writePos = 0;
    v.filled = 0;
    v.dcLeftIn = v.dcLeftOut = v.dcRightIn = v.dcRightOut = 0.0f;
    v.level = 0.0f;
    v.loopGain = 1.0f;
}

// The mix alone, for a write head without a line to write to.
// Four DC-blocker steps one frame at a time; a non-finite result restarts
// the blocker so that it never enters the line.
[[gnu::noinline]] void blockFrames(float a, const float* in, float* out, float& px, float& py)
{
    for (int i = 0; i < 4; ++i) {
        const float y = in[i] - px + a * py;
        if (!std::isfinite(y)) {
            px = py = 0.0f;
            out[i] = 0.0f;
            continue;
        }
        px = in[i];
        py = y;
        out[i] = y;
    }
}

void mixOnly(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, float m)
{
    // Four frames a step: every frame reads its four values before either
    // output is written, as in the frame loop that takes what is left.
    using QV_Simd::f32x4;
    using QV_Simd::load4;
    using QV_Simd::store4;
    const f32x4 dry = QV_Simd::splat4(1.0f - m), wet = QV_Simd::splat4(m);
    int32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const f32x4 wL = load4(inL + f), wR = load4(inR + f), dL = load4(outL + f), dR = load4(outR + f);
        store4(outL + f, dL * dry + wL * wet);
        store4(outR + f, dR * dry + wR * wet);
    }
    for (; f < frames; ++f) {
        const float wL = inL[f], wR = inR[f];
        outL[f] = outL[f] * (1.0f - m) + wL * m;
        outR[f] = outR[f] * (1.0f - m) + wR * m;
    }
}

// Copies `frames` values of one channel's line (a ring of h values) from
// position `at` on, in runs up to the ring's end; in the first lap after a
// restart, what lies at or beyond `filled` is silence.
void readLine(const float* line, int32_t h, int32_t filled, int32_t at, float* out, int32_t frames)
{
    for (int32_t f = 0; f < frames;) {
        const int32_t run = std::min(frames - f, h - at);
        const int32_t written = std::clamp(filled - at, 0, run);
        std::memcpy(out + f, line + at, sizeof(float) * static_cast<size_t>(written));
        std::fill(out + f + written, out + f + run, 0.0f);
        f += run;
        at += run;
        if (at == h) at = 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// QV_SDelay
// ---------------------------------------------------------------------------

QV_SDelay::QV_SDelay(QV_ModuleOwner* owner_, const char* name_) : QV_AudioObject(owner_, name_)
{
    setupCounts(k_moduleAudio | k_moduleSwitchable, kNumParameters, 2, 0, 0);
}

QV_SDelay::~QV_SDelay()
{
    for (int32_t i = 0; i < voiceCount; ++i) {
        Voice* v = voice(i);
        if (v == nullptr || v->line == nullptr) continue;
        bool shared = false; // voice records copied from the first share its line
        for (int32_t j = 0; j < i && !shared; ++j) shared = voice(j)->line == v->line;
        if (!shared) QV_FREE(v->line);
    }
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) v->line = nullptr;
}

int32_t QV_SDelay::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_SDelay::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_SDelay::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

int32_t QV_SDelay::getValueNames(int32_t local, const char** names)
{
    const bool sync = local == k_pSyncLeft || local == k_pSyncRight;
    if (names) *names = sync ? QV_NoteValues::names()[0] : nullptr;
    return sync ? kSyncNames : 0;
}

QV_SDelay::Voice* QV_SDelay::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_SDelay::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr) return nullptr;
    switch (local) {
    case k_pSyncLeft: return &p->syncLeft;
    case k_pSyncRight: return &p->syncRight;
    case k_pFeedback: return &p->feedback;
    case k_pCrossfeed: return &p->crossfeed;
    case k_pMix: return &p->mix;
    case k_pLed: return &p->led;
    default: return nullptr;
    }
}

void QV_SDelay::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr || *kind != 1) return;
    if (Voice* v = voice(*index)) v->resetRequest = 1;
}

QV_ProcessFunction QV_SDelay::getProcessFunction(QV_ProcessBlock*) { return &QV_SDelay::process; }

void QV_SDelay::reset()
{
    Params* p = params();
    if (p == nullptr || voiceData == nullptr) return;
    const QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
    const int64_t rate = std::max<int64_t>(kMinRate, pb ? pb->sampleRateInt : 0);
    const int64_t length = rate * kLineSecondsTimesSides;
    if (length > INT32_MAX / static_cast<int64_t>(sizeof(float))) {
        QV_STD::debugPrint("QV_SDelay::reset: sample rate %d too high for a delay line\n",
                           static_cast<int32_t>(std::min<int64_t>(rate, INT32_MAX)));
        return;
    }
    const int32_t r = static_cast<int32_t>(rate);
    p->lineLength = static_cast<int32_t>(length);
    const size_t bytes = sizeof(float) * static_cast<size_t>(length);

    for (int32_t i = 0; i < voiceCount; ++i) {
        Voice* v = voice(i);
        if (v == nullptr) continue;
        v->resetRequest = 1;
        for (int32_t j = 0; j < i; ++j)
            if (v->line != nullptr && voice(j)->line == v->line)
                v->line = nullptr; // a copied record: this voice needs a line of its own
        if (r != p->allocatedRate || v->line == nullptr) {
            if (v->line != nullptr) QV_FREE(v->line);
            v->line = static_cast<float*>(QV_MALLOC(bytes, 16));
            if (v->line != nullptr) std::memset(v->line, 0, bytes);
        }
        // The restart makes the old content unreadable (see `filled`): a
        // reset on the audio thread (switching the delay on, a state change)
        // costs no pass over seconds of line.
        v->filled = 0;
        v->writePos = 0;
        v->dcLeftIn = v->dcLeftOut = v->dcRightIn = v->dcRightOut = 0.0f;
    }
    p->allocatedRate = r;
}

int32_t QV_SDelay::getLinkedModules(QV_AudioObject*** list)
{
    if (list) *list = writeHeadCount > 0 ? writeHeads : nullptr;
    return writeHeadCount;
}

void QV_SDelay::initProcessData(QV_ProcessBlock*)
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->resetRequest = 1;
            v->line = nullptr;
        }
    // Nothing is allocated for this memory yet: the first reset must allocate
    // whatever the block held before.
    if (Params* p = params()) p->allocatedRate = 0;
}

int32_t QV_SDelay::addWriteHead(QV_AudioObject* module)
{
    const int32_t previous = writeHeadCount;
    if (module == nullptr || writeHeadCount >= kMaxWriteHeads) {
        QV_STD::debugPrint("QV_SDelay::addWriteHead: cannot link '%s'\n", module ? module->getName() : "(null)");
        return previous;
    }
    writeHeads[writeHeadCount++] = module;
    return previous;
}

int32_t QV_SDelay::delaySamples(int32_t sync, double sampleRate, double tempo, int32_t half)
{
    const int32_t limit = std::max(half - kDelayMargin, 0);
    const float d = static_cast<float>(sampleRate * 60.0 / (QV_NoteValues::cyclesPerQuarter(sync) * tempo));
    if (!(d < static_cast<float>(limit))) // also a tempo of 0 or a non-finite value
        return limit;
    if (!(d > 0.0f)) return 0;
    return static_cast<int32_t>(d);
}

QV_SIMD_CLONES void QV_SDelay::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    const int32_t u = *start, n = *count;
    if (!validRange(u, n) || entry == nullptr || pb == nullptr || pb->audioBuffers == nullptr) return;
    const int32_t frames = k_blockFrames * n;
    float* outL = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;
    float* outR = qvAudioBuffer(pb, entry->outputBuffer + 1) + k_blockFrames * u;

    auto* v = reinterpret_cast<Voice*>(entry->voiceData);
    auto* p = static_cast<Params*>(entry->parameterBlock);
    const int32_t h = (v && p) ? halfLength(*v, *p) : 0;
    if (h == 0) { // no line yet: nothing delayed to hand on
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        return;
    }

    int32_t w = v->writePos;
    if (v->resetRequest) {
        restartLoop(*v);
        w = 0;
    }
    if (w < 0 || w >= h) w = 0;
    const int32_t filled = std::clamp(v->filled, 0, h);

    const int32_t dL = delaySamples(p->syncLeft, pb->sampleRateD, pb->tempo, h);
    const int32_t dR = delaySamples(p->syncRight, pb->sampleRateD, pb->tempo, h);
    int32_t pl = w - dL;
    if (pl < 0) pl += h;
    int32_t pr = w - dR;
    if (pr < 0) pr += h;

    readLine(v->line, h, filled, pl, outL, frames);
    readLine(v->line + h, h, filled, pr, outR, frames);
}

// ---------------------------------------------------------------------------
// QV_SDelayWriteHead
// ---------------------------------------------------------------------------

QV_SDelayWriteHead::QV_SDelayWriteHead(QV_SDelay* delay_, QV_ModuleOwner* owner_, const char* name_)
    : QV_AudioObject(owner_, name_), delay(delay_)
{
    setupCounts(k_moduleAudio, 0, 2, 0, 0);
}

QV_SDelayWriteHead::~QV_SDelayWriteHead() = default;

int32_t QV_SDelayWriteHead::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_SDelayWriteHead::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

void QV_SDelayWriteHead::voiceEvent(int32_t* index, int32_t* kind, float, float)
{
    if (index == nullptr || kind == nullptr || *kind != 1 || voiceData == nullptr) return;
    if (*index < 0 || *index >= voiceCount) return;
    auto* v =
        reinterpret_cast<Voice*>(reinterpret_cast<char*>(voiceData) + static_cast<ptrdiff_t>(*index) * voiceStride);
    v->restart = 1;
}

QV_ProcessFunction QV_SDelayWriteHead::getProcessFunction(QV_ProcessBlock*) { return &QV_SDelayWriteHead::process; }

void QV_SDelayWriteHead::initProcessData(QV_ProcessBlock*)
{
    QV_SDelay::Voice* dv = delay ? delay->voice(0) : nullptr;
    if (Voice* v = voice()) {
        v->delayVoice = dv;
        v->restart = 1;
    }
    if (Params* p = params()) p->delayParams = delay ? delay->params() : nullptr;
    if (dv) dv->resetRequest = 1;
}

QV_SIMD_CLONES void QV_SDelayWriteHead::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry,
                                                QV_ProcessBlock* pb)
{
    const int32_t u = *start, n = *count;
    if (!validRange(u, n) || entry == nullptr || pb == nullptr || pb->audioBuffers == nullptr) return;
    const auto* own = reinterpret_cast<const Voice*>(entry->voiceData);
    const auto* ownParams = static_cast<const Params*>(entry->parameterBlock);
    DVoice* v = own ? own->delayVoice : nullptr;
    DParams* p = ownParams ? ownParams->delayParams : nullptr;
    if (p == nullptr) return;

    const int32_t frames = k_blockFrames * n;
    const float* inL = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    const float* inR = qvAudioBuffer(pb, entry->inputBuffer + 1) + k_blockFrames * u;
    float* outL = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;
    float* outR = qvAudioBuffer(pb, entry->outputBuffer + 1) + k_blockFrames * u;
    const float m = p->mix * 0.01f;

    const int32_t h = v ? halfLength(*v, *p) : 0;
    if (h == 0) {
        mixOnly(inL, inR, outL, outR, frames, m);
        return;
    }

    if (v->resetRequest) restartLoop(*v);
    int32_t w = v->writePos;
    if (w < 0 || w >= h) w = 0;
    const int32_t filled = std::clamp(v->filled, 0, h);
    float pxL = v->dcLeftIn, pyL = v->dcLeftOut, pxR = v->dcRightIn, pyR = v->dcRightOut;
    float g = v->level, gain = v->loopGain;
    // A non-finite estimate or gain (from a bad sample) would stick for good.
    if (!std::isfinite(g)) g = 0.0f;
    if (!std::isfinite(gain)) gain = 1.0f;

    const float sps = static_cast<float>(pb->secondsPerSample);
    const float fb = p->feedback * 0.01f;
    const float cf = p->crossfeed * 0.01f;
    const float a = 1.0f - 126.0f * sps;
    float* left = v->line;
    float* right = v->line + h;

    // Four frames a step: the blockers' inputs for the four frames side by
    // side, then each channel's blocker over them (its feedback stays one
    // frame at a time). A group in which a channel's blocker leaves the finite
    // numbers runs again frame by frame through `block`, which restarts it.
    using QV_Simd::f32x4;
    const f32x4 frameIndex = {1.0f, 2.0f, 3.0f, 4.0f};
    auto blockGroup = [a](f32x4 x, float& px, float& py) {
        float in[4], out[4];
        QV_Simd::store4(in, x);
        float p = px, q = py;
        for (int i = 0; i < 4; ++i) {
            out[i] = q = in[i] - p + a * q;
            p = in[i];
        }
        // Any infinity or NaN among the four makes their sum one (a sum that
        // only overflows merely takes the slow way).
        if (std::isfinite(((out[0] + out[1]) + out[2]) + out[3])) {
            px = p;
            py = q;
        } else {
            float sx = px, sy = py;
            blockFrames(a, in, out, sx, sy);
            px = sx;
            py = sy;
        }
        return QV_Simd::load4(out);
    };
    for (int32_t g0 = 0; g0 < frames; g0 += 4) {
        float sigma = (g > 1.0f && gain > 1.0f / g) ? (1.0f / g - gain) * 0.01f : 0.0f;
        sigma -= sps * 0.5f * (gain - 1.0f);
        const f32x4 k = QV_Simd::splat4(gain) + frameIndex * sigma;
        const f32x4 wL = QV_Simd::load4(inL + g0), wR = QV_Simd::load4(inR + g0);
        const f32x4 dL = QV_Simd::load4(outL + g0), dR = QV_Simd::load4(outR + g0);
        const f32x4 yL = blockGroup((wL * fb + dL + wR * cf) * k, pxL, pyL);
        const f32x4 yR = blockGroup((wR * fb + dR + wL * cf) * k, pxR, pyR);
        if (w + 4 <= h) {
            QV_Simd::store4(left + w, yL);
            QV_Simd::store4(right + w, yR);
            w += 4;
            if (w == h) w = 0;
        } else {
            for (int i = 0; i < 4; ++i) {
                left[w] = yL[i];
                right[w] = yR[i];
                if (++w == h) w = 0;
            }
        }
        const f32x4 power = yL * yL + yR * yR;
        const float sum = ((power[0] + power[1]) + power[2]) + power[3];
        gain += 4.0f * sigma;
        g = (std::sqrt(sum / 6.0f) * 1.33f + g) * 0.5f;
    }
    // The dry and wet mix, once the line has read every frame's inputs (each
    // frame reads and writes only its own place).
    mixOnly(inL, inR, outL, outR, frames, m);

    v->writePos = w;
    v->filled = h - filled > frames ? filled + frames : h;
    v->dcLeftIn = pxL;
    v->dcLeftOut = pyL;
    v->dcRightIn = pxR;
    v->dcRightOut = pyR;
    v->level = g;
    v->loopGain = gain;
    // The LED is a meter parameter, read by other threads while this runs.
    std::atomic_ref<float>(p->led).store(gain >= 0.75f ? g * 8.0f : (gain >= 0.25f ? 9.0f : 10.0f),
                                         std::memory_order_relaxed);
}
