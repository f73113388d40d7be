/*
 * Tests the message host and the object tree through their public calls. Recorder objects append
 * every delivery to a shared vector, so a test can compare the order of receivers with the order
 * of entries in the host's table. Together the host tests cover mask filtering, replies,
 * swap-with-last removal, growth steps and shutdown notices. Node counts its live instances in a
 * global, so the tree tests can check link consistency, appends, relinking, and that deleting a
 * node also deletes its subtree and later siblings. Objects register through setHost or a
 * constructor that takes a host, and a tree node passes its host on to its whole subtree.
 */
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <memory>
#include <string>
#include <vector>

#include "core/QV_LinkedNode.h"
#include "core/QV_Object.h"
#include "core/QV_ObjectHost.h"
#include "core/QV_Tree.h"

namespace {

// One delivery as a Recorder saw it: the receiver's name, the sender pointer, the message code and
// the value; the data pointer is not kept.
struct Delivery
{
    std::string receiver;
    const QV_Object* sender;
    int32_t message;
    int32_t value;
};

// Records every message it receives into a shared log, then lets the base
// handle it.
class Recorder : public QV_Object
{
public:
    // The mask is set before any setHost call because the host copies it at registration and
    // ignores later changes until the object registers again.
    Recorder(std::vector<Delivery>* log, std::string name, int32_t mask = 0) : log(log), name(std::move(name))
    {
        messageMask = mask;
    }
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        log->push_back({name, sender, message, value});
        // Forwarding to the base keeps the default handling after the log entry is made.
        QV_Object::receiveMessage(sender, message, value, data);
    }
    const char* getName() const override { return name.c_str(); }

    std::vector<Delivery>* log;
    std::string name;
};

// Receiver names in delivery order, the form most expectations compare against.
std::vector<std::string> receivers(const std::vector<Delivery>& log)
{
    std::vector<std::string> out;
    for (const Delivery& d : log) out.push_back(d.receiver);
    return out;
}

// Host entries by index, so a test can see where removal and re-registration place each object.
std::vector<const QV_Object*> table(const QV_ObjectHost& host)
{
    std::vector<const QV_Object*> out;
    for (int32_t i = 0; i < host.getCount(); ++i) out.push_back(host.getEntry(i).object);
    return out;
}

} // namespace

TEST(ObjectHost, BroadcastFollowsRegisteredMaskAndSkipsSender)
{
    QV_ObjectHost host(10);
    std::vector<Delivery> log;
    Recorder a(&log, "a"), b(&log, "b", 2), c(&log, "c", 1), d(&log, "d", 3);
    for (Recorder* r : {&a, &b, &c, &d}) r->setHost(&host);

    a.sendMessage(0, 5, 1, nullptr);
    EXPECT_EQ(receivers(log), (std::vector<std::string>{"b", "c", "d"})) << "mask 0 reaches all but the sender";
    EXPECT_EQ(log[0].sender, &a);

    log.clear();
    // With mask 2, b (mask 2) and d (mask 3) are reached and c (mask 1) is not; the sender is
    // skipped either way.
    a.sendMessage(2, 5, 1, nullptr);
    EXPECT_EQ(receivers(log), (std::vector<std::string>{"b", "d"}));

    // A mask changed after registration counts only from the next one.
    log.clear();
    c.messageMask = 2;
    a.sendMessage(2, 5, 1, nullptr);
    EXPECT_EQ(receivers(log), (std::vector<std::string>{"b", "d"}));
    log.clear();
    c.setHost(&host); // same host again: re-registered at the end with the new mask
    // Removing c from index 2 swaps the last entry, d, into that slot, giving a, b, d; c is then
    // appended.
    EXPECT_EQ(table(host), (std::vector<const QV_Object*>{&a, &b, &d, &c}));
    a.sendMessage(2, 5, 1, nullptr);
    EXPECT_EQ(receivers(log), (std::vector<std::string>{"b", "d", "c"}));

    // Without a host a message is dropped.
    QV_Object loner;
    // Only checks that sending without a host returns normally.
    loner.sendMessage(0, 5, 1, nullptr);
}

TEST(ObjectHost, EntriesAppendedDuringBroadcastAreReached)
{
    QV_ObjectHost host(4); // small, so the table also moves while walking
    std::vector<Delivery> log;
    std::vector<std::unique_ptr<Recorder>> spawned;

    class Spawner : public Recorder
    {
    public:
        using Recorder::Recorder;
        // Each delivery registers five new recorders with the spawner's own host, so the count
        // rises from 2 to 7, past the capacity of 4, while the broadcast loop is still running.
        void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
        {
            Recorder::receiveMessage(sender, message, value, data);
            for (int i = 0; i < 5; ++i) {
                made->push_back(std::make_unique<Recorder>(log, "new" + std::to_string(i)));
                made->back()->setHost(host);
            }
        }
        // The test's vector owns the spawned recorders, so they live past the broadcast.
        std::vector<std::unique_ptr<Recorder>>* made = nullptr;
    };

    Recorder sender(&log, "sender");
    Spawner spawner(&log, "spawner");
    spawner.made = &spawned;
    sender.setHost(&host);
    spawner.setHost(&host);
    // Keeps the growth warning out of the test output.
    qv_test::LogCapture quiet;
    sender.sendMessage(0, 9, 0, nullptr);
    // Entries appended during the walk are reached in registration order, and the skipped sender
    // appears nowhere.
    EXPECT_EQ(receivers(log), (std::vector<std::string>{"spawner", "new0", "new1", "new2", "new3", "new4"}));
}

TEST(ObjectHost, ReplyRequestAnswersSenderDirectly)
{
    QV_ObjectHost host(10);
    std::vector<Delivery> log;
    Recorder engine(&log, "engine");
    // plain registers through its constructor rather than through setHost.
    QV_Object plain(&host);
    engine.setHost(&host);

    // Message 23 makes plain's base handler answer the sender alone, with the value as the message
    // code and 23 as the value. So engine gets message 7 from plain, and nothing else is logged.
    engine.sendMessage(0, 23, 7, nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].receiver, "engine");
    EXPECT_EQ(log[0].sender, &plain);
    EXPECT_EQ(log[0].message, 7);
    EXPECT_EQ(log[0].value, 23);
}

TEST(ObjectHost, UnregisterSwapsLastEntryIn)
{
    QV_ObjectHost host(10);
    QV_Object first(&host), second(&host), third(&host);
    // Removing index 0 moves the last entry, third, into its slot: {first, second, third} becomes
    // {third, second}.
    host.unregisterObject(&first);
    EXPECT_EQ(table(host), (std::vector<const QV_Object*>{&third, &second}));
    EXPECT_EQ(first.getHost(), nullptr);

    // Unregistering a stranger changes nothing but still clears its pointer.
    QV_ObjectHost other(10);
    QV_Object stranger(&other);
    host.unregisterObject(&stranger);
    EXPECT_EQ(host.getCount(), 2);
    EXPECT_EQ(stranger.getHost(), nullptr);
    // Removes the stranger's real entry so that other's table is empty again.
    other.unregisterObject(&stranger);

    // An object that registers twice holds two entries.
    host.registerObject(&second);
    EXPECT_EQ(host.getCount(), 3);
    host.unregisterObject(&second);
    // Each call removes one matching entry, so two calls clear both duplicates from {third,
    // second, second}.
    host.unregisterObject(&second);
    EXPECT_EQ(table(host), (std::vector<const QV_Object*>{&third}));
}

// The growth line comes while one free entry is left: the Nth registration of
// a host with capacity N prints it once and grows the table by the step of
// its size class.
TEST(ObjectHost, GrowthLineAndSteps)
{
    struct Case
    {
        int32_t capacity;
        int32_t registrations;
        int32_t expectedCapacity;
        int lines;
    };
    // Growth steps: below 1000 the capacity grows by 10 (5 to 15, 999 to 1009), from 1000 up to
    // 9999 it grows by 1000 (1000 to 2000, 9999 to 10999), and at 10000 it grows by 10000.
    // Capacity 100 grows to 110 at registration 100 and to 120 at registration 110, which prints a
    // second line.
    const Case cases[] = {
        {100, 99, 100, 0},   {100, 100, 110, 1},    {100, 109, 110, 1},     {100, 110, 120, 2},       {5, 5, 15, 1},
        {999, 999, 1009, 1}, {1000, 1000, 2000, 1}, {9999, 9999, 10999, 1}, {10000, 10000, 20000, 1},
    };
    QV_Object object;
    for (const Case& c : cases) {
        QV_ObjectHost host(c.capacity);
        qv_test::LogCapture log;
        testing::internal::CaptureStdout();
        // The same object is registered each time, and the host keeps each registration as a
        // separate entry.
        for (int32_t i = 0; i < c.registrations; ++i) host.registerObject(&object);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a plug-in writes only to its log";
        const std::string out = log.text();
        EXPECT_EQ(host.getCapacity(), c.expectedCapacity) << c.capacity << " after " << c.registrations;
        EXPECT_EQ(host.getCount(), c.registrations);
        int lines = 0;
        // Searching again from one past each hit counts every warning line.
        for (size_t at = out.find("Number of Objects exceeded "); at != std::string::npos;
             at = out.find("Number of Objects exceeded ", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.lines) << out;
        if (c.lines > 0) {
            const std::string first = "Number of Objects exceeded " + std::to_string(c.capacity) +
                                      ". Please increase initial size in QV_Host!\n";
            EXPECT_EQ(out.substr(0, first.size()), first);
        }
        while (host.getCount() > 0) host.unregisterObject(&object);
    }
}

TEST(ObjectHost, LargestTableRefusesInsteadOfOverrunning)
{
    QV_ObjectHost host(QV_ObjectHost::k_maxCapacity);
    QV_Object object;
    qv_test::LogCapture quiet;
    // One registration more than the maximum: the table cannot grow further, so the extra one is
    // refused and both count and capacity stay at k_maxCapacity.
    for (int32_t i = 0; i <= QV_ObjectHost::k_maxCapacity; ++i) host.registerObject(&object);
    EXPECT_EQ(host.getCapacity(), QV_ObjectHost::k_maxCapacity);
    EXPECT_EQ(host.getCount(), QV_ObjectHost::k_maxCapacity);
    while (host.getCount() > 0) host.unregisterObject(&object);
}

TEST(ObjectHost, ShutdownTellsSurvivorsAndKeepsThem)
{
    std::vector<Delivery> log;
    Recorder a(&log, "a"), b(&log, "b", 2);
    {
        // The host is destroyed at the closing brace while a and b are still registered.
        QV_ObjectHost host(10, "EditorHost");
        EXPECT_STREQ(host.getName(), "EditorHost");
        a.setHost(&host);
        b.setHost(&host);
    }
    // Each survivor gets message 0 with a null sender, in table order.
    EXPECT_EQ(receivers(log), (std::vector<std::string>{"a", "b"}));
    for (const Delivery& d : log) {
        EXPECT_EQ(d.message, 0);
        EXPECT_EQ(d.sender, nullptr);
    }
    EXPECT_EQ(a.getHost(), nullptr);
    EXPECT_EQ(b.getHost(), nullptr); // their destructors now leave the dead host alone

    QV_ObjectHost named(1);
    // A host built without a name reports "ObjectHost".
    EXPECT_STREQ(named.getName(), "ObjectHost");
    named.setName("AudioHost");
    EXPECT_STREQ(named.getName(), "AudioHost");
}

// ---------------------------------------------------------------------------
namespace {

// Live Node and Counted instances; tests that compare it reset it first.
int g_liveNodes = 0;

class Node : public QV_Tree
{
public:
    explicit Node(std::string name) : name(std::move(name)) { ++g_liveNodes; }
    ~Node() override { --g_liveNodes; }
    const char* getName() const override { return name.c_str(); }
    std::string name;
};

// Children of a node in order; also checks that the back links agree.
std::string childOrder(const QV_Tree& parent)
{
    std::string out;
    const QV_Tree* previous = nullptr;
    // Walks forward from firstChild and checks each prevSibling against the node before it, which
    // catches links updated on one side only.
    for (const QV_Tree* c = parent.firstChild; c; c = c->nextSibling) {
        EXPECT_EQ(c->prevSibling, previous) << "back link of " << c->getName();
        EXPECT_EQ(c->parent, &parent) << "parent of " << c->getName();
        out += c->getName();
        previous = c;
    }
    return out;
}

} // namespace

TEST(Tree, AddChildFindAndCount)
{
    Node root("root");
    auto* p = new Node("P");
    auto* q = new Node("Q");
    auto* r = new Node("R");
    root.addChild(p);
    root.addChild(q);
    root.addChild(r);
    q->addChild(new Node("q1"));
    r->addChild(new Node("r1"));
    r->firstChild->addChild(new Node("r1a"));
    EXPECT_EQ(childOrder(root), "PQR");
    EXPECT_EQ(root.getNumChildren(), 3);
    EXPECT_EQ(r->getNumChildren(), 1);

    // From a middle sibling: its subtree and later siblings, never earlier ones.
    EXPECT_EQ(q->findByName("r1a"), r->firstChild->firstChild);
    EXPECT_EQ(q->findByName("q1"), q->firstChild);
    EXPECT_EQ(q->findByName("P"), nullptr);
    EXPECT_EQ(q->findByName("root"), nullptr);
    EXPECT_EQ(root.findByName("r1"), r->firstChild);
    EXPECT_EQ(root.findByName("R1"), nullptr) << "names compare case-sensitively";
}

TEST(Tree, ReLinking)
{
    Node root("root");
    auto* p = new Node("P");
    auto* q = new Node("Q");
    auto* r = new Node("R");
    root.addChild(p);
    root.addChild(q);
    root.addChild(r);

    r->moveToFirst();
    EXPECT_EQ(childOrder(root), "RPQ");
    EXPECT_EQ(root.firstChild, r);

    r->moveToLast();
    EXPECT_EQ(childOrder(root), "PQR");
    p->moveToLast();
    EXPECT_EQ(childOrder(root), "QRP");

    // Inserting before the first child makes the node the parent's first child.
    auto* s = new Node("S");
    s->insertBefore(root.firstChild);
    EXPECT_EQ(childOrder(root), "SQRP");
    EXPECT_EQ(root.firstChild, s);

    // Takes q out of its slot and puts it back right after p: SQRP becomes SRPQ.
    q->insertAfter(p);
    EXPECT_EQ(childOrder(root), "SRPQ");

    // A detached node takes its children along and leaves a consistent chain.
    s->addChild(new Node("s1"));
    s->detach();
    EXPECT_EQ(childOrder(root), "RPQ");
    EXPECT_EQ(s->parent, nullptr);
    EXPECT_EQ(s->getNumChildren(), 1);
    // A detached node no longer belongs to root, so the test deletes it itself, and its child goes
    // with it.
    delete s;
}

TEST(Tree, AppendsAfterTheLastChildWhateverHappenedToIt)
{
    // The parent remembers its last child so that appends do not walk the
    // chain; the one it remembers may since have moved, gone or been deleted.
    Node root("root");
    root.addChild(new Node("A"));
    root.addChild(new Node("B"));
    root.firstChild->addSibling(new Node("C")); // through a sibling: the same chain
    EXPECT_EQ(childOrder(root), "ABC");

    QV_Tree* c = root.firstChild->nextSibling->nextSibling;
    c->detach();
    delete c;
    // D lands after B even though C, the last child the parent remembered, has been deleted.
    root.addChild(new Node("D"));
    EXPECT_EQ(childOrder(root), "ABD");

    QV_Tree* d = root.firstChild->nextSibling->nextSibling;
    d->moveToFirst();
    // After D moves to the front, B is last, and E still lands after it.
    root.addChild(new Node("E"));
    EXPECT_EQ(childOrder(root), "DABE");

    Node other("other");
    QV_Tree* e = root.firstChild->nextSibling->nextSibling->nextSibling;
    e->detach();
    other.addChild(e);
    // E now belongs to other, so F lands after B in root and G lands after E in other.
    root.addChild(new Node("F"));
    other.addChild(new Node("G"));
    EXPECT_EQ(childOrder(root), "DABF");
    EXPECT_EQ(childOrder(other), "EG");

    // Many appends keep the links whole.
    Node wide("wide");
    for (int i = 0; i < 1000; ++i) wide.addChild(new Node("n"));
    EXPECT_EQ(wide.getNumChildren(), 1000);
    EXPECT_EQ(childOrder(wide).size(), 1000u);
}

TEST(Tree, DeletingARootDeletesSubtreeAndLaterSiblings)
{
    g_liveNodes = 0;
    auto* root = new Node("root");
    root->addChild(new Node("c1"));
    root->addChild(new Node("c2"));
    // The sibling joins root's chain, so deleting root deletes it too.
    root->addSibling(new Node("sibling"));
    EXPECT_EQ(g_liveNodes, 4);
    // Deleting root removes c1, c2 and the later sibling, so the counter drops from 4 to 0.
    delete root;
    EXPECT_EQ(g_liveNodes, 0);

    // A chain of linked nodes goes with its head as well.
    struct Counted : QV_LinkedNode
    {
        explicit Counted(QV_LinkedNode* next) : QV_LinkedNode(next) { ++g_liveNodes; }
        ~Counted() override { --g_liveNodes; }
    };
    // Each Counted links to the one built before it, and deleting the head frees all three.
    QV_LinkedNode* head = new Counted(new Counted(new Counted(nullptr)));
    EXPECT_EQ(g_liveNodes, 3);
    delete head;
    EXPECT_EQ(g_liveNodes, 0);
}

TEST(Tree, HostFollowsTheWholeSubtree)
{
    QV_ObjectHost host(10);
    auto* root = new Node("root");
    root->addChild(new Node("c1"));
    root->firstChild->addChild(new Node("g1"));
    root->addSibling(new Node("sib"));
    // Registers the root, its descendants and its later sibling: root, c1, g1 and sib make 4.
    root->setHost(&host);
    EXPECT_EQ(host.getCount(), 4);

    // Nodes added under a hosted node join the host.
    root->addChild(new Node("c2"));
    EXPECT_EQ(host.getCount(), 5);
    // The newly added c2 reports the same host as the node it was added under.
    EXPECT_EQ(root->firstChild->nextSibling->getHost(), &host);

    delete root; // every node unregisters on its way out
    EXPECT_EQ(host.getCount(), 0);
}
