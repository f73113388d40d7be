// Cable chains and colours in a host session, per edition: made with the
// mouse in the editor over the installed default skin, they survive closing
// and reopening the editor and a project saved and loaded into a fresh
// plug-in; a project or preset from before the cable texts loads without
// chains.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "editors/QV_View_Wires.h"
#include "editors/QV_WireDraw.h"
#include "editors/QV_WirePaint.h"
#include "engine/QV_AudioMan.h"
#include "Snapshot.h"
#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "module/params_Info.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/host/FakeVst2Host.h"
#include "view/QV_AGG_ViewMan.h"
#include "installed_skin.h"
#include "support/view/ScriptedMenus.h"
#include "support/LogCapture.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

using namespace qvst2;

namespace {

std::string g_path;
std::string libraryPath() { return g_path; }
uint64_t fixedClock() { return 5000; }

// The sockets of an open editor by name, and what the test remembers of them.
struct Sockets
{
    std::vector<QV_View_WireIn*> all;
    QV_View_WireIn* boss = nullptr;

    explicit Sockets(QV_ViewMan* vm)
    {
        QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
        for (QV_Tree* node = root; node;) {
            if (auto* s = dynamic_cast<QV_View_WireIn*>(node)) {
                all.push_back(s);
                if (s->isBoss()) boss = s;
            }
            if (node->firstChild) {
                node = node->firstChild;
                continue;
            }
            while (node && node != root && !node->nextSibling) node = node->parent;
            node = !node || node == root ? nullptr : node->nextSibling;
        }
    }
    QV_View_WireIn* named(const std::string& name) const
    {
        for (QV_View_WireIn* s : all)
            if (name == s->name) return s;
        return nullptr;
    }
};

QV_Point centre(const QV_ViewControl* c)
{
    return {c->bounds.x + c->bounds.width / 2, c->bounds.y + c->bounds.height / 2};
}

// The first value of the socket's selector whose source socket the skin has.
int32_t firstSourceValue(const QV_View_WireIn* socket, QV_ViewControl* root)
{
    for (int32_t v = 1; v < 64; ++v)
        if (const char* text = socket->valueText(v))
            if (root->findByName((std::string("Wire@") + text).c_str())) return v;
    return 0;
}

// The source socket the skin has for value v of the socket's selector.
QV_View_WireOut* sourceFor(const QV_View_WireIn* socket, int32_t v, QV_ViewControl* root)
{
    const char* text = socket->valueText(v);
    return text ? dynamic_cast<QV_View_WireOut*>(root->findByName((std::string("Wire@") + text).c_str())) : nullptr;
}

// The sources the skin has that both sockets' selectors offer, in s's order.
std::vector<QV_View_WireOut*> sourcesBothOffer(const QV_View_WireIn* s, const QV_View_WireIn* t, QV_ViewControl* root)
{
    std::vector<QV_View_WireOut*> both;
    for (int32_t v = 1; s->valueText(v); ++v)
        if (QV_View_WireOut* out = sourceFor(s, v, root); out && t->valueNaming(out) > 0) both.push_back(out);
    return both;
}

// Whether the state keeps the socket's selector (the instrument's velocity
// sources are control parameters, which it does not).
bool savedSocket(const QV_View_WireIn* s)
{
    return s->ports[0].parameter && !(s->ports[0].parameter->flags & (k_control | k_displayOnly));
}

// A drag with the mouse from one socket onto another.
void dragOnto(QV_ViewControl* from, const QV_ViewControl* to)
{
    from->mouseDown(centre(from), 0);
    from->mouseDrag(centre(to), 0);
    from->mouseUp(centre(to), 0);
}

class WireSession : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        const std::string file = GetParam();
        g_path = "/usr/lib/vst/" + file;
        QV_VST_base::setLibraryPathSource(&libraryPath);
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        editortest::installSkin(file.substr(0, file.size() - 3));
        QV_View_WireIn::clockSource = &fixedClock;
    }
    void TearDown() override
    {
        QV_View_WireIn::clockSource = savedClock;
        QV_HostWindow::setFactory(nullptr);
        QV_VST_base::setLibraryPathSource(nullptr);
    }

    static QV_VST_Editor* editorOf(FakeVst2Host& host)
    {
        auto* effect = static_cast<QV_VST_base*>(AudioEffect::fromEffect(host.effect()));
        return static_cast<QV_VST_Editor*>(effect->getEditor());
    }
    // A fresh plug-in in the host, started, with its editor open.
    static QV_AGG_ViewMan* loadAndOpen(FakeVst2Host& host)
    {
        if (!host.load(&VSTPluginMain)) return nullptr;
        host.start();
        return open(host);
    }
    static QV_AGG_ViewMan* open(FakeVst2Host& host)
    {
        if (!host.dispatch(k_effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x4242}))) return nullptr;
        for (int i = 0; i < 3; ++i) host.dispatch(k_effEditIdle);
        return editorOf(host)->getViewMan();
    }
    static std::string engineText(FakeVst2Host& host, const char* shortName)
    {
        QV_AudioMan* engine = static_cast<QV_VST_base*>(AudioEffect::fromEffect(host.effect()))->getAudioMan();
        const params_Info* p = engine->findParameter("Wire", shortName);
        const char* text = p ? static_cast<const char*>(engine->getModuleParameterData(p->ParamID)) : nullptr;
        return text ? std::string(text, strnlen(text, size_t(p->maxValue))) : std::string("(none)");
    }

    // The editor closed, the state's chain text set, and the editor opened.
    static QV_AGG_ViewMan* reopenWithChainText(FakeVst2Host& host, const std::string& text)
    {
        host.dispatch(k_effEditClose);
        QV_AudioMan* engine = static_cast<QV_VST_base*>(AudioEffect::fromEffect(host.effect()))->getAudioMan();
        engine->setParameterValueComplex(engine->findParameter("Wire", "WSeq")->ParamID, text.c_str(),
                                         int32_t(text.size() + 1));
        return open(host);
    }

    // What the chain and the colours look like in an open editor.
    struct Look
    {
        bool chained = false;
        int32_t value = 0;
        int32_t colourA = -1, colourB = -1;
    };
    Look lookOf(QV_ViewMan* vm)
    {
        Sockets sockets(vm);
        QV_View_WireIn* a = sockets.named(nameA);
        QV_View_WireIn* b = sockets.named(nameB);
        Look look;
        if (!a || !b) return look;
        look.chained = b->getProxy() == a && b->getSource() == a->getSource() && a->getSource();
        look.value = b->getValue();
        look.colourA = a->getColourIndex();
        look.colourB = b->getColourIndex();
        return look;
    }

    std::string nameA, nameB;
    uint64_t (*savedClock)() = QV_View_WireIn::clockSource;
};

TEST_P(WireSession, ChainAndColourSurviveTheEditorAndTheProject)
{
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);

    // The skin's boss registered every target socket.
    Sockets sockets(vm);
    ASSERT_GE(sockets.all.size(), 2u);
    ASSERT_NE(sockets.boss, nullptr);
    EXPECT_EQ(sockets.boss->getTableSize(), int32_t(sockets.all.size()));
    for (QV_View_WireIn* s : sockets.all) EXPECT_EQ(s->getBoss(), sockets.boss) << s->name;

    // The first socket gets a cable from the first source the skin has ...
    // (Selectors the state does not keep, such as the instrument's velocity
    // sources, are left out.)
    QV_View_WireIn* a = nullptr;
    for (QV_View_WireIn* s : sockets.all)
        if (!a && savedSocket(s)) a = s;
    ASSERT_NE(a, nullptr);
    QV_ViewControl* root = vm->getRootPane();
    const int32_t value = firstSourceValue(a, root);
    ASSERT_NE(value, 0);
    // ... and an empty second socket that selects the same source by that value.
    QV_View_WireIn* b = nullptr;
    for (QV_View_WireIn* s : sockets.all)
        if (!b && s != a && savedSocket(s) && !s->getSource() && s->valueText(value) &&
            std::strcmp(s->valueText(value), a->valueText(value)) == 0)
            b = s;
    ASSERT_NE(b, nullptr);
    nameA = a->name;
    nameB = b->name;
    const float f = float(value);
    editorOf(host)->getViewInterface()->setParameterFromView(a->ports[0].parameter->ParamID, &f);
    ASSERT_NE(a->getSource(), nullptr);
    revealControl(vm, a->name, false);
    revealControl(vm, b->name, false);
    // ... a short click gives it the next colour, and a cable drawn from the
    // second socket onto it chains the second one.
    const int32_t before = a->getColourIndex();
    a->mouseDown(centre(a), 0);
    a->mouseUp(centre(a), 0);
    EXPECT_NE(a->getColourIndex(), before);
    dragOnto(b, a);
    const Look made = lookOf(vm);
    ASSERT_TRUE(made.chained);
    EXPECT_EQ(made.value, value);
    EXPECT_EQ(engineText(host, "WSeq"), std::string(b->getKey()) + ">" + a->getKey() + ":");
    EXPECT_NE(engineText(host, "WCol").find(std::string(a->getKey()) + ">" + std::to_string(made.colourA)),
              std::string::npos);

    // Closing and reopening the editor.
    host.dispatch(k_effEditClose);
    vm = open(host);
    ASSERT_NE(vm, nullptr);
    Look again = lookOf(vm);
    EXPECT_TRUE(again.chained);
    EXPECT_EQ(again.colourA, made.colourA);
    EXPECT_EQ(again.colourB, made.colourB);
    host.dispatch(k_effEditClose);

    // The project saved and loaded into a fresh plug-in.
    const std::vector<char> project = host.getChunk();
    host.close();
    FakeVst2Host other;
    ASSERT_NE(other.load(&VSTPluginMain), nullptr);
    other.start();
    EXPECT_EQ(other.setChunk(project), 1);
    vm = open(other);
    ASSERT_NE(vm, nullptr);
    again = lookOf(vm);
    EXPECT_TRUE(again.chained);
    EXPECT_EQ(again.value, value);
    EXPECT_EQ(again.colourA, made.colourA);
    EXPECT_EQ(again.colourB, made.colourB);

    // A preset from before the cable texts, loaded into the open editor:
    // no chains from the next tick on.
    const std::string code = GetParam() == std::string("Vellumcrest.so")     ? "QVEQ"
                             : GetParam() == std::string("VellumcrestR9.so") ? "RID9"
                                                                             : "DEZE";
    std::ifstream file(std::string(QV_FIXTURES_DIR) + "/state/older/default_" + code + ".h2p", std::ios::binary);
    std::stringstream old;
    old << file.rdbuf();
    ASSERT_EQ(old.str().find("#cm=Wire"), std::string::npos);
    editorOf(other)->getViewInterface()->setStateInfo(old.str().data(), int32_t(old.str().size()), nullptr, nullptr);
    for (int i = 0; i < 3; ++i) other.dispatch(k_effEditIdle);
    EXPECT_EQ(engineText(other, "WSeq"), "");
    for (QV_View_WireIn* s : Sockets(vm).all) EXPECT_EQ(s->getProxy(), nullptr) << s->name;
    other.dispatch(k_effEditClose);
}

// A cable drawn from a source onto a chained socket replaces the chain at
// once: the socket hangs from the new source, the chain text loses the entry,
// and the editor reopened finds it so. Drawn onto the chain's leader instead,
// it moves the whole chain, which is no error.
TEST_P(WireSession, ANewCableOnAChainedSocketEndsItsChain)
{
    qv_test::LogCapture log;
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);
    Sockets sockets(vm);
    QV_ViewControl* root = vm->getRootPane();
    // Two saved sockets and two sources both offer, the sources shown with them.
    QV_View_WireIn *a = nullptr, *b = nullptr;
    QV_View_WireOut *x = nullptr, *y = nullptr;
    for (QV_View_WireIn* s : sockets.all)
        for (QV_View_WireIn* t : sockets.all) {
            if (a || s == t || !savedSocket(s) || !savedSocket(t)) continue;
            const std::vector<QV_View_WireOut*> both = sourcesBothOffer(s, t, root);
            if (both.size() < 2) continue;
            a = s, b = t, x = both[0], y = both[1];
        }
    ASSERT_NE(a, nullptr);
    auto* vi = editorOf(host)->getViewInterface();
    const float fx = float(a->valueNaming(x));
    vi->setParameterFromView(a->ports[0].parameter->ParamID, &fx);
    revealControl(vm, a->name, false);
    revealControl(vm, b->name, false);
    ASSERT_TRUE(a->isVisible(false) && b->isVisible(false) && x->isVisible(false) && y->isVisible(false));
    // A cable drawn from the empty socket b onto a.
    const auto chainBOntoA = [&] {
        const float zero = 0;
        editorOf(host)->getViewInterface()->setParameterFromView(b->ports[0].parameter->ParamID, &zero);
        dragOnto(b, a);
        ASSERT_EQ(b->getProxy(), a);
        ASSERT_EQ(engineText(host, "WSeq"), std::string(b->getKey()) + ">" + a->getKey() + ":");
    };
    // A new cable from another source, and from the chain's own source.
    for (QV_View_WireOut* from : {y, x}) {
        SCOPED_TRACE(from->name);
        chainBOntoA();
        dragOnto(from, b);
        EXPECT_EQ(b->getProxy(), nullptr);
        EXPECT_EQ(b->getSource(), from);
        EXPECT_EQ(b->getValue(), b->valueNaming(from));
        EXPECT_EQ(engineText(host, "WSeq"), "");
        int32_t count = 0;
        const QV_Point* path = b->getPath(&count);
        ASSERT_GT(count, 1);
        EXPECT_TRUE(path[0].x == centre(from).x || path[count - 1].x == centre(from).x);
    }
    // A new cable onto the leader: the follower takes the new source too.
    const float fxAgain = float(a->valueNaming(x));
    vi->setParameterFromView(a->ports[0].parameter->ParamID, &fxAgain);
    chainBOntoA();
    log.clear();
    dragOnto(y, a);
    EXPECT_EQ(a->getSource(), y);
    EXPECT_EQ(b->getProxy(), a);
    EXPECT_EQ(b->getSource(), y);
    EXPECT_EQ(b->getValue(), b->valueNaming(y));
    EXPECT_EQ(engineText(host, "WSeq"), std::string(b->getKey()) + ">" + a->getKey() + ":");
    EXPECT_FALSE(log.has("Proxy error")) << log.text();
    dragOnto(x, b);
    nameA = a->name;
    nameB = b->name;
    const std::string nameX = x->name;
    host.dispatch(k_effEditClose);
    vm = open(host);
    ASSERT_NE(vm, nullptr);
    Sockets again(vm);
    ASSERT_NE(again.named(nameB), nullptr);
    EXPECT_EQ(again.named(nameB)->getProxy(), nullptr);
    ASSERT_NE(again.named(nameB)->getSource(), nullptr);
    EXPECT_EQ(again.named(nameB)->getSource()->name, nameX);

    host.dispatch(k_effEditClose);
}

// Two selectors may list one source under different numbers (the
// instrument's VCA lists Envelope1 as 1, an LFO's depth as 15). A chain
// between them made with the mouse gives each selector its own number for
// the source and survives the leader moving, the editor reopened, a preset
// with other sources in the same chain, and the project loaded again.
TEST_P(WireSession, ChainsKeepWhatSelectorsNumberingASourceDifferentlyName)
{
    qv_test::LogCapture log;
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);
    Sockets sockets(vm);
    QV_ViewControl* root = vm->getRootPane();
    // A leader and a follower the state keeps that share two sources, the
    // first under different numbers; the instrument's VCA socket as the
    // follower where there is one (its 0 names the gate, whose cable is never
    // shown).
    QV_View_WireIn *leader = nullptr, *follower = nullptr;
    QV_View_WireOut *x = nullptr, *y = nullptr;
    for (QV_View_WireIn* s : sockets.all)
        for (QV_View_WireIn* t : sockets.all) {
            if (s == t || !savedSocket(s) || !savedSocket(t) ||
                (follower && follower->name == std::string("WireInVCA1VCA")))
                continue;
            const std::vector<QV_View_WireOut*> both = sourcesBothOffer(s, t, root);
            if (both.size() < 2 || s->valueNaming(both[0]) == t->valueNaming(both[0])) continue;
            if (!follower || t->name == std::string("WireInVCA1VCA"))
                leader = s, follower = t, x = both[0], y = both[1];
        }
    if (!leader) {
        ASSERT_NE(GetParam(), std::string("VellumcrestKT.so"));
        GTEST_SKIP() << "no two selectors number a source differently";
    }
    nameA = leader->name;
    nameB = follower->name;
    QV_View_Interface* vi = editorOf(host)->getViewInterface();
    const float fx = float(leader->valueNaming(x)), zero = 0;
    vi->setParameterFromView(leader->ports[0].parameter->ParamID, &fx);
    vi->setParameterFromView(follower->ports[0].parameter->ParamID, &zero);
    revealControl(vm, leader->name, false);
    revealControl(vm, follower->name, false);
    dragOnto(follower, leader);
    const std::string chain = std::string(follower->getKey()) + ">" + leader->getKey() + ":";
    ASSERT_EQ(engineText(host, "WSeq"), chain);

    // Each selector names the source by its own number, in the editor and in
    // the engine.
    const auto expectChainedTo = [&](QV_ViewMan* in, QV_View_WireOut* source, FakeVst2Host& h) {
        SCOPED_TRACE(std::string("chained to ") + source->name);
        Sockets now(in);
        QV_View_WireIn* l = now.named(nameA);
        QV_View_WireIn* f = now.named(nameB);
        ASSERT_TRUE(l && f);
        EXPECT_EQ(f->getProxy(), l);
        ASSERT_NE(f->getSource(), nullptr);
        EXPECT_STREQ(f->getSource()->name, source->name);
        QV_AudioMan* engine = static_cast<QV_VST_base*>(AudioEffect::fromEffect(h.effect()))->getAudioMan();
        for (QV_View_WireIn* s : {l, f}) {
            const int32_t own =
                s->valueNaming(dynamic_cast<QV_View_WireOut*>(in->getRootPane()->findByName(source->name)));
            EXPECT_EQ(s->getValue(), own) << s->name;
            EXPECT_EQ(engine->getParameterValue(s->ports[0].parameter->ParamID, false), float(own)) << s->name;
        }
        EXPECT_EQ(engineText(h, "WSeq"), chain);
    };
    expectChainedTo(vm, x, host);
    const std::vector<char> atX = host.getChunk();

    // A new cable from y onto the leader: the follower goes with it.
    dragOnto(y, leader);
    expectChainedTo(vm, y, host);
    const std::string nameX = x->name, nameY = y->name;

    // Closing and reopening the editor.
    host.dispatch(k_effEditClose);
    vm = open(host);
    ASSERT_NE(vm, nullptr);
    auto* yAgain = dynamic_cast<QV_View_WireOut*>(vm->getRootPane()->findByName(nameY.c_str()));
    ASSERT_NE(yAgain, nullptr);
    expectChainedTo(vm, yAgain, host);

    // The state with the chain at x, loaded as a preset into the open editor:
    // its values reach the sockets before its chain text does.
    EXPECT_EQ(host.setChunk(atX), 1);
    for (int i = 0; i < 2; ++i) vm->idle();
    auto* xAgain = dynamic_cast<QV_View_WireOut*>(vm->getRootPane()->findByName(nameX.c_str()));
    ASSERT_NE(xAgain, nullptr);
    expectChainedTo(vm, xAgain, host);
    host.dispatch(k_effEditClose);

    // The project saved and loaded into a fresh plug-in.
    const std::vector<char> project = host.getChunk();
    host.close();
    FakeVst2Host other;
    ASSERT_NE(other.load(&VSTPluginMain), nullptr);
    other.start();
    EXPECT_EQ(other.setChunk(project), 1);
    vm = open(other);
    ASSERT_NE(vm, nullptr);
    xAgain = dynamic_cast<QV_View_WireOut*>(vm->getRootPane()->findByName(nameX.c_str()));
    ASSERT_NE(xAgain, nullptr);
    expectChainedTo(vm, xAgain, other);
    other.dispatch(k_effEditClose);
    EXPECT_FALSE(log.has("dropped")) << log.text();
}

// A socket dragged onto one whose source its own selector does not offer is
// not chained: refused on the drop with a log line, not dropped later.
TEST_P(WireSession, AChainToASourceTheSelectorLacksIsRefusedWhenMade)
{
    qv_test::LogCapture log;
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);
    Sockets sockets(vm);
    QV_ViewControl* root = vm->getRootPane();
    QV_View_WireIn *s = nullptr, *t = nullptr;
    QV_View_WireOut* x = nullptr;
    for (QV_View_WireIn* a : sockets.all)
        for (QV_View_WireIn* b : sockets.all)
            for (int32_t v = 1; !s && a != b && b->valueText(v); ++v)
                if (QV_View_WireOut* out = sourceFor(b, v, root); out && a->valueNaming(out) < 0) s = a, t = b, x = out;
    if (!s) GTEST_SKIP() << "every selector offers every source";
    QV_View_Interface* vi = editorOf(host)->getViewInterface();
    const float fx = float(t->valueNaming(x)), zero = 0;
    vi->setParameterFromView(t->ports[0].parameter->ParamID, &fx);
    vi->setParameterFromView(s->ports[0].parameter->ParamID, &zero);
    revealControl(vm, s->name, false);
    revealControl(vm, t->name, false);
    log.clear();
    dragOnto(s, t);
    EXPECT_EQ(s->getProxy(), nullptr);
    EXPECT_EQ(s->getSource(), nullptr);
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(engineText(host, "WSeq"), "");
    EXPECT_TRUE(log.has(std::string(s->name) + " not chained to " + t->name)) << log.text();
    host.dispatch(k_effEditClose);
    ASSERT_NE(open(host), nullptr);
    EXPECT_FALSE(log.has("dropped")) << log.text();
    host.dispatch(k_effEditClose);
}

// A chained socket's selector set from outside (the host, another control
// bound to it, its own source menu) ends its chain: the cable hangs from the
// new source at once, and by the end of the editor's next tick (the host's
// idle calls tick it only every 25 ms, so the test ticks it itself) the
// chain text has lost the entry.
TEST_P(WireSession, ASourceSetFromOutsideEndsTheChainAtOnce)
{
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);
    Sockets sockets(vm);
    QV_ViewControl* root = vm->getRootPane();
    // Two sockets and two sources both offer.
    QV_View_WireIn *a = nullptr, *b = nullptr;
    QV_View_WireOut *x = nullptr, *y = nullptr;
    for (QV_View_WireIn* s : sockets.all)
        for (QV_View_WireIn* t : sockets.all) {
            if (a || s == t) continue;
            const std::vector<QV_View_WireOut*> both = sourcesBothOffer(s, t, root);
            if (both.size() < 2) continue;
            a = s, b = t, x = both[0], y = both[1];
        }
    ASSERT_NE(a, nullptr);
    QV_View_Interface* vi = editorOf(host)->getViewInterface();
    const int32_t id = b->ports[0].parameter->ParamID;
    const float fx = float(a->valueNaming(x)), fy = float(b->valueNaming(y)), zero = 0;
    vi->setParameterFromView(a->ports[0].parameter->ParamID, &fx);
    revealControl(vm, a->name, false);
    revealControl(vm, b->name, false);
    struct Path
    {
        const char* what;
        std::function<void()> set;
    };
    const Path paths[] = {
        {"the host", [&] { vi->extern_setParameter(id, &fy, false); }},
        {"another control", [&] { vi->setParameterFromView(id, &fy); }},
        {"the source menu",
         [&] {
             qv_test::ScriptedMenus menus(b->valueText(b->valueNaming(y)));
             b->mouseDown(centre(b), k_modSecondary);
             ASSERT_EQ(menus.shows, 1);
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        vi->setParameterFromView(id, &zero);
        dragOnto(b, a);
        ASSERT_EQ(b->getProxy(), a);
        ASSERT_EQ(engineText(host, "WSeq"), std::string(b->getKey()) + ">" + a->getKey() + ":");
        path.set();
        vm->idle();
        EXPECT_EQ(b->getProxy(), nullptr);
        EXPECT_EQ(b->getSource(), y);
        EXPECT_EQ(engineText(host, "WSeq"), "");
        int32_t count = 0;
        const QV_Point* cable = b->getPath(&count);
        ASSERT_GT(count, 1);
        EXPECT_TRUE(cable[0].x == centre(y).x || cable[count - 1].x == centre(y).x);
    }
    host.dispatch(k_effEditClose);
}

// Value 0 names no source, so a chain entry from a state that joins a socket
// at 0 is refused when the chain text is read, with a line, and the others
// are kept; a cable moved onto such a socket afterwards lands as on any
// unchained one. Per edition: a leader on PitchWheel, a follower chained to
// it with the mouse, and two sockets at 0 that the state's text chains.
TEST_P(WireSession, ChainEntriesJoiningASocketAtZeroAreRefusedWhenRead)
{
    struct Case
    {
        const char* file;
        const char *leader, *follower, *zero, *otherZero;
    };
    const Case cases[] = {
        {"Vellumcrest.so", "WireInEQ1B1FMS", "WireInEQ1B1GMS", "WireInEQ1B4FMS", "WireInEQ1B4GMS"},
        {"VellumcrestR9.so", "WireInEQ1B1FMS0", "WireInEQ1B1GMS", "WireInEQ1B4FMS0", "WireInEQ1B6GMS0"},
        {"VellumcrestKT.so", "WireInEQ1B1FMS", "WireInEQ1B1GMS", "WireInEQ1B4FMS", "WireInEQ1B4GMS"},
    };
    const Case* c = nullptr;
    for (const Case& each : cases)
        if (GetParam() == std::string(each.file)) c = &each;
    ASSERT_NE(c, nullptr);

    qv_test::LogCapture log;
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);
    Sockets sockets(vm);
    QV_View_WireIn* leader = sockets.named(c->leader);
    QV_View_WireIn* follower = sockets.named(c->follower);
    ASSERT_TRUE(leader && follower && sockets.named(c->zero) && sockets.named(c->otherZero));
    auto* pitch = dynamic_cast<QV_View_WireOut*>(vm->getRootPane()->findByName("Wire@PitchWheel"));
    ASSERT_NE(pitch, nullptr);
    QV_View_Interface* vi = editorOf(host)->getViewInterface();
    const float fp = float(leader->valueNaming(pitch)), zero = 0;
    vi->setParameterFromView(leader->ports[0].parameter->ParamID, &fp);
    for (const char* name : {c->follower, c->zero, c->otherZero})
        vi->setParameterFromView(sockets.named(name)->ports[0].parameter->ParamID, &zero);
    revealControl(vm, c->leader, false);
    dragOnto(follower, leader);
    const std::string chain = std::string(follower->getKey()) + ">" + leader->getKey() + ":";
    ASSERT_EQ(engineText(host, "WSeq"), chain);
    const std::string zeroKey = sockets.named(c->zero)->getKey();
    const std::string zeroChain = zeroKey + ">" + sockets.named(c->otherZero)->getKey();

    // The state's chain text gets an entry between the two sockets at 0.
    log.clear();
    vm = reopenWithChainText(host, chain + zeroChain + ":");
    ASSERT_NE(vm, nullptr);
    Sockets again(vm);
    leader = again.named(c->leader);
    follower = again.named(c->follower);
    QV_View_WireIn* target = again.named(c->zero);
    ASSERT_TRUE(leader && follower && target);
    EXPECT_EQ(follower->getProxy(), leader);
    EXPECT_EQ(target->getProxy(), nullptr);
    EXPECT_TRUE(log.has("wire chain entry " + zeroChain + " dropped: no source")) << log.text();

    // The follower's cable moved onto the socket the entry named: it takes
    // the cable's source and chain, as an unchained socket does.
    pitch = dynamic_cast<QV_View_WireOut*>(vm->getRootPane()->findByName("Wire@PitchWheel"));
    revealControl(vm, c->leader, false);
    revealControl(vm, c->zero, false);
    dragOnto(follower, target);
    EXPECT_EQ(target->getValue(), target->valueNaming(pitch));
    EXPECT_EQ(target->getSource(), pitch);
    EXPECT_EQ(target->getProxy(), leader);
    EXPECT_EQ(follower->getValue(), 0);
    EXPECT_EQ(follower->getProxy(), nullptr);
    EXPECT_EQ(engineText(host, "WSeq"), zeroKey + ">" + leader->getKey() + ":");
    EXPECT_FALSE(log.has("Proxy error")) << log.text();
    host.dispatch(k_effEditClose);
}

// A selector whose 0 carries a source's name (the instrument's VCA lists its
// gate as 0) still names no source at 0: a chain entry joining it at 0 to a
// socket on that source is refused when read, either way round, and a cable
// moved onto it leaves it unchained, whether its selector takes the cable's
// source as 0 or lacks it.
TEST_P(WireSession, ASocketAtZeroWhoseZeroCarriesASourceNameJoinsNoChain)
{
    qv_test::LogCapture log;
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);
    Sockets sockets(vm);
    QV_ViewControl* root = vm->getRootPane();
    // The socket, a leader and a follower that offer its 0's source
    // (nonzero), and a source the socket's selector lacks.
    QV_View_WireIn *gated = nullptr, *leader = nullptr, *follower = nullptr;
    QV_View_WireOut *gate = nullptr, *lacked = nullptr;
    for (QV_View_WireIn* s : sockets.all)
        if (!gated && savedSocket(s) && (gate = sourceFor(s, 0, root))) gated = s;
    if (!gated) {
        ASSERT_NE(GetParam(), std::string("VellumcrestKT.so"));
        GTEST_SKIP() << "no selector's 0 carries a source's name";
    }
    for (QV_View_WireIn* s : sockets.all) {
        if (s == gated || !savedSocket(s) || s->valueNaming(gate) <= 0) continue;
        if (!leader)
            leader = s;
        else if (!follower)
            follower = s;
    }
    ASSERT_TRUE(leader && follower);
    for (int32_t v = 1; !lacked && leader->valueText(v); ++v)
        if (QV_View_WireOut* out = sourceFor(leader, v, root); out && gated->valueNaming(out) < 0) lacked = out;
    ASSERT_NE(lacked, nullptr);
    nameA = leader->name;
    nameB = follower->name;
    const std::string gatedName = gated->name;
    const int32_t onGate = leader->valueNaming(gate), onLacked = leader->valueNaming(lacked);
    const std::string g = gated->getKey(), l = leader->getKey();
    const auto set = [&](QV_View_WireIn* s, int32_t v) {
        const float f = float(v);
        editorOf(host)->getViewInterface()->setParameterFromView(s->ports[0].parameter->ParamID, &f);
    };
    set(gated, 0);
    set(leader, onGate);
    set(follower, 0);

    for (const std::string& entry : {g + ">" + l, l + ">" + g}) {
        SCOPED_TRACE(entry);
        log.clear();
        vm = reopenWithChainText(host, entry + ":");
        ASSERT_NE(vm, nullptr);
        Sockets now(vm);
        ASSERT_TRUE(now.named(gatedName) && now.named(nameA));
        EXPECT_EQ(now.named(gatedName)->getProxy(), nullptr);
        EXPECT_EQ(now.named(nameA)->getProxy(), nullptr);
        EXPECT_TRUE(log.has("wire chain entry " + entry + " dropped: no source")) << log.text();
    }

    // A chained cable moved onto the socket, on the source its 0 carries
    // and on one its selector lacks.
    vm = reopenWithChainText(host, "");
    ASSERT_NE(vm, nullptr);
    Sockets now(vm);
    gated = now.named(gatedName);
    leader = now.named(nameA);
    follower = now.named(nameB);
    ASSERT_TRUE(gated && leader && follower);
    revealControl(vm, gated->name, false);
    revealControl(vm, leader->name, false);
    revealControl(vm, follower->name, false);
    for (int32_t leaderValue : {onGate, onLacked}) {
        SCOPED_TRACE(leaderValue);
        set(gated, 0);
        set(follower, 0);
        set(leader, leaderValue);
        dragOnto(follower, leader);
        ASSERT_EQ(follower->getProxy(), leader);
        log.clear();
        dragOnto(follower, gated);
        EXPECT_EQ(gated->getValue(), 0);
        EXPECT_EQ(gated->getSource(), nullptr);
        EXPECT_EQ(gated->getProxy(), nullptr);
        EXPECT_EQ(engineText(host, "WSeq"), "");
        EXPECT_FALSE(log.has("Proxy error")) << log.text();
    }
    host.dispatch(k_effEditClose);
}

// The "natural" weight in an edition's editor: the painting thread makes the
// cable's picture, the boss's tick has it drawn, and the redraw stamps it.
using WireSessionConcurrency = WireSession;

TEST_P(WireSessionConcurrency, NaturalCablePicturesArePaintedInTheBackground)
{
    FakeVst2Host host;
    QV_AGG_ViewMan* vm = loadAndOpen(host);
    ASSERT_NE(vm, nullptr);
    Sockets sockets(vm);
    ASSERT_FALSE(sockets.all.empty());
    QV_View_WireIn* a = sockets.all[0];
    ASSERT_TRUE(a->isRegistered());
    const int32_t value = firstSourceValue(a, vm->getRootPane());
    ASSERT_NE(value, 0);
    const float f = float(value);
    editorOf(host)->getViewInterface()->setParameterFromView(a->ports[0].parameter->ParamID, &f);
    revealControl(vm, a->name, false);
    const int32_t weightBefore = getWireWeight();
    setWireWeight(k_wireNatural);
    WirePaintState& paint = a->getPaintState();
    vm->redrawAll();
    auto waitUntil = [](auto done) {
        for (int i = 0; i < 12000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    EXPECT_TRUE(isWirePaintWorkerRunning());
    ASSERT_TRUE(waitUntil([&] { return paint.isPictureWaiting(); }));
    // The boss's tick has the waiting picture's area redrawn, which stamps it
    // (a later request, say for a new colour, makes a newer picture first).
    EXPECT_TRUE(waitUntil([&] {
        host.dispatch(k_effEditIdle);
        boost::mutex::scoped_lock guard(paint.lock);
        return paint.stamped && !paint.repaintPending;
    }));
    host.dispatch(k_effEditClose);
    setWireWeight(weightBefore);
}

INSTANTIATE_TEST_SUITE_P(Editions, WireSessionConcurrency,
                         ::testing::Values("Vellumcrest.so", "VellumcrestR9.so", "VellumcrestKT.so"));

INSTANTIATE_TEST_SUITE_P(Editions, WireSession,
                         ::testing::Values("Vellumcrest.so", "VellumcrestR9.so", "VellumcrestKT.so"));

} // namespace
