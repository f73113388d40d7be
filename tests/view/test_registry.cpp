// The control-type registry: the default colours, types and formatters, what
// a second editor registers, look-ups and the registry's life.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewManFixture.h"
#include "controls/QV_View_DefaultControls.h"
#include "params/QV_ValueToString.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"

using namespace qv_test;

namespace {

class RegistryTest : public ViewManFixture
{
protected:
    // Walks the registry's singly linked list from its head through next, so the names come back
    // in registration order.
    std::vector<std::string> typeNames()
    {
        std::vector<std::string> names;
        for (ControlTypeInfo* type = viewMan->getControlTypes(); type; type = type->next)
            names.push_back(type->typeName);
        return names;
    }
};

// A formatter that reports its own deletion.
class FlaggedFormatter : public QV_ValueToStringObject
{
public:
    // The flag belongs to the test and must outlive the formatter, because the destructor writes
    // through it.
    FlaggedFormatter(const char* name, bool* deletedFlag) : QV_ValueToStringObject(name), deleted(deletedFlag) {}
    // The flag is set only here, so a test can see whether the registry deleted an object it
    // refused or owned.
    ~FlaggedFormatter() override { *deleted = true; }
    bool* deleted;
};

} // namespace

TEST_F(RegistryTest, RegistersTheDefaultTypesInOrder)
{
    const std::vector<std::string> names = typeNames();
    // 57 types in all. The fixed indices below pin the registration order, so adding or reordering
    // an entry in the default table shifts them.
    ASSERT_EQ(names.size(), 57u);
    EXPECT_EQ(names.front(), "Knob");
    EXPECT_EQ(names[1], "Pane");
    EXPECT_EQ(names[4], "Label");
    EXPECT_EQ(names[8], "Button On-Off");
    EXPECT_EQ(names[21], "CompositeView");
    EXPECT_EQ(names[39], "CollPane");
    EXPECT_EQ(names.back(), "TreeGraph");
}

TEST_F(RegistryTest, TypesCarrySizesAndLabelAlignments)
{
    struct Case
    {
        // Each case holds the default width and height a control gets without a rectangle, the
        // value getLabelAlignment should return, and whether the type is a container.
        const char* name;
        float width, height;
        int32_t label;
        bool container;
    } cases[] = {
        {"Button On-Off", 26, 12, 23, false},
        {"Display", 64, 12, 17, false},
        {"Keyboard", 720, 108, 23, false},
        {"Pane", 200, 200, 0, true},
        {"Rack", 200, 400, 0, true},
        {"CompositeView", 128, 128, 0, true},
        // The assignment table sizes itself from its layout at once.
        {"MidiAssignMenu", 690, 367, 17, false},
        {"Label", 64, 12, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlTypeInfo* type = viewMan->getRegistrar()->findControlType(c.name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->getLabelAlignment(), c.label);
        EXPECT_GT(type->objectSize, 0);
        // Without a rectangle a control gets the default size at 0, 0.
        QV_ViewControl* control = viewMan->createControl(c.name, nullptr);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->getBounds()->x, 0);
        EXPECT_EQ(control->getBounds()->y, 0);
        EXPECT_EQ(control->getBounds()->width, c.width);
        EXPECT_EQ(control->getBounds()->height, c.height);
        EXPECT_EQ(control->isContainer(), c.container);
        ASSERT_NE(control->getControlTypeInfo(), nullptr);
        EXPECT_STREQ(control->getControlTypeInfo()->typeName, c.name);
        // Asked through the control's creator, the size must equal the objectSize stored in the
        // type record.
        EXPECT_EQ(viewMan->getControlObjectSize(control->creator), type->objectSize);
        delete control;
    }
    // Given a rectangle, the control takes it exactly; here x stays 5 and height stays 80, instead
    // of the type's defaults.
    QV_Rect rect{5, 6, 70, 80};
    QV_ViewControl* placed = viewMan->createControl("Knob", &rect);
    EXPECT_EQ(placed->getBounds()->x, 5);
    EXPECT_EQ(placed->getBounds()->height, 80);
    delete placed;
}

TEST_F(RegistryTest, NamesAreComparedExactly)
{
    LogCapture log;
    // Lookup is case-sensitive: "knob" fails even though "Knob" is registered. The miss returns
    // null and logs a warning naming the requested text.
    EXPECT_EQ(viewMan->createControl("knob", nullptr), nullptr);
    EXPECT_TRUE(LogCapture::has("WARNING:  NO SUCH CONTROL TYPE INFO KNOWN: knob"));
    EXPECT_EQ(viewMan->createControl("MultiKnob", nullptr), nullptr) << "a record of its own, but not registered";
    // Formatter names are matched exactly too, so "Generic" misses the registered "generic".
    EXPECT_EQ(viewMan->findValueFormatter("Generic"), nullptr);
    EXPECT_TRUE(LogCapture::has("WARNING: NO SUCH VALUE TO STRING OBJECT KNOWN: Generic"));
    // A null creator yields size 0.
    EXPECT_EQ(viewMan->getControlObjectSize(nullptr), 0);
}

TEST_F(RegistryTest, RegistersTheDefaultFormatters)
{
    const char* const expected[] = {
        "generic",    "ratio",  "hertz",           "pitchhz",  "msec",      "percent",   "mix",       "balance",
        "dbval",      "ips",    "onoff",           "empty",    "cents",     "octaves",   "envattack", "envdecay",
        "envrelease", "onetwo", "bipolarUnipolar", "cutoffhz", "semitones", "quarterdeg"};
    // The vector comparison checks both the set of 22 names and their order along the sibling
    // chain.
    std::vector<std::string> names;
    for (QV_Tree* node = viewMan->getRegistrar()->getFirstValueToStringObject(); node; node = node->nextSibling)
        names.push_back(node->getName());
    EXPECT_EQ(names, std::vector<std::string>(std::begin(expected), std::end(expected)));

    // The dynamic_cast gives null if the formatter is not a button formatter, which the ASSERT
    // then reports.
    auto* onOff = dynamic_cast<QV_BtnValueToStringObject*>(viewMan->findValueFormatter("onoff"));
    ASSERT_NE(onOff, nullptr);
    EXPECT_STREQ(onOff->getOffText(), "Off");
    EXPECT_STREQ(onOff->getOnText(), "On");
    auto* polarity = dynamic_cast<QV_BtnValueToStringObject*>(viewMan->findValueFormatter("bipolarUnipolar"));
    ASSERT_NE(polarity, nullptr);
    EXPECT_STREQ(polarity->getOnText(), "Unipolar");
}

TEST_F(RegistryTest, ASecondEditorRegistersNothingNew)
{
    LogCapture log;
    // The second editor gets the same registrar. Its attempt to register the defaults is refused
    // entry by entry: the counts stay at 57 and 22, and each refused entry logs exactly one
    // warning.
    Editor* second = openEditor(makeTestPluginInfo("VellumcrestOther"));
    EXPECT_EQ(second->viewMan->getRegistrar(), viewMan->getRegistrar());
    EXPECT_EQ(viewMan->getRegistrar()->getNumControlTypes(), 57);
    EXPECT_EQ(viewMan->getRegistrar()->getNumValueToStringObjects(), 22);
    EXPECT_EQ(LogCapture::count("warning: control type already registered"), 57);
    EXPECT_EQ(LogCapture::count("warning: ValueToStringObject already registered"), 22);
    // Both editors make controls from the same records.
    QV_ViewControl* a = viewMan->createControl("Slider", nullptr);
    QV_ViewControl* b = second->viewMan->createControl("Slider", nullptr);
    EXPECT_EQ(a->getControlTypeInfo(), b->getControlTypeInfo());
    EXPECT_EQ(a->getViewManager(), viewMan);
    EXPECT_EQ(b->getViewManager(), second->viewMan);
    delete a;
    delete b;
    // Colours belong to each editor.
    EXPECT_NE(viewMan->findColour("black"), second->viewMan->findColour("black"));
}

TEST_F(RegistryTest, ARefusedFormatterIsDeleted)
{
    bool deleted = false;
    // Registering under a name already taken returns false and deletes the offered object. The
    // caller must not touch the pointer after a false return, and the existing hertz formatter
    // stays in place.
    EXPECT_FALSE(QV_View_registerFormatter(viewMan->getRegistrar(), new FlaggedFormatter("hertz", &deleted)));
    EXPECT_TRUE(deleted);
    EXPECT_NE(dynamic_cast<QV_HertzValueToStringObject*>(viewMan->findValueFormatter("hertz")), nullptr);

    bool newDeleted = false;
    auto* fresh = new FlaggedFormatter("fresh", &newDeleted);
    // An accepted formatter is stored as the same pointer and not deleted while editors remain
    // open.
    EXPECT_TRUE(QV_View_registerFormatter(viewMan->getRegistrar(), fresh));
    EXPECT_FALSE(newDeleted);
    EXPECT_EQ(viewMan->findValueFormatter("fresh"), fresh);
    // The registry owns what it took: the last editor's close deletes it.
    closeEditor(editor);
    EXPECT_TRUE(newDeleted);
}

TEST_F(RegistryTest, TheRegistryLivesFromTheFirstEditorToTheLast)
{
    // The counter counts registrar creations. Opening a second editor reuses the registrar, so the
    // counter does not move.
    const int32_t made = QV_View_ControlsRegistrar::getInstanceCounter();
    Editor* second = openEditor(makeTestPluginInfo("VellumcrestOther"));
    EXPECT_EQ(QV_View_ControlsRegistrar::getInstanceCounter(), made);
    closeEditor(editor);
    // Closing the fixture's editor leaves the registry whole, because the second editor still uses
    // it.
    EXPECT_EQ(second->viewMan->getRegistrar()->getNumControlTypes(), 57) << "kept while an editor is open";
    closeEditor(second);

    LogCapture log;
    // With every editor closed, the next open builds a new registrar. The counter rises by one and
    // is logged, and registration starts from empty, so nothing reports a duplicate.
    Editor* next = openEditor(pluginInfo);
    EXPECT_EQ(QV_View_ControlsRegistrar::getInstanceCounter(), made + 1);
    EXPECT_TRUE(LogCapture::has("QV_View_ControlsRegistrar instanceCounter: " + std::to_string(made + 1)));
    EXPECT_EQ(next->viewMan->getRegistrar()->getNumControlTypes(), 57);
    EXPECT_EQ(LogCapture::count("already registered"), 0);
}

TEST_F(RegistryTest, BuiltInColoursAreMadePerEditorAndTheFirstTwentyAreImmutable)
{
    struct Case
    {
        const char* name;
        uint32_t rgba;
        bool immutable;
    } cases[] = {
        {"black", 0x000000ffu, true},     {"orange", 0xff8800ffu, true},     {"trans black", 0x00000080u, true},
        {"invisible", 0x00000000u, true}, {"greyC0", 0xc0c0c0ffu, true},     {"WireC1", 0xff8800ffu, false},
        {"CC unset", 0x00ff003fu, false}, {"CC select", 0x00ff00ffu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QV_Colour* colour = viewMan->findColour(c.name);
        ASSERT_NE(colour, nullptr);
        // getPacked returns the colour as one 32-bit value, compared here with the expected packed
        // value.
        EXPECT_EQ(colour->getPacked(), c.rgba);
        EXPECT_EQ(colour->isMutable(), !c.immutable);
        EXPECT_EQ(colour->isListed(), true);
    }
    int count = 0;
    // Calling findColour with nullptr returns the head of the editor's colour list, which is then
    // walked by sibling to count all 29 entries.
    for (QV_Tree* node = viewMan->findColour(nullptr); node; node = node->nextSibling) ++count;
    EXPECT_EQ(count, 29);
}

TEST_F(RegistryTest, WithoutAnInstalledTableOnlyColoursAreMade)
{
    // The installer setting is static and outlives this editor. The fixture's editor must close
    // first, because the registry lives until the last editor closes and would otherwise be reused
    // with its types.
    QV_View_ControlsRegistrar::setDefaultsInstaller(nullptr);
    closeEditor(editor);
    LogCapture log;
    Editor* bare = openEditor(pluginInfo);
    EXPECT_EQ(bare->viewMan->getControlTypes(), nullptr);
    EXPECT_NE(bare->viewMan->findColour("black"), nullptr);
    EXPECT_TRUE(LogCapture::has("WARNING: no control types installed"));
    // Restores the default-controls installer, since the null setting would otherwise persist into
    // later tests.
    QV_View_installDefaultControls();
}
