// MIDI input: the event double buffer, raw bytes, engine events, dispatch by
// chunk, carrying, the MIDI module chain and concurrent producers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/QV_Serialization.h"
#include "engine/MM_MidiModule.h"
#include "engine/QV_MidiEventBuffer.h"
#include "params/QV_ParameterInterface.h"
#include "support/RenderEngine.h"

using render_test::RenderEngine;

namespace {

// Copies the published read half, from begin to end, into a vector so the tests can index and
// compare whole sequences.
std::vector<QV_MidiEvent> readRange(const QV_MidiEventBuffer& b) { return {b.begin(), b.end()}; }

} // namespace

TEST(MidiEventBuffer, SwapPublishesTheWriteHalfAndSortIsStable)
{
    auto buffer = std::make_unique<QV_MidiEventBuffer>();
    // A new buffer has published nothing, so its read half is empty.
    EXPECT_EQ(buffer->readCount(), 0);
    std::mt19937 rng(7);
    std::vector<QV_MidiEvent> pushed;
    for (int32_t n = 0; n < 1000; ++n) {
        // Few distinct times, so many ties; id records arrival order.
        QV_MidiEvent e(0, n, 1.0f, 2.0f, rng() % 20);
        if (n % 50 == 0) e.timestamp = 0x80000000u + n; // compared unsigned: sorts last
        pushed.push_back(e);
        ASSERT_TRUE(buffer->push(e));
    }
    // pendingCount counts the write half; swap moves all 1000 to the read half and leaves a new,
    // empty write half.
    EXPECT_EQ(buffer->pendingCount(), 1000);
    buffer->swap();
    EXPECT_EQ(buffer->pendingCount(), 0);
    buffer->sortByTime();
    // The expected order is a stable sort on the same unsigned timestamp. Equal times therefore
    // keep ascending id, and the 0x80000000-based times come last.
    std::stable_sort(pushed.begin(), pushed.end(),
                     [](const QV_MidiEvent& a, const QV_MidiEvent& b) { return a.timestamp < b.timestamp; });
    const auto got = readRange(*buffer);
    ASSERT_EQ(got.size(), pushed.size());
    for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].timestamp, pushed[k].timestamp) << k;
        ASSERT_EQ(got[k].id, pushed[k].id) << k << ": equal times keep arrival order";
    }
    // The next swaps hand over nothing; events pushed after them are read
    // by the swap that follows, and only they.
    buffer->swap();
    // Swapping with an empty write half publishes zero events; the 1000 sorted events are not
    // handed over a second time.
    EXPECT_EQ(buffer->readCount(), 0);
    buffer->swap();
    EXPECT_EQ(buffer->readCount(), 0);
    // Timestamps 5 then 3 are pushed; without sortByTime the read order stays the push order, so
    // 2001 precedes 2002.
    ASSERT_TRUE(buffer->push(QV_MidiEvent(0, 2001, 0, 0, 5)));
    ASSERT_TRUE(buffer->push(QV_MidiEvent(0, 2002, 0, 0, 3)));
    buffer->swap();
    ASSERT_EQ(buffer->readCount(), 2);
    EXPECT_EQ(buffer->begin()[0].id, 2001);
    EXPECT_EQ(buffer->begin()[1].id, 2002);
    buffer->swap();
    EXPECT_EQ(buffer->readCount(), 0);
}

TEST(MidiEventBuffer, FullHalfDropsAndLogsTheNextEvent)
{
    auto buffer = std::make_unique<QV_MidiEventBuffer>();
    // Fills the write half exactly: every push up to k_capacity (3072, as the later readCount
    // shows) is accepted.
    for (int32_t n = 0; n < QV_MidiEventBuffer::k_capacity; ++n) ASSERT_TRUE(buffer->push(QV_MidiEvent(0, n, 0, 0, 0)));
    bool accepted = true;
    // The push of event 3073 is refused, and the log holds both the overflow message and the
    // refused event's fields.
    const std::string log = render_test::captureLog([&] { accepted = buffer->push(QV_MidiEvent(1, 3073, 5, 6, 7)); });
    EXPECT_FALSE(accepted);
    EXPECT_NE(log.find("BAD! difference between write and after-write pointer 0"), std::string::npos) << log;
    EXPECT_NE(log.find("QV_MidiEvent( type 1, id 3073"), std::string::npos) << log;
    // Also refused; its result is ignored here. After the swap only the first 3072 remain and the
    // last id is 3071, so neither overflow event got in.
    buffer->push(QV_MidiEvent(1, 3074, 5, 6, 7));
    buffer->swap();
    ASSERT_EQ(buffer->readCount(), 3072);
    EXPECT_EQ(buffer->end()[-1].id, 3071);
    // The new write half starts empty and accepts events again.
    EXPECT_TRUE(buffer->push(QV_MidiEvent(0, 1, 0, 0, 0)));
}

TEST(MidiBytes, StatusTable)
{
    struct Case
    {
        // Raw message bytes; result is the byte count receiveMidiBytes is expected to return, and
        // 0 means nothing was read.
        std::vector<uint8_t> bytes;
        int32_t result;
        int32_t type, id;
        float value1, value2;
    };
    // Bend value2 is (lsb + 128 * msb - 8192) / 8192: 0x00,0x40 gives 8192 → 0, 0x7F,0x7F gives
    // 16383 → 8191/8192, and 0,0 gives -1. For the masked note, 0xC5 & 0x7F = 69 and 0xFF & 0x7F =
    // 127.
    const std::vector<Case> cases = {
        {{0x93, 60, 100}, 3, 0, 3, 60.0f, 100.0f},              // note on
        {{0x90, 60, 0}, 3, 0, 0, 60.0f, 0.0f},                  // velocity 0 is an off
        {{0x85, 61, 64}, 3, 0, 5, 61.0f, 0.0f},                 // note off, velocity ignored
        {{0xA1, 70, 127}, 3, 4, 1, 70.0f, 1.0f},                // poly pressure
        {{0xD2, 127}, 2, 4, 2, -1.0f, 1.0f},                    // channel pressure
        {{0xE0, 0x00, 0x40}, 3, 2, 0, 0.0f, 0.0f},              // bend centre
        {{0xE0, 0x7F, 0x7F}, 3, 2, 0, 0.0f, 8191.0f / 8192.0f}, // bend top
        {{0xEF, 0x00, 0x00}, 3, 2, 15, 0.0f, -1.0f},            // bend bottom
        {{0x90, 0xC5, 0xFF}, 3, 0, 0, 69.0f, 127.0f},           // data bytes masked to 7 bits
        {{0xF0, 1, 2}, 0, -1, 0, 0, 0},                         // system: nothing
        {{0x40, 1, 2}, 0, -1, 0, 0, 0},                         // stray data byte
        {{0x90, 60}, 0, -1, 0, 0, 0},                           // cut short: not read past the end
        {{}, 0, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh engine per case, so each case sees only its own event in the probe.
        RenderEngine e;
        const int32_t got =
            e.receiveMidiBytes(c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 9);
        EXPECT_EQ(got, c.result);
        // Rendering a block of 32 frames delivers the queued event to the probe.
        e.hostCall(32, nullptr, nullptr, nullptr, nullptr);
        if (c.type < 0) {
            EXPECT_TRUE(e.probe->events.empty());
            continue;
        }
        ASSERT_EQ(e.probe->events.size(), 1u);
        const auto& ev = e.probe->events[0];
        EXPECT_EQ(ev.type, c.type);
        EXPECT_EQ(ev.id, c.id);
        EXPECT_FLOAT_EQ(ev.value1, c.value1);
        EXPECT_FLOAT_EQ(ev.value2, c.value2);
        // Offset 9 lies inside the 32-frame block, so it reaches the probe unchanged.
        EXPECT_EQ(ev.offset, 9);
    }
}

TEST(MidiBytes, ControllersProgramsAndActivity)
{
    RenderEngine e;
    EXPECT_EQ(e.activity(), 0.0f);
    const uint8_t cc[] = {0xB2, 7, 100};
    // A controller message consumes all three bytes and sets activity to 1.
    EXPECT_EQ(e.receiveMidiBytes(cc, 3, 0), 3);
    EXPECT_EQ(e.activity(), 1.0f);
    const uint8_t pc[] = {0xC0, 5};
    // A program change is two bytes long.
    EXPECT_EQ(e.receiveMidiBytes(pc, 2, 0), 2);
    e.hostCall(32, nullptr, nullptr, nullptr, nullptr);
    // After one 32-frame block, activity has fallen from 1 to 0.97.
    EXPECT_NEAR(e.activity(), 0.97f, 1e-6f);
    ASSERT_FALSE(e.probe->events.empty());
    // The last delivered event is the controller: type 1, channel 2 as id, controller 7 as value1.
    // So the program change adds no event after it.
    EXPECT_EQ(e.probe->events.back().type, 1);
    EXPECT_EQ(e.probe->events.back().id, 2);
    EXPECT_EQ(e.probe->events.back().value1, 7.0f);
}

TEST(MidiEvents, EngineEventRules)
{
    // A parameter interface that only records each setParameter call as {id, value, extra,
    // immediate as 0 or 1}; all other overrides are empty.
    struct Recorder : QV_ParameterInterface
    {
        explicit Recorder(QV_ModuleOwner* o) : QV_ParameterInterface(o, "Rec: Recorder") {}
        int32_t getVoiceDataSize() override { return 0; }
        int32_t getParameterDataSize() override { return 0; }
        void setParameter(int32_t id, float value, float extra, bool immediate) override
        {
            sets.push_back({static_cast<float>(id), value, extra, immediate ? 1.0f : 0.0f});
        }
        void setParameterValueComplex(int32_t, const void*, int32_t) override {}
        char* getState(int32_t*, int32_t, const char*) override { return nullptr; }
        void setState(const char*, int32_t, int32_t) override {}
        void* getParameterChunk(int32_t*) override { return nullptr; }
        void setParameterChunk(const void*) override {}
        std::vector<std::vector<float>> sets;
    };

    RenderEngine e;
    Recorder rec(&e);
    // Routes parameter events to the recorder, so type 7 can be observed at the moment it is
    // received.
    e.setParameterInterface(&rec);
    e.receiveMidiEvent(7, 12, 0.25f, 0.0f, 3);  // immediate parameter change
    e.receiveMidiEvent(5, 0, 1, 1, 0);          // dropped
    e.receiveMidiEvent(9, 0, 1, 1, 0);          // dropped
    e.receiveMidiEvent(-1, 0, 1, 1, 0);         // dropped
    e.receiveMidiEvent(0, 1, 64.0f, 80.0f, -5); // negative offset: now
    // Type 8 is queued for rendering instead of going to the parameter interface.
    e.receiveMidiEvent(8, 1, 64.0f, 1.0f, 4);
    ASSERT_EQ(rec.sets.size(), 1u);
    EXPECT_EQ(rec.sets[0], (std::vector<float>{12.0f, 0.25f, 44100.0f, 0.0f}));
    // The engine's own parameter manager is restored before rendering, so the recorder takes no
    // further calls.
    e.setParameterInterface(e.getParaMan());
    e.hostCall(64, nullptr, nullptr, nullptr, nullptr);
    // Only the two queued events, types 0 and 8, reach the probe; the negative offset becomes 0.
    ASSERT_EQ(e.probe->events.size(), 2u);
    EXPECT_EQ(e.probe->events[0].offset, 0);
    EXPECT_EQ(e.probe->events[1].type, 8);

    // A host with this name sends offsets that belong to no block.
    e.setHostName("AULab");
    // Offset 500 is far past the 32-frame block. Under this host name it is delivered at offset 0
    // in this call instead of being carried.
    e.receiveMidiEvent(0, 0, 60.0f, 90.0f, 500);
    e.hostCall(32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(e.probe->events.size(), 3u);
    EXPECT_EQ(e.probe->events[2].offset, 0);
}

TEST(MidiDispatch, EventsReachTheirChunkAndLateOnesAreCarried)
{
    RenderEngine e;
    // With base latency, hostCall(100) renders 112 frames in two chunks: 64 and then 48.
    e.setBaseLatency(true);
    e.receiveMidiEvent(0, 0, 1.0f, 1.0f, 100); // second chunk of 64 + 48
    e.receiveMidiEvent(0, 0, 2.0f, 1.0f, 120); // beyond the 112 frames rendered
    e.receiveMidiEvent(0, 0, 3.0f, 1.0f, 0);
    e.receiveMidiEvent(0, 0, 4.0f, 1.0f, 63);
    // Events are delivered in time order: 0 and 63 in chunk 0, and 100 in chunk 1 at offset 100 -
    // 64 = 36.
    e.hostCall(100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(e.probe->events.size(), 3u);
    struct Seen
    {
        float value;
        int32_t run, offset;
    };
    // run is the index of the chunk that received the event, counted over all calls; offset is
    // relative to that chunk.
    auto seen = [&](size_t k) {
        return Seen{e.probe->events[k].value1, e.probe->events[k].run, e.probe->events[k].offset};
    };
    EXPECT_EQ(seen(0).value, 3.0f);
    EXPECT_EQ(seen(0).run, 0);
    EXPECT_EQ(seen(1).value, 4.0f);
    EXPECT_EQ(seen(1).offset, 63);
    EXPECT_EQ(seen(2).value, 1.0f);
    EXPECT_EQ(seen(2).run, 1);
    EXPECT_EQ(seen(2).offset, 36);
    // Carried with 120 - 112 = 8; the next call starts with its first chunk.
    e.hostCall(100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(e.probe->events.size(), 4u);
    EXPECT_EQ(seen(3).value, 2.0f);
    EXPECT_EQ(seen(3).run, 2);
    EXPECT_EQ(seen(3).offset, 8);

    // The aligned path dispatches by chunk position too.
    e.setBaseLatency(false);
    // Without base latency, hostCall(128) renders two chunks of 64; 70 lands in the second chunk
    // at offset 70 - 64 = 6.
    e.receiveMidiEvent(0, 0, 5.0f, 1.0f, 70);
    e.hostCall(128, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(e.probe->events.size(), 5u);
    EXPECT_EQ(seen(4).offset, 6);
}

// Events with offsets far beyond the block used to be carried block after
// block; 3072 of them filled the write half and every later note was lost.
// Now an event beyond the carry horizon is delivered at the start of the next
// call, and at most half the buffer is carried (the rest dropped and counted).
TEST(MidiDispatch, FarFutureEventsAreNeverKeptForEver)
{
    RenderEngine e;
    e.setBaseLatency(false);
    // The engine's event buffer is read directly for its pending, late and dropped counters.
    QV_MidiEventBuffer& buffer = e.getMidiEvents();
    for (int32_t k = 0; k < QV_MidiEventBuffer::k_capacity; ++k) {
        const uint8_t bytes[3] = {0x90, static_cast<uint8_t>(k % 128), 100};
        // Offset 0x7FFFFFFF is the largest int32; every one of the 3072 notes lies far beyond any
        // block.
        ASSERT_EQ(e.receiveMidiBytes(bytes, 3, 0x7FFFFFFF), 3);
    }
    e.hostCall(512, nullptr, nullptr, nullptr, nullptr);
    // After the first call, the number of runs equals the index of the first run of the second
    // call.
    const int32_t firstRunOfNextCall = static_cast<int32_t>(e.probe->runs.size());
    // Thirteen more calls, after which nothing may still be waiting in the write half.
    for (int block = 1; block < 14; ++block) e.hostCall(512, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(buffer.pendingCount(), 0) << "nothing is carried any longer";
    ASSERT_EQ(e.probe->events.size(), static_cast<size_t>(QV_MidiEventBuffer::k_maxCarried));
    EXPECT_EQ(e.probe->events.front().run, firstRunOfNextCall) << "delivered at the start of the next call";
    EXPECT_EQ(e.probe->events.front().offset, 0);
    EXPECT_EQ(buffer.lateEvents(), static_cast<uint32_t>(QV_MidiEventBuffer::k_maxCarried));
    EXPECT_EQ(buffer.droppedEvents(),
              static_cast<uint32_t>(QV_MidiEventBuffer::k_capacity - QV_MidiEventBuffer::k_maxCarried));

    // A later note gets through.
    const uint8_t note[3] = {0x90, 60, 127};
    // The written half has room again, so this note is accepted and then delivered by the next
    // call.
    e.receiveMidiBytes(note, 3, 0);
    EXPECT_EQ(buffer.pendingCount(), 1);
    e.hostCall(512, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(e.probe->events.back().value1, 60.0f);
    EXPECT_EQ(e.probe->events.back().value2, 127.0f);

    // Within the horizon an event is still carried to its frame.
    e.receiveMidiEvent(0, 0, 61.0f, 1.0f, 512 + 1000);
    e.hostCall(512, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(buffer.pendingCount(), 1);
    e.hostCall(512, nullptr, nullptr, nullptr, nullptr);
    e.hostCall(512, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(e.probe->events.back().value1, 61.0f);
    EXPECT_EQ(e.probe->events.back().offset, (1000 - 512) % 64) << "offsets are chunk-relative";
}

TEST(MidiModuleChain, ReceiveDispatchesByType)
{
    // Records each callback the module's receive dispatches to as a string; note, control and
    // commands 5 to 8 are overridden.
    struct Log : MM_MidiModule
    {
        std::vector<std::string> calls;
        void note(int32_t ch, int32_t key, float vel) override
        {
            calls.push_back("note " + std::to_string(ch) + " " + std::to_string(key) + " " + std::to_string(int(vel)));
        }
        void control(const ControlEvent& c) override
        {
            calls.push_back("control " + std::to_string(c.channel) + " " + std::to_string(c.controller));
        }
        void command5() override { calls.push_back("5"); }
        void command6(float v) override { calls.push_back("6 " + std::to_string(int(v))); }
        void command7(float a, float b) override { calls.push_back("7 " + std::to_string(int(a + b))); }
        void command8(float a, int32_t n) override
        {
            calls.push_back("8 " + std::to_string(int(a)) + " " + std::to_string(n));
        }
    };
    struct Case
    {
        QV_MidiEvent event;
        bool answer;
        std::string call; // "" for none
    };
    // Types 1 to 4 all reach control, each with a different controller number; for type 4 a value1
    // of -1 gives 1099. The value 5.7 reaches command8 as the integer 5.
    const std::vector<Case> cases = {
        {QV_MidiEvent(0, 2, 60, 90, 0), true, "note 2 60 90"},
        {QV_MidiEvent(0, 2, 128, 90, 0), true, ""},           // above 127: nothing
        {QV_MidiEvent(0, 2, -3, 90, 0), true, "note 2 0 90"}, // keys are table indices: clamped
        {QV_MidiEvent(1, 1, 74, 0.5f, 0), true, "control 1 74"},
        {QV_MidiEvent(2, 1, 0, 0.5f, 0), true, "control 1 -1"},
        {QV_MidiEvent(3, 1, 0, 0.5f, 0), true, "control 1 1"},
        {QV_MidiEvent(4, 1, -1, 0.5f, 0), true, "control 1 1099"},
        {QV_MidiEvent(6, 1, 0, 0, 0), false, "5"}, // then passed on to the end of the chain
        {QV_MidiEvent(8, 1, 0, 3, 0), true, "6 3"},
        {QV_MidiEvent(9, 1, 1, 2, 0), true, "7 3"},
        {QV_MidiEvent(10, 1, 4, 5.7f, 0), true, "8 4 5"},
        {QV_MidiEvent(11, 1, 0, 0, 0), false, ""},
    };
    for (const Case& c : cases) {
        Log log;
        // Each link needs a successor; ending at null() means forwarded events get false, as for
        // type 6 and type 11.
        log.setNext(MM_MidiModule::null());
        EXPECT_EQ(log.receive(c.event), c.answer) << "type " << c.event.type;
        EXPECT_EQ(log.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
            << "type " << c.event.type;
    }
    // The base forwards to the next link; the chain end answers false and refuses a successor.
    MM_MidiModule base;
    Log tail;
    // The base class does not handle the note itself; it forwards it unchanged to tail.
    base.setNext(&tail);
    base.receive(QV_MidiEvent(0, 0, 10, 20, 0));
    EXPECT_EQ(tail.calls, std::vector<std::string>{"note 0 10 20"});
    EXPECT_FALSE(MM_MidiModule::null()->receive(QV_MidiEvent(0, 0, 1, 1, 0)));
    EXPECT_ANY_THROW(MM_MidiModule::null()->setNext(&base));
}

TEST(MidiModuleChain, ControlEventFormsAndStream)
{
    // A note (type 0) is no control event, so the result carries channel -99 and zeros.
    const ControlEvent bad = ControlEvent::fromMidiEvent(QV_MidiEvent(0, 3, 1, 1, 0));
    EXPECT_EQ(bad.channel, -99);
    EXPECT_EQ(bad.controller, 0);
    EXPECT_EQ(bad.value, 0.0f);

    ControlEvent c(4, 74, 0.75f);
    std::stringstream s;
    c.serialize(s);
    // 12 bytes, against the plain form below, which holds only the controller int and the value
    // float.
    EXPECT_EQ(c.getSerializedSize(), 12);
    ControlEvent back;
    back.deserialize(s);
    EXPECT_EQ(back.controller, 74);
    EXPECT_EQ(back.value, 0.75f);
    EXPECT_EQ(back.channel, 0) << "the channel is not stored";

    std::stringstream plain; // the form without marker
    QV_Serialization::writeInt32(plain, 11);
    QV_Serialization::writeFloat(plain, 0.5f);
    ControlEvent old;
    // deserialize also reads that plain form, taking the first int as controller and the float as
    // value.
    old.deserialize(plain);
    EXPECT_EQ(old.controller, 11);
    EXPECT_EQ(old.value, 0.5f);
}

TEST(MidiConcurrency, FourProducersAgainstTheRenderThreadLoseAndDuplicateNothing)
{
    RenderEngine e;
    e.setBaseLatency(true);
    // Each event's value1 is p * 10000 + n, unique across producers and at most 30399. That is
    // exact in a float, so the multiset can count each one.
    constexpr int32_t k_producers = 4, k_each = 400;
    std::atomic<int32_t> running{k_producers};
    std::vector<std::thread> producers;
    for (int32_t p = 0; p < k_producers; ++p)
        producers.emplace_back([&, p] {
            for (int32_t n = 0; n < k_each; ++n) {
                // Some events lie beyond the block and are carried while producers push.
                e.receiveMidiEvent(0, p, static_cast<float>(p * 10000 + n), 1.0f, (n * 13) % 150);
                // Yielding now and then lets producers interleave with each other and with the
                // rendering loop.
                if (n % 16 == 0) std::this_thread::yield();
            }
            running.fetch_sub(1);
        });
    std::vector<float> out(200);
    while (running.load() > 0) e.hostCall(100, out.data(), out.data() + 100, nullptr, nullptr);
    for (auto& t : producers) t.join();
    // Four calls after all producers end deliver what is still carried: offsets reach 149, only 37
    // beyond the 112-frame block.
    for (int32_t k = 0; k < 4; ++k) e.hostCall(100, out.data(), out.data() + 100, nullptr, nullptr);

    std::multiset<float> got;
    for (const auto& ev : e.probe->events) got.insert(ev.value1);
    // The total count plus a count of 1 per value means nothing was lost and nothing was delivered
    // twice.
    EXPECT_EQ(got.size(), static_cast<size_t>(k_producers * k_each));
    for (int32_t p = 0; p < k_producers; ++p)
        for (int32_t n = 0; n < k_each; ++n)
            ASSERT_EQ(got.count(static_cast<float>(p * 10000 + n)), 1u) << p << "/" << n;
}
