// The MIDI-assignment table over a real engine: the rows it sends reach the
// engine's map and file, and the engine's answer reloads the table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineViewInterface.h"
#include "ScriptedMenus.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "editors/QV_View_MidiAssignMenu.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "params/MidiAssignMap.h"
#include "support/EditionHost.h"
#include "support/TempFolder.h"

using namespace qv_test;

namespace {

class MidiAssignEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_installAllControlTypes();
        host = std::make_unique<EditionHost>(EQ_AudioMan::k_codeRID9);
        vi = std::make_unique<EngineViewInterface>(&host->engine);
        vi->getPluginInfo(&info);
        viewMan = new TestViewMan(vi.get());
        viewMan->setPluginInfo(&info);
        viewMan->registerDefaults();
        viewMan->enterInstanceRecord();
        QV_ViewControl* rootPane = viewMan->createControl("Pane", nullptr);
        ASSERT_NE(rootPane, nullptr);
        *rootPane->getBounds() = QV_Rect{0, 0, 690, 464};
        viewMan->registerControl(rootPane, false);
        rootPane->visible = true;
        QV_Rect rect{10, 10, 430, 12};
        table = dynamic_cast<QV_View_MidiAssignMenu*>(viewMan->createControl("MidiAssignMenu", &rect));
        ASSERT_NE(table, nullptr);
        rootPane->addChildControl(table, k_allLayers, false);
        table->visible = true;
        table->setEditMode(false);
        // The engine addresses the table by this name.
        table->setName("MidiAssignMenu");
        table->FontSize = 10.0f;
        table->setProperty("headerOffsetY", 0, "20");
    }
    void TearDown() override
    {
        delete viewMan;
        vi.reset();
        host.reset();
    }
    MidiAssignMap* engineMap()
    {
        QV_InstanceRec* rec = host->engine.getInstanceRec();
        return rec && rec->preferences ? rec->preferences->getMidiAssignMap() : nullptr;
    }
    QV_Point cell(int32_t column, int32_t row) const
    {
        return {table->bounds.x + table->offsetX[column] + 3.0f,
                table->bounds.y + table->headerOffsetY + float(row) * table->rowPitch + 3.0f};
    }

    TempFolderRoot folderRoot{"qv_assign_"};
    QV_PluginInfo info{};
    std::unique_ptr<EditionHost> host;
    std::unique_ptr<EngineViewInterface> vi;
    TestViewMan* viewMan = nullptr;
    QV_View_MidiAssignMenu* table = nullptr;
};

TEST_F(MidiAssignEngineTest, RowsReachTheEngineAndItsAnswerReloadsTheTable)
{
    // The snapshot morph: a published parameter of a name no other has.
    params_Info* morph = nullptr;
    for (const auto& a : table->assignables)
        if (std::string(a.parameter->name) == "Snapshot Morph") morph = a.parameter;
    ASSERT_NE(morph, nullptr);
    ASSERT_NE(engineMap(), nullptr);
    const int32_t before = engineMap()->getNumberOfMIDIassigns();

    // "Add", then the parameter from the popup.
    table->mouseDown({table->bounds.x + table->addButton.x + 5, table->bounds.y + table->addButton.y + 3}, 0);
    ASSERT_TRUE(table->adding);
    const int32_t row = before;
    ScriptedMenus menus(morph->name);
    table->mouseDown(cell(QV_View_MidiAssignMenu::k_colParameter, row - table->scrollPosition), 0);
    ASSERT_FALSE(table->adding);

    // The engine took the row and wrote its file; its message reaches the
    // table at the editor's next idle tick.
    ASSERT_EQ(engineMap()->getNumberOfMIDIassigns(), before + 1);
    EXPECT_EQ(engineMap()->getAssigns()[row].parameter, morph->ParamID);
    viewMan->idle();
    ASSERT_EQ(table->getNumAssigns(), before + 1);
    EXPECT_EQ(table->getMap()->getAssigns()[row].parameter, morph->ParamID);
    EXPECT_EQ(table->lastWriteCount, static_cast<int32_t>(MidiAssignMap::getWriteCount()));

    // Deleting it goes the same way round.
    table->mouseDown(cell(QV_View_MidiAssignMenu::k_colDelete, row - table->scrollPosition), 0);
    EXPECT_EQ(table->getNumAssigns(), before);
    EXPECT_EQ(engineMap()->getNumberOfMIDIassigns(), before);
    viewMan->idle();
    EXPECT_EQ(table->getNumAssigns(), before);
}

} // namespace
