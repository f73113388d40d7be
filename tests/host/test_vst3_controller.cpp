// The class factory and the controller through the fake host: class infos,
// factory lifetime, the declared parameters, units and program list, the
// engine hand-over, MIDI mapping and the delivery of engine reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "params/MidiAssignMap.h"
#include "vst3_test_support.h"

using namespace vst3test;
using fakevst3::call;
using fakevst3::Instance;
namespace slot = fakevst3::slot;
namespace iids = fakevst3::iids;

// The factory lists six classes, a processor followed by its controller for each of the three
// codes, and no seventh.
TEST(Vst3Factory, SixClassInfosInOrder)
{
    FactoryRef f;
    ASSERT_NE(f.get(), nullptr);
    // Both newer factory interfaces must be reachable from the same object; the references taken
    // here are released at the end.
    void* f2 = fakevst3::query(f.get(), iids::IPluginFactory2);
    void* f3 = fakevst3::query(f.get(), iids::IPluginFactory3);
    ASSERT_NE(f2, nullptr);
    ASSERT_NE(f3, nullptr);

    qvst3::PFactoryInfo fi{};
    ASSERT_EQ(call<int32_t>(f.get(), slot::getFactoryInfo, &fi), qvst3::kResultOk);
    EXPECT_STREQ(fi.vendor, "tessik");
    EXPECT_EQ(std::strncmp(fi.email, "mailto:", 7), 0);
    EXPECT_EQ(fi.flags, 16);
    ASSERT_EQ(call<int32_t>(f.get(), slot::countClasses), 6);

    struct Expect
    {
        const char* code;
        bool processor;
        const char* name;
        uint32_t flags;
        const char* sub;
    } classes[] = {
        {"QVEQ", true, "Vellumcrest", 2, "Fx|tessik"},           {"QVEQ", false, "VellumcrestController", 0, ""},
        {"RID9", true, "VellumcrestR9", 2, "Fx|tessik"},         {"RID9", false, "VellumcrestR9Controller", 0, ""},
        {"DEZE", true, "VellumcrestKT", 2, "Instrument|tessik"}, {"DEZE", false, "VellumcrestKTController", 0, ""},
    };
    for (int i = 0; i < 6; ++i) {
        const Expect& e = classes[i];
        // Linux byte order: each word most significant byte first.
        const uint8_t cid[16] = {0xd3,
                                 0x9d,
                                 0x5b,
                                 0x69,
                                 0xd6,
                                 0xaf,
                                 0x42,
                                 0xfa,
                                 uint8_t(e.processor ? 0x12 : 0x84),
                                 uint8_t(e.processor ? 0x34 : 0xaf),
                                 uint8_t(e.processor ? 0x56 : 0x4a),
                                 uint8_t(e.processor ? 0x78 : 0xc8),
                                 uint8_t(e.code[0]),
                                 uint8_t(e.code[1]),
                                 uint8_t(e.code[2]),
                                 uint8_t(e.code[3])};
        qvst3::PClassInfo ci{};
        ASSERT_EQ(call<int32_t>(f.get(), slot::getClassInfo, int32_t(i), &ci), qvst3::kResultOk);
        // All six ids share their first eight bytes; bytes 8 to 11 differ between processor and
        // controller, and the last four are the code's characters, so "RID9" ends in 'R', 'I',
        // 'D', '9'.
        EXPECT_EQ(std::memcmp(ci.cid, cid, 16), 0) << i;
        EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(ci.category, e.processor ? "Audio Module Class" : "Component Controller Class");
        EXPECT_STREQ(ci.name, e.name);
        qvst3::PClassInfo2 c2{};
        // The second info form adds the class flags and subcategories: processors carry flags 2
        // and a subcategory, controllers 0 and an empty one.
        ASSERT_EQ(call<int32_t>(f2, slot::getClassInfo2, int32_t(i), &c2), qvst3::kResultOk);
        EXPECT_EQ(std::memcmp(c2.cid, cid, 16), 0);
        EXPECT_EQ(c2.classFlags, e.flags);
        EXPECT_STREQ(c2.subCategories, e.sub);
        EXPECT_STREQ(c2.version, "1.4.1");
        EXPECT_STREQ(c2.sdkVersion, "VST 3.5.1");
        EXPECT_STREQ(c2.vendor, "");
        qvst3::PClassInfoW cw{};
        ASSERT_EQ(call<int32_t>(f3, slot::getClassInfoUnicode, int32_t(i), &cw), qvst3::kResultOk);
        EXPECT_EQ(fakevst3::narrow(cw.name, 64), e.name);
        EXPECT_EQ(fakevst3::narrow(cw.version, 64), "1.4.1");
    }
    qvst3::PClassInfo ci{};
    // Index 6 is one past the last class and must be refused.
    EXPECT_NE(call<int32_t>(f.get(), slot::getClassInfo, int32_t(6), &ci), qvst3::kResultOk);

    // An unknown class or interface: no object.
    char unknown[16] = {1, 2, 3};
    // The out pointer starts non-null so the test sees the factory clear it when it refuses.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        call<int32_t>(f.get(), slot::createInstance, static_cast<const char*>(unknown), iids::IComponent.data(), &obj),
        qvst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // A known processor class asked for the controller interface is refused as well.
    const std::string cid = processorCid(k_plugCodeRID9);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(call<int32_t>(f.get(), slot::createInstance, cid.data(), iids::IEditController.data(), &obj),
              qvst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    fakevst3::release(f2);
    fakevst3::release(f3);
}

TEST(Vst3Factory, OneFactoryCountedAndNeverDangling)
{
    // Two requests return one object holding two references; addRef makes it 3, and each release
    // counts down.
    void* a = GetPluginFactory();
    void* b = GetPluginFactory();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(fakevst3::addRef(a), 3u);
    EXPECT_EQ(fakevst3::release(a), 2u);
    EXPECT_EQ(fakevst3::release(b), 1u);
    EXPECT_TRUE(QV_VST3_Factory::exists());
    // The last release, to zero, destroys the factory, which exists reports at once.
    EXPECT_EQ(fakevst3::release(a), 0u);
    EXPECT_FALSE(QV_VST3_Factory::exists());
    // A later request builds a working factory again.
    void* c = GetPluginFactory();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(call<int32_t>(c, slot::countClasses), 6);
    EXPECT_EQ(fakevst3::release(c), 0u);
}

namespace {

class Vst3Controller : public ::testing::Test
{
protected:
    // The fixture's instance has its controller and is set up at 48 kHz with 512-sample blocks but
    // not activated; EXPECT rather than ASSERT lets it return even when a step fails.
    std::unique_ptr<Instance> make(int32_t code)
    {
        auto i = std::make_unique<Instance>(factory.get(), processorCid(code).data());
        EXPECT_TRUE(i->ok());
        EXPECT_TRUE(i->createController());
        EXPECT_EQ(i->setup(48000.0, 512), qvst3::kResultOk);
        return i;
    }
    FactoryRef factory;
};

} // namespace

TEST_F(Vst3Controller, DeclaredParametersUnitsAndProgramList)
{
    for (int32_t code : {k_plugCodeQVEQ, k_plugCodeRID9, k_plugCodeDEZE}) {
        auto inst = make(code);
        void* ctrl = inst->controller;
        EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
        const int32_t n = engine->getNumParameters(false);
        const bool bypass = engine->hasBypassParameter();
        const int32_t count = call<int32_t>(ctrl, slot::getParameterCount);
        // Engine parameters, one program change, 16 channels of 130 controllers, and a bypass only
        // where the engine has one: 40 parameters with a bypass give 40 + 1 + 2080 + 1 = 2122.
        EXPECT_EQ(count, n + 1 + 16 * 130 + (bypass ? 1 : 0));

        int32_t published = 0;
        for (int32_t i = 0; i < n; ++i) {
            qvst3::ParameterInfo info{};
            ASSERT_EQ(call<int32_t>(ctrl, slot::getParameterInfo, i, &info), qvst3::kResultOk);
            const params_Info* r = engine->getParameterInfo(i, false);
            // An automatable parameter with a published index shows that index as its id; any
            // other shows 100000 plus its engine index.
            const bool automatable = (r->flags & k_automatable) && r->publishedIndex >= 0;
            published += automatable;
            EXPECT_EQ(info.id, automatable ? uint32_t(r->publishedIndex) : 100000u + uint32_t(i));
            // Module 0 thus lands in unit 1, the first unit listed below.
            EXPECT_EQ(info.unitId, r->moduleID + 1);
        }
        // The published ids counted here must match the engine's own count of published
        // parameters.
        EXPECT_EQ(published, engine->getNumParameters(true));
        qvst3::ParameterInfo pc{};
        // Right after the engine parameters, at index n, comes the program change with id 300000
        // in unit 999, the program-list unit.
        ASSERT_EQ(call<int32_t>(ctrl, slot::getParameterInfo, n, &pc), qvst3::kResultOk);
        EXPECT_EQ(pc.id, 300000u);
        EXPECT_EQ(pc.flags, qvst3::kIsProgramChange);
        EXPECT_EQ(pc.stepCount, 2);
        EXPECT_EQ(pc.unitId, 999);
        EXPECT_EQ(fakevst3::narrow(pc.title), "ProgramChange");
        // k = 0, 129 and 130 * 15 + 129 = 2079 are channel 0's first and last controller and the
        // last of all 2080 slots, with ids 200000 plus k.
        for (int32_t k : {0, 129, 130 * 15 + 129}) {
            qvst3::ParameterInfo m{};
            ASSERT_EQ(call<int32_t>(ctrl, slot::getParameterInfo, n + 1 + k, &m), qvst3::kResultOk);
            EXPECT_EQ(m.id, 200000u + uint32_t(k));
            EXPECT_EQ(m.unitId, 1000);
            EXPECT_EQ(m.flags, 0);
            EXPECT_EQ(fakevst3::narrow(m.title), "MidiController");
            EXPECT_EQ(fakevst3::narrow(m.units), "Midi");
        }
        // The bypass parameter exists only where the engine has one.
        bool haveBypass = false;
        // Every index is scanned because the bypass has no fixed position; id 400000 marks it.
        for (int32_t i = 0; i < count; ++i) {
            qvst3::ParameterInfo info{};
            call<int32_t>(ctrl, slot::getParameterInfo, i, &info);
            haveBypass |= info.id == 400000u;
        }
        EXPECT_EQ(haveBypass, bypass);
        qvst3::ParameterInfo past{};
        // Index count is one past the end and gets kResultFalse.
        EXPECT_EQ(call<int32_t>(ctrl, slot::getParameterInfo, count, &past), qvst3::kResultFalse);

        void* units = fakevst3::query(ctrl, iids::IUnitInfo);
        ASSERT_NE(units, nullptr);
        const int32_t modules = engine->getNumModules();
        // One unit per engine module, then the program-list unit 999 at index modules and the MIDI
        // unit 1000 at modules + 1.
        ASSERT_EQ(call<int32_t>(units, slot::getUnitCount), modules + 2);
        qvst3::UnitInfo u{};
        ASSERT_EQ(call<int32_t>(units, slot::getUnitInfo, int32_t(0), &u), qvst3::kResultOk);
        EXPECT_EQ(u.id, 1);
        EXPECT_EQ(u.parentUnitId, 0);
        EXPECT_EQ(u.programListId, -1);
        ASSERT_EQ(call<int32_t>(units, slot::getUnitInfo, modules, &u), qvst3::kResultOk);
        EXPECT_EQ(u.id, 999);
        EXPECT_EQ(fakevst3::narrow(u.name), "ProgramList0Unit");
        ASSERT_EQ(call<int32_t>(units, slot::getUnitInfo, modules + 1, &u), qvst3::kResultOk);
        EXPECT_EQ(u.id, 1000);
        EXPECT_EQ(fakevst3::narrow(u.name), "midi");
        ASSERT_EQ(call<int32_t>(units, slot::getProgramListCount), 1);
        qvst3::ProgramListInfo pl{};
        ASSERT_EQ(call<int32_t>(units, slot::getProgramListInfo, int32_t(0), &pl), qvst3::kResultOk);
        EXPECT_EQ(fakevst3::narrow(pl.name), "MyFirstProgramList");
        EXPECT_EQ(pl.programCount, 3);
        qvst3::String128 name{};
        // Program list 0, index 2: the last of its three programs.
        ASSERT_EQ(call<int32_t>(units, slot::getProgramName, int32_t(0), int32_t(2), static_cast<char16_t*>(name)),
                  qvst3::kResultOk);
        EXPECT_EQ(fakevst3::narrow(name), "MyThirdProgram");
        qvst3::UnitID byBus = 0;
        // No bus maps to a unit here.
        EXPECT_EQ(call<int32_t>(units, slot::getUnitByBus, int32_t(0), int32_t(0), int32_t(0), int32_t(0), &byBus),
                  qvst3::kResultFalse);
        fakevst3::release(units);
        // The controller now has its editor view.
        void* view = call<void*>(ctrl, slot::createView, "editor");
        EXPECT_NE(view, nullptr);
        if (view) fakevst3::release(view);
    }
}

TEST_F(Vst3Controller, HandOverReplacesTheTemporaryEngineAndRefusesUnknownAddresses)
{
    // Connected but not set up yet: the controller works on its temporary
    // engine until the processor hands its own over.
    auto inst = std::make_unique<Instance>(factory.get(), processorCid(k_plugCodeRID9).data());
    ASSERT_TRUE(inst->ok());
    ASSERT_TRUE(inst->createController());
    QV_VST3_Controller* ctrl = controllerOf(*inst);
    QV_VST3_Processor* proc = processorOf(*inst);
    // Before activation the controller runs on a temporary engine of its own.
    ASSERT_TRUE(ctrl->isEngineTemporary());
    const int32_t before = call<int32_t>(inst->controller, slot::getParameterCount);

    // A message naming an address that is no live engine is ignored.
    void* cp = fakevst3::query(inst->controller, iids::IConnectionPoint);
    ASSERT_NE(cp, nullptr);
    LogCapture log;
    // An arbitrary number, the controller object's own address and zero are all no live engine, so
    // each is ignored while notify still reports success.
    for (int64_t bogus : {int64_t(0x1234), int64_t(reinterpret_cast<uintptr_t>(ctrl)), int64_t(0)}) {
        auto* m = new qvst3::Message;
        m->setMessageID("audioPtr");
        m->getAttributes()->setInt("ptr", bogus);
        EXPECT_EQ(call<int32_t>(cp, slot::notify, static_cast<void*>(static_cast<qvst3::IMessage*>(m))),
                  qvst3::kResultOk);
        m->release();
        EXPECT_TRUE(ctrl->isEngineTemporary());
    }
    // A message lacking the "ptr" attribute is reported in the log, which the capture checks.
    auto* noPtr = new qvst3::Message;
    noPtr->setMessageID("audioPtr");
    call<int32_t>(cp, slot::notify, static_cast<void*>(static_cast<qvst3::IMessage*>(noPtr)));
    noPtr->release();
    EXPECT_TRUE(log.contains("no proper result in list->getInt(ptr"));
    fakevst3::release(cp);

    // Activation hands the processor's engine over; the parameter count stays the same because
    // both engines are of one code.
    EXPECT_EQ(inst->activate(true), qvst3::kResultOk);
    EXPECT_FALSE(ctrl->isEngineTemporary());
    EXPECT_EQ(ctrl->getAudioMan(), proc->getAudioMan());
    EXPECT_EQ(call<int32_t>(inst->controller, slot::getParameterCount), before);
}

TEST_F(Vst3Controller, MidiMappingRoundTripsThroughTheProcessor)
{
    auto inst = make(k_plugCodeDEZE);
    void* mapping = fakevst3::query(inst->controller, iids::IMidiMapping);
    ASSERT_NE(mapping, nullptr);
    struct Case
    {
        // A valid assignment has id 200000 + channel * 130 + controller: channel 1, controller 7
        // gives 200137; channels outside 0 to 15 and controllers outside 0 to 129 are refused.
        int16_t channel, controller;
        bool ok;
        uint32_t id;
    } cases[] = {
        {1, 7, true, 200000 + 130 + 7},
        {0, 129, true, 200129},
        {15, 128, true, 200000 + 130 * 15 + 128},
        {16, 7, false, 0},
        {-1, 7, false, 0},
        {0, 130, false, 0},
        {0, -1, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0xDEAD;
        const int32_t r =
            call<int32_t>(mapping, slot::getMidiControllerAssignment, int32_t(0), c.channel, c.controller, &id);
        EXPECT_EQ(r == qvst3::kResultOk, c.ok) << c.channel << "/" << c.controller;
        if (!c.ok) continue;
        EXPECT_EQ(id, c.id);
        // The processor decodes the id back to the same channel and controller.
        const int32_t o = int32_t(id) - 200000;
        EXPECT_EQ(o / 130, c.channel);
        EXPECT_EQ(o % 130, c.controller);
    }
    // Pitch bend of channel 0 arrives in the engine as such.
    uint32_t bendId = 0;
    // Controller 129 of channel 0 is the pitch-bend slot, sent at its full value 1.0.
    ASSERT_EQ(call<int32_t>(mapping, slot::getMidiControllerAssignment, int32_t(0), int16_t(0), int16_t(129), &bendId),
              qvst3::kResultOk);
    qvst3::ParameterChanges changes;
    addPoint(changes, bendId, 0, 1.0);
    std::vector<float> l(256), r(256);
    Instance::Call c;
    c.left = &l;
    c.right = &r;
    c.inChanges = &changes;
    ASSERT_EQ(inst->process(c), qvst3::kResultOk);
    bool bend = false;
    // The engine's last events must hold one of type 2 with id 0 and value 1.0.
    for (const QV_MidiEvent& e : lastEvents(processorOf(*inst)->getAudioMan()))
        bend |= e.type == 2 && e.id == 0 && e.field2 == 1.0f;
    EXPECT_TRUE(bend);
    fakevst3::release(mapping);
}

TEST_F(Vst3Controller, ALearntControllerMovesItsParameterWithoutAReload)
{
    auto inst = make(k_plugCodeRID9);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
    // Learn mode and type are set through these two parameters further down.
    const params_Info* mode = engine->findParameter("PCore", "MidiL");
    const params_Info* type = engine->findParameter("PCore", "MidiT");
    ASSERT_TRUE(mode && type);
    int32_t target = -1;
    // The first published float parameter with a non-empty range is picked, so its minimum and
    // maximum can be told apart.
    for (int32_t i = 0; i < engine->getNumParameters(true) && target < 0; ++i) {
        const params_Info* r = engine->getParameterInfo(i, true);
        if (r && paramKind(r->type) == k_float && r->maxValue > r->minValue) target = r->ParamID;
    }
    ASSERT_GE(target, 0);
    const params_Info* r = engine->getParameterInfo(target, false);

    // The host sends controller 21 of channel 3 where the mapping it keeps says.
    std::vector<float> l(256), rr(256);
    // The mapping is asked afresh on each send, so a changed assignment is followed; the
    // getParamNormalized call stands in for a main-thread host call that delivers pending reports.
    auto sendController = [&](double value) {
        uint32_t id = 0;
        ASSERT_TRUE(inst->mapController(3, 21, id));
        qvst3::ParameterChanges changes;
        addPoint(changes, id, 0, value);
        Instance::Call c;
        c.left = &l;
        c.right = &rr;
        c.inChanges = &changes;
        ASSERT_EQ(inst->process(c), qvst3::kResultOk);
        // A main-thread call of the host delivers the controller's reports.
        call<double>(inst->controller, slot::getParamNormalized, uint32_t(0));
    };
    // One send before learning, so query count and restart log start from a settled state.
    sendController(0.5);
    const int queriesBefore = inst->mappingQueries;
    inst->handlerLog.restarts.clear();

    engine->setParameter(mode->ParamID, 1.0f, false); // normal
    engine->setParameter(type->ParamID, 2.0f, false); // Continuous7bit
    // Arming learn on the target makes the next controller value its assignment.
    ASSERT_TRUE(engine->setMidiLearnParameter(target));
    // The engine's timer thread stores a learn (never the audio thread);
    // the controller tells the host once it is stored.
    MidiAssignMap* map = engine->getInstanceRec()->preferences->getMidiAssignMap();
    // Waits up to 6000 × 10 ms, 60 seconds, for the timer thread to store the assignment, then
    // delivers the report.
    auto waitForTheStore = [&] {
        for (int i = 0; i < 6000 && map->isStorePending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(map->isStorePending());
        call<double>(inst->controller, slot::getParamNormalized, uint32_t(0));
    };
    // The learnt assignment must produce exactly one assignment-changed restart.
    sendController(1.0); // learnt
    waitForTheStore();
    ASSERT_EQ(std::count(inst->handlerLog.restarts.begin(), inst->handlerLog.restarts.end(),
                         int32_t(qvst3::kMidiCCAssignmentChanged)),
              1);
    sendController(0.0);
    // The restart made the host ask for the mapping again.
    EXPECT_GT(inst->mappingQueries, queriesBefore) << "the host asked for the new mapping";
    // 0.0 maps to the minimum and 1.0 to the maximum, within 1e-4 of the range: 0.002 for a range
    // of 0 to 20.
    EXPECT_NEAR(engine->getParameterValue(target, false), r->minValue, 1e-4f * (r->maxValue - r->minValue));
    sendController(1.0);
    EXPECT_NEAR(engine->getParameterValue(target, false), r->maxValue, 1e-4f * (r->maxValue - r->minValue));

    // Removing the assignment changes the mapping as well.
    inst->handlerLog.restarts.clear();
    // Removal goes through the same timer-thread store and again gives one restart.
    engine->removeMidiAssignment(target);
    waitForTheStore();
    // (A late latency report of the activation may come along on a busy machine.)
    EXPECT_EQ(std::count(inst->handlerLog.restarts.begin(), inst->handlerLog.restarts.end(),
                         int32_t(qvst3::kMidiCCAssignmentChanged)),
              1);
}

TEST_F(Vst3Controller, EngineReportsArriveOnTheMainThreadOnly)
{
    auto inst = make(k_plugCodeRID9);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    EQ_AudioMan* engine = processorOf(*inst)->getAudioMan();
    const params_Info* rec = engine->getParameterInfo(0, true);
    ASSERT_NE(rec, nullptr);
    // At its maximum the parameter's delivered normalized value is 1.0.
    engine->setParameter(rec->ParamID, rec->maxValue, false);
    // Reports of the activation itself (the engine's timer thread may announce
    // its latency late on a slow machine) are delivered and forgotten first.
    call<double>(inst->controller, slot::getParamNormalized, uint32_t(rec->publishedIndex));
    inst->handlerLog.edits.clear();
    inst->handlerLog.restarts.clear();

    // Reports from another thread are only marked...
    std::thread other([&] {
        // Kind 1 produces an edit of the parameter and kind 3 the latency restarts checked below.
        engine->callHost(1, rec->ParamID);
        engine->callHost(3, 0);
    });
    // Joining first ensures both reports are made before anything is checked.
    other.join();
    EXPECT_TRUE(inst->handlerLog.edits.empty());
    EXPECT_TRUE(inst->handlerLog.restarts.empty());
    // ...and delivered at the next main-thread call of the host.
    const double shown = call<double>(inst->controller, slot::getParamNormalized, uint32_t(rec->publishedIndex));
    // As the host's own gesture: begin, perform, end.
    ASSERT_EQ(inst->handlerLog.edits.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(inst->handlerLog.edits[k].kind, k);
        EXPECT_EQ(inst->handlerLog.edits[k].id, uint32_t(rec->publishedIndex));
    }
    EXPECT_NEAR(inst->handlerLog.edits[1].value, 1.0, 1e-6);
    EXPECT_NEAR(shown, 1.0, 1e-6);
    ASSERT_FALSE(inst->handlerLog.restarts.empty());
    // Every restart delivered carries the latency flag only.
    for (int32_t flags : inst->handlerLog.restarts) EXPECT_EQ(flags, qvst3::kLatencyChanged);

    // With a run loop offered by the host, its timer delivers them.
    fakevst3::RunLoop loop;
    inst->handler->runLoop = &loop;
    // Clearing and then setting the handler lets the controller find the host's run loop and
    // register exactly one timer.
    call<int32_t>(inst->controller, slot::setComponentHandler, static_cast<void*>(nullptr));
    call<int32_t>(inst->controller, slot::setComponentHandler,
                  static_cast<void*>(static_cast<qvst3::IComponentHandler*>(inst->handler)));
    ASSERT_EQ(loop.timers.size(), 1u);
    inst->handlerLog.edits.clear();
    engine->callHost(1, rec->ParamID);
    EXPECT_TRUE(inst->handlerLog.edits.empty());
    // Firing the timer delivers the three edits without any host call.
    loop.fireTimers();
    EXPECT_EQ(inst->handlerLog.edits.size(), 3u);

    // After terminate the controller neither collects nor delivers, and its
    // timer is gone from the run loop.
    call<int32_t>(inst->controller, slot::terminate);
    EXPECT_TRUE(loop.timers.empty());
    inst->handlerLog.edits.clear();
    engine->callHost(1, rec->ParamID);
    EXPECT_TRUE(inst->handlerLog.edits.empty());
    // The loop was declared after the instance and is destroyed first, so the handler must stop
    // pointing at it.
    inst->handler->runLoop = nullptr;
}

TEST_F(Vst3Controller, EngineOutlivesWhicheverSideEndsFirst)
{
    auto inst = make(k_plugCodeQVEQ);
    ASSERT_EQ(inst->activate(true), qvst3::kResultOk);
    QV_VST3_Controller* ctrl = controllerOf(*inst);
    QV_AudioMan* engine = ctrl->getAudioMan();
    ASSERT_EQ(engine, processorOf(*inst)->getAudioMan());
    // The registry count before the processor ends, to show it drops by exactly one.
    const int32_t live = QV_VST3_Engines::liveCount();

    // The processor ends first: its engine leaves the registry but the
    // controller keeps using it.
    call<int32_t>(inst->component, slot::terminate);
    EXPECT_EQ(QV_VST3_Engines::liveCount(), live - 1);
    EXPECT_EQ(ctrl->getAudioMan(), engine);
    // The controller still answers value and text queries from that engine.
    const double v = call<double>(inst->controller, slot::getParamNormalized, uint32_t(0));
    EXPECT_GE(v, 0.0);
    qvst3::String128 text{};
    EXPECT_EQ(
        call<int32_t>(inst->controller, slot::getParamStringByValue, uint32_t(0), 0.5, static_cast<char16_t*>(text)),
        qvst3::kResultOk);
    // Its address is refused from now on.
    EXPECT_FALSE(QV_VST3_Engines::find(uint64_t(reinterpret_cast<uintptr_t>(engine))));
    // Ending the controller twice is harmless.
    EXPECT_EQ(call<int32_t>(inst->controller, slot::terminate), qvst3::kResultOk);
    EXPECT_EQ(call<int32_t>(inst->controller, slot::terminate), qvst3::kResultOk);
    EXPECT_EQ(ctrl->getAudioMan(), nullptr);
}

TEST_F(Vst3Controller, RestoredStateShowsInTheControllerValues)
{
    auto a = make(k_plugCodeQVEQ);
    ASSERT_EQ(a->activate(true), qvst3::kResultOk);
    EQ_AudioMan* engine = processorOf(*a)->getAudioMan();
    // Every published parameter moved to its maximum.
    qvst3::ParameterChanges changes;
    const int32_t published = engine->getNumParameters(true);
    // Every published parameter gets a point of 1.0 at offset 0, so one process call moves them
    // all to their maximum.
    for (int32_t i = 0; i < published; ++i) addPoint(changes, uint32_t(i), 0, 1.0);
    std::vector<float> l(256), r(256);
    Instance::Call c;
    c.left = &l;
    c.right = &r;
    c.inChanges = &changes;
    ASSERT_EQ(a->process(c), qvst3::kResultOk);
    // The state captured from a is loaded into a second, separately activated instance of the same
    // code.
    const std::vector<uint8_t> state = a->getState();

    auto b = make(k_plugCodeQVEQ);
    ASSERT_EQ(b->activate(true), qvst3::kResultOk);
    ASSERT_EQ(b->setState(state), qvst3::kResultOk);
    int32_t checked = 0;
    for (int32_t i = 0; i < published; ++i) {
        // Ranges come from a's engine; both instances are of the same code.
        const params_Info* rec = engine->getParameterInfo(i, true);
        // With an equal minimum and maximum the normalized value says nothing about the maximum,
        // so such parameters are skipped.
        if (!rec || rec->maxValue == rec->minValue) continue;
        const double shown = call<double>(b->controller, slot::getParamNormalized, uint32_t(i));
        EXPECT_NEAR(shown, 1.0, 1e-6) << i << " " << rec->name;
        ++checked;
    }
    // At least one parameter must have been compared, or the loop proved nothing.
    EXPECT_GT(checked, 0);
}
