// Cached pictures of "natural" cables. Shading every pixel of a tube is too
// slow for the editor thread, so each cable keeps a compressed picture that one
// process-wide painting thread (the "wirePaintWorker", functor
// WireCacheUpdater) paints from a queue holding at most one job per cable.
// The editor thread stamps the finished picture and draws the flat body while
// a picture is missing or out of date.
//
// A job is a self-contained copy: the path, the colour, the transparency,
// the shading values and the thickness. The painting thread makes its own
// off-screen context and touches nothing of an editor but the cable's
// WirePaintState (under its lock). Destroying a WirePaintState stops and
// joins the thread and then drops that cable's queued job, so no job ever
// reaches a cable or an editor that is gone.
//
// Locks: the paint-queue lock guards the queue; a separate lock guards the
// thread reference while the thread is started or stopped; a cable's own
// lock guards its picture and repaint-pending flag. The queue lock and a
// cable's lock are never held together.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "editors/QV_WireDraw.h"
#include "render/QV_Rect.h"
#include "render/QV_ViewPixelRun.h"

class QV_Colour;
class QV_Context;

// What a cable keeps of its cached picture; a target socket holds one.
struct WirePaintState
{
    WirePaintState();
    // Stops the painting thread (when it runs) and drops this cable's job.
    ~WirePaintState();
    WirePaintState(const WirePaintState&) = delete;
    WirePaintState& operator=(const WirePaintState&) = delete;

    // The flag, each under the lock.
    void setRepaintPending(bool on);
    bool isRepaintPending();
    // A picture painted since it was last stamped and no repaint pending:
    // the cable's area wants a redraw to show it (under the lock).
    bool isPictureWaiting();

    boost::mutex lock; // the socket lock: everything below
    QV_ViewCompressedImageData picture;
    QV_Rect paintedRect; // the cable area the picture covers
    float paintedScale;  // the GUI scale it was painted at
    bool repaintPending;
    bool stamped;           // drawn since it was painted
    uint32_t requestSerial; // counts requests; a job clears the flag only for the latest
};

inline constexpr int32_t k_wireJobPathCapacity = 256;

// One paint request, copied by value into and out of the queue.
struct WirePaintJob
{
    WirePaintState* state = nullptr; // the cable's; null in an empty job
    const void* boss = nullptr;      // the wire boss whose table holds the cable (a key only)
    int32_t numPoints = 0;
    QV_Point points[k_wireJobPathCapacity] = {};
    QV_WireStyle style;
    QV_Rect rect{0, 0, 0, 0}; // the cable's redraw area (path bounds grown by 8)
    float thickness = 3.0f;
    float scale = 1.0f;  // GUI scale to paint at
    uint32_t serial = 0; // set by requestWirePaint
};

// A job for the cable's current path and colour under the current weight,
// transparency and shading (GUI thread). Paths longer than the job's buffer
// are cut.
WirePaintJob makeWirePaintJob(WirePaintState* state, const void* boss, const QV_Point* points, int32_t count,
                              const QV_Colour* colour, float scale);

// A request as a socket makes it: the flag goes on, the thread starts when
// there is none ("start new WireCacheUpdater thread"), and the job replaces
// the cable's queued one at the back of the queue. A job without state is
// ignored.
void requestWirePaint(const WirePaintJob& job);

// The paint-queue lock; the queue operations below expect it held.
boost::mutex& getPaintWireQueueMutex();
// Removes the cable's queued job, then appends this one.
void pushPaintWireJob(WirePaintState* state, const WirePaintJob& job);
// Removes and answers the front job; an empty queue logs and answers an
// empty job.
WirePaintJob popPaintWireJob();
int32_t getSizeOfPaintWireJobQueue();
// Removes every queued job of the boss's cables.
void dropPaintWireJobsOfBoss(const void* boss);
// Removes the cable's queued job.
void dropPaintWireJobsOf(const WirePaintState* state);

// Stops the painting thread when it runs ("killing wirePaintWorker thread",
// interrupt, join, "WirePaintWorker killed"), then drops the owner's queued
// job (none: only the thread) and the editor thread's scratch context. The
// next request starts a new thread.
void stopWirePaintWorker(const WirePaintState* owner);
bool isWirePaintWorkerRunning();

// The thread body: pops and runs jobs, sleeps 100 ms (interruptibly) while
// the queue is empty, logs "WireCacheUpdater interrupted" when stopped. The
// live copies are counted for the log.
class WireCacheUpdater
{
public:
    WireCacheUpdater();
    WireCacheUpdater(const WireCacheUpdater& other);
    WireCacheUpdater& operator=(const WireCacheUpdater&) = delete;
    ~WireCacheUpdater();

    void operator()();

    static int32_t getCount();
};

// Paints the job's shaded body into a context of its own and rebuilds the
// cable's picture from it under the cable's lock; the flag goes off. Runs on
// the painting thread (tests and benchmarks call it directly).
void runWirePaintJob(const WirePaintJob& job);

// Editor thread: stamps the cable's finished picture into the context over
// the cable's redraw area through the shared scratch context and answers
// true. Answers false, drawing nothing, when the picture is missing, pending,
// or painted for another place or scale: the caller then draws the flat body
// and requests a new picture.
bool drawCachedCable(QV_Context* context, WirePaintState* state, const QV_Point* points, int32_t count, float scale);
// Frees the shared scratch and tube contexts (GUI thread).
void releaseWireScratchContext();

// A cable of a direct weight ("thick" .. "hair") kept as the picture of its
// whole drawn tube (editor thread only). Rasterising the tube's lines is most
// of a redraw, and most redraws find the cables as they were: those are
// stamped from their pictures.
struct WireTubePicture
{
    QV_ViewCompressedImageData picture;
    // What the picture was drawn for; any difference draws it anew.
    std::vector<QV_Point> points;
    QV_WireTubeLook look;
    QV_Rect rect{0, 0, 0, 0};
    float scale = 0;
    bool valid = false;

    // Frees the picture (the next draw makes it again).
    void forget();
};

// Draws the cable as drawCableTube does, over the redraw rectangle within
// the context's clip: stamped from the tube's picture when that was drawn for
// this path, look and scale, else drawn whole into the picture first. A
// picture that cannot be stamped pixel for pixel (another blend mode, a place
// between pixels, larger than a picture may be) and the "natural" weight
// (whose pictures are the painting thread's) are drawn directly.
void drawCableTubeCached(const QV_Rect& rect, QV_Context* context, WireTubePicture* tube, const QV_Point* points,
                         int32_t count, const QV_Colour* colour);
