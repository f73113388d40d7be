/*
 * Tests the message object that modules use to talk to one another. It covers splitting of
 * "\@addressees\#subject\+text" messages into fixed-size fields, with oversized fields refused
 * rather than written past, and a ring of posted messages that drops the oldest entry when full.
 * It also checks the per-instance parameter records through which messages are read, and delivery
 * to modules by class or name and to the preferences. A LogCapture object, created first in each
 * test, sends debug output into a string so tests can search and count log lines. The last test
 * posts from four threads while one thread fetches under the shared lock.
 */
#include "engine/QV_InterComObject.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_ObjectHost.h"
#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"

namespace {

// Guards g_log because debug output can also come from the poster threads in the concurrency test.
std::mutex g_logMutex;
std::string g_log;
void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += text;
}
std::string capturedLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}
// Counts occurrences, overlapping ones included, because each search resumes one character after
// the last match; "aa" in "aaa" counts 2.
int countInLog(const std::string& needle)
{
    const std::string log = capturedLog();
    int n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
}

// Debug log captured; no log file (the folder root is an empty temporary folder).
class LogCapture
{
public:
    LogCapture()
    {
        // The process id in the folder name keeps test processes that run at the same time apart.
        root = std::filesystem::temp_directory_path() / ("qv_intercom_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        ::setenv("QV_FOLDER_ROOT", root.c_str(), 1);
        QV_STD::debugLogReset();
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        QV_Os::setDebugOutputSink(&captureLog);
    }
    ~LogCapture()
    {
        // The sink is removed before the folder is deleted. The error_code overload keeps a failed
        // removal from throwing in a destructor.
        QV_Os::setDebugOutputSink(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};

// A module that records what reaches its receiveCom.
class ProbeModule : public QV_AudioObject
{
public:
    // Null owner and no voice or parameter data: the probe only records what it receives.
    explicit ProbeModule(const char* name) : QV_AudioObject(nullptr, name) {}
    int32_t getVoiceDataSize() override { return 0; }
    int32_t getParameterDataSize() override { return 0; }
    void receiveCom(const char* subject, const char* text) override
    {
        // Stored as "subject|text", with a null pointer written as "(null)".
        received.push_back(std::string(subject ? subject : "(null)") + "|" + (text ? text : "(null)"));
    }
    std::vector<std::string> received;
};

// The engine's side of delivery by name.
class FakeDelivery : public QV_InterComDelivery
{
public:
    QV_AudioObject* findModule(const char* name) override
    {
        // Returns the first module whose short name equals `name` or whose full name contains it;
        // "Nobody" matches neither probe.
        for (auto* m : modules)
            if (std::strcmp(m->getShortName(), name) == 0 || std::strstr(m->getName(), name) != nullptr) return m;
        return nullptr;
    }
    void deliverToPreferences(const char* subject, const char* text, QV_InterComObject* messenger) override
    {
        // Records a message sent to the preferences and checks that the messenger passed itself
        // along.
        preferences.push_back(std::string(subject) + "|" + text);
        EXPECT_NE(messenger, nullptr);
    }
    std::vector<QV_AudioObject*> modules;
    std::vector<std::string> preferences;
};

struct Parsed
{
    int32_t count = 0;
    std::vector<std::string> addressees;
    std::string subject, text;
};

// Parses into fields followed by guard bytes, and checks the guards.
Parsed parse(const char* message, int32_t limit = 512)
{
    // Each buffer is its field's size plus 16 guard bytes. A guard that no longer holds kGuard
    // afterwards shows a write past the field.
    constexpr unsigned char kGuard = 0xA5;
    std::vector<unsigned char> addr(InterCom_MAX_ADDRESSES * InterCom_ADDRESSEE_LENGTH + 16, kGuard);
    std::vector<unsigned char> subj(InterCom_SUBJECT_LENGTH + 16, kGuard);
    std::vector<unsigned char> text(static_cast<size_t>(limit) + 16, kGuard);
    Parsed p;
    p.count =
        QV_InterComObject::parseMessage(reinterpret_cast<char*>(addr.data()), reinterpret_cast<char*>(subj.data()),
                                        reinterpret_cast<char*>(text.data()), message, limit);
    for (size_t i = addr.size() - 16; i < addr.size(); ++i) EXPECT_EQ(addr[i], kGuard) << "addressee overflow";
    for (size_t i = subj.size() - 16; i < subj.size(); ++i) EXPECT_EQ(subj[i], kGuard) << "subject overflow";
    for (size_t i = text.size() - 16; i < text.size(); ++i) EXPECT_EQ(text[i], kGuard) << "text overflow";
    // Addressee slots are fixed-width, so slot i starts at i·InterCom_ADDRESSEE_LENGTH. A count of
    // -1 adds none.
    for (int32_t i = 0; i < p.count; ++i)
        p.addressees.emplace_back(reinterpret_cast<char*>(addr.data()) + i * InterCom_ADDRESSEE_LENGTH);
    p.subject = reinterpret_cast<char*>(subj.data());
    p.text = reinterpret_cast<char*>(text.data());
    return p;
}

// n names "M0", "M1", … padded with 'x' (or cut) to `length`, joined by commas; (2, 4) gives
// "M0xx,M1xx".
std::string addresseeList(int n, size_t length)
{
    std::string list;
    for (int i = 0; i < n; ++i) {
        if (i) list += ",";
        std::string name = "M" + std::to_string(i);
        name.resize(length, 'x');
        list += name;
    }
    return list;
}

} // namespace

TEST(InterComParse, FieldsMarkersAndLimits)
{
    LogCapture capture;
    struct Case
    {
        std::string message;
        int32_t count;
        std::vector<std::string> addressees;
        std::string subject, text;
    };
    // 31 characters is the longest addressee or subject accepted; 32 is refused in the next test.
    const std::string a31(31, 'a'), s31(31, 's');
    const Case cases[] = {
        {"\\@EQ1,AudioObject\\#SUBJ\\+hello world", 2, {"EQ1", "AudioObject"}, "SUBJ", "hello world"},
        // Text before the first marker lands in the text field...
        {"early\\@A\\#S", 1, {"A"}, "S", "early"},
        // ...and a later text marker restarts the field.
        {"early\\@A\\#S\\+late", 1, {"A"}, "S", "late"},
        {"\\@A\\#S1\\#S2\\+t1\\+t2", 1, {"A"}, "S2", "t2"},
        {"\\@A,B\\@C\\#S", 1, {"C"}, "S", ""},
        // Without a subject or text marker the list runs to the end.
        {"\\@A,B,", 3, {"A", "B", ""}, "", ""},
        {"\\@A\\+no subject", 1, {"A"}, "", "no subject"},
        {"plain, text", 0, {}, "", "plain, text"},
        {"\\@A\\#a,b\\+C:\\dir\\x,y", 1, {"A"}, "a,b", "C:\\dir\\x,y"},
        {"", 0, {}, "", ""},
        // The largest fields that fit.
        {"\\@" + addresseeList(8, 31) + "\\#" + s31 + "\\+t", 8, {}, s31, "t"},
        {"\\@" + a31 + "\\+t", 1, {a31}, "", "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Parsed p = parse(c.message.c_str());
        EXPECT_EQ(p.count, c.count);
        // An empty expected list skips the comparison, so the eight-name case checks only the
        // count.
        if (!c.addressees.empty()) {
            EXPECT_EQ(p.addressees, c.addressees);
        }
        EXPECT_EQ(p.subject, c.subject);
        EXPECT_EQ(p.text, c.text);
    }
    // None of these messages, edge cases included, may be logged as refused.
    EXPECT_EQ(capturedLog().find("refused"), std::string::npos);
}

TEST(InterComParse, OversizedFieldsAreRefusedNotOverflowed)
{
    LogCapture capture;
    // Each of these oversteps one limit: nine addressees, a 32-character addressee, a 32-character
    // subject, and a 600-character subject with no text marker.
    const std::string tooMany = "\\@" + addresseeList(9, 4) + "\\#S\\+T";
    const std::string longAddressee = "\\@A," + std::string(32, 'a') + "\\#S\\+T";
    const std::string longSubject = "\\@A\\#" + std::string(32, 's') + "\\+T";
    const std::string hugeSubject = "\\@A\\#" + std::string(600, 's');
    for (const std::string& m : {tooMany, longAddressee, longSubject, hugeSubject}) {
        SCOPED_TRACE(m.substr(0, 60));
        const Parsed p = parse(m.c_str());
        EXPECT_EQ(p.count, -1);
        EXPECT_TRUE(p.subject.empty());
        EXPECT_TRUE(p.text.empty());
    }
    // Each refused message logs exactly one refusal.
    EXPECT_EQ(countInLog("message refused"), 4);
    EXPECT_NE(capturedLog().find("more than 8 addressees"), std::string::npos);
    EXPECT_NE(capturedLog().find("addressee longer than 31 characters"), std::string::npos);
    EXPECT_NE(capturedLog().find("subject longer than 31 characters"), std::string::npos);

    // The length limit bounds what is read: limit - 1 characters at most.
    const std::string longText = "\\+" + std::string(40, 't');
    // A limit of 16 reads at most 15 characters; the "\+" marker takes 2, leaving 13 't'.
    const Parsed p = parse(longText.c_str(), 16);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.text, std::string(13, 't'));
}

TEST(InterComRing, KeepsOrderAndDropsOldestWhenFull)
{
    LogCapture capture;
    // Room for 64 messages of up to 512 characters.
    QV_InterComObject com(nullptr, "iCom", 64, 512);

    EXPECT_EQ(com.fetchMessage(), nullptr);
    EXPECT_EQ(com.getReadPosition(), 0);

    // The posted message is built as "\@ViewMan\#S\+m1", and the write position moves to 1.
    com.postMessage("ViewMan", "S", "m1");
    EXPECT_EQ(com.getWritePosition(), 1);
    const char* first = com.fetchMessage();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "\\@ViewMan\\#S\\+m1");
    EXPECT_EQ(com.getReadPosition(), 1);

    // Fetching from an empty ring changes nothing.
    EXPECT_EQ(com.fetchMessage(), nullptr);
    EXPECT_EQ(com.getReadPosition(), 1);
    EXPECT_EQ(com.getNumMessagesQueued(), 0.0f);

    QV_InterComObject ring(nullptr, "iCom", 64, 512);
    // A ring of 64 holds at most 63 messages, so these 63 fill it without a drop being logged.
    for (int i = 1; i <= 63; ++i) ring.postMessage("A", "S", std::to_string(i).c_str());
    EXPECT_EQ(ring.getNumMessagesQueued(), 63.0f);
    EXPECT_EQ(countInLog("numMessagesQueued >= maxNumMessages"), 0);
    // A post to the full ring drops the oldest message ("1") and logs once, so the count stays at
    // 63 and the fetches below run from 2 to 64.
    ring.postMessage("A", "S", "64");
    EXPECT_EQ(ring.getNumMessagesQueued(), 63.0f);
    EXPECT_EQ(countInLog("numMessagesQueued >= maxNumMessages"), 1);

    for (int i = 2; i <= 64; ++i) {
        const char* m = ring.fetchMessage();
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(std::string(m), "\\@A\\#S\\+" + std::to_string(i));
    }
    EXPECT_EQ(ring.fetchMessage(), nullptr);
    EXPECT_EQ(ring.getNumMessagesQueued(), 0.0f);
}

TEST(InterComRing, OverlongPostIsCutToThePlace)
{
    LogCapture capture;
    // With room for 417 characters, a 1000-character post is cut to 416, one less than the size.
    QV_InterComObject com(nullptr, "iCom", 4, 417);
    const std::string text(1000, 'x');
    com.postMessage("A", "S", text.c_str());
    const char* m = com.fetchMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::strlen(m), 416u);
    EXPECT_NE(capturedLog().find("cut to 416"), std::string::npos);
}

TEST(InterComParameters, RecordsCountAndTransmitPerInstance)
{
    LogCapture capture;
    QV_InterComObject big(nullptr, "iCom", 64, 512);
    QV_InterComObject small(nullptr, "iCom", 8, 420);
    // Three parameters: the message read by receiving, the message read by transmitting, and the
    // queued count.
    EXPECT_EQ(big.getNumParameters(), 3);
    EXPECT_TRUE(big.hasFlag(k_moduleMeta));

    struct Expect
    {
        const char* shortName;
        int32_t type;
        float max;
        uint32_t flags;
    };
    // For the message parameters the maximum is the message size minus one (512 gives 511). The
    // queued count's maximum is the capacity, 64.
    const Expect expected[] = {
        {"iMSG", 0x604, 511.0f, 0x8001180}, {"iMSGt", 0x604, 511.0f, 0x8000180}, {"MSGqd", 3, 64.0f, 0}};
    for (int i = 0; i < 3; ++i) {
        const params_Info* r = big.getParameterInfo(i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->shortName, expected[i].shortName);
        EXPECT_EQ(r->type, expected[i].type);
        EXPECT_EQ(r->maxValue, expected[i].max);
        EXPECT_EQ(r->flags, expected[i].flags);
        EXPECT_EQ(r->minValue, 0.0f);
    }
    // Another size does not change the first instance's records.
    EXPECT_EQ(small.getParameterInfo(0)->maxValue, 419.0f);
    EXPECT_EQ(big.getParameterInfo(0)->maxValue, 511.0f);
    EXPECT_EQ(big.getParameterInfo(3), nullptr);

    // After one post the queued value is 1. Reading parameter 1's data fetches the message and
    // brings the count to 0, so a second read returns null.
    big.postMessage("A", "S", "T");
    const float* queued = static_cast<const float*>(big.getParameterPointer(2));
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(*queued, 1.0f);
    EXPECT_EQ(big.getParameterPointer(0), nullptr);
    EXPECT_EQ(big.getParameterData(0), nullptr);
    EXPECT_STREQ(static_cast<const char*>(big.getParameterData(1)), "\\@A\\#S\\+T");
    EXPECT_EQ(*queued, 0.0f);
    EXPECT_EQ(big.getParameterData(1), nullptr);
}

TEST(InterComConstruction, PlaceMustHoldTheLargestFields)
{
    LogCapture capture;
    // 416 is too small to hold the largest addressees and subject together; 417 is the smallest
    // size accepted.
    EXPECT_ANY_THROW(QV_InterComObject(nullptr, "iCom", 64, 416));
    EXPECT_NE(capturedLog().find("inMaxMessageLength > ( InterCom_MAX_ADDRESSES"), std::string::npos);
    EXPECT_NO_THROW(QV_InterComObject(nullptr, "iCom", 64, 417));
}

TEST(InterComDelivery, ByClassByNameAndToPreferences)
{
    LogCapture capture;
    QV_ObjectHost host(16);
    QV_InterComObject com(nullptr, "iCom", 64, 512);
    ProbeModule eq("EQ1: Equalizer1");
    ProbeModule lfo("LFO1: Lfo1");
    com.setHost(&host);
    eq.setHost(&host);
    lfo.setHost(&host);
    FakeDelivery delivery;
    delivery.modules = {&eq, &lfo};
    com.setDelivery(&delivery);

    // Only this parameter delivers; the message goes in as the changed parameter's data.
    int32_t receive = QV_InterComObject::k_paramReceive;
    // AudioObject is a class name and reaches every module, EQ1 names one, Nobody matches none,
    // and Preferences goes to the preferences.
    char message[] = "\\@AudioObject,EQ1,Nobody,Preferences\\#SUBJ\\+TEXT";
    com.complexParameterChanged(&receive, message);

    // EQ1 once by class and once by name; every module by class.
    EXPECT_EQ(eq.received, (std::vector<std::string>{"SUBJ|TEXT", "SUBJ|TEXT"}));
    EXPECT_EQ(lfo.received, (std::vector<std::string>{"SUBJ|TEXT"}));
    EXPECT_EQ(delivery.preferences, (std::vector<std::string>{"SUBJ|TEXT"}));
    // Once the message is delivered, subject and text are cleared.
    EXPECT_EQ(com.getSubject(), nullptr);
    EXPECT_EQ(com.getText(), nullptr);
    const std::string log = capturedLog();
    EXPECT_NE(log.find("Addressee: AudioObject"), std::string::npos);
    EXPECT_NE(log.find("Subject: SUBJ"), std::string::npos);
    EXPECT_NE(log.find("Message: TEXT"), std::string::npos);

    // A module named "Preferences" takes the message in place of the preferences.
    ProbeModule prefsModule("Preferences: Module");
    delivery.modules.push_back(&prefsModule);
    char toPrefs[] = "\\@Preferences\\#P\\+V";
    com.complexParameterChanged(&receive, toPrefs);
    EXPECT_EQ(prefsModule.received, (std::vector<std::string>{"P|V"}));
    // The preferences list stays at its single earlier entry.
    EXPECT_EQ(delivery.preferences.size(), 1u);

    // Only the receive parameter delivers, and a refused message reaches no one.
    int32_t transmit = QV_InterComObject::k_paramTransmit;
    char other[] = "\\@EQ1\\#X\\+Y";
    com.complexParameterChanged(&transmit, other);
    const std::string tooLong = "\\@EQ1\\#" + std::string(40, 's') + "\\+Y";
    // Its 40-character subject is over the limit, so it is refused.
    com.receiveComMessage(tooLong.c_str());
    // EQ1 still has only its two deliveries from the first message.
    EXPECT_EQ(eq.received.size(), 2u);
}

TEST(InterComConcurrency, FourPostersOneFetcher)
{
    LogCapture capture;
    QV_InterComObject com(nullptr, "iCom", 64, 512);
    // Four posters × 2000 messages are 8000 posts, far more than the 64-message ring holds, so
    // some are expected to be dropped.
    constexpr int kPosters = 4;
    constexpr int kEach = 2000;
    std::atomic<int> finished{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
        posters.emplace_back([&, t] {
            const std::string who = "T" + std::to_string(t);
            for (int i = 0; i < kEach; ++i) com.postMessage(who.c_str(), "SEQ", std::to_string(i).c_str());
            finished.fetch_add(1);
        });
    }

    int fetched = 0;
    // Last sequence number seen per poster; starting at -1 accepts 0 as the first.
    int last[kPosters] = {-1, -1, -1, -1};
    bool ordered = true, wellFormed = true;
    char addressees[InterCom_MAX_ADDRESSES * InterCom_ADDRESSEE_LENGTH];
    char subject[InterCom_SUBJECT_LENGTH];
    char text[1024];
    for (;;) {
        // `finished` is read before draining, so a round that starts after all posters are done
        // and fetches nothing means the ring was empty.
        const bool done = finished.load() == kPosters;
        int got = 0;
        {
            // The shared lock is held while the count is read and messages are fetched.
            std::lock_guard<std::mutex> lock(QV_InterComObject::messengerLock());
            const int queued = static_cast<int>(*static_cast<float*>(com.getParameterPointer(2)));
            for (int i = 0; i < queued; ++i) {
                const char* m = static_cast<const char*>(com.getParameterData(1));
                if (!m) {
                    wellFormed = false;
                    break;
                }
                const int n = QV_InterComObject::parseMessage(addressees, subject, text, m, 1024);
                // Addressees are "T<digit>", so the second character gives the poster index.
                const int t = addressees[1] - '0';
                if (n != 1 || addressees[0] != 'T' || t < 0 || t >= kPosters || std::strcmp(subject, "SEQ") != 0) {
                    wellFormed = false;
                    continue;
                }
                const int seq = std::atoi(text);
                // Drops leave gaps, so only increasing order per poster is checked.
                if (seq <= last[t]) ordered = false;
                last[t] = seq;
                ++got;
            }
        }
        fetched += got;
        if (done && got == 0) break;
    }
    for (auto& th : posters) th.join();

    EXPECT_TRUE(wellFormed);
    EXPECT_TRUE(ordered);
    // Each post is either fetched or logged as dropped, exactly once.
    EXPECT_EQ(fetched + countInLog("numMessagesQueued >= maxNumMessages"), kPosters * kEach);
}
