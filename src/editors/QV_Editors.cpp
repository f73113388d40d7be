/*
 * Supplies the editors library's view classes to the control registry. A table of rows pairs each
 * type name with its class's type info and object size. The registration function hands that
 * table, with its row count, to the default-controls registration. The installer only stores that
 * function as the registrar's defaults installer, so registration happens when the registrar runs
 * its defaults, not at install time. Rows are passed on in table order, and the row with an empty
 * name, null info and zero size is passed and counted like the others.
 */
#include "editors/QV_Editors.h"

#include <iterator>

#include "controls/QV_View_DefaultControls.h"
#include "editors/QV_View_MultiOrder.h"
#include "editors/QV_View_Multipoint.h"
#include "editors/QV_GenericEQ_View.h"
#include "editors/QV_View_EQ6_View.h"
#include "editors/QV_View_EQView.h"
#include "editors/QV_View_PreferencesMenu.h"
#include "editors/QV_View_MultiStage.h"
#include "editors/QV_View_Scale4.h"
#include "editors/QV_View_PresetManager.h"
#include "editors/QV_View_GenericStep.h"
#include "editors/QV_View_DataGraph.h"
#include "editors/QV_View_MidiAssignMenu.h"
#include "editors/QV_View_ControlLink.h"
#include "editors/QV_View_MidiLearnPane.h"
#include "editors/QV_View_ColourView.h"
#include "editors/QV_View_TreeGraph.h"
#include "editors/QV_View_ShapeView.h"
#include "editors/QV_View_Wires.h"

namespace {

// The rows of the default table whose classes live here; each new view adds
// its row: {"TypeName", &QV_View_X::typeInfo, sizeof(QV_View_X)}.
const QV_View_TypeRow k_editorRows[] = {
    {"MultiPoint", &QV_View_Multipoint::typeInfo, sizeof(QV_View_Multipoint)},
    {"MultiOrder", &QV_View_MultiOrder::typeInfo, sizeof(QV_View_MultiOrder)},
    {"EQView", &QV_View_EQView::typeInfo, sizeof(QV_View_EQView)},
    {"EQ6_View", &QV_View_EQ6_View::typeInfo, sizeof(QV_View_EQ6_View)},
    {"GenericEQ_View", &QV_View_GenericEQ_View::typeInfo, sizeof(QV_View_GenericEQ_View)},
    {"PreferencesMenu", &QV_View_PreferencesMenu::typeInfo, sizeof(QV_View_PreferencesMenu)},
    {"Scale4", &QV_View_Scale4::typeInfo, sizeof(QV_View_Scale4)},
    {"MultiStage", &QV_View_MultiStage::typeInfo, sizeof(QV_View_MultiStage)},
    {"PresetManager", &QV_View_PresetManager::typeInfo, sizeof(QV_View_PresetManager)},
    {"PresetSelector", &QV_View_PresetSelector::typeInfo, sizeof(QV_View_PresetSelector)},
    {"PresetSaver", &QV_View_PresetSaver::typeInfo, sizeof(QV_View_PresetSaver)},
    {"", nullptr, 0},
    {"GenericStep", &QV_View_GenericStep::typeInfo, sizeof(QV_View_GenericStep)},
    {"DataGraph", &QV_View_DataGraph::typeInfo, sizeof(QV_View_DataGraph)},
    {"MidiAssignMenu", &QV_View_MidiAssignMenu::typeInfo, sizeof(QV_View_MidiAssignMenu)},
    {"ControlLink", &QV_View_ControlLink::typeInfo, sizeof(QV_View_ControlLink)},
    {"MidiLearnPane", &QV_View_MidiLearnPane::typeInfo, sizeof(QV_View_MidiLearnPane)},
    {"ColourView", &QV_View_ColourView::typeInfo, sizeof(QV_View_ColourView)},
    {"TreeGraph", &QV_View_TreeGraph::typeInfo, sizeof(QV_View_TreeGraph)},
    {"ShapeEditView", &QV_View_ShapeView::typeInfo, sizeof(QV_View_ShapeView)},
    {"Wire Out", &QV_View_WireOut::typeInfo, sizeof(QV_View_WireOut)},
    {"Wire In", &QV_View_WireIn::typeInfo, sizeof(QV_View_WireIn)},
};

} // namespace

// Has the shape of a defaults installer, which is what lets QV_installAllControlTypes hand its
// address to the registrar.
void QV_registerAllControlTypes(QV_View_ControlsRegistrar* registrar)
{
    // std::size counts every row of the table, so adding a row needs no change here; the count is
    // narrowed to int32_t for the call.
    QV_View_registerDefaultControls(registrar, k_editorRows, static_cast<int32_t>(std::size(k_editorRows)));
}

// Only passes this function's address on; the call registers no control type by itself.
void QV_installAllControlTypes() { QV_View_ControlsRegistrar::setDefaultsInstaller(&QV_registerAllControlTypes); }
