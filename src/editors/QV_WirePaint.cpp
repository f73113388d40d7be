#include "editors/QV_WirePaint.h"

WirePaintState::WirePaintState() : paintedRect{0, 0, 0, 0}, paintedScale(0), repaintPending(false) {}
WirePaintState::~WirePaintState() { stopWirePaintWorker(this); }
void WirePaintState::setRepaintPending(bool on)
{
    boost::mutex::scoped_lock guard(lock);
    repaintPending = on;
}
bool WirePaintState::isRepaintPending()
{
    boost::mutex::scoped_lock guard(lock);
    return repaintPending;
}
WirePaintJob makeWirePaintJob(WirePaintState* state, const void* boss, const QV_Point*, int32_t, const QV_Colour*,
                              float scale)
{
    WirePaintJob job;
    job.state = state;
    job.boss = boss;
    job.scale = scale;
    return job;
}
void requestWirePaint(const WirePaintJob&) {}
boost::mutex& getPaintWireQueueMutex()
{
    static boost::mutex m;
    return m;
}
void pushPaintWireJob(WirePaintState*, const WirePaintJob&) {}
WirePaintJob popPaintWireJob() { return WirePaintJob{}; }
int32_t getSizeOfPaintWireJobQueue() { return 0; }
void dropPaintWireJobsOfBoss(const void*) {}
void dropPaintWireJobsOf(const WirePaintState*) {}
void stopWirePaintWorker(const WirePaintState*) {}
bool isWirePaintWorkerRunning() { return false; }
WireCacheUpdater::WireCacheUpdater() {}
WireCacheUpdater::WireCacheUpdater(const WireCacheUpdater&) {}
WireCacheUpdater::~WireCacheUpdater() {}
void WireCacheUpdater::operator()() {}
int32_t WireCacheUpdater::getCount() { return 0; }
void runWirePaintJob(const WirePaintJob&) {}
bool drawCachedCable(QV_Context*, WirePaintState*, const QV_Point*, int32_t, float) { return false; }
void releaseWireScratchContext() {}
