/*
 * A stereo chorus that writes each channel into its own half of one per-voice delay line and reads
 * it back at a delay sweeping linearly around a centre, with the two channels moving in opposite
 * directions, plus feedback and a dry/wet mix. reset sizes and allocates the lines from the sample
 * rate and requests a restart, which process applies on its next call by putting the write head at
 * 0. Until the line has been filled once, unfilled positions read as silence. The sweep reverses
 * at call starts by swapping the read roles, so each channel's delay stays continuous.
 */
#include "dsp/QV_Chorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "module/QV_ModuleOwner.h"

namespace {

using Params = QV_Chorus::Params;
using Voice = QV_Chorus::Voice;

// The line lasts 0.4 s; a rate whose line would not fit in 32 bits gets none.
constexpr int64_t kMaxRate = 100000000;

const params_Info* parameterTable()
{
    struct Table
    {
        params_Info r[QV_Chorus::kNumParameters];
        Table()
        {
            static const params_Row rows[QV_Chorus::kNumParameters] = {
                {"Cent", "Center", k_float, 0, 100, 20, 0xf}, {"Sped", "Speed", k_float, 0, 100, 50, 0xf},
                {"Dpth", "Depth", k_float, 0, 100, 50, 0xf},  {"FeeB", "Feedback", k_float, -100, 100, 0, 0xf},
                {"Mix", "Mix", k_float, 0, 100, 0, 0xf},
            };
            fillParamTable(r, rows, QV_Chorus::kNumParameters);
        }
    };
    static const Table table;
    return table.r;
}

// A percent setting held inside its range (values only leave it when written
// past the parameter manager; the delays must stay inside the line).
inline float percent(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// The sweep's running state through one call.
struct Sweep
{
    float* X;
    float* Y;
    const float* inX;
    const float* inY;
    float* outX;
    float* outY;
    // M is the ring length, P and Q the X and Y read positions, w the write head, offset the whole
    // samples the reads have moved apart, written the first-lap fill mark, f the fractional read
    // position.
    int32_t M, P, Q, w, offset, written;
    float f;
};

// Until the write position first wraps after a restart, only positions 1 to
// `written` hold this run's signal; the rest reads as the silence a cleared
// line would give.
template <bool FirstLap>
inline float lineAt(const float* line, int32_t i, const Sweep& s)
{
    if constexpr (FirstLap) return (s.written >= s.M || (i >= 1 && i <= s.written)) ? line[i] : 0.0f;
    return line[i];
}

template <bool FirstLap>
void sweepFrames(Sweep& s, int32_t frames, float e, float fb, float mix)
{
    float f = s.f;
    int32_t P = s.P, Q = s.Q, w = s.w, offset = s.offset;
    const int32_t M = s.M;
    float* X = s.X;
    float* Y = s.Y;
    for (int32_t j = 0; j < frames; ++j) {
        // When f passes 1, P moves two and Q none while w moves one, so X's delay shrinks by a
        // sample and Y's grows by one; offset counts these steps.
        f += e;
        if (f >= 1.0f) {
            f -= 1.0f;
            P += 2;
            ++offset;
        } else {
            ++P;
            ++Q;
        }
        // P and Q start in 0..M-1 and move at most two per frame, so one subtraction wraps them.
        if (P >= M) P -= M;
        if (Q >= M) Q -= M;
        // X is read at P+f and Y at Q+1-f, so the fractional parts also move oppositely; index M
        // holds the same sample as index 0.
        const float xd = f * lineAt<FirstLap>(X, P + 1, s) + (1.0f - f) * lineAt<FirstLap>(X, P, s);
        const float yd = (1.0f - f) * lineAt<FirstLap>(Y, Q + 1, s) + f * lineAt<FirstLap>(Y, Q, s);
        const float xi = s.inX[j], yi = s.inY[j];
        ++w;
        // The delayed sample, scaled by fb (-1..1), is added to the input before it enters the
        // line.
        const float xw = xd * fb + xi;
        const float yw = yd * fb + yi;
        X[w] = xw;
        Y[w] = yw;
        if constexpr (FirstLap)
            if (s.written < M) s.written = w; // once it reaches M, the whole line is this run's
        // Position M is copied into 0 so a read straddling the wrap interpolates between
        // neighbours; the next write lands at 1.
        if (w >= M) {
            X[0] = xw;
            Y[0] = yw;
            w = 0;
        }
        s.outX[j] = xi * (1.0f - mix) + xd * mix;
        s.outY[j] = yi * (1.0f - mix) + yd * mix;
    }
    s.f = f;
    s.P = P;
    s.Q = Q;
    s.w = w;
    s.offset = offset;
}

// Brings a read position into 0..M-1.
inline int32_t wrapInto(int64_t pos, int32_t M)
{
    // % keeps the sign of pos; adding M maps, for example, -3 with M 100 to 97.
    int64_t r = pos % M;
    if (r < 0) r += M;
    return static_cast<int32_t>(r);
}

} // namespace

// ---------------------------------------------------------------------------

QV_Chorus::QV_Chorus(QV_ModuleOwner* owner_, const char* name_) : QV_AudioObject(owner_, name_)
{
    setupCounts(k_moduleAudio | k_moduleSwitchable, kNumParameters, 2, 0, 0);
}

QV_Chorus::~QV_Chorus()
{
    for (int32_t i = 0; i < voiceCount; ++i) {
        Voice* v = voice(i);
        if (v == nullptr || v->line == nullptr) continue;
        bool shared = false; // a record copied from an earlier one shares its line
        for (int32_t j = 0; j < i && !shared; ++j) shared = voice(j)->line == v->line;
        if (!shared) QV_FREE(v->line);
    }
    // Nulling only after all frees keeps the sharing check above comparing the original pointers.
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) v->line = nullptr;
}

int32_t QV_Chorus::getVoiceDataSize() { return static_cast<int32_t>(sizeof(Voice)); }

int32_t QV_Chorus::getParameterDataSize() { return static_cast<int32_t>(sizeof(Params)); }

const params_Info* QV_Chorus::getParameterInfo(int32_t local)
{
    if (local < 0 || local >= kNumParameters) return nullptr;
    return &parameterTable()[local];
}

QV_Chorus::Voice* QV_Chorus::voice(int32_t v) const
{
    if (voiceData == nullptr || v < 0 || v >= voiceCount) return nullptr;
    return voiceAs<Voice>(v);
}

void* QV_Chorus::getParameterPointer(int32_t local)
{
    Params* p = params();
    if (p == nullptr) return nullptr;
    switch (local) {
    case k_pCenter: return &p->center;
    case k_pSpeed: return &p->speed;
    case k_pDepth: return &p->depth;
    case k_pFeedback: return &p->feedback;
    case k_pMix: return &p->mix;
    default: return nullptr;
    }
}

QV_ProcessFunction QV_Chorus::getProcessFunction(QV_ProcessBlock*) { return &QV_Chorus::process; }

void QV_Chorus::reset()
{
    Params* p = params();
    if (p == nullptr || voiceData == nullptr) return;
    const QV_ProcessBlock* pb = owner ? owner->getProcessBlock() : nullptr;
    const float fsf = pb ? pb->sampleRate : 0.0f;
    // A non-finite or missing rate falls to kMinRate, and the rate is capped at 1e9 before the
    // integer conversion.
    const int64_t rate =
        std::max<int64_t>(kMinRate, std::isfinite(fsf) ? static_cast<int64_t>(std::min(fsf, 1e9f)) : 0);
    // Returning here leaves lineLength, the lines and allocatedRate unchanged.
    if (rate > kMaxRate) {
        QV_STD::debugPrint("QV_Chorus::reset: sample rate %d too high for a chorus line\n", static_cast<int32_t>(rate));
        return;
    }
    const int32_t r = static_cast<int32_t>(rate);
    // 0.4 s of samples for both channels: at 48000 Hz that is 19200 floats, two halves of 9600.
    const int32_t length = static_cast<int32_t>(0.4 * r);
    p->lineLength = length;
    const size_t bytes = sizeof(float) * static_cast<size_t>(length);

    for (int32_t i = 0; i < voiceCount; ++i) {
        Voice* v = voice(i);
        if (v == nullptr) continue;
        v->resetRequest = 1;
        for (int32_t j = 0; j < i; ++j)
            if (v->line != nullptr && voice(j)->line == v->line)
                v->line = nullptr; // a copied record: this one needs a line of its own
        // A line is replaced only when there is none or the rate differs from the one it was
        // allocated for; otherwise old samples stay, masked by written.
        if (r != p->allocatedRate || v->line == nullptr) {
            if (v->line != nullptr) QV_FREE(v->line);
            // If the allocation fails, line stays null and process passes the input through.
            v->line = static_cast<float*>(QV_MALLOC(bytes, 16));
            if (v->line != nullptr) std::memset(v->line, 0, bytes);
        }
        // The restart leaves the old content unread (see `written`), so a
        // reset on the audio thread makes no pass over the line.
        v->written = 0;
    }
    p->allocatedRate = r;
}

void QV_Chorus::initProcessData(QV_ProcessBlock*)
{
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Voice* v = voice(i)) {
            v->resetRequest = 1;
            v->line = nullptr;
            // The sweep starts centred rather than from whatever the memory held.
            v->fraction = 0.0f;
            v->offset = 0;
            v->exchanged = 0;
        }
    // Nothing is allocated for this memory yet: the first reset allocates.
    if (Params* p = params()) p->allocatedRate = 0;
}

void QV_Chorus::process(int32_t* start, int32_t* count, QV_CircuitEntry* entry, QV_ProcessBlock* pb)
{
    if (start == nullptr || count == nullptr || entry == nullptr || pb == nullptr) return;
    const int32_t u = *start, n = *count;
    if (n <= 0 || u < 0 || u + n > k_unitsPerBuffer || entry->voiceData == nullptr || entry->parameterBlock == nullptr)
        return;
    Voice& v = qvEntryVoice<Voice>(entry);
    const Params& p = qvEntryParams<const Params>(entry);

    const int32_t frames = k_blockFrames * n;
    const float* inL = qvAudioBuffer(pb, entry->inputBuffer) + k_blockFrames * u;
    const float* inR = qvAudioBuffer(pb, entry->inputBuffer + 1) + k_blockFrames * u;
    float* outL = qvAudioBuffer(pb, entry->outputBuffer) + k_blockFrames * u;
    float* outR = qvAudioBuffer(pb, entry->outputBuffer + 1) + k_blockFrames * u;

    // M is each half's ring length; the 4 spare floats keep indices up to M inside the half.
    const int32_t M = p.lineLength / 2 - 4;
    if (v.line == nullptr || M < 2) {
        // No line (not reset yet, or its allocation failed): pass the input.
        if (outL != inL) std::memmove(outL, inL, sizeof(float) * static_cast<size_t>(frames));
        if (outR != inR) std::memmove(outR, inR, sizeof(float) * static_cast<size_t>(frames));
        return;
    }

    int32_t w = v.writePos;
    if (v.resetRequest) {
        v.resetRequest = 0;
        v.written = 0;
        w = 0;
    }
    // Brings a stored write position that may lie outside the current ring back into range.
    w = wrapInto(w, M);

    const double fs = p.allocatedRate > 0 ? static_cast<double>(p.allocatedRate) : static_cast<double>(kMinRate);
    const float rateF = pb->sampleRate > 0.0f ? pb->sampleRate : static_cast<float>(fs);
    // Centre delay in samples, 2.5 to 10 ms: centre 20 gives 4 ms, 192 samples at 48000 Hz, and
    // depth 50 then makes d = 0.5·192·0.75 = 72.
    const float c = (percent(p.center, 0, 100) * 0.01f * 7.5f + 2.5f) * rateF * 0.001f;
    const float d = percent(p.depth, 0, 100) * 0.01f * c * 0.75f;
    const float sv = percent(p.speed, 0, 100) * 0.01f;
    // Covering 2d takes 2d/e = (7·sv²+1)·rate frames, so each leg lasts 7·sv²+1 seconds whatever
    // the depth; speed 50 gives 2.75 s.
    const float e = 2.0f * d / ((7.0f * sv * sv + 1.0f) * rateF);
    const float fb = percent(p.feedback, -100, 100) * 0.01f;
    const float mix = percent(p.mix, 0, 100) * 0.01f;

    float f = std::isfinite(v.fraction) ? std::clamp(v.fraction, 0.0f, 1.0f) : 0.0f;
    int32_t offset = v.offset;
    int32_t exchanged = v.exchanged ? 1 : 0;
    // Checked once per call, so the sweep can pass d by up to one call's steps. Swapping roles
    // with offset negated and f = 1-f keeps each channel's read position where it was while its
    // direction turns.
    if (static_cast<float>(offset) > d) {
        exchanged ^= 1;
        offset = -offset;
        f = 1.0f - f;
    }

    const int32_t ci = static_cast<int32_t>(c);
    // X starts offset samples nearer the write head than the centre, Y offset samples farther.
    int32_t P = wrapInto(static_cast<int64_t>(offset) + w - ci, M);
    int32_t Q = wrapInto(static_cast<int64_t>(w) - ci - offset, M);

    const int32_t half = p.lineLength / 2;
    // The left input always fills the first half and the right the second; exchanged only decides
    // which takes the X role.
    float* X = v.line + (exchanged ? half : 0);
    float* Y = v.line + (exchanged ? 0 : half);
    const float* inX = exchanged ? inR : inL;
    const float* inY = exchanged ? inL : inR;
    float* outX = exchanged ? outR : outL;
    float* outY = exchanged ? outL : outR;

    Sweep sw{X, Y, inX, inY, outX, outY, M, P, Q, w, offset, std::clamp(v.written, 0, M), f};
    // Once the line has been filled, the loop without the fill check runs.
    if (sw.written >= M)
        sweepFrames<false>(sw, frames, e, fb, mix);
    else
        sweepFrames<true>(sw, frames, e, fb, mix);
    v.written = sw.written;

    v.writePos = sw.w;
    v.fraction = sw.f;
    v.offset = sw.offset;
    v.exchanged = exchanged;
}
