/*
 * Runs one background thread per voice that renders block ranges of that voice into a private
 * float area, while the audio thread hands out the jobs. dispatch copies the process block and
 * modulation data into the voice's area and marks the job queued. The worker, waiting on its own
 * condition variable, sets the job to rendering, calls renderVoice and marks it done. waitFor and
 * waitAll poll job states under each worker's mutex, and setIdle and setAllIdle reset them. One
 * stop flag shared by all workers ends the threads in stop().
 */
#include "engine/QV_VoiceWorkers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/QV_VoiceCircuitMin.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define QV_WORKER_MXCSR 1
#endif

namespace {

// Flush-to-zero and denormals-are-zero while a worker renders.
struct DenormalGuard
{
#ifdef QV_WORKER_MXCSR
    unsigned saved;
    // 0x8040 sets the flush-to-zero and denormals-are-zero MXCSR bits; the destructor restores the
    // saved value, so the thread's mode changes only while rendering.
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(saved); }
#endif
};

// The stop flag is one byte shared by all workers; each worker reads it under
// its own mutex, but a spurious wake-up may read it while another worker's
// mutex guards the write, so both sides use atomic accesses.
uint8_t loadStop(volatile uint8_t* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }

} // namespace

QV_VoiceWorkers::QV_VoiceWorkers(int32_t voices, int32_t channels, int32_t inputs)
{
    numVoices = std::max(voices, 0);
    numBuffers = std::max(channels, 0) + std::max(inputs, 0);
    // Each area holds the audio buffers, then k_modBuffers modulation buffers, then one int flag
    // per modulation buffer.
    const int32_t words = numBuffers * k_bufferFrames + k_modBuffers * k_modValuesPerBuffer + k_modBuffers;
    // Rounds up to a multiple of 256 words, so each area and the total byte size are multiples of
    // the alignment aligned_alloc needs; for example, 1000 words become 1024.
    wordsPerArea = (words + k_areaAlign - 1) / k_areaAlign * k_areaAlign;
    // At least one Worker and one area are allocated even with zero voices, so neither allocation
    // is of size zero.
    workers = new Worker[static_cast<size_t>(numVoices > 0 ? numVoices : 1)];
    const size_t bytes = static_cast<size_t>(wordsPerArea) * 4 * static_cast<size_t>(numVoices > 0 ? numVoices : 1);
    memory = static_cast<float*>(std::aligned_alloc(k_areaAlign, bytes));
    // The allocation may fail and leave memory null; dispatch then ignores every job.
    if (memory) std::memset(memory, 0, bytes);
}

QV_VoiceWorkers::~QV_VoiceWorkers()
{
    // The threads are joined before the Worker array and the areas they point into are freed.
    stop();
    delete[] workers;
    std::free(memory);
}

void QV_VoiceWorkers::start()
{
    if (started) return;
    started = true;
    for (int32_t v = 0; v < numVoices; ++v) {
        Worker& w = workers[v];
        boost::unique_lock<boost::mutex> lock(w.mutex);
        w.job.state = QV_VoiceJob::k_idle;
        // The thread gets pointers into this Worker, so the workers array must outlive it. Because
        // the lock is held here, the new thread blocks until its state is set.
        w.thread = boost::thread(&QV_VoiceCircuitMin::voiceWorker, static_cast<void*>(&w.job),
                                 static_cast<void*>(&w.mutex), static_cast<void*>(&w.condition), &stopFlag);
    }
}

void QV_VoiceWorkers::stop()
{
    if (!started) return;
    for (int32_t v = 0; v < numVoices; ++v) {
        Worker& w = workers[v];
        {
            boost::unique_lock<boost::mutex> lock(w.mutex);
            // The flag is stored under this worker's mutex, so a worker between its stop check and
            // its wait cannot miss the notify. A job already queued is still rendered before the
            // thread exits.
            __atomic_store_n(&stopFlag, uint8_t{1}, __ATOMIC_RELEASE);
        }
        w.condition.notify_all();
        if (w.thread.joinable()) w.thread.join();
    }
    started = false;
}

int32_t QV_VoiceWorkers::runningThreads() const
{
    int32_t n = 0;
    for (int32_t v = 0; v < numVoices; ++v)
        if (workers[v].thread.joinable()) ++n;
    return n;
}

void QV_VoiceWorkers::setAllIdle()
{
    for (int32_t v = 0; v < numVoices; ++v) {
        Worker& w = workers[v];
        boost::unique_lock<boost::mutex> lock(w.mutex);
        w.job.state = QV_VoiceJob::k_idle;
    }
}

void QV_VoiceWorkers::setIdle(int32_t v)
{
    if (v < 0 || v >= numVoices) return;
    boost::unique_lock<boost::mutex> lock(workers[v].mutex);
    workers[v].job.state = QV_VoiceJob::k_idle;
}

void QV_VoiceWorkers::waitFor(int32_t v)
{
    if (v < 0 || v >= numVoices) return;
    Worker& w = workers[v];
    for (;;) {
        boost::unique_lock<boost::mutex> lock(w.mutex);
        // The worker sends no notification when it finishes, so this polls with yields instead of
        // waiting.
        if (w.job.state != QV_VoiceJob::k_queued && w.job.state != QV_VoiceJob::k_rendering) return;
        lock.unlock();
        boost::this_thread::yield();
    }
}

void QV_VoiceWorkers::waitAll()
{
    for (;;) {
        bool busy = false;
        // The scan stops at the first busy job, and the next pass starts again from voice 0.
        for (int32_t v = 0; v < numVoices && !busy; ++v) {
            Worker& w = workers[v];
            boost::unique_lock<boost::mutex> lock(w.mutex);
            busy = w.job.state == QV_VoiceJob::k_queued || w.job.state == QV_VoiceJob::k_rendering;
        }
        if (!busy) return;
        boost::this_thread::yield();
    }
}

void QV_VoiceWorkers::dispatch(int32_t v, int32_t start, int32_t count, const QV_CircuitEntry& entry,
                               const QV_ProcessBlock& pb)
{
    if (v < 0 || v >= numVoices || !memory) return;
    Worker& w = workers[v];
    // A voice rendered twice in one call (up to its event, then the rest)
    // keeps the first part: the earlier render finishes first, and mixing
    // covers both ranges.
    waitFor(v);
    {
        boost::unique_lock<boost::mutex> lock(w.mutex);
        QV_VoiceJob& job = w.job;
        // A job left done by an earlier render in this call keeps its mixFrom. For example, a
        // render of blocks 0 to 3 followed by one from 4 leaves mixFrom at 0.
        const bool continues = job.state == QV_VoiceJob::k_done;
        if (!continues) w.mixFrom = start;
        job.pb = pb;
        job.entry = entry;
        job.start = start;
        job.count = count;
        job.state = QV_VoiceJob::k_queued;

        float* a = area(v);
        float* audio = a;
        float* mods = a + static_cast<ptrdiff_t>(numBuffers) * k_bufferFrames;
        int32_t* flags = reinterpret_cast<int32_t*>(mods + k_modBuffers * k_modValuesPerBuffer);
        // At most k_modBuffers modulation buffers are copied, so the worker renders from a
        // snapshot.
        const int32_t m = std::min(pb.numModBuffers, k_modBuffers);
        if (pb.modBuffers && m > 0)
            std::memcpy(mods, pb.modBuffers, sizeof(float) * static_cast<size_t>(m) * k_modValuesPerBuffer);
        if (pb.modBufferInts && m > 0) std::memcpy(flags, pb.modBufferInts, sizeof(int32_t) * static_cast<size_t>(m));
        // The pointers are redirected to the private area, so the worker never writes the caller's
        // buffers.
        job.pb.audioBuffers = audio;
        job.pb.modBuffers = mods;
        job.pb.modBufferInts = flags;
        job.pb.numAudioBuffers = numBuffers;
        // The latest-value table is shared by all voices; the audio thread
        // owns it, so workers do not write it.
        job.pb.latestModValues = nullptr;

        // start and count are in blocks; only this render's frames are cleared, so an earlier part
        // of a continued render stays for mixing.
        const int32_t f0 = start * k_blockFrames;
        const int32_t frames = count * k_blockFrames;
        if (frames > 0)
            for (int32_t b = 0; b < numBuffers; ++b)
                std::memset(audio + static_cast<ptrdiff_t>(b) * k_bufferFrames + f0, 0,
                            sizeof(float) * static_cast<size_t>(frames));
    }
    w.condition.notify_one();
}

// ---------------------------------------------------------------------------
// The circuit's worker operations
// ---------------------------------------------------------------------------

void QV_VoiceCircuitMin::voiceWorker(void* jobPtr, void* mutexPtr, void* conditionPtr, volatile uint8_t* stop)
{
    // The pointers are the job, mutex and condition of one Worker, passed in by start().
    QV_VoiceJob* job = static_cast<QV_VoiceJob*>(jobPtr);
    boost::mutex* mutex = static_cast<boost::mutex*>(mutexPtr);
    boost::condition_variable* condition = static_cast<boost::condition_variable*>(conditionPtr);
    for (;;) {
        boost::unique_lock<boost::mutex> lock(*mutex);
        // The stop flag is checked both before and after each wait, so a stop set before the
        // thread first waits also ends it.
        while (job->state != QV_VoiceJob::k_queued) {
            if (loadStop(stop)) return;
            condition->wait(lock);
            if (loadStop(stop)) return;
        }
        // The mutex stays held through the render, so waitFor and dispatch for this voice block
        // until the job is done.
        job->state = QV_VoiceJob::k_rendering;
        {
            DenormalGuard guard;
            // A null module skips rendering, but the job is still marked done.
            QV_VoiceCircuitMin* self = static_cast<QV_VoiceCircuitMin*>(job->entry.module);
            if (self) self->renderVoice(job->start, job->count, &job->entry, &job->pb);
        }
        job->state = QV_VoiceJob::k_done;
    }
}

void QV_VoiceCircuitMin::startWorkers()
{
    if (voiceWorkers.load(std::memory_order_acquire)) return;
    auto* made = new QV_VoiceWorkers(maxVoices, numChannels, numInputs);
    made->start();
    // The audio thread picks the workers up on its next call; a second caller
    // that lost the race ends the threads it made.
    QV_VoiceWorkers* none = nullptr;
    // The workers are started before they are published; the caller that loses the
    // compare-exchange stops and deletes its own set.
    if (!voiceWorkers.compare_exchange_strong(none, made, std::memory_order_acq_rel)) {
        made->stop();
        delete made;
    }
}

void QV_VoiceCircuitMin::stopWorkers()
{
    // The exchange hands the pointer to exactly one caller, so the workers are deleted only once.
    QV_VoiceWorkers* w = voiceWorkers.exchange(nullptr, std::memory_order_acq_rel);
    if (!w) return;
    w->stop();
    delete w;
}

void QV_VoiceCircuitMin::dispatchVoiceToWorker(int32_t start, int32_t count, QV_CircuitEntry* entry,
                                               QV_ProcessBlock* pb)
{
    QV_VoiceWorkers* w = voiceWorkers.load(std::memory_order_acquire);
    if (!w || !entry || !pb) return;
    // The entry's voice index picks the worker; dispatch ignores an index out of range.
    w->dispatch(entry->voiceIndex, start, count, *entry, *pb);
}

void QV_VoiceCircuitMin::runSharedModules(int32_t start, int32_t count, QV_CircuitEntry*, QV_ProcessBlock* pb)
{
    QV_CircuitParams* cp = params();
    Params* p = vparams();
    if (!cp || !cp->entries || !p || !pb) return;
    // currentVoice is clamped into the range of voices.
    const int32_t v = std::clamp(pb->currentVoice, 0, maxVoices - 1);
    // childStride is counted in bytes, because the offset is added through a char pointer.
    const ptrdiff_t offset = static_cast<ptrdiff_t>(v) * p->childStride;
    for (int32_t i = 0; i < cp->orderLength; ++i) {
        // The entry is copied, so the voice offset and voice index do not change the shared table.
        QV_CircuitEntry e = cp->entries[cp->orderList[i]];
        if (!e.module || !e.process || !e.module->isVoiceShared()) continue;
        // Disabled entries, and entries with any bit of this mask set, are skipped.
        if (!(e.flags & k_entryEnabled) || (e.flags & 0x0FFF0000)) continue;
        if (e.voiceData) e.voiceData = reinterpret_cast<float*>(reinterpret_cast<char*>(e.voiceData) + offset);
        e.voiceIndex = static_cast<uint8_t>(v);
        int32_t s = start, n = count;
        // Each module gets fresh copies of start and count, because process takes them by pointer.
        e.process(&s, &n, &e, pb);
    }
}
