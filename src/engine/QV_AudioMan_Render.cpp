// The render loop: one host audio call becomes root-circuit runs on the
// internal 64-frame buffers. Block sizes that are multiples of 16 render
// directly (processAligned); any other size goes through the carry path,
// which keeps a constant 16-frame delay by carrying input and rendered output
// over to the next call, so that modules always see whole 16-frame blocks.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QV_HAVE_MXCSR 1
#endif

#include "core/QV_STD.h"
#include "core/QV_HotPath.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_PreferencesAudio.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_CircuitObject.h"
#include "module/QV_Lanes.h"
#include "module/QV_StopWatch.h"

namespace {

// A meter cell, written by the render and read by the editor's thread.
float meterValue(float& cell) { return std::atomic_ref<float>(cell).load(std::memory_order_relaxed); }
void setMeter(float& cell, float value) { std::atomic_ref<float>(cell).store(value, std::memory_order_relaxed); }

// The RMS meter's fall per call on silence, and the share of the previous
// mean square kept per call.
constexpr float k_rmsFall = 0.93f;
constexpr float k_rmsKeep = k_rmsFall * k_rmsFall;

constexpr int32_t k_internalChannels = 2; // channels of the carry path
constexpr int32_t k_baseLatency = 16;

// Denormal inputs and results are treated as zero for the whole host call:
// recursive filters decaying into denormals would otherwise cost a lot.
class DenormalGuard
{
public:
    DenormalGuard()
    {
#ifdef QV_HAVE_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u); // flush-to-zero and denormals-are-zero
#endif
    }
    ~DenormalGuard()
    {
#ifdef QV_HAVE_MXCSR
        _mm_setcsr(saved);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned int saved = 0;
};

// Decibels of a level through the fast log2 approximation the meters use.
float levelToDecibels(float value)
{
    if (!(value >= 1e-05f)) return -120.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 128;
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    const float l = static_cast<float>(exponent) + ((2.0f - m / 3.0f) * m - 2.0f / 3.0f);
    return 6.0377364f * l;
}

inline int32_t roundUp16(int32_t n) { return (n + 15) & ~15; }

using QV_Simd::f32x4;
using QV_Simd::i32x4;
using QV_Simd::load4;

// A meter's peak falls by this factor a frame and jumps to any larger magnitude.
constexpr float k_peakDecay = 0.999f;
inline float peakStep(float peak, float magnitude)
{
    const float decayed = peak * k_peakDecay;
    return decayed < magnitude ? magnitude : decayed;
}

// The peak over groups of four frames. Rounding is monotonic, so
// decaying the larger of two values equals the larger of the two decayed: the
// frame-by-frame peak is the largest of the start and every frame's magnitude,
// each decayed once per frame after it. Four lanes keep that largest for the
// frames of their place in a group of four; the lanes are then joined in
// frame order. The result is bit for bit that of the frame-by-frame loop.
struct PeakLanes
{
    f32x4 lanes;
    explicit PeakLanes(float peak) : lanes{0.0f, 0.0f, 0.0f, peak} {} // the start counts as the frame before
    void group(f32x4 x)
    {
        const f32x4 decay = {k_peakDecay, k_peakDecay, k_peakDecay, k_peakDecay};
        const i32x4 noSign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
        const f32x4 a = reinterpret_cast<f32x4>(reinterpret_cast<i32x4>(x) & noSign);
        const f32x4 decayed = lanes * decay * decay * decay * decay;
        lanes = decayed < a ? a : decayed;
    }
    float joined() const
    {
        float p = lanes[0];
        for (int32_t i = 1; i < 4; ++i) p = peakStep(p, lanes[i]);
        return p;
    }
};

// PeakLanes for a pair of channels side by side in eight lanes (four per
// channel): one set of decays serves both.
struct PeakPair
{
    using f32x8 = float __attribute__((vector_size(32)));
    using i32x8 = int32_t __attribute__((vector_size(32)));
    f32x8 lanes;
    PeakPair(float first, float second) : lanes{0.0f, 0.0f, 0.0f, first, 0.0f, 0.0f, 0.0f, second} {}
    void group(f32x4 a, f32x4 b)
    {
        const f32x8 x = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
        const f32x8 decay = {k_peakDecay, k_peakDecay, k_peakDecay, k_peakDecay,
                             k_peakDecay, k_peakDecay, k_peakDecay, k_peakDecay};
        const f32x8 m = reinterpret_cast<f32x8>(reinterpret_cast<i32x8>(x) & 0x7fffffff);
        const f32x8 decayed = lanes * decay * decay * decay * decay;
        lanes = decayed < m ? m : decayed;
    }
    float joined(int channel) const
    {
        float p = lanes[4 * channel];
        for (int32_t i = 1; i < 4; ++i) p = peakStep(p, lanes[4 * channel + i]);
        return p;
    }
};

} // namespace

QV_HOT_PATH QV_LOOP_CLONES void flushDenormals(float* data, int32_t count)
{
    if (!data) return;
    // Without a branch per value, four values a step in vector lanes. The
    // exponent bits e (in place) are kept when 0 < e and e plus one exponent
    // step stays positive, i.e. not all zeros (zero, denormal) and not all
    // ones (infinity, NaN); the other values become +0.
    int32_t n = 0;
    for (; n + 4 <= count; n += 4) {
        const i32x4 bits = reinterpret_cast<i32x4>(load4(data + n));
        const i32x4 e = bits & 0x7f800000;
        const i32x4 stepped = reinterpret_cast<i32x4>(reinterpret_cast<QV_Simd::u32x4>(e) + 0x00800000u);
        const i32x4 keep = (e > 0) & (stepped > 0);
        QV_Simd::store4(data + n, reinterpret_cast<f32x4>(bits & keep));
    }
    for (; n < count; ++n) {
        const uint32_t bits = std::bit_cast<uint32_t>(data[n]);
        const uint32_t e = (bits >> 23) & 0xFFu;
        const uint32_t keep = (e != 0u && e != 0xFFu) ? 0xFFFFFFFFu : 0u;
        data[n] = std::bit_cast<float>(bits & keep);
    }
}

void flushDenormals4(float* data, int32_t groups) { flushDenormals(data, groups * 4); }

bool QV_AudioMan::isResetting() { return resetting; }

void QV_AudioMan::reset()
{
    latencyReportRequested = 1;
    QV_STD::debugPrint("QV_AudioMan::reset()");
    // At most one reset between two render calls does the work, unless the
    // sample rate changed since: modules size their lines and tables for the
    // rate here, on the host's thread, and must not find the old rate when
    // the audio thread next resets them.
    const int64_t rate = processBlock_ ? processBlock_->sampleRateInt : 0;
    if (resetDepth != 0 && rate == resetRate) {
        ++resetDepth;
        return;
    }
    resetDepth = 1;
    resetRate = rate;
    if (carryBase) std::memset(carryBase, 0, sizeof(float) * 4 * k_bufferFrames);
    if (processBlock_ && processBlock_->auxBuffers)
        std::memset(processBlock_->auxBuffers, 0, sizeof(float) * 2 * k_bufferFrames);
    outputCarry = 0;
    inputCarry = k_baseLatency;
    if (rootCircuit) {
        rootCircuit->resetAll();
        if (QV_CircuitParams* p = rootCircuit->params()) outputGain = p->output * 0.01f;
    }
}

float QV_AudioMan::getInputMeter(int32_t index)
{
    // The meters are written by the render and read by the editor's thread.
    if (index >= 0 && index < k_maxHostChannels) return meterValue(inputRms[index]);
    if (index >= k_maxHostChannels && index < 2 * k_maxHostChannels)
        return meterValue(inputPeak[index - k_maxHostChannels]);
    return 0.0f;
}

float QV_AudioMan::getOutputMeter(int32_t index)
{
    if (index >= 0 && index < k_maxHostChannels) return meterValue(outputRms[index]);
    if (index >= k_maxHostChannels && index < 2 * k_maxHostChannels)
        return meterValue(outputPeak[index - k_maxHostChannels]);
    return 0.0f;
}

QV_HOT_PATH QV_LOOP_CLONES void QV_AudioMan::updateMeters(int32_t kind, int32_t channels, int32_t frames)
{
    // A host call of 0 frames would divide by zero below; meters stay as they are.
    if (!processBlock_ || frames <= 0) return;
    float* const* host = kind == 0 ? processBlock_->inputs : processBlock_->outputs;
    float* rms = kind == 0 ? inputRms : outputRms;
    float* peak = kind == 0 ? inputPeak : outputPeak;
    channels = std::clamp(channels, 0, static_cast<int32_t>(k_maxHostChannels));
    float maxRms = 0.0f, maxPeak = 0.0f;
    float pairPeak[2] = {}, pairSum[2] = {};
    for (int32_t k = 0; k < k_maxHostChannels; ++k) {
        const float* x = k < channels ? host[k] : nullptr;
        if (!x) {
            setMeter(peak[k], 0.0f);
            setMeter(rms[k], -1.0f);
            continue;
        }
        float pk = peak[k];
        float s = 0.0f;
        const float* y = (k & 1) == 0 && k + 1 < channels ? host[k + 1] : nullptr;
        const int32_t groups = frames / 4;
        if (y) {
            // A pair of channels: the sums of squares side by side in vector
            // lanes, each lane adding its channel's squares in frame order.
            f32x4 sum = {};
            PeakPair peaks(pk, peak[k + 1]);
            for (int32_t g = 0; g < groups; ++g) {
                const f32x4 a = load4(x + 4 * g), b = load4(y + 4 * g);
                peaks.group(a, b);
                const f32x4 sa = a * a, sb = b * b;
                const f32x4 first = __builtin_shuffle(sa, sb, i32x4{0, 4, 1, 5});
                const f32x4 second = __builtin_shuffle(sa, sb, i32x4{2, 6, 3, 7});
                sum += first;
                sum += __builtin_shuffle(first, i32x4{2, 3, 2, 3});
                sum += second;
                sum += __builtin_shuffle(second, i32x4{2, 3, 2, 3});
            }
            float py = peaks.joined(1);
            pk = peaks.joined(0);
            s = sum[0];
            float sy = sum[1];
            for (int32_t n = 4 * groups; n < frames; ++n) {
                pk = peakStep(pk, std::fabs(x[n]));
                py = peakStep(py, std::fabs(y[n]));
                s += x[n] * x[n];
                sy += y[n] * y[n];
            }
            pairPeak[1] = py;
            pairSum[1] = sy;
        } else if (k & 1 && k - 1 >= 0 && k - 1 < channels && host[k - 1]) {
            pk = pairPeak[1]; // done with the channel before
            s = pairSum[1];
        } else {
            PeakLanes lanes(pk);
            for (int32_t g = 0; g < groups; ++g) lanes.group(load4(x + 4 * g));
            pk = lanes.joined();
            for (int32_t n = 0; n < 4 * groups; ++n) s += x[n] * x[n];
            for (int32_t n = 4 * groups; n < frames; ++n) {
                pk = peakStep(pk, std::fabs(x[n]));
                s += x[n] * x[n];
            }
        }
        setMeter(peak[k], pk);
        // One pole on the mean square, shown as its root: a steady signal reads
        // its true RMS (never above its peak), and silence lets the shown value
        // fall by k_rmsFall a call. An absent channel's -1 counts as silence.
        const float previous = std::max(rms[k], 0.0f);
        const float r =
            std::sqrt(k_rmsKeep * previous * previous + (1.0f - k_rmsKeep) * s / static_cast<float>(frames));
        setMeter(rms[k], r);
        maxRms = std::max(maxRms, r);
        maxPeak = std::max(maxPeak, pk);
    }
    // The editor's thread reads these four as meter parameters.
    if (kind == 0) {
        setMeter(inputLevelRms, levelToDecibels(maxRms));
        setMeter(inputLevelPeak, levelToDecibels(maxPeak));
    } else {
        setMeter(outputLevelRms, levelToDecibels(maxRms));
        setMeter(outputLevelPeak, levelToDecibels(maxPeak));
    }
}

QV_HOT_PATH void QV_AudioMan::processBlock()
{
    QV_ProcessBlock* pb = processBlock_;
    if (!pb) return;
    DenormalGuard denormals;
    rendering = true;
    // A state load holds the lock for its whole parse; the audio thread never
    // waits for it but plays this block as bypass (input through, or silence)
    // and leaves the MIDI events queued for the next block.
    boost::unique_lock<boost::recursive_mutex> lock(renderLock, boost::try_to_lock);
    if (!lock.owns_lock()) {
        renderBypassWhileLoading();
        rendering = false;
        return;
    }
    midiEvents.swap();
    midiEvents.sortByTime();

    if (bypassed) {
        rendering = false;
        return;
    }
    resetDepth = 0;
    if (matrixRebuildRequested) rebuildModulationMatrix();

    if (pb->blockSize <= 0) {
        // Hosts make empty calls: nothing to render, the events wait for the next one.
        carryMidiEvents(0);
        rendering = false;
        return;
    }

    if (getAudioPreference(BaseLatency::YES()->getPreferenceIndex()) == 0) {
        if (pb->blockSize % k_blockFrames == 0) {
            processAligned();
            rendering = false;
            return;
        }
        // The carry path from this block on; the shared preference store (behind
        // process-wide locks), the log line and the editor's message are the
        // timer's work.
        std::atomic_ref<int32_t>(audioPreferences[BaseLatency::YES()->getPreferenceIndex()])
            .store(BaseLatency::YES()->number, std::memory_order_relaxed);
        latencyEmergencyFrames.store(pb->blockSize, std::memory_order_release);
    }
    processCarry();
}

void QV_AudioMan::renderBypassWhileLoading()
{
    QV_ProcessBlock* pb = processBlock_;
    const int32_t n = pb->blockSize;
    if (n <= 0) return;
    // The stereo pair the render paths write.
    for (int32_t k = 0; k < 2; ++k) {
        float* out = pb->outputs[k];
        if (!out) continue;
        const float* in = pb->inputs[k];
        if (in && in != out)
            std::memcpy(out, in, sizeof(float) * static_cast<size_t>(n));
        else if (!in)
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
    }
}

QV_HOT_PATH QV_LOOP_CLONES void QV_AudioMan::processCarry()
{
    QV_ProcessBlock* pb = processBlock_;
    const int32_t N = pb->blockSize;
    float* const audio = pb->audioBuffers;
    if (!audio || !carryBase) {
        rendering = false;
        return;
    }
    if (outputCarry < 0 || outputCarry > k_baseLatency) outputCarry = 0;
    if (outputCarry + inputCarry != k_baseLatency) inputCarry = k_baseLatency - outputCarry;
    int32_t i = inputCarry;

    float* outCarry[2] = {carryBase, carryBase + k_bufferFrames};
    float* inCarry[2] = {carryBase + 2 * k_bufferFrames, carryBase + 3 * k_bufferFrames};
    float* sideCarry[2] = {carryBase + 4 * k_bufferFrames, carryBase + 5 * k_bufferFrames};

    uint32_t counterCopy = stateChangeCounter.load(std::memory_order_acquire);
    if (stopWatch) stopWatch->measure(QV_StopWatch::k_start, N, pb->sampleRateD);
    updateMeters(0, k_internalChannels, N);

    // Host channels; a missing second channel falls back to the first.
    const float* in[2] = {pb->inputs[0], pb->inputs[1]};
    if (!in[1]) in[1] = in[0];
    if (!in[0]) in[0] = in[1];
    const float* side[2] = {pb->sideChains[0], pb->sideChains[1]};
    if (!side[1]) side[1] = side[0];
    if (!side[0]) side[0] = side[1];
    float* out[2] = {pb->outputs[0], pb->outputs[1]};
    if (!out[1]) out[1] = out[0];
    if (!out[0]) out[0] = out[1];
    const bool haveOut = out[0] != nullptr;
    const bool mono = out[1] == out[0];
    const bool haveIn = in[0] != nullptr;
    const bool haveSide = haveIn && side[0] != nullptr;
    const int32_t fed = haveIn ? (haveSide ? 4 : 2) : 0;

    const float target = rootCircuit && rootCircuit->params() ? rootCircuit->params()->output * 0.01f : 1.0f;
    float gain = outputGain;
    const float gainTarget = mono ? target * 0.5f : target;
    const float gainStep = (gainTarget - gain) / static_cast<float>(N);
    // The ramp is spread over N frames but a call may ramp up to N + 15
    // frames (and small calls none at all, then a whole chunk): stopping at
    // the target keeps the gain from swinging past it, which with tiny
    // blocks would grow from call to call.
    auto stepGain = [gainTarget, gainStep](float g) {
        g += gainStep;
        if ((gainStep > 0.0f && g > gainTarget) || (gainStep < 0.0f && g < gainTarget)) g = gainTarget;
        return g;
    };
    double nextBar = qvNextBarStart(pb);

    QV_CircuitEntry rootEntry{};
    if (rootCircuit) {
        rootEntry.voiceData = rootCircuit->getVoiceData(0);
        rootEntry.parameterBlock = rootCircuit->getParameterBlock();
        rootEntry.module = rootCircuit;
        rootEntry.process = rootCircuit->getProcessFunction(pb);
        rootEntry.flags = k_entryEnabled | k_entryCreated;
    }

    int32_t R = N - outputCarry; // fresh output frames still to render
    int32_t r = N;               // host input frames not yet used
    int32_t rendered = 0;
    int32_t p = outputCarry; // frames waiting in the output carry
    int32_t written = 0;     // host output frames written

    auto writeOut = [&](int32_t at, float l, float rr) {
        if (!haveOut) return;
        if (mono)
            out[0][at] = l + rr;
        else {
            out[0][at] = l;
            out[1][at] = rr;
        }
    };

    while (R > 0) {
        counterCopy |= stateChangeCounter.load(std::memory_order_acquire);
        int32_t c;
        if (R >= k_bufferFrames)
            c = k_bufferFrames;
        else if (R % k_blockFrames == 0) {
            c = R;
            outputCarry = 0;
        } else {
            c = roundUp16(R);
            outputCarry = c - R;
        }
        R -= c;
        rendered += c;

        const QV_TransportStep transport = qvTransportBegin(pb, c, nextBar);

        // Input: carried frames first, then fresh host frames, then refill the carry.
        if (haveIn) {
            const int32_t fresh = c - i;
            const int32_t readAt = N - r;
            for (int32_t k = 0; k < 2; ++k) {
                float* buf = audio + k * k_bufferFrames;
                std::memcpy(buf, inCarry[k], sizeof(float) * static_cast<size_t>(i));
                std::memcpy(buf + i, in[k] + readAt, sizeof(float) * static_cast<size_t>(fresh));
                if (haveSide) {
                    float* sbuf = audio + (2 + k) * k_bufferFrames;
                    std::memcpy(sbuf, sideCarry[k], sizeof(float) * static_cast<size_t>(i));
                    std::memcpy(sbuf + i, side[k] + readAt, sizeof(float) * static_cast<size_t>(fresh));
                }
            }
            r -= fresh;
            if (r <= k_baseLatency) i = r;
            const int32_t carryAt = N - r;
            for (int32_t k = 0; k < 2; ++k) {
                std::memcpy(inCarry[k], in[k] + carryAt, sizeof(float) * static_cast<size_t>(i));
                if (haveSide) std::memcpy(sideCarry[k], side[k] + carryAt, sizeof(float) * static_cast<size_t>(i));
            }
            r -= i;
        } else {
            std::memset(audio, 0, sizeof(float) * static_cast<size_t>(c));
            std::memset(audio + k_bufferFrames, 0, sizeof(float) * static_cast<size_t>(c));
            const int32_t x = r + i - c;
            if (x <= k_baseLatency) i = x;
            r = x - i;
        }
        for (int32_t b = fed; b < numAudioBuffers; b += 2)
            std::memset(audio + static_cast<ptrdiff_t>(b) * k_bufferFrames, 0,
                        sizeof(float) * static_cast<size_t>(std::min(2, numAudioBuffers - b)) * k_bufferFrames);

        if (midiEvents.readCount() > 0)
            dispatchMidiEvents(static_cast<uint32_t>(rendered - c), static_cast<uint32_t>(rendered));

        pb->blocksRemaining = R > 0 ? R / k_blockFrames : 0;
        if (rootEntry.process) {
            int32_t start = 0, count = c / k_blockFrames;
            rootEntry.process(&start, &count, &rootEntry, pb);
        }
        pb->blockCounter += static_cast<uint64_t>(c / k_blockFrames);
        flushDenormals(audio, k_bufferFrames + c);

        // Output: pending carry frames (already ramped), fresh frames, then
        // the chunk's tail into the carry.
        const float* left = audio;
        const float* right = audio + k_bufferFrames;
        const int32_t pending = std::min(p, N - written);
        for (int32_t n = 0; n < pending; ++n) writeOut(written + n, outCarry[0][n], outCarry[1][n]);
        written += pending;
        int32_t f = c - p;
        if (f > N - written) {
            f = N - written;
            p = c - f;
        }
        if (gainStep == 0.0f && gain == gainTarget && !std::signbit(gain)) {
            // A settled gain stays exactly what it is: the plain loop runs in vector lanes.
            if (!haveOut) {
            } else if (mono) {
                float* o = out[0] + written;
                for (int32_t n = 0; n < f; ++n) o[n] = left[n] * gain + right[n] * gain;
            } else {
                float* oL = out[0] + written;
                float* oR = out[1] + written;
                for (int32_t n = 0; n < f; ++n) oL[n] = left[n] * gain;
                for (int32_t n = 0; n < f; ++n) oR[n] = right[n] * gain;
            }
        } else {
            for (int32_t n = 0; n < f; ++n) {
                writeOut(written + n, left[n] * gain, right[n] * gain);
                gain = stepGain(gain);
            }
        }
        written += f;
        for (int32_t n = 0; n < p; ++n) {
            outCarry[0][n] = left[f + n] * gain;
            outCarry[1][n] = right[f + n] * gain;
            gain = stepGain(gain);
        }

        qvTransportEnd(pb, transport);
    }

    // Unused host input joins the input carry.
    if (haveIn && r > 0) {
        const int32_t readAt = N - r;
        for (int32_t k = 0; k < 2; ++k) {
            std::memcpy(inCarry[k] + i, in[k] + readAt, sizeof(float) * static_cast<size_t>(r));
            if (haveSide) std::memcpy(sideCarry[k] + i, side[k] + readAt, sizeof(float) * static_cast<size_t>(r));
        }
    }
    i += r;
    // Output still wanted comes from the carry; the rest of the carry moves to its start.
    const int32_t wanted = N - written;
    if (wanted > 0) {
        for (int32_t n = 0; n < wanted; ++n) writeOut(written + n, outCarry[0][n], outCarry[1][n]);
        const int32_t rest = p - wanted;
        if (rest > 0)
            for (int32_t k = 0; k < 2; ++k)
                std::memmove(outCarry[k], outCarry[k] + wanted, sizeof(float) * static_cast<size_t>(rest));
    }
    outputCarry = k_baseLatency - i;
    inputCarry = i;

    outputGain = gain;
    carryMidiEvents(static_cast<uint32_t>(rendered));
    finishRender(N, counterCopy, 4 * k_bufferFrames);
}

QV_HOT_PATH void QV_AudioMan::buildRoutingTables()
{
    QV_ProcessBlock* pb = processBlock_;
    int32_t numInputs = 0, numOutputs = 0;
    for (int32_t n = 0; n < k_maxHostChannels; ++n) {
        inputMap[n] = pb->inputs[n] ? (++numInputs, n) : -1;
        outputMap[n] = pb->outputs[n] ? (++numOutputs, n) : -1;
    }
    int32_t layout = pb->channelLayout;
    if (numOutputs == 1)
        layout = 6;
    else if (numOutputs == 2 && layout != 6 && layout != 8)
        layout = 2;
    const bool odd = (numInputs & 1) != 0;
    const int32_t surround = pb->surroundOptions;

    // The stereo pair at 0/1, two centre channels at 0, then pairs spreading
    // outwards from `from`: -first, +first, -(first+1), ...
    auto spread = [this](float pairPan, int32_t from, float first) {
        channelPan[0] = -pairPan;
        channelPan[1] = pairPan;
        channelPan[2] = channelPan[3] = 0.0f;
        float v = first;
        for (int32_t n = from; n + 1 < k_maxHostChannels && v <= first + 5.0f; n += 2, v += 1.0f) {
            channelPan[n] = -v;
            channelPan[n + 1] = v;
        }
    };
    auto unmapFrom = [this](int32_t from) {
        for (int32_t n = from; n < k_maxHostChannels; ++n) inputMap[n] = outputMap[n] = -1;
    };

    switch (layout) {
    case 0:
        if (surround == 0) {
            spread(1.0f, odd ? 3 : 4, 2.0f);
            layoutIndicator = odd ? 1.0f : 0.0f;
        } else if (surround == 1) {
            if (!odd) {
                inputMap[3] = 2;
                outputMap[3] = -1;
            }
            spread(1.0f, odd ? 3 : 4, 2.0f);
            layoutIndicator = 1.0f;
        } else {
            outputMap[2] = -1;
            if (!odd) outputMap[3] = -1;
            const int32_t shift = odd ? 1 : 2;
            int32_t in[k_maxHostChannels], out[k_maxHostChannels];
            std::copy(inputMap, inputMap + k_maxHostChannels, in);
            std::copy(outputMap, outputMap + k_maxHostChannels, out);
            for (int32_t n = 2; n < k_maxHostChannels; ++n) {
                inputMap[n] = n + shift < k_maxHostChannels ? in[n + shift] : -1;
                outputMap[n] = n - shift >= 2 ? out[n - shift] : -1;
            }
            spread(0.5f, odd ? 3 : 2, 1.5f);
            layoutIndicator = 2.0f;
        }
        break;
    case 1:
        for (int32_t n = 0; n < k_maxHostChannels; ++n) channelPan[n] = static_cast<float>(n);
        layoutIndicator = 8.0f;
        break;
    case 2:
        channelPan[0] = -1.0f;
        channelPan[1] = 1.0f;
        unmapFrom(2);
        layoutIndicator = 3.0f;
        break;
    case 3:
    case 4:
    case 5: {
        const int32_t first = 2 * (layout - 2), second = first + 1;
        const bool haveFirstIn = pb->inputs[first] != nullptr;
        const bool haveFirstOut = pb->outputs[first] != nullptr;
        const bool haveSecondIn = pb->inputs[second] != nullptr;
        const bool haveSecondOut = pb->outputs[second] != nullptr;
        unmapFrom(0);
        inputMap[0] = haveFirstIn ? first : -1;
        inputMap[1] = haveSecondIn ? second : inputMap[0];
        if (haveFirstOut) outputMap[first] = 0;
        if (haveSecondOut)
            outputMap[second] = 1;
        else if (haveFirstOut)
            outputMap[second] = 0;
        channelPan[0] = -1.0f;
        channelPan[1] = 1.0f;
        layoutIndicator = static_cast<float>(layout + 1);
        break;
    }
    case 6:
        for (int32_t n = 0; n < k_maxHostChannels; ++n) {
            inputMap[n] = pb->inputs[n] ? 0 : -1;
            outputMap[n] = pb->outputs[n] ? 0 : -1;
            channelPan[n] = 0.0f;
        }
        layoutIndicator = 7.0f;
        break;
    case 7:
    case 8:
        spread(1.0f, 4, 2.0f);
        for (int32_t n = layout == 7 ? 2 : 1; n < k_maxHostChannels; ++n)
            if (pb->outputs[n]) inputMap[n] = layout == 7 ? (n & 1) : 0;
        if (surround >= 1 && !odd) outputMap[3] = -1;
        if (surround == 2) outputMap[2] = -1;
        layoutIndicator = 9.0f;
        break;
    default: layoutIndicator = odd ? 1.0f : 0.0f; break;
    }
}

QV_HOT_PATH void QV_AudioMan::processAligned()
{
    QV_ProcessBlock* pb = processBlock_;
    if (!pb || !pb->audioBuffers) return;
    int32_t N = pb->blockSize;
    if (N % k_blockFrames != 0) {
        QV_STD::debugPrint("ALERT! BUFFERSIZE %d mod 16 = %d, but not zero", N, N % k_blockFrames);
        N -= N % k_blockFrames;
        QV_STD::debugPrint("Turning it into %d frames", N);
        pb->blockSize = N;
    }
    if (N <= 0) return;
    const int32_t K = std::clamp(pluginInfo.numChannels, 1, static_cast<int32_t>(k_maxHostChannels));
    float* const audio = pb->audioBuffers;

    uint32_t counterCopy = stateChangeCounter.load(std::memory_order_acquire);
    if (stopWatch) stopWatch->measure(QV_StopWatch::k_start, N, pb->sampleRateD);
    updateMeters(0, K, N);
    buildRoutingTables();
    pb->channelPan = channelPan;

    const float target = rootCircuit && rootCircuit->params() ? rootCircuit->params()->output * 0.01f : 1.0f;
    const float gain0 = outputGain;
    const float gainStep = (target - gain0) / static_cast<float>(N);
    double nextBar = qvNextBarStart(pb);

    QV_CircuitEntry rootEntry{};
    if (rootCircuit) {
        rootEntry.voiceData = rootCircuit->getVoiceData(0);
        rootEntry.parameterBlock = rootCircuit->getParameterBlock();
        rootEntry.module = rootCircuit;
        rootEntry.process = rootCircuit->getProcessFunction(pb);
        rootEntry.flags = k_entryEnabled | k_entryCreated;
    }
    const int32_t totalBuffers = K + numAudioBuffers;

    for (int32_t pos = 0; pos < N;) {
        const int32_t c = std::min(N - pos, static_cast<int32_t>(k_bufferFrames));
        counterCopy |= stateChangeCounter.load(std::memory_order_acquire);
        const QV_TransportStep transport = qvTransportBegin(pb, c, nextBar);

        int32_t filled = K;
        for (int32_t k = 0; k < K; ++k) {
            float* buf = audio + static_cast<ptrdiff_t>(k) * k_bufferFrames;
            const int32_t h = inputMap[k];
            const float* src = h >= 0 && h < k_maxHostChannels ? pb->inputs[h] : nullptr;
            if (src)
                std::memcpy(buf, src + pos, sizeof(float) * static_cast<size_t>(c));
            else
                std::memset(buf, 0, sizeof(float) * static_cast<size_t>(c));
            const float* sc = h >= 0 && h < k_maxHostChannels ? pb->sideChains[h] : nullptr;
            if (sc && K + k < totalBuffers) {
                std::memcpy(audio + static_cast<ptrdiff_t>(K + k) * k_bufferFrames, sc + pos,
                            sizeof(float) * static_cast<size_t>(c));
                filled = std::max(filled, K + k + 1);
            }
        }
        filled += filled & 1;
        for (int32_t b = filled; b < numAudioBuffers; ++b)
            std::memset(audio + static_cast<ptrdiff_t>(b) * k_bufferFrames, 0, sizeof(float) * k_bufferFrames);
        if (c % k_blockFrames != 0) QV_STD::debugPrint("ALERT! - Rendering incomplete chunk");

        if (midiEvents.readCount() > 0) dispatchMidiEvents(static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + c));
        pb->blocksRemaining = (N - pos - c) / k_blockFrames;
        if (rootEntry.process) {
            int32_t start = 0, count = c / k_blockFrames;
            rootEntry.process(&start, &count, &rootEntry, pb);
        }
        pb->blockCounter += static_cast<uint64_t>(c / k_blockFrames);

        for (int32_t k = 0; k < K; ++k) {
            const int32_t m = outputMap[k];
            if (m < 0 || m >= totalBuffers) continue;
            float* buf = audio + static_cast<ptrdiff_t>(m) * k_bufferFrames;
            flushDenormals4(buf, c / 4);
            float* dst = pb->outputs[k];
            if (!dst) continue;
            for (int32_t n = 0; n < c; ++n)
                dst[pos + n] = buf[n] * (gain0 + static_cast<float>(pos + n + 1) * gainStep);
        }
        qvTransportEnd(pb, transport);
        pos += c;
    }

    outputGain = gain0 + static_cast<float>(N) * gainStep;
    carryMidiEvents(static_cast<uint32_t>(N));
    finishRender(N, counterCopy, 2 * k_bufferFrames);
}

// The common end of both render paths: the MIDI activity light decays, the
// meters and the parameter manager's meters update, and when the state
// changed while this call rendered its output is not to be trusted: the call
// plays silence and the engine resets. carryFloatsToClear is how much of the
// carry goes with it. The carry path clears its output and input carries
// (4 x 64 floats): both were filled under the interrupted state. The aligned
// path never fills the carry; it clears the output carry (2 x 64), the part a
// later carry-path call would play first, and leaves the input carry, which
// holds only host input.
QV_HOT_PATH void QV_AudioMan::finishRender(int32_t frames, uint32_t counterCopy, size_t carryFloatsToClear)
{
    QV_ProcessBlock* pb = processBlock_;
    std::atomic_ref<float>(midiActivity)
        .store(std::atomic_ref<float>(midiActivity).load(std::memory_order_relaxed) * 0.97f, std::memory_order_relaxed);
    updateMeters(1, k_internalChannels, frames);
    if (paraMan) paraMan->pollMeters(frames);

    rendering = false;
    counterCopy |= stateChangeCounter.load(std::memory_order_acquire);
    if (counterCopy & 1u) {
        for (int32_t k = 0; k < 2; ++k)
            if (pb->outputs[k]) std::memset(pb->outputs[k], 0, sizeof(float) * static_cast<size_t>(frames));
        if (carryBase) std::memset(carryBase, 0, sizeof(float) * carryFloatsToClear);
        resetting = true;
        reset();
        resetting = false;
        uint32_t now = stateChangeCounter.load(std::memory_order_acquire);
        if ((now & 1u) == 0u) stateChangeCounter.compare_exchange_strong(now, 0u);
    }
    if (stopWatch) {
        stopWatch->measure(QV_StopWatch::k_stop, frames, pb->sampleRateD);
        if (paraMan) paraMan->setCpuLoad(static_cast<float>(stopWatch->getCpuLoad()));
    }
}
