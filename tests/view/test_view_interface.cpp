// The editor interface: connections, extern_setParameter's arguments,
// parameter look-up, pages, MIDI assignment, meta parameters, the messenger
// (field limits and routing) and, end to end on 'RID9', a control bound to
// a band gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "params/MidiAssignMap.h"
#include "redraw_test_support.h"
#include "support/EditionHost.h"
#include "support/LogCapture.h"

using redraw_test::Box;
using redraw_test::OffscreenViewMan;

namespace {

// Tests the editor interface against two fixtures, each with an offscreen view manager and one
// root Box. TableEditor's TableInterface serves parameter records and float values from a row
// table kept in the test, so tests can read and write values directly. EngineEditor wraps a real
// engine host for the messenger and end-to-end tests. Tests add PortControls connected to
// parameters, call into the interface, then check what each control recorded: values, com texts
// and inter-com broadcasts.
const int32_t k_anyType[] = {0, 1, 2, 3, 4, 5, 0x604};
// The count 7 equals the length of k_anyType, so the one port lists every entry of it.
const QV_PortDefinition k_valuePort[1] = {{0, "value", 7, k_anyType}};

// A control with one port that records what reaches it.
class PortControl : public QV_ViewControl
{
public:
    // Calls initControl with one port, no listeners, colour or graphic slots, and no timer.
    PortControl(QV_ViewMan* vm, const char* controlName = nullptr) : QV_ViewControl(vm, QV_Rect{0, 0, 10, 10})
    {
        initControl(0, 1, k_valuePort, 0, nullptr, 0, nullptr, 0, nullptr, false);
        setEditMode(false);
        if (controlName) setName(controlName);
    }
    // The raw bytes are read as a float; a null value is recorded as 0. The port index is ignored
    // because the control has one port.
    void setParameterValue(int32_t port, const void* value) override
    {
        float v = 0;
        if (value) std::memcpy(&v, value, sizeof v);
        values.push_back(v);
        (void)port;
    }
    void receiveCom(const char* subject, const char* text) override
    {
        coms.push_back(std::string(subject) + "|" + text);
    }
    // Only inter-com broadcasts are counted. The base class still runs, and it decides whether
    // receiveCom is called; the routing test shows only the addressed control gets the com.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == k_msgInterCom) broadcasts.push_back(message);
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    std::vector<float> values;
    std::vector<std::string> coms;
    std::vector<int32_t> broadcasts;
};

// One parameter record. Rows with the same module text share one module, numbered in order of
// first appearance.
struct Row
{
    const char* module;
    const char* shortName;
    int32_t type;
    float minValue;
    float maxValue;
    uint32_t flags;
    float value;
};

// An interface over a small table of records; values live here.
class TableInterface : public redraw_test::PlainInterface
{
public:
    // A row's ParamID is its position in the table. Its module index comes from a linear search of
    // the module names seen so far, so in coreTable Band is 0, PCore 1 and PCoreX 2. The record is
    // zeroed by p{}, so a short name copied without its terminator still ends in zeros. The long
    // name becomes "<shortName> name", which the MIDI and meta tests expect in their texts.
    explicit TableInterface(const std::vector<Row>& rows)
    {
        std::vector<std::string> names;
        for (const Row& r : rows) {
            int32_t m = 0;
            while (m < static_cast<int32_t>(names.size()) && names[static_cast<size_t>(m)] != r.module) ++m;
            if (m == static_cast<int32_t>(names.size())) names.push_back(r.module);
            params_Info p{};
            p.ParamID = static_cast<int32_t>(records.size());
            std::memcpy(p.shortName, r.shortName, std::min(std::strlen(r.shortName), sizeof p.shortName));
            std::snprintf(p.name, sizeof p.name, "%s name", r.shortName);
            p.type = r.type;
            p.minValue = r.minValue;
            p.maxValue = r.maxValue;
            p.flags = r.flags;
            p.moduleID = m;
            p.publishedIndex = -1;
            records.push_back(p);
            values.push_back(r.value);
        }
        moduleCount = static_cast<int32_t>(names.size());
        // The module entries start zeroed. At most 8 characters of each module name are copied.
        modules = new QV_ModuleEntry[names.size()]();
        for (size_t m = 0; m < names.size(); ++m) {
            std::memcpy(modules[m].shortName, names[m].c_str(), std::min<size_t>(names[m].size(), 8));
            std::snprintf(modules[m].longName, sizeof modules[m].longName, "%s long", names[m].c_str());
            modules[m].moduleIndex = static_cast<int32_t>(m);
        }
    }
    // Out-of-range indices answer nullptr instead of a record.
    params_Info* getParameterInfo(int32_t index, bool) override
    {
        return index >= 0 && index < static_cast<int32_t>(records.size()) ? &records[static_cast<size_t>(index)]
                                                                          : nullptr;
    }
    int32_t getNumParameters(bool) override { return static_cast<int32_t>(records.size()); }
    int32_t getNumAllParameters() override { return static_cast<int32_t>(records.size()); }
    int32_t getNumModules() override { return moduleCount; }
    void* getParameterValue(int32_t index) override
    {
        return index >= 0 && index < static_cast<int32_t>(values.size()) ? &values[static_cast<size_t>(index)]
                                                                         : nullptr;
    }
    // The value is stored in the table first, then the base class runs with it.
    void setParameterFromView(int32_t index, const void* value) override
    {
        if (value && index >= 0 && index < static_cast<int32_t>(values.size()))
            std::memcpy(&values[static_cast<size_t>(index)], value, sizeof(float));
        QV_View_Interface::setParameterFromView(index, value);
    }
    // Answers -1 when no record matches; otherwise the ParamID, which is also the table position.
    int32_t index(const char* module, const char* shortName)
    {
        const params_Info* p = findParameter(module, shortName);
        return p ? p->ParamID : -1;
    }
    std::vector<params_Info> records;
    std::vector<float> values;
};

// Row order fixes the ParamIDs tests use directly: Gain 0, Freq 1, PCore's PFile 2, PAGE 3,
// PagesOn 4, PCoreX's PFile 12, Src 13, ModU1 14 and updCplx 16. The MT, ML and MR rows for 11 and
// 12 are the parameters the MIDI test reads as two assignment rows.
std::vector<Row> coreTable(bool withMeta)
{
    std::vector<Row> rows = {
        {"Band", "Gain", 1, -24, 24, 0x4, 0},    {"Band", "Freq", 1, 20, 20000, 0x4, 1000},
        {"PCore", "PFile", 0x604, 0, 64, 0, 0},  {"PCore", "PAGE", 0, 0, 128, 0, 0},
        {"PCore", "PagesOn", 0, 0, 1, 0, 1},     {"PCore", "LED", 1, 0, 1, 0, 0},
        {"PCore", "MT11", 5, -1, 100, 0, -1},    {"PCore", "ML11", 1, -100, 100, 0, 0},
        {"PCore", "MR11", 1, -100, 100, 0, 0},   {"PCore", "MT12", 5, -1, 100, 0, -1},
        {"PCore", "ML12", 1, -100, 100, 0, 0},   {"PCore", "MR12", 1, -100, 100, 0, 0},
        {"PCoreX", "PFile", 0x604, 0, 64, 0, 0}, {"Band", "Src", 0, 0, 4, 0x10, 0},
        {"PCore", "ModU1", 3, 1, 2, 0, 0},       {"PCore", "ModU2", 3, 1, 2, 0, 0},
        {"PCore", "updCplx", 4, 0, 4, 0x100, 0},
    };
    // With meta, X_1 becomes ParamID 17, the one meta parameter the meta test counts.
    if (withMeta) rows.push_back({"PCore", "X_1", 2, -100, 100, 0x7, 0});
    return rows;
}

// A table interface with its view manager and a root pane.
struct TableEditor
{
    // Members are built in declaration order, so vi exists before vm is given its address.
    explicit TableEditor(bool withMeta = false) : vi(coreTable(withMeta)), vm(&vi, 100, 100)
    {
        root = new Box(&vm, QV_Rect{0, 0, 100, 100}, 0x000000ff, "root");
        vm.registerControl(root, false);
    }
    // A negative parameter leaves the port unconnected. After connect, the port's parameter record
    // is set here by hand.
    PortControl* control(int32_t parameter, const char* controlName = nullptr)
    {
        auto* c = new PortControl(&vm, controlName);
        root->addChildControl(c, k_allLayers, false);
        if (parameter >= 0) {
            vi.connect(&c->ports[0], parameter, true);
            c->ports[0].parameter = vi.getParameterInfo(parameter, false);
        }
        return c;
    }
    TableInterface vi;
    OffscreenViewMan vm;
    Box* root;
};

} // namespace

// Eight controls on parameter 0 are accepted and a ninth is refused with a logged error. A later
// value reaches each of the eight once and the ninth not at all.
TEST(ViewInterfaceConnect, NinthControlIsRefusedAndReconnectingMoves)
{
    qv_test::LogCapture log;
    TableEditor e;
    std::vector<PortControl*> controls;
    for (int32_t i = 0; i < 8; ++i) controls.push_back(e.control(0));
    auto* ninth = new PortControl(&e.vm);
    e.root->addChildControl(ninth, k_allLayers, false);
    EXPECT_FALSE(e.vi.connect(&ninth->ports[0], 0, true));
    EXPECT_TRUE(log.has("Error: QV_View_Interface::connect, no empty slot found to connect parameter"));
    const float v = 3;
    e.vi.extern_setParameter(0, &v, false);
    for (PortControl* c : controls) EXPECT_EQ(c->values, std::vector<float>{3});
    EXPECT_TRUE(ninth->values.empty());

    // A port connected again moves to the first free entry; no duplicate remains.
    PortControl* a = e.control(1);
    PortControl* b = e.control(1);
    // a is in entry 0 and b in entry 1. Disconnecting a frees entry 0, so b moves there when it is
    // connected again, and entry 1 becomes null.
    e.vi.connect(&a->ports[0], 1, false);
    // Cleared by hand to match the disconnect, just as control() set it by hand.
    a->ports[0].parameter = nullptr;
    e.vi.connect(&b->ports[0], 1, true);
    EXPECT_EQ(e.vi.getConnection(1, 0), &b->ports[0]);
    EXPECT_EQ(e.vi.getConnection(1, 1), nullptr);
}

// Each case sends 7 and checks the logged complaint and which of Gain's and Freq's controls
// receive the value.
TEST(ViewInterfaceExtern, ArgumentsAreCheckedBeforeControlsHearOfThem)
{
    struct Case
    {
        const char* name;
        int32_t index;
        bool withValue;
        bool automatable;
        bool withMap;
        const char* log;  // null: nothing logged
        int32_t receiver; // parameter whose control gets the value, -1 none
    };
    const Case cases[] = {
        {"null value", 0, false, false, false, "extern_setParameter with NULL value", -1},
        {"negative index", -1, true, false, false, "extern_setParameter with paramID -1", -1},
        {"automatable without a map", 0, true, true, false, nullptr, -1},
        {"automatable beyond the map", 5, true, true, true, "extern_setParameter with numAutomatable paramID 5", -1},
        {"automatable mapped to none", 1, true, true, true, nullptr, -1},
        {"automatable mapped", 0, true, true, true, nullptr, 1},
        {"beyond the parameters", 99, true, false, false, "extern_setParameter with excessive paramID 99", -1},
        {"plain", 0, true, false, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableEditor e;
        PortControl* gain = e.control(0);
        PortControl* freq = e.control(1);
        if (c.withMap) {
            // Automatable index 0 maps to Freq (1) and index 1 to none. For example, "automatable
            // mapped" sends index 0, so Freq's control gets 7. Index 5 falls outside the two
            // mapped entries.
            e.vi.automatableMap = new int32_t[2]{1, -1};
            e.vi.numAutomatable = 2;
        }
        qv_test::LogCapture log;
        const float v = 7;
        e.vi.extern_setParameter(c.index, c.withValue ? &v : nullptr, c.automatable);
        if (c.log)
            EXPECT_TRUE(log.has(c.log)) << log.text();
        else
            EXPECT_FALSE(log.has("extern_setParameter")) << log.text();
        // Exactly one value at the receiving control and none at the other.
        EXPECT_EQ(gain->values.size(), c.receiver == 0 ? 1u : 0u);
        EXPECT_EQ(freq->values.size(), c.receiver == 1 ? 1u : 0u);
    }
}

// Lookups match the module and short name in full: "PCor" and "PFil" find nothing, and PFile
// resolves to 2 or 12 depending on the module.
TEST(ViewInterfaceLookup, FindParameterByExactModuleAndShortName)
{
    TableEditor e;
    const params_Info* file = e.vi.findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->ParamID, 2);
    ASSERT_NE(e.vi.findParameter("PCoreX", "PFile"), nullptr);
    EXPECT_EQ(e.vi.findParameter("PCoreX", "PFile")->ParamID, 12);
    EXPECT_EQ(e.vi.findParameter("PCor", "PFile"), nullptr);
    EXPECT_EQ(e.vi.findParameter("PCore", "PFil"), nullptr);
    // The search wraps from the module's first parameter through index 0.
    e.vi.firstParameterOfModule[0] = 5;
    ASSERT_NE(e.vi.findParameter("Band", "Gain"), nullptr);
    EXPECT_EQ(e.vi.findParameter("Band", "Gain")->ParamID, 0);
    // Modules by path; enabling.
    EXPECT_EQ(e.vi.findModuleByPath("Band/whatever"), e.vi.findModuleByName("Band"));
    EXPECT_FALSE(e.vi.isModuleEnabled("Band"));
    e.vi.setModuleEnabledByPath("Band/x", true);
    EXPECT_TRUE(e.vi.isModuleEnabled("Band"));
}

// PAGE's value selects the page named "#page<value>", but only while selection is allowed.
TEST(ViewInterfacePages, PageSelectionFollowsPagesOn)
{
    qv_test::LogCapture log;
    TableEditor e;
    const int32_t page = e.vi.index("PCore", "PAGE");
    const int32_t pagesOn = e.vi.index("PCore", "PagesOn");
    const float three = 3, four = 4, five = 5;
    e.vi.extern_setParameter(page, &three, false);
    EXPECT_STREQ(e.vm.getPageName(), "#page3");
    EXPECT_TRUE(log.has("touch selecting page '#page3'"));
    // PagesOn starts at 1. At 0.5 the value 4 leaves page 3 in place.
    e.vi.values[static_cast<size_t>(pagesOn)] = 0.5f;
    e.vi.extern_setParameter(page, &four, false);
    EXPECT_STREQ(e.vm.getPageName(), "#page3");
    // With no PagesOn index, selection follows PAGE even though PagesOn still holds 0.5.
    e.vi.pagesOnIndex = -1; // an engine without the parameter
    e.vi.extern_setParameter(page, &five, false);
    EXPECT_STREQ(e.vm.getPageName(), "#page5");
}

// Uses the meta table. Assigning row 0 to Freq (range 20..20000, value 1000) sets ML11's range to
// ±19980, the width of Freq's range. ML11's value becomes max − current = 19000 and MR11's min −
// current = −980.
TEST(ViewInterfaceMidiAssign, AssignTwiceAssignsThenTakesBack)
{
    TableEditor e(true);
    ASSERT_EQ(e.vi.getNumMidiAssignRows(), 2);
    const int32_t freq = e.vi.index("Band", "Freq");
    const int32_t mt11 = e.vi.index("PCore", "MT11");
    const int32_t ml11 = e.vi.index("PCore", "ML11");
    const int32_t mr11 = e.vi.index("PCore", "MR11");

    e.vi.setMidiAssign(0, freq, -1);
    EXPECT_EQ(e.vi.getMidiAssign(0, 0), freq);
    EXPECT_EQ(e.vi.getMidiAssign(0, 1), -1);
    const params_Info* ml = e.vi.getParameterInfo(ml11, false);
    EXPECT_EQ(ml->maxValue, 19980);
    EXPECT_EQ(ml->minValue, -19980);
    EXPECT_EQ(ml->defaultValue, 0);
    EXPECT_EQ(e.vi.values[static_cast<size_t>(ml11)], 20000 - 1000);
    EXPECT_EQ(e.vi.values[static_cast<size_t>(mr11)], 20 - 1000);
    EXPECT_STREQ(e.vm.getFeedbackRecord(0)->text, "MT11 name -> Freq name");

    // Assigning the same target again unassigns it: MT11 returns to -1, and the feedback text uses
    // MT11's long name.
    e.vi.setMidiAssign(0, freq, -1); // the same target again takes it back
    EXPECT_EQ(e.vi.values[static_cast<size_t>(mt11)], -1);
    EXPECT_EQ(ml->maxValue, 200);
    EXPECT_EQ(e.vi.values[static_cast<size_t>(ml11)], 100);
    EXPECT_EQ(e.vi.values[static_cast<size_t>(mr11)], -100);
    EXPECT_STREQ(e.vm.getFeedbackRecord(0)->text, "MT11 name unassigned");
}

// With no meta parameter the name is the literal "NoMeta"; otherwise the long name, here "X_1
// name".
TEST(ViewInterfaceMeta, MetaNamesAndNoMeta)
{
    TableEditor plain;
    EXPECT_EQ(plain.vi.getNumMetaParameters(), 0);
    EXPECT_STREQ(plain.vi.getNextMetaParameterName(), "NoMeta");
    TableEditor meta(true);
    EXPECT_EQ(meta.vi.getNumMetaParameters(), 1);
    EXPECT_STREQ(meta.vi.getNextMetaParameterName(), "X_1 name");
}

// Gain's 2.75 shows as "2". An index past the table with no value gives "void".
TEST(ViewInterfaceValues, TextsLocksAndRefreshes)
{
    qv_test::LogCapture log;
    TableEditor e;
    char text[32];
    const float v = 2.75f;
    e.vi.getParameterText(0, &v, text);
    EXPECT_STREQ(text, "2");
    e.vi.getParameterText(99, nullptr, text);
    EXPECT_STREQ(text, "void");
    // The modulation-source selector's value names.
    e.vi.buildValueTextTable(e.vi.getParameterInfo(13, false));
    int32_t count = 0;
    const char(*table)[32] = e.vi.getValueTextTable(&count);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(table[4], "4");
    // Locks send their message only on a change (no messenger here).
    params_Info* gain = e.vi.getParameterInfo(0, false);
    // Locking sets 0x800. With no messenger, the change logs one complaint. Locking again with 1
    // or 7 changes nothing and logs nothing more.
    e.vi.lockParameter(gain, 1);
    EXPECT_NE(gain->flags & 0x800, 0u);
    EXPECT_EQ(log.count("CAN'T FIND iCom:iMSG"), 1);
    e.vi.lockParameter(gain, 1);
    e.vi.lockParameter(gain, 7);
    EXPECT_EQ(log.count("CAN'T FIND iCom:iMSG"), 1);
    // A refresh of one module reaches only its controls.
    PortControl* g = e.control(0);
    PortControl* file = e.control(2);
    // Module 0 is Band, so Gain's control gets one value and PCore's PFile control none.
    e.vi.refreshModuleParameters(0);
    EXPECT_EQ(g->values.size(), 1u);
    EXPECT_TRUE(file->values.empty());
}

// Src's value texts are replaced by module names or paths. ModU1's raw bits mark which entries are
// in use, and the update enables or disables the named modules.
TEST(ViewInterfaceModulation, SourcesInUseEnableTheirModulesAndTellTheControls)
{
    TableEditor e;
    const int32_t src = e.vi.index("Band", "Src");
    const int32_t modU1 = e.vi.index("PCore", "ModU1");
    e.vi.buildValueTextTable(e.vi.getParameterInfo(src, false));
    int32_t count = 0;
    char(*texts)[32] = const_cast<char(*)[32]>(e.vi.getValueTextTable(&count));
    ASSERT_EQ(count, 5);
    // Entry 2 is a path; only its module part, PCoreX, is matched.
    std::strcpy(texts[1], "Band");
    std::strcpy(texts[2], "PCoreX/part");

    // The mask is stored as raw bits in the float slot, not as a float value.
    const uint32_t bits = 0x3; // entries 1 and 2 in use
    std::memcpy(&e.vi.values[static_cast<size_t>(modU1)], &bits, sizeof bits);
    ASSERT_GE(modU1, 0);
    e.vi.updateModSourcesInUse(false); // nothing changed against the initial "all in use"
    EXPECT_FALSE(e.vi.isModuleEnabled("Band"));
    // The forced pass enables Band for entry 1 and PCoreX for entry 2.
    e.vi.updateModSourcesInUse(true); // the editor's start forces every entry
    EXPECT_TRUE(e.vi.isModuleEnabled("Band"));
    EXPECT_TRUE(e.vi.isModuleEnabled("PCoreX"));
    // Only bit 0 stays set, so entry 2 drops out and PCoreX is disabled while Band stays enabled.
    const uint32_t fewer = 0x1;
    std::memcpy(&e.vi.values[static_cast<size_t>(modU1)], &fewer, sizeof fewer);
    e.vi.updateModSourcesInUse(false);
    EXPECT_TRUE(e.vi.isModuleEnabled("Band"));
    EXPECT_FALSE(e.vi.isModuleEnabled("PCoreX"));

    // A modulation parameter's change asks the next tick for an update.
    e.vm.modulatorUpdatePending = false;
    const float one = 1;
    e.vi.extern_setParameter(src, &one, false);
    EXPECT_TRUE(e.vm.modulatorUpdatePending);
}

// The view manager found updCplx (16) as its holder. Each idle tick re-sends the parameter whose
// index the holder's raw bits give.
TEST(ViewInterfaceIdle, UpdateComplexRedeliversItsParameterEveryTick)
{
    TableEditor e;
    PortControl* freq = e.control(1);
    const int32_t holder = e.vi.index("PCore", "updCplx");
    ASSERT_EQ(e.vm.updCplxIndex, holder);
    e.vm.idle();
    EXPECT_TRUE(freq->values.empty());
    const int32_t target = 1;
    // The index 1 (Freq) is written as integer bits, so two ticks deliver Freq's 1000 twice.
    std::memcpy(&e.vi.values[static_cast<size_t>(holder)], &target, sizeof target);
    e.vm.idle();
    e.vm.idle();
    EXPECT_EQ(freq->values, (std::vector<float>{1000, 1000}));
}

// ---------------------------------------------------------------------------
// Over a real engine
// ---------------------------------------------------------------------------

namespace {

// Members are built in declaration order: the host and its engine, then vi over the engine, then
// vm over vi.
struct EngineEditor
{
    EngineEditor() : host(EQ_AudioMan::k_codeRID9), vi(&host.engine), vm(&vi, 100, 100)
    {
        root = new Box(&vm, QV_Rect{0, 0, 100, 100}, 0x000000ff, "root");
        vm.registerControl(root, false);
    }
    PortControl* control(int32_t parameter, const char* controlName)
    {
        auto* c = new PortControl(&vm, controlName);
        root->addChildControl(c, k_allLayers, false);
        if (parameter >= 0) {
            vi.connect(&c->ports[0], parameter, true);
            c->ports[0].parameter = vi.getParameterInfo(parameter, false);
        }
        return c;
    }
    // An automatable float of the equaliser whose name mentions its gain.
    int32_t bandGain()
    {
        for (int32_t i = 0; i < vi.getNumAllParameters(); ++i) {
            const params_Info* p = vi.getParameterInfo(i, false);
            const QV_ModuleEntry* m = p ? vi.getModuleInfo(p->moduleID) : nullptr;
            if (p && m && std::strncmp(m->shortName, "EQ1", 3) == 0 && (p->flags & 0x4) && (p->type & 0xff) == 1 &&
                std::strstr(p->name, "ain"))
                return i;
        }
        return -1;
    }
    qv_test::EditionHost host;
    qv_test::EngineViewInterface vi;
    OffscreenViewMan vm;
    Box* root;
};

} // namespace

// A 31-character subject is sent. A 32-character subject, or an addressee text over the limit, is
// refused with a log and never sent.
TEST(ViewInterfaceMessages, SubjectAndAddresseeFieldsHoldThirtyOneCharacters)
{
    EngineEditor e;
    const std::string thirtyOne(31, 's'), thirtyTwo(32, 's');
    qv_test::LogCapture log;
    e.vi.sendInterComMessage("ViewMan", thirtyOne.c_str(), "x");
    EXPECT_TRUE(log.has("sending"));
    EXPECT_FALSE(log.has("explode"));
    log.clear();
    e.vi.sendInterComMessage("ViewMan", thirtyTwo.c_str(), "x");
    EXPECT_TRUE(log.has("this subject string will explode in your face"));
    EXPECT_FALSE(log.has("sending"));
    log.clear();
    e.vi.sendInterComMessage(("ViewMan," + thirtyTwo).c_str(), "s", "x");
    EXPECT_TRUE(log.has("this addressee string will explode in your face"));
    EXPECT_FALSE(log.has("sending"));
}

// Messages posted on the engine side reach the editor only when fetchInterComMessages runs.
TEST(ViewInterfaceMessages, RoutingToTheViewManagerAndToControls)
{
    EngineEditor e;
    PortControl* knob = e.control(-1, "knobA");
    PortControl* other = e.control(-1, "other");
    qv_test::LogCapture log;

    // Addressed to the view manager alone, the message reaches it and no control hears a
    // broadcast.
    e.host.engine.sendInterComMessage("ViewMan", "S1", "T1");
    e.vi.fetchInterComMessages();
    EXPECT_TRUE(log.has("QV_ViewMan::receiveCom S1 T1"));
    EXPECT_TRUE(knob->broadcasts.empty());

    // Every control hears the broadcast, but only the control named knobA gets the subject and
    // text. Afterwards no message subject remains current.
    e.host.engine.sendInterComMessage("ViewControl,knobA", "S2", "T2");
    e.vi.fetchInterComMessages();
    EXPECT_EQ(knob->broadcasts.size(), 1u);
    EXPECT_EQ(other->broadcasts.size(), 1u);
    EXPECT_EQ(knob->coms, std::vector<std::string>{"S2|T2"});
    EXPECT_TRUE(other->coms.empty());
    EXPECT_EQ(e.vi.getCurrentMessageSubject(), nullptr);

    log.clear();
    // Listing the view manager with a bare ViewControl reaches the view manager; the knob's
    // broadcast count stays at 1.
    e.host.engine.sendInterComMessage("ViewMan,ViewControl", "S3", "T3");
    e.vi.fetchInterComMessages();
    EXPECT_TRUE(log.has("QV_ViewMan::receiveCom S3 T3"));
    EXPECT_EQ(knob->broadcasts.size(), 1u);
}

// A view edit reaches the engine, is recorded once as a host edit and comes back to the knob. A
// MIDI controller then moves the same gain from the engine side.
TEST(ViewInterfaceEndToEnd, BandGainFromTheControlAndBackFromAMidiController)
{
    EngineEditor e;
    const int32_t gain = e.bandGain();
    ASSERT_GE(gain, 0);
    PortControl* knob = e.control(gain, "gainKnob");

    const float six = 6;
    e.vi.setParameterFromView(gain, &six);
    EXPECT_FLOAT_EQ(e.host.engine.getParameterValue(gain, false), 6);
    ASSERT_EQ(e.vi.hostEdits.size(), 1u);
    EXPECT_EQ(e.vi.hostEdits[0].index, gain);
    EXPECT_EQ(e.vi.hostEdits[0].value, 6);
    EXPECT_EQ(knob->values, std::vector<float>{6});

    // A MIDI controller assigned to the gain moves it inside the engine; the
    // change comes back to the control.
    MidiAssignMap* map = e.host.engine.getInstanceRec()->preferences->getMidiAssignMap();
    MidiAssign a{};
    a.controller = 21;
    a.parameter = gain;
    a.mode = k_assignNormal;
    a.controllerType = k_typeContinuous7bit;
    {
        // The map is changed while its mutex is held; the braces release the mutex before the
        // engine handles the controller.
        boost::lock_guard<boost::mutex> lock(map->getMutex());
        map->addAssign(a);
    }
    // Controller 21 at 127 drives the assigned gain. The knob's last value must equal the engine's
    // new value, not the 6 set before.
    e.host.engine.handleMidiController(0, 21, 127, 0);
    const float moved = e.host.engine.getParameterValue(gain, false);
    EXPECT_NE(moved, 6);
    EXPECT_GE(e.vi.parameterCallbacks.load(), 1);
    ASSERT_GE(knob->values.size(), 2u);
    EXPECT_EQ(knob->values.back(), moved);
}

// Named values show their names for 0 to 2; values outside those names, such as 7 and -1, show as
// plain numbers.
TEST(ViewInterfaceEndToEnd, IntegerTextsAreTheValueNamesAsHostsShowThem)
{
    EngineEditor e;
    params_Info* format = e.vi.findParameter("PCore", "PForm");
    ASSERT_NE(format, nullptr);
    const struct
    {
        float value;
        const char* text;
    } cases[] = {{0, "native"}, {1, "h2p"}, {2, "h2p extended"}, {7, "7"}, {-1, "-1"}};
    char text[32];
    for (const auto& c : cases) {
        e.vi.getParameterText(format->ParamID, &c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}
