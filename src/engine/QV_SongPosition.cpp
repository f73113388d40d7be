#include "engine/QV_SongPosition.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "core/QV_HotPath.h"
#include "core/QV_STD.h"
#include "module/QV_NoteValues.h"

namespace {

constexpr int32_t k_maxBarSteps = 100000;

// The swing light is a meter parameter, read by the editor's and the host's
// threads while the render sets it.
inline void setSwingLight(QV_ProcessBlock* pb, float on)
{
    std::atomic_ref<float>(pb->swingLight).store(on, std::memory_order_relaxed);
}

// Hosts that report no time signature (or a broken one) get 4/4.
inline double quartersPerBarOf(QV_ProcessBlock* pb)
{
    if (!(pb->quartersPerBar > 0.0f)) pb->quartersPerBar = 4.0f;
    return pb->quartersPerBar;
}

} // namespace

QV_HOT_PATH int32_t setCurrentQuarter(QV_ProcessBlock* pb, double hostPosition, double hostBar)
{
    if (!pb) return 0;
    pb->barStart = hostBar;
    // Both branches divide by the bar length, so it is made sane first.
    const double qpb = quartersPerBarOf(pb);
    if (hostPosition == pb->lastHostPosition) {
        pb->positionChanged = 0;
        pb->barStart = std::floor(pb->songPosition / qpb) * qpb;
        return 0;
    }
    pb->lastHostPosition = hostPosition;
    pb->songPosition = hostPosition;
    pb->positionChanged = 1;
    int32_t steps = 0;
    while (hostPosition < pb->barStart) {
        if (steps > k_maxBarSteps) {
            QV_STD::debugPrint("setCurrentQuarter - this must be endless\n");
            QV_STD::debugPrint("UpBeatQuarter %f\n", pb->barStart);
            QV_STD::debugPrint("inQuarter %f\n", hostPosition);
            QV_STD::debugPrint("QuartersPerBar %f\n", qpb);
            break;
        }
        pb->barStart -= qpb;
        ++steps;
    }
    return steps;
}

QV_HOT_PATH double qvNextBarStart(const QV_ProcessBlock* pb)
{
    double next = pb->barStart + pb->quartersPerBar;
    if (next < pb->songPosition) next = pb->songPosition + 16.0;
    return next;
}

QV_HOT_PATH QV_TransportStep qvTransportBegin(QV_ProcessBlock* pb, int32_t frames, double& nextBar)
{
    if (pb->tempo < 10.0) QV_STD::debugPrint("bpm < 10.0 - %f", pb->tempo);
    const double chunkSeconds = frames * pb->secondsPerSample;
    const double dq = chunkSeconds * pb->tempo / 60.0;
    QV_TransportStep step{pb->songPosition + dq, dq};

    if (step.newPosition < nextBar)
        pb->barStartFlag = 0;
    else {
        pb->barStartFlag = 1;
        nextBar += pb->quartersPerBar;
    }

    if (!(pb->swingAmount > 0.0f)) {
        pb->swungTempo = pb->tempo;
        pb->swungPosition = pb->songPosition;
        setSwingLight(pb, 1.0f);
        pb->swingPhase = 0.5;
        pb->swingWarpedPhase = 0.5;
        return step;
    }

    // One swing cycle spans two note values of the swing base.
    const double u = QV_NoteValues::cyclesPerQuarter(pb->swingBase) * 0.5;
    double p = pb->songPosition;
    if (pb->swingTriggerMode != 0) {
        if (p < pb->swingOrigin) {
            // Move the origin back by whole cycles until it is not above p;
            // computed in one go so a large backward jump costs nothing.
            const double cycle = 1.0 / u;
            const double n = std::ceil((pb->swingOrigin - p) * u);
            if (std::isfinite(n)) pb->swingOrigin -= n * cycle;
            if (pb->swingOrigin > p) pb->swingOrigin -= cycle; // rounding
            if (!(pb->swingOrigin <= p)) pb->swingOrigin = p;  // beyond double precision
            pb->swungPosition = p;
        }
        p -= pb->swingOrigin;
    }
    const double x = (p + dq) * u;
    const double k = std::floor(x);
    double f = x - k;
    if (f < 0.0) f += 1.0;
    pb->swingPhase = f;
    const double a = (((0.5 - pb->swingAmount * 0.005) * 0.5 + 0.25) - 0.5) * -4.0;
    const double w = (a * f + (1.0 - a)) * f;
    pb->swingWarpedPhase = w;
    setSwingLight(pb, w > 0.5 ? 1.0f : 0.0f);
    if (pb->swungPosition < k) pb->swungPosition = k;
    const double d = (k + w) - pb->swungPosition;
    double swung = d * 60.0 / (chunkSeconds * u);
    if (!(swung >= 1.0)) swung = 1.0;
    pb->swungTempo = swung;
    step.swungAdvance = d;
    return step;
}

QV_HOT_PATH void qvTransportEnd(QV_ProcessBlock* pb, const QV_TransportStep& step)
{
    pb->songPosition = step.newPosition;
    pb->swungPosition += step.swungAdvance;
}

void qvRestartSwing(QV_ProcessBlock* pb)
{
    if (!pb || pb->swingTriggerMode == 0) return;
    pb->swingOrigin = pb->songPosition;
    pb->swungPosition = 0.0;
}
