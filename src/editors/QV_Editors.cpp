#include "editors/QV_Editors.h"

#include <iterator>

#include "controls/QV_View_DefaultControls.h"
#include "editors/QV_View_DataGraph.h"

namespace {

// The rows of the default table whose classes live here; each new view adds
// its row: {"TypeName", &QV_View_X::typeInfo, sizeof(QV_View_X)}.
const QV_View_TypeRow k_editorRows[] = {
    {"", nullptr, 0},
    {"DataGraph", &QV_View_DataGraph::typeInfo, sizeof(QV_View_DataGraph)},
};

} // namespace

void QV_registerAllControlTypes(QV_View_ControlsRegistrar* registrar)
{
    QV_View_registerDefaultControls(registrar, k_editorRows, static_cast<int32_t>(std::size(k_editorRows)));
}

void QV_installAllControlTypes() { QV_View_ControlsRegistrar::setDefaultsInstaller(&QV_registerAllControlTypes); }
