#include "editors/QV_WirePaint.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>

#include <boost/thread/thread.hpp>

#include "controls/QV_ContextPlacement.h"
#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendInline.h"
#include "render/QV_Colour.h"

namespace {

// Pictures larger than this on a side are not painted (runs hold at most
// 65535 pixels, and no editor is near that large).
constexpr int32_t k_maxPictureSide = 4096;

using JobQueue = std::list<WirePaintJob>;

// The queue and the locks are never destroyed: a painting thread still
// running while the process exits must not find them gone.
JobQueue& queue()
{
    static JobQueue* jobs = new JobQueue();
    return *jobs;
}

// Guards the thread reference while the thread is started or stopped. Taken
// before the queue lock where both are needed; the painting thread takes
// neither this lock nor two locks at once.
boost::mutex& threadMutex()
{
    static boost::mutex* m = new boost::mutex();
    return *m;
}

boost::thread* g_worker = nullptr;
std::atomic<int32_t> g_updaterCount{0};

// The editor thread's scratch context for unpacking pictures (GUI thread).
QV_AGG_Context* g_scratch = nullptr;

float validScale(float scale) { return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f; }

// The picture's size in device pixels for a cable area at a scale.
void pictureSize(const QV_Rect& rect, float scale, int32_t* w, int32_t* h)
{
    const float fw = std::ceil(std::floor(rect.width) * scale), fh = std::ceil(std::floor(rect.height) * scale);
    *w = std::isfinite(fw) && fw > 0 ? static_cast<int32_t>(std::min(fw, float(k_maxPictureSide + 1))) : 0;
    *h = std::isfinite(fh) && fh > 0 ? static_cast<int32_t>(std::min(fh, float(k_maxPictureSide + 1))) : 0;
}

bool sameRect(const QV_Rect& a, const QV_Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The device offset at which a picture of the cable area lands in the
// target pixel for pixel. False when the target cannot take it so (another
// blend mode or scale, no pixels, or an offset between pixels).
bool stampOffset(QV_Context* target, const QV_Rect& rect, float scale, int32_t* dx, int32_t* dy)
{
    if (target->getBlendMode() != QV_BLEND_NORMAL || !target->getPixels()) return false;
    const float ts = target->getScale();
    if (ts != scale) return false;
    QV_Point viewport{0, 0};
    if (auto* agg = dynamic_cast<QV_AGG_Context*>(target)) viewport = agg->getViewportOrigin();
    const float fx = (rect.x - viewport.x) * ts + target->getOriginX();
    const float fy = (rect.y - viewport.y) * ts + target->getOriginY();
    if (!(std::fabs(fx) < 1e6f && std::fabs(fy) < 1e6f)) return false;
    if (fx != std::round(fx) || fy != std::round(fy)) return false;
    *dx = static_cast<int32_t>(fx);
    *dy = static_cast<int32_t>(fy);
    return true;
}

// Blends the picture's runs straight into the target at the device offset,
// within the target's clip: what compositing the unpacked picture over the
// cable area gives in the normal mode (transparent pixels leave the target
// alone), without clearing and blending the whole area. False when the
// target cannot take it so (see stampOffset): the caller then composites
// through the scratch context.
bool stampRuns(QV_Context* target, const QV_ViewCompressedImageData& picture, const QV_Rect& rect, float scale)
{
    int32_t dx = 0, dy = 0;
    if (!stampOffset(target, rect, scale, &dx, &dy)) return false;
    const float ts = target->getScale();
    const QV_Rect& clip = target->getClipRect();
    const float cl = std::floor(clip.x * ts), ct = std::floor(clip.y * ts);
    const float cr = std::ceil((clip.x + clip.width) * ts), cb = std::ceil((clip.y + clip.height) * ts);
    const int32_t left = static_cast<int32_t>(std::clamp(cl, 0.0f, float(target->getWidth())));
    const int32_t top = static_cast<int32_t>(std::clamp(ct, 0.0f, float(target->getHeight())));
    const int32_t right = static_cast<int32_t>(std::clamp(cr, 0.0f, float(target->getWidth())));
    const int32_t bottom = static_cast<int32_t>(std::clamp(cb, 0.0f, float(target->getHeight())));
    uint32_t* pixels = reinterpret_cast<uint32_t*>(target->getPixels());
    const int32_t stride = target->getStride();
    for (int32_t i = 0; i < picture.getNumRuns(); ++i) {
        const QV_ViewPixelRun* run = picture.getRun(i);
        const int32_t y = dy + run->y;
        if (y < top || y >= bottom) continue;
        const int32_t x0 = dx + run->x;
        const int32_t from = std::max(left, x0), to = std::min(right, x0 + static_cast<int32_t>(run->length));
        if (from < to)
            qv_blend::normalRow(pixels + static_cast<size_t>(y) * stride + from, run->pixels + (from - x0), to - from);
    }
    return true;
}

// The editor thread's context that tubes are drawn into for their pictures,
// and the columns of each of its rows that a tube may reach.
QV_AGG_Context* g_tubeContext = nullptr;
std::vector<int32_t> g_tubeRowFrom, g_tubeRowTo;

// The columns of each picture row (w x h device pixels, the cable area r at
// scale s) that the tube can reach: around each segment, the tube's half
// width, a line width (a cap's stroke reaches that far past its ring) and
// two pixels of edge coverage. Scanning only these finds every run.
void tubeRows(const QV_Point* p, int32_t n, const QV_Rect& r, float s, int32_t w, int32_t h, std::vector<int32_t>* from,
              std::vector<int32_t>* to)
{
    from->assign(static_cast<size_t>(h), w);
    to->assign(static_cast<size_t>(h), 0);
    const float reach = (0.5f * getWireThickness(getWireWeight()) + 2.0f) * s + 2.0f;
    for (int32_t i = 0; i < n; ++i) {
        const QV_Point& a = p[i];
        const QV_Point& b = p[std::min(i + 1, n - 1)];
        const float left = (std::min(a.x, b.x) - r.x) * s - reach, right = (std::max(a.x, b.x) - r.x) * s + reach;
        const float top = (std::min(a.y, b.y) - r.y) * s - reach, bottom = (std::max(a.y, b.y) - r.y) * s + reach;
        const int32_t x0 = static_cast<int32_t>(std::clamp(std::floor(left), 0.0f, float(w)));
        const int32_t x1 = static_cast<int32_t>(std::clamp(std::ceil(right), 0.0f, float(w)));
        const int32_t y0 = static_cast<int32_t>(std::clamp(std::floor(top), 0.0f, float(h)));
        const int32_t y1 = static_cast<int32_t>(std::clamp(std::ceil(bottom), 0.0f, float(h)));
        for (int32_t y = y0; y < y1; ++y) {
            (*from)[static_cast<size_t>(y)] = std::min((*from)[static_cast<size_t>(y)], x0);
            (*to)[static_cast<size_t>(y)] = std::max((*to)[static_cast<size_t>(y)], x1);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Per-cable state

WirePaintState::WirePaintState()
    : paintedRect{0, 0, 0, 0}, paintedScale(0), repaintPending(false), stamped(false), requestSerial(0)
{}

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

bool WirePaintState::isPictureWaiting()
{
    boost::mutex::scoped_lock guard(lock);
    return picture.hasData() && !stamped && !repaintPending;
}

// ---------------------------------------------------------------------------
// Jobs and the queue

WirePaintJob makeWirePaintJob(WirePaintState* state, const void* boss, const QV_Point* points, int32_t count,
                              const QV_Colour* colour, float scale)
{
    WirePaintJob job;
    job.state = state;
    job.boss = boss;
    job.numPoints = points ? std::clamp(count, 0, k_wireJobPathCapacity) : 0;
    std::copy(points, points + job.numPoints, job.points);
    job.style = makeWireStyle(colour);
    job.rect = getCableRedrawRect(job.points, job.numPoints);
    job.thickness = getWireThickness(getWireWeight());
    job.scale = validScale(scale);
    return job;
}

boost::mutex& getPaintWireQueueMutex()
{
    static boost::mutex* m = new boost::mutex();
    return *m;
}

void pushPaintWireJob(WirePaintState* state, const WirePaintJob& job)
{
    dropPaintWireJobsOf(state);
    queue().push_back(job);
}

WirePaintJob popPaintWireJob()
{
    JobQueue& jobs = queue();
    if (jobs.empty()) {
        QV_STD::debugPrint("Error! the queue is empty. please check this using getSizeOfPaintWireJobQueue before you "
                           "call this method");
        return WirePaintJob{};
    }
    WirePaintJob job = jobs.front();
    jobs.pop_front();
    return job;
}

int32_t getSizeOfPaintWireJobQueue() { return static_cast<int32_t>(queue().size()); }

void dropPaintWireJobsOfBoss(const void* boss)
{
    if (!boss) return;
    queue().remove_if([boss](const WirePaintJob& job) { return job.boss == boss; });
}

void dropPaintWireJobsOf(const WirePaintState* state)
{
    if (!state) return;
    queue().remove_if([state](const WirePaintJob& job) { return job.state == state; });
}

void requestWirePaint(const WirePaintJob& request)
{
    WirePaintState* state = request.state;
    if (!state) return;
    WirePaintJob job = request;
    {
        boost::mutex::scoped_lock guard(state->lock);
        state->repaintPending = true;
        job.serial = ++state->requestSerial;
    }
    {
        boost::mutex::scoped_lock threadGuard(threadMutex());
        if (!g_worker) {
            QV_STD::debugPrint("start new WireCacheUpdater thread");
            try {
                g_worker = new boost::thread(WireCacheUpdater());
            } catch (const boost::thread_resource_error&) {
                // The job stays queued; the next request tries again.
                QV_STD::debugPrint("WARNING: no thread for the WireCacheUpdater");
            }
        }
    }
    boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
    pushPaintWireJob(state, job);
}

// ---------------------------------------------------------------------------
// The thread

void stopWirePaintWorker(const WirePaintState* owner)
{
    {
        boost::mutex::scoped_lock threadGuard(threadMutex());
        if (g_worker) {
            QV_STD::debugPrint("killing wirePaintWorker thread");
            g_worker->interrupt();
            g_worker->join();
            delete g_worker;
            g_worker = nullptr;
            QV_STD::debugPrint("WirePaintWorker killed");
        }
        // The thread is gone, so no job of the owner runs now; its queued
        // job goes before another request can start a thread again.
        boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
        dropPaintWireJobsOf(owner);
    }
    releaseWireScratchContext();
}

bool isWirePaintWorkerRunning()
{
    boost::mutex::scoped_lock threadGuard(threadMutex());
    return g_worker != nullptr;
}

WireCacheUpdater::WireCacheUpdater() { QV_STD::debugPrint("WireCacheUpdater count: %d", ++g_updaterCount); }

WireCacheUpdater::WireCacheUpdater(const WireCacheUpdater&)
{
    QV_STD::debugPrint("copy constructor WireCacheUpdater count: %d", ++g_updaterCount);
}

WireCacheUpdater::~WireCacheUpdater() { QV_STD::debugPrint("~WireCacheUpdater count: %d", --g_updaterCount); }

int32_t WireCacheUpdater::getCount() { return g_updaterCount.load(); }

void WireCacheUpdater::operator()()
{
    try {
        for (;;) {
            int32_t size = 0;
            {
                boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
                size = getSizeOfPaintWireJobQueue();
            }
            if (size == 0) {
                boost::this_thread::sleep_for(boost::chrono::milliseconds(100));
                continue;
            }
            boost::this_thread::interruption_point();
            WirePaintJob job;
            {
                boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
                if (getSizeOfPaintWireJobQueue() == 0) continue;
                job = popPaintWireJob();
            }
            try {
                runWirePaintJob(job);
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (...) {
                // A failed picture must not take the host down; the cable
                // stays flat.
                QV_STD::debugPrint("Error: WireCacheUpdater could not paint a cable");
            }
        }
    } catch (const boost::thread_interrupted&) {
        QV_STD::debugPrint("WireCacheUpdater interrupted");
    }
}

void runWirePaintJob(const WirePaintJob& job)
{
    WirePaintState* state = job.state;
    if (!state) return;
    const float scale = validScale(job.scale);
    int32_t w = 0, h = 0;
    pictureSize(job.rect, scale, &w, &h);
    std::unique_ptr<QV_AGG_Context> context;
    if (job.numPoints >= 2 && w > 0 && h > 0 && w <= k_maxPictureSide && h <= k_maxPictureSide) {
        context = std::make_unique<QV_AGG_Context>(w, h);
        qvPlaceImage(context.get(), job.rect, scale);
        context->clear();
        drawCableBody(job.rect, context.get(), job.points, job.numPoints, job.style, true, job.thickness);
    }
    boost::mutex::scoped_lock guard(state->lock);
    if (context) {
        state->picture.clear();
        state->picture.build(context.get());
        state->paintedRect = job.rect;
        state->paintedScale = scale;
        state->stamped = false;
    }
    // A newer request of the cable keeps the flag on until its own job ran.
    if (job.serial == state->requestSerial) state->repaintPending = false;
}

// ---------------------------------------------------------------------------
// Editor thread

bool drawCachedCable(QV_Context* context, WirePaintState* state, const QV_Point* points, int32_t count, float scale)
{
    if (!context || !state || !points || count < 2) return false;
    const float s = validScale(scale);
    const QV_Rect r = getCableRedrawRect(points, count);
    int32_t w = 0, h = 0;
    pictureSize(r, s, &w, &h);
    if (g_scratch && (g_scratch->getWidth() != w || g_scratch->getHeight() != h)) releaseWireScratchContext();
    boost::mutex::scoped_lock guard(state->lock);
    if (!state->picture.hasData() || state->repaintPending || !sameRect(state->paintedRect, r) ||
        state->paintedScale != s || w <= 0 || h <= 0 || w > k_maxPictureSide || h > k_maxPictureSide)
        return false;
    if (!stampRuns(context, state->picture, r, s)) {
        if (!g_scratch) g_scratch = new QV_AGG_Context(w, h);
        qvPlaceImage(g_scratch, r, s);
        g_scratch->clear();
        state->picture.draw(g_scratch, 0, 0);
        qvBlendImage(g_scratch, context, QV_Rect{r.x, r.y, static_cast<float>(w) / s, static_cast<float>(h) / s}, 0);
    }
    state->stamped = true;
    return true;
}

void releaseWireScratchContext()
{
    delete g_scratch;
    g_scratch = nullptr;
    delete g_tubeContext;
    g_tubeContext = nullptr;
    std::vector<int32_t>().swap(g_tubeRowFrom);
    std::vector<int32_t>().swap(g_tubeRowTo);
}

// ---------------------------------------------------------------------------
// Pictures of the direct weights (editor thread)

void WireTubePicture::forget()
{
    picture.release();
    points.clear();
    points.shrink_to_fit();
    valid = false;
}

void drawCableTubeCached(const QV_Rect& dirty, QV_Context* context, WireTubePicture* tube, const QV_Point* points,
                         int32_t count, const QV_Colour* colour)
{
    if (!context) return;
    if (!tube || !points || count < 2 || getWireWeight() == k_wireNatural) {
        if (tube && tube->valid) tube->forget();
        drawCableTube(dirty, context, points, count, colour);
        return;
    }
    // Nothing near the redraw rectangle: nothing drawn, as directly.
    if (!findPathSpanNearRect(dirty, points, count, nullptr, nullptr)) return;
    const float s = validScale(context->getScale());
    // The cable area, grown left and up by up to three units where that puts
    // its corner on a whole pixel (GUI scales of quarters: 1.5 needs even
    // places), so that the picture can be stamped there.
    QV_Rect r = getCableRedrawRect(points, count);
    for (float* edge : {&r.x, &r.y})
        for (int32_t k = 0; k < 4; ++k)
            if (const float at = (*edge - static_cast<float>(k)) * s; at == std::round(at)) {
                *edge -= static_cast<float>(k);
                (edge == &r.x ? r.width : r.height) += static_cast<float>(k);
                break;
            }
    int32_t w = 0, h = 0, dx = 0, dy = 0;
    pictureSize(r, s, &w, &h);
    if (w <= 0 || h <= 0 || w > k_maxPictureSide || h > k_maxPictureSide || !stampOffset(context, r, s, &dx, &dy)) {
        drawCableTube(dirty, context, points, count, colour);
        return;
    }
    // Taking the look sets the working colours as a direct draw would.
    const QV_WireTubeLook look = takeWireTubeLook(colour);
    if (!tube->valid || !(tube->look == look) || tube->scale != s || !sameRect(tube->rect, r) ||
        tube->points.size() != static_cast<size_t>(count) ||
        !std::equal(points, points + count, tube->points.begin(),
                    [](const QV_Point& a, const QV_Point& b) { return a.x == b.x && a.y == b.y; })) {
        // One context, grown to the largest cable, is kept transparent
        // between tubes: each is drawn into its top-left part and its
        // pixels are cleared again once they are in the picture.
        const int32_t haveW = g_tubeContext ? g_tubeContext->getWidth() : 0;
        const int32_t haveH = g_tubeContext ? g_tubeContext->getHeight() : 0;
        if (!g_tubeContext || haveW < w || haveH < h) {
            delete g_tubeContext;
            g_tubeContext = new QV_AGG_Context(std::max(w, haveW), std::max(h, haveH));
        }
        if (!g_tubeContext->getPixels()) {
            drawCableTube(dirty, context, points, count, colour);
            return;
        }
        g_tubeContext->setScale(s, 0, 0);
        g_tubeContext->moveViewport(r.x, r.y);
        g_tubeContext->setClipRect(QV_Rect{0, 0, static_cast<float>(w) / s, static_cast<float>(h) / s});
        drawCableTube(r, g_tubeContext, points, count, colour);
        tube->picture.clear();
        std::vector<int32_t>& from = g_tubeRowFrom;
        std::vector<int32_t>& to = g_tubeRowTo;
        tubeRows(points, count, r, s, w, h, &from, &to);
        tube->picture.build(g_tubeContext, from.data(), to.data(), h);
        // Every pixel drawn has alpha (the blends never raise colour
        // without it), so the runs hold all of them.
        uint32_t* pixels = reinterpret_cast<uint32_t*>(g_tubeContext->getPixels());
        const int32_t stride = g_tubeContext->getStride();
        for (int32_t i = 0; i < tube->picture.getNumRuns(); ++i) {
            const QV_ViewPixelRun* run = tube->picture.getRun(i);
            std::fill_n(pixels + static_cast<size_t>(run->y) * stride + run->x, run->length, 0u);
        }
        tube->points.assign(points, points + count);
        tube->look = look;
        tube->rect = r;
        tube->scale = s;
        tube->valid = true;
    }
    stampRuns(context, tube->picture, r, s);
}
