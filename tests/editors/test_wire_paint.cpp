// Cached cable pictures: painting a job, stamping the picture on the editor
// thread, the job queue, and the painting thread's life while cables come and
// go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "editors/QV_WirePaint.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"
#include "support/gui/PngDump.h"

namespace {

const QV_Point k_path[4] = {{12, 10}, {20, 16}, {30, 19}, {41, 18}};

QV_Colour& cableColour()
{
    static QV_Colour colour;
    colour.setPacked(0x60c0ffffu);
    return colour;
}

// A window-like context of the editor size at the scale.
std::unique_ptr<QV_AGG_Context> editorContext(float scale)
{
    auto ctx = std::make_unique<QV_AGG_Context>(static_cast<int32_t>(64 * scale), static_cast<int32_t>(40 * scale));
    ctx->setScale(scale, 0, 0);
    ctx->clear();
    return ctx;
}

bool samePixels(const QV_Context& a, const QV_Context& b, int32_t* differing)
{
    *differing = 0;
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) return false;
    for (int32_t y = 0; y < a.getHeight(); ++y)
        for (int32_t x = 0; x < a.getWidth(); ++x) {
            uint32_t p = 0, q = 0;
            a.getPixel(&p, x, y);
            b.getPixel(&q, x, y);
            *differing += p != q;
        }
    return *differing == 0;
}

// The largest difference of one channel between the two pictures.
int32_t largestDifference(const QV_Context& a, const QV_Context& b)
{
    int32_t largest = 0;
    for (int32_t y = 0; y < a.getHeight(); ++y)
        for (int32_t x = 0; x < a.getWidth(); ++x) {
            uint32_t p = 0, q = 0;
            a.getPixel(&p, x, y);
            b.getPixel(&q, x, y);
            for (int32_t shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(static_cast<int32_t>((p >> shift) & 0xffu) -
                                                     static_cast<int32_t>((q >> shift) & 0xffu)));
        }
    return largest;
}

bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class WirePaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetWireDrawing();
        setWireWeight(k_wireNatural);
    }
    void TearDown() override
    {
        stopWirePaintWorker(nullptr);
        resetWireDrawing();
    }
};

TEST_F(WirePaintTest, PaintedPictureStampsExactlyWhatTheShadedBodyDrawsAtEachScale)
{
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        WirePaintState state;
        runWirePaintJob(makeWirePaintJob(&state, nullptr, k_path, 4, &cableColour(), scale));
        EXPECT_TRUE(state.picture.hasData());
        EXPECT_TRUE(state.isPictureWaiting());

        auto cached = editorContext(scale);
        ASSERT_TRUE(drawCachedCable(cached.get(), &state, k_path, 4, scale));
        EXPECT_FALSE(state.isPictureWaiting());

        auto direct = editorContext(scale);
        drawCableBody(QV_Rect{0, 0, 64, 40}, direct.get(), k_path, 4, &cableColour(), true, 3);
        qv_test::dumpContext(*cached, scale == 1.0f ? "wire_cached_1x" : "wire_cached_2x");
        int32_t differing = 0;
        EXPECT_TRUE(samePixels(*cached, *direct, &differing)) << differing << " pixels differ";
        uint32_t centre = 0;
        cached->getPixel(&centre, static_cast<int32_t>(20 * scale), static_cast<int32_t>(16 * scale));
        EXPECT_EQ(centre >> 24, 127u); // "see thru": alpha 0.5

        // Placed between pixels, the picture goes through the scratch context.
        auto between = editorContext(scale);
        between->setOrigin(0.5f, 0);
        ASSERT_TRUE(drawCachedCable(between.get(), &state, k_path, 4, scale));
        between->getPixel(&centre, static_cast<int32_t>(20 * scale), static_cast<int32_t>(16 * scale));
        EXPECT_GT(centre >> 24, 100u);
    }
}

TEST_F(WirePaintTest, MissingPendingOrOutdatedPicturesAreNotStamped)
{
    WirePaintState state;
    auto ctx = editorContext(1);
    EXPECT_FALSE(drawCachedCable(ctx.get(), &state, k_path, 4, 1)); // nothing painted yet
    runWirePaintJob(makeWirePaintJob(&state, nullptr, k_path, 4, &cableColour(), 1));

    const QV_Point moved[4] = {{12, 10}, {20, 16}, {30, 19}, {45, 18}};
    EXPECT_FALSE(drawCachedCable(ctx.get(), &state, moved, 4, 1));  // painted for another place
    EXPECT_FALSE(drawCachedCable(ctx.get(), &state, k_path, 4, 2)); // and another scale
    state.setRepaintPending(true);
    EXPECT_FALSE(drawCachedCable(ctx.get(), &state, k_path, 4, 1));
    state.setRepaintPending(false);
    EXPECT_TRUE(drawCachedCable(ctx.get(), &state, k_path, 4, 1));
    uint32_t raw = 0;
    ctx->getPixel(&raw, 0, 0);
    EXPECT_EQ(raw, 0u); // transparent parts leave the background alone

    // A picture painted again after it was stamped waits to be shown again.
    EXPECT_FALSE(state.isPictureWaiting());
    runWirePaintJob(makeWirePaintJob(&state, nullptr, k_path, 4, &cableColour(), 1));
    EXPECT_TRUE(state.isPictureWaiting());
}

TEST_F(WirePaintTest, JobCarriesACopyOfTheCableAndTheCurrentLook)
{
    WirePaintState state;
    int boss = 0;
    setWireTransparency(k_wireXRay);
    getWireShading().highLight = 0.5f;
    QV_Colour colour;
    colour.setColour(0.25f, 0.5f, 0.75f, 1);
    const WirePaintJob job = makeWirePaintJob(&state, &boss, k_path, 4, &colour, 1.5f);
    colour.setColour(1, 1, 1, 1);
    getWireShading().highLight = 0.1f;
    EXPECT_EQ(job.numPoints, 4);
    EXPECT_EQ(job.points[3].x, 41.0f);
    EXPECT_EQ(job.style.rgba[2], 0.75f);
    EXPECT_EQ(job.style.transparency, k_wireXRay);
    EXPECT_EQ(job.style.shading.highLight, 0.5f);
    EXPECT_EQ(job.thickness, 3.0f);
    EXPECT_EQ(job.scale, 1.5f);
    // Path bounds 12..41 x 10..19, grown by 8.
    EXPECT_EQ(job.rect.x, 4.0f);
    EXPECT_EQ(job.rect.y, 2.0f);
    EXPECT_EQ(job.rect.width, 45.0f);
    EXPECT_EQ(job.rect.height, 25.0f);
}

TEST_F(WirePaintTest, EmptyQueuePopLogsAndAnswersAnEmptyJob)
{
    qv_test::LogCapture log;
    boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
    ASSERT_EQ(getSizeOfPaintWireJobQueue(), 0);
    EXPECT_EQ(popPaintWireJob().state, nullptr);
    EXPECT_TRUE(log.has("Error! the queue is empty. please check this using getSizeOfPaintWireJobQueue before you "
                        "call this method"));
}

// ---------------------------------------------------------------------------
// Tube pictures of the direct weights (editor thread).

// The tube drawn directly into a fresh editor context.
std::unique_ptr<QV_AGG_Context> directTube(float scale, const QV_Point* path, const QV_Colour* colour)
{
    auto ctx = editorContext(scale);
    drawCableTube(QV_Rect{0, 0, 64, 40}, ctx.get(), path, 4, colour);
    return ctx;
}

// Drawn into its picture the tube lies a whole number of pixels from where it
// lies in the editor; the fill's arithmetic may round a crossing differently
// there, so a pixel may differ by one unit.
TEST_F(WirePaintTest, TubePictureStampsWhatTheTubeDrawsInEveryDirectWeight)
{
    // The second cable's area starts at odd places, which are between
    // pixels at 1.5.
    const QV_Point odd[4] = {{13, 11}, {21, 17}, {31, 20}, {42, 19}};
    for (int32_t weight : {k_wireThick, k_wireSlim, k_wireLine, k_wireHair})
        for (float scale : {1.0f, 1.5f, 2.0f})
            for (const QV_Point* path : {k_path, odd}) {
                SCOPED_TRACE(testing::Message()
                             << k_wireWeightNames[weight] << " at " << scale << (path == odd ? " odd" : ""));
                setWireWeight(weight);
                WireTubePicture tube;
                auto direct = directTube(scale, path, &cableColour());
                // Made and stamped, then stamped again over the same background.
                for (int pass = 0; pass < 2; ++pass) {
                    auto cached = editorContext(scale);
                    drawCableTubeCached(QV_Rect{0, 0, 64, 40}, cached.get(), &tube, path, 4, &cableColour());
                    EXPECT_TRUE(tube.valid);
                    ASSERT_EQ(cached->getWidth(), direct->getWidth());
                    EXPECT_LE(largestDifference(*cached, *direct), 1);
                }
                // Placed between pixels the picture cannot be stamped: drawn
                // directly, as it would be without a picture.
                auto between = editorContext(scale);
                between->setOrigin(0.5f, 0);
                drawCableTubeCached(QV_Rect{0, 0, 64, 40}, between.get(), &tube, path, 4, &cableColour());
                auto betweenDirect = editorContext(scale);
                betweenDirect->setOrigin(0.5f, 0);
                drawCableTube(QV_Rect{0, 0, 64, 40}, betweenDirect.get(), path, 4, &cableColour());
                int32_t differing = 0;
                EXPECT_TRUE(samePixels(*between, *betweenDirect, &differing)) << differing << " pixels differ";
            }
}

TEST_F(WirePaintTest, ChangedCableOrLookDrawsTheTubePictureAnew)
{
    setWireWeight(k_wireThick);
    QV_Colour red;
    red.setPacked(0xff2000ffu);
    const QV_Point moved[4] = {{12, 10}, {20, 22}, {30, 19}, {45, 18}};
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        const QV_Point* path;
        const QV_Colour* colour;
        float scale;
    };
    const Case cases[] = {
        {"colour", [] {}, k_path, &red, 1},
        {"path", [] {}, moved, &red, 1},
        {"weight", [] { setWireWeight(k_wireHair); }, moved, &red, 1},
        {"transparency", [] { setWireTransparency(k_wireSolid); }, moved, &red, 1},
        {"edge alpha", [] { setWireTransparency(k_wireGhosted); }, moved, &red, 1},
        {"scale", [] {}, moved, &red, 2},
        // No colour: the last cable's colour, here the red one.
        {"no colour", [] { setWireWeight(k_wireSlim); }, moved, nullptr, 2},
    };
    WireTubePicture tube;
    auto first = editorContext(1);
    drawCableTubeCached(QV_Rect{0, 0, 64, 40}, first.get(), &tube, k_path, 4, &cableColour());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.change);
        k.apply();
        auto cached = editorContext(k.scale);
        drawCableTubeCached(QV_Rect{0, 0, 64, 40}, cached.get(), &tube, k.path, 4, k.colour);
        auto direct = directTube(k.scale, k.path, k.colour ? k.colour : &red);
        EXPECT_LE(largestDifference(*cached, *direct), 1);
    }
    // A stamped cable leaves the working colour as drawing it does: a draw
    // without colour that follows it takes its colour.
    drawCableTubeCached(QV_Rect{0, 0, 64, 40}, first.get(), &tube, moved, 4, &cableColour());
    auto after = directTube(2, k_path, nullptr);
    auto expected = directTube(2, k_path, &cableColour());
    int32_t differing = 0;
    EXPECT_TRUE(samePixels(*after, *expected, &differing)) << differing << " pixels differ";

    // In the "natural" weight the picture is dropped and the flat body drawn.
    setWireWeight(k_wireNatural);
    auto natural = editorContext(1);
    drawCableTubeCached(QV_Rect{0, 0, 64, 40}, natural.get(), &tube, k_path, 4, &cableColour());
    EXPECT_FALSE(tube.valid);
    EXPECT_EQ(tube.picture.getNumRuns(), 0);
    auto flat = directTube(1, k_path, &cableColour());
    EXPECT_TRUE(samePixels(*natural, *flat, &differing)) << differing << " pixels differ";
}

// Runs are looked for only near the path: a tube that turns sharply (its
// caps and mitred joins reach furthest past the path) is still stamped
// whole, and leaves nothing behind in the shared context for the next tube,
// whose area covers it.
TEST_F(WirePaintTest, SharplyTurningTubeIsStampedWholeAndLeavesNoPixelsBehind)
{
    const QV_Point zigzag[6] = {{8, 8}, {30, 9}, {10, 12}, {34, 30}, {33, 12}, {52, 30}};
    const QV_Point across[4] = {{6, 34}, {20, 6}, {40, 4}, {58, 34}};
    for (int32_t weight : {k_wireThick, k_wireLine, k_wireHair})
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << k_wireWeightNames[weight] << " at " << scale);
            setWireWeight(weight);
            setWireTransparency(k_wireSolid);
            for (const auto& [path, n] : {std::pair{zigzag, 6}, std::pair{across, 4}}) {
                WireTubePicture tube;
                auto cached = editorContext(scale);
                drawCableTubeCached(QV_Rect{0, 0, 64, 40}, cached.get(), &tube, path, n, &cableColour());
                auto direct = editorContext(scale);
                drawCableTube(QV_Rect{0, 0, 64, 40}, direct.get(), path, n, &cableColour());
                EXPECT_LE(largestDifference(*cached, *direct), 1);
            }
            releaseWireScratchContext();
        }
}

// ---------------------------------------------------------------------------
// With the painting thread running (run under the thread sanitizer).

class WirePaintConcurrency : public WirePaintTest
{};

TEST_F(WirePaintConcurrency, SecondJobOfACableReplacesItsFirstAtTheBackAndBossJobsDrop)
{
    WirePaintState a, b, c;
    int bossX = 0, bossY = 0;
    // The thread runs; holding the queue lock keeps it from taking jobs.
    requestWirePaint(makeWirePaintJob(&c, &bossY, k_path, 4, &cableColour(), 1));
    ASSERT_TRUE(isWirePaintWorkerRunning());
    {
        boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
        dropPaintWireJobsOf(&c);
        pushPaintWireJob(&a, makeWirePaintJob(&a, &bossX, k_path, 2, &cableColour(), 1));
        pushPaintWireJob(&b, makeWirePaintJob(&b, &bossX, k_path, 3, &cableColour(), 1));
        pushPaintWireJob(&a, makeWirePaintJob(&a, &bossX, k_path, 4, &cableColour(), 1));
        ASSERT_EQ(getSizeOfPaintWireJobQueue(), 2);
        const WirePaintJob first = popPaintWireJob();
        const WirePaintJob second = popPaintWireJob();
        EXPECT_EQ(first.state, &b);
        EXPECT_EQ(second.state, &a);
        EXPECT_EQ(second.numPoints, 4);

        pushPaintWireJob(&a, makeWirePaintJob(&a, &bossX, k_path, 4, &cableColour(), 1));
        pushPaintWireJob(&c, makeWirePaintJob(&c, &bossY, k_path, 4, &cableColour(), 1));
        pushPaintWireJob(&b, makeWirePaintJob(&b, &bossX, k_path, 4, &cableColour(), 1));
        dropPaintWireJobsOfBoss(&bossX);
        ASSERT_EQ(getSizeOfPaintWireJobQueue(), 1);
        EXPECT_EQ(popPaintWireJob().state, &c);
    }
    // Requests made in a burst never leave two jobs of one cable.
    for (int i = 0; i < 50; ++i) {
        requestWirePaint(makeWirePaintJob(&a, &bossX, k_path, 4, &cableColour(), 1));
        requestWirePaint(makeWirePaintJob(&b, &bossX, k_path, 4, &cableColour(), 1));
        boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
        EXPECT_LE(getSizeOfPaintWireJobQueue(), 2);
    }
}

TEST_F(WirePaintConcurrency, RequestedPictureIsPaintedByTheThreadAndOnlyTheLatestRequestClearsTheFlag)
{
    WirePaintState state;
    requestWirePaint(makeWirePaintJob(&state, nullptr, k_path, 4, &cableColour(), 1));
    EXPECT_TRUE(waitUntil([&] { return !state.isRepaintPending(); }));
    EXPECT_TRUE(state.isPictureWaiting());
    auto ctx = editorContext(1);
    EXPECT_TRUE(drawCachedCable(ctx.get(), &state, k_path, 4, 1));

    // A job of an earlier request finishing late leaves the newer request pending.
    const WirePaintJob stale = makeWirePaintJob(&state, nullptr, k_path, 4, &cableColour(), 1);
    requestWirePaint(makeWirePaintJob(&state, nullptr, k_path, 4, &cableColour(), 1));
    runWirePaintJob(stale); // serial 0: not the latest
    // The thread may have run the latest by now; either way the flag ends off.
    EXPECT_TRUE(waitUntil([&] { return !state.isRepaintPending(); }));
}

TEST_F(WirePaintConcurrency, CablesDestroyedWhileRequestsAndPaintsRunGetNoJobAndTheThreadRestarts)
{
    qv_test::LogCapture log;
    std::vector<std::unique_ptr<WirePaintState>> cables;
    for (int i = 0; i < 6; ++i) cables.push_back(std::make_unique<WirePaintState>());
    int boss = 0;
    int restarts = 0;
    for (int round = 0; round < 120; ++round) {
        const size_t which = static_cast<size_t>(round) % cables.size();
        QV_Point path[4];
        std::memcpy(path, k_path, sizeof path);
        path[3].x += static_cast<float>(round % 7);
        requestWirePaint(makeWirePaintJob(cables[which].get(), &boss, path, 4, &cableColour(), 1));
        if (round % 15 == 14) {
            // Let the thread get into some paints, then destroy a cable.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 0 : 3));
            const WirePaintState* gone = cables[which].get();
            log.clear();
            cables[which] = std::make_unique<WirePaintState>();
            EXPECT_FALSE(isWirePaintWorkerRunning());
            EXPECT_TRUE(log.has("killing wirePaintWorker thread"));
            EXPECT_TRUE(log.has("WirePaintWorker killed"));
            EXPECT_TRUE(log.has("WireCacheUpdater interrupted"));
            {
                boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
                for (int32_t n = getSizeOfPaintWireJobQueue(); n > 0; --n) {
                    WirePaintJob job = popPaintWireJob();
                    EXPECT_NE(job.state, gone);
                    pushPaintWireJob(job.state, job);
                }
            }
            // The next request starts a new thread.
            requestWirePaint(
                makeWirePaintJob(cables[(which + 1) % cables.size()].get(), &boss, k_path, 4, &cableColour(), 1));
            restarts += log.has("start new WireCacheUpdater thread");
            EXPECT_TRUE(isWirePaintWorkerRunning());
        }
    }
    EXPECT_EQ(restarts, 8);
    // The survivors' last pictures arrive.
    for (auto& cable : cables) EXPECT_TRUE(waitUntil([&] { return !cable->isRepaintPending(); }));
    cables.clear();
    EXPECT_FALSE(isWirePaintWorkerRunning());
    {
        boost::mutex::scoped_lock guard(getPaintWireQueueMutex());
        EXPECT_EQ(getSizeOfPaintWireJobQueue(), 0);
    }
    EXPECT_EQ(WireCacheUpdater::getCount(), 0);
}

} // namespace
