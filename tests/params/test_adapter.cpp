// Preset adapter: renaming modules and parameters of another product's
// presets, the value rules, and how the engine keeps and finds adapters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "module/params_Info.h"
#include "params/QV_PresetAdapter.h"
#include "support/LogCapture.h"

namespace {

// Clears the debug log, keeps a LogCapture alive while the action runs, and returns only the text
// gathered during it.
std::string captureLog(const std::function<void()>& action)
{
    QV_STD::debugLogReset();
    qv_test::LogCapture log;
    action();
    return log.text();
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Counts its own destructions through a shared int, so a test can see who deleted each adapter and
// how many times. The engine pointer fills both of the base's first arguments.
struct DeleteFlag : QV_PresetAdapter
{
    DeleteFlag(QV_AudioMan* e, const char* name, int* deleted) : QV_PresetAdapter(e, e, 0, name), counter(deleted) {}
    ~DeleteFlag() override { ++*counter; }
    int* counter;
};

} // namespace

TEST(PresetAdapterRules, EachKindComputesItsValue)
{
    struct Case
    {
        int32_t kind;
        float factor, offset, v, expected;
    } cases[] = {
        {0, 0.5f, 7.0f, 30.0f, 15.0f},                               // v * factor (offset ignored)
        {1, 2.0f, 5.0f, 10.0f, 25.0f},                               // v * factor + offset
        {2, 0.5f, 50.0f, 80.0f, 65.0f},                              // (v - offset) * factor + offset
        {2, 0.5f, 50.0f, 20.0f, 35.0f}, {3, 3.0f, 9.0f, 2.0f, 5.0f}, // v + factor
        {4, 0.0f, 9.0f, 42.0f, 0.0f},                                // factor
        {5, 2.0f, 9.0f, 42.0f, 42.0f},                               // unknown kinds keep v
        {-1, 2.0f, 9.0f, 42.0f, 42.0f},
    };
    // Worked rows: kind 1 gives 10 * 2 + 5 = 25, and kind 2 gives (80 - 50) * 0.5 + 50 = 65 above
    // the offset and (20 - 50) * 0.5 + 50 = 35 below it. Kind 4 returns the factor itself, and
    // kinds 5 and -1 leave v unchanged.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QV_PresetAdapter::applyRule(c.kind, c.factor, c.offset, c.v), c.expected) << "kind " << c.kind;
}

TEST(PresetAdapterNames, MarrowfenRenamesModulesAndSectionParameters)
{
    // No engine is given. The product name, the four-character code and the defaults flag are all
    // read from the adapter alone.
    QV_PresetAdapter* adapter = QV_PresetAdapter::createMarrowfen(nullptr, nullptr);
    EXPECT_STREQ(adapter->getProductName(), "Marrowfen");
    EXPECT_EQ(adapter->getCode(), uint32_t(qvFourCC('M', 'a', 'r', 'r')));
    EXPECT_TRUE(adapter->hasDefaults());

    // "VCF0" becomes "VCF1", which has aliases: "AFM" is read as "QMod".
    char module[16] = "VCF0";
    // The module name is rewritten in the buffer. The call returns true because the new module has
    // a parameter alias section, and the log reports both the rename and the alias start.
    std::string log = captureLog([&] { EXPECT_TRUE(adapter->renameModule(module)); });
    EXPECT_STREQ(module, "VCF1");
    EXPECT_TRUE(contains(log, "renamed VCF0 into VCF1")) << log;
    EXPECT_TRUE(contains(log, "Module VCF1 has Parameter aliases starting at 1")) << log;
    EXPECT_STREQ(adapter->renameParameter("AFM"), "QMod");
    EXPECT_STREQ(adapter->renameParameter("Freq"), "Freq");

    // "OSC1" becomes "OSCs" but has no aliases; a module under our own name
    // with a section is found without a rename.
    std::strcpy(module, "OSC1");
    // The rename still happens, but false shows that the new name has no alias section.
    EXPECT_FALSE(adapter->renameModule(module));
    EXPECT_STREQ(module, "OSCs");
    std::strcpy(module, "VCF1");
    // A name that is already a section name is kept and selects that section.
    EXPECT_TRUE(adapter->renameModule(module));
    EXPECT_STREQ(module, "VCF1");
    std::strcpy(module, "VCF");
    EXPECT_FALSE(adapter->renameModule(module)); // a prefix is not the name
    EXPECT_STREQ(module, "VCF");
    delete adapter;
}

TEST(PresetAdapterNames, AliasesStayInsideTheirSection)
{
    // Entries from one "#cm" to the next form a section for the module named after it: ModA has
    // X→XA, and ModB has Y→YB and X→XB.
    static const QV_AdapterNamePair aliases[] = {
        {"#cm", "ModA"}, {"X", "XA"}, {"#cm", "ModB"}, {"Y", "YB"}, {"X", "XB"},
    };
    static const QV_AdapterNamePair renames[] = {{"Old", "ModB"}, {"Old", "ModA"}};
    QV_PresetAdapter adapter(nullptr, nullptr, 0, "Other");
    adapter.setParameterAliases(aliases, 5);
    adapter.setModuleRenames(renames, 2);

    char module[16] = "ModA";
    ASSERT_TRUE(adapter.renameModule(module));
    EXPECT_STREQ(adapter.renameParameter("X"), "XA");
    // Y appears only in ModB's section, so while ModA is selected it stays Y.
    EXPECT_STREQ(adapter.renameParameter("Y"), "Y"); // belongs to the next section

    std::strcpy(module, "Old"); // the first matching rename wins
    ASSERT_TRUE(adapter.renameModule(module));
    EXPECT_STREQ(module, "ModB");
    EXPECT_STREQ(adapter.renameParameter("X"), "XB");
    EXPECT_STREQ(adapter.renameParameter("Y"), "YB");
    // The section marker itself is not an alias and comes back unchanged.
    EXPECT_STREQ(adapter.renameParameter("#cm"), "#cm");
}

TEST(PresetAdapterEngine, KeepsSixteenAdaptersAndFindsThemByExactName)
{
    int deleted = 0;
    DeleteFlag* extra = nullptr;
    {
        QV_AudioMan engine(nullptr, 2, 0);
        EXPECT_EQ(engine.findPresetAdapter("A0"), nullptr);
        QV_PresetAdapter* first = nullptr;
        for (int i = 0; i < QV_AudioMan::k_numPresetAdapters; ++i) {
            auto* a = new DeleteFlag(&engine, ("A" + std::to_string(i)).c_str(), &deleted);
            if (i == 0) first = a;
            engine.registerPresetAdapter(a);
        }
        // Registering an adapter that is already held does not use up another of the fixed slots.
        engine.registerPresetAdapter(first); // already held: not a second place
        EXPECT_EQ(engine.findPresetAdapter("A0"), first);
        ASSERT_NE(engine.findPresetAdapter("A15"), nullptr);
        EXPECT_STREQ(engine.findPresetAdapter("A15")->getProductName(), "A15");
        // Lookup is exact: a trailing space, a change of case or a null name all find nothing.
        EXPECT_EQ(engine.findPresetAdapter("A1 "), nullptr);
        EXPECT_EQ(engine.findPresetAdapter("a1"), nullptr);
        EXPECT_EQ(engine.findPresetAdapter(nullptr), nullptr);

        // The 17th is not kept; its owner still holds it.
        extra = new DeleteFlag(&engine, "A16", &deleted);
        engine.registerPresetAdapter(extra);
        EXPECT_EQ(engine.findPresetAdapter("A16"), nullptr);
        engine.importStateInfo();
    }
    // Destroying the engine deletes each of the adapters it holds exactly once. The adapter it
    // refused is left for the test to delete.
    EXPECT_EQ(deleted, QV_AudioMan::k_numPresetAdapters); // each once, by the engine
    delete extra;
    EXPECT_EQ(deleted, QV_AudioMan::k_numPresetAdapters + 1);
}

TEST(PresetAdapterEngine, InstrumentRulesCorrectValuesAfterAPreset)
{
    EQ_AudioMan engine(EQ_AudioMan::k_codeDEZE);
    engine.setHostName("TestHost");
    engine.setApiName("VST3");
    // Initialisation registers a Marrowfen adapter whose engine field points back at this engine.
    engine.initialize();
    QV_PresetAdapter* adapter = engine.findPresetAdapter("Marrowfen");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->engine, &engine);

    const params_Info* typ = engine.findParameter("VCF1", "Typ");
    const params_Info* sym = engine.findParameter("OSCs", "Sym1");
    const params_Info* vol2 = engine.findParameter("OSCs", "Vol2");
    const params_Info* depth = engine.findParameter("OSCs", "WPDpt");
    ASSERT_TRUE(typ && sym && vol2 && depth);
    // These values stand for a preset just loaded. applyRules then rewrites them: Typ 1 becomes 4
    // (plus 3), Sym1 80 becomes 65 (halved about 50), Vol2 becomes 0, and WPDpt -40 becomes -20.
    engine.setParameter(typ->ParamID, 1.0f, false);
    engine.setParameter(sym->ParamID, 80.0f, false);
    engine.setParameter(vol2->ParamID, 70.0f, false);
    engine.setParameter(depth->ParamID, -40.0f, false);
    const params_Info* eq = engine.findParameter("VCC", "#EQ1");
    // This parameter is looked up and checked only when the edition has it.
    if (eq) engine.setParameter(eq->ParamID, 1.0f, false);

    const std::string log = captureLog([&] { adapter->applyRules(); });
    EXPECT_FLOAT_EQ(engine.getParameterValue(typ->ParamID, false), 4.0f);  // saved + 3
    EXPECT_FLOAT_EQ(engine.getParameterValue(sym->ParamID, false), 65.0f); // (80 - 50) * 0.5 + 50
    EXPECT_FLOAT_EQ(engine.getParameterValue(vol2->ParamID, false), 0.0f);
    EXPECT_FLOAT_EQ(engine.getParameterValue(depth->ParamID, false), -20.0f);
    if (eq) {
        EXPECT_FLOAT_EQ(engine.getParameterValue(eq->ParamID, false), 0.0f);
    }
    // Each change is logged with the module, the parameter's long name, and the old and new values
    // to two decimals.
    EXPECT_TRUE(contains(log, "QV_PresetAdapter::applyRules() VCF1 Type")) << log;
    EXPECT_TRUE(contains(log, "current value: 1.00")) << log;
    EXPECT_TRUE(contains(log, "new value: 4.00")) << log;

    adapter->setVersion(0x1234);
    EXPECT_EQ(adapter->getVersion(), 0x1234);
}
